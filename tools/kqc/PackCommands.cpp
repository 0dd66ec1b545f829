// pack and demo: commands that write containers.

#include "Commands.h"
#include "CommandLine.h"
#include "ContainerWriter.h"
#include "Progress.h"
#include "TestPattern.h"

#include "container/JpegEncoder.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace kqc {

namespace {

constexpr const char *kPackHelp = R"(Usage: kqc pack OUT --fps R INPUT...

Builds the container OUT from JPEG files, one frame per file, in the order
given. An INPUT that is a folder contributes its *.jpg and *.jpeg files (in
any letter case) in name order; its subfolders are not searched.

Options:
  --fps R   frame rate, 1 to 255 frames per second (required)

Each input must be a JPEG (it starts with the bytes FF D8). A container holds at
most 65535 frames, and all frame data must end below 4 GiB. OUT is written to a
temporary file beside it and renamed into place when complete, so a failed or
interrupted pack leaves no OUT (and an older OUT unchanged).
)";

constexpr const char *kDemoHelp = R"(Usage: kqc demo OUT [--size WxH] [--frames N] [--fps R]

Writes a test-pattern clip to OUT: colour bars, a ball and a square that move
from frame to frame, the frame number in large digits and a bar that grows to
the end of the clip, so that motion and frame order can be seen.

Options:
  --size WxH   picture size, each side 16 to 8192 and at most 8192x5120
               pixels in all (default 640x360)
  --frames N   number of frames, 1 to 65535 (default 250)
  --fps R      frame rate, 1 to 255 (default 25)
)";

struct PackInput {
    std::string path;
    std::uint64_t size;
};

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

std::vector<std::string> jpegFilesIn(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        throw RefusedInput(zd::CannotOpenFileMessage(folder, errno));
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && hasJpegExtension(name))
            names.push_back(name);
    }
    ::closedir(dir);
    // Byte order, not the locale's collation, so the same folder packs the
    // same way on every machine.
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        struct stat st {};
        if (::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        paths.push_back(prefix + name);
    }
    if (paths.empty())
        throw RefusedInput(folder + ": the folder holds no .jpg or .jpeg files");
    return paths;
}

// Opens an input and checks that it starts like a JPEG.
std::uint64_t checkJpegFile(const std::string &path, zd::FileStream &file)
{
    const std::int64_t size = file.size();
    std::uint8_t magic[2] = {0, 0};
    if (size < 2 || file.read(magic, 2) != 2 || magic[0] != 0xFF || magic[1] != 0xD8)
        throw RefusedInput(path + ": not a JPEG file (it does not start with FF D8)");
    return static_cast<std::uint64_t>(size);
}

// Every refusal is found before OUT is touched: the names, the JPEG start of
// each file and the limits of the format.
std::vector<PackInput> collectInputs(const std::vector<std::string> &names)
{
    std::vector<std::string> files;
    for (const std::string &name : names) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (std::string &p : jpegFilesIn(name))
                files.push_back(std::move(p));
        } else {
            files.push_back(name);
        }
    }
    if (files.size() > kMaxPlayableFrames)
        throw RefusedInput("too many frames: " + std::to_string(files.size()) + " inputs, but a container holds at most " +
                           std::to_string(kMaxPlayableFrames));

    std::vector<PackInput> inputs;
    std::uint64_t dataEnd = 32;
    for (const std::string &path : files) {
        std::uint64_t size = 0;
        try {
            zd::FileStream file(path, false);
            size = checkJpegFile(path, file);
        } catch (const zd::Exception &e) {
            throw RefusedInput(e.what());
        }
        dataEnd += size;
        if (dataEnd > kMaxDataEnd)
            throw RefusedInput(path + ": too large: the frames of a container must end below 4 GiB");
        inputs.push_back({path, size});
    }
    return inputs;
}

// Copies one input into the container in pieces, so a long clip never sits in
// memory. The input is read again, and only what is read now counts.
void copyFrame(ContainerWriter &writer, const PackInput &input)
{
    zd::FileStream file(input.path, false);
    writer.beginFrame();
    std::vector<std::uint8_t> chunk(1 << 20);
    bool first = true;
    for (;;) {
        const std::int64_t n = file.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (n <= 0)
            break;
        if (first && (n < 2 || chunk[0] != 0xFF || chunk[1] != 0xD8))
            throw zd::Exception(input.path + ": not a JPEG file (it changed while packing)");
        first = false;
        writer.appendToFrame(chunk.data(), static_cast<std::size_t>(n));
    }
    if (first)
        throw zd::Exception(input.path + ": not a JPEG file (it is empty now)");
    writer.endFrame();
}

void parseSize(const std::string &text, int &width, int &height)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        throw UsageError("--size must be WIDTHxHEIGHT, such as 640x360, not '" + text + "'");
    width = static_cast<int>(ParseNumber(text.substr(0, x), 16, 8192, "--size width"));
    height = static_cast<int>(ParseNumber(text.substr(x + 1), 16, 8192, "--size height"));
    // The player's decoder refuses larger pictures, so such a clip could not be played.
    if (std::uint64_t(width) * height > vread::kMaxFramePixels)
        throw UsageError("--size " + text + " has more pixels than the player decodes (" +
                         std::to_string(vread::kMaxFramePixels) + ")");
}

} // namespace

int packCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {{"--fps", true}}, 2, SIZE_MAX, "OUT --fps R INPUT...");
    if (parsed.help) {
        std::fputs(kPackHelp, stdout);
        return 0;
    }
    const std::optional<std::string> fps = parsed.value("--fps");
    if (!fps)
        throw UsageError("missing --fps R (the frame rate, 1 to 255)");
    const auto rate = static_cast<std::uint8_t>(ParseNumber(*fps, 1, 255, "--fps"));
    const std::string &outPath = parsed.positionals[0];
    const std::vector<PackInput> inputs =
        collectInputs(std::vector<std::string>(parsed.positionals.begin() + 1, parsed.positionals.end()));

    ContainerWriter writer(outPath, rate);
    Progress progress(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        copyFrame(writer, inputs[i]);
        progress.update(i + 1);
    }
    writer.finish();
    progress.clear();
    std::printf("%s: %u frames, %llu bytes of frame data, %u frames/s\n", outPath.c_str(), writer.frameCount(),
                static_cast<unsigned long long>(writer.dataBytes()), rate);
    return 0;
}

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
    const auto frames = static_cast<unsigned>(
        ParseNumber(parsed.value("--frames").value_or("250"), 1, kMaxPlayableFrames, "--frames"));
    const auto rate = static_cast<std::uint8_t>(ParseNumber(parsed.value("--fps").value_or("25"), 1, 255, "--fps"));

    const std::string &outPath = parsed.positionals[0];
    ContainerWriter writer(outPath, rate);
    Progress progress(frames);
    for (unsigned i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> jpeg = vread::EncodeJpeg(DrawTestPattern(width, height, i, frames), 85);
        writer.addFrame(jpeg.data(), jpeg.size());
        progress.update(i + 1);
    }
    writer.finish();
    progress.clear();
    std::printf("%s: %u frames of %dx%d at %u frames/s\n", outPath.c_str(), frames, width, height, rate);
    return 0;
}

} // namespace kqc
