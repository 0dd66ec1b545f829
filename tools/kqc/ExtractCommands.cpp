// extract and unpack: commands that take frames out of a container.

#include "Commands.h"
#include "CommandLine.h"
#include "ImageFiles.h"
#include "OutputFile.h"
#include "Progress.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/vread.h"
#include "runtime/Exceptions.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kqc {

namespace {

constexpr const char *kExtractHelp = R"(Usage: kqc extract FILE N OUT

Decodes frame N (counted from 0) of the container FILE exactly as the player
does and writes it to OUT: a PNG image when OUT ends in ".png", otherwise a
binary PPM (colour frame) or PGM (greyscale frame) image. The pixels are those
libjpeg's djpeg writes for the same JPEG data with its default settings.

When the container has no frame N, or the frame cannot be decoded, kqc says
why (for a broken frame the reader's own error, such as "JPEG error #53" or
"Stream read error"), writes nothing and exits with status 1. OUT is written
to a temporary file beside it and renamed into place when complete.
)";

constexpr const char *kUnpackHelp = R"(Usage: kqc unpack FILE DIR

Writes the JPEG data of every frame the player plays, byte for byte as stored,
to DIR/frame_00000.jpg, DIR/frame_00001.jpg, ... DIR is created when it does
not exist; files of those names already in it are replaced. A frame whose data
cannot be read is reported and skipped, and the exit status is then 1.
)";

bool endsWithPng(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

void writeWhole(const std::string &path, const std::string &bytes, bool durable)
{
    OutputFile out(path);
    out.write(bytes.data(), bytes.size());
    out.commit(durable);
}

} // namespace

int extractCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 3, 3, "FILE N OUT");
    if (parsed.help) {
        std::fputs(kExtractHelp, stdout);
        return 0;
    }
    const std::string &outPath = parsed.positionals[2];
    // The reader addresses frames with 16-bit numbers.
    const auto index = static_cast<std::uint16_t>(ParseNumber(parsed.positionals[1], 0, 65535, "frame number N"));

    OpenedContainer container(parsed.positionals[0]);
    const std::int32_t count = vread::GetHeader().frameCount();
    if (index >= count) {
        std::fprintf(stderr, "kqc: %s has %d frames; there is no frame %u\n", container.path().c_str(), count, index);
        return 1;
    }

    vread::Bitmap bitmap;
    try {
        vread::GetFrame(index, bitmap);
    } catch (const zd::Exception &e) {
        std::fprintf(stderr, "kqc: %s: frame %u: %s\n", container.path().c_str(), index, e.what());
        return 1;
    }
    if (bitmap.isEmpty()) {
        std::fprintf(stderr, "kqc: %s: frame %u decoded to an empty picture\n", container.path().c_str(), index);
        return 1;
    }
    writeWhole(outPath, endsWithPng(outPath) ? EncodePng(bitmap) : EncodeNetpbm(bitmap), true);
    return 0;
}

int unpackCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 2, 2, "FILE DIR");
    if (parsed.help) {
        std::fputs(kUnpackHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    std::string dir = parsed.positionals[1];
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw zd::EFCreateError("Cannot create folder \"" + dir + "\". " + std::strerror(errno));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw zd::EFCreateError("Cannot create folder \"" + dir + "\". " + std::strerror(ENOTDIR));
    if (dir.back() != '/')
        dir += '/';

    const unsigned total = container.playableFrames();
    unsigned written = 0;
    Progress progress(total);
    std::vector<std::uint8_t> data;
    for (unsigned i = 0; i < total; ++i) {
        std::string problem;
        try {
            vread::ReadFrameData(i, data);
            if (data.empty())
                problem = "no data (its size is 0)";
        } catch (const zd::Exception &e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            progress.clear();
            std::fprintf(stderr, "kqc: %s: frame %u: %s\n", container.path().c_str(), i, problem.c_str());
            progress.update(i + 1);
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05u.jpg", i);
        // The rename already keeps half-written files out of DIR; flushing
        // every file to disk as well would make unpacking a long clip crawl.
        writeWhole(dir + name, std::string(data.begin(), data.end()), false);
        ++written;
        progress.update(i + 1);
    }
    progress.clear();
    std::printf("%u of %u frames written to %s\n", written, total, parsed.positionals[1].c_str());
    return written == total ? 0 : 1;
}

} // namespace kqc
