/*
 * Adds elapsed real time to a backlog and spends it in whole periods, one tick each, so the number
 * of ticks follows real time however irregularly computeWait is called.
 */
#include "framework/RkSimpleGame.h"

RkSimpleGame::RkSimpleGame(double ticksPerSecond_, double maxBacklog_)
    : ticksPerSecond(ticksPerSecond_), period(1.0 / ticksPerSecond_), maxBacklog(maxBacklog_)
{
}

void RkSimpleGame::pause()
{
    if (paused)
        return;
    paused = true;
    backlog = 0.0;
}

void RkSimpleGame::resume()
{
    if (!paused)
        return;
    paused = false;
    // Restamped so that the time spent paused is not counted as backlog.
    lastUpdate = RkTimestamp::now();
}

void RkSimpleGame::updateBacklog()
{
    RkTimestamp now = RkTimestamp::now();
    backlog += (now - lastUpdate).toSeconds();
    lastUpdate = now;
    // Time beyond the cap is dropped: after a long stall the simulation falls behind instead of
    // running a burst of ticks.
    if (backlog > maxBacklog)
        backlog = maxBacklog;
}

void RkSimpleGame::computeWait(int32_t& wait, uint32_t& wakeMask)
{
    if (paused) {
        wait = 100;
        wakeMask = kWakeMaskAllInput;
        return;
    }
    updateBacklog();
    while (period <= backlog) {
        tick();
        simulatedTime += period;
        backlog -= period;
    }
    // A tick that paused the clock leaves the backlog empty: the paused time must not count.
    if (!paused)
        updateBacklog();
    // Truncated to wake early, not late: period 0.02 with backlog 0.0055 gives 14 ms.
    if (backlog >= period)
        wait = 0;
    else
        wait = static_cast<int32_t>((period - backlog) * 1000.0);
    wakeMask = 0;
}
