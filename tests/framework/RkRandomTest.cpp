/*
 * Tests a 48-bit linear congruential generator and the distributions drawn from it. The free
 * functions share one program-wide state, so the tests seed or set it before they depend on a
 * draw, while RandomGenerator objects hold a state of their own. A draw steps the state and
 * returns its top 31 bits. The edge tests work backwards from a wanted draw to the state that
 * produces it, then put that state in place before calling the function under test.
 */
#include "framework/RkRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST(RkRandom, MatchesTheDrand48FamilyForAnySeed)
{
    // glibc's srand48/lrand48 implement the same generator: an independent oracle.
    const int32_t seeds[] = {0, 1, -1, 12345, INT32_MAX, INT32_MIN, -987654};
    for (int32_t seed : seeds) {
        SeedRandom(seed);
        ::srand48(seed);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(RandomBits31(), static_cast<uint32_t>(::lrand48())) << "seed " << seed << " draw " << i;
        RandomGenerator g(seed);
        ::srand48(seed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(g.next31(), static_cast<uint32_t>(::lrand48())) << "object, seed " << seed;
    }
}

TEST(RkRandom, InitialStateIsSeedOne)
{
    // The program-wide state has not been touched when this runs first; reseeding checks both.
    SeedRandom(1);
    // The seed fills the bits above a fixed low word of 0x330E, so seed 1 gives 0x1330E.
    EXPECT_EQ(GetRandomState(), 0x1330Eu);
    SeedRandom(0);
    // One step worked by hand from seed 0: multiply 0x330E, add 11, keep 48 bits, then shift out
    // the low 17.
    EXPECT_EQ(RandomBits31(), static_cast<uint32_t>(((0x330Eull * 0x5DEECE66Dull + 11) & ((1ull << 48) - 1)) >> 17));
    EXPECT_EQ(RandomGenerator(1).state(), 0x1330Eu);
    // Bits above the 48th are dropped, so the leading 0xFFFF disappears.
    EXPECT_EQ(RandomGenerator::FromState(0xFFFF123456789ABCull).state(), 0x123456789ABCull);
}

TEST(RkRandom, UnitDrawsStayBelowOne)
{
    // The state whose next draw is 0x7FFFFFFF: the top of every range.
    // Search the 17 low bits below a fixed top: the draw is state >> 17 after one step.
    auto stateBefore = [](uint32_t wantedDraw) {
        // Invert one step: s1 = (s0 * a + c) mod 2^48, pick s1 with the wanted top bits.
        const unsigned __int128 m = (unsigned __int128)1 << 48;
        // Modular inverse of the multiplier modulo 2^48 (odd, so it exists).
        uint64_t a = 0x5DEECE66Dull, inv = 1;
        // Newton's iteration doubles the number of correct low bits each round. Starting from 1
        // bit, six rounds already cover 64 bits, so 48 rounds are more than enough.
        for (int i = 0; i < 48; ++i)
            inv = inv * (2 - a * inv);
        // The low 17 bits are shifted out of the draw, so their value is free. Setting them keeps
        // s1 - 11 from wrapping below zero when the wanted draw is 0.
        uint64_t s1 = (static_cast<uint64_t>(wantedDraw) << 17) | 0x1FFFF;
        return static_cast<uint64_t>(((unsigned __int128)(s1 - 11) * inv) % m) & ((1ull << 48) - 1);
    };
    uint64_t top = stateBefore(0x7FFFFFFF);
    SetRandomState(top);
    EXPECT_EQ(RandomBits31(), 0x7FFFFFFFu);

    SetRandomState(top);
    // 0x7FFFFFFF is 2147483647 itself, so dividing the top draw directly would give exactly 1. The
    // expected numerator is one lower.
    EXPECT_DOUBLE_EQ(RandomUnit(), 0x7FFFFFFE / 2147483647.0);
    SetRandomState(top);
    // Floats just below 1 are about 6e-8 apart, so the double result for this draw would round up
    // to 1.0f if it were simply converted.
    float f = RandomFloat();
    EXPECT_LT(f, 1.0f);
    EXPECT_GT(f, 0.9999f);
    SetRandomState(top);
    EXPECT_LT(RandomRange(0.0f, 1.0f), 1.0f);

    // The zero draw: the exponential stays finite.
    uint64_t zero = stateBefore(0);
    SetRandomState(zero);
    EXPECT_EQ(RandomBits31(), 0u);
    SetRandomState(zero);
    double e = RandomExponential();
    EXPECT_TRUE(std::isfinite(e));
    // The largest exponential value is the logarithm of 2147483647, about 21.49, not the infinity
    // that the logarithm of zero would give.
    EXPECT_NEAR(e, std::log(2147483647.0), 1e-9);

    SeedRandom(77);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_LT(RandomUnit(), 1.0);
        float r = RandomFloat();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(RkRandom, ChanceAndRound)
{
    SeedRandom(5);
    uint64_t before = GetRandomState();
    EXPECT_FALSE(RandomChance(0.0f));
    EXPECT_TRUE(RandomChance(1.0f));
    EXPECT_TRUE(RandomChance(3.0f));
    EXPECT_FALSE(RandomChance(std::nanf("")));
    EXPECT_EQ(GetRandomState(), before); // none of these drew

    // 0.5 is true exactly when the draw is at most 2^30.
    for (int i = 0; i < 2000; ++i) {
        uint64_t s = GetRandomState();
        uint32_t draw = RandomBits31();
        // Putting the state back lets RandomChance see the very draw just read.
        SetRandomState(s);
        ASSERT_EQ(RandomChance(0.5f), draw <= (1u << 30));
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandomRound(2.0f), 2);
        // A negative value loses its fraction toward zero: -1.5 gives -1 in each round, never -2.
        EXPECT_EQ(RandomRound(-1.5f), -1);
        int32_t r = RandomRound(2.25f);
        EXPECT_TRUE(r == 2 || r == 3);
    }
}

TEST(RkRandom, DistributionsHaveTheirMoments)
{
    // A fixed seed repeats the same samples on each run, so the tolerances below do not fail by
    // chance.
    SeedRandom(2024);
    const int n = 20000;
    struct Case {
        const char* name;
        double (*draw)();
        double mean, variance;
    } cases[] = {
        {"exponential", [] { return RandomExponential(); }, 1.0, 1.0},
        {"gamma 0.5", [] { return RandomGamma(0.5); }, 0.5, 0.5},
        {"gamma 3", [] { return RandomGamma(3.0); }, 3.0, 3.0},
        {"beta 2,5", [] { return RandomBeta(2.0, 5.0); }, 2.0 / 7.0, 10.0 / (49.0 * 8.0)},
        {"normal 1,2", [] { return static_cast<double>(RandomNormal(1.0f, 2.0f)); }, 1.0, 4.0},
    };
    for (const Case& c : cases) {
        double sum = 0, sq = 0;
        for (int i = 0; i < n; ++i) {
            double x = c.draw();
            ASSERT_TRUE(std::isfinite(x)) << c.name;
            sum += x;
            sq += x * x;
        }
        double mean = sum / n;
        // Variance as the mean of the squares minus the square of the mean.
        double var = sq / n - mean * mean;
        EXPECT_NEAR(mean, c.mean, 0.05 * std::max(1.0, c.mean)) << c.name;
        // The floor of 0.1 gives small variances a usable margin: beta 2,5 has about 0.026 and is
        // allowed 0.01 either way, while the normal, with variance 4, is allowed 0.4.
        EXPECT_NEAR(var, c.variance, 0.1 * std::max(0.1, c.variance)) << c.name;
    }
    EXPECT_DOUBLE_EQ(RandomGamma(0.000001), 0.000001); // tiny shapes are their own result
}

TEST(RkRandom, DegenerateShapesEndInsideTheInterval)
{
    SeedRandom(9);
    struct Case {
        double a, b;
    } cases[] = {{0.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}, {-3.0, 2.0}, {NAN, 1.0}, {INFINITY, 1.0}, {1e-9, 1e9}};
    // The last pair is finite and positive but so lopsided that its mean, a / (a + b), is about
    // 1e-18, hard against the lower end.
    for (const Case& c : cases) {
        double r = RandomBeta(c.a, c.b);
        EXPECT_GT(r, 0.0) << c.a << "," << c.b;
        EXPECT_LT(r, 1.0) << c.a << "," << c.b;
    }
    float mv = RandomBetaMeanVariance(0.3f, 0.0f); // zero variance
    EXPECT_GT(mv, 0.0f);
    EXPECT_LT(mv, 1.0f);
    // Gamma passes NaN through, while beta above still has to land inside the interval.
    EXPECT_TRUE(std::isnan(RandomGamma(NAN)));
}

TEST(RkRandom, Helpers)
{
    struct Case {
        uint32_t n, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {1000, 1024}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    // Exact powers stay as they are. 0x80000001 would need 2^32, which does not fit in 32 bits, so
    // the result is 0.
    for (const Case& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << c.n;
    // The last argument moves from the mean, (0.4 + 0.8) / 2 = 0.6, to the product, 0.4 * 0.8 =
    // 0.32.
    EXPECT_FLOAT_EQ(BlendMeanAndProduct(0.4f, 0.8f, 0.0f), 0.6f);
    EXPECT_FLOAT_EQ(BlendMeanAndProduct(0.4f, 0.8f, 1.0f), 0.32f);
    // Here the near end is a lerp instead: 0.4 + 0.25 * (0.8 - 0.4) = 0.5.
    EXPECT_FLOAT_EQ(BlendLerpAndProduct(0.4f, 0.8f, 0.25f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(BlendLerpAndProduct(0.4f, 0.8f, 0.25f, 1.0f), 0.32f);
}

TEST(RkRandom, GeneratorObjectModuliAndState)
{
    RandomGenerator g(42);
    RandomGenerator h = g;
    uint64_t s = g.next();
    EXPECT_LT(s, RandomGenerator::kModulus);
    // The copy steps on its own, so it repeats what g produced.
    EXPECT_EQ(h.next() >> 17, s >> 17);
    h.setState(RandomGenerator::kModulus + 5);
    EXPECT_EQ(h.state(), 5u);
    h.reseed(-1);
    // The seed is taken as 32 unsigned bits, so -1 does not spill above bit 47.
    EXPECT_EQ(h.state(), 0xFFFFFFFF330Eull);

    // A small odd modulus: every state stays below it.
    RandomGenerator small(1000003, 123);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(small.next(), 1000003u);
    RandomGenerator wide(0, 1);
    // The second argument is the raw state, not a seed: one step from 1 is the multiplier plus 11.
    // Modulus 0 leaves that sum unreduced.
    EXPECT_EQ(wide.next(), 0x5DEECE66Dull + 11);
}
