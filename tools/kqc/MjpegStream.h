#pragma once
// Splits a stream of JPEG images written back to back (the MJPEG stream of
// "ffmpeg -f mjpeg -") into whole images. The bytes arrive in pieces of any
// size; each image is handed on as soon as its end-of-image marker is seen, so
// a long stream never sits in memory. Images are found by the system's one
// marker walker (container/JpegMarkers.h).
//
// Images count from 1 in the order the stream holds them, those cut short
// included, so a number in a message points at the same image whatever was
// dropped before it.

#include "container/JpegMarkers.h"
#include "container/Limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqc {

class MjpegSplitter {
public:
    struct Handlers {
        // A whole image, its bytes valid during the call. Returning false
        // stops the stream: the splitter then takes no more bytes.
        std::function<bool(std::uint64_t number, const std::uint8_t *data, std::size_t size)> image;
        // An image cut short: the next image's start (or the stream's end)
        // came before its end-of-image marker. Its bytes are dropped, and the
        // stream goes on with the next image.
        std::function<void(std::uint64_t number)> cutShort;
    };

    // source names the stream in messages ("standard input").
    MjpegSplitter(std::string source, Handlers handlers);

    // Throws RefusedInput "<source>: ..." at bytes that cannot belong to a
    // JPEG image, or when one image grows beyond kMaxImageBytes. Damage
    // within an image's scan data does not count: such an image still ends at
    // its end-of-image marker and is handed on, as a damaged file would be
    // packed, for its headers to be judged. False once the stream is stopped.
    bool feed(const std::uint8_t *data, std::size_t size);
    // The stream has ended: an image in hand is cut short. Throws at stray
    // bytes that begin no image.
    void finish();
    // The stream is given up before its end (the user ended it): the image
    // in hand, if any, is dropped without a word. Its number, or 0.
    std::uint64_t abandon();

    // Whole images handed on.
    std::uint64_t images() const { return m_images; }

    // Each image becomes one frame, so it may be as large as a frame may be.
    static constexpr std::size_t kMaxImageBytes = zd::container::kMaxFrameBytes;

private:
    [[noreturn]] void fail(const std::string &what, std::size_t at) const;
    bool split();
    void startNextImage(std::size_t at);

    std::string m_source;
    Handlers m_handlers;
    std::vector<std::uint8_t> m_buffer;  // bytes in hand; the image being read starts at m_begin
    std::size_t m_begin = 0;
    zd::container::JpegMarkerWalker m_walker;
    std::uint64_t m_number = 1;          // of the image being read
    std::uint64_t m_images = 0;
    std::uint64_t m_streamOffset = 0;    // of the byte at m_begin
    bool m_stopped = false;
};

} // namespace kqc
