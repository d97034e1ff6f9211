#include "framework/RkRandom.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint64_t kMultiplier = 0x5DEECE66Dull;
constexpr uint64_t kAddend = 11;
constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

uint64_t gState = 0x1330E;

uint64_t SeedState(int32_t seed)
{
    // Sign-extended, then shifted, in unsigned arithmetic: negative seeds match srand48.
    return (static_cast<uint64_t>(static_cast<int64_t>(seed)) << 16) | 0x330E;
}

// The largest float below 1: a draw must never reach the top of its range.
constexpr float kBelowOne = 0.99999994f;

} // namespace

void SeedRandom(int32_t seed) { gState = SeedState(seed) & kMask48; }
uint64_t GetRandomState() { return gState; }
void SetRandomState(uint64_t state) { gState = state & kMask48; }

uint32_t RandomBits31()
{
    gState = (gState * kMultiplier + kAddend) & kMask48;
    return static_cast<uint32_t>(gState >> 17);
}

double RandomUnit()
{
    uint32_t v = RandomBits31();
    if (v == 0x7FFFFFFF)
        v = 0x7FFFFFFE;
    return v / 2147483647.0;
}

float RandomFloat()
{
    // The top draws round up to 1.0f in single precision; keep the result below 1.
    float f = static_cast<float>(RandomBits31() * kTwoPowMinus31);
    return f < 1.0f ? f : kBelowOne;
}

float RandomRange(float a, float b)
{
    float u = static_cast<float>(RandomBits31() * kTwoPowMinus31);
    if (u >= 1.0f)
        u = kBelowOne;
    return a + u * (b - a);
}

bool RandomChance(float p)
{
    if (p == 0.0f || std::isnan(p))
        return false;
    if (p >= 1.0f)
        return true;
    uint32_t v = RandomBits31();
    int64_t threshold = static_cast<int64_t>(static_cast<double>(p) * 2147483648.0);
    return threshold >= static_cast<int64_t>(v);
}

int32_t RandomRound(float x)
{
    float whole = std::trunc(x);
    float frac = x - whole;
    int32_t result = static_cast<int32_t>(whole);
    if (frac > RandomFloat())
        ++result;
    return result;
}

double RandomExponential()
{
    double u = RandomUnit();
    // A zero draw would give -ln 0, infinity; take the smallest draw above it instead.
    if (u <= 0.0)
        u = 1.0 / 2147483647.0;
    return -std::log(u);
}

double RandomGamma(double alpha)
{
    // Rejection below never ends for a shape that is not a finite number.
    if (!std::isfinite(alpha))
        return alpha;
    double result;
    if (alpha < 0.00001) {
        result = alpha;
    } else if (alpha <= 1.0) {
        result = std::pow(RandomUnit(), 1.0 / alpha) * RandomGamma(alpha + 1.0);
    } else if (alpha < 1.00001) {
        result = RandomExponential();
    } else {
        // Best (1978).
        const double b = alpha - 1.0;
        const double c = 3.0 * alpha - 0.75;
        for (;;) {
            double u = RandomUnit();
            double v = RandomUnit();
            double w = u * (1.0 - u);
            double y = std::sqrt(c / w) * (u - 0.5);
            double x = y + b;
            if (x >= 0.0) {
                double z = 64.0 * w * w * w * v * v;
                if (z <= 1.0 - 2.0 * y * y / x || std::log(z) <= 2.0 * (b * std::log(x / b) - y)) {
                    result = x;
                    break;
                }
            }
        }
    }
    if (result < 1e-30 && result < alpha)
        result = alpha < 1e-30 ? alpha : 1e-30;
    return result;
}

double RandomBeta(double a, double b)
{
    // A shape of 0 (or below, or not a number) makes every draw 0 or 1 and the loop below
    // endless; such shapes are taken as the smallest one the gamma draw handles.
    constexpr double kMinShape = 0.00001;
    if (!(a >= kMinShape))
        a = kMinShape;
    if (!(b >= kMinShape))
        b = kMinShape;
    if (std::isinf(a) || std::isinf(b)) {
        if (std::isinf(a) && std::isinf(b))
            return 0.5;
        return std::isinf(a) ? std::nextafter(1.0, 0.0) : std::numeric_limits<double>::min();
    }
    for (int tries = 0; tries < 10000; ++tries) {
        double x = RandomGamma(a);
        double y = RandomGamma(b);
        double r = x / (x + y);
        if (r > 0.0 && r < 1.0)
            return r;
    }
    // Shapes so lopsided that no draw lands inside: the mean, kept inside the interval.
    double mean = a / (a + b);
    if (!(mean > 0.0))
        return std::numeric_limits<double>::min();
    if (!(mean < 1.0))
        return std::nextafter(1.0, 0.0);
    return mean;
}

float RandomBetaMeanVariance(float mean, float variance)
{
    float k = mean * (1.0f - mean) / variance - 1.0f;
    return static_cast<float>(RandomBeta(mean * k, (1.0f - mean) * k));
}

float RandomNormal(float mean, float deviation)
{
    double u1 = (static_cast<double>(RandomBits31()) + 1.0) * kTwoPowMinus31;
    double u2 = RandomBits31() * kTwoPowMinus31;
    const double kTwoPi = 6.283185307179586;
    return static_cast<float>(mean + std::cos(kTwoPi * u2) * deviation * std::sqrt(-2.0 * std::log(u1)));
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n == 0 || (n & (n - 1)) == 0)
        return n;
    if (n > 0x80000000u)
        return 0;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

float BlendMeanAndProduct(float a, float b, float c) { return (a + b) * (1.0f - c) * 0.5f + c * a * b; }

float BlendLerpAndProduct(float a, float b, float c, float d)
{
    return ((1.0f - c) * a + c * b) * (1.0f - d) + d * a * b;
}

RandomGenerator::RandomGenerator(int32_t seed) : mModulus(kModulus), mState(SeedState(seed) % kModulus) {}

RandomGenerator RandomGenerator::FromState(uint64_t state48) { return RandomGenerator(kModulus, state48 & kMask48); }

void RandomGenerator::reseed(int32_t seed)
{
    mState = SeedState(seed);
    if (mModulus)
        mState %= mModulus;
}

void RandomGenerator::setState(uint64_t state) { mState = mModulus ? state % mModulus : state; }

uint64_t RandomGenerator::next()
{
    // Wide product: a modulus that is not a power of two must not see a wrapped one.
    unsigned __int128 p = static_cast<unsigned __int128>(mState) * kMultiplier + kAddend;
    mState = mModulus ? static_cast<uint64_t>(p % mModulus) : static_cast<uint64_t>(p);
    return mState;
}

uint32_t RandomGenerator::next31() { return static_cast<uint32_t>(next() >> 17); }
