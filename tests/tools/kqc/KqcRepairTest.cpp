// kqc repair on recordings as cameras leave them: an index never written, a
// frame cut off in the middle, an index of garbage. Every recovered frame is
// compared with the bytes that were stored.

#include "KqcRunner.h"

#include "container/Reader.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace zdtest;
using zd::container::PixelFormat;
using zd::container::Reader;

namespace {

// Frames of several kinds. One carries an APP1 segment (as EXIF does) that
// holds a whole small JPEG, start and end markers included: a walk that took
// every FF D8 for a frame's start would cut that frame in two.
std::vector<Bytes> cameraFrames()
{
    std::vector<Bytes> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(Jpeg(Gradient(48, 32, PixelFormat::Rgb24, i), 85, i % 2 == 1));
    const Bytes thumbnail = SolidRgbJpeg(8, 8, 1, 2, 3);
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), thumbnail.begin(), thumbnail.end());
    app1[2] = static_cast<std::uint8_t>((app1.size() - 2) >> 8);
    app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
    frames[2].insert(frames[2].begin() + 2, app1.begin(), app1.end());
    return frames;
}

Container recording(const std::vector<Bytes> &frames, std::uint8_t rate = 25)
{
    Container c;
    c.rate = rate;
    for (const Bytes &f : frames)
        c.addFrame(f);
    return c;
}

// The header and data of a container, with no index.
Bytes withoutIndex(const Container &c, bool blankHeader)
{
    Bytes bytes = c.build();
    bytes.resize(c.naturalIndexOffset());
    if (blankHeader)
        std::fill(bytes.begin(), bytes.begin() + 32, 0);
    return bytes;
}

// Positions as repair prints them: 52113408 as "52,113,408".
std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

