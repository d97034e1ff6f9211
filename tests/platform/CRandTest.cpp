/*
 * Checks that the platform random generator repeats a known sequence for a seed, stays between 0
 * and kRandMax, and can be wound back. Its state outlives a call, so each test seeds it first.
 */
#include "platform/CRand.h"

#include <gtest/gtest.h>

TEST(CRand, KnownSeedGivesTheClassicSequence)
{
    // Seed 1 is the classic C library default; its first draws are well known.
    platform::Srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected)
        EXPECT_EQ(platform::Rand(), e);
}

TEST(CRand, AllDrawsStayInRange)
{
    platform::Srand(0xdeadbeef);
    for (int i = 0; i < 100000; ++i) {
        int r = platform::Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandMax);
    }
}

TEST(CRand, StateRestoreReplaysTheSameDraws)
{
    platform::Srand(12345);
    platform::Rand();
    uint32_t saved = platform::RandState();
    // Declarators are evaluated left to right, so a is the earlier draw.
    int a = platform::Rand(), b = platform::Rand();
    platform::SetRandState(saved);
    EXPECT_EQ(platform::Rand(), a);
    EXPECT_EQ(platform::Rand(), b);
}
