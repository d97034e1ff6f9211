/*
 * Supplies random bytes from getrandom() or, once a seed is set, from a repeatable generator. The
 * integer and float functions draw through read(), so one switch governs them too.
 */
#include "netlib/Random.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace TNL {
namespace Random {

namespace {
constinit bool gDeterministic = false;
constinit U64 gState = 0;

U64 splitmix()
{
    U64 z = (gState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

void read(U8* out, U32 size)
{
    if (gDeterministic) {
        // Each byte takes one generator step, so two reads of 4 bytes give the same bytes as one
        // read of 8.
        for (U32 i = 0; i < size; ++i)
            out[i] = U8(splitmix());
        return;
    }
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at done.
    U32 done = 0;
    while (done < size) {
        ssize_t r = getrandom(out + done, size - done, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Without a system source nothing the library makes would be secret.
            std::abort();
        }
        done += U32(r);
    }
}

U32 readI()
{
    U8 b[4];
    read(b, 4);
    return U32(b[0]) | (U32(b[1]) << 8) | (U32(b[2]) << 16) | (U32(b[3]) << 24);
}

U32 readI(U32 rangeStart, U32 rangeEnd)
{
    if (rangeEnd <= rangeStart)
        return rangeStart;
    // Needs 64 bits: the full range has 2^32 values, which would wrap to 0 and break the modulo.
    U64 range = U64(rangeEnd) - rangeStart + 1;
    // Reject the top slice so every value is equally likely.
    U64 limit = (U64(1) << 32) - ((U64(1) << 32) % range);
    // For a range of 10 the limit is 4294967290, so the six highest draws are repeated.
    U64 v;
    do
        v = readI();
    while (v >= limit);
    return U32(rangeStart + v % range);
}

F32 readF()
{
    // A float holds 24 bits exactly, so the largest result is 16777215/16777216 and cannot round
    // up to 1.
    return F32(readI() >> 8) / F32(1 << 24);
}

void addEntropy(const U8*, U32)
{
}

void setDeterministicSeed(U64 seed)
{
    gDeterministic = true;
    gState = seed;
}

void useSystemSource()
{
    gDeterministic = false;
}

} // namespace Random
} // namespace TNL
