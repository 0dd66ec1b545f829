/*
 * Computes test pictures from formulas, encodes them as JPEG and assembles the streams into
 * container files in memory or on disk. Equal arguments give equal pixels, so tests can repeat
 * exactly. A clip takes the path from SolidRgbJpeg through addFrame, which appends the bytes and
 * notes where they start, to build, which lays out the header, data and index. build writes the
 * fields as it finds them, so a wrong offset or count reaches the file. The paths for temporary
 * and missing files share one process-wide counter.
 */
#include "tests/support/KqcFixtures.h"

#include "container/JpegEncoder.h"
#include "container/KqcFormat.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <algorithm>
#include <cmath>

#include <malloc.h>
#include <unistd.h>

namespace zdtest {

namespace {

// Mixes the bits so that neighbouring inputs give unrelated outputs. Unsigned arithmetic wraps
// modulo 2^32, and both the shifts with xor and the odd multipliers can be undone, so different
// inputs never collide. Zero stays zero.
std::uint32_t Hash32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

zd::container::Bitmap blank(int width, int height, zd::container::PixelFormat format)
{
    zd::container::Bitmap b;
    b.width = width;
    b.height = height;
    b.format = format;
    b.stride = width * b.bytesPerPixel();
    b.pixels.assign(static_cast<std::size_t>(b.stride) * height, 0);
    return b;
}

// The temporary folder GoogleTest gives a test, without linking GoogleTest, so
// benchmarks and fuzz seeds can use the fixtures too.
std::string tempFolder()
{
    const char *env = std::getenv("TEST_TMPDIR");
    // An empty variable counts as unset, so the string is never empty and back() is valid.
    std::string folder = env && *env ? env : "/tmp/";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string uniquePath(std::string_view suffix)
{
    // The process id keeps parallel test programs apart, and the atomic counter keeps calls and
    // threads apart within one: /tmp/zd_4711_0.kqc, then /tmp/zd_4711_1.kqc.
    static std::atomic<int> serial{0};
    return tempFolder() + "zd_" + std::to_string(::getpid()) + "_" + std::to_string(serial++)
           + std::string(suffix);
}

} // namespace

zd::container::Bitmap SolidRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    zd::container::Bitmap bmp = blank(width, height, zd::container::PixelFormat::Rgb24);
    for (std::size_t i = 0; i < bmp.pixels.size(); i += 3) {
        bmp.pixels[i] = r;
        bmp.pixels[i + 1] = g;
        bmp.pixels[i + 2] = b;
    }
    return bmp;
}

zd::container::Bitmap SolidGrey(int width, int height, std::uint8_t value)
{
    zd::container::Bitmap bmp = blank(width, height, zd::container::PixelFormat::Grey8);
    std::fill(bmp.pixels.begin(), bmp.pixels.end(), value);
    return bmp;
}

zd::container::Bitmap Gradient(int width, int height, zd::container::PixelFormat format, int phase)
{
    zd::container::Bitmap bmp = blank(width, height, format);
    const int bpp = bmp.bytesPerPixel();
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = bmp.pixels.data() + static_cast<std::size_t>(y) * bmp.stride;
        for (int x = 0; x < width; ++x) {
            // One step of phase moves the pattern by four pixels: x = 0 at phase 1 equals x = 4 at
            // phase 0.
            const int v = x + y + phase * 4;
            // Each channel rises at its own speed from its own start and wraps at 256. For v = 10
            // the three channels are 10, 20 + 85 = 105 and 30 + 170 = 200.
            for (int c = 0; c < bpp; ++c)
                row[x * bpp + c] = static_cast<std::uint8_t>(v * (c + 1) + c * 85);
        }
    }
    return bmp;
}

Bytes Jpeg(const zd::container::Bitmap &bitmap, int quality, bool progressive)
{
    return zd::container::EncodeJpeg(bitmap, quality, progressive);
}

Bytes SolidRgbJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, bool progressive)
{
    return Jpeg(SolidRgb(width, height, r, g, b), 90, progressive);
}

void PutLe32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    // Grows the buffer when the value would not fit, filling any gap with zeros: writing at 10
    // into 4 bytes gives 14.
    if (bytes.size() < at + 4)
        bytes.resize(at + 4, 0);
    zd::container::PutLe32(bytes.data() + at, value);
}

std::size_t Container::addFrame(const Bytes &jpeg)
{
    // The entry is made before the bytes are appended, while data.size() is still the start of
    // this frame. After a first frame of 100 bytes, the second gets offset 100.
    entries.push_back(Entry{static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(jpeg.size()), 0});
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    return entries.size() - 1;
}

