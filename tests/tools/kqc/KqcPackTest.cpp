// kqc pack, unpack and demo: containers written by the tool are laid out as
// the reader expects, round-trip byte for byte, and never appear half-written.

#include "KqcRunner.h"

#include "container/KqcFormat.h"
#include "container/Limits.h"
#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zdtest;

extern char **environ;

namespace {

std::uint32_t le32(const zdtest::Bytes &b, std::size_t at)
{
    return zd::container::ReadLe32(b.data() + at);
}

zdtest::Bytes frameJpeg(int i, bool progressive = false)
{
    // Different sizes and kinds, so offsets and sizes in the index all differ.
    const auto format = i % 2 ? zd::container::PixelFormat::Grey8 : zd::container::PixelFormat::Rgb24;
    return zdtest::Jpeg(zdtest::Gradient(16 + 8 * i, 16 + 4 * i, format, i), 70 + i, progressive);
}

TEST(Pack, FolderAndFilesInOrderRoundTripThroughUnpack)
{
    ScratchFolder dir;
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
    ScratchFolder dir;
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

// The format's 32-bit offsets bound what pack may write. That is checked
// before any input is copied, so the test needs no 4 GiB of data.
TEST(Pack, RefusesWhatTheFormatCannotHold)
{
    ScratchFolder dir;
    WriteFile(dir / "small.jpg", frameJpeg(0));
    // A sparse JPEG whose data would end exactly at 4 GiB, one byte too far.
    WriteFile(dir / "huge.jpg", frameJpeg(0));
    ASSERT_EQ(::truncate((dir / "huge.jpg").c_str(), 0x100000000ll - 32), 0);
    Outcome run = RunKqc({"pack", dir / "out.kqc", "--fps", "25", dir / "huge.jpg"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("huge.jpg: too large"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"huge.jpg", "small.jpg"}));
}

// Stopping kqc while it writes must leave neither the container nor its
// temporary file behind.
TEST(Demo, InterruptedWriteLeavesNothing)
{
    ScratchFolder dir;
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
    ScratchFolder dir;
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
    ScratchFolder dir;

    const Outcome run = RunKqc({"unpack", file.path(), dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("frame 1: no data"), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"frame_00000.jpg", "frame_00002.jpg"}));
    EXPECT_TRUE(ReadFile(dir / "frame_00002.jpg") == frameJpeg(2));
}

TEST(Demo, MakesAPlayableClipWhoseFramesMove)
{
    ScratchFolder dir;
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

namespace {

// "kqc pack --fps 25 *.jpg" takes the first picture for OUT; "kqc pack x.jpg
// --fps 25 x.jpg" names its own input. Neither may cost a picture.
TEST(Pack, NeverReplacesAFileUnasked)
{
    ScratchFolder dir;
    const zdtest::Bytes first = frameJpeg(0);
    WriteFile(dir / "a.jpg", first);
    WriteFile(dir / "b.jpg", frameJpeg(1));
    WriteFile(dir / "old.kqc", {'o', 'l', 'd'});

    struct Case {
        const char *label;
        std::vector<std::string> args;
        const char *mentions;
    };
    const Case cases[] = {
        {"ForgottenOut", {"pack", "--fps", "25", dir / "a.jpg", dir / "b.jpg"}, "was OUT left out?"},
        {"ExistingOut", {"pack", dir / "old.kqc", "--fps", "25", dir / "b.jpg"}, "exists; give --force (-f)"},
        {"OwnInput", {"pack", dir / "a.jpg", "--fps", "25", dir / "a.jpg"}, "is both OUT and an input"},
        {"OwnInputForced", {"pack", dir / "a.jpg", "-f", "--fps", "25", dir / "b.jpg", dir / "a.jpg"},
         "is both OUT and an input"},
        {"OwnInputThroughItsFolder", {"pack", dir / "a.jpg", "--force", "--fps", "25", dir.path()},
         "is both OUT and an input"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome run = RunKqc(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(LineCount(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
    EXPECT_TRUE(ReadFile(dir / "a.jpg") == first);
    EXPECT_TRUE(ReadFile(dir / "old.kqc") == zdtest::Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.jpg", "b.jpg", "old.kqc"}));

    // Asked for, the older container goes.
    for (const char *force : {"--force", "-f"}) {
        const Outcome run = RunKqc({"pack", dir / "old.kqc", force, "--fps", "25", dir / "b.jpg"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RunKqc({"verify", dir / "old.kqc"}).status, 0);
    }
}

// Frames named as cameras and ffmpeg number them come out in counting order.
TEST(Pack, FolderInNaturalOrder)
{
    ScratchFolder dir;
    ASSERT_EQ(::mkdir((dir / "clip").c_str(), 0755), 0);
    const std::vector<std::string> ordered = {"f_1.jpg", "f_2.jpg", "f_9.jpg", "f_10.jpg", "f_11.jpg",
                                              "f_100.jpg", "g_01.jpg", "g_1.jpg", "g_2.jpg"};
    // Written in reverse, so neither the folder's order nor byte order helps.
    for (std::size_t i = ordered.size(); i-- > 0;)
        WriteFile(dir / ("clip/" + ordered[i]), frameJpeg(static_cast<int>(i % 4)));
    ASSERT_EQ(RunKqc({"pack", dir / "out.kqc", "--fps", "5", dir / "clip"}).status, 0);
    ASSERT_EQ(RunKqc({"unpack", dir / "out.kqc", dir / "frames"}).status, 0);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05zu.jpg", i);
        EXPECT_TRUE(ReadFile(dir / ("frames/" + std::string(name))) == ReadFile(dir / ("clip/" + ordered[i])))
            << ordered[i];
    }
    // And as "ls -v" has it.
    const Outcome ls = RunProgram("/bin/ls", {"-v", dir / "clip"});
    std::string expected;
    for (const std::string &name : ordered)
        expected += name + "\n";
    EXPECT_EQ(ls.out, expected);
}

// Pack reads each input's headers with libjpeg and turns away what the
// player's decoder cannot decode, naming the file and the reason.
TEST(Pack, RefusesWhatThePlayerCannotDecode)
{
    ScratchFolder dir;
    const zdtest::Bytes good = frameJpeg(0);
    // The frame header's marker (SOF0 here) and precision byte.
    std::size_t sof = 2;
    while (sof + 1 < good.size() && !(good[sof] == 0xFF && good[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 4, good.size());
    zdtest::Bytes twelveBit = good;
    twelveBit[sof + 1] = 0xC1;
    twelveBit[sof + 4] = 12;
    zdtest::Bytes lossless = good;
    lossless[sof + 1] = 0xC3;

    const struct {
        const char *name;
        zdtest::Bytes bytes;
        const char *reason;
    } cases[] = {
        {"bare.jpg", {0xFF, 0xD8, 0xFF, 0xD9}, "no frame header"},
        {"garbage.jpg", {0xFF, 0xD8, 'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, "no frame header"},
        {"twelve.jpg", twelveBit, "12-bit samples"},
        {"lossless.jpg", lossless, "lossless JPEG"},
        {"empty-size.jpg", zdtest::WithDeclaredSize(good, 16, 0), "zero size"},
    };
    WriteFile(dir / "good.jpg", good);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        const Outcome run = RunKqc({"pack", dir / "out.kqc", "--fps", "25", dir / "good.jpg", dir / c.name});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("kqc: " + dir / c.name + ": " + c.reason, 0), 0u) << run.err;
        EXPECT_EQ(LineCount(run.err), 1u);
        EXPECT_FALSE(Exists(dir / "out.kqc"));
    }
}

TEST(Pack, DifferingPictureSizesWarnButPack)
{
    ScratchFolder dir;
    WriteFile(dir / "a.jpg", frameJpeg(0)); // 16x16
    WriteFile(dir / "b.jpg", frameJpeg(1)); // 24x20
    const Outcome run = RunKqc({"pack", dir / "out.kqc", "--fps", "1", dir / "a.jpg", dir / "b.jpg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "kqc: warning: " + dir / "b.jpg" +
                           " is 24x20, the first frame 16x16; the player stretches each frame to its window\n");
    EXPECT_NE(run.out.find(": 2 frames, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", 1 frame/s\n"), std::string::npos) << run.out;
}

std::string ffmpegPath()
{
    for (const char *p : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"})
        if (Exists(p))
            return p;
    return {};
}

// Runs a shell pipeline with the test's own kqc; its exit status.
int Pipeline(const std::string &command)
{
    const std::string line = "set -o pipefail; KQC='" KQC_BINARY "'; " + command;
    const Outcome run = RunProgram("/bin/bash", {"-c", line});
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    return run.status;
}

// A video to a container through ffmpeg's MJPEG stream and back, with no
// folder of JPEG files in between.
TEST(Pipes, VideoToContainerAndBackThroughFfmpeg)
{
    const std::string ffmpeg = ffmpegPath();
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder dir;
    const std::string quiet = ffmpeg + " -nostdin -v error -y ";
    ASSERT_EQ(Pipeline(quiet + "-f lavfi -i testsrc=size=96x64:rate=10 -t 3 -pix_fmt yuv420p '" + dir / "in.mp4" + "'"),
              0);
    ASSERT_EQ(Pipeline(quiet + "-i '" + dir / "in.mp4" + "' -r 10 -f mjpeg -q:v 3 - | \"$KQC\" pack '" +
                       dir / "clip.kqc" + "' --fps 10 -"),
              0);
    const Outcome info = RunKqc({"info", "--json", dir / "clip.kqc"});
    EXPECT_NE(info.out.find("\"frame_rate\": 10, \"frame_count\": 30,"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"width\": 96, \"height\": 64,"), std::string::npos) << info.out;
    EXPECT_EQ(RunKqc({"verify", dir / "clip.kqc"}).status, 0);

    // Back: the frames reach ffmpeg unchanged, so its MJPEG copy holds the
    // very bytes of the container's frames.
    ASSERT_EQ(Pipeline("\"$KQC\" unpack '" + dir / "clip.kqc" + "' - | " + quiet +
                       "-f mjpeg -framerate 10 -i - -c copy -f mjpeg '" + dir / "back.mjpeg" + "'"),
              0);
    ASSERT_EQ(RunKqc({"unpack", dir / "clip.kqc", dir / "frames"}).status, 0);
    zdtest::Bytes frames;
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame_%05d.jpg", i);
        const zdtest::Bytes f = ReadFile(dir / name);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    EXPECT_TRUE(ReadFile(dir / "back.mjpeg") == frames);
    // And a video again.
    ASSERT_EQ(Pipeline("\"$KQC\" unpack '" + dir / "clip.kqc" + "' - | " + quiet +
                       "-f mjpeg -framerate 10 -i - -pix_fmt yuv420p '" + dir / "back.mp4" + "'"),
              0);
    const Outcome probe = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                          "stream=nb_read_frames", "-of", "csv=p=0", dir / "back.mp4"});
    EXPECT_EQ(probe.out, "30\n");
}

TEST(Pipes, StandardInputThatIsNoJpegStreamIsRefused)
{
    ScratchFolder dir;
    const zdtest::Bytes a = frameJpeg(0);
    zdtest::Bytes two = a;
    two.insert(two.end(), a.begin(), a.end());
    const struct {
        const char *label;
        zdtest::Bytes stream;
        const char *mentions;
    } cases[] = {
        {"Nothing", {}, "standard input holds no JPEG image"},
        {"Text", {'h', 'e', 'l', 'l', 'o'}, "no JPEG image starts here"},
        // Counted from 1, as the frames' own refusals count them.
        {"TextAfterAnImage", [&] { zdtest::Bytes s = a; s.push_back('h'); s.push_back('i'); return s; }(),
         "no JPEG image starts here (FF D8 expected) (image 2, byte "},
        // An image cut short is left out, and with it the only one.
        {"CutShort", zdtest::Bytes(a.begin(), a.end() - 10), "standard input holds no JPEG image"},
        {"TrailingBytes", [&] { zdtest::Bytes s = two; s.push_back('\n'); return s; }(),
         "no JPEG image starts here (FF D8 expected) (image 3, byte"},
        {"BareMarkers", {0xFF, 0xD8, 0xFF, 0xD9}, "standard input, image 1: no frame header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "in", c.stream);
        const Outcome run =
            RunProgram("/bin/sh", {"-c", "exec '" KQC_BINARY "' pack \"$0\" --fps 25 - < \"$1\"", dir / "out.kqc", dir / "in"});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(dir / "out.kqc"));
    }
    // Two whole images make two frames, between files given around them.
    WriteFile(dir / "in", two);
    WriteFile(dir / "b.jpg", frameJpeg(1));
    const Outcome run = RunProgram(
        "/bin/sh", {"-c", "exec '" KQC_BINARY "' pack \"$0\" --fps 25 \"$2\" - \"$2\" < \"$1\"", dir / "out.kqc", dir / "in", dir / "b.jpg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(": 4 frames, "), std::string::npos) << run.out;
}

TEST(Pipes, DamagedScanDataKeepsTheStreamGoing)
{
    // A camera's broken frame: bytes within the scan data overwritten with
    // what reads as stray markers, one with a long length, one too short.
    ScratchFolder dir;
    zdtest::Bytes broken = frameJpeg(2);
    std::size_t sos = 0;
    while (!(broken[sos] == 0xFF && broken[sos + 1] == 0xDA))
        ++sos;
    const std::size_t scan = sos + 2 + (std::size_t{broken[sos + 2]} << 8 | broken[sos + 3]);
    ASSERT_GT(broken.size(), scan + 40);
    const std::uint8_t damage[] = {0xFF, 0xA3, 0x7F, 0x00, 0x11, 0xFF, 0xC4, 0x00, 0x01, 0x22};
    std::copy(std::begin(damage), std::end(damage), broken.begin() + static_cast<std::ptrdiff_t>(scan + 20));
    zdtest::Bytes stream = frameJpeg(0);
    stream.insert(stream.end(), broken.begin(), broken.end());
    const zdtest::Bytes last = frameJpeg(1);
    stream.insert(stream.end(), last.begin(), last.end());
    WriteFile(dir / "in", stream);

    const Outcome run =
        RunProgram("/bin/sh", {"-c", "exec '" KQC_BINARY "' pack \"$0\" --fps 25 - < \"$1\"", dir / "out.kqc", dir / "in"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(": 3 frames, "), std::string::npos) << run.out;
    // Each image is whole in the container, damage and all.
    ASSERT_EQ(RunKqc({"unpack", dir / "out.kqc", dir / "frames"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "frames/frame_00001.jpg"), broken);
    EXPECT_EQ(ReadFile(dir / "frames/frame_00002.jpg"), last);
}

// Images as a camera sends them: the same picture under a comment that
// numbers it, so every frame of a long stream can be told from the others.
zdtest::Bytes numberedImage(std::uint64_t number)
{
    static const zdtest::Bytes base = frameJpeg(0);
    const std::string text = "image " + std::to_string(number);
    zdtest::Bytes out = {0xFF, 0xD8, 0xFF, 0xFE, 0, static_cast<std::uint8_t>(text.size() + 2)};
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), base.begin() + 2, base.end());
    return out;
}

// The same image without its end: cut within its scan data.
zdtest::Bytes cutShort(std::uint64_t number)
{
    zdtest::Bytes image = numberedImage(number);
    image.resize(image.size() - 40);
    return image;
}

zdtest::Bytes join(const std::vector<zdtest::Bytes> &images)
{
    zdtest::Bytes out;
    for (const zdtest::Bytes &i : images)
        out.insert(out.end(), i.begin(), i.end());
    return out;
}

// The container's frames, unpacked.
std::vector<zdtest::Bytes> framesOf(const std::string &container, const ScratchFolder &dir)
{
    const std::string folder = dir / "unpacked";
    const Outcome run = RunKqc({"unpack", container, folder});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<zdtest::Bytes> frames;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        frames.push_back(ReadFile(name));
    RunProgram("/bin/rm", {"-rf", folder});
    return frames;
}

// A live capture whose camera lost an image's end: the image is left out
// with a warning naming it, and the stream goes on.
TEST(Pipes, AnImageCutShortIsLeftOutAndTheStreamGoesOn)
{
    ScratchFolder dir;
    const struct {
        const char *label;
        std::vector<zdtest::Bytes> stream;
        std::vector<std::uint64_t> kept;
        std::vector<std::uint64_t> cut;
    } cases[] = {
        {"InTheMiddle", {numberedImage(1), cutShort(2), numberedImage(3)}, {1, 3}, {2}},
        {"TwoInARow", {cutShort(1), cutShort(2), numberedImage(3), numberedImage(4)}, {3, 4}, {1, 2}},
        // The stream ends inside an image: what came before is kept.
        {"AtTheEnd", {numberedImage(1), numberedImage(2), cutShort(3)}, {1, 2}, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "in", join(c.stream));
        const Outcome run = RunProgram(
            "/bin/sh", {"-c", "exec '" KQC_BINARY "' pack -f \"$0\" --fps 25 - < \"$1\"", dir / "out.kqc", dir / "in"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string warnings;
        for (const std::uint64_t n : c.cut)
            warnings += "kqc: warning: standard input, image " + std::to_string(n) +
                        ": cut short (no end-of-image marker); left out\n";
        EXPECT_EQ(run.err, warnings);
        std::vector<zdtest::Bytes> expected;
        for (const std::uint64_t n : c.kept)
            expected.push_back(numberedImage(n));
        EXPECT_TRUE(framesOf(dir / "out.kqc", dir) == expected);
    }
}

// kqc pack OUT --fps 25 - with standard input a pipe the test writes to, as
// a capture program would; stdout and stderr go to files in `capture`.
struct FedPack {
    int pid = -1;
    int input = -1;
};

FedPack startFedPack(const std::string &out, const ScratchFolder &capture)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (capture / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (capture / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    const char *argv[] = {KQC_BINARY, "pack", out.c_str(), "--fps", "25", "-", nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, KQC_BINARY, &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0)
        throw std::runtime_error("cannot start kqc");
    return {pid, fds[1]};
}

void writeAll(int fd, const zdtest::Bytes &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// How many bytes the container being written holds: its temporary file is
// the only file in the folder until the pack ends.
std::uint64_t writtenSoFar(const ScratchFolder &dir)
{
    const std::vector<std::string> names = dir.names();
    struct stat st {};
    if (names.size() != 1 || ::stat((dir / names[0]).c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Ctrl+C in a terminal reaches every program of the pipeline: the capture
// ends, and what it captured is kept. Each of the signals that end a
// terminal session or a service does the same.
TEST(Pipes, ASignalEndsALiveCaptureAndKeepsItsImages)
{
    std::signal(SIGPIPE, SIG_IGN);
    const struct {
        int sig;
        const char *name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir, capture;
        const FedPack pack = startFedPack(dir / "live.kqc", capture);
        std::vector<zdtest::Bytes> sent;
        for (std::uint64_t n = 1; n <= 3; ++n)
            sent.push_back(numberedImage(n));
        writeAll(pack.input, join(sent));
        // The fourth image is still on its way when the signal comes.
        writeAll(pack.input, cutShort(4));
        // The signal comes once the three whole images are in the container.
        const std::uint64_t whole = 32 + join(sent).size();
        for (int i = 0; i < 1000 && writtenSoFar(dir) < whole; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(writtenSoFar(dir), whole);
        ::kill(pack.pid, c.sig);
        EXPECT_EQ(WaitFor(pack.pid), 0);
        ::close(pack.input);

        const zdtest::Bytes errBytes = ReadFile(capture / "err");
        EXPECT_EQ(std::string(errBytes.begin(), errBytes.end()),
                  std::string("kqc: ") + c.name +
                      " ended standard input: 3 whole images kept; image 4, still arriving, is left out\n");
        const zdtest::Bytes outBytes = ReadFile(capture / "out");
        EXPECT_NE(std::string(outBytes.begin(), outBytes.end()).find("live.kqc: 3 frames, "), std::string::npos);
        EXPECT_TRUE(framesOf(dir / "live.kqc", capture) == sent);
        EXPECT_EQ(RunKqc({"verify", dir / "live.kqc"}).status, 0);
    }
}

// A second signal is the user insisting: kqc aborts as it always did, and
// leaves neither OUT nor its temporary file. Both signals are sent while kqc
// is stopped, so they arrive together: the first is handled, the second
// follows at once (Linux delivers the lower-numbered SIGINT first).
TEST(Pipes, ASecondSignalAbortsTheCapture)
{
    std::signal(SIGPIPE, SIG_IGN);
    ScratchFolder dir, capture;
    const FedPack pack = startFedPack(dir / "live.kqc", capture);
    writeAll(pack.input, numberedImage(1));
    const std::uint64_t whole = 32 + numberedImage(1).size();
    for (int i = 0; i < 1000 && writtenSoFar(dir) < whole; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(writtenSoFar(dir), whole);
    ::kill(pack.pid, SIGSTOP);
    ::kill(pack.pid, SIGINT);
    ::kill(pack.pid, SIGTERM);
    ::kill(pack.pid, SIGCONT);
    EXPECT_EQ(WaitFor(pack.pid), -SIGTERM);
    ::close(pack.input);
    EXPECT_TRUE(dir.names().empty()) << dir.names().front();
}

} // namespace
