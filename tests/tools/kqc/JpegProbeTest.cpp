// The header probe that kqc info describes frames with and kqc pack judges its
// inputs by: each kind of JPEG an encoder makes is named as libjpeg sees it,
// and each kind the player's decoder cannot take is refused with its reason.

#include "container/JpegProbe.h"

#include "tests/support/KqcFixtures.h"
#include "tests/support/LibjpegEncode.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

using zd::container::JpegCoding;
using zd::container::JpegColour;

struct EncodeSpec {
    J_COLOR_SPACE in = JCS_RGB;  // what the pixels are (ink, grey or RGB as the stream stores)
    J_COLOR_SPACE out = JCS_YCbCr; // what the stream stores
    int lumaH = 2, lumaV = 2;    // sampling of the first component; the rest 1x1
    bool progressive = false;
    bool arithmetic = false;
    bool jfif = true;
};

// A small picture encoded with libjpeg itself, so every variant the library
// can write is available without sample files.
zdtest::Bytes encode(const EncodeSpec &spec, int width = 40, int height = 24)
{
    zdtest::EncodeRequest r;
    r.width = width;
    r.height = height;
    r.stored = spec.out;
    r.lumaH = spec.lumaH;
    r.lumaV = spec.lumaV;
    r.progressive = spec.progressive;
    r.arithmetic = spec.arithmetic;
    r.jfif = spec.jfif;
    return zdtest::EncodeWithLibjpeg(r);
}

struct DescribeCase {
    const char *label;
    EncodeSpec spec;
    JpegColour colour;
    const char *subsampling;
    const char *coding;
};
void PrintTo(const DescribeCase &c, std::ostream *os)
{
    *os << c.label;
}

class ProbeDescribes : public testing::TestWithParam<DescribeCase> {};

TEST_P(ProbeDescribes, WhatLibjpegWrote)
{
    const DescribeCase &c = GetParam();
    const zdtest::Bytes jpeg = encode(c.spec);
    const zd::container::JpegHeaderInfo info = zd::container::ProbeJpeg(jpeg.data(), jpeg.size());
    EXPECT_TRUE(info.hasFrameHeader && info.hasScan);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.precision, 8);
    EXPECT_EQ(info.colour, c.colour) << zd::container::ColourName(info.colour);
    EXPECT_EQ(info.subsampling(), c.subsampling);
    EXPECT_EQ(info.codingName(), c.coding);
    // Everything libjpeg writes, its decoder reads.
    EXPECT_EQ(zd::container::UndecodableReason(jpeg.data(), jpeg.size()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeDescribes,
    testing::Values(
        DescribeCase{"Grey", {JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1}, JpegColour::Grey, "none", "baseline"},
        DescribeCase{"YCbCr420", {}, JpegColour::YCbCr, "4:2:0", "baseline"},
        DescribeCase{"YCbCr422", {JCS_RGB, JCS_YCbCr, 2, 1}, JpegColour::YCbCr, "4:2:2", "baseline"},
        DescribeCase{"YCbCr444Progressive", {JCS_RGB, JCS_YCbCr, 1, 1, true}, JpegColour::YCbCr, "4:4:4",
                     "progressive"},
        DescribeCase{"YCbCr440", {JCS_RGB, JCS_YCbCr, 1, 2}, JpegColour::YCbCr, "4:4:0", "baseline"},
        DescribeCase{"YCbCr411", {JCS_RGB, JCS_YCbCr, 4, 1}, JpegColour::YCbCr, "4:1:1", "baseline"},
        DescribeCase{"Arithmetic", {JCS_RGB, JCS_YCbCr, 2, 2, false, true}, JpegColour::YCbCr, "4:2:0",
                     "extended sequential, arithmetic"},
        DescribeCase{"ProgressiveArithmetic", {JCS_RGB, JCS_YCbCr, 2, 2, true, true}, JpegColour::YCbCr, "4:2:0",
                     "progressive, arithmetic"},
        // Without JFIF, libjpeg marks RGB with an Adobe marker (transform 0).
        DescribeCase{"Rgb", {JCS_RGB, JCS_RGB, 1, 1, false, false, false}, JpegColour::Rgb, "4:4:4", "baseline"},
        DescribeCase{"Cmyk", {JCS_CMYK, JCS_CMYK, 1, 1, false, false, false}, JpegColour::Cmyk, "1x1,1x1,1x1,1x1",
                     "baseline"},
        DescribeCase{"Ycck", {JCS_CMYK, JCS_YCCK, 2, 2, false, false, false}, JpegColour::Ycck, "2x2,1x1,1x1,2x2",
                     "baseline"}),
    [](const testing::TestParamInfo<DescribeCase> &info) { return std::string(info.param.label); });

// Rewrites the first frame header: its marker and, when given, its precision.
zdtest::Bytes withFrameHeader(zdtest::Bytes jpeg, std::uint8_t marker, int precision = -1)
{
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 1] = marker;
            if (precision >= 0)
                jpeg[i + 4] = static_cast<std::uint8_t>(precision);
            break;
        }
    return jpeg;
}

