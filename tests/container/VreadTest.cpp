/*
 * Exercises the vread container reader through its free functions, which share one reader for the
 * whole process. Tests build a container in memory, write it to a temporary file, open it and
 * compare result codes, index entries, decoded pixels or error text. Opening comes before any
 * other call, because the count, rate and index stay readable after a close and could otherwise
 * come from an earlier test. Failures are turned into text, so one table can hold successes and
 * errors alike. Lock checks open the file as another program would, and heap checks bound what a
 * hostile-looking size may cost.
 */
#include "container/JpegDecoder.h"
#include "container/vread.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "tests/runtime/LockProbe.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace zdtest;
using zd::container::Bitmap;
using zd::container::PixelFormat;

namespace {

class VreadTest : public testing::Test {
protected:
    // Closing on both sides means a test that stops early at an ASSERT can't leave its file held
    // for the next one. It doesn't reset the count, rate or index, so a test must open its own
    // container before checking those.
    void SetUp() override { vread::CloseContainer(); }
    void TearDown() override { vread::CloseContainer(); }
};

// What GetFrame did, as one comparable text: "ok", or the error's class and message.
std::string Outcome(std::uint16_t index, Bitmap &bmp)
{
    // Only these three classes become text. Any other exception leaves this function and fails the
    // test. "ok" means no more than that GetFrame returned, which it also does, without drawing,
    // for an index past the count.
    try {
        vread::GetFrame(index, bmp);
        return "ok";
    } catch (const zd::container::EJPEG &e) {
        return "EJPEG: " + e.message();
    } catch (const zd::EReadError &e) {
        return "EReadError: " + e.message();
    } catch (const zd::EStreamError &e) {
        return "EStreamError: " + e.message();
    }
}

// The reader's lock keeps other programs out; this process's own openers share it.
bool HeldByReader(const std::string &path)
{
    // Any failure to open counts as held, so the path must name a file that exists.
    return !zdtest::OpenElsewhere(path).opened;
}

// Both helpers look at the first pixel only, which is enough for solid pictures. at() throws on an
// empty bitmap instead of reading out of bounds.
int Red(const Bitmap &b) { return b.pixels.at(0); }
int Green(const Bitmap &b) { return b.pixels.at(1); }

struct OpenCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // characters GoogleTest accepts there.
    const char *name;
    // A function rather than a finished container, so the fixture is built when its test runs, not
    // while the tests are being registered.
    std::function<Container()> container;
    std::int32_t result;
};

class OpensContainer : public VreadTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpensContainer, WithResult)
{
    // A named local keeps the temporary file in existence for the whole of the open below.
    const TempFile file(GetParam().container().build());
    EXPECT_EQ(vread::OpenContainer(file.path()), GetParam().result);
}

Container OneFrame()
{
    Container c;
    c.addFrame(SolidRgbJpeg(16, 16, 255, 0, 0));
    return c;
}

// Applies one change to a fresh one-frame container, so each table row differs from a container
// that opens with 0 only in what its lambda sets.
Container With(std::function<void(Container &)> change)
{
    Container c = OneFrame();
    change(c);
    return c;
}

