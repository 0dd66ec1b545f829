// A recording of several files on one timeline: where its frames and times
// lie, entries that cannot be played passed over without stopping the rest,
// and times given across files.

#include "EngineFixtures.h"
#include "ui/playback/Recording.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <thread>

using namespace zdtest;
using zd::container::ParseTimeSpec;
using zd::playback::Playback;
using zd::playback::Recording;

namespace {

// Three sources: 10 frames at 10 fps, a refused one, 4 frames at 2 fps.
Recording ThreeSources()
{
    Recording r;
    r.assign({"a.kqc", "gone.kqc", "c.kqc"});
    r.setSource(0, 10, 10);
    r.markRefused(1);
    r.setSource(2, 4, 2);
    return r;
}

Bytes CorruptFrameZero(Bytes clip)
{
    // The first frame's SOI marker overwritten: no JPEG decoder takes it.
    clip[32] = 0;
    clip[33] = 0;
    return clip;
}

Bytes IndexPointingOutside(Bytes clip)
{
    // Entry 0's offset moved far past the end of the file.
    const std::size_t index = std::size_t(clip[12]) | std::size_t(clip[13]) << 8 | std::size_t(clip[14]) << 16;
    clip[index + 3] = 0x7F;
    return clip;
}

} // namespace

TEST(RecordingTimeline, MapsRecordingFramesAndTimesToSources)
{
    const Recording r = ThreeSources();
    EXPECT_EQ(r.totalFrames(), 14);
    EXPECT_EQ(r.firstFrameOf(2), 10);
    EXPECT_DOUBLE_EQ(r.totalSeconds(), 3.0);

    struct Case {
        std::int64_t g;
        int index;
        std::int64_t frame;
        double seconds;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0},   {9, 0, 9, 0.9},   {10, 2, 0, 1.0}, {13, 2, 3, 2.5},
        {14, 2, 4, 3.0},  {99, 2, 4, 3.0}, // past the end: the end of the last source
    };
    for (const Case &c : cases) {
        const Recording::Place place = r.locate(c.g);
        EXPECT_EQ(place.index, c.index) << c.g;
        EXPECT_EQ(place.frame, c.frame) << c.g;
        EXPECT_DOUBLE_EQ(r.secondsAt(c.g), c.seconds) << c.g;
    }

    struct TimeCase {
        const char *time;
        std::int64_t frame;
    };
    const TimeCase times[] = {
        {"0", 0},   {"0.95", 10}, // into the first source: the first frame at or after
        {"1", 10},  {"1.5", 11},  {"2.1", 13}, {"3", 14}, {"9:00", 14}, // each source at its own rate
        {"#12", 12}, {"#400", 14},
    };
    for (const TimeCase &c : times)
        EXPECT_EQ(r.frameAt(*ParseTimeSpec(c.time)), c.frame) << c.time;

    Recording empty;
    EXPECT_EQ(empty.locate(5).index, -1);
    EXPECT_EQ(empty.frameAt(*ParseTimeSpec("1")), 0);
}

