#include "ui/extras/PositionReadout.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    unsigned frame;
    unsigned fps;
    const char *time;
};

// Each row is a way the text could go wrong: the frame within the second, the
// carry into seconds and minutes, the hour, wide rates, no rate at all.
constexpr Case kCases[] = {
    {0, 25, "00:00.00"},
    {24, 25, "00:00.24"},         // last frame of the first second
    {25, 25, "00:01.00"},         // carry into the seconds
    {125, 25, "00:05.00"},
    {1499, 25, "00:59.24"},
    {1500, 25, "01:00.00"},       // carry into the minutes
    {89999, 25, "59:59.24"},      // frame numbers beyond 16 bits still format
    {65535, 1, "18:12:15.00"},    // the largest frame count, past an hour
    {3600, 1, "1:00:00.00"},      // exactly an hour
    {7, 1, "00:07.00"},           // at one frame a second ff is always 00
    {254, 255, "00:00.254"},      // three digits above 100 fps
    {256, 255, "00:01.001"},
    {99, 100, "00:00.99"},        // still two digits at 100 fps
    {12345, 0, "--:--.--"},       // no rate: no time, and no division by zero
};

TEST(PositionReadout, TimeOfFrameAtRate)
{
    for (const Case &c : kCases)
        EXPECT_EQ(zd::ui::FrameTimeText(c.frame, c.fps), c.time) << "frame " << c.frame << " at " << c.fps;
}

TEST(PositionReadout, NamesTimeAndFrame)
{
    EXPECT_EQ(zd::ui::PositionReadout(125, 25), "00:05.00  (frame 125)");
    EXPECT_EQ(zd::ui::PositionReadout(3, 0), "--:--.--  (frame 3)");
}

} // namespace
