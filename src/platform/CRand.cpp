/*
 * Steps a 32-bit state by a multiply and an add, and returns bits 16 to 30 of it.
 */
#include "platform/CRand.h"

namespace platform {

namespace {
uint32_t gRandState = 1;
}

void Srand(uint32_t seed) { gRandState = seed; }

int Rand()
{
    // Relies on unsigned wraparound. State 1 becomes 2745024, which gives 41.
    gRandState = gRandState * 214013u + 2531011u;
    return static_cast<int>((gRandState >> 16) & 0x7fffu);
}

uint32_t RandState() { return gRandState; }
void SetRandState(uint32_t state) { gRandState = state; }

} // namespace platform
