// The marker walker that the probe, the decoder's scan budget and kqc's MJPEG
// splitter share: each shape of stream, whole and damaged, walks as its
// contract says, and a stream handed over in pieces walks exactly as the
// whole of it does.

#include "container/JpegMarkers.h"

#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zd::container::JpegMarkerWalker;
using zd::container::JpegStep;
using zdtest::Bytes;

const char *nameOf(JpegStep step)
{
    switch (step) {
    case JpegStep::Segment:
        return "seg";
    case JpegStep::Standalone:
        return "rst";
    case JpegStep::End:
        return "end";
    case JpegStep::NextImage:
        return "next";
    case JpegStep::Stray:
        return "stray";
    case JpegStep::BadLength:
        return "badlen";
    case JpegStep::NeedMore:
        return "more";
    case JpegStep::NotJpeg:
        return "notjpeg";
    }
    return "?";
}

// The walk as text: "seg C0@2 ... end@42". Damage is walked past, as the
// splitter does after a scan; the walk stops at a final step or when the
// bytes run out. With piece > 0 the bytes are handed over that many more at a
// time, and NeedMore before the end is not written down.
std::string walk(const Bytes &stream, std::size_t piece = 0)
{
    JpegMarkerWalker walker;
    std::string log;
    std::size_t have = piece == 0 ? stream.size() : std::min(piece, stream.size());
    for (int guard = 0; guard < 100000; ++guard) {
        const JpegStep step = walker.next(stream.data(), have);
        if (step == JpegStep::NeedMore && have < stream.size()) {
            have = std::min(stream.size(), have + piece);
            continue;
        }
        char item[32];
        if (step == JpegStep::Segment || step == JpegStep::Standalone)
            std::snprintf(item, sizeof item, "%s %02X@%zu", nameOf(step), walker.marker(), walker.offset());
        else if (step == JpegStep::NeedMore && walker.marker() != 0)
            std::snprintf(item, sizeof item, "%s %02X@%zu", nameOf(step), walker.marker(), walker.offset());
        else if (step == JpegStep::End || step == JpegStep::NeedMore)
            std::snprintf(item, sizeof item, "%s@%zu", nameOf(step), walker.position());
        else
            std::snprintf(item, sizeof item, "%s@%zu", nameOf(step), walker.offset());
        log += log.empty() ? "" : " ";
        log += item;
        if (walker.done() || step == JpegStep::NeedMore)
            break;
    }
    return log;
}

