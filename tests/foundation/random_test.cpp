/*
 * Checks that Random(n) stays within 0 to n - 1, gives 0 for zero or a negative n, and repeats its
 * numbers after Randomize with the same seed.
 */
#include "foundation/random.h"

#include <gtest/gtest.h>
#include <set>

TEST(Random, StaysInRangeAndCoversIt)
{
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = Random(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-3), 0);
}

TEST(Random, SeedRepeatsTheSequence)
{
    Randomize(42);
    const int a = Random(1000000), b = Random(1000000);
    Randomize(42);
    EXPECT_EQ(Random(1000000), a);
    EXPECT_EQ(Random(1000000), b);
}
