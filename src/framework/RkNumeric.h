#pragma once

#include <cstdint>

// Float to 32-bit integer, halves away from zero (2.5 -> 3, -2.5 -> -3). The fraction is
// taken exactly, so 0.49999997f gives 0 where (int)(x + 0.5f) would give 1.
inline int32_t RoundToInt(float x)
{
    // Out-of-range and NaN inputs would be undefined in the conversion; saturate instead.
    if (!(x == x))
        return 0;
    if (x >= 2147483648.0f)
        return INT32_MAX;
    if (x < -2147483648.0f)
        return INT32_MIN;
    int32_t whole = static_cast<int32_t>(x);
    float frac = x - static_cast<float>(whole);
    if (x >= 0.0f)
        return frac >= 0.5f ? whole + 1 : whole;
    return -frac >= 0.5f ? whole - 1 : whole;
}

// The value limited to the range between a and b, whichever is smaller being the lower bound.
inline int32_t ClampRange(int32_t value, int32_t a, int32_t b)
{
    int32_t lo = a < b ? a : b;
    int32_t hi = a < b ? b : a;
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}