// A segment: FF, marker, length, body.
Bytes seg(std::uint8_t marker, Bytes body)
{
    const std::size_t length = body.size() + 2;
    Bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

const Bytes kSoi = {0xFF, 0xD8}, kEoi = {0xFF, 0xD9};
const Bytes kSof = seg(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
const Bytes kSos = seg(0xDA, {1, 1, 0, 0, 63, 0});

struct Case {
    const char *label;
    Bytes stream;
    const char *walk;
};

TEST(JpegMarkers, WalksEachShapeOfStreamAsItsContractSays)
{
    const Case cases[] = {
        {"Empty", {}, "more@0"},
        {"NotJpeg", {'G', 'I', 'F'}, "notjpeg@0"},
        {"NotJpegSecondByte", {0xFF, 0xD9}, "notjpeg@0"},
        {"Bare", cat({kSoi, kEoi}), "end@4"},
        {"Whole", cat({kSoi, kSof, kSos, {1, 2, 3}, kEoi}), "seg C0@2 seg DA@15 end@30"},
        // Fill bytes before a marker are no items.
        {"FillBytes", cat({kSoi, {0xFF, 0xFF}, kSof, kSos, {1, 0xFF, 0xFF}, kEoi}), "seg C0@4 seg DA@17 end@32"},
        // Stuffed bytes, restart markers and damage inside scan data belong
        // to it; only a marker that may follow a scan ends it.
        {"ScanData",
         cat({kSoi, kSof, kSos, {0xFF, 0x00, 0xFF, 0xD3, 0xFF, 0xC0, 0xFF, 0xA3, 0x7F, 0x00}, seg(0xC4, {1}), kSos,
              {5}, kEoi}),
         "seg C0@2 seg DA@15 seg C4@35 seg DA@40 end@53"},
        {"RestartBetweenSegments", cat({kSoi, {0xFF, 0xD0}, kSof, kSos, kEoi}), "rst D0@2 seg C0@4 seg DA@17 end@29"},
        // Before the first scan a stray byte is skipped to the next FF, as
        // libjpeg does; after one it is read as scan data again.
        {"StrayBeforeScan", cat({kSoi, {'x', 'y'}, kSof, kSos, kEoi}), "stray@2 seg C0@4 seg DA@17 end@29"},
        {"StrayByteRightBeforeAMarker", cat({kSoi, {'x'}, kSof, kSos, kEoi}), "stray@2 seg C0@3 seg DA@16 end@28"},
        {"StuffedPairBeforeScan", cat({kSoi, {0xFF, 0x00, 'x'}, kSof, kSos, kEoi}),
         "stray@2 seg C0@5 seg DA@18 end@30"},
        {"StrayAfterScan", cat({kSoi, kSof, kSos, seg(0xC4, {1}), {'x', 0xFF, 0xC0, 0xFF, 0xD9}}),
         "seg C0@2 seg DA@15 seg C4@25 stray@30 end@35"},
        {"BadLengthBeforeScan", cat({kSoi, {0xFF, 0xE0, 0x00, 0x01}, kSof, kSos, kEoi}),
         "badlen@2 seg C0@6 seg DA@19 end@31"},
        {"BadLengthAfterScan", cat({kSoi, kSof, kSos, {0xFF, 0xC4, 0x00, 0x01, 9, 9}, kEoi}),
         "seg C0@2 seg DA@15 badlen@25 end@33"},
        // The next image's start ends one whose end marker was lost, inside
        // its scan data or between segments.
        {"CutShortInScan", cat({kSoi, kSof, kSos, {1, 2}, kSoi, kSof, kSos, kEoi}), "seg C0@2 seg DA@15 next@27"},
        {"CutShortInHeaders", cat({kSoi, kSof, kSoi, kEoi}), "seg C0@2 next@15"},
        // A segment whose length runs past the data waits for more; an image
        // without its end marker does too.
        {"SegmentPastTheEnd", cut(cat({kSoi, seg(0xE1, Bytes(100, 7))}), 50), "more E1@2"},
        {"NoEnd", cat({kSoi, kSof, kSos, {1, 2, 3}}), "seg C0@2 seg DA@15 more@28"},
        // An embedded thumbnail's markers lie inside a segment's body and are
        // passed over with it.
        {"ThumbnailInApp1", cat({kSoi, seg(0xE1, cat({kSoi, kSof, kEoi})), kSof, kSos, kEoi}),
         "seg E1@2 seg C0@23 seg DA@36 end@48"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(walk(c.stream), c.walk);
        // One byte at a time walks the same, and so do odd pieces.
        EXPECT_EQ(walk(c.stream, 1), c.walk);
        EXPECT_EQ(walk(c.stream, 7), c.walk);
    }
}

// Real encoder output, baseline and progressive: every scan is found, and the
// image ends exactly at its last byte, however the bytes arrive.
TEST(JpegMarkers, RealImagesEndAtTheirLastByte)
{
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes jpeg = zdtest::Jpeg(zdtest::Gradient(48, 32, zd::container::PixelFormat::Rgb24), 90, progressive);
        int sos = 0;
        for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
            sos += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{4096}}) {
            JpegMarkerWalker walker;
            std::size_t have = piece == 0 ? jpeg.size() : std::min(piece, jpeg.size());
            JpegStep step;
            while ((step = walker.next(jpeg.data(), have)) != JpegStep::End) {
                ASSERT_TRUE(step == JpegStep::Segment || step == JpegStep::NeedMore) << int(step);
                if (step == JpegStep::NeedMore) {
                    ASSERT_LT(have, jpeg.size());
                    have = std::min(jpeg.size(), have + piece);
                }
            }
            EXPECT_EQ(walker.position(), jpeg.size());
            EXPECT_EQ(walker.scans(), sos);
            EXPECT_GT(sos, progressive ? 1 : 0);
        }
    }
}

} // namespace
