#pragma once
// Decoded frames as image files: binary PPM (colour) or PGM (grey) laid out
// exactly as libjpeg's djpeg writes them, and PNG.

#include "container/Bitmap.h"

#include <string>

namespace kqc {

// "P6"/"P5", width, height, maxval 255, then the rows without padding.
std::string EncodeNetpbm(const zd::container::Bitmap &bitmap);

// 8-bit RGB or greyscale PNG, no interlace.
std::string EncodePng(const zd::container::Bitmap &bitmap);

} // namespace kqc
