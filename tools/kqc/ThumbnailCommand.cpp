// thumbnail: a small picture of a clip for file managers.

#include "Commands.h"
#include "CommandLine.h"
#include "ImageFiles.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/JpegProbe.h"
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
)";

// Frames tried before giving up, counting back from the one 10% in.
constexpr unsigned kMaxAttempts = 32;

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
    std::string lastProblem;
    for (unsigned tried = 0; tried < kMaxAttempts && tried <= chosen; ++tried) {
        const unsigned index = chosen - tried;
        try {
            // The frame is read once: its headers choose the scale it decodes at.
            const std::vector<std::uint8_t> &bytes = container.loadFrame(index);
            const zd::container::JpegHeaderInfo jpeg = zd::container::ProbeJpeg(bytes.data(), bytes.size());
            zd::container::DecodeOptions options;
            if (jpeg.hasFrameHeader)
                options.scaleDenom = scaleFor(jpeg.width, jpeg.height, size);
            container.decodeLoaded(picture, options);
            if (!picture.isEmpty())
                break;
        } catch (const std::exception &e) {
            lastProblem = "frame " + std::to_string(index) + ": " + DescribeError(e);
        }
        picture = {};
    }
    if (picture.isEmpty()) {
        std::fprintf(stderr, "kqc: %s: no frame up to frame %u decodes (%s)\n", container.path().c_str(), chosen,
                     lastProblem.c_str());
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
