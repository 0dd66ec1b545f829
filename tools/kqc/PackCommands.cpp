// pack and demo: commands that write containers.

#include "Commands.h"
#include "CommandLine.h"
#include "MjpegStream.h"
#include "Progress.h"
#include "TestPattern.h"

#include "container/ContainerWriter.h"
#include "container/JpegEncoder.h"
#include "container/JpegProbe.h"
#include "container/Limits.h"
#include "container/NaturalOrder.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqc {

using zd::container::ContainerWriter;
using zd::container::kMaxDataEnd;
using zd::container::kMaxPlayableFrames;

namespace {

constexpr const char *kPackHelp = R"(Usage: kqc pack OUT --fps R [--force] INPUT...

Builds the container OUT from JPEG files, one frame per file, in the order
given. An INPUT that is a folder contributes its *.jpg and *.jpeg files (in
any letter case) in natural name order, as "ls -v" sorts them (f_2 before
f_10); its subfolders are not searched. An INPUT of "-" reads JPEG images
written back to back from standard input, such as the MJPEG stream of
"ffmpeg -i video.mp4 -f mjpeg -".

Standard input may be a live capture: while it is read, Ctrl+C (SIGINT),
SIGTERM or SIGHUP ends it, and OUT is written with every whole image so far
(and the inputs after "-"); a second signal aborts. An image cut short (the
next image, or the end of the stream, comes before its end-of-image marker) is
left out with a warning naming it. A stream longer than a container holds
fills OUT, with a warning, and the rest of it is left unread.

Options:
  --fps R        frame rate, 1 to 255 frames per second (required)
  -f, --force    replace OUT when it exists (without it, an existing OUT is
                 refused and left alone)

Each input's headers are read with libjpeg first, and an input the player's
decoder cannot decode is refused with the reason: not a JPEG, no frame header,
12-bit samples, lossless or hierarchical coding, a width or height of 0, a
picture larger than the player decodes. Frames of differing sizes are packed
with a warning (the player stretches each one over its window). OUT is never
one of the inputs, even with --force. A container holds at most 178956970 frames,
and all frame data must end below 4 GiB. OUT is written to a temporary file
beside it and renamed into place when complete, so a failed pack, or one
interrupted while it reads files, leaves no OUT (and an older OUT unchanged).
)";

constexpr const char *kDemoHelp = R"(Usage: kqc demo OUT [--size WxH] [--frames N] [--fps R]

Writes a test-pattern clip to OUT: colour bars, a ball and a square that move
from frame to frame, the frame number in large digits and a bar that grows to
the end of the clip, so that motion and frame order can be seen.

Options:
  --size WxH   picture size, each side 16 to 8192 and at most 8192x5120
               pixels in all (default 640x360)
  --frames N   number of frames, 1 to 178956970 (default 250)
  --fps R      frame rate, 1 to 255 (default 25)
)";

// The argument has to match exactly, so a file that is really called "-" can still be packed as
// "./-".
constexpr const char *kStdinName = "-";

// The picture size differences are told in at most this many lines.
constexpr unsigned kMaxSizeWarnings = 5;

// One entry in packing order. For standard input the size stays 0 and the headers stay empty,
// because copyStdin checks its images only as they arrive.
struct PackInput {
    std::string path; // kStdinName for standard input
    // The size when the input was checked. It serves the 4 GiB limit and the room kept for inputs
    // after "-"; copyFrame doesn't rely on it and reads until the file ends.
    std::uint64_t size = 0;
    zd::container::JpegHeaderInfo jpeg; // a file's headers, read when it was checked
};

