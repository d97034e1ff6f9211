#pragma once
// Random numbers for nonces, keys and sequences, drawn from the operating system.

#include "netlib/Types.h"

namespace TNL {
namespace Random {

void read(U8* out, U32 size);
U32 readI();
// Uniform in [rangeStart, rangeEnd].
U32 readI(U32 rangeStart, U32 rangeEnd);
// Uniform in [0, 1).
F32 readF();
// The system source needs none; kept so callers can mix in what they have.
void addEntropy(const U8* data, U32 size);

// Tests only: a repeatable stream from the seed instead of the system source.
void setDeterministicSeed(U64 seed);
void useSystemSource();

} // namespace Random
} // namespace TNL
