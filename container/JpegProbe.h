#pragma once
// What a JPEG stream's headers say about its picture, read without decoding
// any pixels: size, colour, chroma subsampling, coding process and sample
// precision. Tools use it to describe frames and to turn away, before they are
// stored in a container, frames the player's decoder cannot decode.
//
// ProbeJpeg walks the marker segments (container/JpegMarkers.h) from the
// start-of-image marker up to the first scan header (or the end-of-image
// marker), skipping stray bytes between segments as libjpeg does, and reads
// nothing beyond `size`; any byte sequence is safe to hand it. A segment cut
// off by `size` is not read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zd::container {

// The colour space a decoder assumes, by libjpeg's rules: the component count,
// then the JFIF and Adobe markers, then the component identifiers.
enum class JpegColour : std::uint8_t { Unknown, Grey, YCbCr, Rgb, Cmyk, Ycck };

// The frame header's coding process (ITU-T T.81 table B.1).
enum class JpegCoding : std::uint8_t { Baseline, ExtendedSequential, Progressive, Lossless };

struct JpegHeaderInfo {
    bool startsWithSoi = false;   // the data begins with FF D8
    bool hasFrameHeader = false;  // an SOF marker came before the first scan
    bool hasScan = false;         // a scan header (SOS) followed it
    int width = 0;
    int height = 0;
    int precision = 0;            // bits per sample
    int components = 0;
    JpegCoding coding = JpegCoding::Baseline;
    bool arithmetic = false;      // arithmetic instead of Huffman entropy coding
    bool hierarchical = false;    // a differential frame (SOF5-7, SOF13-15)
    JpegColour colour = JpegColour::Unknown;
    // Sampling factors of the first four components, horizontal then vertical.
    std::array<std::array<std::uint8_t, 2>, 4> sampling{};

    // "4:4:4", "4:2:2", "4:2:0", "4:4:0", "4:1:1", "4:1:0"; "none" for one
    // component; otherwise the factors, such as "2x2,1x1,1x1,2x2".
    std::string subsampling() const;
    // "baseline", "extended sequential", "progressive" or "lossless", with
    // ", arithmetic" and ", hierarchical" when they apply.
    std::string codingName() const;
};

// How much of a stream to hand ProbeJpeg: the marker segments before a real
// frame's first scan (tables, EXIF, colour profiles) take far less, and a
// frame's stored size says nothing of how far they reach.
inline constexpr std::size_t kJpegHeaderReadBytes = 16u << 20;

const char *ColourName(JpegColour colour); // "grey", "YCbCr", "RGB", "CMYK", "YCCK", "unknown"

JpegHeaderInfo ProbeJpeg(const std::uint8_t *data, std::size_t size);

// Why the player's decoder would refuse a frame with these bytes, judged from
// its headers alone; empty when it would try to decode it. Covers what the
// decoder can never take whatever the scan data holds: no JPEG start, no frame
// header, a lossless or hierarchical process, a precision other than 8 bits, a
// width or height of 0, a picture beyond the decoder's pixel limit, and any
// header libjpeg itself rejects ("JPEG error #<code> (<libjpeg's text>)").
std::string UndecodableReason(const std::uint8_t *data, std::size_t size);

} // namespace zd::container
