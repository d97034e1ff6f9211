/*
 * Reads the millisecond clock from an installed function, or from CLOCK_MONOTONIC when that
 * function is empty.
 */
#include "netlib/Platform.h"

#include <time.h>

namespace TNL {
namespace Platform {

namespace {
// A function-local static is built on first use, so a call during another file's static
// initialization finds it ready.
std::function<U32()>& source()
{
    static std::function<U32()> s;
    return s;
}
} // namespace

U32 getRealMilliseconds()
{
    if (source())
        return source()();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return U32(U64(ts.tv_sec) * 1000u + U64(ts.tv_nsec) / 1000000u);
}

void setRealMillisecondsSource(std::function<U32()> s)
{
    source() = std::move(s);
}

} // namespace Platform
} // namespace TNL
