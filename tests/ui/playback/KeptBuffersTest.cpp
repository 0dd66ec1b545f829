// The keeper of let-go buffers: within its bounds, oldest first out, and never
// sitting on blocks far larger than the ones asked for.

#include "ui/playback/KeptBuffers.h"

#include <gtest/gtest.h>

#include <cstddef>

// The keeper of let-go blocks stays within its bounds, letting the oldest go
// first, gives a block only within the slack asked for, and gives back blocks
// far larger than the ones now asked for, and all of them when cleared.
TEST(KeptBuffers, StaysWithinItsBoundsAndGivesBackFarLargerBlocks)
{
    using Kept = zd::playback::KeptBuffers<std::size_t>; // a block is its size
    Kept kept({.count = 2, .totalBytes = 10, .largestBytes = 9, .keepBytes = 3},
              [](const std::size_t &b) { return b; });
    kept.give(4);
    kept.give(5);
    kept.give(3); // three blocks: the 4 goes
    EXPECT_FALSE(kept.take(4)) << "the 4 went, and 5 is more than 4 with no slack";
    EXPECT_EQ(kept.take(5).value_or(0), 5u);
    kept.give(9); // 3 + 9 passes 10 bytes: the 3 goes
    EXPECT_FALSE(kept.take(3)) << "the 3 went; the 9, far larger, goes back now";
    EXPECT_FALSE(kept.take(9));
    kept.give(12); // larger than any block kept
    EXPECT_FALSE(kept.take(12));
    kept.give(9);
    EXPECT_EQ(kept.take(8, 1).value_or(0), 9u) << "within the slack";
    kept.give(8);
    kept.give(2);
    EXPECT_FALSE(kept.take(1)) << "the 2 is within keepBytes and stays; the 8 goes back";
    EXPECT_FALSE(kept.take(8));
    EXPECT_EQ(kept.take(2).value_or(0), 2u);
    kept.give(3);
    kept.clear();
    EXPECT_FALSE(kept.take(3)) << "cleared";
}
