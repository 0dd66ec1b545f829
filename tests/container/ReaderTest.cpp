// The reader instance beneath the vread facade: why it refuses a file, what it
// says of a file it opens but a player cannot use, long recordings, what it
// keeps of a huge index, and how it bounds a frame's size (the writer keeps to
// the same bound). Then the decoder's options for display pictures: DCT scale
// for an area, cancellation, and the warnings and wording that tools report.

#include "container/ContainerWriter.h"
#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "container/Reader.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>

using namespace zdtest;

namespace {

Container OneFrame()
{
    Container c;
    c.addFrame(SolidRgbJpeg(16, 16, 10, 20, 30));
    return c;
}

// The first bytes of an MP4 file: its ftyp box, whose brands put "isom" where
// a container keeps its frame count (1,836,020,585 read that way).
Bytes Mp4Start()
{
    const char box[] = "\0\0\0\x20" "ftypisom\0\0\x02\0" "isomiso2avc1mp41" "\0\0\0\x08" "free";
    Bytes bytes(box, box + sizeof box - 1);
    bytes.resize(600, 0x11);
    return bytes;
}

std::size_t OpenDescriptors()
{
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

bool HeldExclusively(const std::string &path)
{
    try {
        zd::FileStream other(path);
        return false;
    } catch (const zd::EFOpenError &) {
        return true;
    }
}

} // namespace

// Every way an open fails gives the reader's own reason, naming the file, and
// leaves nothing open: no lock on the file, and nothing the reader still reads.
TEST(Reader, RefusalSaysWhyAndHoldsNothing)
{
    using Outcome = zd::container::OpenResult::Outcome;
    Container badSignature = OneFrame();
    badSignature.signature = "KQCAX";
    Container negative = OneFrame();
    negative.frameCount = -5;
    Container tooMany = OneFrame();
    tooMany.frameCount = 0x7FFFFFFF;
    Bytes cutHeader = OneFrame().build();
    cutHeader.resize(20);
    const TempFile wrong(badSignature.build()), mp4(Mp4Start(), ".mp4"), empty(Bytes{}), shortFile(Bytes(20, 'K')),
        cut(cutHeader), neg(negative.build()), huge(tooMany.build()), busy(OneFrame().build());
    zd::container::Reader holder;
    ASSERT_TRUE(holder.open(busy.path()).opened());
    struct Case {
        std::string path;
        Outcome outcome;
        std::int32_t code; // what the frame reader's OpenContainer returns
        const char *says;
    };
    const std::string missing = MissingPath();
    const std::string folder = std::filesystem::temp_directory_path().string();
    const Case cases[] = {
        {wrong.path(), Outcome::NotContainer, -1, ": not a .kqc container (it does not start with \"KQCAM\")"},
        // The signature is judged before the count, which would not fit an index.
        {mp4.path(), Outcome::NotContainer, -2, ": not a .kqc container (it does not start with \"KQCAM\")"},
        {empty.path(), Outcome::NotContainer, -2, ": not a .kqc container (the file is empty)"},
        {shortFile.path(), Outcome::NotContainer, -2, ": not a .kqc container"},
        {cut.path(), Outcome::HeaderCutOff, -2, ": its header is cut off: the file ends after 20 of its 32 bytes"},
        {neg.path(), Outcome::NegativeCount, -2, ": its frame count -5 is negative"},
        {huge.path(), Outcome::IndexTooLarge, -2, ": its frame count 2147483647 is too large to index"},
        {missing, Outcome::Missing, -2, ": no such file"},
        {folder, Outcome::Folder, -2, ": is a folder"},
        {busy.path(), Outcome::InUse, -2, ": is in use by another program"},
    };
    zd::container::Reader reader;
    const std::size_t descriptors = OpenDescriptors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const zd::container::OpenResult result = reader.open(c.path);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.reason.rfind(c.path + c.says, 0), 0u) << result.reason;
        EXPECT_FALSE(reader.isOpen());
        EXPECT_EQ(reader.frameCount(), 0u);
        if (c.path != busy.path() && std::filesystem::is_regular_file(c.path)) {
            EXPECT_FALSE(HeldExclusively(c.path)) << "a refused file stays locked";
        }
        std::vector<std::uint8_t> bytes;
        EXPECT_THROW(reader.readFrameData(0, bytes), zd::EStreamError);
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a refused file stays open";
    }

    // A refusal also lets go of the file an earlier open held.
    const TempFile good(OneFrame().build());
    ASSERT_TRUE(reader.open(good.path()).opened());
    EXPECT_TRUE(HeldExclusively(good.path()));
    EXPECT_FALSE(reader.open(mp4.path()).opened());
    EXPECT_FALSE(HeldExclusively(good.path()));
}

