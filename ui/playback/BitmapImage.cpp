#include "ui/playback/BitmapImage.h"

#include "ui/playback/KeptBuffers.h"

#include <memory>
#include <optional>

namespace zd::playback {

namespace {

// Bitmaps whose images are gone, kept for the decoder's next picture of about
// their size: as many as a run has live at once (where the decoded picture is
// the one shown, the pictures waiting, shown and in flight), and none very
// large.
using BitmapBlock = std::unique_ptr<zd::container::Bitmap>;

KeptBuffers<BitmapBlock> &Recycled()
{
    static auto *kept = new KeptBuffers<BitmapBlock>( // outlives every image
        {.count = 6, .totalBytes = 64u << 20, .largestBytes = 16u << 20},
        [](const BitmapBlock &b) { return b->pixels.capacity(); });
    return *kept;
}

QImage::Format ImageFormat(const zd::container::Bitmap &b)
{
    switch (b.format) {
    case zd::container::PixelFormat::Grey8: return QImage::Format_Grayscale8;
    case zd::container::PixelFormat::Xrgb32: return QImage::Format_RGB32;
    default: return QImage::Format_RGB888;
    }
}

} // namespace

QImage ToImage(const zd::container::Bitmap &b)
{
    if (b.isEmpty())
        return {};
    return QImage(b.pixels.data(), b.width, b.height, b.stride, ImageFormat(b)).copy();
}

QImage ToImage(zd::container::Bitmap &&b)
{
    if (b.isEmpty())
        return {};
    auto *owned = new zd::container::Bitmap(std::move(b));
    return QImage(owned->pixels.data(), owned->width, owned->height, owned->stride, ImageFormat(*owned),
                  [](void *bitmap) { Recycled().give(BitmapBlock(static_cast<zd::container::Bitmap *>(bitmap))); },
                  owned);
}

void ReleaseRecycledBitmaps()
{
    Recycled().clear();
}

zd::container::Bitmap RecycledBitmap(std::size_t bytes)
{
    if (std::optional<BitmapBlock> kept = Recycled().take(bytes, bytes / 4))
        return std::move(**kept);
    return {};
}

} // namespace zd::playback
