// The reader instance beneath the vread facade: why it refuses a file, what it
// says of a file it opens but a player cannot use, long recordings, what it
// keeps of a huge index, and how it bounds a frame's size (the writer keeps to
// the same bound). Then the decoder's options for display pictures: DCT scale
// for an area, cancellation, and the warnings and wording that tools report.

#include "container/ContainerWriter.h"
#include "container/FrameScan.h"
#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "container/Reader.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "tests/runtime/LockProbe.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether another program is kept out of the file.
bool HeldExclusively(const std::string &path)
{
    return !zdtest::OpenElsewhere(path).opened;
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
    const zdtest::HeldElsewhere holder(busy.path());
    ASSERT_TRUE(holder.holds());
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
    using Index = zd::container::OpenResult::Index;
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
        Index index;
    };
    const Case cases[] = {
        {"Sound", [](Container &) {}, "", "", Index::Sound},
        {"NoFramesHeaderOnly", [](Container &c) { c.frameCount = 0; c.truncateTo = 32; }, "", "", Index::Sound},
        {"RateZero", [](Container &c) { c.rate = 0; }, ": its frame rate is 0 frames per second, so it cannot be played", "",
         Index::Sound},
        {"NeverWrittenIndex", [](Container &c) { c.frameCount = 0; c.indexOffset = 0; c.entries.clear(); }, "",
         ": its index looks missing: the header counts no frames, but ", Index::Missing},
        {"IndexOffsetZero", [](Container &c) { c.indexOffset = 0; c.frameCount = 2; c.entries.clear(); }, "",
         ": its index looks missing: the header places it at byte 0, inside the header", Index::Missing},
        {"IndexPastEnd", [](Container &c) { c.indexOffset = 0xFFFFFF00u; }, "",
         ": its index looks missing: the header places it at byte 4294967040, past the end of the file", Index::Missing},
        {"IndexCutOff", [](Container &c) { c.truncateTo = c.naturalIndexOffset() + 16; }, "",
         ": its index looks damaged: the file ends after 16 of its 24 bytes", Index::CutOff},
        {"EntryPastEnd", [](Container &c) { c.entries[1].frameOffset = 0x7FFFFFF0; }, "",
         ": its index looks damaged: 1 of its 2 entries point outside the frame data (the first is entry 1)", Index::Damaged},
        {"EntrySizeZero", [](Container &c) { c.entries[0].frameSize = 0; }, "",
         ": its index looks damaged: 1 of its 2 entries point outside the frame data (the first is entry 0)", Index::Damaged},
        {"EntryAtGarbage", [](Container &c) { c.entries[1].frameOffset += 7; c.entries[1].frameSize -= 7; }, "",
         ": its index looks damaged: entry 1 points at bytes that do not start a JPEG frame", Index::Damaged},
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
        EXPECT_EQ(result.index, c.index);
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

namespace {

// Every entry of the index as the reader must give it, for frames 0 to count
// and a few past it; read one by one in order, in reverse (which hops from
// block to block and, for a long index, out of the kept blocks), and walked.
void ExpectEntries(zd::container::Reader &reader, std::uint32_t count,
                   const std::function<zd::container::IndexEntry(std::uint32_t)> &expected)
{
    ASSERT_EQ(reader.frameCount(), count);
    const auto same = [](const zd::container::IndexEntry &a, const zd::container::IndexEntry &b) {
        return a.frameOffset == b.frameOffset && a.frameSize == b.frameSize;
    };
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < count + 3; ++i)
        wrong += !same(reader.indexEntry(i), i < count ? expected(i) : zd::container::IndexEntry{});
    for (std::uint32_t i = count; i-- > 0;)
        wrong += !same(reader.indexEntry(i), expected(i));
    EXPECT_EQ(wrong, 0u) << "entries read one by one";
    std::uint32_t next = 0;
    reader.walkIndex(0, count + 3, [&](const zd::container::IndexStretch &stretch) {
        EXPECT_EQ(stretch.first, next);
        for (std::uint32_t k = 0; k < stretch.count; ++k)
            wrong += !same(stretch.entries ? stretch.entries[k] : zd::container::IndexEntry{}, expected(next + k));
        next += stretch.count;
        return true;
    });
    EXPECT_EQ(next, count) << "the walk ends at the count";
    EXPECT_EQ(wrong, 0u) << "entries walked";
}

// A container whose frames all point at one small frame, with `entries` entries.
Container ManyEntries(std::uint32_t entries)
{
    Container c = OneFrame();
    c.entries.assign(entries, c.entries[0]);
    return c;
}

void SetModified(const std::string &path, std::int64_t secondsLater)
{
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + secondsLater, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

// Entries read block by block, as frames need them, are the stored ones,
// including an index cut off inside an entry, an offset that wraps, a count
// past 16 bits and an index longer than the blocks the reader keeps.
TEST(ReaderIndex, EntriesReadOnDemandAreTheStoredOnes)
{
    using zd::container::IndexEntry;
    using zd::container::kIndexBlockEntries;
    using zd::container::kIndexCacheBlocks;
    const Bytes jpeg = SolidRgbJpeg(8, 8, 0, 0, 255);
    const std::uint32_t size = static_cast<std::uint32_t>(jpeg.size());
    struct Case {
        const char *name;
        std::function<Container()> make;
        std::uint32_t count;
        std::function<IndexEntry(std::uint32_t)> expected;
    };
    const std::uint32_t longIndex = static_cast<std::uint32_t>(2 * kIndexCacheBlocks * kIndexBlockEntries + 5);
    const Case cases[] = {
        // Entry 0 as stored, entry 1 with its offset and a size of 0, entry 2 zeros.
        {"CutOffAfterSixteenBytes",
         [&] {
             Container c;
             c.addFrame(jpeg);
             c.entries.push_back({777, 999, 0xAAAAAAAA});
             c.entries.push_back({5, 6, 7});
             c.truncateTo = c.naturalIndexOffset() + 16;
             return c;
         },
         3, [&](std::uint32_t i) { return i == 0 ? IndexEntry{0, size} : i == 1 ? IndexEntry{777, 0} : IndexEntry{}; }},
        {"OffsetWrapsIntoTheHeader",
         [&] {
             Container c;
             c.addFrame(jpeg);
             c.entries.push_back({0xFFFFFFF0u, 16});
             return c;
         },
         2, [&](std::uint32_t i) { return i == 0 ? IndexEntry{0, size} : IndexEntry{0xFFFFFFF0u, 16}; }},
        {"CountPastSixteenBits",
         [&] {
             Container c;
             c.addFrame(jpeg);
             for (std::uint32_t i = 1; i < 65536 + 3; ++i)
                 c.entries.push_back({i, i % 7});
             return c;
         },
         65536 + 3, [&](std::uint32_t i) { return i == 0 ? IndexEntry{0, size} : IndexEntry{i, i % 7}; }},
        {"LongerThanTheKeptBlocks",
         [&] {
             Container c;
             c.addFrame(jpeg);
             c.entries.clear();
             for (std::uint32_t i = 0; i < longIndex; ++i)
                 c.entries.push_back({3 * i, i + 1});
             return c;
         },
         longIndex, [](std::uint32_t i) { return IndexEntry{3 * i, i + 1}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.make().build());
        zd::container::Reader reader;
        ASSERT_TRUE(reader.open(file.path(), zd::container::Reader::Lock::Shared).opened());
        const std::size_t heap = HeapInUse();
        ExpectEntries(reader, c.count, c.expected);
        // Whatever the index's length, the reader keeps no more than its blocks.
        EXPECT_LT(HeapInUse(), heap + kIndexCacheBlocks * kIndexBlockEntries * sizeof(IndexEntry) + (256u << 10));
    }

    // The wrapped entry reads the header's last 16 bytes as its frame.
    Container wrapped;
    wrapped.addFrame(jpeg);
    wrapped.entries.push_back({0xFFFFFFF0u, 16});
    const Bytes whole = wrapped.build();
    const TempFile file(whole);
    zd::container::Reader reader;
    ASSERT_TRUE(reader.open(file.path()).opened());
    std::vector<std::uint8_t> bytes;
    reader.readFrameData(1, bytes);
    EXPECT_EQ(bytes, Bytes(whole.begin() + 16, whole.begin() + 32));
}

// The open judges the index by a sample: an entry it did not look at opens
// quietly, and pointing outside the file is that frame's read error alone.
TEST(ReaderIndex, AnEntryOutsideTheFileIsItsFramesError)
{
    // Of 20 entries the sample takes 0-8, 10-17 and 19.
    Container c = ManyEntries(20);
    c.entries[9].frameOffset = 0x7FFFFFF0;
    const TempFile file(c.build());
    zd::container::Reader reader;
    const zd::container::OpenResult opened = reader.open(file.path());
    ASSERT_TRUE(opened.opened());
    EXPECT_EQ(opened.indexTrouble, "");
    zd::container::Bitmap b;
    try {
        reader.getFrame(9, b);
        FAIL() << "no error";
    } catch (const zd::EReadError &e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    reader.getFrame(8, b);
    reader.getFrame(10, b);
    EXPECT_EQ(b.width, 16);

    // Where the sample sees such entries, it says how many of those it saw. Of
    // 40 entries it takes 0, 2, 4, 6, 9, ... 36 and 39: not 19.
    c.entries[9] = c.entries[0];
    c.entries.resize(40, c.entries[0]);
    c.entries[19].frameOffset = 0x7FFFFFF0;
    c.entries[39].frameSize = 0;
    const TempFile sampled(c.build());
    EXPECT_EQ(reader.open(sampled.path()).indexTrouble,
              sampled.path() + ": its index looks damaged: 1 of 18 entries sampled from its 40 point outside the "
                               "frame data (the first is entry 39); kqc repair can rebuild it from the frame data");
}

// What was read of the index stays while the file stays as it was: a reopen
// reads the header and nothing of the index, and frames read again cost only
// their own bytes. A change of the file, or another file, forgets it.
TEST(ReaderIndex, KeptAcrossAReopenWhileTheFileIsUnchanged)
{
    using zd::container::kIndexBlockEntries;
    const Container container = ManyEntries(3 * kIndexBlockEntries);
    const std::uint64_t frame = container.entries[0].frameSize;
    const std::uint32_t far = 2 * kIndexBlockEntries + 1; // in the third block
    const TempFile other(OneFrame().build());
    struct Case {
        const char *name;
        std::function<void(const std::string &, zd::container::Reader &)> between; // null: nothing changes
    };
    const Case cases[] = {
        {"Unchanged", nullptr},
        {"ModificationTime", [](const std::string &path, zd::container::Reader &) { SetModified(path, 5); }},
        {"Size",
         [](const std::string &path, zd::container::Reader &) {
             std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
         }},
        {"AnotherFileOpened",
         [&](const std::string &, zd::container::Reader &reader) { ASSERT_TRUE(reader.open(other.path()).opened()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(container.build());
        zd::container::Reader reader;
        std::vector<std::uint8_t> bytes;
        const zd::container::OpenResult first = reader.open(file.path());
        ASSERT_TRUE(first.opened());
        reader.readFrameData(0, bytes);
        reader.readFrameData(far, bytes);
        reader.close();
        // Closed, the reader answers from what it kept, and only from that.
        EXPECT_EQ(reader.indexEntry(far).frameSize, frame);
        EXPECT_THROW(reader.indexEntry(kIndexBlockEntries), zd::EStreamError);
        if (c.between)
            c.between(file.path(), reader);

        std::uint64_t before = reader.bytesRead();
        const zd::container::OpenResult again = reader.open(file.path());
        ASSERT_TRUE(again.opened());
        EXPECT_EQ(again.indexTrouble, first.indexTrouble);
        const std::uint64_t reopen = reader.bytesRead() - before;
        before = reader.bytesRead();
        reader.readFrameData(1, bytes);
        reader.readFrameData(far + 1, bytes);
        const std::uint64_t frames = reader.bytesRead() - before;
        if (!c.between) {
            EXPECT_EQ(reopen, zd::container::kHeaderSize) << "the index is read again";
            EXPECT_EQ(frames, 2 * frame) << "entries are read again";
        } else {
            EXPECT_GT(reopen, zd::container::kHeaderSize) << "the index is not judged again";
            EXPECT_GE(frames, 2 * (frame + kIndexBlockEntries * zd::container::kIndexEntrySize))
                << "entries of the file as it was are kept";
        }
    }
}

// The largest index a header may declare, all of it in the file (a sparse
// one), opens with a few hundred bytes read and next to no memory; one entry
// costs one block, and a walk of all of them passes over the holes unread.
TEST(ReaderIndex, LargestIndexOpensWithItsHeaderAndASample)
{
    using zd::container::kMaxIndexEntries;
    const TempFile file(Bytes{});
    {
        const auto header = zd::container::EncodeHeader(25, zd::container::kHeaderSize, kMaxIndexEntries);
        std::ofstream(file.path(), std::ios::binary).write(reinterpret_cast<const char *>(header.data()), header.size());
        std::filesystem::resize_file(file.path(),
                                     zd::container::kHeaderSize + std::uint64_t{kMaxIndexEntries} * zd::container::kIndexEntrySize);
    }
    zd::container::Reader reader;
    const std::size_t heap = HeapInUse();
    const zd::container::OpenResult opened = reader.open(file.path());
    ASSERT_TRUE(opened.opened()) << opened.reason;
    EXPECT_LT(reader.bytesRead(), 1024u);
    EXPECT_LT(HeapInUse(), heap + (64u << 10));
    EXPECT_EQ(reader.frameCount(), kMaxIndexEntries);
    EXPECT_EQ(reader.storedEntries(), kMaxIndexEntries);
    EXPECT_NE(opened.indexTrouble.find(": its index looks damaged: 18 of 18 entries sampled from its 178956970 point "
                                       "outside the frame data (the first is entry 0)"),
              std::string::npos)
        << opened.indexTrouble;

    std::uint64_t before = reader.bytesRead();
    EXPECT_EQ(reader.indexEntry(kMaxIndexEntries - 1).frameSize, 0u);
    EXPECT_LE(reader.bytesRead() - before, std::uint64_t{zd::container::kIndexBlockEntries} * zd::container::kIndexEntrySize);

    before = reader.bytesRead();
    std::uint64_t entries = 0;
    std::uint64_t frameBytes = 0;
    reader.walkIndex(0, kMaxIndexEntries, [&](const zd::container::IndexStretch &stretch) {
        entries += stretch.count;
        for (std::uint32_t k = 0; stretch.entries && k < stretch.count; ++k)
            frameBytes += stretch.entries[k].frameSize;
        return true;
    });
    EXPECT_EQ(entries, kMaxIndexEntries);
    EXPECT_EQ(frameBytes, 0u);
    EXPECT_LT(reader.bytesRead() - before, 16u << 20) << "the walk read the holes";
}

// Two readers of this process open one file, by its path and through a link:
// neither keeps the other out.
TEST(ReaderIndex, OneFileTwiceInThisProcess)
{
    const TempFile file(OneFrame().build());
    const std::string link = MissingPath();
    ASSERT_EQ(::symlink(file.path().c_str(), link.c_str()), 0);
    zd::container::Reader first, second;
    EXPECT_TRUE(first.open(file.path()).opened());
    const zd::container::OpenResult again = second.open(link);
    EXPECT_TRUE(again.opened()) << again.reason;
    EXPECT_TRUE(HeldExclusively(file.path()));
    first.close();
    second.close();
    EXPECT_FALSE(HeldExclusively(file.path()));
    std::filesystem::remove(link);
}

// A file cut off before its index is read by the index a scan builds: frames
// are counted and read by it, through a close and a reopen of the same file,
// until the file changes or another file is opened.
TEST(ReaderIndex, ReadsFramesByAnAdoptedScannedIndex)
{
    Container c;
    c.addFrame(SolidRgbJpeg(16, 16, 255, 0, 0));
    c.addFrame(SolidRgbJpeg(16, 16, 0, 255, 0));
    c.addFrame(SolidRgbJpeg(16, 16, 0, 0, 255));
    c.frameCount = 0;
    c.indexOffset = 0;
    c.entries.clear();
    const TempFile file(c.build());
    const TempFile other(OneFrame().build());
    zd::container::Reader reader;
    const zd::container::OpenResult opened = reader.open(file.path());
    ASSERT_TRUE(opened.opened());
    EXPECT_NE(opened.indexTrouble.find("its index looks missing"), std::string::npos) << opened.indexTrouble;
    EXPECT_EQ(reader.frameCount(), 0u);

    const auto scanned = std::make_shared<zd::container::ScannedIndex>();
    reader.useScannedIndex(scanned);
    std::thread scan([&] { zd::container::ScanFrames(file.path(), *scanned); });
    scan.join();
    const auto colours = [&] {
        std::string seen;
        zd::container::Bitmap b;
        for (std::uint32_t i = 0; i < reader.frameCount(); ++i) {
            reader.getFrame(i, b);
            seen += b.pixels.at(0) > 200 ? 'r' : b.pixels.at(1) > 200 ? 'g' : b.pixels.at(2) > 200 ? 'b' : '?';
        }
        return seen;
    };
    EXPECT_TRUE(reader.usesScannedIndex());
    EXPECT_EQ(reader.storedEntries(), 3u);
    EXPECT_EQ(colours(), "rgb");
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(reader.readDecodable(3, bytes));

    reader.close();
    ASSERT_TRUE(reader.open(file.path()).opened());
    EXPECT_TRUE(reader.usesScannedIndex());
    EXPECT_EQ(colours(), "rgb");

    reader.useScannedIndex(scanned);
    ASSERT_TRUE(reader.open(other.path()).opened());
    EXPECT_FALSE(reader.usesScannedIndex());
    EXPECT_EQ(reader.frameCount(), 1u);

    ASSERT_TRUE(reader.open(file.path()).opened());
    reader.useScannedIndex(scanned);
    reader.close();
    SetModified(file.path(), 5);
    ASSERT_TRUE(reader.open(file.path()).opened());
    EXPECT_FALSE(reader.usesScannedIndex());
    EXPECT_EQ(reader.frameCount(), 0u);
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
