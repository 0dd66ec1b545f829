// Times as users type them, turned into frame numbers: each form, the
// boundaries between frames (start inclusive, end exclusive), and what is
// refused.

#include "container/TimeSpec.h"

#include <gtest/gtest.h>

#include <string>

using zd::container::ParseTimeSpec;

namespace {

struct Case {
    const char *text;
    unsigned rate;
    std::uint64_t frame; // the first frame shown at or after the time
};

} // namespace

TEST(TimeSpec, EachFormNamesTheFirstFrameAtOrAfterIt)
{
    const Case cases[] = {
        {"0", 25, 0},
        {"1", 4, 4},          // exactly on a frame: that frame
        {"2", 4, 8},
        {"1.1", 4, 5},        // between frames: the next one
        {"12.5", 25, 313},    // 312.5 rounds up, never down
        {"0.1", 30, 3},       // exact decimals: 0.1 x 30 is 3, not 3.0000000001
        {"0.000000001", 1, 1},
        {"007.50", 2, 15},
        {"1:05", 10, 650},
        {"0:59.999", 1, 60},
        {"125:00", 1, 7500},  // minutes run on past 59 in m:ss
        {"1:02:03.5", 2, 7447},
        {"0:00:00", 25, 0},
        {"27:46:40", 255, 25500000},
        {"#0", 25, 0},
        {"#69990", 25, 69990}, // a frame number needs no rate
        {"#12", 0, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = ParseTimeSpec(c.text);
        ASSERT_TRUE(time.has_value());
        EXPECT_EQ(time->firstFrameFrom(c.rate), c.frame);
    }
    EXPECT_TRUE(ParseTimeSpec("#7")->isFrame);
    EXPECT_EQ(ParseTimeSpec("1:00:00.25")->nanoseconds, 3600'250'000'000ull);
}

TEST(TimeSpec, RefusesWhatIsNoTime)
{
    for (const char *text : {"", " 1", "1 ", "-1", "+1", "1e3", "1,5", ".5", "5.", "1.1234567890", "abc", "#", "#-1",
                             "# 1", "#1.5", "1:5", "1:60", "1:5a", ":30", "1:", "1:30:", "1:60:00", "1:2:03",
                             "1:02:3", "1:02:60", "1:02:03:04", "1::03", "99999999999999999999",
                             "#99999999999999999999", "17000000000"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseTimeSpec(text).has_value());
    }
}