// The name must be longer than the extension: "A.JPG" becomes "a.jpg" and passes (5 > 4), while a
// file called just ".jpg" doesn't. The cast to unsigned char is needed because std::tolower is
// undefined for negative char values.
bool hasJpegExtension(const std::string &name)
{
    std::string lower = name;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto endsWith = [&](const char *ext) {
        const std::size_t n = std::strlen(ext);
        return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    return endsWith(".jpg") || endsWith(".jpeg");
}

// Sorts the bare names first and puts the folder in front afterwards, so the folder's own name
// plays no part in the order.
std::vector<std::string> jpegFilesIn(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        throw RefusedInput(zd::CannotOpenFileMessage(folder, errno));
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
        // Copied at once, since the next readdir() may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != ".." && hasJpegExtension(name))
            names.push_back(name);
    }
    ::closedir(dir);
    // Not the locale's collation, so the same folder packs the same way on
    // every machine.
    std::sort(names.begin(), names.end(), zd::container::NaturalLess);
    // back() needs a string that isn't empty; opendir() fails for an empty name, so an empty
    // folder name has already thrown above.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        struct stat st {};
        // stat() follows links, so a link to a folder is skipped like a folder. A name whose
        // stat() fails stays in the list and is left to the checks in collectInputs.
        if (::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        paths.push_back(prefix + name);
    }
    if (paths.empty())
        throw RefusedInput(folder + ": the folder holds no .jpg or .jpeg files");
    return paths;
}

// Warns, on stderr, about frames whose picture size differs from the first
// one's; the player stretches each frame, so they still play.
class SizeWatch {
public:
    // Must be called once per packed frame, in packing order: the first call only records the size
    // that later frames are measured against.
    void see(const std::string &what, const zd::container::JpegHeaderInfo &jpeg)
    {
        if (m_frames++ == 0) {
            m_width = jpeg.width;
            m_height = jpeg.height;
            return;
        }
        if (jpeg.width == m_width && jpeg.height == m_height)
            return;
        // The count goes on after the printed lines stop. With 7 differing frames, five get a line
        // of their own and finish() then gives the total of 7; with exactly 5, finish() prints
        // nothing.
        if (++m_differing <= kMaxSizeWarnings)
            std::fprintf(stderr, "kqc: warning: %s is %dx%d, the first frame %dx%d; the player stretches each frame to its window\n",
                         what.c_str(), jpeg.width, jpeg.height, m_width, m_height);
    }
    void finish() const
    {
        if (m_differing > kMaxSizeWarnings)
            std::fprintf(stderr, "kqc: warning: %s in all differ in size from the first\n",
                         Counted(m_differing, "frame").c_str());
    }

private:
    unsigned m_frames = 0;
    unsigned m_differing = 0;
    int m_width = 0;
    int m_height = 0;
};

// The reason the player could not decode this input, from its headers.
std::string refusalOf(const std::uint8_t *data, std::size_t size, zd::container::JpegHeaderInfo &jpeg)
{
    // jpeg is filled in before the verdict, so it is set even for a refused image. Callers take an
    // empty string to mean that the image is accepted.
    jpeg = zd::container::ProbeJpeg(data, size);
    return zd::container::UndecodableReason(data, size);
}

// Opens an input and checks that the player's decoder can take it.
std::uint64_t checkJpegFile(const std::string &path, zd::FileStream &file, zd::container::JpegHeaderInfo &jpeg)
{
    const std::int64_t size = file.size();
    // Only the start of the file is read, at most kJpegHeaderReadBytes, so that checking many
    // large files stays cheap.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::int64_t>(size, zd::container::kJpegHeaderReadBytes)));
    // Shrinks the buffer to what was really read, so that the zeros it was created with aren't
    // probed as file content after a short read.
    head.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, file.read(head.data(), static_cast<std::int64_t>(head.size())))));
    const std::string reason = refusalOf(head.data(), head.size(), jpeg);
    if (!reason.empty())
        throw RefusedInput(path + ": " + reason);
    // This is the size of the whole file, not of the part read above; collectInputs adds it to the
    // end of the frame data.
    return static_cast<std::uint64_t>(size);
}

// Device and inode number together identify a file, so "a.jpg", "./a.jpg" and a hard or symbolic
// link to it all compare equal where their names would not.
struct FileId {
    dev_t dev;
    ino_t ino;
};

