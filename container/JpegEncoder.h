#pragma once
// A small libjpeg compressor for the tools and the tests: it turns an Rgb24 or
// Grey8 Bitmap into one complete JPEG stream (baseline, or progressive with
// libjpeg's simple progression). The player itself never encodes.

#include "container/Bitmap.h"

#include <cstdint>
#include <vector>

namespace zd::container {

struct JpegEncodeOptions {
    int quality = 90;          // 1..100, libjpeg's scale
    bool progressive = false;  // jpeg_simple_progression
};

// Throws EJPEG "JPEG error #<code>" when libjpeg refuses, and EJPEG with
// JERR_BAD_IN_COLORSPACE's code for an empty bitmap or a stride too short for
// its width.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap &bitmap, const JpegEncodeOptions &options = {});

inline std::vector<std::uint8_t> EncodeJpeg(const Bitmap &bitmap, int quality, bool progressive = false)
{
    return EncodeJpeg(bitmap, JpegEncodeOptions{quality, progressive});
}

} // namespace zd::container
