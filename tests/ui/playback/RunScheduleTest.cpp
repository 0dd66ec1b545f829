// The schedule of a play run's decodes, driven by hand as the pipeline's
// workers and its caller would drive it: which slot holds which frame, how far
// ahead the workers go by count and by bytes, what a take, a skip, a restart
// or a new run does to the slots handed out and the pictures that come back,
// and which slots no run will ever produce.

#include "ui/playback/RunSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using zd::playback::RunSchedule;

namespace {

constexpr std::size_t kNoBudget = std::numeric_limits<std::size_t>::max() / 4;
constexpr int kNoLoop = -1;

// Every slot the schedule hands out now, their decodes left in flight.
std::vector<RunSchedule::Work> HandOutAll(RunSchedule &s)
{
    std::vector<RunSchedule::Work> handed;
    while (s.hasWork() && handed.size() < 1000)
        handed.push_back(s.handOut());
    return handed;
}

std::vector<int> Slots(const std::vector<RunSchedule::Work> &works)
{
    std::vector<int> slots;
    for (const RunSchedule::Work &w : works)
        slots.push_back(w.slot);
    return slots;
}

std::vector<int> ReadySlots(const RunSchedule &s, int upTo)
{
    std::vector<int> ready;
    for (int slot = 0; slot <= upTo; ++slot)
        if (s.ready(slot))
            ready.push_back(slot);
    return ready;
}

// Makes the latest picture `bytes` large, the size the schedule then guesses
// for each one in flight, and leaves no run active.
void MadeAPictureOf(RunSchedule &s, std::size_t bytes)
{
    s.start(0, 1);
    ASSERT_TRUE(s.finish(s.handOut(), bytes));
    s.stop();
}

} // namespace

