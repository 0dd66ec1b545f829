// The reader instance beneath the vread facade: why it refuses a file, what it
// keeps of a huge index, and how it bounds a frame's size (the writer keeps to
// the same bound). Then the decoder's options for display pictures: DCT scale
// for an area, cancellation, and the warnings and wording that tools report.

#include "container/ContainerWriter.h"
#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "container/Reader.h"
#include "runtime/Exceptions.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace zdtest;

namespace {

Container OneFrame()
{
    Container c;
    c.addFrame(SolidRgbJpeg(16, 16, 10, 20, 30));
    return c;
}

} // namespace

// Every way an open fails names the file and the reason in words.
TEST(Reader, RefusalSaysWhy)
{
    Container badSignature = OneFrame();
    badSignature.signature = "KQCAX";
    Container negative = OneFrame();
    negative.frameCount = -5;
    Container tooMany = OneFrame();
    tooMany.frameCount = 0x7FFFFFFF;
    const TempFile wrong(badSignature.build()), shortFile(Bytes(20, 'K')), neg(negative.build()),
        huge(tooMany.build());
    struct Case {
        std::string path;
        std::int32_t result;
        const char *says;
    };
    const std::string missing = MissingPath();
    const Case cases[] = {
        {wrong.path(), -1, "does not start with \"KQCAM\""},
        {shortFile.path(), -2, "20 bytes, shorter than the 32-byte header"},
        {neg.path(), -2, "frame count -5 is negative"},
        {huge.path(), -2, "too large to index"},
        {missing, -2, "No such file or directory"},
        {std::filesystem::temp_directory_path().string(), -2, "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        zd::container::Reader reader;
        EXPECT_EQ(reader.open(c.path), c.result);
        EXPECT_NE(reader.refusal().find(c.says), std::string::npos) << reader.refusal();
        EXPECT_NE(reader.refusal().find(c.path), std::string::npos) << reader.refusal();
    }
    zd::container::Reader reader;
    const TempFile good(OneFrame().build());
    ASSERT_EQ(reader.open(good.path()), 0);
    EXPECT_TRUE(reader.refusal().empty());
}

// A header may claim up to 178 million entries; only the 65,536 a frame number
// reaches are kept, and the full count is still reported.
TEST(Reader, KeepsOnlyTheReachableIndex)
{
    Container c;
    const Bytes jpeg = SolidRgbJpeg(8, 8, 200, 0, 0);
    c.addFrame(jpeg);
    // Entries up to 65,537, all pointing at the one frame.
    for (std::uint32_t i = 1; i < zd::container::kMaxIndexEntries + 2; ++i)
        c.entries.push_back({0, static_cast<std::uint32_t>(jpeg.size())});
    c.frameCount = static_cast<std::int32_t>(c.entries.size());
    const TempFile file(c.build());
    zd::container::Reader reader;
    ASSERT_EQ(reader.open(file.path(), zd::container::Reader::Lock::Shared), 0);
    EXPECT_EQ(reader.header().frameCount(), static_cast<std::int32_t>(zd::container::kMaxIndexEntries + 2));
    EXPECT_EQ(reader.frameCount(), 2) << "the low 16 bits, as always";
    EXPECT_EQ(reader.indexEntry(zd::container::kMaxIndexEntries - 1).frameSize, jpeg.size());
    EXPECT_EQ(reader.indexEntry(zd::container::kMaxIndexEntries).frameSize, 0u);
    zd::container::Bitmap b;
    reader.getFrame(65535, b);
    EXPECT_EQ(b.width, 8);
}

// A FrameSize near 4 GiB over a sparse file is a read error before anything is
// allocated for it; the reader stays usable.
TEST(Reader, OversizedFrameIsAReadErrorWithoutAllocating)
{
    Container c = OneFrame();
    c.entries.push_back({0, 0xFFFFFF00u});
    const TempFile file(c.build());
    {
        // Make the file long enough to hold the claimed frame, sparsely.
        std::filesystem::resize_file(file.path(), std::uintmax_t{0x100000000} + 64);
    }
    zd::container::Reader reader;
    ASSERT_EQ(reader.open(file.path(), zd::container::Reader::Lock::Shared), 0);
    zd::container::Bitmap b;
    const std::size_t before = HeapInUse();
    try {
        reader.getFrame(1, b);
        FAIL() << "no error";
    } catch (const zd::EReadError &e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_LT(HeapInUse(), before + (1u << 20));
    std::vector<std::uint8_t> bytes;
    EXPECT_THROW(reader.readFrameData(1, bytes), zd::EReadError);
    reader.getFrame(0, b);
    EXPECT_EQ(b.width, 16);
}

// The writer refuses a frame the reader would refuse, counting all of its
// pieces, and leaves no container behind: it would only fail in the player.
TEST(ContainerWriter, RefusesAFrameTheReaderWouldRefuse)
{
    const std::string path = MissingPath();
    {
        zd::container::ContainerWriter writer(path, 25);
        const Bytes jpeg = SolidRgbJpeg(16, 16, 10, 20, 30);
        writer.addFrame(jpeg.data(), jpeg.size());
        writer.beginFrame();
        writer.appendToFrame(jpeg.data(), 16);
        // Never read: the size alone is refused, before anything is written.
        const auto rest = std::make_unique_for_overwrite<std::uint8_t[]>(zd::container::kMaxFrameBytes);
        try {
            writer.appendToFrame(rest.get(), zd::container::kMaxFrameBytes - 15);
            FAIL() << "no error";
        } catch (const zd::Exception &e) {
            EXPECT_NE(std::string(e.what()).find("frame 1 is too large"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The scale for an area: at least twice the area in both directions before any
// reduction, then the smallest of 1/2, 1/4, 1/8 that still covers it.
TEST(DecodeOptions, CoverScaleForAnArea)
{
    struct Case {
        int width, height, areaW, areaH, scale;
    };
    const Case cases[] = {
        {1920, 1080, 630, 354, 2}, {3840, 2160, 630, 354, 4}, {3840, 2160, 1014, 600, 2},
        {1920, 1080, 1014, 600, 1}, {320, 180, 630, 354, 1},   {5120, 2880, 630, 354, 8},
        {1920, 700, 630, 354, 1},  // twice as wide, but not twice as tall
        {2528, 1416, 632, 354, 4}, // exactly four times: still covers
    };
    zd::container::JpegDecoder decoder;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.areaW << "x" << c.areaH);
        const Bytes jpeg = Jpeg(SolidRgb(c.width, c.height, 1, 2, 3), 50);
        zd::container::DecodeOptions options;
        options.coverWidth = c.areaW;
        options.coverHeight = c.areaH;
        zd::container::Bitmap b;
        decoder.decode(jpeg.data(), jpeg.size(), b, options);
        EXPECT_EQ(decoder.lastScaleDenom(), c.scale);
        EXPECT_EQ(b.width, (c.width + c.scale - 1) / c.scale);
        EXPECT_GE(b.width, std::min(c.width, c.areaW));
        EXPECT_GE(b.height, std::min(c.height, c.areaH));
        EXPECT_EQ(decoder.lastImageWidth(), c.width);
    }
}

// A cancelled decode fails with its own error, leaves the target alone, and the
// decoder decodes the next frame normally.
TEST(DecodeOptions, CancelledDecodeLeavesTheDecoderReady)
{
    const Bytes big = Jpeg(Gradient(1024, 768, zd::container::PixelFormat::Rgb24), 90, true);
    zd::container::JpegDecoder decoder;
    zd::container::Bitmap b;
    std::atomic<bool> cancel{true};
    zd::container::DecodeOptions options;
    options.cancel = &cancel;
    EXPECT_THROW(decoder.decode(big.data(), big.size(), b, options), zd::container::EDecodeCancelled);
    EXPECT_TRUE(b.isEmpty());
    cancel = false;
    decoder.decode(big.data(), big.size(), b, options);
    EXPECT_EQ(b.width, 1024);
}

// A frame cut short decodes (the player shows what there is), but the decoder
// keeps libjpeg's warning in its own words; an error carries them too.
TEST(DecodeOptions, WarningsAndErrorWording)
{
    Bytes cut = Jpeg(Gradient(64, 64, zd::container::PixelFormat::Rgb24));
    cut.resize(cut.size() / 2);
    zd::container::JpegDecoder decoder;
    zd::container::Bitmap b;
    decoder.decode(cut.data(), cut.size(), b);
    ASSERT_GE(decoder.warningCount(), 1u);
    EXPECT_NE(decoder.warnings().front().text.find("Premature end of JPEG file"), std::string::npos)
        << decoder.warnings().front().text;

    const Bytes text{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    try {
        decoder.decode(text.data(), text.size(), b);
        FAIL() << "no error";
    } catch (const zd::container::EJPEG &e) {
        EXPECT_STREQ(e.what(), "JPEG error #53");
        EXPECT_NE(e.detail().find("Not a JPEG file"), std::string::npos) << e.detail();
    }
    EXPECT_EQ(decoder.warningCount(), 0u) << "warnings belong to one decode";
    EXPECT_NE(zd::container::JpegMessageText(53).find("Not a JPEG file"), std::string::npos);
}
