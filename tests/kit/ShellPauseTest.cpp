/*
 * Checks how ShellPause counts nested pauses of time and of rendering, and which hooks it calls on
 * the way. The fixture's hooks write their names to a list, so a test can compare the exact order
 * of calls. The last test moves a fake clock to check the kit's own time.
 */
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the kit's pause asks of the render thread and the match clock.
struct PauseFixture : ::testing::Test {
    std::vector<std::string> calls;
    bool clockPaused = true;  // a new match clock starts paused

    void SetUp() override
    {
        kit::ResetStateForTest();
        ShellAppHooks hooks;
        hooks.startRenderThread = [this] { calls.push_back("start"); };
        hooks.stopRenderThread = [this] { calls.push_back("stop"); };
        hooks.pauseGameClock = [this] { calls.push_back("pauseClock"); clockPaused = true; };
        hooks.resumeGameClock = [this] { calls.push_back("resumeClock"); clockPaused = false; };
        // Not written to calls, so the kit may ask as often as it likes without changing the
        // expected lists.
        hooks.isGameClockPaused = [this] { return clockPaused; };
        ShellSetAppHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks hold this fixture's address, so they must go before it is destroyed.
        ShellSetAppHooks(ShellAppHooks{});
        kit::ResetStateForTest();
    }
};

TEST_F(PauseFixture, ResumeFromZeroStaysAtZeroAndStartsRenderThread)
{
    ShellPause(false, false);
    EXPECT_EQ(kit::State().pauseTimeCount, 0);
    EXPECT_EQ(kit::State().pauseRenderingCount, 0);
    EXPECT_FALSE(ShellIsTimePaused());
    EXPECT_FALSE(ShellIsRenderingPaused());
    // The clock starts paused, yet no resumeClock is expected: the kit hadn't paused it.
    EXPECT_EQ(calls, (std::vector<std::string>{"start"}));
}

TEST_F(PauseFixture, NestedPausesNeedMatchingResumes)
{
    clockPaused = false;
    ShellPause(true, true);
    ShellPause(true, true);
    ShellPause(false, false);
    EXPECT_TRUE(ShellIsTimePaused());
    EXPECT_TRUE(ShellIsRenderingPaused());
    EXPECT_TRUE(clockPaused);
    ShellPause(false, false);
    EXPECT_FALSE(ShellIsTimePaused());
    // The count goes 1, 2, 1, 0. Only the first pause touches the clock and only the last resume
    // lets it go.
    EXPECT_FALSE(clockPaused);
    // Every pause of rendering stops the thread before returning; the resume starts it.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "pauseClock", "stop", "stop", "resumeClock", "start"}));
}

TEST_F(PauseFixture, PlayersPauseSurvivesKitPauseAndResume)
{
    clockPaused = true;  // the match screen's pause menu holds the clock
    ShellPause(true, true);    // minimise
    ShellPause(false, false);  // restore
    EXPECT_TRUE(clockPaused);
    for (const auto& c : calls)
        EXPECT_NE(c, "resumeClock");
}

TEST_F(PauseFixture, KitTimeFreezesWhilePaused)
{
    platform::FakeClock clock;
    // A fresh timer, so no time counted before the fake clock took over gets into the result.
    kit::State().timer = kit::ShellTimer{};
    ShellPause(false, false);  // starts the timer
    clock.advanceSeconds(1.0);
    const double running = ShellGetTime();
    ShellPause(true, false);
    clock.advanceSeconds(4.0);
    EXPECT_DOUBLE_EQ(ShellGetTime(), running);
    ShellPause(false, false);
    clock.advanceSeconds(1.0);
    // Six seconds pass on the clock in all, but the four spent paused must not show up in the
    // kit's time.
    EXPECT_NEAR(ShellGetTime() - running, 1.0, 1e-9);
}

}  // namespace
