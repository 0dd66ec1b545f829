// The A-B marks and the whole-clip loop as values: what `l` does in turn, and
// the run the marks make.

#include "ui/playback/LoopMarks.h"

#include <gtest/gtest.h>

#include <vector>

using zd::playback::LoopMarks;

TEST(LoopMarks, CycleSetsAThenBInOrderThenClears)
{
    LoopMarks m;
    EXPECT_EQ(m.cycle(40), LoopMarks::Step::SetA);
    EXPECT_FALSE(m.loops());
    EXPECT_EQ(m.cycle(10), LoopMarks::Step::SetB); // B before A: the two swap
    EXPECT_EQ(m.a(), 10);
    EXPECT_EQ(m.b(), 40);
    EXPECT_TRUE(m.loopsMarks());
    EXPECT_EQ(m.cycle(99), LoopMarks::Step::Cleared);
    EXPECT_FALSE(m.a() || m.b());
    EXPECT_FALSE(m.clear());
}

TEST(LoopMarks, RunBoundsFollowTheMarksOrTheWholeClip)
{
    struct Case {
        const char *name;
        std::vector<int> marks; // cycle() calls
        bool loopAll;
        int count, end;         // the file's frames and the run's end before the marks
        int wantEnd, wantLoopFrom;
    };
    const Case cases[] = {
        {"no loop", {}, false, 100, 100, 100, -1},
        {"an end time, no loop", {}, false, 100, 60, 60, -1},
        {"A alone loops nothing", {20}, false, 100, 100, 100, -1},
        {"A-B", {20, 30}, false, 100, 100, 31, 20},
        {"B past the last frame", {20, 150}, false, 100, 100, 100, 20},
        {"A-B wins over the whole clip", {20, 30}, true, 100, 100, 31, 20},
        {"the whole clip", {}, true, 100, 100, 100, 0},
        {"the whole clip, nothing before the end", {}, true, 0, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopMarks m;
        for (int here : c.marks)
            m.cycle(here);
        m.setLoopAll(c.loopAll);
        int end = c.end;
        int loopFrom = 7;
        m.runBounds(c.count, end, loopFrom);
        EXPECT_EQ(end, c.wantEnd);
        EXPECT_EQ(loopFrom, c.wantLoopFrom);
    }
}
