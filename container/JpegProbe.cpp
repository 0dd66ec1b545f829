/*
 * Describes a JPEG from its header alone and explains in words why a stream can't be decoded.
 * ProbeJpeg walks the marker segments up to the first scan, filling a JpegHeaderInfo and, on the
 * side, the facts that decide the colour space once the walk is over. UndecodableReason runs that
 * probe first, tests its result against the decoder's limits, and only then lets libjpeg read the
 * header for objections of its own. No pixel is decoded on either path.
 */
#include "container/JpegProbe.h"

#include "container/JpegMarkers.h"
#include "container/Limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace zd::container {

namespace {

constexpr std::uint8_t kApp0 = 0xE0, kApp14 = 0xEE;

// libjpeg reads a JFIF or Adobe marker only when its body is at least this
// long; a shorter one says nothing about the colour space.
constexpr std::size_t kJfifBodyBytes = 14, kAdobeBodyBytes = 12;

bool isFrameHeader(std::uint8_t marker)
{
    // C4 (DHT), C8 (JPG) and CC (DAC) share the range but are no frame headers.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

unsigned be16(const std::uint8_t *p)
{
    return (unsigned{p[0]} << 8) | p[1];
}

// Gathered during the marker walk only for colourOf, which needs them together with the component
// count.
struct MarkerFacts {
    bool sawJfif = false;
    bool sawAdobe = false;
    int adobeTransform = 0;
    std::array<std::uint8_t, 4> componentIds{};
};

// The body holds precision (1 byte), height (2), width (2) and component count (1), then 3 bytes
// per component: id, sampling factors, quantisation table. A body shorter than the fixed 6 bytes
// leaves hasFrameHeader false, so a later frame header can still be taken.
void readFrameHeader(JpegHeaderInfo &info, MarkerFacts &facts, std::uint8_t marker, const std::uint8_t *body,
                     std::size_t length)
{
    if (length < 6)
        return;
    info.hasFrameHeader = true;
    // The marker code's low bits carry the coding: bits 0-1 the process, bit 2 hierarchical, bit 3
    // arithmetic. 0xCA, for example, gives process 2 (progressive) with arithmetic set and
    // hierarchical clear. C0 and C1 differ only in being baseline or extended.
    const unsigned process = marker & 0x03;
    info.coding = process == 3   ? JpegCoding::Lossless
                  : process == 2 ? JpegCoding::Progressive
                  : marker == 0xC0 ? JpegCoding::Baseline
                                   : JpegCoding::ExtendedSequential;
    info.arithmetic = (marker & 0x08) != 0;
    info.hierarchical = (marker & 0x04) != 0;
    info.precision = body[0];
    info.height = static_cast<int>(be16(body + 1));
    info.width = static_cast<int>(be16(body + 3));
    info.components = body[5];
    // The count byte can say up to 255, but the arrays hold four entries, so further components
    // are counted without being described.
    for (int c = 0; c < std::min(info.components, 4); ++c) {
        const std::size_t at = 6 + 3 * static_cast<std::size_t>(c);
        // A component's entry takes bytes at to at + 2, so the first needs a body of at least 9
        // bytes. A body cut short keeps the entries read so far.
        if (at + 2 >= length)
            break;
        facts.componentIds[c] = body[at];
        // The high nibble is the horizontal factor, the low one the vertical: 0x21 becomes {2, 1}.
        info.sampling[c] = {static_cast<std::uint8_t>(body[at + 1] >> 4), static_cast<std::uint8_t>(body[at + 1] & 15)};
    }
}

// libjpeg's choice of colour space for a stream (jdapimin's default rules).
JpegColour colourOf(const JpegHeaderInfo &info, const MarkerFacts &facts)
{
    switch (info.components) {
    case 1:
        return JpegColour::Grey;
    case 3:
        // The order is the precedence: JFIF overrules an Adobe marker, and the component ids count
        // only when neither marker was seen.
        if (facts.sawJfif)
            return JpegColour::YCbCr;
        if (facts.sawAdobe)
            return facts.adobeTransform == 0 ? JpegColour::Rgb : JpegColour::YCbCr;
        if (facts.componentIds[0] == 'R' && facts.componentIds[1] == 'G' && facts.componentIds[2] == 'B')
            return JpegColour::Rgb;
        return JpegColour::YCbCr;
    case 4:
        // Four components without an Adobe marker, or with its transform at 0, are taken as plain
        // CMYK.
        if (facts.sawAdobe && facts.adobeTransform != 0)
            return JpegColour::Ycck;
        return JpegColour::Cmyk;
    default:
        return JpegColour::Unknown;
    }
}

// Confined libjpeg header read: the only setjmp of this file, and no C++
// object with a destructor in its frame, so libjpeg's longjmp skips nothing.
struct HeaderErrors {
    // Has to be the first member, since headerErrorExit gets the whole struct by casting
    // cinfo->err.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void headerErrorExit(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<HeaderErrors *>(cinfo->err);
    // Formatted before the jump, because the message parameters sit in the error manager and the
    // text must outlast cinfo, which the landing site destroys.
    e->pub.format_message(cinfo, e->text);
    std::longjmp(e->jump, 1);
}

// Replaces libjpeg's default handler, which would print warnings to stderr.
void headerIgnoreMessage(j_common_ptr, int) {}

// Returns 0 or libjpeg's message code. The caller owns errors, so the text is still readable after
// this frame is gone.
int readHeaderWithLibjpeg(const std::uint8_t *data, std::size_t size, HeaderErrors *errors)
{
    // Zeroed so that the error path's destroy call finds a null memory manager if creation itself
    // fails.
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = headerErrorExit;
    errors->pub.emit_message = headerIgnoreMessage;
    errors->text[0] = '\0';
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return errors->pub.msg_code != 0 ? errors->pub.msg_code : JERR_OUT_OF_MEMORY;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // TRUE makes a stream that holds tables but no image an error instead of a successful read.
    jpeg_read_header(&cinfo, TRUE);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

} // namespace

// Names the ratio of the first component's sampling factors to those of the other two, not the raw
// factors: 2x2,1x1,1x1 gives 2 and 2, hence "4:2:0", while 2x2,1x2,1x2 gives 2 and 1, hence
// "4:2:2".
std::string JpegHeaderInfo::subsampling() const
{
    if (components == 1)
        return "none";
    const auto factor = [this](int c, int axis) { return sampling[c][axis]; };
    // The nonzero tests must stand before the remainders, which would otherwise divide by zero on
    // a header with empty factors. Ratios that are not whole fall through to the plain list.
    if (components == 3 && factor(1, 0) == factor(2, 0) && factor(1, 1) == factor(2, 1) && factor(1, 0) != 0 &&
        factor(1, 1) != 0 && factor(0, 0) % factor(1, 0) == 0 && factor(0, 1) % factor(1, 1) == 0) {
        const int h = factor(0, 0) / factor(1, 0);
        const int v = factor(0, 1) / factor(1, 1);
        struct Name {
            int h, v;
            const char *name;
        };
        static constexpr Name kNames[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"},
                                          {1, 2, "4:4:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
        for (const Name &n : kNames)
            if (n.h == h && n.v == v)
                return n.name;
    }
    // Without a common name the factors are listed per component, as in "3x1,1x1,1x1", for four
    // components at most.
    std::string out;
    for (int c = 0; c < std::min(components, 4); ++c) {
        if (!out.empty())
            out += ',';
        out += std::to_string(factor(c, 0)) + "x" + std::to_string(factor(c, 1));
    }
    return out;
}

std::string JpegHeaderInfo::codingName() const
{
    // Indexed by the enumerator's value, so the order must match JpegCoding.
    static constexpr const char *kNames[] = {"baseline", "extended sequential", "progressive", "lossless"};
    std::string name = kNames[static_cast<int>(coding)];
    if (arithmetic)
        name += ", arithmetic";
    if (hierarchical)
        name += ", hierarchical";
    return name;
}

const char *ColourName(JpegColour colour)
{
    switch (colour) {
    case JpegColour::Grey:
        return "grey";
    case JpegColour::YCbCr:
        return "YCbCr";
    case JpegColour::Rgb:
        return "RGB";
    case JpegColour::Cmyk:
        return "CMYK";
    case JpegColour::Ycck:
        return "YCCK";
    case JpegColour::Unknown:
        break;
    }
    return "unknown";
}

JpegHeaderInfo ProbeJpeg(const std::uint8_t *data, std::size_t size)
{
    JpegHeaderInfo info;
    MarkerFacts facts;
    if (size < 2 || data[0] != 0xFF || data[1] != kJpegSoi)
        return info;
    info.startsWithSoi = true;

    // Up to the first scan, where libjpeg's header read stops too. Damage
    // between segments is walked past as libjpeg walks past it.
    JpegMarkerWalker walker;
    // The walk ends at a final step or when the data runs out; either way the info keeps what was
    // found until then.
    for (JpegStep step = walker.next(data, size); step == JpegStep::Segment || step == JpegStep::Standalone ||
                                                  step == JpegStep::Stray || step == JpegStep::BadLength;
         step = walker.next(data, size)) {
        if (step != JpegStep::Segment)
            continue;
        const std::uint8_t marker = walker.marker();
        const std::uint8_t *body = data + walker.bodyOffset();
        const std::size_t bodyLength = walker.bodySize();
        // The first usable frame header wins; later ones are passed over.
        if (isFrameHeader(marker) && !info.hasFrameHeader) {
            readFrameHeader(info, facts, marker, body, bodyLength);
        } else if (marker == kApp0 && bodyLength >= kJfifBodyBytes && std::memcmp(body, "JFIF", 5) == 0) {
            facts.sawJfif = true;
        } else if (marker == kApp14 && bodyLength >= kAdobeBodyBytes && std::memcmp(body, "Adobe", 5) == 0) {
            facts.sawAdobe = true;
            // The transform is the last byte of the 12-byte minimum checked above.
            facts.adobeTransform = body[11];
        } else if (marker == kJpegSos) {
            // A scan counts only when a frame header came before it.
            info.hasScan = info.hasFrameHeader;
            break;
        }
    }
    // A scan header cut off by the end of the data still starts a scan for
    // libjpeg, which reads the missing bytes as its filler and decodes a
    // picture of it; the frame header is what tells whether it can.
    if (!info.hasScan && walker.marker() == kJpegSos)
        info.hasScan = info.hasFrameHeader;
    // Settled after the walk because the JFIF and Adobe markers may come before or after the frame
    // header.
    info.colour = colourOf(info, facts);
    return info;
}

// An empty result means no objection was found in the header; damage in the scan data goes
// unnoticed here. The first failing test gives the reason, so the specific explanations come
// before libjpeg's general one.
std::string UndecodableReason(const std::uint8_t *data, std::size_t size)
{
    const JpegHeaderInfo info = ProbeJpeg(data, size);
    if (!info.startsWithSoi)
        return "not a JPEG file (it does not start with FF D8)";
    if (!info.hasFrameHeader)
        return "no frame header (no SOF marker before the image data)";
    if (info.coding == JpegCoding::Lossless)
        return "lossless JPEG, which the player's decoder cannot decode";
    if (info.hierarchical)
        return "hierarchical JPEG, which the player's decoder cannot decode";
    if (info.precision != 8)
        return std::to_string(info.precision) + "-bit samples; the player's decoder takes 8-bit JPEG only";
    if (info.width == 0 || info.height == 0)
        return "zero size (" + std::to_string(info.width) + "x" + std::to_string(info.height) + " pixels)";
    // Multiplied in 64 bits: 65535x65535 is 4294836225, too large for an int.
    if (std::uint64_t(info.width) * std::uint64_t(info.height) > kMaxFramePixels)
        return std::to_string(info.width) + "x" + std::to_string(info.height) + " pixels, more than the " +
               std::to_string(kMaxFramePixels) + " the player decodes";
    if (!info.hasScan)
        return "no image data (no scan follows the frame header)";

    HeaderErrors errors{};
    // Catches what the tests above don't look at, such as sampling factors outside libjpeg's
    // range.
    const int code = readHeaderWithLibjpeg(data, size, &errors);
    if (code == 0)
        return {};
    std::string reason = "JPEG error #" + std::to_string(code);
    if (errors.text[0] != '\0')
        reason += std::string(" (") + errors.text + ")";
    return reason;
}

} // namespace zd::container
