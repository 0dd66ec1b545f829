#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace zdtest;
using vread::Bitmap;
using vread::EJPEG;
using vread::JpegDecoder;
using vread::PixelFormat;

namespace {

// Cuts a stream right after the data of its first scan. A cut inside a marker
// segment (a table between scans) would be a broken table, not a short frame.
Bytes CutAfterFirstScan(Bytes jpeg)
{
    std::size_t i = 2;
    while (i + 3 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA))
        ++i;
    i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    while (i + 1 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] & 0xF8) != 0xD0))
        ++i;
    jpeg.resize(i);
    return jpeg;
}

int MaxChannelDistance(const Bitmap &b, const std::uint8_t *colour)
{
    int worst = 0;
    const int bpp = b.bytesPerPixel();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < bpp; ++c)
                worst = std::max(worst, std::abs(b.pixels[static_cast<std::size_t>(y) * b.stride + x * bpp + c] - colour[c]));
    return worst;
}

struct DecodeCase {
    const char *name;
    std::function<Bytes()> jpeg;
    PixelFormat format;
    int width;
    int height;
    std::uint8_t colour[3]; // the solid colour the picture shows
};

class DecodesFrame : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesFrame, ToItsFormatSizeAndColour)
{
    const DecodeCase &c = GetParam();
    JpegDecoder decoder;
    Bitmap bmp;
    const Bytes jpeg = c.jpeg();
    decoder.decode(jpeg.data(), jpeg.size(), bmp);
    EXPECT_EQ(bmp.format, c.format);
    EXPECT_EQ(bmp.width, c.width);
    EXPECT_EQ(bmp.height, c.height);
    EXPECT_GE(bmp.stride, c.width * bmp.bytesPerPixel());
    EXPECT_EQ(bmp.stride % 4, 0);
    ASSERT_GE(bmp.pixels.size(), static_cast<std::size_t>(bmp.stride) * bmp.height);
    EXPECT_LE(MaxChannelDistance(bmp, c.colour), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DecodesFrame,
    testing::Values(
        DecodeCase{"ColourBaseline", [] { return SolidRgbJpeg(64, 48, 200, 30, 90); }, PixelFormat::Rgb24, 64, 48, {200, 30, 90}},
        DecodeCase{"ColourProgressive", [] { return SolidRgbJpeg(37, 21, 10, 220, 40, true); }, PixelFormat::Rgb24, 37, 21, {10, 220, 40}},
        DecodeCase{"GreyBaseline", [] { return Jpeg(SolidGrey(33, 17, 77)); }, PixelFormat::Grey8, 33, 17, {77}},
        DecodeCase{"GreyProgressive", [] { return Jpeg(SolidGrey(50, 9, 180), 90, true); }, PixelFormat::Grey8, 50, 9, {180}},
        // Cut after the first scan: libjpeg supplies the end marker and the
        // picture keeps its size, the DC scan already giving the colour.
        DecodeCase{"ProgressiveCutShort", [] { return CutAfterFirstScan(SolidRgbJpeg(64, 64, 120, 120, 240, true)); },
                   PixelFormat::Rgb24, 64, 64, {120, 120, 240}}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

TEST(JpegDecoderTest, BaselineFrameCutShortDecodesAtFullSize)
{
    const Bitmap source = Gradient(96, 64, PixelFormat::Rgb24);
    Bytes jpeg = Jpeg(source);
    jpeg.resize(jpeg.size() / 2);
    JpegDecoder decoder;
    Bitmap bmp;
    decoder.decode(jpeg.data(), jpeg.size(), bmp);
    EXPECT_EQ(bmp.width, 96);
    EXPECT_EQ(bmp.height, 64);
    EXPECT_EQ(bmp.format, PixelFormat::Rgb24);
}

struct RejectCase {
    const char *name;
    std::function<Bytes()> data;
    int code;
};

class RejectsFrame : public testing::TestWithParam<RejectCase> {};

// Each rejection names libjpeg's code, leaves the caller's picture as it was,
// and leaves the decoder fit for the next frame.
TEST_P(RejectsFrame, WithCodeAndKeepsPicture)
{
    const RejectCase &c = GetParam();
    JpegDecoder decoder;
    Bitmap bmp;
    const Bytes good = SolidRgbJpeg(24, 16, 0, 0, 255);
    decoder.decode(good.data(), good.size(), bmp);
    const Bitmap before = bmp;

    const Bytes bad = c.data();
    const std::size_t heapBefore = HeapInUse();
    try {
        decoder.decode(bad.data(), bad.size(), bmp);
        FAIL() << "decoded";
    } catch (const EJPEG &e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), "JPEG error #" + std::to_string(c.code));
    }
    // A refused frame costs no picture-sized memory, whatever size it claims.
    EXPECT_LT(HeapInUse(), heapBefore + (1u << 20));
    EXPECT_EQ(bmp.width, before.width);
    EXPECT_EQ(bmp.format, before.format);
    EXPECT_EQ(bmp.pixels, before.pixels);

    const Bytes next = Jpeg(SolidGrey(8, 8, 1));
    decoder.decode(next.data(), next.size(), bmp);
    EXPECT_EQ(bmp.format, PixelFormat::Grey8);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RejectsFrame,
    testing::Values(
        RejectCase{"NotJpeg", [] { return Bytes{'K', 'Q', 'C', 'A', 'M', 0, 25, 0}; }, 53},
        RejectCase{"NoPicture", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }, 51},
        RejectCase{"HugeDeclaredSize", [] { return WithDeclaredSize(SolidRgbJpeg(16, 16, 1, 2, 3), 65500, 65500); }, 41},
        RejectCase{"JustOverPixelLimit", [] { return WithDeclaredSize(Jpeg(SolidGrey(16, 16, 9)), 8192, 5121); }, 41},
        RejectCase{"TooManyScans", [] { return WithExtraScans(Jpeg(SolidGrey(16, 16, 9), 90, true), vread::kMaxProgressiveScans); }, 41}),
    [](const testing::TestParamInfo<RejectCase> &info) { return std::string(info.param.name); });

TEST(JpegDecoderTest, HugeDeclaredSizeIsSmall)
{
    // The hostile stream itself is tiny; the refusal must come from its header.
    EXPECT_LT(WithDeclaredSize(SolidRgbJpeg(16, 16, 1, 2, 3), 65500, 65500).size(), 700u);
}

TEST(JpegDecoderTest, LimitsAdmitReal8KAndOrdinaryScanCounts)
{
    JpegDecoder decoder;
    Bitmap bmp;
    const Bytes uhd = WithDeclaredSize(Jpeg(SolidGrey(16, 16, 9)), 7680, 4320);
    decoder.decode(uhd.data(), uhd.size(), bmp);
    EXPECT_EQ(bmp.width, 7680);
    EXPECT_EQ(bmp.height, 4320);

    const Bytes manyScans = WithExtraScans(Jpeg(SolidGrey(16, 16, 9), 90, true), 100);
    decoder.decode(manyScans.data(), manyScans.size(), bmp);
    EXPECT_EQ(bmp.width, 16);
}

} // namespace