TEST(Repair, RecoversEveryFrameOfALostIndex)
{
    ScratchFolder dir;
    const std::vector<Bytes> frames = cameraFrames();
    const Container c = recording(frames, 30);

    // Stopped before the header and index were written: all zeros up front.
    WriteFile(dir / "blank.kqc", withoutIndex(c, true));
    // A header written first, then never completed: count 0, offset 0.
    Container headerOnly = c;
    headerOnly.entries.clear();
    headerOnly.frameCount = 0;
    headerOnly.indexOffset = 0;
    WriteFile(dir / "zero.kqc", withoutIndex(headerOnly, false));
    // An index that points at garbage, with the header's count kept.
    Container garbage = c;
    for (std::size_t i = 0; i < garbage.entries.size(); ++i)
        garbage.entries[i] = {static_cast<std::uint32_t>(0x9E3779B9u * (i + 1)), 77u * static_cast<std::uint32_t>(i)};
    WriteFile(dir / "garbage.kqc", garbage.build());

    struct Case {
        const char *file;
        std::vector<std::string> options;
        std::uint16_t rate;
    };
    for (const Case &k : {Case{"blank.kqc", {"--fps", "30"}, 30}, Case{"zero.kqc", {}, 30},
                          Case{"garbage.kqc", {}, 30}, Case{"garbage.kqc", {"--fps", "12"}, 12}}) {
        SCOPED_TRACE(std::string(k.file) + " " + testing::PrintToString(k.options));
        const Bytes before = ReadFile(dir / k.file);
        std::vector<std::string> args = {"repair", dir / k.file, dir / "out.kqc", "--force"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const Outcome run = RunKqc(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(dir / "out.kqc" + ": recovered 6 frames\n", 0), 0u) << run.out;
        const StoredClip repaired = ReadStoredClip(dir / "out.kqc");
        EXPECT_EQ(repaired.rate, k.rate);
        EXPECT_EQ(repaired.frames, frames);
        EXPECT_EQ(ReadFile(dir / k.file), before);
        // What repair made, verify passes.
        EXPECT_EQ(RunKqc({"verify", dir / "out.kqc"}).status, 0);
    }

    // Before the repair, info and verify say what is wrong and what mends it.
    for (const char *file : {"zero.kqc", "garbage.kqc"}) {
        SCOPED_TRACE(file);
        const Outcome info = RunKqc({"info", dir / file});
        EXPECT_NE(info.out.find("kqc repair can rebuild it"), std::string::npos) << info.out;
        const Outcome verify = RunKqc({"verify", dir / file});
        EXPECT_EQ(verify.status, 1);
        EXPECT_NE(verify.out.find("its index looks "), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("kqc repair can rebuild it"), std::string::npos) << verify.out;
    }
    const Outcome refused = RunKqc({"info", dir / "blank.kqc"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("kqc repair FILE OUT --fps R"), std::string::npos) << refused.err;
}

// A frame cut off in the middle: at the end of the data (power lost while
// writing it), or followed by the next frame (a piece lost in between).
// It is dropped and named by its position in the file; the rest is whole.
TEST(Repair, DropsAndNamesAFrameCutOffInTheMiddle)
{
    ScratchFolder dir;
    const std::vector<Bytes> frames = cameraFrames();
    const Container c = recording(frames);
    const std::uint32_t fifth = 32 + c.entries[4].frameOffset;

    Bytes atTheEnd = withoutIndex(c, false);
    atTheEnd.resize(fifth + frames[4].size() / 2);
    WriteFile(dir / "end.kqc", atTheEnd);
    Outcome run = RunKqc({"repair", dir / "end.kqc", dir / "end-fixed.kqc"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadStoredClip(dir / "end-fixed.kqc").frames, std::vector<Bytes>(frames.begin(), frames.begin() + 4));
    EXPECT_NE(run.out.find("recovered 4 frames; dropped 1 incomplete frame at byte " + grouped(fifth)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("at byte " + grouped(fifth) + " (its end is missing after " +
                           grouped(frames[4].size() / 2) + " bytes)"),
              std::string::npos)
        << run.err;

    // The fifth frame loses its last 100 bytes, its end marker among them,
    // and the next frame follows; the old index still tells how large it was.
    std::vector<Bytes> lossy = frames;
    lossy[4].resize(lossy[4].size() - 100);
    Container gap = recording(lossy);
    gap.entries[4].frameSize = static_cast<std::uint32_t>(frames[4].size());
    WriteFile(dir / "gap.kqc", gap.build());
    run = RunKqc({"repair", dir / "gap.kqc", dir / "gap-fixed.kqc"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Bytes> expected = frames;
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(ReadStoredClip(dir / "gap-fixed.kqc").frames, expected);
    EXPECT_NE(run.err.find("at byte " + grouped(32 + gap.entries[4].frameOffset) + " (100 bytes missing)"),
              std::string::npos)
        << run.err;

    // The old index in another order, with a second entry for that frame
    // after the first: the first entry for the position is the one that tells.
    Container shuffled = gap;
    std::reverse(shuffled.entries.begin(), shuffled.entries.end());
    shuffled.entries.push_back(gap.entries[4]);
    shuffled.entries.back().frameSize = static_cast<std::uint32_t>(lossy[4].size());
    WriteFile(dir / "shuffled.kqc", shuffled.build());
    run = RunKqc({"repair", dir / "shuffled.kqc", dir / "shuffled-fixed.kqc"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("at byte " + grouped(32 + gap.entries[4].frameOffset) + " (100 bytes missing)"),
              std::string::npos)
        << run.err;
}

TEST(Repair, RefusesWhatItCannotMendAndGuardsItsFiles)
{
    ScratchFolder dir;
    const Container c = recording(cameraFrames());
    WriteFile(dir / "blank.kqc", withoutIndex(c, true));
    WriteFile(dir / "empty.kqc", Bytes(32 + 5000, 0x11));
    WriteFile(dir / "photo.jpg", SolidRgbJpeg(16, 16, 1, 2, 3));
    struct Case {
        const char *label;
        std::vector<std::string> args;
        int status;
        const char *mentions;
    };
    const Case cases[] = {
        {"RateZeroNeedsFps", {"repair", dir / "blank.kqc", dir / "o.kqc"}, 2, "--fps"},
        {"NothingFound", {"repair", dir / "empty.kqc", dir / "o.kqc", "--fps", "5"}, 2, "not a container"},
        {"NotAContainer", {"repair", dir / "photo.jpg", dir / "o.kqc", "--fps", "5"}, 2, "not a container"},
        {"OutIsIn", {"repair", dir / "blank.kqc", dir.path() + "/./blank.kqc", "--fps", "5", "--force"}, 2,
         "never writes over its own input"},
        {"ExistingOut", {"repair", dir / "blank.kqc", dir / "photo.jpg", "--fps", "5"}, 2, "give --force"},
        {"Missing", {"repair", dir / "none.kqc", dir / "o.kqc", "--fps", "5"}, 2, "Cannot open file"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        const Outcome run = RunKqc(k.args);
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(LineCount(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(k.mentions), std::string::npos) << run.err;
    }

    // A blank header with no image after it: nothing to recover, nothing written.
    Bytes noImages(32 + 5000, 0);
    for (std::size_t i = 32; i < noImages.size(); ++i)
        noImages[i] = static_cast<std::uint8_t>(i * 7);
    WriteFile(dir / "noise.kqc", noImages);
    const Outcome run = RunKqc({"repair", dir / "noise.kqc", dir / "o.kqc", "--fps", "5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no complete JPEG image"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"blank.kqc", "empty.kqc", "noise.kqc", "photo.jpg"}));
}