// Bad entries anywhere in a recording: the first, between good ones, the
// last. Every good frame is shown in order, each bad entry is named once with
// its file and frame, and nothing is reported as an error.
TEST(RecordingPlayback, BadEntriesArePassedOverAndEveryGoodFramePlays)
{
    TempFile good1(ColourClip({kRed, kGreen}, 10));
    TempFile good2(ColourClip({kBlue}, 10));
    TempFile good3(ColourClip({kWhite, kRed}, 10));
    TempFile badFrame(CorruptFrameZero(ColourClip({kGreen, kGreen}, 10)));
    TempFile badIndex(IndexPointingOutside(ColourClip({kGreen}, 10)));
    TempFile notKqc(Bytes{'n', 'o', 'p', 'e'});

    struct Case {
        const char *name;
        std::vector<std::string> files;
        std::vector<int> colours; // of the frames shown by ticks and opens, in order
        std::size_t skips;
    };
    const Case cases[] = {
        {"bad first", {badFrame.path(), good1.path(), good2.path()}, {0, 1, 2}, 1},
        {"bad between", {good1.path(), badIndex.path(), good2.path(), badFrame.path(), good3.path()},
         {0, 1, 2, 3, 0}, 2},
        {"bad last", {good1.path(), notKqc.path(), badFrame.path()}, {0, 1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnginePlayback e;
        e.p->setRewindAtEnd(false);
        ASSERT_TRUE(e.p->openList(c.files, true));
        e.p->play();
        e.playThrough();
        std::vector<int> colours;
        for (const EnginePlayback::Shown &s : e.shown)
            colours.push_back(s.colour);
        // The open shows frame 0, and the first tick shows it again.
        ASSERT_FALSE(colours.empty());
        colours.erase(colours.begin());
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(e.skipped.size(), c.skips);
        EXPECT_TRUE(e.failures.empty()) << e.failures.front();
        for (const std::string &reason : e.skipped) {
            if (reason.find("frame 0") != std::string::npos)
                EXPECT_NE(reason.find(".kqc, frame 0: "), std::string::npos) << reason;
        }
    }
}

// A frame that fails inside a file keeps its rule: one error, playback paused
// past it. Its text names the file and the frame.
TEST(RecordingPlayback, AFrameThatFailsInsideAFileIsNamedWithItsFileAndFrame)
{
    zdtest::Container c;
    c.rate = 10;
    c.addFrame(SolidRgbJpeg(16, 16, 200, 30, 30));
    c.addFrame(Bytes{0, 1, 2, 3});
    c.addFrame(SolidRgbJpeg(16, 16, 30, 200, 30));
    TempFile clip(c.build());
    EnginePlayback e;
    ASSERT_TRUE(e.p->open(clip.path(), true));
    e.p->play();
    e.playThrough();
    ASSERT_EQ(e.failures.size(), 1u);
    EXPECT_EQ(e.failures.front(), "JPEG error #53");
    ASSERT_EQ(e.named.size(), 1u);
    const std::string name = clip.path().substr(clip.path().rfind('/') + 1);
    EXPECT_EQ(e.named.front(), name + ", frame 1: JPEG error #53.");
    EXPECT_FALSE(e.p->playing());
    EXPECT_EQ(e.p->currentFrame(), 2);
}

// The same file more than once in a recording plays each time: the program
// does not take itself for another program holding the file.
TEST(RecordingPlayback, TheSameFileMayAppearMoreThanOnce)
{
    TempFile clip(ColourClip({kRed, kGreen}, 10));
    EnginePlayback e;
    e.p->setRewindAtEnd(false);
    ASSERT_TRUE(e.p->openList({clip.path(), clip.path(), clip.path()}, true));
    e.p->play();
    e.playThrough();
    EXPECT_TRUE(e.skipped.empty()) << e.skipped.front();
    int ticks = int(e.shown.size()) - 1;
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(e.p->recording().index(), 2);
}

// Times given for a recording are times on its timeline: --start 1.5 in two
// one-second files starts half-way into the second, and an end time there
// ends the recording there.
TEST(RecordingPlayback, StartAndEndTimesAreRecordingTimes)
{
    TempFile a(ColourClip(std::vector<Colour>(10, kRed), 10));
    TempFile b(ColourClip({kGreen, kGreen, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue, kBlue, kBlue}, 10));
    EnginePlayback e;
    e.p->setRewindAtEnd(false);
    ASSERT_TRUE(e.p->openList({a.path(), b.path()}, true));
    e.p->seekToTime(*ParseTimeSpec("1.5"));
    EXPECT_EQ(e.p->recording().index(), 1);
    EXPECT_EQ(e.p->position(), 5);
    EXPECT_EQ(e.p->recordingPosition(), 15);
    EXPECT_EQ(e.shown.back().colour, 2);

    e.p->seekToTime(*ParseTimeSpec("0.3"));
    EXPECT_EQ(e.p->recording().index(), 0);
    EXPECT_EQ(e.p->position(), 3);
    e.p->setEndTime(ParseTimeSpec("1.2"));
    e.p->play();
    e.playThrough();
    // Frames 3..9 of the first file, then 0 and 1 of the second.
    EXPECT_EQ(e.p->recording().index(), 1);
    EXPECT_EQ(e.p->position(), 1);
}

// A paused seek to a frame that fails: reported once (never thrown by the
// command, however quickly it failed), the bar stays where it was put, and
// Play goes on after the frame instead of failing on it again.
TEST(RecordingPlayback, APausedSeekToAFailingFrameReportsOnceAndPlayGoesOnPastIt)
{
    zdtest::Container c;
    c.rate = 10;
    c.addFrame(SolidRgbJpeg(16, 16, 200, 30, 30));
    c.addFrame(SolidRgbJpeg(16, 16, 30, 200, 30));
    c.addFrame(Bytes{0, 1, 2, 3});
    c.addFrame(SolidRgbJpeg(16, 16, 30, 30, 200));
    TempFile clip(c.build());
    for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(20000)}) {
        EnginePlayback e;
        e.p->setStillWait(wait);
        ASSERT_TRUE(e.p->open(clip.path(), false));
        ASSERT_TRUE(e.p->waitForStill(std::chrono::seconds(20)));
        EXPECT_NO_THROW(e.p->seekTo(2));
        ASSERT_TRUE(e.p->waitForStill(std::chrono::seconds(20)));
        EXPECT_EQ(e.failures.size(), 1u);
        EXPECT_EQ(e.p->position(), 2);
        e.p->play();
        e.playThrough();
        EXPECT_EQ(e.failures.size(), 1u) << "Play met the failing frame again";
        EXPECT_EQ(e.shown.back().colour, 0) << "the run did not reach the end";
    }
}

