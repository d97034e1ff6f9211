/*
 * Routes clock readings through an atomic pointer to the installed source, by default
 * CLOCK_MONOTONIC. The pointer does not own its source, which must stay alive while installed.
 * Each FakeClock puts back the source it displaced, so nested ones must be destroyed in reverse
 * order.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

class MonotonicClock : public ClockSource {
public:
    int64_t counter() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    int64_t frequency() override { return 1000000000; }
};

MonotonicClock gMonotonic;
std::atomic<ClockSource*> gSource{&gMonotonic};

} // namespace

int64_t ClockCounter() { return gSource.load(std::memory_order_acquire)->counter(); }
int64_t ClockFrequency() { return gSource.load(std::memory_order_acquire)->frequency(); }

double ClockSeconds()
{
    // Loaded once, so the count and the frequency come from the same source even if another thread
    // swaps it.
    ClockSource* s = gSource.load(std::memory_order_acquire);
    return static_cast<double>(s->counter()) / static_cast<double>(s->frequency());
}

ClockSource* SetClockSource(ClockSource* source)
{
    return gSource.exchange(source ? source : &gMonotonic, std::memory_order_acq_rel);
}

// Members are initialized in declaration order, so the counter and frequency are set before
// SetClockSource() makes this object visible. A frequency of 0 or less becomes 1, which keeps
// ClockSeconds() from dividing by zero.
FakeClock::FakeClock(int64_t frequency, int64_t start)
    : mCounter(start), mFrequency(frequency > 0 ? frequency : 1), mPrevious(SetClockSource(this))
{
}

FakeClock::~FakeClock() { SetClockSource(mPrevious); }

void FakeClock::advanceSeconds(double seconds)
{
    // Drops any fraction of a count: at a frequency of 1000, 0.0015 seconds adds 1.
    mCounter += static_cast<int64_t>(seconds * static_cast<double>(mFrequency));
}

} // namespace platform
