#pragma once

#include <cstdint>

// An instant of the high-resolution counter (platform/Clock.h), or a difference of two.
class RkTimestamp {
public:
    RkTimestamp();
    explicit RkTimestamp(int64_t value) : mValue(value) {}

    static RkTimestamp now();
    static int64_t frequency();

    int64_t value() const { return mValue; }

    RkTimestamp operator-(const RkTimestamp& other) const { return RkTimestamp(mValue - other.mValue); }
    RkTimestamp plusSeconds(double seconds) const;
    bool operator>=(const RkTimestamp& other) const { return mValue >= other.mValue; }
    bool operator==(const RkTimestamp& other) const { return mValue == other.mValue; }

    double toSeconds() const;
    // Truncated toward zero; 0 for a negative stamp.
    int32_t toMilliseconds() const;

private:
    int64_t mValue = 0;
};
