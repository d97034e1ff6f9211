/*
 * Wraps the platform's clock counter: values stay in raw counts, and the conversions divide or
 * multiply by the counter frequency.
 */
#include "framework/RkTimestamp.h"

#include "platform/Clock.h"

#include <climits>

RkTimestamp::RkTimestamp() = default;

RkTimestamp RkTimestamp::now() { return RkTimestamp(platform::ClockCounter()); }

int64_t RkTimestamp::frequency() { return platform::ClockFrequency(); }

RkTimestamp RkTimestamp::plusSeconds(double seconds) const
{
    return RkTimestamp(mValue + static_cast<int64_t>(static_cast<double>(frequency()) * seconds));
}

double RkTimestamp::toSeconds() const
{
    return static_cast<double>(mValue) / static_cast<double>(frequency());
}

int32_t RkTimestamp::toMilliseconds() const
{
    double ms = static_cast<double>(mValue) / static_cast<double>(frequency()) * 1000.0;
    // Both ends are clamped before the cast, because converting a double outside the int32_t range
    // is undefined.
    if (ms <= 0.0)
        return 0;
    if (ms >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(ms);
}
