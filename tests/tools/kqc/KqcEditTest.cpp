// kqc cut and join, run as a user runs them: the frames that come out are the
// bytes that went in, chosen by each form of time, and OUT is guarded.

#include "KqcRunner.h"

#include "container/Reader.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace zdtest;
using zd::container::Reader;

namespace {

// Frames that differ from one another, so a frame in the wrong place shows.
Container clipOf(int frames, std::uint8_t rate, int phase = 0)
{
    Container c;
    c.rate = rate;
    // Frame i is drawn at phase + i, so clips whose phase ranges don't overlap share no picture.
    // Join relies on this: 3 frames from phase 0, 5 from 10 and 2 from 20 use 0 to 2, 10 to 14 and
    // 20 to 21.
    for (int i = 0; i < frames; ++i)
        c.addFrame(Jpeg(Gradient(16, 16, zd::container::PixelFormat::Rgb24, phase + i)));
    return c;
}

// Copies the half-open range [first, end). Nothing is checked here: callers must keep first <= end
// <= frames.size().
std::vector<Bytes> slice(const std::vector<Bytes> &frames, std::size_t first, std::size_t end)
{
    return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.begin() + static_cast<std::ptrdiff_t>(end)};
}

} // namespace

// 40 frames at 4 frames/s: frame n at n/4 s.
TEST(Cut, EachTimeFormKeepsTheFramesItNames)
{
    ScratchFolder dir;
    const TempFile in(clipOf(40, 4).build());
    // Expected frames are read back from the input file, so the test compares stored bytes with
    // stored bytes and never re-encodes.
    const StoredClip original = ReadStoredClip(in.path());
    struct Case {
        std::vector<std::string> options;
        // end is exclusive, like --to itself.
        std::size_t first, end;
    };
    // A frame is kept when its start time n/4 lies in [from, to), so a time between two frames
    // rounds up at both ends: 1.1 s is 4.4 frames and gives 5, 2.1 s is 8.4 and gives 9. A --to
    // beyond the clip, such as 1:00 on these 10 s, stops at frame 40.
    const Case cases[] = {
        {{"--from", "1", "--to", "2"}, 4, 8},
        {{"--from", "1.1", "--to", "2.1"}, 5, 9},
        {{"--from", "0:02", "--to", "0:02.5"}, 8, 10},
        {{"--from", "0:00:09.75"}, 39, 40},
        {{"--from", "#3", "--to", "#5"}, 3, 5},
        {{"--to", "#1"}, 0, 1},
        {{"--to", "1:00"}, 0, 40},
        {{}, 0, 40},
    };
    for (const Case &c : cases) {
        // Every case writes the same out.kqc, so from the second one on the cut is refused without
        // --force.
        std::vector<std::string> args = {"cut", in.path(), dir / "out.kqc", "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(testing::PrintToString(c.options));
        const Outcome run = RunKqc(args);
        // Must be fatal: after a failed cut, the reads below could pick up the out.kqc of the case
        // before.
        ASSERT_EQ(run.status, 0) << run.err;
        const StoredClip cut = ReadStoredClip(dir / "out.kqc");
        EXPECT_EQ(cut.rate, 4);
        EXPECT_EQ(cut.frames, slice(original.frames, c.first, c.end));
        // The message names the last frame kept, not the exclusive end: 4 and 8 print as "frames 4
        // to 7".
        EXPECT_NE(run.out.find("frames " + std::to_string(c.first) + " to " + std::to_string(c.end - 1)),
                  std::string::npos)
            << run.out;
    }
}

TEST(Cut, RefusesEmptyRangesBadTimesAndItsOwnInput)
{
    ScratchFolder dir;
    const std::string inPath = dir / "in.kqc";
    WriteFile(inPath, clipOf(40, 4).build());
    // At rate 0 a time in seconds matches no frame, so only #N can choose one.
    Container still = clipOf(3, 0);
    WriteFile(dir / "still.kqc", still.build());
    // The relative target resolves against the link's own folder, so the link leads to inPath.
    std::filesystem::create_symlink("in.kqc", dir / "link.kqc");
    struct Case {
        const char *label;
        std::vector<std::string> args;
        int status;
        const char *mentions;
    };
    // Status 1 means a well-formed range that selects nothing, 2 a command line that is refused.
    // At 4 frames/s, 10 s is frame 40, one past the last.
    const Case cases[] = {
        {"EmptyRange", {"cut", inPath, dir / "o.kqc", "--from", "2", "--to", "2"}, 1, "holds no frame"},
        {"Reversed", {"cut", inPath, dir / "o.kqc", "--from", "#9", "--to", "#3"}, 1, "holds no frame"},
        {"PastTheEnd", {"cut", inPath, dir / "o.kqc", "--from", "10"}, 1, "40 frames, 0 to 39, 10.00 s"},
        {"NotATime", {"cut", inPath, dir / "o.kqc", "--from", "1:75"}, 2, "m:ss[.ff]"},
        {"SecondsAtRateZero", {"cut", dir / "still.kqc", dir / "o.kqc", "--to", "1"}, 2, "frame number (#N)"},
        {"SamePath", {"cut", inPath, inPath, "--force"}, 2, "never writes over its own input"},
        {"OtherSpelling", {"cut", inPath, dir.path() + "/./in.kqc", "--force"}, 2, "never writes over"},
        {"ThroughALink", {"cut", inPath, dir / "link.kqc", "--force"}, 2, "never writes over"},
        {"ExistingOut", {"cut", inPath, dir / "still.kqc"}, 2, "give --force"},
    };
    const Bytes before = ReadFile(inPath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome run = RunKqc(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(LineCount(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(inPath), before);
    // No o.kqc and no temporary file may remain after the refusals.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.kqc", "link.kqc", "still.kqc"}));
    // A frame whose bytes are not in the file fails the cut, named, with no OUT.
    Container broken = clipOf(5, 4);
    // 1 GiB lies far beyond the end of this small file. The cut starts at #1, so the error must
    // give the frame's number in the input, 3, not its place in the cut, 2.
    broken.entries[3].frameOffset = 1u << 30;
    WriteFile(dir / "broken.kqc", broken.build());
    const Outcome run = RunKqc({"cut", dir / "broken.kqc", dir / "o.kqc", "--from", "#1"});
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 matches only at the start, so this tests the prefix of the message.
    EXPECT_EQ(run.err.rfind("kqc: " + dir / "broken.kqc" + ": frame 3: ", 0), 0u) << run.err;
    EXPECT_FALSE(Exists(dir / "o.kqc"));

    // A rate of 0 still cuts by frame numbers, and keeps its rate.
    ASSERT_EQ(RunKqc({"cut", dir / "still.kqc", dir / "o.kqc", "--from", "#1"}).status, 0);
    EXPECT_EQ(ReadStoredClip(dir / "o.kqc").frames, slice(ReadStoredClip(dir / "still.kqc").frames, 1, 3));
}

TEST(Join, CopiesEveryInputInOrderAndGuardsItsRate)
{
    ScratchFolder dir;
    WriteFile(dir / "a.kqc", clipOf(3, 25, 0).build());
    WriteFile(dir / "b.kqc", clipOf(5, 25, 10).build());
    WriteFile(dir / "c.kqc", clipOf(2, 30, 20).build());
    const StoredClip a = ReadStoredClip(dir / "a.kqc"), b = ReadStoredClip(dir / "b.kqc"), c = ReadStoredClip(dir / "c.kqc");

    // a.kqc is given twice and must be copied twice: 3 + 5 + 3 = 11 frames, with the repeat
    // counted as a third file.
    Outcome run = RunKqc({"join", dir / "ab.kqc", dir / "a.kqc", dir / "b.kqc", dir / "a.kqc"});
    ASSERT_EQ(run.status, 0) << run.err;
    StoredClip joined = ReadStoredClip(dir / "ab.kqc");
    std::vector<Bytes> expected = a.frames;
    expected.insert(expected.end(), b.frames.begin(), b.frames.end());
    expected.insert(expected.end(), a.frames.begin(), a.frames.end());
    EXPECT_EQ(joined.frames, expected);
    EXPECT_EQ(joined.rate, 25);
    EXPECT_NE(run.out.find("11 frames from 3 files"), std::string::npos) << run.out;

    // Different rates need --fps, which then sets OUT's rate.
    run = RunKqc({"join", dir / "bc.kqc", dir / "b.kqc", dir / "c.kqc"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("give --fps R"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir / "bc.kqc"));
    // 12 is neither input's rate, so the result can only come from the option. No --force is
    // needed, as the refused join left no bc.kqc.
    run = RunKqc({"join", dir / "bc.kqc", dir / "b.kqc", dir / "c.kqc", "--fps", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
    joined = ReadStoredClip(dir / "bc.kqc");
    EXPECT_EQ(joined.rate, 12);
    expected = b.frames;
    expected.insert(expected.end(), c.frames.begin(), c.frames.end());
    EXPECT_EQ(joined.frames, expected);

    // OUT among the inputs, by its name or another, is refused even with --force.
    std::filesystem::create_hard_link(dir / "b.kqc", dir / "hard.kqc");
    // The hard link is a second name for the same file with no link to resolve, so comparing
    // paths, even resolved ones, would miss it.
    for (const std::string &out : {dir / "b.kqc", dir.path() + "//b.kqc", dir / "hard.kqc"}) {
        SCOPED_TRACE(out);
        run = RunKqc({"join", out, dir / "a.kqc", dir / "b.kqc", "--force"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("never writes over its own input"), std::string::npos) << run.err;
    }
    // Checked after all three attempts, since each of them named b.kqc's data as OUT.
    EXPECT_EQ(ReadStoredClip(dir / "b.kqc").frames, b.frames);
    // ab.kqc is left from the first join and is not an input here, so this refusal is about an
    // existing OUT alone.
    run = RunKqc({"join", dir / "ab.kqc", dir / "a.kqc"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("give --force"), std::string::npos) << run.err;
}
