// extract and unpack: commands that take frames out of a container.

#include "Commands.h"
#include "CommandLine.h"
#include "ImageFiles.h"
#include "Progress.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kqc {

namespace {

constexpr const char *kExtractHelp = R"(Usage: kqc extract FILE N OUT

Takes frame N (counted from 0) of the container FILE and writes it to OUT, in
the form OUT's extension names:
  .jpg, .jpeg   the frame's JPEG data as stored, byte for byte
  .png          the decoded picture as a PNG image
  .ppm, .pgm, .pnm
                the decoded picture as a binary PPM (colour frame) or PGM
                (greyscale frame) image
Any other extension is refused. Decoded pixels are those the player shows and
libjpeg's djpeg writes for the same JPEG data with its default settings.

When the container has no frame N, or the frame cannot be read or decoded, kqc
says why (for a broken frame the reader's own error, such as "JPEG error #53"
or "Stream read error", with libjpeg's words), writes nothing and exits with
status 1. OUT is written to a temporary file beside it and renamed into place
when complete.
)";

constexpr const char *kUnpackHelp = R"(Usage: kqc unpack FILE DIR
       kqc unpack FILE -

Writes the JPEG data of every frame the player plays, byte for byte as stored,
to DIR/frame_00000.jpg, DIR/frame_00001.jpg, ... DIR is created when it does
not exist; files of those names already in it are replaced. With "-" the
frames go to standard output back to back, an MJPEG stream that ffmpeg reads
with "-f mjpeg -framerate R -i -". A frame whose data cannot be read is
reported and skipped, and the exit status is then 1.
)";

// The three Netpbm extensions share one form because the picture decides between PPM and PGM, not
// the name: a colour frame written to out.pgm is still a PPM image.
enum class ExtractForm { Jpeg, Png, Netpbm };

