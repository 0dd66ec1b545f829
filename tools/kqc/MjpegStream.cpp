#include "MjpegStream.h"

#include "CommandLine.h"

namespace kqc {

MjpegSplitter::MjpegSplitter(std::string source, ImageHandler onImage)
    : m_source(std::move(source)), m_onImage(std::move(onImage))
{
}

void MjpegSplitter::fail(const std::string &what) const
{
    // Images count from 1, as pack's own messages about them do.
    throw RefusedInput(m_source + ": " + what + " (image " + std::to_string(m_images + 1) + ", byte " +
                        std::to_string(m_streamOffset + m_pos) + " of the stream)");
}

void MjpegSplitter::feed(const std::uint8_t *data, std::size_t size)
{
    if (m_image.size() + size > kMaxImageBytes)
        fail("an image larger than " + std::to_string(kMaxImageBytes >> 20) + " MiB, or no end-of-image marker");
    m_image.insert(m_image.end(), data, data + size);
    while (step()) {
    }
}

namespace {

// The markers that may follow scan data in a whole image. Any other marker
// seen there is damage within the scan (a camera's broken frame): it is taken
// as scan data, so that one broken image neither ends the stream nor is
// misread as a segment whose length could run into the next image.
bool endsScan(std::uint8_t marker)
{
    return marker == 0xD8 || marker == 0xD9 || marker == 0xC4 || marker == 0xCC || marker == 0xFE ||
           (marker >= 0xDA && marker <= 0xDF) || (marker >= 0xE0 && marker <= 0xEF);
}

} // namespace

// Picks the scan data up again where a broken image has no marker; false
// when the image has had no scan yet, whose layout must then be whole.
bool MjpegSplitter::resumeScan()
{
    if (!m_scanSeen)
        return false;
    m_state = State::Entropy;
    return true;
}

// Reads the next marker, segment or run of scan data; false when the bytes
// in hand do not reach far enough to tell.
bool MjpegSplitter::step()
{
    const std::size_t have = m_image.size();
    switch (m_state) {
    case State::ImageStart:
        if (have - m_pos < 2)
            return false;
        if (m_image[m_pos] != 0xFF || m_image[m_pos + 1] != 0xD8)
            fail("no JPEG image starts here (FF D8 expected)");
        m_pos += 2;
        m_state = State::Marker;
        return true;
    case State::Marker: {
        if (have - m_pos < 2)
            return false;
        if (m_image[m_pos] != 0xFF) {
            if (resumeScan())
                return true;
            fail("a JPEG marker was expected");
        }
        const std::uint8_t marker = m_image[m_pos + 1];
        if (marker == 0xFF) { // fill byte before a marker
            ++m_pos;
            return true;
        }
        if (marker == 0xD9) {
            m_pos += 2;
            const std::vector<std::uint8_t> image(m_image.begin(), m_image.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_image.erase(m_image.begin(), m_image.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_streamOffset += m_pos;
            m_pos = 0;
            m_state = State::ImageStart;
            m_scanSeen = false;
            ++m_images;
            m_onImage(image);
            return true;
        }
        if (marker == 0x00 && resumeScan())
            return true;
        if (marker == 0xD8 || marker == 0x00)
            fail("a JPEG image starts inside another");
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            m_pos += 2;
            return true;
        }
        if (have - m_pos < 4)
            return false;
        const std::size_t length = (std::size_t{m_image[m_pos + 2]} << 8) | m_image[m_pos + 3];
        if (length < 2) {
            if (resumeScan()) {
                m_pos += 2;
                return true;
            }
            fail("a JPEG segment with a length below 2");
        }
        if (have - m_pos < 2 + length)
            return false;
        m_pos += 2 + length;
        if (marker == 0xDA) {
            m_state = State::Entropy;
            m_scanSeen = true;
        }
        return true;
    }
    case State::Entropy:
        // Scan data runs to the next marker that ends it; stuffed zeros and
        // restart markers belong to it.
        while (m_pos + 1 < have) {
            if (m_image[m_pos] != 0xFF) {
                ++m_pos;
                continue;
            }
            const std::uint8_t next = m_image[m_pos + 1];
            if (next == 0xFF) {
                ++m_pos;
            } else if (endsScan(next)) {
                m_state = State::Marker;
                return true;
            } else {
                m_pos += 2;
            }
        }
        return false;
    }
    return false;
}

void MjpegSplitter::finish()
{
    if (m_state != State::ImageStart || !m_image.empty()) {
        m_pos = m_image.size();
        fail(m_state == State::ImageStart ? "the stream ends with stray bytes"
                                          : "the stream ends inside a JPEG image");
    }
}

} // namespace kqc
