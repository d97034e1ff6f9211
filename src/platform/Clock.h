#pragma once

#include <cstdint>

// The high-resolution counter (CLOCK_MONOTONIC) behind a seam, so that anything timed
// (the fixed-step clock, banner timing, wait time-outs) can be driven by a test clock.
namespace platform {

// A source of counter values. The real one counts nanoseconds of CLOCK_MONOTONIC.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual int64_t counter() = 0;   // current count
    virtual int64_t frequency() = 0; // counts per second, constant for the source's life
};

// Current counter value and its frequency, from the installed source.
int64_t ClockCounter();
int64_t ClockFrequency();

// Seconds since an arbitrary fixed origin, as a double.
double ClockSeconds();

// Installs a source (null restores the real clock). Returns the previous one.
ClockSource* SetClockSource(ClockSource* source);

// A manual clock for tests: installs itself on construction, restores the previous source
// on destruction. Time moves only when the test says so.
class FakeClock : public ClockSource {
public:
    explicit FakeClock(int64_t frequency = 1000000000, int64_t start = 1000000);
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    int64_t counter() override { return mCounter; }
    int64_t frequency() override { return mFrequency; }

    void advanceCounts(int64_t counts) { mCounter += counts; }
    void advanceSeconds(double seconds);
    void setCounter(int64_t counter) { mCounter = counter; }

private:
    int64_t mCounter;
    int64_t mFrequency;
    ClockSource* mPrevious;
};

} // namespace platform