std::string lowerExtension(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "v1.2/out" has no extension, while
    // "a/B.JPG" yields ".jpg", dot included.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values other than EOF, and bytes above 127 are negative
    // where char is signed, hence the cast to unsigned char.
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

ExtractForm extractFormOf(const std::string &path)
{
    const std::string ext = lowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg")
        return ExtractForm::Jpeg;
    if (ext == ".png")
        return ExtractForm::Png;
    if (ext == ".ppm" || ext == ".pgm" || ext == ".pnm")
        return ExtractForm::Netpbm;
    throw UsageError("OUT must end in .jpg, .jpeg, .png, .ppm, .pgm or .pnm, not '" + path + "'");
}

void writeWhole(const std::string &path, const void *data, std::size_t size, bool durable)
{
    // The file appears under its name at commit, so a write that throws leaves no partial file
    // there. durable chooses whether commit also flushes to disk: extract asks for that for its
    // single file, unpack does not.
    zd::OutputFile out(path);
    out.write(data, size);
    out.commit(durable);
}

// The stored bytes of frame i, or why there are none.
std::string readStoredFrame(OpenedContainer &container, unsigned i, std::vector<std::uint8_t> &data)
{
    // Exceptions become text here, which lets unpack go on to the next frame. An empty string
    // means success, and a frame of size 0 counts as a problem so that no empty image file is
    // written.
    try {
        container.readFrame(i, data);
        return data.empty() ? "no data (its size is 0)" : "";
    } catch (const std::exception &e) {
        return DescribeError(e);
    }
}

// Standard output as the destination of a stream of frames.
void writeToStdout(const std::vector<std::uint8_t> &data)
{
    // A pipe may take just part of the data, so the loop goes on from what was accepted: if 65536
    // of 100000 bytes go out, the next turn offers the remaining 34464.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
        // A signal interrupted the call before it wrote anything, so the same bytes are offered
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw zd::EWriteError(std::string("Unable to write to standard output. ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

// Every check, read, decode and encode comes before writeWhole, so a failure in one of them leaves
// OUT untouched.
int extractCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 3, 3, "FILE N OUT");
    if (parsed.help) {
        std::fputs(kExtractHelp, stdout);
        return 0;
    }
    const std::string &outPath = parsed.positionals[2];
    // The range is checked on the 64-bit value before it is narrowed, so 4294967296 is refused and
    // does not wrap round to frame 0.
    const auto index = static_cast<std::uint32_t>(
        ParseNumber(parsed.positionals[1], 0, zd::container::kMaxPlayableFrames - 1, "frame number N"));
    // Settled before the container is opened, so a wrong extension is reported without reading
    // FILE.
    const ExtractForm form = extractFormOf(outPath);

    OpenedContainer container(parsed.positionals[0]);
    const std::int32_t count = container.header().frameCount();
    // Frames count from 0, so an index equal to the count is already outside: 10 frames are 0 to
    // 9.
    if (index >= static_cast<std::uint32_t>(count)) {
        std::fprintf(stderr, "kqc: %s has %s; there is no frame %u\n", container.path().c_str(),
                     Counted(static_cast<std::uint32_t>(count), "frame").c_str(), index);
        return 1;
    }

    // Stored data is copied without a call to decodeFrame, so this form does not depend on the
    // picture being decodable.
    if (form == ExtractForm::Jpeg) {
        std::vector<std::uint8_t> data;
        if (const std::string problem = readStoredFrame(container, index, data); !problem.empty()) {
            std::fprintf(stderr, "kqc: %s: frame %u: %s\n", container.path().c_str(), index, problem.c_str());
            return 1;
        }
        writeWhole(outPath, data.data(), data.size(), true);
        return 0;
    }

    zd::container::Bitmap bitmap;
    try {
        container.decodeFrame(index, bitmap);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kqc: %s: frame %u: %s\n", container.path().c_str(), index, DescribeError(e).c_str());
        return 1;
    }
    // Decoding can end without an exception and still give no pixels; the encoders below would
    // make an image file without a picture out of that.
    if (bitmap.isEmpty()) {
        std::fprintf(stderr, "kqc: %s: frame %u decoded to an empty picture\n", container.path().c_str(), index);
        return 1;
    }
    const std::string image = form == ExtractForm::Png ? EncodePng(bitmap) : EncodeNetpbm(bitmap);
    writeWhole(outPath, image.data(), image.size(), true);
    return 0;
}

int unpackCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 2, 2, "FILE DIR");
    if (parsed.help) {
        std::fputs(kUnpackHelp, stdout);
        return 0;
    }
    // Just the bare word "-" selects standard output; a folder of that name can be given as "./-".
    const bool toStdout = parsed.positionals[1] == "-";
    if (toStdout && ::isatty(STDOUT_FILENO))
        throw UsageError("standard output is a terminal; send the frames to a pipe or a file");
    OpenedContainer container(parsed.positionals[0]);
    std::string dir = parsed.positionals[1];
    if (!toStdout) {
        // EEXIST is let through because the existing thing may well be a folder; the stat below
        // tells whether it is.
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            throw zd::EFCreateError("Cannot create folder \"" + dir + "\". " + std::strerror(errno));
        struct stat st {};
        // stat follows links, so a link to a folder is accepted. ENOTDIR is given by hand because
        // a stat that succeeds on a plain file sets no error to report.
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw zd::EFCreateError("Cannot create folder \"" + dir + "\". " + std::strerror(ENOTDIR));
        // back() needs a non-empty string. That holds here, as mkdir fails on an empty path with
        // an error other than EEXIST and the function has thrown.
        if (dir.back() != '/')
            dir += '/';
    }

    const unsigned total = container.playableFrames();
    // Frames without an entry in the file have no data; they are told in one
    // line, however many the header claims.
    const unsigned indexed = container.indexedFrames();
    unsigned written = 0;
    Progress progress(indexed);
    std::vector<std::uint8_t> data;
    for (unsigned i = 0; i < indexed; ++i) {
        if (const std::string problem = readStoredFrame(container, i, data); !problem.empty()) {
            // The bar is cleared so that the message gets a line to itself. The update after it
            // counts the skipped frame too, so the bar still reaches its end.
            progress.clear();
            std::fprintf(stderr, "kqc: %s: frame %u: %s\n", container.path().c_str(), i, problem.c_str());
            progress.update(i + 1);
            continue;
        }
        if (toStdout) {
            writeToStdout(data);
        } else {
            char name[32];
            // Files are numbered by frame, not by how many were written, so after a skipped frame
            // 3 the next file is still frame_00004.jpg. Five digits are a minimum: frame 100000
            // gets six, and the buffer has room for the longest 32-bit number.
            std::snprintf(name, sizeof name, "frame_%05u.jpg", i);
            // The rename already keeps half-written files out of DIR; flushing
            // every file to disk as well would make unpacking a long clip crawl.
            writeWhole(dir + name, data.data(), data.size(), false);
        }
        ++written;
        progress.update(i + 1);
    }
    progress.clear();
    // With 100 playable frames and 90 indexed, the loop ends after frame 89 and this line names
    // frames 90 to 99.
    if (indexed < total)
        std::fprintf(stderr, "kqc: %s: frames %u to %u: no entry in the index, so no data\n",
                     container.path().c_str(), indexed, total - 1);
    // With the frames on standard output, the summary must not join them there.
    std::fprintf(toStdout ? stderr : stdout, "%u of %s written to %s\n", written, Counted(total, "frame").c_str(),
                 toStdout ? "standard output" : parsed.positionals[1].c_str());
    // Both skipped frames and frames without an index entry keep written below total, so either
    // gives status 1. A clip with no frames gives 0.
    return written == total ? 0 : 1;
}

} // namespace kqc
