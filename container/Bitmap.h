#pragma once
// A decoded picture: rows top to bottom, each `stride` bytes long, of 24-bit RGB
// (R, G, B bytes) or 8-bit grey pixels. A plain value; the window copies the
// pixels into a picture of its own.

#include <cstdint>
#include <vector>

namespace zd::container {

enum class PixelFormat : std::uint8_t { Empty, Rgb24, Grey8 };

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Empty;
    int stride = 0;                    // bytes per row
    std::vector<std::uint8_t> pixels;  // height * stride bytes

    bool isEmpty() const { return format == PixelFormat::Empty || width == 0 || height == 0; }
    int bytesPerPixel() const { return format == PixelFormat::Rgb24 ? 3 : format == PixelFormat::Grey8 ? 1 : 0; }
};

} // namespace zd::container
