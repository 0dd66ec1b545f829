#include "MjpegStream.h"

#include "CommandLine.h"

namespace kqc {

using zd::container::JpegStep;

MjpegSplitter::MjpegSplitter(std::string source, Handlers handlers)
    : m_source(std::move(source)), m_handlers(std::move(handlers))
{
}

void MjpegSplitter::fail(const std::string &what, std::size_t at) const
{
    throw RefusedInput(m_source + ": " + what + " (image " + std::to_string(m_number) + ", byte " +
                       std::to_string(m_streamOffset + at) + " of the stream)");
}

bool MjpegSplitter::feed(const std::uint8_t *data, std::size_t size)
{
    if (m_stopped)
        return false;
    // Whole images leave the buffer here, once per piece, rather than one by
    // one: a piece may hold hundreds of small images.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin));
    m_begin = 0;
    m_buffer.insert(m_buffer.end(), data, data + size);
    while (!m_stopped && split()) {
    }
    if (!m_stopped && m_buffer.size() - m_begin > kMaxImageBytes)
        fail("an image larger than " + std::to_string(kMaxImageBytes >> 20) + " MiB, or no end-of-image marker",
             m_buffer.size() - m_begin);
    return !m_stopped;
}

void MjpegSplitter::startNextImage(std::size_t at)
{
    m_begin += at;
    m_streamOffset += at;
    m_walker = {};
    ++m_number;
}

// Walks the image in hand as far as its bytes go; true when it ended (whole
// or cut short), false when more bytes are needed.
bool MjpegSplitter::split()
{
    const std::uint8_t *image = m_buffer.data() + m_begin;
    const std::size_t have = m_buffer.size() - m_begin;
    if (have == 0)
        return false;
    for (;;) {
        switch (m_walker.next(image, have)) {
        case JpegStep::Segment:
        case JpegStep::Standalone:
            break;
        case JpegStep::Stray:
            // Before its scan an image's layout must be whole; after it, the
            // walker takes damage as scan data and reads on.
            if (m_walker.scans() == 0)
                fail("a JPEG marker was expected", m_walker.offset());
            break;
        case JpegStep::BadLength:
            if (m_walker.scans() == 0)
                fail("a JPEG segment with a length below 2", m_walker.offset());
            break;
        case JpegStep::NotJpeg:
            fail("no JPEG image starts here (FF D8 expected)", 0);
        case JpegStep::NeedMore:
            return false;
        case JpegStep::NextImage: {
            const std::uint64_t number = m_number;
            startNextImage(m_walker.offset());
            m_handlers.cutShort(number);
            return true;
        }
        case JpegStep::End: {
            const std::uint64_t number = m_number;
            const std::size_t size = m_walker.position();
            startNextImage(size);
            ++m_images;
            // The bytes stay where they are until the next feed.
            if (!m_handlers.image(number, image, size))
                m_stopped = true;
            return true;
        }
        }
    }
}

void MjpegSplitter::finish()
{
    if (m_stopped)
        return;
    const std::size_t have = m_buffer.size() - m_begin;
    if (have == 1)
        fail("the stream ends with a stray byte", 0);
    if (have > 0) {
        // Anything else that began no image was refused when it came.
        const std::uint64_t number = m_number;
        startNextImage(have);
        m_handlers.cutShort(number);
    }
}

std::uint64_t MjpegSplitter::abandon()
{
    const std::uint64_t number = m_buffer.size() > m_begin ? m_number : 0;
    m_buffer.clear();
    m_begin = 0;
    m_stopped = true;
    return number;
}

} // namespace kqc
