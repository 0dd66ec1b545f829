// thumbnail: a small picture of a clip for file managers.

#include "Commands.h"
#include "CommandLine.h"
#include "ImageFiles.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/JpegProbe.h"
#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kqc {

namespace {

constexpr const char *kThumbnailHelp = R"(Usage: kqc thumbnail FILE OUT [--size N]

Writes a PNG picture of the container FILE to OUT: the frame about 10% into
the clip, or the nearest earlier frame that decodes when that one does not.
The longer side is at most N pixels and the aspect ratio is kept; smaller
frames keep their size. The frame is decoded at a reduced scale where that is
enough, which costs a fraction of a full decode. The desktop's thumbnailer
entry runs this command for .kqc files.

Options:
  --size N   the longest side, 16 to 4096 pixels (default 256)

However the file is made, the command stays within a budget: all the frames
it tries together may cost about one second of decoding and 64 MB of memory.
A frame that needs more memory is passed over; once the decoding budget is
spent, the command gives up with exit status 1.
)";

// Frames tried before giving up, counting back from the one 10% in.
constexpr unsigned kMaxAttempts = 32;

// File managers run the thumbnailer unasked on every file that arrives, so
// what it may spend is bounded for all its attempts together, whatever the
// frames hold. Work is counted as the decoder's scan budget counts it; the
// slowest data measured (noise at top quality, progressive) decodes at about
// 130 million of those units a second on one core, so this is about a second.
// A 4K frame costs 14 million units as a baseline 4:2:0 frame and 72 million
// as a progressive 4:4:4 one, so a real clip gets its thumbnail even when a
// frame or two before it fail.
constexpr std::uint64_t kWorkBudget = 128'000'000;
// Memory for one attempt: the frame's bytes, the coefficients libjpeg keeps
// for a progressive frame, and the picture at its reduced scale.
constexpr std::uint64_t kMemoryBudget = 64u << 20;

std::string megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// What libjpeg holds for a progressive frame: every coefficient of every
// block (2 bytes each), each component padded to whole blocks of its MCUs.
// Sequential frames need no such buffer unless their scans are not
// interleaved; the decoder's memory limit catches those.
std::uint64_t coefficientBytes(const zd::container::JpegHeaderInfo &jpeg)
{
    if (jpeg.coding != zd::container::JpegCoding::Progressive)
        return 0;
    int hMax = 1, vMax = 1;
    const int counted = std::min(jpeg.components, 4);
    for (int c = 0; c < counted; ++c) {
        hMax = std::max<int>(hMax, jpeg.sampling[c][0]);
        vMax = std::max<int>(vMax, jpeg.sampling[c][1]);
    }
    std::uint64_t bytes = 0;
    for (int c = 0; c < jpeg.components; ++c) {
        // Components past the fourth are charged as full-size ones.
        const int h = c < 4 ? std::max<int>(1, jpeg.sampling[c][0]) : hMax;
        const int v = c < 4 ? std::max<int>(1, jpeg.sampling[c][1]) : vMax;
        const auto blocks = [](std::uint64_t size, int factor, int max) {
            const std::uint64_t samples = (size * factor + max - 1) / max;
            const std::uint64_t n = (samples + 7) / 8;
            return (n + factor - 1) / factor * factor;
        };
        bytes += blocks(jpeg.width, h, hMax) * blocks(jpeg.height, v, vMax) * 64 * 2;
    }
    return bytes;
}

// The decoded picture at 1/denom, as the decoder lays it out.
std::uint64_t pictureBytes(const zd::container::JpegHeaderInfo &jpeg, int denom)
{
    const std::uint64_t width = (static_cast<std::uint64_t>(jpeg.width) + denom - 1) / denom;
    const std::uint64_t height = (static_cast<std::uint64_t>(jpeg.height) + denom - 1) / denom;
    return ((width * (jpeg.components == 1 ? 1 : 3) + 3) & ~std::uint64_t{3}) * height;
}

// The largest DCT scaling (1/8, 1/4, 1/2) that still leaves the longer side
// at least `size` pixels, so the final shrink always has pixels to spare.
int scaleFor(int width, int height, int size)
{
    const int longer = std::max(width, height);
    for (const int denom : {8, 4, 2})
        if ((longer + denom - 1) / denom >= size)
            return denom;
    return 1;
}

