#pragma once
// The demo clip's pictures: colour bars, shapes that move from frame to frame
// and the frame number in large digits, so that both motion and frame order can
// be checked by eye.

#include "container/Bitmap.h"

namespace kqc {

// Frame `frame` of a clip of `frameCount` frames, as a width x height Rgb24 picture.
zd::container::Bitmap DrawTestPattern(int width, int height, unsigned frame, unsigned frameCount);

} // namespace kqc
