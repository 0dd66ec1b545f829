// Each crafted container goes through the real `kqc verify`, which decodes
// every playable frame exactly as the player does. Whatever the file claims,
// the tool must end with a clear verdict (exit 0, 1 or 2, never a signal) and
// its peak memory must stay under 64 MB: the bound the reader promises for
// files that lie about their sizes.

#include "container/KqcFormat.h"
#include "container/Limits.h"
#include "tests/support/KqcFixtures.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zdtest;
using zd::container::kMaxProgressiveScans;

namespace {

// A sanitizer build's shadow memory and quarantine dwarf the figures that
// matter, so there only the clean verdict is checked.
constexpr bool kMeasureMemory = !kSanitizedBuild;

// Far beyond what any crafted file here takes, even under the sanitizers.
constexpr unsigned kChildSeconds = 120;

struct Outcome {
    int exitStatus = -1; // -1 when the child died of a signal
    long peakKb = 0;
};

// Runs `kqc verify path` with output discarded and reports how it ended and
// its peak resident memory (wait4 gives the child's own maximum). A file that
// makes the tool hang ends in SIGALRM, a failed verdict, instead of a test run
// that never finishes.
Outcome VerifyInChild(const std::string &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(kChildSeconds);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(KQC_BINARY, KQC_BINARY, "verify", path.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    Outcome out;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        out.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.peakKb = usage.ru_maxrss;
    }
    return out;
}

Container OneFrame(const Bytes &jpeg)
{
    Container c;
    c.addFrame(jpeg);
    return c;
}

struct Case {
    const char *name;
    std::function<Container()> build;
    int expectedExit;
};

} // namespace

class HostileFile : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFile, FailsCleanlyInBoundedMemory)
{
    const Case &c = GetParam();
    const TempFile file(c.build().build());
    const Outcome out = VerifyInChild(file.path());
    EXPECT_EQ(out.exitStatus, c.expectedExit);
    if (kMeasureMemory) {
        EXPECT_LT(out.peakKb, 64 * 1024) << "peak memory of kqc verify, KB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, HostileFile,
    ::testing::Values(
        // 178 million entries claimed in a few bytes: the index is not allocated.
        Case{"HugeFrameCount",
             [] {
                 Container c = OneFrame(SolidRgbJpeg(8, 8, 1, 2, 3));
                 c.frameCount = 0x0AAAAAAA;
                 return c;
             },
             1},
        // A 300-byte frame claiming 65500 x 65500 pixels.
        Case{"HugeDeclaredPicture", [] { return OneFrame(WithDeclaredSize(SolidRgbJpeg(16, 16, 9, 9, 9), 65500, 65500)); }, 1},
        // Hundreds of repeated scans, each of which libjpeg would decode again.
        Case{"ProgressiveFrameWithTooManyScans",
             [] { return OneFrame(WithExtraScans(Jpeg(SolidGrey(16, 16, 9), 90, true), kMaxProgressiveScans)); }, 1},
        // The scan bomb: an 8K progressive frame of a few KB whose last
        // refinement scan is repeated to just under the scan limit. Each repeat
        // would be a full pass over 250 MB of coefficients.
        Case{"ScanBombInsideTheScanLimit",
             [] {
                 const Bytes frame = WithDeclaredSize(SolidRgbJpeg(16, 16, 40, 80, 120, true), 8192, 5120);
                 return OneFrame(WithExtraScans(frame, kMaxProgressiveScans - 12));
             },
             1},
        // Sizes that point far past the end of the file.
        Case{"FrameSizeBeyondFile",
             [] {
                 Container c = OneFrame(SolidRgbJpeg(8, 8, 1, 2, 3));
                 c.entries[0].frameSize = 0xFFFFFF00u;
                 return c;
             },
             1},
        // A size of 0 stands for the whole file.
        Case{"FrameSizeZero",
             [] {
                 Container c = OneFrame(SolidRgbJpeg(8, 8, 1, 2, 3));
                 c.entries[0].frameSize = 0;
                 return c;
             },
             1},
        // An index offset beyond the file: every entry reads as zeros.
        Case{"IndexBeyondFile",
             [] {
                 Container c = OneFrame(SolidRgbJpeg(8, 8, 1, 2, 3));
                 c.indexOffset = 0xFFFFFFF0u;
                 c.frameCount = 1000;
                 return c;
             },
             1},
        Case{"NegativeFrameCount",
             [] {
                 Container c = OneFrame(SolidRgbJpeg(8, 8, 1, 2, 3));
                 c.frameCount = -1;
                 return c;
             },
             2}),
    [](const auto &info) { return std::string(info.param.name); });

// The largest index a header may declare, held whole by the file as a sparse
// run of zeros: 178,956,970 frames that all fail alike, told in bounded memory
// and long before the child's alarm.
TEST(HostileFile, LargestIndexOfZerosInBoundedMemory)
{
    const TempFile file(Bytes{});
    {
        const auto header = zd::container::EncodeHeader(25, zd::container::kHeaderSize, zd::container::kMaxIndexEntries);
        std::ofstream(file.path(), std::ios::binary).write(reinterpret_cast<const char *>(header.data()), header.size());
        std::filesystem::resize_file(file.path(), zd::container::kHeaderSize + std::uint64_t{zd::container::kMaxIndexEntries} *
                                                                                   zd::container::kIndexEntrySize);
    }
    const Outcome out = VerifyInChild(file.path());
    EXPECT_EQ(out.exitStatus, 1);
    if (kMeasureMemory) {
        EXPECT_LT(out.peakKb, 64 * 1024) << "peak memory of kqc verify, KB";
    }
}
