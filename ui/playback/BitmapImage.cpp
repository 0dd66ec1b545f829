#include "ui/playback/BitmapImage.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zd::playback {

namespace {

// Bitmaps whose images are gone, kept for the decoder's next picture of about
// their size: one decoded into pixels it had before neither clears nor faults
// in megabytes of fresh memory each frame. Only a few, and none very large, so
// that what a huge frame took goes back at once.
class Recycled {
public:
    static Recycled &shared()
    {
        static Recycled *pool = new Recycled; // outlives every image
        return *pool;
    }

    void give(zd::container::Bitmap *bitmap)
    {
        std::unique_ptr<zd::container::Bitmap> owned(bitmap);
        if (owned->pixels.capacity() > kLargest)
            return;
        const std::lock_guard lock(m_mutex);
        std::size_t held = owned->pixels.capacity();
        for (const auto &kept : m_kept)
            held += kept->pixels.capacity();
        if (m_kept.size() < kKept && held <= kHeldBytes)
            m_kept.push_back(std::move(owned));
    }

    zd::container::Bitmap take(std::size_t bytes)
    {
        std::vector<std::unique_ptr<zd::container::Bitmap>> larger;
        zd::container::Bitmap found;
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_kept.begin(); it != m_kept.end();) {
                const std::size_t capacity = (*it)->pixels.capacity();
                if (found.pixels.empty() && capacity >= bytes && capacity <= bytes + bytes / 4) {
                    found = std::move(**it);
                    it = m_kept.erase(it);
                } else if (capacity > 2 * bytes) {
                    larger.push_back(std::move(*it));
                    it = m_kept.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return found; // the larger ones are freed here, outside the lock
    }

private:
    // As many as the pictures that wait, are shown and are decoded at once
    // let go in a burst.
    static constexpr std::size_t kKept = 4;
    static constexpr std::size_t kLargest = 16u << 20;
    static constexpr std::size_t kHeldBytes = 24u << 20;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<zd::container::Bitmap>> m_kept;
};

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
                  [](void *bitmap) { Recycled::shared().give(static_cast<zd::container::Bitmap *>(bitmap)); },
                  owned);
}

zd::container::Bitmap RecycledBitmap(std::size_t bytes)
{
    return Recycled::shared().take(bytes);
}

} // namespace zd::playback
