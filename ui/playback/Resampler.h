#pragma once
// Filtered resampling of a decoded picture to the video area's size. Each
// direction is filtered on its own: where it shrinks, a tent filter as wide as
// the shrink averages every source pixel it covers, so fine detail and text do
// not break up; where it enlarges, Catmull-Rom interpolation keeps edges sharp
// without blocks; where it keeps its size, the pixels are copied as they are.
// Weights are fixed-point, made once for each pair of sizes a thread meets in a
// row. Each target row is made whole, both passes, before the next, so the
// work between the passes stays in the processor's caches.

#include <QImage>
#include <QSize>

namespace zd::playback {

// `picture` (RGB888, Grayscale8, or opaque RGB32 or ARGB32_Premultiplied)
// resampled to `size`, as opaque ARGB32_Premultiplied: the form a window's
// backing store takes, so painting it is a plain copy. At its own size a 32-bit
// picture comes back as it is (shared, not copied), and the others are only
// widened to 32 bits. A null image when either is empty or memory runs out.
// The pixels of a new picture sit in a buffer that, once the picture's last
// copy is gone, serves a later picture of the same size (as many wait as a run
// has pictures live at once), so playing a video does not ask the system for
// fresh pages each frame.
QImage Resample(const QImage &picture, QSize size);

// Gives back the buffers kept for later pictures: a new file's pictures may
// be of another size.
void ReleaseKeptPictures();

// Whether the filter may take its 256-bit vector loops where the processor has
// them (the default). Off, it takes the portable loops, which give the same
// bytes: tests compare the two.
void SetWideVectorsAllowed(bool allowed);

} // namespace zd::playback
