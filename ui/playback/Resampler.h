#pragma once
// Filtered resampling of a decoded picture to the video area's size. Each
// direction is filtered on its own: where it shrinks, a tent filter as wide as
// the shrink averages every source pixel it covers, so fine detail and text do
// not break up; where it enlarges, Catmull-Rom interpolation keeps edges sharp
// without blocks; where it keeps its size, the pixels are copied as they are.
// Weights are fixed-point, made for each frame (a small cost beside the passes
// over its pixels).

#include <QImage>
#include <QSize>

namespace zd::playback {

// `picture` (RGB888, Grayscale8, or opaque RGB32 or ARGB32_Premultiplied)
// resampled to `size`, as opaque ARGB32_Premultiplied: the form a window's
// backing store takes, so painting it is a plain copy. At its own size a 32-bit
// picture comes back as it is (shared, not copied), and the others are only
// widened to 32 bits. A null image when either is empty or memory runs out.
QImage Resample(const QImage &picture, QSize size);

} // namespace zd::playback
