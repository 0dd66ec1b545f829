#pragma once
// Filtered resampling of a decoded picture to the video area's size. Each
// direction is filtered on its own: where it shrinks, a tent filter as wide as
// the shrink averages every source pixel it covers, so fine detail and text do
// not break up; where it enlarges, Catmull-Rom interpolation keeps edges sharp
// without blocks. Weights are fixed-point, made for each frame (a small cost
// beside the passes over its pixels).

#include <QImage>
#include <QSize>

namespace zd::playback {

// `picture` (RGB888, Grayscale8 or RGB32) resampled to `size`, as RGB32. A null
// image when either is empty or memory runs out.
QImage Resample(const QImage &picture, QSize size);

} // namespace zd::playback
