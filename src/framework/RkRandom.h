#pragma once

#include <cstdint>

// The framework's own generator, kept apart from the platform's so that a recorded game
// replays the same numbers: a 48-bit linear congruential generator of the drand48 family
// (multiplier 0x5DEECE66D, addend 11, modulus 2^48) with one program-wide state.
// One thread only.

void SeedRandom(int32_t seed);
uint64_t GetRandomState();
void SetRandomState(uint64_t state); // reduced to 48 bits

uint32_t RandomBits31();
double RandomUnit();                // [0, 1)
float RandomFloat();                // [0, 1)
float RandomRange(float a, float b);
bool RandomChance(float p);
int32_t RandomRound(float x);
double RandomExponential();         // finite, >= 0
double RandomGamma(double shape);
double RandomBeta(double a, double b); // (0, 1)
float RandomBetaMeanVariance(float mean, float variance);
float RandomNormal(float mean, float deviation);

// n when n is 0 or a power of two, else the smallest power of two above n; 0 when that
// does not fit in 32 bits.
uint32_t NextPowerOfTwo(uint32_t n);
float BlendMeanAndProduct(float a, float b, float c);
float BlendLerpAndProduct(float a, float b, float c, float d);

// The same generator as a value, for code that wants its own sequence.
class RandomGenerator {
public:
    static constexpr uint64_t kModulus = uint64_t(1) << 48;

    explicit RandomGenerator(int32_t seed = 1);
    // A modulus of 0 means arithmetic modulo 2^64.
    RandomGenerator(uint64_t modulus, uint64_t state) : mModulus(modulus), mState(modulus ? state % modulus : state) {}
    static RandomGenerator FromState(uint64_t state48);

    void reseed(int32_t seed);
    void setState(uint64_t state);
    uint64_t state() const { return mState; }
    uint64_t modulus() const { return mModulus; }

    uint64_t next();     // one step; the whole state
    uint32_t next31();   // one step; state >> 17

private:
    uint64_t mModulus;
    uint64_t mState;
};
