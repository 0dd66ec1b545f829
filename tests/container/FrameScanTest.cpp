// The frame scan: where the frames of a file without a usable index are, found
// from the JPEG images themselves, and the growing index it fills while other
// threads read it.

#include "container/FrameScan.h"
#include "container/KqcFormat.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace zdtest;

namespace {

// Three frames of different sizes, as a recording holds them.
std::vector<Bytes> ThreeFrames()
{
    return {SolidRgbJpeg(16, 16, 255, 0, 0), SolidRgbJpeg(24, 8, 0, 255, 0), Jpeg(Gradient(32, 32, zd::container::PixelFormat::Rgb24))};
}

// A recording cut off before its index was written: the header as a writer
// leaves it before finishing (no count, no index), the frames behind it.
Container CutBeforeItsIndex(const std::vector<Bytes> &frames)
{
    Container c;
    for (const Bytes &frame : frames)
        c.addFrame(frame);
    c.frameCount = 0;
    c.indexOffset = 0;
    c.entries.clear();
    return c;
}

// The image grown to about `bytes` by APP15 segments after its SOI, as a camera
// that embeds large metadata writes it.
Bytes Padded(const Bytes &jpeg, std::size_t bytes)
{
    Bytes padded(jpeg.begin(), jpeg.begin() + 2);
    while (padded.size() + jpeg.size() < bytes) {
        const std::size_t body = 65533;
        padded.insert(padded.end(), {0xFF, 0xEF, static_cast<std::uint8_t>((body + 2) >> 8),
                                     static_cast<std::uint8_t>(body + 2)});
        padded.insert(padded.end(), body, 0x42);
    }
    padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
    return padded;
}

// Entries as (FrameOffset, FrameSize).
using Found = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Found ScannedEntries(const zd::container::ScannedIndex &index)
{
    Found entries;
    for (std::uint32_t i = 0; i < index.count(); ++i)
        entries.emplace_back(index.entry(i).frameOffset, index.entry(i).frameSize);
    return entries;
}

} // namespace

// Each whole image becomes a frame, and so does one cut short; bytes that start
// no image are passed over, an index among them included.
TEST(ScanFrames, FindsTheFramesOfAFileWithoutAnIndex)
{
    const std::vector<Bytes> frames = ThreeFrames();
    const std::uint32_t a = static_cast<std::uint32_t>(frames[0].size());
    const std::uint32_t b = static_cast<std::uint32_t>(frames[1].size());
    const std::uint32_t c = static_cast<std::uint32_t>(frames[2].size());
    const Bytes garbage(100, 0x5A);
    struct Case {
        const char *name;
        std::function<Container()> make;
        Found expected;
    };
    const Case cases[] = {
        {"CutBeforeItsIndex", [&] { return CutBeforeItsIndex(frames); }, {{0, a}, {a, b}, {a + b, c}}},
        {"HeaderNeverWritten",
         [&] {
             Container cut = CutBeforeItsIndex(frames);
             cut.signature = "";
             cut.rate = 0;
             return cut;
         },
         {{0, a}, {a, b}, {a + b, c}}},
        {"LastFrameCutShort",
         [&] {
             Container cut = CutBeforeItsIndex(frames);
             cut.truncateTo = 32 + a + b + c - 50; // inside its scan data
             return cut;
         },
         {{0, a}, {a, b}, {a + b, c - 50}}},
        {"FrameCutShortByTheNext",
         [&] {
             Container cut;
             cut.addFrame(Bytes(frames[2].begin(), frames[2].end() - 50));
             cut.addFrame(frames[1]);
             cut.frameCount = 0;
             cut.entries.clear();
             return cut;
         },
         {{0, c - 50}, {c - 50, b}}},
        {"GarbageBetweenFrames",
         [&] {
             Container mixed;
             mixed.addFrame(frames[0]);
             mixed.data.insert(mixed.data.end(), garbage.begin(), garbage.end());
             mixed.addFrame(frames[1]);
             return mixed;
         },
         {{0, a}, {a + 100, b}}},
        {"SoundIndexAtTheEnd",
         [&] {
             Container sound;
             for (const Bytes &frame : frames)
                 sound.addFrame(frame);
             return sound;
         },
         {{0, a}, {a, b}, {a + b, c}}},
        // The scan reads a few MB at a time: an image larger than that, and a
        // stretch of garbage longer than that, run across its reads.
        {"ImagesAndGarbageAcrossReads",
         [&] {
             Container big;
             big.addFrame(frames[0]);
             big.addFrame(Padded(frames[1], 5u << 20));
             big.data.insert(big.data.end(), 3u << 20, 0x00);
             big.addFrame(frames[2]);
             big.frameCount = 0;
             big.entries.clear();
             return big;
         },
         {{0, a}, {a, static_cast<std::uint32_t>(Padded(frames[1], 5u << 20).size())},
          {a + static_cast<std::uint32_t>(Padded(frames[1], 5u << 20).size()) + (3u << 20), c}}},
        {"HeaderAlone",
         [] {
             Container none;
             none.frameCount = 0;
             return none;
         },
         {}},
        {"ShorterThanAHeader",
         [] {
             Container none;
             none.truncateTo = 20;
             return none;
         },
         {}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = t.make().build();
        const TempFile file(bytes);
        zd::container::ScannedIndex index;
        EXPECT_EQ(zd::container::ScanFrames(file.path(), index), "");
        EXPECT_TRUE(index.finished());
        EXPECT_EQ(ScannedEntries(index), t.expected);
        EXPECT_EQ(index.scannedBytes(), bytes.size());
    }
}

TEST(ScanFrames, SaysWhyAFileCannotBeRead)
{
    const std::string missing = MissingPath();
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "Cannot open file \"" + missing + "\". No such file or directory"},
        {folder, folder + ": not a regular file"},
    };
    for (const Case &c : cases) {
        zd::container::ScannedIndex index;
        EXPECT_EQ(zd::container::ScanFrames(c.path, index), c.error);
        EXPECT_TRUE(index.finished());
        EXPECT_EQ(index.count(), 0u);
    }
}

// A cancelled scan stops, says nothing went wrong, and is over.
TEST(ScanFrames, StopsWhenCancelled)
{
    const TempFile file(CutBeforeItsIndex(ThreeFrames()).build());
    zd::container::ScannedIndex index;
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(zd::container::ScanFrames(file.path(), index, &cancel), "");
    EXPECT_TRUE(index.finished());
    EXPECT_EQ(index.count(), 0u);
}

// One thread appends across many chunks while others read: every entry below
// the count they see is the one appended, whole.
TEST(ScannedIndex, ReadersSeeEveryEntryBelowTheCountWhole)
{
    constexpr std::uint32_t kEntries = 200000;
    zd::container::ScannedIndex index;
    std::atomic<bool> torn{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!index.finished()) {
                const std::uint32_t n = index.count();
                for (const std::uint32_t i : {0u, n / 2, n - 1})
                    if (n > 0 && (index.entry(i).frameOffset != i || index.entry(i).frameSize != ~i))
                        torn = true;
            }
        });
    for (std::uint32_t i = 0; i < kEntries; ++i)
        index.append({i, ~i});
    index.finish();
    for (std::thread &r : readers)
        r.join();
    EXPECT_FALSE(torn);
    ASSERT_EQ(index.count(), kEntries);
    EXPECT_EQ(index.entry(kEntries - 1).frameOffset, kEntries - 1);
}