// Empty when stat() fails, as it does for an OUT that doesn't exist yet; collectInputs then has
// nothing to compare the inputs with.
std::optional<FileId> fileIdOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Every refusal about files is found before OUT is touched: the names, OUT
// among the inputs, each file's JPEG headers and the limits of the format.
// Images from standard input are checked as they arrive.
std::vector<PackInput> collectInputs(const std::vector<std::string> &names, const std::string &outPath)
{
    // The first loop only expands the arguments into a flat list, keeping their order; the second
    // opens and checks each file. That way the frame count can be refused before any file is read.
    std::vector<std::string> files;
    bool stdinTaken = false;
    for (const std::string &name : names) {
        struct stat st {};
        // Tested before stat(), so a folder named "-" is not searched.
        if (name == kStdinName) {
            if (stdinTaken)
                throw UsageError("standard input ('-') can be read only once");
            stdinTaken = true;
            files.push_back(name);
        } else if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (std::string &p : jpegFilesIn(name))
                files.push_back(std::move(p));
        } else {
            // A name that doesn't exist also lands here and is refused when the second loop tries
            // to open it.
            files.push_back(name);
        }
    }
    // Standard input isn't counted, because the number of its images is unknown until it is read;
    // copyStdin applies the same limit to each of them.
    const std::size_t fileCount = files.size() - (stdinTaken ? 1 : 0);
    if (fileCount > kMaxPlayableFrames)
        throw RefusedInput("too many frames: " + std::to_string(fileCount) + " inputs, but a container holds at most " +
                           std::to_string(kMaxPlayableFrames));

    const std::optional<FileId> out = fileIdOf(outPath);
    std::vector<PackInput> inputs;
    // Frame data starts at byte 32. Two files of 100 and 200 bytes bring dataEnd to 332, and an
    // end of exactly kMaxDataEnd is still accepted.
    std::uint64_t dataEnd = 32;
    for (const std::string &path : files) {
        if (path == kStdinName) {
            inputs.push_back({path, 0, {}});
            continue;
        }
        if (out) {
            const std::optional<FileId> in = fileIdOf(path);
            if (in && in->dev == out->dev && in->ino == out->ino)
                throw RefusedInput(outPath + " is both OUT and an input (" + path +
                                   "); pack never writes over its own input");
        }
        std::uint64_t size = 0;
        zd::container::JpegHeaderInfo jpeg;
        try {
            zd::FileStream file(path, false);
            size = checkJpegFile(path, file, jpeg);
        } catch (const zd::Exception &e) {
            // A file that can't be opened or read is reported as a refused input, with the message
            // of the original error.
            throw RefusedInput(e.what());
        }
        dataEnd += size;
        if (dataEnd > kMaxDataEnd)
            throw RefusedInput(path + ": too large: the frames of a container must end below 4 GiB");
        inputs.push_back({path, size, jpeg});
    }
    return inputs;
}

