#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "match/Game.h"

#include <gtest/gtest.h>

namespace {

// The kit's pause of time holds the real match clock, and its resume gives back only what it took.
struct KitPauseGameFixture : ::testing::Test {
    void SetUp() override
    {
        kit::ResetStateForTest();
        app::ResetServices();
        app::RegisterShellSettings();
        gGame.pause();
    }
    void TearDown() override
    {
        gGame.pause();
        ShellSetAppHooks(ShellAppHooks{});
        kit::ResetStateForTest();
    }
};

TEST_F(KitPauseGameFixture, MinimiseDuringPlayPausesAndRestoreResumes)
{
    gGame.resume();
    ShellWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(gGame.isPaused());
    ShellWindowProc(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
    EXPECT_FALSE(gGame.isPaused());
}

TEST_F(KitPauseGameFixture, PlayersPauseMenuSurvivesMinimiseAndRestore)
{
    // The match screen's pause menu has paused the clock.
    ShellWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    ShellWindowProc(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
    EXPECT_TRUE(gGame.isPaused());
    ShellPause(false, false);  // a stray resume from zero starts nothing either
    EXPECT_TRUE(gGame.isPaused());
}

}  // namespace
