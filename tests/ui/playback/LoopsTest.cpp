// Runs that go on instead of ending: between the A-B marks, and over the whole
// clip.

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zdtest;
using zd::playback::Playback;

// A-B marks as `l` sets them: A, then B (in either order), then off. While both
// are set a run goes from A through B and on from A again, the join decoded
// ahead like any frame; a run that starts past B goes to A. Looping the whole
// clip goes on from frame 0 at the end instead of rewinding and stopping.
TEST(Loops, BetweenMarksAndOverTheWholeClip)
{
    TempFile clip(ColourClip({kRed, kGreen, kBlue, kWhite, kRed, kGreen}, 1));
    EnginePlayback e;
    Playback &p = *e.p;
    ASSERT_TRUE(p.open(clip.path(), false));
    // The positions shown by the next ticks, one frame time (a second) apart.
    const auto positions = [&](int ticks) {
        std::vector<int> shown;
        for (int i = 0; i < ticks; ++i) {
            EXPECT_TRUE(e.tickAt(e.now / 1'000'000 + 1000));
            shown.push_back(p.position());
        }
        return shown;
    };

    p.seekTo(3);
    p.cycleMarks();
    EXPECT_EQ(p.markA(), 3);
    EXPECT_FALSE(p.loopsMarks());
    p.seekTo(1);
    p.cycleMarks(); // B before A: the two are put in order
    EXPECT_EQ(p.markA(), 1);
    EXPECT_EQ(p.markB(), 3);
    p.seekTo(2);
    p.togglePlay();
    EXPECT_EQ(positions(7), (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
    EXPECT_TRUE(p.playing());
    EXPECT_EQ(e.shown.back().colour, ColourIndex(kBlue));

    // A seek past B while playing goes on from A.
    p.seekTo(5);
    EXPECT_EQ(positions(2), (std::vector<int>{1, 2}));

    // Cleared while playing, the run goes on to the end.
    p.cycleMarks(); // third press: off
    EXPECT_FALSE(p.markA());
    EXPECT_EQ(positions(5), (std::vector<int>{3, 4, 5, 0, 0}));
    EXPECT_FALSE(p.playing()) << "without a loop the end rewinds and stops";

    p.setLoopAll(true);
    p.seekTo(4);
    p.togglePlay();
    EXPECT_EQ(positions(5), (std::vector<int>{4, 5, 0, 1, 2}));
    EXPECT_TRUE(p.playing());
    p.seekTo(4);
    p.setLoopAll(false);
    EXPECT_EQ(positions(3), (std::vector<int>{4, 5, 0}));
    EXPECT_FALSE(p.playing());

    // A single-frame loop shows that frame again and again; a new file forgets the marks.
    p.seekTo(2);
    p.cycleMarks();
    p.cycleMarks();
    p.togglePlay();
    EXPECT_EQ(positions(3), (std::vector<int>{2, 2, 2}));
    ASSERT_TRUE(p.open(clip.path(), false));
    EXPECT_FALSE(p.markA());
    EXPECT_FALSE(p.markB());
    EXPECT_TRUE(e.failures.empty()) << e.failures.front();
}