// The header is 32 bytes: 31 is refused, while 32 opens even though the index it promises is
// absent. The offset rows show the same rule, that an index outside the file doesn't stop the
// open. The size limit comes from 12-byte entries: 178956970 x 12 = 2147483640 fits under
// 2147483647, and one entry more gives 2147483652. The signature with a zero byte passes its
// length of 5, since a plain C string would end after "KQ".
INSTANTIATE_TEST_SUITE_P(
    Headers, OpensContainer,
    testing::Values(
        OpenCase{"Good", OneFrame, 0},
        OpenCase{"ThirtyOneBytes", [] { return With([](Container &c) { c.truncateTo = 31; }); }, -2},
        OpenCase{"HeaderOnly", [] { return With([](Container &c) { c.truncateTo = 32; }); }, 0},
        OpenCase{"LastSignatureByteDiffers", [] { return With([](Container &c) { c.signature = "KQCAN"; }); }, -1},
        OpenCase{"LowerCaseSignature", [] { return With([](Container &c) { c.signature = "kqcam"; }); }, -1},
        OpenCase{"ZeroInSignature", [] { return With([](Container &c) { c.signature = std::string("KQ\0AM", 5); }); }, -1},
        // A wrong signature is -1 only when the rest would load; a renamed MP4's
        // "isom" brand read as a count is too large to index.
        OpenCase{"WrongSignatureCountTooLarge", [] { return With([](Container &c) { c.signature = "ftyp"; c.frameCount = 0x6D6F7369; }); }, -2},
        OpenCase{"WrongSignatureShortFile", [] { return With([](Container &c) { c.signature = "ftyp"; c.truncateTo = 31; }); }, -2},
        OpenCase{"NegativeCount", [] { return With([](Container &c) { c.frameCount = -1; }); }, -2},
        OpenCase{"LowestCount", [] { return With([](Container &c) { c.frameCount = INT32_MIN; }); }, -2},
        // 12 x count must fit a signed 32-bit size: 178956970 entries do, one more does not.
        OpenCase{"IndexSizeOverflows", [] { return With([](Container &c) { c.frameCount = 178956971; }); }, -2},
        OpenCase{"LargestIndexSize", [] { return With([](Container &c) { c.frameCount = 178956970; }); }, 0},
        OpenCase{"NoFramesIndexPastEnd", [] { return With([](Container &c) { c.frameCount = 0; c.indexOffset = 0xFFFFFFFF; }); }, 0},
        OpenCase{"IndexPastEnd", [] { return With([](Container &c) { c.indexOffset = 0xFFFFFF00; }); }, 0}),
    [](const testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

TEST_F(VreadTest, MissingFileOrFolderGivesMinusTwo)
{
    EXPECT_EQ(vread::OpenContainer(MissingPath()), -2);
    EXPECT_EQ(vread::OpenContainer(testing::TempDir()), -2);
    EXPECT_EQ(vread::OpenContainer(""), -2);
}

TEST_F(VreadTest, FileIsHeldUntilCloseWhateverTheSignature)
{
    for (const char *signature : {"KQCAM", "KQCAX"}) {
        SCOPED_TRACE(signature);
        const TempFile file(With([&](Container &c) { c.signature = signature; }).build());
        // The fifth letter selects the expected result: 0 for KQCAM, -1 for KQCAX. The lock is
        // then expected in both cases, so a caller that gets -1 still has a file to close.
        EXPECT_EQ(vread::OpenContainer(file.path()), signature[4] == 'M' ? 0 : -1);
        EXPECT_TRUE(HeldByReader(file.path()));
        vread::CloseContainer();
        EXPECT_FALSE(HeldByReader(file.path()));
        vread::CloseContainer(); // harmless when closed
    }
}

TEST_F(VreadTest, OpenFailsWhileAnotherProgramHoldsTheFile)
{
    // The inner block ends the other holder's lifetime, so the last open shows that the refusal
    // came from the lock and not from the file.
    const TempFile file(OneFrame().build());
    {
        zdtest::HeldElsewhere other(file.path());
        ASSERT_TRUE(other.holds());
        EXPECT_EQ(vread::OpenContainer(file.path()), -2);
        vread::CloseContainer();
    }
    EXPECT_EQ(vread::OpenContainer(file.path()), 0);
}

// A caller that opens again without closing first must not leak the earlier
// file and its lock; reopening the very file it still holds keeps it held.
TEST_F(VreadTest, OpenWithoutCloseReleasesTheEarlierFile)
{
    const TempFile first(OneFrame().build());
    const TempFile second(OneFrame().build());
    ASSERT_EQ(vread::OpenContainer(first.path()), 0);
    ASSERT_EQ(vread::OpenContainer(second.path()), 0);
    EXPECT_FALSE(HeldByReader(first.path()));
    EXPECT_TRUE(HeldByReader(second.path()));

    // The reader still holds this file here, so its own lock must not make the reopen fail.
    EXPECT_EQ(vread::OpenContainer(second.path()), 0);
    EXPECT_TRUE(HeldByReader(second.path()));
    vread::CloseContainer();
    EXPECT_FALSE(HeldByReader(second.path()));
}

// One container holding a good frame of each kind and every way an entry can
// be broken. Each row first decodes frame 0, so a failing row must leave that
// picture in place, and the good frame after a failure shows the reader still works.
TEST_F(VreadTest, GetFrameDecodesOrFailsPerEntry)
{
    Container c;
    c.addFrame(SolidRgbJpeg(32, 24, 255, 0, 0));                   // 0
    c.addFrame(Jpeg(SolidGrey(16, 8, 100)));                        // 1
    c.addFrame(SolidRgbJpeg(20, 20, 0, 0, 255, true));              // 2
    Bytes cut = Jpeg(Gradient(64, 64, PixelFormat::Rgb24));
    // Half a JPEG still counts as a frame: the table expects "ok" at the full width of 64.
    cut.resize(cut.size() / 2);
    c.addFrame(cut);                                                // 3
    c.entries.push_back({0, 0});                                    // 4: size 0
    const Bytes text{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    c.addFrame(text);                                               // 5
    // Entry offsets count from the end of the 32-byte header, so the data size is also the offset
    // where the index begins. Nine entries of 12 bytes add 108, which makes dataEnd + 108 the end
    // of the file. Entry 6 runs from dataEnd - 4 for 113 bytes and ends at dataEnd + 109. For
    // entry 8, 0xFFFFFFF0 + 32 wraps in 32 bits to 16. A frame added or removed here must be
    // matched in the 9 below.
    const std::uint32_t dataEnd = static_cast<std::uint32_t>(c.data.size());
    const std::uint32_t indexSize = 12 * 9;
    c.entries.push_back({dataEnd - 4, 5 + indexSize});              // 6: one byte past the end
    c.entries.push_back({dataEnd + indexSize, 1});                  // 7: starts at the end
    c.entries.push_back({0xFFFFFFF0, 16});                          // 8: wraps to offset 16
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    ASSERT_EQ(vread::GetFrameCount(), 9);

    struct Row {
        std::uint16_t index;
        std::string outcome;
        PixelFormat format;
        int width;
    } rows[] = {
        {0, "ok", PixelFormat::Rgb24, 32},
        {1, "ok", PixelFormat::Grey8, 16},
        {2, "ok", PixelFormat::Rgb24, 20},
        {3, "ok", PixelFormat::Rgb24, 64},
        {4, "EJPEG: JPEG error #53", PixelFormat::Rgb24, 32},
        {5, "EJPEG: JPEG error #53", PixelFormat::Rgb24, 32},
        {6, "EReadError: Stream read error", PixelFormat::Rgb24, 32},
        {7, "EReadError: Stream read error", PixelFormat::Rgb24, 32},
        {8, "EJPEG: JPEG error #53", PixelFormat::Rgb24, 32},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.index);
        Bitmap bmp;
        ASSERT_EQ(Outcome(0, bmp), "ok");
        // A full copy, because the next call writes to bmp itself. For failing rows the expected
        // format and width are those of frame 0.
        const Bitmap frame0 = bmp;
        EXPECT_EQ(Outcome(row.index, bmp), row.outcome);
        EXPECT_EQ(bmp.format, row.format);
        EXPECT_EQ(bmp.width, row.width);
        if (row.outcome != "ok") {
            EXPECT_EQ(bmp.pixels, frame0.pixels);
        }
    }

    // The wrapped entry really reads the header bytes from offset 16.
    std::vector<std::uint8_t> bytes;
    vread::ReadFrameData(8, bytes);
    const Bytes whole = c.build();
    EXPECT_EQ(bytes, Bytes(whole.begin() + 16, whole.begin() + 32));
    // The buffer still holds 16 bytes from the previous call, so this also shows that a zero size
    // empties it.
    vread::ReadFrameData(4, bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_THROW(vread::ReadFrameData(6, bytes), zd::EReadError);
}

TEST_F(VreadTest, SolidFrameDecodesNearItsColour)
{
    Container c;
    c.addFrame(SolidRgbJpeg(48, 32, 30, 160, 220));
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    Bitmap bmp;
    vread::GetFrame(0, bmp);
    ASSERT_EQ(bmp.format, PixelFormat::Rgb24);
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            // Rows are found through stride, not width x 3, as a row may be wider than its pixels.
            // The tolerance of 4 allows for JPEG being lossy.
            const std::uint8_t *p = &bmp.pixels[static_cast<std::size_t>(y) * bmp.stride + x * 3];
            EXPECT_NEAR(p[0], 30, 4);
            EXPECT_NEAR(p[1], 160, 4);
            EXPECT_NEAR(p[2], 220, 4);
        }
}

TEST_F(VreadTest, IndexAtOrPastCountLeavesBitmapAlone)
{
    // The entry is still in the file, but the header's count of 0 decides, so even index 0 is out
    // of range.
    Container none = OneFrame();
    none.frameCount = 0;
    Container two = OneFrame();
    two.addFrame(SolidRgbJpeg(8, 8, 0, 255, 0));
    for (const Container *c : {&none, &two}) {
        const TempFile file(c->build());
        ASSERT_EQ(vread::OpenContainer(file.path()), 0);
        const std::uint16_t count = vread::GetFrameCount();
        EXPECT_EQ(count, c == &none ? 0 : 2);
        Bitmap bmp = SolidGrey(3, 3, 7);
        const Bitmap before = bmp;
        EXPECT_EQ(Outcome(count, bmp), "ok");
        EXPECT_EQ(Outcome(65535, bmp), "ok");
        EXPECT_EQ(bmp.width, before.width);
        EXPECT_EQ(bmp.pixels, before.pixels);
        vread::CloseContainer();
    }
}

TEST_F(VreadTest, IndexCutByEndOfFileReadsAsZeros)
{
    Container c = OneFrame();
    // Nonzero values throughout, so a zero read back can only come from the cut and not from the
    // fixture.
    c.entries.push_back({777, 999, 0xAAAAAAAA});
    c.entries.push_back({5, 6, 7});
    // Keeps 16 bytes of index: all 12 of entry 0 and the first 4 of entry 1. That is why entry 1
    // keeps its offset 777 but loses its size 999.
    c.truncateTo = c.naturalIndexOffset() + 16;
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    EXPECT_EQ(vread::GetIndexEntry(0).frameSize, c.entries[0].frameSize);
    EXPECT_EQ(vread::GetIndexEntry(1).frameOffset, 777u);
    EXPECT_EQ(vread::GetIndexEntry(1).frameSize, 0u);
    EXPECT_EQ(vread::GetIndexEntry(2).frameOffset, 0u);
    EXPECT_EQ(vread::GetIndexEntry(2).frameSize, 0u);
    Bitmap bmp;
    EXPECT_EQ(Outcome(0, bmp), "ok");
    EXPECT_EQ(Outcome(1, bmp), "EJPEG: JPEG error #53");
    EXPECT_EQ(Outcome(2, bmp), "EJPEG: JPEG error #53");
}

TEST_F(VreadTest, CountBeyond16BitsReportsLowBitsButDecodesEveryEntry)
{
    Container c;
    c.addFrame(SolidRgbJpeg(8, 8, 255, 0, 0));
    c.addFrame(SolidRgbJpeg(8, 8, 0, 255, 0));
    const Entry red = c.entries[0], green = c.entries[1];
    c.entries.clear();
    // 65539 entries share two pictures, even ones red and odd ones green, so the colour tells
    // which entry was read. The reported count is 65539 - 65536 = 3, yet indexes 4 and 65535 must
    // decode, so the range check has to use the full count.
    for (int i = 0; i < 65536 + 3; ++i)
        c.entries.push_back(i % 2 ? green : red);
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    EXPECT_EQ(vread::GetFrameCount(), 3);
    Bitmap bmp;
    vread::GetFrame(4, bmp);
    EXPECT_GT(Red(bmp), 200);
    vread::GetFrame(65535, bmp);
    EXPECT_GT(Green(bmp), 200);
    EXPECT_LT(Red(bmp), 50);
}

TEST_F(VreadTest, CountAndRateSurviveClose)
{
    Container c = OneFrame();
    c.addFrame(SolidRgbJpeg(8, 8, 0, 255, 0));
    c.rate = 30;
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    vread::CloseContainer();
    EXPECT_EQ(vread::GetFrameRate(), 30);
    EXPECT_EQ(vread::GetFrameCount(), 2);

    // The index survives too, but with no file there is nothing to read from:
    // that is an error, not a crash, and the bitmap is untouched.
    Bitmap bmp = SolidGrey(2, 2, 9);
    EXPECT_EQ(Outcome(0, bmp), "EStreamError: No container is open");
    EXPECT_EQ(bmp.width, 2);
}

TEST_F(VreadTest, HugeCountInTinyFileOpensCheaply)
{
    // Written by hand: the index offset at byte 12 is 32, right after the header, and the count is
    // at byte 16. The remaining 32 bytes hold entries 0 and 1 and the first 8 bytes of entry 2,
    // which starts at 32 + 24 = 56.
    Bytes bytes(64, 0);
    const char sig[] = "KQCAM";
    std::copy(sig, sig + 5, bytes.begin());
    bytes[6] = 25;
    PutLe32(bytes, 12, 32);
    PutLe32(bytes, 16, 178956970);
    PutLe32(bytes, 32, 1);
    PutLe32(bytes, 36, 2);
    PutLe32(bytes, 56, 5); // entry 2: only its offset and size are in the file
    PutLe32(bytes, 60, 6);
    const TempFile file(bytes);

    // Measured once the fixture exists, so only the open is counted. A full index would take about
    // 2 GB, against a limit here of 64 KiB.
    const std::size_t before = HeapInUse();
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    EXPECT_LT(HeapInUse(), before + 64 * 1024);
    EXPECT_EQ(vread::GetFrameCount(), 178956970 & 0xFFFF);
    EXPECT_EQ(vread::GetIndexEntry(0).frameSize, 2u);
    EXPECT_EQ(vread::GetIndexEntry(2).frameOffset, 5u);
    EXPECT_EQ(vread::GetIndexEntry(2).frameSize, 6u);
    EXPECT_EQ(vread::GetIndexEntry(3).frameSize, 0u);
    // The last valid index, count - 1, must be answered as zeros like any other entry beyond the
    // file's end.
    EXPECT_EQ(vread::GetIndexEntry(178956969).frameOffset, 0u);
    Bitmap bmp;
    EXPECT_EQ(Outcome(40000, bmp), "EJPEG: JPEG error #53");
}

TEST_F(VreadTest, SizeZeroDoesNotCopyTheFile)
{
    Container c;
    // 4 MiB of filler makes a whole-file copy stand out against the 1 MiB limit below.
    c.data.assign(4u << 20, 0x55);
    c.entries.push_back({0, 0});
    c.addFrame(SolidRgbJpeg(8, 8, 0, 0, 255));
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    Bitmap bmp;
    const std::size_t before = HeapInUse();
    EXPECT_EQ(Outcome(0, bmp), "EJPEG: JPEG error #53");
    EXPECT_LT(HeapInUse(), before + (1u << 20));
    EXPECT_EQ(Outcome(1, bmp), "ok");
}

TEST_F(VreadTest, HugeDeclaredFrameSizeFailsWithoutAllocating)
{
    Container c = OneFrame();
    // Declares nearly 4 GiB in a tiny file. The size has to be checked against the file before a
    // buffer is made for it, or the heap limit below would be at risk.
    c.entries.push_back({0, 0xFFFFFF00});
    const TempFile file(c.build());
    ASSERT_EQ(vread::OpenContainer(file.path()), 0);
    Bitmap bmp;
    const std::size_t before = HeapInUse();
    EXPECT_EQ(Outcome(1, bmp), "EReadError: Stream read error");
    EXPECT_LT(HeapInUse(), before + (1u << 20));
}

} // namespace
