#pragma once
// The one reader of a JPEG stream's marker structure, for every part of the
// system that needs to know where segments, scans and images lie without
// decoding a pixel: the header probe, the decoder's scan budget and kqc's
// MJPEG splitter.
//
// What an image is
// - It starts with SOI (FF D8) at the first byte handed to the walker and ends
//   after its EOI (FF D9). Between them come marker segments (FF, a marker
//   code, a 16-bit big-endian length that counts itself, then the body),
//   standalone markers (RST0-7 and TEM, no length) and, after each SOS
//   segment, entropy-coded scan data.
// - Fill bytes (any number of FF before a marker code) are skipped.
// - Scan data runs up to the next marker that may follow a scan
//   (EndsScanData): SOI, EOI, DHT, DAC, SOS, DQT, DNL, DRI, DHP, EXP, APPn,
//   COM. Stuffed bytes (FF 00), restart markers (FF D0-D7) and any other FF xx
//   belong to it: inside scan data those are damage (a camera's broken frame,
//   bits flipped in transit), and taking them for segments would let a bogus
//   length run past the image's end.
//
// What broken data yields
// - Data that does not start with FF D8: NotJpeg.
// - A byte that is no marker where a marker belongs (or FF 00 there): Stray,
//   at its offset. Walking on, the walker skips to the next FF as libjpeg does
//   before the image's first scan, and after a scan reads the bytes as scan
//   data again.
// - A segment length below 2: BadLength. Walking on, the walker takes the
//   segment as its length field alone, as libjpeg does for the segments it
//   skips (APPn, COM; the others it refuses), and reads on after it.
// - SOI after the image's start: NextImage. The image is cut short (its EOI
//   was lost) and another starts at offset().
// - Data that ends before the next item is whole: NeedMore. A stream that
//   arrives in pieces is handed over again, longer, from the same first byte;
//   the walker resumes where it stopped and reads no byte twice. For data
//   that is all there is, NeedMore means the image is truncated; when it ends
//   inside a segment, marker() and offset() name that segment (marker() is 0
//   otherwise).
// End, NextImage and NotJpeg are final: asked again, the walker gives the
// same answer. Stray and BadLength are not: the caller chooses whether to walk
// on past the damage or to stop.
//
// The walker reads only data[0, size) of each call and keeps no pointer into
// it between calls, so any byte sequence is safe to hand it, and the caller
// may move its buffer between calls (offsets stay valid).

#include <cstddef>
#include <cstdint>

namespace zd::container {

enum class JpegStep : std::uint8_t {
    Segment,    // a marker segment: marker(), offset(), bodyOffset(), bodySize()
    Standalone, // RST0-7 or TEM between segments: marker(), offset()
    End,        // EOI: the image is whole and position() bytes long
    NextImage,  // SOI inside the image: it is cut short; the next starts at offset()
    Stray,      // no marker where one belongs, at offset()
    BadLength,  // a segment length below 2, its marker at offset()
    NeedMore,   // the data in hand ends before the next item is whole
    NotJpeg,    // the data does not start with FF D8
};

inline constexpr std::uint8_t kJpegSoi = 0xD8;
inline constexpr std::uint8_t kJpegEoi = 0xD9;
inline constexpr std::uint8_t kJpegSos = 0xDA;

// True for the markers that end scan data (see above).
bool EndsScanData(std::uint8_t marker);

class JpegMarkerWalker {
public:
    // Steps to the next item of the image that starts at data[0]. data holds
    // the same bytes at every call, possibly more of them.
    JpegStep next(const std::uint8_t *data, std::size_t size);

    // The item of the last step.
    std::uint8_t marker() const { return m_marker; }
    std::size_t offset() const { return m_offset; }
    std::size_t bodyOffset() const { return m_offset + 4; }
    std::size_t bodySize() const { return m_bodySize; }

    // How far the walk has read: after End, the image's size.
    std::size_t position() const { return m_pos; }
    // SOS segments passed so far.
    int scans() const { return m_scans; }
    // A final step has been given: the walk of this image is over.
    bool done() const { return m_state == State::Done; }

private:
    enum class State : std::uint8_t { Start, Markers, Garbage, ScanData, Done };

    JpegStep finalStep(JpegStep step);
    void leaveDamage();

    State m_state = State::Start;
    JpegStep m_final = JpegStep::NeedMore;
    JpegStep m_last = JpegStep::NeedMore;
    std::size_t m_pos = 0;
    std::size_t m_offset = 0;
    std::size_t m_bodySize = 0;
    std::uint8_t m_marker = 0;
    std::uint8_t m_strayBytes = 0; // of the last Stray: a lone byte, or an FF 00 pair
    int m_scans = 0;
};

} // namespace zd::container
