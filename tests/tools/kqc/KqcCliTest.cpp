// The command line of kqc: usage errors, help, info, refused files, verify.

#include "KqcRunner.h"

#include "tests/support/KqcFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zdtest;

namespace {

// A valid container whose frames are small gradients.
zdtest::Container containerWith(int frames, std::uint8_t rate = 25)
{
    zdtest::Container c;
    c.rate = rate;
    for (int i = 0; i < frames; ++i)
        c.addFrame(zdtest::Jpeg(zdtest::Gradient(16, 16, zd::container::PixelFormat::Rgb24, i)));
    return c;
}

struct UsageCase {
    const char *label;
    std::vector<std::string> args;
    const char *mentions; // a word the one-line complaint must contain
};
void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.label;
}


class UsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, OneLineOnStderrAndStatus2)
{
    const UsageCase &c = GetParam();
    const Outcome run = RunKqc(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    testing::Values(
        UsageCase{"NoCommand", {}, "missing command"},
        UsageCase{"UnknownCommand", {"play", "x.kqc"}, "unknown command 'play'"},
        UsageCase{"InfoWithoutFile", {"info"}, "FILE"},
        UsageCase{"InfoTwoFiles", {"info", "a.kqc", "b.kqc"}, "unexpected argument 'b.kqc'"},
        UsageCase{"InfoUnknownOption", {"info", "a.kqc", "--xml"}, "unknown option '--xml'"},
        UsageCase{"FlagWithValue", {"info", "a.kqc", "--json=yes"}, "takes no value"},
        UsageCase{"OptionTwice", {"info", "a.kqc", "--json", "--json"}, "given twice"},
        UsageCase{"ExtractMissingOut", {"extract", "a.kqc", "0"}, "FILE N OUT"},
        UsageCase{"ExtractFrameNotNumber", {"extract", "a.kqc", "first", "o.ppm"}, "frame number N"},
        UsageCase{"ExtractFrameBeyondAnyIndex", {"extract", "a.kqc", "178956970", "o.ppm"}, "0 to 178956969"},
        UsageCase{"ExtractNegativeFrame", {"extract", "a.kqc", "-1", "o.ppm"}, "unknown option '-1'"},
        UsageCase{"VerifyWithoutFile", {"verify"}, "FILE"},
        UsageCase{"BenchWithoutFile", {"bench"}, "FILE"},
        UsageCase{"UnpackWithoutDir", {"unpack", "a.kqc"}, "FILE DIR"},
        UsageCase{"PackWithoutRate", {"pack", "o.kqc", "a.jpg"}, "--fps"},
        UsageCase{"PackRateZero", {"pack", "o.kqc", "--fps", "0", "a.jpg"}, "1 to 255"},
        UsageCase{"PackRate256", {"pack", "o.kqc", "--fps=256", "a.jpg"}, "1 to 255"},
        UsageCase{"PackRateNotNumber", {"pack", "o.kqc", "--fps", "25.5", "a.jpg"}, "whole number"},
        UsageCase{"PackRateWithoutValue", {"pack", "o.kqc", "a.jpg", "--fps"}, "needs a value"},
        UsageCase{"PackWithoutInputs", {"pack", "o.kqc", "--fps", "25"}, "INPUT"},
        UsageCase{"DemoSizeNoX", {"demo", "o.kqc", "--size", "640"}, "WIDTHxHEIGHT"},
        UsageCase{"DemoSizeTooSmall", {"demo", "o.kqc", "--size", "8x8"}, "16 to 8192"},
        UsageCase{"DemoSizeTooManyPixels", {"demo", "o.kqc", "--size", "8192x8192"}, "more pixels"},
        UsageCase{"DemoNoFrames", {"demo", "o.kqc", "--frames", "0"}, "1 to 178956970"}),
    [](const testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.label); });