// Recordings whose index never made it to the file: cut off before it, or
// with a header that still counts no frames. Their frames are found from the
// frames themselves and every one of them plays, alone or in a recording.
TEST(RecordingPlayback, ARecordingCutOffBeforeItsIndexPlaysTheFramesItHolds)
{
    const std::vector<Colour> colours = {kRed, kGreen, kBlue, kWhite, kRed};
    const Bytes whole = ColourClip(colours, 10);
    const std::size_t indexAt = std::size_t(whole[12]) | std::size_t(whole[13]) << 8 | std::size_t(whole[14]) << 16;
    Bytes cutOff(whole.begin(), whole.begin() + std::ptrdiff_t(indexAt)); // no index at all
    Bytes neverCounted = cutOff;
    neverCounted[16] = neverCounted[17] = neverCounted[18] = neverCounted[19] = 0; // nor a count
    Bytes lastFrameCut(whole.begin(), whole.begin() + std::ptrdiff_t(indexAt) - 2); // its end marker lost

    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<int> colours;
    };
    const Case cases[] = {
        {"cut off before its index", cutOff, {0, 1, 2, 3, 0}},
        {"no count in its header", neverCounted, {0, 1, 2, 3, 0}},
        {"cut inside its last frame", lastFrameCut, {0, 1, 2, 3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile clip(c.bytes);
        for (bool inRecording : {false, true}) {
            SCOPED_TRACE(inRecording ? "in a recording" : "alone");
            TempFile before(ColourClip({kWhite}, 10));
            EnginePlayback e;
            e.p->setRewindAtEnd(false);
            std::vector<std::string> rebuilt;
            QObject::connect(e.p.get(), &Playback::indexRebuilt,
                             [&rebuilt](const std::string &path) { rebuilt.push_back(path); });
            if (inRecording)
                ASSERT_TRUE(e.p->openList({before.path(), clip.path()}, true));
            else
                ASSERT_TRUE(e.p->open(clip.path(), true));
            e.p->play();
            e.playThrough();
            std::vector<int> shown;
            for (const EnginePlayback::Shown &s : e.shown)
                if (s.entry == (inRecording ? 1 : 0))
                    shown.push_back(s.colour);
            // The last frame cut short still decodes (the decoder fills what
            // is missing), so its colour may blur: only the others are exact.
            ASSERT_EQ(shown.size(), inRecording ? 5u : 6u);
            if (!inRecording)
                shown.erase(shown.begin());
            shown.back() = 0;
            EXPECT_EQ(shown, c.colours);
            EXPECT_EQ(rebuilt, std::vector<std::string>{clip.path()});
            EXPECT_TRUE(e.failures.empty()) << e.failures.front();
            EXPECT_TRUE(e.skipped.empty()) << e.skipped.front();
        }
    }
}

// A file of a recording whose index is lost is scanned as soon as the
// recording opens, so the timeline knows its frames before it plays: a time
// inside it lands in it, not in the file after it.
TEST(RecordingPlayback, TheTimelineKnowsACutOffFileBeforeItPlays)
{
    const Bytes whole = ColourClip(std::vector<Colour>(10, kGreen), 10);
    const std::size_t indexAt = std::size_t(whole[12]) | std::size_t(whole[13]) << 8 | std::size_t(whole[14]) << 16;
    TempFile a(ColourClip(std::vector<Colour>(10, kRed), 10));
    TempFile cutOff(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(indexAt)));
    TempFile b(ColourClip(std::vector<Colour>(10, kBlue), 10));
    EnginePlayback e;
    ASSERT_TRUE(e.p->openList({a.path(), cutOff.path(), b.path()}, false));
    for (int waited = 0; waited < 5000 && e.p->recordingFrames() < 30; waited += 10) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(e.p->recordingFrames(), 30);
    e.p->seekToTime(*ParseTimeSpec("1.5"));
    EXPECT_EQ(e.p->recording().index(), 1);
    EXPECT_EQ(e.p->position(), 5);
    EXPECT_EQ(e.shown.back().colour, 1);
}

// Seeking by seconds in a recording crosses from one file into the next and
// back, and stops at the recording's ends.
TEST(RecordingPlayback, SeekingBySecondsCrossesFiles)
{
    TempFile a(ColourClip(std::vector<Colour>(10, kRed), 10));
    TempFile b(ColourClip(std::vector<Colour>(10, kBlue), 10));
    EnginePlayback e;
    ASSERT_TRUE(e.p->openList({a.path(), b.path()}, false));
    struct Case {
        double by;
        int entry, position;
    };
    const Case cases[] = {
        {0.8, 0, 8}, {0.5, 1, 3}, {-0.4, 0, 9}, {-5, 0, 0},
        {5, 1, 9}, // past the end, from another file: the last frame, shown
        {5, 1, 10}, // and from there, the end of the bar
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.by);
        e.p->seekBy(c.by);
        EXPECT_EQ(e.p->recording().index(), c.entry);
        EXPECT_EQ(e.p->position(), c.position);
    }
}