// Shrinks by averaging each target pixel's whole share of the source.
zd::container::Bitmap shrinkToFit(const zd::container::Bitmap &src, int size)
{
    const int longer = std::max(src.width, src.height);
    if (longer <= size)
        return src;
    const int width = std::max(1, static_cast<int>((static_cast<long long>(src.width) * size + longer / 2) / longer));
    const int height = std::max(1, static_cast<int>((static_cast<long long>(src.height) * size + longer / 2) / longer));
    const int channels = src.bytesPerPixel();
    zd::container::Bitmap out;
    out.width = width;
    out.height = height;
    out.format = src.format;
    out.stride = width * channels;
    out.pixels.assign(static_cast<std::size_t>(out.stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * src.height / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * src.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * src.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * src.width / width));
            for (int c = 0; c < channels; ++c) {
                unsigned long sum = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    const std::uint8_t *row = src.pixels.data() + static_cast<std::size_t>(sy) * src.stride;
                    for (int sx = x0; sx < x1; ++sx)
                        sum += row[sx * channels + c];
                }
                const unsigned long n = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
                out.pixels[static_cast<std::size_t>(y) * out.stride + x * channels + c] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return out;
}

} // namespace

int thumbnailCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {{"--size", true}}, 2, 2, "FILE OUT");
    if (parsed.help) {
        std::fputs(kThumbnailHelp, stdout);
        return 0;
    }
    const int size = static_cast<int>(ParseNumber(parsed.value("--size").value_or("256"), 16, 4096, "--size"));
    OpenedContainer container(parsed.positionals[0]);
    const unsigned total = container.playableFrames();
    if (total == 0) {
        std::fprintf(stderr, "kqc: %s: no frames to make a thumbnail of\n", container.path().c_str());
        return 1;
    }

    const unsigned chosen = total / 10;
    zd::container::Bitmap picture;
    zd::container::DecodeBudget budget;
    budget.work = kWorkBudget;
    std::string lastProblem;
    unsigned tried = 0;
    for (; tried < kMaxAttempts && tried <= chosen && !budget.exhausted; ++tried) {
        const unsigned index = chosen - tried;
        try {
            // The stored size is known before anything is read: a frame that
            // alone would take half the budget is not even loaded.
            const std::uint64_t stored = container.entry(index).frameSize;
            if (stored > kMemoryBudget / 2)
                throw zd::Exception("its " + megabytes(stored) + " of data are more than a thumbnail reads");
            // The frame is read once: its headers choose the scale it decodes at.
            const std::vector<std::uint8_t> &bytes = container.loadFrame(index);
            const zd::container::JpegHeaderInfo jpeg = zd::container::ProbeJpeg(bytes.data(), bytes.size());
            zd::container::DecodeOptions options;
            // The buffer keeps the size of the largest frame loaded so far.
            std::uint64_t needed = bytes.capacity();
            if (jpeg.hasFrameHeader) {
                options.scaleDenom = scaleFor(jpeg.width, jpeg.height, size);
                needed += coefficientBytes(jpeg) + pictureBytes(jpeg, options.scaleDenom);
            }
            if (needed > kMemoryBudget)
                throw zd::Exception("decoding it needs " + megabytes(needed) + ", more than the " +
                                    megabytes(kMemoryBudget) + " a thumbnail may use");
            budget.maxMemory = static_cast<long>(kMemoryBudget - needed + coefficientBytes(jpeg));
            options.budget = &budget;
            container.decodeLoaded(picture, options);
            if (!picture.isEmpty())
                break;
        } catch (const std::exception &e) {
            lastProblem = "frame " + std::to_string(index) + ": " +
                          (budget.exhausted ? "decoding it would cost more than a thumbnail may spend"
                                            : DescribeError(e));
        }
        picture = {};
    }
    if (picture.isEmpty()) {
        if (budget.exhausted)
            std::fprintf(stderr, "kqc: %s: no frame decodes within a thumbnail's budget (%s tried; %s)\n",
                         container.path().c_str(), Counted(tried, "frame").c_str(), lastProblem.c_str());
        else
            std::fprintf(stderr, "kqc: %s: no frame up to frame %u decodes (%s)\n", container.path().c_str(),
                         chosen, lastProblem.c_str());
        return 1;
    }
    const std::string png = EncodePng(shrinkToFit(picture, size));
    zd::OutputFile out(parsed.positionals[1]);
    out.write(png.data(), png.size());
    // A thumbnail is cheap to make again; no need to wait for the disk.
    out.commit(false);
    return 0;
}

} // namespace kqc