// What an opened file still keeps from a player, in the reader's own words:
// a rate of 0, and an index that looks missing or damaged, with the way out.
TEST(Reader, OpenedButUnplayableOrIndexInTrouble)
{
    const Bytes jpeg = SolidRgbJpeg(8, 8, 200, 0, 0);
    const auto twoFrames = [&] {
        Container c;
        c.addFrame(jpeg);
        c.addFrame(jpeg);
        return c;
    };
    struct Case {
        const char *name;
        std::function<void(Container &)> change;
        const char *unplayable; // empty: none
        const char *trouble;    // empty: none
    };
    const Case cases[] = {
        {"Sound", [](Container &) {}, "", ""},
        {"NoFramesHeaderOnly", [](Container &c) { c.frameCount = 0; c.truncateTo = 32; }, "", ""},
        {"RateZero", [](Container &c) { c.rate = 0; }, ": its frame rate is 0 frames per second, so it cannot be played", ""},
        {"NeverWrittenIndex", [](Container &c) { c.frameCount = 0; c.indexOffset = 0; c.entries.clear(); }, "",
         ": its index looks missing: the header counts no frames, but "},
        {"IndexOffsetZero", [](Container &c) { c.indexOffset = 0; c.frameCount = 2; c.entries.clear(); }, "",
         ": its index looks missing: the header places it at byte 0, inside the header"},
        {"IndexPastEnd", [](Container &c) { c.indexOffset = 0xFFFFFF00u; }, "",
         ": its index looks missing: the header places it at byte 4294967040, past the end of the file"},
        {"IndexCutOff", [](Container &c) { c.truncateTo = c.naturalIndexOffset() + 16; }, "",
         ": its index looks damaged: the file ends after 16 of its 24 bytes"},
        {"EntryPastEnd", [](Container &c) { c.entries[1].frameOffset = 0x7FFFFFF0; }, "",
         ": its index looks damaged: 1 of its 2 entries point outside the frame data (the first is entry 1)"},
        {"EntrySizeZero", [](Container &c) { c.entries[0].frameSize = 0; }, "",
         ": its index looks damaged: 1 of its 2 entries point outside the frame data (the first is entry 0)"},
        {"EntryAtGarbage", [](Container &c) { c.entries[1].frameOffset += 7; c.entries[1].frameSize -= 7; }, "",
         ": its index looks damaged: entry 1 points at bytes that do not start a JPEG frame"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Container container = twoFrames();
        c.change(container);
        const TempFile file(container.build());
        zd::container::Reader reader;
        const zd::container::OpenResult result = reader.open(file.path());
        ASSERT_TRUE(result.opened()) << result.reason;
        EXPECT_EQ(result.code, 0);
        EXPECT_TRUE(result.reason.empty());
        if (*c.unplayable)
            EXPECT_EQ(result.unplayable, file.path() + c.unplayable);
        else
            EXPECT_EQ(result.unplayable, "");
        if (*c.trouble) {
            EXPECT_EQ(result.indexTrouble.rfind(file.path() + c.trouble, 0), 0u) << result.indexTrouble;
            EXPECT_NE(result.indexTrouble.find("kqc repair"), std::string::npos) << result.indexTrouble;
        } else {
            EXPECT_EQ(result.indexTrouble, "");
        }
    }
}

// A long recording is read whole: frames are counted and numbered in 32 bits,
// and every frame past 65,535 is there. Tiny frames (each its own number)
// keep the file near a megabyte; the last one is a real picture.
TEST(Reader, ReadsARecordingPastSixteenBitsWhole)
{
    constexpr std::uint32_t kFrames = 70000;
    const std::string path = MissingPath();
    const Bytes jpeg = SolidRgbJpeg(8, 8, 0, 255, 0);
    {
        zd::container::ContainerWriter writer(path, 25);
        for (std::uint32_t i = 0; i + 1 < kFrames; ++i) {
            std::uint8_t number[4];
            zd::container::PutLe32(number, i);
            writer.addFrame(number, sizeof number);
        }
        writer.addFrame(jpeg.data(), jpeg.size());
        writer.finish();
    }
    zd::container::Reader reader;
    const zd::container::OpenResult result = reader.open(path, zd::container::Reader::Lock::Shared);
    ASSERT_TRUE(result.opened()) << result.reason;
    EXPECT_EQ(reader.frameCount(), kFrames);
    EXPECT_EQ(reader.storedEntries(), kFrames);
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t i : {0u, 65535u, 65536u, 65537u, 69998u}) {
        SCOPED_TRACE(i);
        reader.readFrameData(i, bytes);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(zd::container::ReadLe32(bytes.data()), i);
    }
    zd::container::Bitmap b;
    reader.getFrame(kFrames - 1, b);
    EXPECT_EQ(b.width, 8);
    EXPECT_GT(b.pixels.at(1), 200);
    // Past the count there is nothing, and the bitmap stays as it was.
    EXPECT_FALSE(reader.readDecodable(kFrames, bytes));
    std::filesystem::remove(path);
}

// A header may claim 178 million entries; only those the file holds cost
// memory, and the full count is still reported.
TEST(Reader, IndexMemoryFollowsTheData)
{
    Container c;
    const Bytes jpeg = SolidRgbJpeg(8, 8, 200, 0, 0);
    c.addFrame(jpeg);
    c.addFrame(jpeg);
    c.frameCount = static_cast<std::int32_t>(zd::container::kMaxIndexEntries);
    const TempFile file(c.build());
    zd::container::Reader reader;
    const std::size_t before = HeapInUse();
    const zd::container::OpenResult result = reader.open(file.path(), zd::container::Reader::Lock::Shared);
    ASSERT_TRUE(result.opened()) << result.reason;
    EXPECT_LT(HeapInUse(), before + (1u << 20));
    EXPECT_EQ(reader.frameCount(), zd::container::kMaxIndexEntries);
    EXPECT_EQ(reader.storedEntries(), 2u);
    EXPECT_EQ(reader.indexEntry(1).frameSize, jpeg.size());
    EXPECT_EQ(reader.indexEntry(2).frameSize, 0u);
    EXPECT_EQ(reader.indexEntry(zd::container::kMaxIndexEntries - 1).frameSize, 0u);
    EXPECT_NE(result.indexTrouble.find("looks damaged"), std::string::npos) << result.indexTrouble;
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
    ASSERT_TRUE(reader.open(file.path(), zd::container::Reader::Lock::Shared).opened());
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
