/*
 * Encodes a decoded bitmap in memory as a complete PNG or binary Netpbm image and returns its
 * bytes in a string. Both encoders copy the pixels row by row, stepping by the bitmap's stride but
 * taking just the row's own bytes, and treat a format other than Rgb24 as greyscale. For PNG the
 * rows pass through zlibStream, which compresses them when the build has zlib and otherwise stores
 * them, and appendChunk frames each part with its length and checksum.
 */
#include "ImageFiles.h"

#include "runtime/Exceptions.h"

#include <algorithm>
#include <array>
#include <cstdint>

#ifdef KQC_HAVE_ZLIB
#include <zlib.h>
#endif

namespace kqc {

namespace {

// The bytes of real pixels in a row, which can be fewer than the stride. The cast makes the
// multiplication run in std::size_t.
std::size_t rowBytes(const zd::container::Bitmap &bitmap)
{
    return static_cast<std::size_t>(bitmap.width) * bitmap.bytesPerPixel();
}

// PNG integers have the highest byte first: a width of 640 becomes 00 00 02 80.
void appendBigEndian32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t crc32Of(const std::string &bytes, std::size_t from)
{
    // The table is built once, on the first call, and shared by later ones.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        crc = table[(crc ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendChunk(std::string &png, const char *type, const std::string &data)
{
    appendBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length has been appended.
    const std::size_t typeStart = png.size();
    png.append(type, 4);
    png += data;
    appendBigEndian32(png, crc32Of(png, typeStart));
}

// The zlib stream of the IDAT chunk. Without zlib the rows are still a valid
// zlib stream, only stored in uncompressed blocks.
std::string zlibStream(const std::string &raw)
{
#ifdef KQC_HAVE_ZLIB
    // compressBound gives the worst-case size, for which the buffer is made. compress2 then
    // overwrites size with the real length, and the resize cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw zd::EStreamError("Out of memory while compressing the PNG image");
    out.resize(size);
    return out;
#else
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    do {
        // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465. The
        // do-while writes one final block even for empty input.
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        // The length is followed by its bitwise complement, both with the low byte first, unlike
        // the checksum at the end of the stream.
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 checksum of the uncompressed bytes, which closes a zlib stream. Reducing at
    // every step keeps both sums within 16 bits, so they fit side by side in one 32-bit value.
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian32(out, (b << 16) | a);
    return out;
#endif
}

} // namespace

std::string EncodeNetpbm(const zd::container::Bitmap &bitmap)
{
    const bool colour = bitmap.format == zd::container::PixelFormat::Rgb24;
    std::string out = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(bitmap.width) + " " +
                      std::to_string(bitmap.height) + "\n255\n";
    const std::size_t row = rowBytes(bitmap);
    out.reserve(out.size() + row * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y)
        out.append(reinterpret_cast<const char *>(bitmap.pixels.data()) + static_cast<std::size_t>(y) * bitmap.stride,
                   row);
    return out;
}

std::string EncodePng(const zd::container::Bitmap &bitmap)
{
    const bool colour = bitmap.format == zd::container::PixelFormat::Rgb24;
    std::string png = "\x89PNG\r\n\x1a\n";

    std::string header;
    appendBigEndian32(header, static_cast<std::uint32_t>(bitmap.width));
    appendBigEndian32(header, static_cast<std::uint32_t>(bitmap.height));
    header.push_back(8);                          // bits per sample
    header.push_back(colour ? 2 : 0);             // truecolour or greyscale
    // The length must be given, because a string made from the bare literal would end at its first
    // zero byte and be empty.
    header.append(std::string("\0\0\0", 3));      // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);

    // Filter type 0 on every row keeps the pixels byte for byte as decoded.
    const std::size_t row = rowBytes(bitmap);
    std::string raw;
    // One more byte per row for the filter type: a colour picture of 640 by 480 needs 1921 * 480 =
    // 922080 bytes.
    raw.reserve((row + 1) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char *>(bitmap.pixels.data()) + static_cast<std::size_t>(y) * bitmap.stride,
                   row);
    }
    appendChunk(png, "IDAT", zlibStream(raw));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace kqc
