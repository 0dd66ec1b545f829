#pragma once
// A decoded bitmap of the container module as a QImage: RGB888 for colour,
// RGB32 for colour as 32-bit words, Grayscale8 for grey, rows as the bitmap
// lays them out. The one place the window floor turns the decoder's pictures
// into Qt's.

#include "container/Bitmap.h"

#include <QImage>

namespace zd::playback {

// A copy that owns its pixels; null for an empty bitmap.
QImage ToImage(const zd::container::Bitmap &bitmap);
// The bitmap's own pixels, without copying them: the image takes the bitmap
// over and lets it go with its last copy. Null for an empty bitmap.
QImage ToImage(zd::container::Bitmap &&bitmap);

// A bitmap an image made by ToImage(Bitmap &&) let go, whose pixels hold about
// `bytes` (at least that, and not much more), for the decoder to decode into;
// an empty one when none fits. Decoding into pixels it already has spares the
// decoder clearing and faulting in fresh memory for every frame.
zd::container::Bitmap RecycledBitmap(std::size_t bytes);

// Gives back the bitmaps kept for the decoder, as ReleaseKeptPictures does.
void ReleaseRecycledBitmaps();

} // namespace zd::playback