// An existing OUT is kept unless the user asked for it to go.
void checkOutput(const std::string &outPath, bool force)
{
    // Returns quietly when there is nothing to refuse: --force was given, OUT can't be found, or
    // OUT is a folder, which is left to ContainerWriter. An OUT that gets past this point is
    // refused in any case; the rest only picks the message.
    struct stat st {};
    if (force || ::stat(outPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    // When OUT is forgotten, the first picture takes its place: "kqc pack --fps 25 a.jpg b.jpg"
    // makes a.jpg the OUT. The extension or the JPEG start marker FF D8 is enough to suspect this,
    // and if the file can't be read the extension alone decides.
    bool looksLikeJpeg = hasJpegExtension(outPath);
    try {
        zd::FileStream file(outPath, false);
        std::uint8_t magic[2] = {0, 0};
        looksLikeJpeg = looksLikeJpeg || (file.read(magic, 2) == 2 && magic[0] == 0xFF && magic[1] == 0xD8);
    } catch (const zd::Exception &) {
    }
    if (looksLikeJpeg)
        throw RefusedInput(outPath + " exists and is a JPEG picture; was OUT left out? (kqc pack OUT --fps R "
                                     "INPUT...; give --force to replace it all the same)");
    throw RefusedInput(outPath + " exists; give --force (-f) to replace it");
}

// Copies one input into the container in pieces, so a long clip never sits in
// memory. The input is read again, and only what is read now counts.
void copyFrame(ContainerWriter &writer, const PackInput &input)
{
    // Every exception thrown here leaves packCommand before writer.finish(), so a frame that was
    // begun but not ended never becomes part of a finished container.
    zd::FileStream file(input.path, false);
    writer.beginFrame();
    std::vector<std::uint8_t> chunk(1 << 20);
    bool first = true;
    for (;;) {
        const std::int64_t n = file.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (n <= 0)
            break;
        // The headers were checked in an earlier pass, so the start marker is tested again on the
        // bytes that are really copied. A first read of a single byte is refused too, as it can't
        // hold the marker.
        if (first && (n < 2 || chunk[0] != 0xFF || chunk[1] != 0xD8))
            throw zd::Exception(input.path + ": not a JPEG file (it changed while packing)");
        first = false;
        writer.appendToFrame(chunk.data(), static_cast<std::size_t>(n));
    }
    // Still true only if no read returned data, which would otherwise leave a frame of 0 bytes.
    if (first)
        throw zd::Exception(input.path + ": not a JPEG file (it is empty now)");
    writer.endFrame();
}

// Standard input is often a live capture ("ffmpeg -i /dev/video0 -f mjpeg -
// | kqc pack ..."), ended with Ctrl+C, which the terminal sends to the whole
// pipeline. While it is read, SIGINT, SIGTERM and SIGHUP end the stream
// instead of the pack. The handler notes the first signal and wakes the read
// loop through a pipe (a flag alone could be set just before read() blocks),
// and puts the previous handlers back at once, so a second signal aborts as it
// always does, removing the temporary file.
constexpr int kCaptureSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A signal handler takes nothing but the signal number, so what it shares with the read loop has
// to be global. 0 means that no signal has come yet.
volatile std::sig_atomic_t g_captureSignal = 0;
// Read end first, write end second; both are -1 while no capture is running.
int g_captureWake[2] = {-1, -1};
// Entry i belongs to kCaptureSignals[i]. The CaptureSignals constructor fills the entries, and the
// handler or the destructor puts them back.
struct sigaction g_previousActions[std::size(kCaptureSignals)];

// Runs between any two instructions of the program, so it is limited to calls that POSIX allows in
// a signal handler, such as sigaction() and write(); printing and allocating are left to
// copyStdin.
extern "C" void endCapture(int sig)
{
    // write() may change errno, and the interrupted code could be just about to look at its own
    // value.
    const int savedErrno = errno;
    if (g_captureSignal == 0)
        g_captureSignal = sig;
    for (std::size_t i = 0; i < std::size(kCaptureSignals); ++i)
        ::sigaction(kCaptureSignals[i], &g_previousActions[i], nullptr);
    // Nothing reads this byte back, so the pipe stays readable: a poll() that starts only after
    // the signal returns at once as well.
    const char byte = 1;
    if (::write(g_captureWake[1], &byte, 1) < 0) {
        // The pipe is full only when a signal already woke the loop.
    }
    errno = savedErrno;
}

// The capture handlers are in force for the lifetime of an object. Its state is global, so there
// must be only one object at a time.
class CaptureSignals {
public:
    CaptureSignals()
    {
        // Non-blocking, so that the write in the handler can't hang on a full pipe.
        if (::pipe2(g_captureWake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw zd::Exception(std::string("Cannot read standard input. ") + std::strerror(errno));
        // Must come before the handlers are installed, or it could wipe out a signal they had just
        // noted.
        g_captureSignal = 0;
        struct sigaction action {};
        action.sa_handler = endCapture;
        // Lets calls such as read() or a write to OUT carry on after the handler instead of
        // failing with EINTR. On Linux poll() isn't restarted by it, so copyStdin deals with EINTR
        // itself.
        action.sa_flags = SA_RESTART;
        // While the handler runs, the other two signals are held back as well, so none of them can
        // interrupt it halfway through restoring the old handlers.
        sigemptyset(&action.sa_mask);
        for (const int sig : kCaptureSignals)
            sigaddset(&action.sa_mask, sig);
        // Held back while the handlers change, so that none runs before every
        // previous handler is on record.
        sigset_t previous;
        ::sigprocmask(SIG_BLOCK, &action.sa_mask, &previous);
        for (std::size_t i = 0; i < std::size(kCaptureSignals); ++i)
            ::sigaction(kCaptureSignals[i], &action, &g_previousActions[i]);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    ~CaptureSignals()
    {
        // Back to the handlers from before, unless a signal already put them back.
        sigset_t held, previous;
        // Blocked so that no signal falls between the test of g_captureSignal and the restoring,
        // and so that the handler can't write to a pipe that is already closed.
        sigemptyset(&held);
        for (const int sig : kCaptureSignals)
            sigaddset(&held, sig);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
        if (g_captureSignal == 0)
            for (std::size_t i = 0; i < std::size(kCaptureSignals); ++i)
                ::sigaction(kCaptureSignals[i], &g_previousActions[i], nullptr);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(g_captureWake[0]);
        ::close(g_captureWake[1]);
        g_captureWake[0] = g_captureWake[1] = -1;
    }
    CaptureSignals(const CaptureSignals &) = delete;
    CaptureSignals &operator=(const CaptureSignals &) = delete;

    // Becomes readable once a signal has arrived; meant for poll(), not for reading.
    int wakeFd() const { return g_captureWake[0]; }
    int signal() const { return g_captureSignal; }
};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// What the inputs after "-" will need of the container, so that the stream
// leaves room for them.
struct Reserved {
    // Counts of files only, from the sizes collectInputs noted; "-" can't occur a second time.
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};

// Packs the JPEG images of standard input, each checked as the files are. A
// signal, or a container that is full, ends the stream; what came before is
// kept. An image cut short is left out with a warning.
void copyStdin(ContainerWriter &writer, SizeWatch &sizes, const Reserved &after)
{
    // Images from this stream only; writer.frameCount() also includes the files packed before it.
    std::uint64_t packed = 0;
    MjpegSplitter::Handlers handlers;
    // Gets each whole image and returns false once the container is full. The order matters: room
    // first, then the headers, and only then sizes.see(), so that an image that isn't packed never
    // becomes the size others are compared with.
    handlers.image = [&](std::uint64_t number, const std::uint8_t *data, std::size_t size) {
        const std::string what = "standard input, image " + std::to_string(number);
        std::string full;
        // With two files after "-", an image is still taken at a frameCount() of 178956967: that
        // makes 178956968 and leaves exactly two places. The byte test works the same way, adding
        // the data so far, this image and the reserved bytes.
        if (writer.frameCount() + after.frames >= kMaxPlayableFrames)
            full = "a container holds at most " + std::to_string(kMaxPlayableFrames) + " frames";
        else if (zd::container::kFrameDataStart + writer.dataBytes() + size + after.bytes > kMaxDataEnd)
            full = "the frames of a container must end below 4 GiB";
        if (!full.empty()) {
            std::fprintf(stderr, "kqc: warning: %s: %s, so the container ends with the image before it; the rest of "
                                 "the stream is left unread\n",
                         what.c_str(), full.c_str());
            return false;
        }
        zd::container::JpegHeaderInfo jpeg;
        const std::string reason = refusalOf(data, size, jpeg);
        // Unlike an image cut short, one the player can't decode fails the whole pack.
        if (!reason.empty())
            throw RefusedInput(what + ": " + reason);
        sizes.see(what, jpeg);
        writer.addFrame(data, size);
        ++packed;
        return true;
    };
    handlers.cutShort = [](std::uint64_t number) {
        std::fprintf(stderr, "kqc: warning: standard input, image %llu: cut short (no end-of-image marker); left out\n",
                     static_cast<unsigned long long>(number));
    };
    MjpegSplitter splitter("standard input", std::move(handlers));

    // Created only now, so that up to this point a signal has its usual effect. Its destructor
    // puts the old handlers back however the function is left, by an exception too.
    const CaptureSignals signals;
    std::vector<std::uint8_t> chunk(1 << 16);
    // The wake pipe is watched beside standard input, so a signal ends the wait even when the
    // capture sends nothing more; the timeout of -1 waits without limit.
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.wakeFd(), POLLIN, 0}};
    bool more = true;
    while (more && signals.signal() == 0) {
        if (::poll(watched, 2, -1) < 0) {
            // A signal may have interrupted the wait; going back to the loop condition is what
            // notices it.
            if (errno == EINTR)
                continue;
            throw zd::EReadError(std::string("Cannot read standard input. ") + std::strerror(errno));
        }
        // Looked at before standard input, so data that arrives together with the signal is left
        // unread.
        if (watched[1].revents != 0)
            break;
        // Any event counts, not just POLLIN: a pipe closed by its writer may report only POLLHUP,
        // and read() must then return 0 to reach finish().
        if (watched[0].revents == 0)
            continue;
        // Read directly and not through stdio, whose buffer could hold bytes that poll() knows
        // nothing of.
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            throw zd::EReadError(std::string("Cannot read standard input. ") + std::strerror(errno));
        // The true end of the input, where the splitter settles an image that is still open. A
        // signal takes the way through abandon() below instead.
        if (n == 0) {
            splitter.finish();
            break;
        }
        more = splitter.feed(chunk.data(), static_cast<std::size_t>(n));
    }
    // Tested after every way out of the loop, so a signal that came during the last read is
    // reported too.
    if (const int sig = signals.signal()) {
        const std::uint64_t cut = splitter.abandon();
        std::string kept = "kqc: " + std::string(signalName(sig)) + " ended standard input: " +
                           Counted(packed, "whole image") + " kept";
        if (cut != 0)
            kept += "; image " + std::to_string(cut) + ", still arriving, is left out";
        std::fprintf(stderr, "%s\n", kept.c_str());
    }
    // Files around "-" don't make up for a stream without images: the exception skips
    // writer.finish(), so OUT isn't written.
    if (packed == 0)
        throw RefusedInput("standard input holds no JPEG image");
}

// Splits at the first x: "640x360" gives 640 and 360. Each side alone may be 8192, but 8192x8192
// is 67,108,864 pixels, above the 41,943,040 of 8192x5120, hence the second test; it multiplies in
// 64 bits.
void parseSize(const std::string &text, int &width, int &height)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        throw UsageError("--size must be WIDTHxHEIGHT, such as 640x360, not '" + text + "'");
    width = static_cast<int>(ParseNumber(text.substr(0, x), 16, 8192, "--size width"));
    height = static_cast<int>(ParseNumber(text.substr(x + 1), 16, 8192, "--size height"));
    // The player's decoder refuses larger pictures, so such a clip could not be played.
    if (std::uint64_t(width) * height > zd::container::kMaxFramePixels)
        throw UsageError("--size " + text + " has more pixels than the player decodes (" +
                         std::to_string(zd::container::kMaxFramePixels) + ")");
}

} // namespace

// Everything that can be refused from the arguments and files is checked before the writer is
// created; only then are the inputs copied, in order.
int packCommand(const Args &args)
{
    const ParsedArgs parsed =
        ParseArgs(args, {{"--fps", true}, {"--force", false}, {"-f", false}}, 2, SIZE_MAX, "OUT --fps R INPUT...");
    if (parsed.help) {
        std::fputs(kPackHelp, stdout);
        return 0;
    }
    const std::optional<std::string> fps = parsed.value("--fps");
    if (!fps)
        throw UsageError("missing --fps R (the frame rate, 1 to 255)");
    const auto rate = static_cast<std::uint8_t>(ParseNumber(*fps, 1, 255, "--fps"));
    const bool force = parsed.flag("--force") || parsed.flag("-f");
    const std::string &outPath = parsed.positionals[0];
    if (outPath == kStdinName)
        throw UsageError("OUT must be a file: a container cannot be written to a pipe");
    SizeWatch sizes;
    // Runs before checkOutput, so an OUT that is also an input is refused for that reason, with or
    // without --force.
    const std::vector<PackInput> inputs =
        collectInputs(std::vector<std::string>(parsed.positionals.begin() + 1, parsed.positionals.end()), outPath);
    checkOutput(outPath, force);

    ContainerWriter writer(outPath, rate);
    // Counts inputs, not frames: "-" is one step, however many images it brings.
    Progress progress(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].path == kStdinName) {
            // For "a.jpg - b.jpg c.jpg" with 5000 and 7000 bytes in the last two, this gives 2
            // frames and 12000 bytes.
            Reserved after;
            for (std::size_t j = i + 1; j < inputs.size(); ++j) {
                ++after.frames;
                after.bytes += inputs[j].size;
            }
            copyStdin(writer, sizes, after);
        } else {
            // Sizes are compared in packing order, so that "the first frame"
            // is the container's first, wherever standard input stands.
            sizes.see(inputs[i].path, inputs[i].jpeg);
            copyFrame(writer, inputs[i]);
        }
        progress.update(i + 1);
    }
    writer.finish(force);
    // The bar goes first, since sizes.finish() may print to the same stderr line.
    progress.clear();
    sizes.finish();
    // The figures come from the writer, so they include the images of standard input and the bytes
    // really copied, not the sizes noted earlier.
    std::printf("%s: %s, %s of frame data, %s\n", outPath.c_str(), Counted(writer.frameCount(), "frame").c_str(),
                Counted(writer.dataBytes(), "byte").c_str(), FramesPerSecond(rate).c_str());
    return 0;
}

