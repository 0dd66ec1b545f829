// kqc extract: decoded pixels match libjpeg's own djpeg, and broken frames fail
// with the reader's message.

#include "KqcRunner.h"

#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#ifdef KQC_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

using namespace zdtest;
using zd::container::PixelFormat;

namespace {

bool haveDjpeg()
{
    return std::strlen(KQC_DJPEG) > 0 && Exists(KQC_DJPEG);
}

// What djpeg, run with its default settings, writes for these JPEG bytes.
zdtest::Bytes djpegOutput(const zdtest::Bytes &jpeg, const ScratchFolder &dir)
{
    WriteFile(dir / "ref.jpg", jpeg);
    // djpeg exits with 2 after a warning (such as data ending early) but still
    // writes the picture, which is what the comparison needs.
    RunProgram(KQC_DJPEG, {"-outfile", dir / "ref.pnm", dir / "ref.jpg"});
    return ReadFile(dir / "ref.pnm");
}

zdtest::Bytes cutShort(zdtest::Bytes jpeg)
{
    jpeg.resize(jpeg.size() * 3 / 5);
    return jpeg;
}

struct PixelCase {
    const char *label;
    zdtest::Bytes (*make)();
    const char *magic;
};
void PrintTo(const PixelCase &c, std::ostream *os)
{
    *os << c.label;
}


const PixelCase kPixelCases[] = {
    {"Colour", [] { return zdtest::Jpeg(zdtest::Gradient(67, 45, PixelFormat::Rgb24, 3), 75); }, "P6"},
    {"Greyscale", [] { return zdtest::Jpeg(zdtest::Gradient(41, 33, PixelFormat::Grey8, 1), 80); }, "P5"},
    {"Progressive", [] { return zdtest::Jpeg(zdtest::Gradient(64, 48, PixelFormat::Rgb24, 5), 85, true); },
     "P6"},
    {"CutShort", [] { return cutShort(zdtest::Jpeg(zdtest::Gradient(96, 64, PixelFormat::Rgb24, 2), 95)); },
     "P6"},
    {"ProgressiveCutShort",
     [] { return cutShort(zdtest::Jpeg(zdtest::Gradient(96, 64, PixelFormat::Rgb24, 7), 95, true)); }, "P6"},
};

class ExtractPixels : public testing::TestWithParam<PixelCase> {};

TEST_P(ExtractPixels, NetpbmEqualsDjpegByteForByte)
{
    if (!haveDjpeg())
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    ScratchFolder dir;
    const zdtest::Bytes jpeg = GetParam().make();
    zdtest::Container c;
    c.addFrame(zdtest::Jpeg(zdtest::SolidRgb(8, 8, 1, 2, 3)));
    c.addFrame(jpeg);
    const zdtest::TempFile file(c.build());

    const Outcome run = RunKqc({"extract", file.path(), "1", dir / "frame.ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const zdtest::Bytes ours = ReadFile(dir / "frame.ppm");
    const zdtest::Bytes reference = djpegOutput(jpeg, dir);
    ASSERT_FALSE(reference.empty());
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(std::string(ours.begin(), ours.begin() + 2), GetParam().magic);
    EXPECT_TRUE(ours == reference) << "kqc wrote " << ours.size() << " bytes, djpeg " << reference.size();
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractPixels, testing::ValuesIn(kPixelCases),
                         [](const testing::TestParamInfo<PixelCase> &info) { return std::string(info.param.label); });

#ifdef KQC_TEST_HAVE_ZLIB
std::uint32_t be32(const zdtest::Bytes &b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Reads an 8-bit, non-interlaced PNG back into a PNM with djpeg's layout,
// checking every chunk's CRC on the way.
zdtest::Bytes pngToPnm(const zdtest::Bytes &png)
{
    const zdtest::Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(png.size() > 8 && std::equal(signature.begin(), signature.end(), png.begin()));
    std::uint32_t width = 0, height = 0, channels = 0;
    zdtest::Bytes idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, png.data() + at + 4, length + 4));
        EXPECT_EQ(crc, be32(png, at + 8 + length)) << type;
        if (type == "IHDR") {
            width = be32(png, at + 8);
            height = be32(png, at + 12);
            EXPECT_EQ(png[at + 16], 8);
            channels = png[at + 17] == 2 ? 3 : 1;
            EXPECT_EQ(png[at + 20], 0); // not interlaced
        } else if (type == "IDAT") {
            idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    const std::size_t row = width * channels;
    zdtest::Bytes raw((row + 1) * height);
    uLongf rawSize = raw.size();
    EXPECT_EQ(::uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    const std::string header =
        std::string(channels == 3 ? "P6" : "P5") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    zdtest::Bytes pnm(header.begin(), header.end());
    for (std::size_t y = 0; y < height; ++y) {
        EXPECT_EQ(raw[y * (row + 1)], 0) << "filter of row " << y;
        pnm.insert(pnm.end(), raw.begin() + y * (row + 1) + 1, raw.begin() + (y + 1) * (row + 1));
    }
    return pnm;
}

TEST(ExtractPng, HoldsTheSamePixelsAsDjpeg)
{
    if (!haveDjpeg())
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    for (const PixelCase &c : {kPixelCases[0], kPixelCases[1]}) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir;
        const zdtest::Bytes jpeg = c.make();
        zdtest::Container container;
        container.addFrame(jpeg);
        const zdtest::TempFile file(container.build());
        const Outcome run = RunKqc({"extract", file.path(), "0", dir / "frame.PNG"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(pngToPnm(ReadFile(dir / "frame.PNG")) == djpegOutput(jpeg, dir));
    }
}

// Each frame a flat colour of its own, so a thumbnail shows which one it is.
zdtest::Bytes solidClip(int frames, int width, int height)
{
    zdtest::Container c;
    for (int i = 0; i < frames; ++i)
        c.addFrame(zdtest::SolidRgbJpeg(width, height, static_cast<std::uint8_t>(10 * i), 100, 200, i % 2 == 1));
    return c.build();
}

// The colour in the middle of a PNG, through the same reader as above.
std::array<int, 3> middleColour(const zdtest::Bytes &png, int &width, int &height)
{
    const zdtest::Bytes pnm = pngToPnm(png);
    const std::string text(pnm.begin(), pnm.end());
    std::sscanf(text.c_str(), "P6 %d %d", &width, &height);
    const std::size_t pixels = text.find("255\n") + 4;
    const std::size_t at = pixels + (static_cast<std::size_t>(height / 2) * width + width / 2) * 3;
    return {pnm[at], pnm[at + 1], pnm[at + 2]};
}

// A thumbnail of a known clip: frame 2 of 20 (10% in), shrunk to fit --size
// with the aspect ratio kept; a frame that does not decode gives way to the
// one before it.
TEST(Thumbnail, ShowsTheFrameTenPercentInScaledToFit)
{
    ScratchFolder dir;
    const zdtest::TempFile clip(solidClip(20, 640, 360));
    struct Case {
        const char *size;
        int width, height;
    };
    for (const Case &c : {Case{nullptr, 256, 144}, Case{"100", 100, 56}, Case{"1024", 640, 360}}) {
        SCOPED_TRACE(c.size ? c.size : "default");
        std::vector<std::string> args = {"thumbnail", clip.path(), dir / "t.png"};
        if (c.size)
            args.insert(args.end(), {"--size", c.size});
        const Outcome run = RunKqc(args);
        ASSERT_EQ(run.status, 0) << run.err;
        int width = 0, height = 0;
        const std::array<int, 3> rgb = middleColour(ReadFile(dir / "t.png"), width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_NEAR(rgb[0], 20, 3);
        EXPECT_NEAR(rgb[1], 100, 3);
        EXPECT_NEAR(rgb[2], 200, 3);
    }

    zdtest::Container broken;
    for (int i = 0; i < 20; ++i)
        broken.addFrame(zdtest::SolidRgbJpeg(64, 32, static_cast<std::uint8_t>(10 * i), 100, 200));
    broken.entries[2].frameSize = 0;
    const zdtest::TempFile brokenClip(broken.build());
    ASSERT_EQ(RunKqc({"thumbnail", brokenClip.path(), dir / "b.png"}).status, 0);
    int width = 0, height = 0;
    EXPECT_NEAR(middleColour(ReadFile(dir / "b.png"), width, height)[0], 10, 3);
    EXPECT_EQ(width, 64);

    // Nothing that decodes: a failure, and no picture.
    broken.entries[1].frameSize = broken.entries[0].frameSize = 0;
    const zdtest::TempFile hopeless(broken.build());
    const Outcome run = RunKqc({"thumbnail", hopeless.path(), dir / "h.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("JPEG error #53"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir / "h.png"));
}

// The last scan header names a component the frame does not have, so libjpeg
// decodes every scan before it and only then fails.
zdtest::Bytes withBrokenLastScan(zdtest::Bytes jpeg)
{
    std::size_t lastScan = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastScan = i;
    jpeg[lastScan + 5] = 0x77;
    return jpeg;
}

// Many index entries that all point at one frame.
zdtest::Bytes oneFrameMany(const zdtest::Bytes &jpeg, int entries)
{
    zdtest::Container c;
    c.addFrame(jpeg);
    c.entries.resize(static_cast<std::size_t>(entries), c.entries.front());
    return c.build();
}

// Whatever a file holds, a thumbnail costs no more than its budget in all:
// a frame too large for its memory is passed over unread, and frames that
// fail after costly decoding use up one shared allowance, after which the
// command gives up instead of trying on. A real 4K clip stays within it.
TEST(Thumbnail, StaysWithinItsBudgetWhateverTheFileHolds)
{
    ScratchFolder dir;
    // A progressive 8192x5120 frame: its coefficients alone are 240 MB.
    const zdtest::TempFile huge(oneFrameMany(
        withBrokenLastScan(WithDeclaredSize(Jpeg(Gradient(64, 40, PixelFormat::Rgb24), 90, true), 8192, 5120)), 320));
    Outcome run = RunKqc({"thumbnail", huge.path(), dir / "h.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("more than the 64 MB a thumbnail may use"), std::string::npos) << run.err;

    // Each attempt at this frame costs nearly the 16 passes the decoder allows
    // a frame, then fails: the shared budget ends the search after a few.
    const zdtest::TempFile costly(
        oneFrameMany(withBrokenLastScan(WithExtraScans(Jpeg(Gradient(1024, 1024, PixelFormat::Grey8), 90, true), 13)),
                     320));
    run = RunKqc({"thumbnail", costly.path(), dir / "c.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("within a thumbnail's budget"), std::string::npos) << run.err;
    unsigned tried = 0;
    ASSERT_EQ(std::sscanf(run.err.c_str() + run.err.find("budget (") + 8, "%u frames tried", &tried), 1) << run.err;
    EXPECT_LT(tried, 12u);
    EXPECT_FALSE(Exists(dir / "h.png") || Exists(dir / "c.png"));

    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive 4K" : "baseline 4K");
        const zdtest::TempFile clip(
            oneFrameMany(Jpeg(Gradient(3840, 2160, PixelFormat::Rgb24), 90, progressive), 20));
        run = RunKqc({"thumbnail", clip.path(), dir / "k.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        int width = 0, height = 0;
        middleColour(ReadFile(dir / "k.png"), width, height);
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 144);
    }
}
#endif

// .jpg and .jpeg take the stored bytes as they are; other names are refused
// before anything is read or written.
TEST(Extract, JpegIsTheStoredBytesAndUnknownExtensionsAreRefused)
{
    ScratchFolder dir;
    const zdtest::Bytes frame = zdtest::Jpeg(zdtest::Gradient(33, 17, PixelFormat::Rgb24, 4), 60, true);
    zdtest::Container c;
    c.addFrame(zdtest::SolidRgbJpeg(8, 8, 1, 2, 3));
    c.addFrame(frame);
    const zdtest::TempFile file(c.build());
    for (const char *name : {"f.jpg", "f.JPEG"}) {
        ASSERT_EQ(RunKqc({"extract", file.path(), "1", dir / name}).status, 0);
        EXPECT_TRUE(ReadFile(dir / name) == frame) << name;
    }
    for (const char *name : {"f.gif", "f", "f.jpg.txt"}) {
        const Outcome run = RunKqc({"extract", file.path(), "1", dir / name});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find("OUT must end in .jpg, .jpeg, .png, .ppm, .pgm or .pnm"), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f.JPEG", "f.jpg"}));
}

struct BrokenCase {
    const char *label;
    void (*breakIt)(zdtest::Container &);
    const char *message;
};
void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.label;
}


class ExtractBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(ExtractBroken, PrintsTheReaderErrorAndWritesNothing)
{
    zdtest::Container c;
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, 200, 10, 10));
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, 10, 200, 10));
    GetParam().breakIt(c);
    const zdtest::TempFile file(c.build());
    ScratchFolder dir;

    const Outcome run = RunKqc({"extract", file.path(), "1", dir / "out.ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(file.path()), std::string::npos) << run.err;
    EXPECT_TRUE(dir.names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractBroken,
    testing::Values(
        BrokenCase{"SizeZero", [](zdtest::Container &c) { c.entries[1].frameSize = 0; }, "JPEG error #53"},
        BrokenCase{"NotJpeg", [](zdtest::Container &c) { c.entries[1].frameOffset += 2; c.entries[1].frameSize -= 2; },
                   "JPEG error #53"},
        BrokenCase{"RunsPastTheEnd", [](zdtest::Container &c) { c.entries[1].frameSize = 1u << 20; },
                   "Stream read error"},
        BrokenCase{"OffsetPastTheEnd", [](zdtest::Container &c) { c.entries[1].frameOffset = 0xFFFFFF00u; },
                   "Stream read error"},
        BrokenCase{"BeyondTheIndex", [](zdtest::Container &c) { c.entries.pop_back(); c.frameCount = 1; },
                   "there is no frame 1"}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.label); });

} // namespace
