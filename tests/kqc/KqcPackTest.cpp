// kqc pack, unpack and demo: containers written by the tool are laid out as
// the reader expects, round-trip byte for byte, and never appear half-written.

#include "KqcRunner.h"

#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kqctest;

namespace {

std::uint32_t le32(const zdtest::Bytes &b, std::size_t at)
{
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

zdtest::Bytes frameJpeg(int i, bool progressive = false)
{
    // Different sizes and kinds, so offsets and sizes in the index all differ.
    const auto format = i % 2 ? vread::PixelFormat::Grey8 : vread::PixelFormat::Rgb24;
    return zdtest::Jpeg(zdtest::Gradient(16 + 8 * i, 16 + 4 * i, format, i), 70 + i, progressive);
}

TEST(Pack, FolderAndFilesInOrderRoundTripThroughUnpack)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "clip").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "clip/sub.jpg").c_str(), 0755), 0); // a folder is no frame
    // The folder is taken in name order whatever the case of the extension;
    // other files in it are left out.
    const std::vector<std::string> folderNames = {"a.JPG", "b.jpeg", "c.jpg"};
    std::vector<zdtest::Bytes> expected;
    for (int i : {2, 0, 1}) {
        WriteFile(dir / ("clip/" + folderNames[i]), frameJpeg(i));
    }
    for (int i = 0; i < 3; ++i)
        expected.push_back(ReadFile(dir / ("clip/" + folderNames[i])));
    WriteFile(dir / "clip/notes.txt", {'h', 'i'});
    expected.push_back(frameJpeg(3, true));
    WriteFile(dir / "last.jpg", expected.back());

    const Outcome pack = RunKqc({"pack", dir / "out.kqc", "--fps", "12", dir / "clip", dir / "last.jpg"});
    ASSERT_EQ(pack.status, 0) << pack.err;

    // The layout: header, frames back to back, index right after them, every
    // byte the reader ignores zero.
    const zdtest::Bytes kqc = ReadFile(dir / "out.kqc");
    ASSERT_GE(kqc.size(), 32u);
    EXPECT_EQ(std::string(kqc.begin(), kqc.begin() + 5), "KQCAM");
    EXPECT_EQ(kqc[6], 12);
    for (std::size_t at : {5, 7, 8, 9, 10, 11, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
        EXPECT_EQ(kqc[at], 0) << "header byte " << at;
    std::uint32_t offset = 0;
    for (const zdtest::Bytes &f : expected) {
        EXPECT_TRUE(std::equal(f.begin(), f.end(), kqc.begin() + 32 + offset));
        offset += static_cast<std::uint32_t>(f.size());
    }
    const std::uint32_t indexOffset = le32(kqc, 12);
    EXPECT_EQ(indexOffset, 32 + offset);
    EXPECT_EQ(le32(kqc, 16), expected.size());
    ASSERT_EQ(kqc.size(), indexOffset + 12 * expected.size());
    offset = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(le32(kqc, indexOffset + 12 * i), offset);
        EXPECT_EQ(le32(kqc, indexOffset + 12 * i + 4), expected[i].size());
        EXPECT_EQ(le32(kqc, indexOffset + 12 * i + 8), 0u);
        offset += static_cast<std::uint32_t>(expected[i].size());
    }

    const Outcome unpack = RunKqc({"unpack", dir / "out.kqc", dir / "frames"});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    const std::vector<std::string> names = {"frame_00000.jpg", "frame_00001.jpg", "frame_00002.jpg", "frame_00003.jpg"};
    EXPECT_EQ(RunKqc({"verify", dir / "out.kqc"}).status, 0);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(ReadFile(dir / ("frames/" + names[i])) == expected[i]) << names[i];
}

TEST(Pack, RefusalsLeaveNoOutputAndKeepAnOlderOne)
{
    ScratchDir dir;
    WriteFile(dir / "good.jpg", frameJpeg(0));
    WriteFile(dir / "fake.jpg", {'G', 'I', 'F', '8', '9', 'a'});
    WriteFile(dir / "empty.jpg", {});
    ASSERT_EQ(::mkdir((dir / "nothing").c_str(), 0755), 0);

    struct Case {
        const char *label;
        std::vector<std::string> inputs;
        const char *mentions;
    };
    const Case cases[] = {
        {"NotJpeg", {dir / "good.jpg", dir / "fake.jpg"}, "fake.jpg: not a JPEG file"},
        {"EmptyFile", {dir / "empty.jpg"}, "empty.jpg: not a JPEG file"},
        {"Missing", {dir / "good.jpg", dir / "gone.jpg"}, "gone.jpg\". No such file or directory"},
        {"FolderWithoutJpegs", {dir / "nothing"}, "holds no .jpg or .jpeg files"},
    };
    for (const char *out : {"new.kqc", "old.kqc"}) {
        const bool older = std::string(out) == "old.kqc";
        if (older)
            WriteFile(dir / out, {'o', 'l', 'd'});
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + " into " + out);
            std::vector<std::string> args = {"pack", dir / out, "--fps", "25"};
            args.insert(args.end(), c.inputs.begin(), c.inputs.end());
            const Outcome run = RunKqc(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(LineCount(run.err), 1u) << run.err;
            EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
            if (older)
                EXPECT_TRUE(ReadFile(dir / out) == zdtest::Bytes({'o', 'l', 'd'}));
            else
                EXPECT_FALSE(Exists(dir / out));
        }
    }
    // Only the files the test made: no temporary left beside OUT.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"empty.jpg", "fake.jpg", "good.jpg", "nothing", "old.kqc"}));
}

