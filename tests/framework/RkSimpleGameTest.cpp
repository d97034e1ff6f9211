/*
 * Checks a game loop that turns elapsed real time into fixed ticks, driven by a fake clock.
 * computeWait adds the time since the last update to a backlog, runs the ticks that are due and
 * reports how many milliseconds remain until the next one. A new game is paused and simulates
 * nothing until resume. The last test covers the timestamp type, which converts clock counts to
 * seconds and milliseconds.
 */
#include "framework/RkSimpleGame.h"
#include "framework/RkTimestamp.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

// 240 divides the frequency, so whole periods are exact counts.
constexpr int64_t kFrequency = 2400000;
// 10000 counts, or 4.1666 ms; one millisecond is 2400 counts.
constexpr int64_t kPeriodCounts = kFrequency / 240;

struct CountingGame : RkSimpleGame {
    // 240 ticks per second with at most 0.1 s of backlog, which is 24 ticks.
    CountingGame() : RkSimpleGame(240.0, 0.1) {}
    void tick() override
    {
        ++ticks;
        // Moving the clock inside the tick imitates a tick that takes real time to run.
        if (clock && tickCost)
            clock->advanceCounts(tickCost);
    }
    int ticks = 0;
    platform::FakeClock* clock = nullptr;
    int64_t tickCost = 0;
};

} // namespace

TEST(RkSimpleGame, NewClockWaitsForInputUntilResumed)
{
    platform::FakeClock clock(kFrequency);
    CountingGame game;
    EXPECT_TRUE(game.isPaused());
    clock.advanceSeconds(5.0);
    int32_t wait = -1;
    uint32_t mask = 0;
    game.computeWait(wait, mask);
    // While paused the game asks for a fixed wait with a nonzero mask; the running cases below
    // expect a mask of 0.
    EXPECT_EQ(wait, 100);
    EXPECT_EQ(mask, 0x4BFu);
    EXPECT_EQ(game.ticks, 0);
    EXPECT_EQ(game.getBacklog(), 0.0);
}

TEST(RkSimpleGame, ElapsedTimeGivesTicksAndTheRemainingWait)
{
    struct Case {
        int64_t elapsed; // counts since resume
        int ticks;
        int32_t wait;
    } cases[] = {
        {0, 0, 4},                                    // 4.1666 ms truncated
        {kPeriodCounts * 3 / 10, 0, 2},               // 0.3 periods
        {kPeriodCounts - 1, 0, 0},                    // under a millisecond left
        {kPeriodCounts, 1, 4},                        // exactly one period runs one tick
        {kPeriodCounts * 3 / 2, 1, 2},                // 1.5 periods
        {kFrequency, 24, 4},                          // a 1 s stall: capped at 0.1 s
        {kFrequency / 10 + kPeriodCounts / 2, 24, 4}, // just above the cap
    };
    // The wait is the rest of the current period, truncated: after 0.3 periods 7000 counts remain,
    // 2.9 ms, so 2. In the last row the half period above the cap is thrown away, so the wait is a
    // full 4 ms and not 2.
    for (const Case& c : cases) {
        platform::FakeClock clock(kFrequency);
        CountingGame game;
        game.resume();
        clock.advanceCounts(c.elapsed);
        // Starting values that no row expects show that computeWait sets both outputs.
        int32_t wait = -1;
        uint32_t mask = 1;
        game.computeWait(wait, mask);
        EXPECT_EQ(game.ticks, c.ticks) << c.elapsed;
        EXPECT_EQ(wait, c.wait) << c.elapsed;
        EXPECT_EQ(mask, 0u);
        EXPECT_NEAR(game.getSimulatedTime(), c.ticks / 240.0, 1e-12);
        EXPECT_LE(game.getBacklog(), game.getMaxBacklog());
    }
}

TEST(RkSimpleGame, TimeSpentInTicksIsCountedWithoutAnExtraTick)
{
    platform::FakeClock clock(kFrequency);
    CountingGame game;
    game.clock = &clock;
    game.tickCost = kPeriodCounts * 2; // each tick takes two periods of real time
    game.resume();
    clock.advanceCounts(kPeriodCounts);
    int32_t wait = -1;
    uint32_t mask = 1;
    game.computeWait(wait, mask);
    // One period was due on entry. The two periods spent inside the tick stay in the backlog for
    // the next call, so a slow tick cannot keep this call looping.
    EXPECT_EQ(game.ticks, 1);
    EXPECT_EQ(wait, 0); // already due again
    EXPECT_NEAR(game.getBacklog(), 2.0 / 240.0, 1e-12);
}

TEST(RkSimpleGame, PauseDropsBacklogAndPausedTimeIsNeverSimulated)
{
    platform::FakeClock clock(kFrequency);
    CountingGame game;
    game.resume();
    game.resume(); // idempotent: does not move lastUpdate
    clock.advanceCounts(kPeriodCounts * 3 / 2);
    int32_t wait;
    uint32_t mask;
    game.computeWait(wait, mask);
    EXPECT_EQ(game.ticks, 1);
    EXPECT_GT(game.getBacklog(), 0.0);

    game.pause();
    EXPECT_EQ(game.getBacklog(), 0.0);
    game.pause();
    EXPECT_TRUE(game.isPaused());
    clock.advanceSeconds(10.0);
    game.computeWait(wait, mask);
    EXPECT_EQ(game.ticks, 1);

    game.resume();
    clock.advanceCounts(kPeriodCounts / 2);
    game.computeWait(wait, mask);
    EXPECT_EQ(game.ticks, 1); // only half a period since the resume
    // Half a period is 5000 counts, 2.08 ms. Had the backlog survived the pause, it would have
    // completed a tick here.
    EXPECT_EQ(wait, 2);
    game.resume(); // a second resume must not discard the half period
    clock.advanceCounts(kPeriodCounts / 2);
    game.computeWait(wait, mask);
    EXPECT_EQ(game.ticks, 2);
}

TEST(RkTimestamp, ArithmeticAndConversions)
{
    // At 1000 counts per second one count is one millisecond; the clock starts at 5000.
    platform::FakeClock clock(1000, 5000);
    RkTimestamp zero;
    EXPECT_EQ(zero.value(), 0);
    RkTimestamp t = RkTimestamp::now();
    EXPECT_EQ(t.value(), 5000);
    clock.advanceCounts(1500);
    RkTimestamp later = RkTimestamp::now();
    EXPECT_EQ((later - t).value(), 1500);
    EXPECT_DOUBLE_EQ((later - t).toSeconds(), 1.5);
    EXPECT_EQ((later - t).toMilliseconds(), 1500);
    EXPECT_EQ((t - later).toMilliseconds(), 0); // negative differences read as 0
    EXPECT_TRUE(later >= t);
    EXPECT_FALSE(t >= later);
    EXPECT_EQ(t.plusSeconds(0.0019).value(), 5001); // truncated toward zero
    // -1.9 counts become -1, so the result is 4999; rounding down would give 4998.
    EXPECT_EQ(t.plusSeconds(-0.0019).value(), 4999);
    EXPECT_EQ(RkTimestamp(1).toMilliseconds(), 1);
}