struct RefusalCase {
    const char *label;
    zdtest::Bytes (*make)();
    const char *reason; // the start of UndecodableReason's answer
};
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.label;
}

zdtest::Bytes baseline()
{
    return encode({});
}

class ProbeRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(ProbeRefuses, WhatThePlayerCannotDecode)
{
    const zdtest::Bytes jpeg = GetParam().make();
    const std::string reason = zd::container::UndecodableReason(jpeg.data(), jpeg.size());
    EXPECT_EQ(reason.rfind(GetParam().reason, 0), 0u) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeRefuses,
    testing::Values(
        RefusalCase{"Empty", [] { return zdtest::Bytes{}; }, "not a JPEG file"},
        RefusalCase{"Gif", [] { return zdtest::Bytes{'G', 'I', 'F', '8', '9', 'a'}; }, "not a JPEG file"},
        RefusalCase{"BareMarkers", [] { return zdtest::Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }, "no frame header"},
        RefusalCase{"GarbageAfterStart", [] { return zdtest::Bytes{0xFF, 0xD8, 'j', 'u', 'n', 'k', 0, 1, 2}; },
                    "no frame header"},
        RefusalCase{"TwelveBit", [] { return withFrameHeader(baseline(), 0xC1, 12); }, "12-bit samples"},
        RefusalCase{"Lossless", [] { return withFrameHeader(baseline(), 0xC3); }, "lossless JPEG"},
        RefusalCase{"Hierarchical", [] { return withFrameHeader(baseline(), 0xC5); }, "hierarchical JPEG"},
        RefusalCase{"ZeroHeight", [] { return zdtest::WithDeclaredSize(baseline(), 40, 0); }, "zero size (40x0"},
        RefusalCase{"ZeroWidth", [] { return zdtest::WithDeclaredSize(baseline(), 0, 24); }, "zero size (0x24"},
        RefusalCase{"BeyondThePixelLimit", [] { return zdtest::WithDeclaredSize(baseline(), 65000, 65000); },
                    "65000x65000 pixels, more than"},
        RefusalCase{"CutBeforeTheScan",
                    [] {
                        zdtest::Bytes jpeg = baseline();
                        for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
                            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
                                jpeg.resize(i);
                                break;
                            }
                        return jpeg;
                    },
                    "no image data"},
        // Only libjpeg's own header read sees that a scan names a component
        // the frame does not have.
        RefusalCase{"ScanOfAnUnknownComponent",
                    [] {
                        zdtest::Bytes jpeg = baseline();
                        for (std::size_t i = 2; i + 5 < jpeg.size(); ++i)
                            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
                                jpeg[i + 5] = 9;
                                break;
                            }
                        return jpeg;
                    },
                    "JPEG error #"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.label); });

// libjpeg walks past damage between segments (stray bytes with a warning, an
// APPn or COM length below 2 as the length field alone) and reads the picture;
// so must the probe. The fuzzer's finds: a lone byte right before the scan
// header, and an APP0 of length 0.
TEST(Probe, DamageBetweenSegmentsIsWalkedPastAsLibjpegWalksPastIt)
{
    const zdtest::Bytes jpeg = baseline();
    std::size_t sos = 2;
    while (!(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA))
        ++sos;
    for (const zdtest::Bytes &stray : {zdtest::Bytes{0x7E}, zdtest::Bytes{0x7E, 0x7E}, zdtest::Bytes{0xFF, 0x00, 1},
                                       zdtest::Bytes{0xFF, 0xE0, 0x00, 0x00}, zdtest::Bytes{0xFF, 0xFE, 0x00, 0x01}}) {
        zdtest::Bytes damaged = jpeg;
        damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(sos), stray.begin(), stray.end());
        const zd::container::JpegHeaderInfo info = zd::container::ProbeJpeg(damaged.data(), damaged.size());
        EXPECT_TRUE(info.hasScan) << stray.size();
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(zd::container::UndecodableReason(damaged.data(), damaged.size()), "");
    }
}

// A stream cut off inside its scan header, after the component list, still
// reads as libjpeg reads it: the missing bytes become libjpeg's filler, and
// the header is accepted (the fuzzer's find).
TEST(Probe, AScanHeaderCutOffStillStartsAScan)
{
    const zdtest::Bytes jpeg = baseline();
    std::size_t sos = 2;
    while (!(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA))
        ++sos;
    const zdtest::Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sos + 11));
    EXPECT_TRUE(zd::container::ProbeJpeg(cut.data(), cut.size()).hasScan);
    EXPECT_EQ(zd::container::UndecodableReason(cut.data(), cut.size()), "");
}

// Any prefix of a stream, and any stream, is read within its bounds.
TEST(Probe, EveryPrefixIsSafe)
{
    const zdtest::Bytes jpeg = encode({JCS_RGB, JCS_YCbCr, 2, 2, true});
    for (std::size_t n = 0; n <= jpeg.size(); ++n) {
        const zdtest::Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n));
        const zd::container::JpegHeaderInfo info = zd::container::ProbeJpeg(prefix.data(), prefix.size());
        EXPECT_LE(info.width, 40);
        zd::container::UndecodableReason(prefix.data(), prefix.size());
    }
}

} // namespace