// The format's 32-bit fields and the player's 16-bit frame counter bound what
// pack may write. Both are checked before any input is copied, so the test
// needs neither 4 GiB of data nor 65536 real pictures.
TEST(Pack, RefusesWhatTheFormatCannotHold)
{
    ScratchDir dir;
    WriteFile(dir / "small.jpg", frameJpeg(0));
    // A sparse JPEG whose data would end exactly at 4 GiB, one byte too far.
    WriteFile(dir / "huge.jpg", frameJpeg(0));
    ASSERT_EQ(::truncate((dir / "huge.jpg").c_str(), 0x100000000ll - 32), 0);
    Outcome run = RunKqc({"pack", dir / "out.kqc", "--fps", "25", dir / "huge.jpg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("huge.jpg: too large"), std::string::npos) << run.err;

    // One still picture named 65536 times; a short relative name keeps the
    // command line within the system's limit.
    char *const home = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    std::vector<std::string> args = {"pack", "out.kqc", "--fps", "25"};
    args.insert(args.end(), 65536, "small.jpg");
    run = RunKqc(args);
    EXPECT_EQ(::chdir(home), 0);
    std::free(home);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("65536 inputs, but a container holds at most 65535"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"huge.jpg", "small.jpg"}));
}

// Stopping kqc while it writes must leave neither the container nor its
// temporary file behind.
TEST(Demo, InterruptedWriteLeavesNothing)
{
    ScratchDir dir;
    const int pid = StartKqc({"demo", dir / "clip.kqc", "--frames", "65535"});
    // Wait until the temporary file exists, so the signal lands mid-write.
    for (int i = 0; i < 500 && dir.names().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(dir.names().empty());
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid), -SIGTERM);
    EXPECT_TRUE(dir.names().empty()) << dir.names().front();
}

TEST(Pack, UnwritableDestinationFailsCleanly)
{
    ScratchDir dir;
    WriteFile(dir / "good.jpg", frameJpeg(0));
    for (const std::string &out : {dir / "no/such/folder/out.kqc", dir.path()}) {
        SCOPED_TRACE(out);
        const Outcome run = RunKqc({"pack", out, "--fps", "25", dir / "good.jpg"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Cannot create file \"" + out + "\""), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"good.jpg"});
}

TEST(Unpack, ReportsFramesItCannotReadAndGoesOn)
{
    zdtest::Container c;
    for (int i = 0; i < 3; ++i)
        c.addFrame(frameJpeg(i));
    c.entries[1].frameSize = 0;
    const zdtest::TempFile file(c.build());
    ScratchDir dir;

    const Outcome run = RunKqc({"unpack", file.path(), dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("frame 1: no data"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"frame_00000.jpg", "frame_00002.jpg"}));
    EXPECT_TRUE(ReadFile(dir / "frame_00002.jpg") == frameJpeg(2));
}

TEST(Demo, MakesAPlayableClipWhoseFramesMove)
{
    ScratchDir dir;
    const Outcome demo = RunKqc({"demo", dir / "demo.kqc", "--size", "96x64", "--frames", "12", "--fps", "10"});
    ASSERT_EQ(demo.status, 0) << demo.err;

    const Outcome verify = RunKqc({"verify", dir / "demo.kqc"});
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.out, dir / "demo.kqc" + ": all 12 frames decode\n");
    const Outcome info = RunKqc({"info", "--json", dir / "demo.kqc"});
    EXPECT_NE(info.out.find("\"frame_rate\": 10, \"frame_count\": 12, \"playable_frames\": 12"), std::string::npos)
        << info.out;

    // Frames differ from one to the next, and each is the picture size asked for.
    zdtest::Bytes previous;
    for (const char *n : {"0", "1", "11"}) {
        ASSERT_EQ(RunKqc({"extract", dir / "demo.kqc", n, dir / "f.ppm"}).status, 0);
        const zdtest::Bytes frame = ReadFile(dir / "f.ppm");
        EXPECT_EQ(std::string(frame.begin(), frame.begin() + 12), "P6\n96 64\n255");
        EXPECT_FALSE(frame == previous) << "frame " << n;
        previous = frame;
    }
}

} // namespace
