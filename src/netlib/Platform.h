#pragma once
// The library's millisecond clock, replaceable by tests.

#include "netlib/Types.h"

#include <functional>

namespace TNL {
namespace Platform {

// Monotonic milliseconds; every difference is taken as an unsigned 32-bit value.
U32 getRealMilliseconds();

// Replaces the clock for the whole process (tests); an empty function restores the real one.
void setRealMillisecondsSource(std::function<U32()> source);

} // namespace Platform
} // namespace TNL
