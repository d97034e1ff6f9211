#pragma once

#include "framework/RkTimestamp.h"

#include <cstdint>

// Wake mask for "any input" (keyboard, mouse, posted message, timer, paint, hot key, raw input),
// kept as the queue-status value the main loop's wait interprets.
constexpr uint32_t kWakeMaskAllInput = 0x4BF;

// Fixed-step clock: runs every period real time has made due, on demand, and tells the
// main loop how long it may wait before the next one. Main thread only.
class RkSimpleGame {
public:
    RkSimpleGame(double ticksPerSecond, double maxBacklog);
    virtual ~RkSimpleGame() = default;

    // One fixed step of the simulation.
    virtual void tick() = 0;

    void pause();
    void resume();
    void updateBacklog();
    // Runs the due ticks; wait in milliseconds and the wake mask for the main loop's wait.
    void computeWait(int32_t& wait, uint32_t& wakeMask);

    bool isPaused() const { return paused; }
    double getSimulatedTime() const { return simulatedTime; }
    double getPeriod() const { return period; }
    double getBacklog() const { return backlog; }
    double getTicksPerSecond() const { return ticksPerSecond; }
    double getMaxBacklog() const { return maxBacklog; }

protected:
    double simulatedTime = 0.0;
    double ticksPerSecond;
    double period;
    double backlog = 0.0;
    double maxBacklog;
    bool paused = true;
    RkTimestamp lastUpdate;
};
