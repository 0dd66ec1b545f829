// Speeds beyond the bar: frames passed over so that the clock stays true, and
// the rate halved and doubled within its range.

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

using namespace zdtest;
using zd::playback::Playback;
using zd::playback::Speed;

namespace {

constexpr std::int64_t kMs = 1'000'000;

} // namespace

// Faster than the workers decode, frames are passed over so that the clock
// stays true: with a clock run by hand that jumps four frame times at a time
// (and so decoding always late), each tick shows exactly the frame due by
// then (or an older one first, if that is all there is), and the statistics
// count those skipped. At the bar's own double speed
// the same late ticks move the run back instead and skip nothing.
TEST(FastForward, ClockStaysTrueWhenFramesMustBeSkipped)
{
    std::vector<Colour> colours;
    for (int i = 0; i < 100; ++i)
        colours.push_back(i % 2 ? kRed : kBlue);
    TempFile clip(ColourClip(colours, 10));
    EnginePlayback e;
    e.now = 1'000'000'000;
    Playback &p = *e.p;
    ASSERT_TRUE(p.open(clip.path(), false));
    ASSERT_FALSE(p.opening());

    // Ticks until the position reaches `want`, the clock standing still.
    const auto settle = [&p](int want) {
        for (int tries = 0; tries < 2000 && p.position() != want; ++tries) {
            p.waitForNextFrame(std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
            p.tick();
        }
        return p.position();
    };

    p.setSpeedFactor(4); // 40 frames a second: one every 25 ms
    EXPECT_EQ(p.rate(), 40);
    EXPECT_EQ(p.speed(), Speed::Double) << "the bar shows the nearest of its speeds";
    p.play();
    for (int round = 1; round <= 6; ++round) {
        e.now += 100 * kMs;
        EXPECT_EQ(settle(4 * round - 1), 4 * round - 1) << "round " << round;
    }
    // Every frame up to the last one due was shown or counted as skipped.
    EXPECT_EQ(p.stats().framesShown + p.stats().framesSkipped, 24u);
    EXPECT_GE(p.stats().framesSkipped, 6u);

    // The bar's double speed keeps every frame: late frames shift the run.
    p.pause();
    p.seekTo(0);
    p.resetStats();
    p.setSpeed(Speed::Double);
    EXPECT_FALSE(p.beyondBar());
    p.play();
    for (int round = 1; round <= 3; ++round) {
        e.now += 100 * kMs;
        EXPECT_EQ(settle(round - 1), round - 1);
    }
    EXPECT_EQ(p.stats().framesSkipped, 0u);
    p.stop();
}

// `{` and `}` halve and double from the speed the bar shows, within 1/8x and
// 16x; the rate follows exactly, slower ones in fractions of a frame.
TEST(FastForward, HalveAndDoubleWithinTheirRange)
{
    TempFile clip(ColourClip({kRed, kBlue}, 24));
    EnginePlayback e;
    Playback &p = *e.p;
    ASSERT_TRUE(p.open(clip.path(), false));
    struct Step {
        int delta;
        double factor;
        int rate;
        Speed bar;
    };
    const Step steps[] = {
        {+1, 2, 48, Speed::Double},   {+1, 4, 96, Speed::Double},   {+1, 8, 192, Speed::Double},
        {+1, 16, 384, Speed::Double}, {+1, 16, 384, Speed::Double}, {-1, 8, 192, Speed::Double},
        {-1, 4, 96, Speed::Double},   {-1, 2, 48, Speed::Double},   {-1, 1, 24, Speed::Normal},
        {-1, 0.5, 12, Speed::Slow},   {-1, 0.25, 6, Speed::Slow},   {-1, 0.125, 3, Speed::Slow},
        {-1, 0.125, 3, Speed::Slow},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.factor);
        p.stepSpeedFactor(s.delta);
        EXPECT_DOUBLE_EQ(p.speedFactor(), s.factor);
        EXPECT_EQ(p.rate(), s.rate);
        EXPECT_EQ(p.speed(), s.bar);
    }
    p.setSpeed(Speed::Normal); // Backspace
    EXPECT_FALSE(p.beyondBar());
    EXPECT_EQ(p.rate(), 24);
    // The bar's slow speed keeps its specified rate, and `}` goes on from it.
    p.setSpeed(Speed::Slow);
    EXPECT_EQ(p.rate(), Playback::SpeedRate(24, Speed::Slow));
    p.stepSpeedFactor(+1);
    EXPECT_DOUBLE_EQ(p.speedFactor(), 0.5);
    p.stop();
}