// Slot s holds frame s, the slot after the last frame holds frame 0 (the
// rewind), and a looping run's slots go round from loopFrom for ever. The
// workers are handed the same frames.
TEST(RunSchedule, SlotsHoldTheirFramesTheRewindAndTheLoops)
{
    constexpr int kEndless = std::numeric_limits<int>::max();
    struct Case {
        const char *what;
        int first, count, loopFrom;
        int lastSlot;
        std::vector<std::pair<int, int>> slotFrames;
    };
    const Case cases[] = {
        {"plain run", 0, 5, kNoLoop, 5, {{0, 0}, {1, 1}, {4, 4}, {5, 0}}},
        {"from the middle", 3, 5, kNoLoop, 5, {{3, 3}, {4, 4}, {5, 0}}},
        {"first slot past the end is the rewind", 7, 5, kNoLoop, 7, {{7, 0}}},
        {"one frame", 0, 1, kNoLoop, 1, {{0, 0}, {1, 0}}},
        {"whole clip loops", 0, 3, 0, kEndless, {{2, 2}, {3, 0}, {4, 1}, {5, 2}, {6, 0}, {3001, 1}}},
        {"A-B loop from 2 to 4", 0, 5, 2, kEndless, {{4, 4}, {5, 2}, {6, 3}, {7, 4}, {8, 2}, {1'000'002, 3}}},
        {"loop of the last frame alone", 0, 4, 3, kEndless, {{3, 3}, {4, 3}, {5, 3}}},
        {"loopFrom at the count: no loop", 0, 4, 4, 4, {{3, 3}, {4, 0}}},
        {"loopFrom below -1: no loop", 0, 4, -5, 4, {{4, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunSchedule s(8, kNoBudget);
        s.start(c.first, c.count, c.loopFrom);
        EXPECT_EQ(s.lastSlot(), c.lastSlot);
        for (const auto &[slot, frame] : c.slotFrames)
            EXPECT_EQ(s.frameOfSlot(slot), frame) << "slot " << slot;
        // Handed out in order from the first slot, each with its frame, up to
        // the last slot or the depth.
        int expected = c.first;
        for (const RunSchedule::Work &w : HandOutAll(s)) {
            EXPECT_EQ(w.slot, expected++);
            EXPECT_EQ(w.frame, s.frameOfSlot(w.slot)) << "slot " << w.slot;
        }
        EXPECT_EQ(expected, std::min<std::int64_t>(c.first + 8, std::int64_t(c.lastSlot) + 1));
    }
}

// Decoding ahead stops `depth` slots past the slot the caller takes next and
// at the run's last slot; each take lets the workers go one slot further.
TEST(RunSchedule, DepthCountsFromTheSlotTakenNext)
{
    struct Case {
        const char *what;
        int depth, first, count;
        std::vector<int> handed;
        int takeUpTo; // the caller takes the slots up to this one
        std::vector<int> handedAfter;
    };
    const Case cases[] = {
        {"depth 3", 3, 0, 10, {0, 1, 2}, 0, {3}},
        {"two taken", 3, 0, 10, {0, 1, 2}, 1, {3, 4}},
        {"from the middle", 3, 6, 10, {6, 7, 8}, 7, {9, 10}},
        {"ends at the rewind slot", 4, 0, 2, {0, 1, 2}, 1, {}},
        {"depth 1", 1, 0, 10, {0}, 0, {1}},
        {"depth 0 is 1", 0, 0, 10, {0}, 0, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunSchedule s(c.depth, kNoBudget);
        s.start(c.first, c.count);
        const std::vector<RunSchedule::Work> works = HandOutAll(s);
        EXPECT_EQ(Slots(works), c.handed);
        for (const RunSchedule::Work &w : works)
            EXPECT_TRUE(s.finish(w, 100));
        EXPECT_FALSE(s.hasWork()) << "pictures coming back do not move the window on";
        ASSERT_TRUE(s.take(c.takeUpTo));
        EXPECT_EQ(Slots(HandOutAll(s)), c.handedAfter);
    }
}

// Beyond the frame the caller takes next, slots go out only while the
// pictures ready and in flight fit in the byte budget, those in flight
// counted at the size of the latest picture; the first frame goes whatever
// its size. The same bound holds whether the pictures are back already or
// still being made.
TEST(RunSchedule, ByteBudgetAllowsTheFirstFrameAlways)
{
    struct Case {
        std::size_t queueBytes, picture;
        int handed; // at depth 8
    };
    const Case cases[] = {
        {250, 100, 2},
        {300, 100, 3},
        {99, 100, 1},      // larger than the whole budget: the first frame still goes
        {0, 100, 1},
        {100'000, 100, 8}, // the depth bounds it first
        {1'000, 0, 8},     // frames with nothing to show hold nothing
    };
    for (const bool backAtOnce : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.queueBytes << " / " << c.picture << (backAtOnce ? " back" : " in flight"));
            RunSchedule s(8, c.queueBytes);
            MadeAPictureOf(s, c.picture);
            s.start(0, 100);
            int handed = 0;
            while (s.hasWork() && handed < 100) {
                const RunSchedule::Work w = s.handOut();
                ++handed;
                if (backAtOnce) {
                    EXPECT_TRUE(s.finish(w, c.picture));
                }
            }
            EXPECT_EQ(handed, c.handed);
            EXPECT_EQ(s.readyBytes(), backAtOnce ? c.handed * c.picture : 0);
            EXPECT_EQ(s.inFlight(), backAtOnce ? 0 : c.handed);
        }
    }

    // Taking the first picture makes room for one more.
    RunSchedule s(8, 250);
    s.start(0, 100);
    for (int slot = 0; slot < 2; ++slot) {
        ASSERT_TRUE(s.hasWork());
        EXPECT_TRUE(s.finish(s.handOut(), 100));
    }
    EXPECT_FALSE(s.hasWork());
    ASSERT_TRUE(s.take(0));
    EXPECT_EQ(s.readyBytes(), 100u);
    EXPECT_EQ(Slots(HandOutAll(s)), std::vector<int>{2});
}

// Taking a slot forgets every earlier one: their pictures leave the budget,
// and those still being made are refused when they come back. A slot not
// ready is not taken and changes nothing.
TEST(RunSchedule, TakingASlotForgetsTheEarlierOnes)
{
    struct Case {
        std::vector<int> ready; // of slots 0..7, all handed out
        int take;
        bool taken;
        std::vector<int> readyAfter;
        int takenUpTo;
    };
    const Case cases[] = {
        {{0, 1, 3}, 1, true, {3}, 2},
        {{0, 1, 3}, 3, true, {}, 4},
        {{0, 1, 3}, 2, false, {0, 1, 3}, 0},
        {{1, 2}, 2, true, {}, 3}, // slot 0 is still being made
        {{7}, 7, true, {}, 8},
    };
    const auto bytesOf = [](int slot) { return std::size_t(slot + 1) * 10; };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ready) + " take " + std::to_string(c.take));
        RunSchedule s(8, kNoBudget);
        s.start(0, 20);
        std::map<int, RunSchedule::Work> inFlight;
        for (const RunSchedule::Work &w : HandOutAll(s))
            inFlight[w.slot] = w;
        ASSERT_EQ(inFlight.size(), 8u);
        for (int slot : c.ready) {
            EXPECT_TRUE(s.finish(inFlight[slot], bytesOf(slot)));
            inFlight.erase(slot);
        }
        EXPECT_EQ(s.take(c.take), c.taken);
        EXPECT_EQ(ReadySlots(s, 20), c.readyAfter);
        EXPECT_EQ(s.takenUpTo(), c.takenUpTo);
        std::size_t bytes = 0;
        for (int slot : c.readyAfter)
            bytes += bytesOf(slot);
        EXPECT_EQ(s.readyBytes(), bytes);
        EXPECT_EQ(s.readyCount(), int(c.readyAfter.size()));

        // The rest come back: kept only from the slot taken next on.
        for (const auto &[slot, work] : inFlight)
            EXPECT_EQ(s.finish(work, bytesOf(slot)), slot >= c.takenUpTo) << "slot " << slot;
        EXPECT_EQ(s.inFlight(), 0);
        const auto keptLater = std::count_if(inFlight.begin(), inFlight.end(),
                                             [&](const auto &w) { return w.first >= c.takenUpTo; });
        EXPECT_EQ(s.readyCount(), int(c.readyAfter.size() + keptLater));
    }
}

// Skipping ahead moves the next slot handed out on to the slot given (never
// back, never past the last one), and decoding ahead counts from there.
TEST(RunSchedule, SkipAheadMovesTheWorkersOnNeverBack)
{
    struct Case {
        const char *what;
        int count, loopFrom;
        int handedBefore;
        int skipTo;
        bool moved;
        std::vector<int> handedAfter; // at depth 3
    };
    const Case cases[] = {
        {"ahead", 20, kNoLoop, 2, 10, true, {10, 11, 12}},
        {"behind", 20, kNoLoop, 2, 1, false, {2}},
        {"to the next slot", 20, kNoLoop, 2, 2, false, {2}},
        {"past the end: to the rewind slot", 20, kNoLoop, 1, 50, true, {20}},
        {"every slot handed out already", 2, kNoLoop, 3, 5, false, {}},
        {"a looping run", 3, 0, 1, 1000, true, {1000, 1001, 1002}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunSchedule s(3, kNoBudget);
        s.start(0, c.count, c.loopFrom);
        for (int i = 0; i < c.handedBefore; ++i) {
            ASSERT_TRUE(s.hasWork());
            s.handOut();
        }
        EXPECT_EQ(s.skipAhead(c.skipTo), c.moved);
        EXPECT_EQ(Slots(HandOutAll(s)), c.handedAfter);
    }
    RunSchedule idle(3, kNoBudget);
    EXPECT_FALSE(idle.skipAhead(5)) << "no run";
    idle.start(0, 20);
    idle.stop();
    EXPECT_FALSE(idle.skipAhead(5)) << "a stopped run";
}

// A run that skips to keep its clock takes the newest picture ready among
// the slots due; the skip floor holds decoding ahead until the caller takes
// past it, and pictures made for slots before it are refused once it has.
TEST(RunSchedule, SkippingRunTakesTheNewestReady)
{
    RunSchedule s(3, kNoBudget);
    s.start(0, 20);
    std::vector<RunSchedule::Work> early = HandOutAll(s); // 0, 1, 2
    ASSERT_TRUE(s.skipAhead(8));
    std::vector<RunSchedule::Work> late = HandOutAll(s);
    EXPECT_EQ(Slots(late), (std::vector<int>{8, 9, 10}));
    EXPECT_TRUE(s.finish(early[1], 10)) << "a slot passed over but in flight still counts";
    EXPECT_TRUE(s.finish(late[0], 10));

    struct Case {
        int upTo;
        std::optional<int> newest;
    };
    const Case cases[] = {{0, std::nullopt}, {1, 1}, {7, 1}, {8, 8}, {19, 8}};
    for (const Case &c : cases)
        EXPECT_EQ(s.newestReady(c.upTo), c.newest) << "up to " << c.upTo;

    ASSERT_TRUE(s.take(8));
    EXPECT_EQ(s.readyCount(), 0);
    EXPECT_FALSE(s.finish(early[0], 10));
    EXPECT_FALSE(s.finish(early[2], 10));
    EXPECT_EQ(Slots(HandOutAll(s)), std::vector<int>{11}) << "three ahead of slot 9, taken next";
}

// A new run, a stopped run and a restart (a new display size) refuse the
// pictures of decodes handed out before them, which still count against the
// byte budget until they come back: their memory is still in use.
TEST(RunSchedule, EarlierDecodesAreRefusedButCountUntilBack)
{
    struct Case {
        const char *what;
        std::function<void(RunSchedule &)> change;
        std::vector<int> handedAtOnce;
        std::vector<int> handedOnceBack;
    };
    const Case cases[] = {
        {"restart", [](RunSchedule &s) { s.restart(); }, {0}, {1}},
        {"restart after a take", [](RunSchedule &s) { ASSERT_TRUE(s.take(0)); s.restart(); }, {1}, {2}},
        {"a new run", [](RunSchedule &s) { s.start(5, 10); }, {5}, {6}},
        {"stopped", [](RunSchedule &s) { s.stop(); }, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunSchedule s(8, 250);
        MadeAPictureOf(s, 100);
        s.start(0, 10);
        EXPECT_TRUE(s.finish(s.handOut(), 100)); // slot 0 ready
        const RunSchedule::Work a = s.handOut();
        ASSERT_EQ(a.slot, 1);
        EXPECT_FALSE(s.hasWork()) << "250 bytes: one ready and one in flight at most";

        c.change(s);
        EXPECT_EQ(s.readyCount(), 0);
        EXPECT_EQ(s.readyBytes(), 0u);
        EXPECT_EQ(Slots(HandOutAll(s)), c.handedAtOnce);
        EXPECT_FALSE(s.finish(a, 100));
        EXPECT_EQ(s.readyCount(), 0);
        EXPECT_EQ(Slots(HandOutAll(s)), c.handedOnceBack);
    }
}

// A seed (the picture on screen when play starts) is the first slot's and
// needs no decode; the slot past the last frame holds frame 0, not the seed.
TEST(RunSchedule, SeedIsTheFirstSlotsPicture)
{
    struct Case {
        int first, count, loopFrom;
        bool seeded;
        int handedFirst;
    };
    const Case cases[] = {
        {0, 5, kNoLoop, true, 1},
        {4, 5, kNoLoop, true, 5},
        {5, 5, kNoLoop, false, 5},
        {7, 5, 0, false, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        RunSchedule s(4, kNoBudget);
        s.start(c.first, c.count, c.loopFrom);
        EXPECT_EQ(s.seed(1234), c.seeded);
        EXPECT_EQ(s.ready(c.first), c.seeded);
        EXPECT_EQ(s.readyBytes(), c.seeded ? 1234u : 0u);
        ASSERT_TRUE(s.hasWork());
        EXPECT_EQ(s.handOut().slot, c.handedFirst);
        EXPECT_FALSE(s.seed(1234)) << "only right after the start";
    }
}

// What waitRun asks: a slot no run will ever produce, so that nobody waits
// for it. A slot waiting its turn, or past the depth, is still to come.
TEST(RunSchedule, SlotsNeverProduced)
{
    struct Case {
        const char *what;
        std::function<void(RunSchedule &)> setup;
        int slot;
        bool never;
    };
    const auto from3 = [](RunSchedule &s) { s.start(3, 10); };
    const auto took5 = [](RunSchedule &s) {
        s.start(3, 10);
        for (const RunSchedule::Work &w : HandOutAll(s))
            s.finish(w, 1);
        ASSERT_TRUE(s.take(5));
    };
    const Case cases[] = {
        {"no run", [](RunSchedule &) {}, 0, true},
        {"before the first slot", from3, 2, true},
        {"the first slot", from3, 3, false},
        {"beyond the depth", from3, 9, false},
        {"the rewind slot", from3, 10, false},
        {"past the rewind slot", from3, 11, true},
        {"far into a looping run", [](RunSchedule &s) { s.start(0, 10, 2); }, 1'000'000, false},
        {"a stopped run", [&](RunSchedule &s) { from3(s); s.stop(); }, 3, true},
        {"taken", took5, 5, true},
        {"forgotten by a later take", took5, 4, true},
        {"after the slot taken", took5, 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunSchedule s(4, kNoBudget);
        c.setup(s);
        EXPECT_EQ(s.neverProduced(c.slot), c.never);
    }
}