// Every command explains itself, and the usage document carries the same text,
// so the two cannot drift apart unnoticed.
TEST(Help, EveryCommandHasHelpAndTheUsageDocumentQuotesIt)
{
    std::ifstream docFile(KQC_USAGE_DOC);
    std::stringstream doc;
    doc << docFile.rdbuf();
    ASSERT_FALSE(doc.str().empty()) << KQC_USAGE_DOC;

    const Outcome top = RunKqc({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(doc.str().find(top.out), std::string::npos) << "USAGE.md lacks:\n" << top.out;

    for (const char *command : {"info", "extract", "verify", "pack", "unpack", "demo", "bench", "thumbnail", "cut", "join",
                                "repair"}) {
        SCOPED_TRACE(command);
        const Outcome run = RunKqc({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(std::string("Usage: kqc ") + command, 0), 0u) << run.out;
        EXPECT_NE(doc.str().find(run.out), std::string::npos) << "USAGE.md lacks:\n" << run.out;
        // Help wins even over arguments that would be wrong.
        EXPECT_EQ(RunKqc({command, "--bogus", "-h"}).status, 0);
    }
}

TEST(Info, TextAndJsonReportTheHeader)
{
    zdtest::Container c = containerWith(3, 30);
    const zdtest::TempFile file(c.build());
    const std::uint32_t indexOffset = c.naturalIndexOffset();
    const std::size_t fileSize = indexOffset + 3 * 12;

    const Outcome text = RunKqc({"info", file.path()});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Frame rate:      30 frames/s"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Frame count:     3\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Playable frames: 3 (0.10 s)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Index offset:    " + std::to_string(indexOffset)), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("File size:       " + std::to_string(fileSize) + " bytes"), std::string::npos);
    EXPECT_NE(text.out.find("Duration:        0.100 s\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Frame 0:         16x16 pixels, YCbCr, subsampling 4:2:0, baseline\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Frame data:      " + std::to_string(c.data.size()) + " bytes in all"), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("Note:"), std::string::npos) << text.out;

    const Outcome json = RunKqc({"info", "--json", file.path()});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"signature_ok\": true, \"frame_rate\": 30, \"frame_count\": 3, \"playable_frames\": 3, "
                        "\"index_offset\": " + std::to_string(indexOffset) + ", \"file_size\": " +
                            std::to_string(fileSize) + ", \"duration_seconds\": 0.100, \"width\": 16, \"height\": 16, "
                            "\"colour\": \"YCbCr\", \"subsampling\": \"4:2:0\", \"coding\": \"baseline\", "
                            "\"precision\": 8, \"total_frame_bytes\": " + std::to_string(c.data.size()) +
                            ", \"average_frame_bytes\": " + std::to_string((c.data.size() + 1) / 3) + "}\n");
}

// A count beyond 16 bits is played whole, and a rate of 0 or an index cut off
// by the end of the file are accepted by the reader; info must show what the
// player will actually do, and that the index wants repair.
TEST(Info, ShowsWhatThePlayerMakesOfOddHeaders)
{
    zdtest::Container c = containerWith(2, 0);
    c.frameCount = 65536 + 2;
    const zdtest::TempFile file(c.build());

    const Outcome json = RunKqc({"info", file.path(), "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"frame_rate\": 0, \"frame_count\": 65538, \"playable_frames\": 65538,"),
              std::string::npos)
        << json.out;

    const Outcome text = RunKqc({"info", file.path()});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("frame rate is 0"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Note: " + file.path() +
                            ": its index looks damaged: the file ends after 24 of its 786456 bytes; kqc repair"),
              std::string::npos)
        << text.out;
}

struct RefusedCase {
    const char *label;
    const char *reason;
    zdtest::Bytes (*make)();
};
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.label;
}


zdtest::Bytes wrongSignature()
{
    zdtest::Container c = containerWith(1);
    c.signature = "kqcam";
    return c.build();
}
zdtest::Bytes shortFile()
{
    zdtest::Bytes bytes = containerWith(1).build();
    bytes.resize(31);
    return bytes;
}
zdtest::Bytes negativeCount()
{
    zdtest::Container c = containerWith(1);
    c.frameCount = -5;
    return c.build();
}