// Each picture is drawn, encoded and written before the next one, so memory use doesn't grow with
// the length of the clip. The defaults, 250 frames at 25 per second, make a clip of 10 seconds.
int demoCommand(const Args &args)
{
    const ParsedArgs parsed =
        ParseArgs(args, {{"--size", true}, {"--frames", true}, {"--fps", true}}, 1, 1, "OUT");
    if (parsed.help) {
        std::fputs(kDemoHelp, stdout);
        return 0;
    }
    int width = 640;
    int height = 360;
    if (const auto size = parsed.value("--size"))
        parseSize(*size, width, height);
    // The upper bound of 178956970 fits in 32 bits, so the cast loses nothing.
    const auto frames = static_cast<unsigned>(
        ParseNumber(parsed.value("--frames").value_or("250"), 1, kMaxPlayableFrames, "--frames"));
    const auto rate = static_cast<std::uint8_t>(ParseNumber(parsed.value("--fps").value_or("25"), 1, 255, "--fps"));

    const std::string &outPath = parsed.positionals[0];
    ContainerWriter writer(outPath, rate);
    Progress progress(frames);
    for (unsigned i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> jpeg =
            zd::container::EncodeJpeg(DrawTestPattern(width, height, i, frames), 85);
        writer.addFrame(jpeg.data(), jpeg.size());
        progress.update(i + 1);
    }
    writer.finish();
    progress.clear();
    std::printf("%s: %s of %dx%d at %s\n", outPath.c_str(), Counted(frames, "frame").c_str(), width, height,
                FramesPerSecond(rate).c_str());
    return 0;
}

} // namespace kqc
