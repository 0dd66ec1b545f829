// Lossless copying of frame ranges: the bytes come through unchanged, the
// progress runs to the total, and a stopped or failed copy leaves no file.

#include "container/Editing.h"
#include "container/Reader.h"
#include "runtime/Exceptions.h"
#include "tests/support/KqcFixtures.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

using namespace zdtest;
using zd::container::Reader;

namespace {

// Frame i is encoded from a gradient given i, so a frame copied from the wrong place shows up in a
// byte comparison. Frames 0, 3, 6 and so on are progressive, the rest baseline, which puts both
// kinds into a cut.
Container clipOf(int frames, std::uint8_t rate)
{
    Container c;
    c.rate = rate;
    for (int i = 0; i < frames; ++i)
        c.addFrame(Jpeg(Gradient(24, 16, zd::container::PixelFormat::Rgb24, i), 80, i % 3 == 0));
    return c;
}

// Reads back each frame's stored bytes without decoding them. A failed open is recorded as a test
// failure but does not end the function.
std::vector<Bytes> framesOf(const std::string &path)
{
    Reader reader;
    {
        const auto opened = reader.open(path, Reader::Lock::Shared);
        EXPECT_TRUE(opened.opened()) << opened.reason;
    }
    std::vector<Bytes> frames(reader.frameCount());
    for (std::uint32_t i = 0; i < frames.size(); ++i)
        reader.readFrameData(i, frames[i]);
    return frames;
}

} // namespace

TEST(Editing, CutCopiesTheRangesBytesAndReportsProgress)
{
    const Container clip = clipOf(12, 8);
    const TempFile in(clip.build());
    const std::vector<Bytes> original = framesOf(in.path());
    ScratchFolder dir;
    struct Case {
        std::uint32_t first, end;
    };
    // The end is exclusive: {3, 7} copies frames 3 to 6, four in all. The other cases are the
    // whole clip, its last frame and its first. Each round writes the same out.kqc, so a cut must
    // also replace an existing file.
    for (const Case c : {Case{0, 12}, Case{3, 7}, Case{11, 12}, Case{0, 1}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end));
        std::vector<std::uint64_t> reports;
        zd::container::EditProgress progress;
        progress.report = [&](std::uint64_t done, std::uint64_t total) {
            reports.push_back(done);
            EXPECT_EQ(total, c.end - c.first);
        };
        EXPECT_EQ(zd::container::CutClip(in.path(), c.first, c.end, dir / "out.kqc", progress), c.end - c.first);
        const std::vector<Bytes> cut = framesOf(dir / "out.kqc");
        EXPECT_EQ(cut, std::vector<Bytes>(original.begin() + c.first, original.begin() + c.end));
        // One report is due per frame copied. This has to be an ASSERT, since back() on an empty
        // vector is undefined.
        ASSERT_EQ(reports.size(), c.end - c.first);
        EXPECT_EQ(reports.back(), c.end - c.first);
        // framesOf compares frame bytes alone, so the rate carried over from the source header
        // needs its own look.
        Reader reader;
        ASSERT_TRUE(reader.open(dir / "out.kqc", Reader::Lock::Shared).opened());
        EXPECT_EQ(reader.frameRate(), 8);
    }
}

// A cancelled copy, a range that is no piece of the clip and a frame whose
// bytes are missing all fail with nothing left under the output's name.
TEST(Editing, CancelledOrFailedCutLeavesNoFile)
{
    Container clip = clipOf(6, 25);
    const TempFile in(clip.build());
    ScratchFolder dir;
    const std::string out = dir / "out.kqc";

    std::atomic<bool> cancel{false};
    zd::container::EditProgress progress;
    progress.cancel = &cancel;
    // The flag is raised from inside the report for the second frame, so the copy has to notice it
    // before finishing a third.
    progress.report = [&](std::uint64_t done, std::uint64_t) { cancel = done == 2; };
    EXPECT_THROW(zd::container::CutClip(in.path(), 0, 6, out, progress), zd::container::EEditCancelled);
    EXPECT_EQ(progress.done, 2u);

    // An empty range, a reversed one, and one ending a single frame past the six there are.
    for (const auto &range : {std::pair{3u, 3u}, std::pair{4u, 2u}, std::pair{0u, 7u}}) {
        // The earlier progress still points at the raised cancel flag, so reusing it could end the
        // copy for the wrong reason.
        zd::container::EditProgress fresh;
        EXPECT_THROW(zd::container::CutClip(in.path(), range.first, range.second, out, fresh), zd::Exception);
    }

    // Only the index entry moves, to 1 GiB, far past the end of this small file; the other five
    // frames stay readable.
    clip.entries[4].frameOffset = 1u << 30;
    const TempFile broken(clip.build());
    zd::container::EditProgress fresh;
    try {
        zd::container::CutClip(broken.path(), 0, 6, out, fresh);
        ADD_FAILURE() << "a frame past the end of the file was copied";
    } catch (const zd::Exception &e) {
        // rfind from position 0 tests for a prefix: the message must begin with the failing
        // frame's number.
        EXPECT_EQ(std::string(e.what()).rfind("frame 4: ", 0), 0u) << e.what();
    }
    // Looking at the whole folder also catches a leftover under a name other than out.kqc, from
    // any of the failures above.
    EXPECT_TRUE(dir.names().empty());
}
