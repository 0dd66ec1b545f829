// When each frame of a run is due: on an ideal timeline that no rounding of
// the timer moves, and that a late frame shifts rather than bursts to catch up.

#include "ui/playback/Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using zd::playback::Timeline;

namespace {

constexpr std::int64_t kMs = 1'000'000;

} // namespace

// 1000 frames at rates that do not divide 1000, with a timer that can only wait
// whole milliseconds and fires up to 1 ms late: the last frame still comes at
// its ideal time, and no frame is ever counted late. With the old whole-
// millisecond period, 60 fps ran at 62.5 and 144 at 166.7.
TEST(Timeline, NoDriftOverAThousandFrames)
{
    for (const int rate : {60, 144, 255, 510, 25}) {
        SCOPED_TRACE(rate);
        Timeline t;
        std::int64_t now = 123 * kMs;
        const std::int64_t began = now;
        t.start(now, rate);
        int late = 0;
        for (int n = 0; n < 1000; ++n) {
            // The timer waits the rounded remainder, then fires 0..1 ms late.
            const std::int64_t wait = std::max<std::int64_t>(0, (t.nextDue() - now + kMs / 2) / kMs * kMs);
            now += wait + (n % 3) * kMs / 2;
            late += t.shown(now) ? 1 : 0;
        }
        EXPECT_EQ(late, 0);
        const std::int64_t ideal = began + 1000ll * 1'000'000'000 / rate;
        EXPECT_LE(std::abs(now - ideal), 2 * kMs) << "drift " << (now - ideal) / 1e6 << " ms";
    }
}

// A frame shown late moves the rest of the run back by its lateness: the
// frames after it keep their spacing (no burst to catch up, none dropped).
TEST(Timeline, LateFrameShiftsTheRestOfTheRun)
{
    Timeline t;
    t.start(0, 50); // 20 ms a frame
    EXPECT_EQ(t.nextDue(), 20 * kMs);
    EXPECT_FALSE(t.shown(20 * kMs));
    EXPECT_TRUE(t.shown(140 * kMs)); // due at 40, shown 100 ms late
    EXPECT_EQ(t.nextDue(), 160 * kMs);
    EXPECT_FALSE(t.shown(160 * kMs));
    t.changeRate(170 * kMs, 100); // a new speed: one new period from now
    EXPECT_EQ(t.nextDue(), 180 * kMs);
}
