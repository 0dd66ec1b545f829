#pragma once
// Splits a stream of JPEG images written back to back (the MJPEG stream of
// "ffmpeg -f mjpeg -") into whole images. The bytes arrive in pieces of any
// size; each image is handed on as soon as its end-of-image marker is seen, so
// a long stream never sits in memory.

#include "container/Limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqc {

class MjpegSplitter {
public:
    using ImageHandler = std::function<void(const std::vector<std::uint8_t> &image)>;

    // source names the stream in messages ("standard input").
    MjpegSplitter(std::string source, ImageHandler onImage);

    // Throws RefusedInput "<source>: ..." at bytes that cannot belong to a
    // JPEG image, or when one image grows beyond kMaxImageBytes. Damage
    // within an image's scan data does not count: such an image still ends at
    // its end-of-image marker and is handed on, as a damaged file would be
    // packed, for its headers to be judged.
    void feed(const std::uint8_t *data, std::size_t size);
    // The stream has ended: throws when it stopped inside an image.
    void finish();

    std::uint64_t images() const { return m_images; }

    // Each image becomes one frame, so it may be as large as a frame may be.
    static constexpr std::size_t kMaxImageBytes = zd::container::kMaxFrameBytes;

private:
    enum class State { ImageStart, Marker, Entropy };

    [[noreturn]] void fail(const std::string &what) const;
    bool step();
    bool resumeScan();

    std::string m_source;
    ImageHandler m_onImage;
    std::vector<std::uint8_t> m_image; // the bytes of the image being read
    std::size_t m_pos = 0;             // how far into m_image the markers are read
    State m_state = State::ImageStart;
    bool m_scanSeen = false;           // the image being read has reached its scan data
    std::uint64_t m_images = 0;
    std::uint64_t m_streamOffset = 0;  // of m_image's first byte
};

} // namespace kqc
