#pragma once
// A decoded picture: rows top to bottom, each `stride` bytes long, of 24-bit RGB
// (R, G, B bytes), 8-bit grey pixels, or 32-bit words 0xffRRGGBB in the
// machine's byte order (the form a window paints, asked of the decoder by the
// player alone). A plain value.

#include "container/PixelMemory.h"

#include <cstdint>
#include <vector>

namespace zd::container {

enum class PixelFormat : std::uint8_t { Empty, Rgb24, Grey8, Xrgb32 };

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Empty;
    int stride = 0;                    // bytes per row
    std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels; // height * stride bytes

    bool isEmpty() const { return format == PixelFormat::Empty || width == 0 || height == 0; }
    int bytesPerPixel() const
    {
        switch (format) {
        case PixelFormat::Rgb24: return 3;
        case PixelFormat::Grey8: return 1;
        case PixelFormat::Xrgb32: return 4;
        case PixelFormat::Empty: break;
        }
        return 0;
    }
};

} // namespace zd::container
