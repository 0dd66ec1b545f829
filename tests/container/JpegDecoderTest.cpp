#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "tests/support/KqcFixtures.h"
#include "tests/support/LibjpegEncode.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

using namespace zdtest;
using zd::container::Bitmap;
using zd::container::EJPEG;
using zd::container::JpegDecoder;
using zd::container::kMaxProgressiveScans;
using zd::container::PixelFormat;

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

jpeg_scan_info Scan(std::vector<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan{};
    scan.comps_in_scan = static_cast<int>(components.size());
    for (std::size_t i = 0; i < components.size(); ++i)
        scan.component_index[i] = components[i];
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    return scan;
}

// Every bit of every coefficient refined one level at a time, from the deepest
// level libjpeg allows for 8-bit samples: the costliest progression an encoder
// can make without repeating itself.
std::vector<jpeg_scan_info> DeepestRefinement(int components)
{
    constexpr int kDeepest = 10;
    std::vector<int> all;
    for (int c = 0; c < components; ++c)
        all.push_back(c);
    std::vector<jpeg_scan_info> script{Scan(all, 0, 0, 0, kDeepest)};
    for (int c = 0; c < components; ++c)
        script.push_back(Scan({c}, 1, 63, 0, kDeepest));
    for (int level = kDeepest; level > 0; --level) {
        script.push_back(Scan(all, 0, 0, level, level - 1));
        for (int c = 0; c < components; ++c)
            script.push_back(Scan({c}, 1, 63, level, level - 1));
    }
    return script;
}

// A stream whose scans each carry one coefficient, the cheapest scan there is,
// ending in a refinement that WithExtraScans can repeat.
std::vector<jpeg_scan_info> OneCoefficientScans()
{
    std::vector<jpeg_scan_info> script{Scan({0}, 0, 0, 0, 1)};
    for (int k = 1; k < 64; ++k)
        script.push_back(Scan({0}, k, k, 0, 1));
    script.push_back(Scan({0}, 0, 0, 1, 0));
    script.push_back(Scan({0}, 1, 1, 1, 0));
    return script;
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

// Asked for 32-bit words, the decoder gives the same colours as in RGB bytes,
// each pixel one opaque 0xffRRGGBB word; a grey picture stays grey.
TEST(JpegDecoderTest, WordsCarryTheSameColoursAsBytes)
{
    JpegDecoder decoder;
    const Bytes colour = Jpeg(Gradient(33, 17, PixelFormat::Rgb24));
    Bitmap bytes, words;
    decoder.decode(colour.data(), colour.size(), bytes);
    zd::container::DecodeOptions options;
    options.words32 = true;
    decoder.decode(colour.data(), colour.size(), words, options);
    ASSERT_EQ(words.format, PixelFormat::Xrgb32);
    ASSERT_EQ(words.width, 33);
    ASSERT_EQ(words.stride, 33 * 4);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            std::uint32_t word;
            std::memcpy(&word, words.pixels.data() + std::size_t(y) * words.stride + std::size_t(x) * 4, 4);
            const std::uint8_t *rgb = bytes.pixels.data() + std::size_t(y) * bytes.stride + std::size_t(x) * 3;
            ASSERT_EQ(word, 0xff000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2])
                << x << "," << y;
        }

    const Bytes grey = Jpeg(SolidGrey(8, 8, 77));
    decoder.decode(grey.data(), grey.size(), words, options);
    EXPECT_EQ(words.format, PixelFormat::Grey8);
}

