#include "container/JpegMarkers.h"

#include <cstring>

namespace zd::container {

namespace {

bool isStandalone(std::uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

std::size_t find(const std::uint8_t *data, std::size_t from, std::size_t size, std::uint8_t byte)
{
    if (from >= size)
        return size;
    const void *hit = std::memchr(data + from, byte, size - from);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(hit) - data) : size;
}

} // namespace

bool EndsScanData(std::uint8_t marker)
{
    return marker == kJpegSoi || marker == kJpegEoi || marker == 0xC4 || marker == 0xCC || marker == 0xFE ||
           (marker >= 0xDA && marker <= 0xDF) || (marker >= 0xE0 && marker <= 0xEF);
}

JpegStep JpegMarkerWalker::finalStep(JpegStep step)
{
    m_state = State::Done;
    m_final = step;
    return m_last = step;
}

// Called on the step after damage was reported: the caller has chosen to walk
// on, so the walker finds its footing again.
void JpegMarkerWalker::leaveDamage()
{
    if (m_last == JpegStep::BadLength) {
        // libjpeg takes a segment it skips (APPn, COM) with a length below 2
        // as its length field alone, and reads on after it.
        m_pos = m_offset + 4;
        m_state = m_scans > 0 ? State::ScanData : State::Markers;
        return;
    }
    if (m_scans > 0) {
        // Damage after a scan is most likely damage within it: read on as scan
        // data, where only a marker that may follow a scan ends it.
        m_pos = m_offset;
        m_state = State::ScanData;
        return;
    }
    // Before any scan, libjpeg discards bytes up to the next FF (an FF 00 pair
    // among them), and so do we.
    m_pos = m_offset + m_strayBytes;
    m_state = State::Garbage;
}

JpegStep JpegMarkerWalker::next(const std::uint8_t *data, std::size_t size)
{
    if (m_state == State::Done)
        return m_final;
    if (m_last == JpegStep::Stray || m_last == JpegStep::BadLength)
        leaveDamage();
    m_last = JpegStep::NeedMore;
    m_marker = 0;
    m_bodySize = 0;
    for (;;) {
        switch (m_state) {
        case State::Start:
            if (size >= 1 && data[0] != 0xFF)
                return finalStep(JpegStep::NotJpeg);
            if (size < 2)
                return JpegStep::NeedMore;
            if (data[1] != kJpegSoi)
                return finalStep(JpegStep::NotJpeg);
            m_pos = 2;
            m_state = State::Markers;
            break;
        case State::Garbage:
            m_pos = find(data, m_pos, size, 0xFF);
            if (m_pos >= size)
                return JpegStep::NeedMore;
            m_state = State::Markers;
            break;
        case State::ScanData:
            for (;;) {
                const std::size_t at = find(data, m_pos, size, 0xFF);
                if (at + 1 >= size) {
                    // An FF that is the last byte in hand is judged when its
                    // successor arrives.
                    m_pos = at;
                    return JpegStep::NeedMore;
                }
                const std::uint8_t code = data[at + 1];
                if (code == 0xFF) {
                    m_pos = at + 1;
                } else if (EndsScanData(code)) {
                    m_pos = at;
                    m_state = State::Markers;
                    break;
                } else {
                    m_pos = at + 2;
                }
            }
            break;
        case State::Markers: {
            if (m_pos >= size)
                return JpegStep::NeedMore;
            m_offset = m_pos;
            m_marker = 0;
            if (data[m_pos] != 0xFF) {
                m_strayBytes = 1;
                return m_last = JpegStep::Stray;
            }
            if (m_pos + 1 >= size)
                return JpegStep::NeedMore;
            const std::uint8_t code = data[m_pos + 1];
            if (code == 0xFF) { // fill byte
                ++m_pos;
                break;
            }
            m_marker = code;
            if (code == 0x00) {
                m_strayBytes = 2;
                return m_last = JpegStep::Stray;
            }
            if (code == kJpegSoi)
                return finalStep(JpegStep::NextImage);
            if (code == kJpegEoi) {
                m_pos += 2;
                return finalStep(JpegStep::End);
            }
            if (isStandalone(code)) {
                m_pos += 2;
                return m_last = JpegStep::Standalone;
            }
            if (size - m_pos < 4)
                return JpegStep::NeedMore;
            const std::size_t length = (std::size_t{data[m_pos + 2]} << 8) | data[m_pos + 3];
            if (length < 2)
                return m_last = JpegStep::BadLength;
            if (size - m_pos < 2 + length)
                return JpegStep::NeedMore;
            m_bodySize = length - 2;
            m_pos += 2 + length;
            if (code == kJpegSos) {
                ++m_scans;
                m_state = State::ScanData;
            }
            return m_last = JpegStep::Segment;
        }
        case State::Done:
            return m_final;
        }
    }
}

} // namespace zd::container
