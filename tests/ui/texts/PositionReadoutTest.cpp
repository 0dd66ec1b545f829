#include "ui/texts/PositionReadout.h"

#include "ui/playback/Recording.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    unsigned frame;
    unsigned fps;
    const char *time;
};

// Each row is a way the text could go wrong: hundredths that are not frames
// within the second, the carry into seconds and minutes, minutes past the
// hour, rates that do not divide 100, no rate at all.
constexpr Case kCases[] = {
    {0, 25, "0:00.00"},
    {198, 25, "0:07.92"},       // 198 frames of 1/25 s, not 7 s and 23 frames
    {24, 25, "0:00.96"},
    {25, 25, "0:01.00"},        // carry into the seconds
    {1500, 25, "1:00.00"},      // carry into the minutes
    {89999, 25, "59:59.96"},
    {65535, 1, "1092:15.00"},   // the largest frame count keeps counting minutes
    {1, 3, "0:00.33"},          // rounded down
    {2, 3, "0:00.66"},
    {254, 255, "0:00.99"},
    {12345, 0, "-:--.--"},      // no rate: no time, and no division by zero
};

TEST(PositionReadout, TimeOfFrameAtRate)
{
    for (const Case &c : kCases)
        EXPECT_EQ(zd::ui::FrameTimeText(c.frame, c.fps), c.time) << "frame " << c.frame << " at " << c.fps;
}

TEST(PositionReadout, ElapsedAgainstTotalAndFrameAgainstCount)
{
    EXPECT_EQ(zd::ui::PositionReadout(198, 250, 25), "0:07.92 / 0:10.00\nframe 198 / 250");
    EXPECT_EQ(zd::ui::PositionReadout(3, 9, 0), "-:--.-- / -:--.--\nframe 3 / 9");
    // A translated line may put the numbers in any order; other '%' stay.
    EXPECT_EQ(zd::ui::PositionReadout(1, 2, 1, "%2 frames, at %1 (100%)"), "0:01.00 / 0:02.00\n2 frames, at 1 (100%)");
}

} // namespace

// A recording's line: its time and length, the file's name, its time and
// length; hours where a length reaches one.
TEST(PositionReadout, RecordingLineGivesBothTimes)
{
    zd::playback::Recording r;
    r.assign({"/cams/cam_10.kqc", "/cams/cam_11.kqc"});
    r.setSource(0, 25 * 3600, 25); // an hour
    r.setSource(1, 10 * 180, 10);  // three minutes
    struct Case {
        int index;
        std::int64_t frame;
        const char *want;
    };
    const Case cases[] = {
        {0, 0, "0:00:00 / 1:03:00 \u00b7 cam_10.kqc 0:00:00 / 1:00:00"},
        {0, 25 * 61, "0:01:01 / 1:03:00 \u00b7 cam_10.kqc 0:01:01 / 1:00:00"},
        {1, 450, "1:00:45 / 1:03:00 \u00b7 cam_11.kqc 0:45 / 3:00"},
        {1, 1800, "1:03:00 / 1:03:00 \u00b7 cam_11.kqc 3:00 / 3:00"}, // the end of the bar
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::ui::RecordingReadout(r, c.index, c.frame), c.want) << c.index << " " << c.frame;
}