struct RejectCase {
    const char *name;
    std::function<Bytes()> data;
    int code;
    // libjpeg's own errors read "JPEG error #<code>"; the decoder's own
    // limits say what happened in the system's words.
    const char *message;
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
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(dynamic_cast<const zd::container::EJpegRefused *>(&e) != nullptr, c.code == 41);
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
        RejectCase{"NotJpeg", [] { return Bytes{'K', 'Q', 'C', 'A', 'M', 0, 25, 0}; }, 53, "JPEG error #53"},
        RejectCase{"NoPicture", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }, 51, "JPEG error #51"},
        RejectCase{"HugeDeclaredSize", [] { return WithDeclaredSize(SolidRgbJpeg(16, 16, 1, 2, 3), 65500, 65500); }, 41,
                   "JPEG picture too large: 65500x65500 pixels, more than the 41943040 the player decodes"},
        RejectCase{"JustOverPixelLimit", [] { return WithDeclaredSize(Jpeg(SolidGrey(16, 16, 9)), 8192, 5121); }, 41,
                   "JPEG picture too large: 8192x5121 pixels, more than the 41943040 the player decodes"},
        // So many scans of one component cost more than its budget long
        // before their number reaches the limit.
        RejectCase{"TooManyScans", [] { return WithExtraScans(Jpeg(SolidGrey(16, 16, 9), 90, true), kMaxProgressiveScans); }, 41,
                   "JPEG picture refused: its scans would cost more than 16 full decoding passes"},
        // The scan bomb: few scans, each a full refinement of every block,
        // repeated past the work budget but far inside the scan limit.
        RejectCase{"RepeatedRefinementScans", [] { return WithExtraScans(Jpeg(Gradient(96, 64, PixelFormat::Rgb24), 90, true), 20); }, 41,
                   "JPEG picture refused: its scans would cost more than 16 full decoding passes"},
        RejectCase{"RepeatedRefinementsOfDeclaredPicture",
                   [] { return WithExtraScans(WithDeclaredSize(Jpeg(SolidGrey(16, 16, 9), 90, true), 1024, 1024), 40); }, 41,
                   "JPEG picture refused: its scans would cost more than 16 full decoding passes"},
        // The cheapest scans still cost a visit to every block.
        RejectCase{"RepeatedOneCoefficientScans",
                   [] {
                       return WithExtraScans(EncodeWithLibjpeg({64, 64, JCS_GRAYSCALE, false, OneCoefficientScans()}),
                                             kMaxProgressiveScans - 70);
                   },
                   41, "JPEG picture refused: its scans would cost more than 16 full decoding passes"}),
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

    // A few repeated refinements stay inside the work budget.
    const Bytes repeated = WithExtraScans(Jpeg(SolidGrey(16, 16, 9), 90, true), 5);
    decoder.decode(repeated.data(), repeated.size(), bmp);
    EXPECT_EQ(bmp.width, 16);
}

// ---- Pixels exactly as djpeg writes them --------------------------------------

Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