Bytes Container::build() const
{
    const std::uint32_t at = indexOffset.value_or(naturalIndexOffset());
    // A negative frame count goes through the cast unchanged in its bits, so -1 is passed on as
    // 0xFFFFFFFF.
    const auto header = zd::container::EncodeHeader(
        rate, at, static_cast<std::uint32_t>(frameCount.value_or(static_cast<std::int32_t>(entries.size()))));
    Bytes out(header.begin(), header.end());
    // The signature as the test has it, broken or not.
    for (std::size_t i = 0; i < zd::container::kSignature.size(); ++i)
        out[i] = i < signature.size() ? static_cast<std::uint8_t>(signature[i]) : 0;
    out.insert(out.end(), data.begin(), data.end());
    // With 100 bytes of data, out holds 132: offset 132 appends the index, 133 writes none. An
    // offset below 32 overwrites the header.
    if (!entries.empty() && at <= out.size()) {
        // An index placed inside the data overwrites it; one beyond pads with zeros.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t pos = at + i * zd::container::kIndexEntrySize;
            if (out.size() < pos + zd::container::kIndexEntrySize)
                out.resize(pos + zd::container::kIndexEntrySize, 0);
            // The address is taken after the resize, which may have moved the buffer.
            zd::container::EncodeIndexEntry({entries[i].frameOffset, entries[i].frameSize}, &out[pos]);
            PutLe32(out, pos + 8, entries[i].spare);
        }
    }
    // Cutting comes last, so the header still declares the full contents. A length beyond the end
    // changes nothing.
    if (truncateTo && *truncateTo < out.size())
        out.resize(*truncateTo);
    return out;
}

TempFile::TempFile(const Bytes &bytes, std::string_view suffix) : m_path(uniquePath(suffix))
{
    std::ofstream f(m_path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + m_path);
}

TempFile::~TempFile()
{
    std::remove(m_path.c_str());
}

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks plus mmapped large ones
}

std::string MissingPath()
{
    return uniquePath(".missing.kqc");
}

Bytes WithDeclaredSize(Bytes jpeg, int width, int height)
{
    // The search starts after the two-byte start marker and changes the first frame header found.
    // After the marker come two length bytes and one precision byte, then height and width, high
    // byte first: a height of 40000 is stored as 9C 40.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    throw std::invalid_argument("no frame header");
}

Bytes WithExtraScans(Bytes jpeg, int extra)
{
    std::size_t lastScan = 0;
    // Ends with the position of the last scan marker. Inside compressed data a byte FF is followed
    // by 00 or a restart marker, so FF DA there cannot be picture data.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastScan = i;
    // The input must end with the two-byte end marker. It is left out of both copies and added
    // once after the last repeat, since a decoder stops at it.
    const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.end() - 2); // up to EOI
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < extra; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

zd::container::Bitmap Footage(int width, int height, int frame)
{
    zd::container::Bitmap b;
    b.width = width;
    b.height = height;
    b.format = zd::container::PixelFormat::Rgb24;
    b.stride = width * 3;
    b.pixels.resize(static_cast<std::size_t>(b.stride) * height);
    // The disc's centre drifts from 0.2 to 0.8 of the width in about 77 frames, then jumps back,
    // while it swings between 0.2 and 0.8 of the height.
    const double cx = width * (0.2 + 0.6 * std::fmod(frame * 0.013, 1.0));
    const double cy = height * (0.5 + 0.3 * std::sin(frame * 0.1));
    const double r2 = std::pow(height * 0.2, 2);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
        for (int x = 0; x < width; ++x) {
            // The low five bits give 0 to 31, shifted to -16 to 15. The grain depends only on
            // position and frame number, so it changes between frames yet repeats between runs.
            const int grain = static_cast<int>(Hash32(static_cast<std::uint32_t>(y * 7919 + x) ^ (frame * 2654435761u)) & 31) - 16;
            int r = (x * 255 / width + frame * 3) & 255;
            int g = (y * 255 / height + frame) & 255;
            int bl = ((x + y) * 128 / (width + height) + 64);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r2) {
                r = 230;
                g = 200 - (x & 63);
                bl = 40 + (y & 63);
            }
            // Clamped, not wrapped: 250 + 15 becomes 255 instead of a dark speck at 9.
            row[x * 3] = static_cast<std::uint8_t>(std::clamp(r + grain, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g + grain, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(bl + grain, 0, 255));
        }
    }
    return b;
}

// No colours give a container without frames or index entries.
Bytes SolidClip(const std::vector<Rgb> &colours, std::uint8_t rate)
{
    Container c;
    c.rate = rate;
    for (const Rgb &colour : colours)
        c.addFrame(SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    return c.build();
}

} // namespace zdtest