class RefusedFiles : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFiles, InfoNamesTheFileAndTheReason)
{
    const zdtest::TempFile file(GetParam().make());
    for (const char *command : {"info", "verify"}) {
        const Outcome run = RunKqc({command, file.path()});
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LineCount(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(file.path()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedFiles,
                         testing::Values(RefusedCase{"LowerCaseSignature", "not a .kqc container", wrongSignature},
                                         RefusedCase{"ShorterThanHeader", "the file ends after 31 of its 32 bytes", shortFile},
                                         RefusedCase{"NegativeCount", "frame count -5 is negative", negativeCount}),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.label); });

TEST(RefusedFiles, MissingFolderAndLockedFileSayWhy)
{
    const std::string missing = zdtest::MissingPath();
    Outcome run = RunKqc({"info", missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kqc: " + missing + ": no such file\n");

    ScratchFolder dir;
    run = RunKqc({"info", dir.path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kqc: " + dir.path() + ": is a folder\n");

    // A player holding the container (its exclusive lock) does not keep any
    // inspection out, and none of them takes the lock from it.
    ScratchFolder out;
    const zdtest::TempFile file(containerWith(3).build());
    const int fd = ::open(file.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", file.path()}, {"verify", file.path()}, {"bench", file.path()},
          {"extract", file.path(), "1", out / "f.png"}, {"unpack", file.path(), out / "frames"},
          {"thumbnail", file.path(), out / "t.png"}}) {
        run = RunKqc(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    }
    ::close(fd);
}

// While kqc reads a container the player can still take its lock: unpack to
// a pipe nobody drains yet holds the file open, blocked on the full pipe,
// when flock(1) asks for the exclusive lock without waiting.
TEST(RefusedFiles, InspectionLeavesThePlayersLockFree)
{
    ScratchFolder dir;
    ASSERT_EQ(RunKqc({"demo", dir / "clip.kqc", "--frames", "40"}).status, 0);
    ASSERT_GT(ReadFile(dir / "clip.kqc").size(), 256u * 1024); // more than a pipe holds
    const Outcome run = RunProgram(
        "/bin/bash", {"-c", "set -o pipefail; '" KQC_BINARY "' unpack \"$0\" - | "
                            "{ flock --nonblock --exclusive \"$0\" echo lock taken; cat >/dev/null; }",
                      dir / "clip.kqc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "lock taken\n");
}

TEST(Verify, ReportsEachBadFrameAndFails)
{
    zdtest::Container c = containerWith(4);
    c.entries[1].frameSize = 0;                 // decodes the whole file: not JPEG
    c.entries[3].frameOffset = 0x7FFFFFF0;      // far past the end of the file
    const zdtest::TempFile file(c.build());

    const Outcome run = RunKqc({"verify", file.path()});
    EXPECT_EQ(run.status, 1);
    // The reader's word on the index, then each frame: the player's own text
    // first, libjpeg's words beside it.
    EXPECT_EQ(run.out, "index: " + file.path() +
                           ": its index looks damaged: 2 of its 4 entries point outside the frame data (the first is "
                           "entry 1); kqc repair can rebuild it from the frame data\n"
                           "frame 1: JPEG error #53 (Not a JPEG file: starts with 0x4b 0x51)\n"
                       "frame 3: Stream read error\n" +
                           file.path() + ": 2 of 4 frames decode cleanly; 2 failed, 0 damaged\n");
    EXPECT_EQ(run.err, ""); // no progress bar when stderr is not a terminal

    // A file cut short loses the end of its index; the frame left without an
    // entry fails for want of data, and a line first says why.
    zdtest::Bytes cut = containerWith(2).build();
    cut.resize(cut.size() - 12);
    const zdtest::TempFile cutFile(cut);
    const Outcome cutRun = RunKqc({"verify", cutFile.path()});
    EXPECT_EQ(cutRun.status, 1);
    EXPECT_EQ(cutRun.out, "index: " + cutFile.path() +
                              ": its index looks damaged: the file ends after 12 of its 24 bytes; kqc repair can "
                              "rebuild it from the frame data\n"
                              "frame 1: no entry in the index, so no data\n" +
                              cutFile.path() + ": 1 of 2 frames decode cleanly; 1 failed, 0 damaged\n");
}

// Frames in a row whose size is 0 all fail as the header's bytes: one line
// for the run, each counted; a frame between them breaks the run.
TEST(Verify, ARunOfSizeZeroFramesIsOneLine)
{
    zdtest::Container c = containerWith(6);
    for (const int i : {1, 2, 3, 5})
        c.entries[static_cast<std::size_t>(i)].frameSize = 0;
    const zdtest::TempFile file(c.build());
    const Outcome run = RunKqc({"verify", file.path()});
    EXPECT_EQ(run.status, 1);
    const std::string notJpeg = ": JPEG error #53 (Not a JPEG file: starts with 0x4b 0x51)\n";
    EXPECT_NE(run.out.find("\nframes 1 to 3" + notJpeg + "frame 5" + notJpeg + file.path() +
                           ": 2 of 6 frames decode cleanly; 4 failed, 0 damaged\n"),
              std::string::npos)
        << run.out;
}

// Frames the player shows without a word although libjpeg warned: data cut
// short, scan data overwritten. And a header the player will not play.
TEST(Verify, DamagedFramesAndARefusedRateFail)
{
    const zdtest::Bytes good = zdtest::Jpeg(zdtest::Gradient(256, 192, zd::container::PixelFormat::Rgb24, 1), 90);
    zdtest::Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    // A marker in the middle of the scan data, as a bad copy leaves behind.
    zdtest::Bytes overwritten = good;
    overwritten[good.size() / 2] = 0xFF;
    overwritten[good.size() / 2 + 1] = 0xD3;
    zdtest::Container c;
    for (const zdtest::Bytes &frame : {good, cut, overwritten, good})
        c.addFrame(frame);
    c.entries[3].frameOffset = 0x7FFFFFF0; // and one that fails outright

    const zdtest::TempFile damaged(c.build());
    Outcome run = RunKqc({"verify", damaged.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("frame 1: damaged (Premature end of JPEG file"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 2: damaged (Corrupt JPEG data"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 of 4 frames decode cleanly; 1 failed, 2 damaged\n"), std::string::npos) << run.out;

    const zdtest::TempFile stillRate(containerWith(1, 0).build());
    run = RunKqc({"verify", stillRate.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "header: the frame rate is 0, which the player refuses to play\n" + stillRate.path() +
                           ": the one frame decodes\n");
}

TEST(Verify, CleanContainerPasses)
{
    const zdtest::TempFile file(containerWith(3).build());
    const Outcome run = RunKqc({"verify", file.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, file.path() + ": all 3 frames decode\n");
}

TEST(Bench, PrintsDecodingSpeed)
{
    const zdtest::TempFile file(containerWith(5).build());
    const Outcome run = RunKqc({"bench", file.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(": 5 frames in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" frames/s, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" ms per frame"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("every 40 ms"), std::string::npos) << run.out;
}

} // namespace