bool HaveTool(const char *path) { return std::strlen(path) > 0 && ::access(path, X_OK) == 0; }

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Runs a shell command line built from the test's own paths; true on exit 0.
bool RunShell(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A PPM or PGM from djpeg, with its header read off: rows packed tightly.
struct Pnm {
    std::string magic;
    int width = 0;
    int height = 0;
    Bytes pixels;
};

std::optional<Pnm> ParsePnm(const Bytes &file)
{
    Pnm pnm;
    std::size_t i = 0;
    std::vector<int> numbers;
    const auto token = [&] {
        while (i < file.size() && std::isspace(file[i]))
            ++i;
        std::string t;
        while (i < file.size() && !std::isspace(file[i]))
            t.push_back(static_cast<char>(file[i++]));
        return t;
    };
    pnm.magic = token();
    for (int n = 0; n < 3; ++n)
        numbers.push_back(std::atoi(token().c_str()));
    ++i; // the one blank after the maximum value
    if ((pnm.magic != "P6" && pnm.magic != "P5") || numbers[2] != 255 || i > file.size())
        return std::nullopt;
    pnm.width = numbers[0];
    pnm.height = numbers[1];
    pnm.pixels.assign(file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
    return pnm;
}

// The decoder's picture in djpeg's layout: rows without their padding.
Bytes Packed(const Bitmap &bmp)
{
    Bytes out;
    const std::size_t row = static_cast<std::size_t>(bmp.width) * bmp.bytesPerPixel();
    for (int y = 0; y < bmp.height; ++y) {
        const auto *first = bmp.pixels.data() + static_cast<std::size_t>(y) * bmp.stride;
        out.insert(out.end(), first, first + row);
    }
    return out;
}

// Where a case's JPEG comes from: made here, or by one of the JPEG tools that
// real files come from (given the folder to work in). An empty result means the
// tool is not installed.
struct MatchCase {
    const char *name;
    std::function<Bytes(const ScratchFolder &)> jpeg;
};

void PrintTo(const MatchCase &c, std::ostream *os) { *os << c.name; }

// A picture for the tools to encode, with detail in every block.
std::string SourcePicture(const ScratchFolder &dir)
{
    const Bitmap picture = Footage(203, 117, 4);
    Bytes ppm;
    const std::string header = "P6\n203 117\n255\n";
    ppm.assign(header.begin(), header.end());
    ppm.insert(ppm.end(), picture.pixels.begin(), picture.pixels.end());
    WriteBytes(dir / "source.ppm", ppm);
    return dir / "source.ppm";
}

Bytes FromTool(const ScratchFolder &dir, const char *tool, const std::string &arguments)
{
    if (!HaveTool(tool))
        return {};
    const std::string out = dir / "tool.jpg";
    if (!RunShell(Quoted(tool) + " " + arguments + " > " + Quoted(out)))
        return {};
    return ReadBytes(out);
}

const char kScanScript[] = "0,1,2: 0 0 0 1;\n"
                           "0: 1 2 0 2;\n"
                           "0: 3 9 0 2;\n"
                           "0: 10 63 0 2;\n"
                           "2: 1 63 0 1;\n"
                           "1: 1 63 0 1;\n"
                           "0: 1 63 2 1;\n"
                           "0,1,2: 0 0 1 0;\n"
                           "1: 1 63 1 0;\n"
                           "2: 1 63 1 0;\n"
                           "0: 1 63 1 0;\n";

class MatchesDjpeg : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchesDjpeg, PixelForPixel)
{
    if (!HaveTool(ZD_DJPEG))
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    const ScratchFolder dir;
    const Bytes jpeg = GetParam().jpeg(dir);
    if (jpeg.empty())
        GTEST_SKIP() << "the tool that makes this file is not installed";
    WriteBytes(dir / "frame.jpg", jpeg);
    ASSERT_TRUE(RunShell(Quoted(ZD_DJPEG) + " -outfile " + Quoted(dir / "frame.pnm") + " " + Quoted(dir / "frame.jpg")));
    const auto reference = ParsePnm(ReadBytes(dir / "frame.pnm"));
    ASSERT_TRUE(reference);

    JpegDecoder decoder;
    Bitmap bmp;
    decoder.decode(jpeg.data(), jpeg.size(), bmp);
    EXPECT_EQ(bmp.format == PixelFormat::Grey8 ? "P5" : "P6", reference->magic);
    EXPECT_EQ(bmp.width, reference->width);
    EXPECT_EQ(bmp.height, reference->height);
    EXPECT_TRUE(Packed(bmp) == reference->pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MatchesDjpeg,
    testing::Values(
        MatchCase{"Cmyk", [](const ScratchFolder &) { return EncodeWithLibjpeg({61, 43, JCS_CMYK, false, {}}); }},
        MatchCase{"Ycck", [](const ScratchFolder &) { return EncodeWithLibjpeg({61, 43, JCS_YCCK, false, {}}); }},
        MatchCase{"YcckProgressive", [](const ScratchFolder &) { return EncodeWithLibjpeg({77, 50, JCS_YCCK, true, {}}); }},
        MatchCase{"CmykFromImageMagick",
                  [](const ScratchFolder &dir) {
                      return FromTool(dir, ZD_CONVERT, Quoted(SourcePicture(dir)) + " -colorspace CMYK jpg:-");
                  }},
        MatchCase{"CjpegProgressive",
                  [](const ScratchFolder &dir) { return FromTool(dir, ZD_CJPEG, "-progressive " + Quoted(SourcePicture(dir))); }},
        MatchCase{"JpegtranProgressive",
                  [](const ScratchFolder &dir) {
                      const Bytes baseline = Jpeg(Footage(203, 117, 9), 85);
                      WriteBytes(dir / "baseline.jpg", baseline);
                      return FromTool(dir, ZD_JPEGTRAN, "-progressive " + Quoted(dir / "baseline.jpg"));
                  }},
        MatchCase{"ImageMagickInterlaced",
                  [](const ScratchFolder &dir) {
                      return FromTool(dir, ZD_CONVERT, Quoted(SourcePicture(dir)) + " -interlace JPEG jpg:-");
                  }},
        MatchCase{"CustomScanScript",
                  [](const ScratchFolder &dir) {
                      std::ofstream(dir / "scans.txt") << kScanScript;
                      return FromTool(dir, ZD_CJPEG, "-scans " + Quoted(dir / "scans.txt") + " " + Quoted(SourcePicture(dir)));
                  }},
        MatchCase{"DeepestRefinementColour",
                  [](const ScratchFolder &) { return EncodeWithLibjpeg({96, 80, JCS_YCbCr, false, DeepestRefinement(3)}); }},
        MatchCase{"DeepestRefinementGrey",
                  [](const ScratchFolder &) { return EncodeWithLibjpeg({96, 80, JCS_GRAYSCALE, false, DeepestRefinement(1)}); }},
        MatchCase{"EveryCoefficientInItsOwnScan",
                  [](const ScratchFolder &) { return EncodeWithLibjpeg({64, 64, JCS_GRAYSCALE, false, OneCoefficientScans()}); }}),
    [](const testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

} // namespace
