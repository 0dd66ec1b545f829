#include "ui/playback/BitmapImage.h"

namespace zd::playback {

namespace {

QImage::Format ImageFormat(const zd::container::Bitmap &b)
{
    return b.format == zd::container::PixelFormat::Grey8 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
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
                  [](void *bitmap) { delete static_cast<zd::container::Bitmap *>(bitmap); }, owned);
}

} // namespace zd::playback
