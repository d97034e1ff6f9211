// The whole program in-process with the "Multithreading" setting: the challenge is played
// while the render thread draws the real match screen on the offscreen GL context and the
// main loop steps the match, takes the player's keys, opens the Esc menu, is minimised and
// restored behind it, goes on and ends the match by closing the window.
// Under the thread sanitizer this reports nothing.

#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "match/Game.h"
#include "platform/MessageBox.h"
#include "screens/ScrnChallenge.h"
#include "screens/ScrnGame.h"
#include "ui/RkScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(MultithreadedMatch, AChallengeDrawnOnTheRenderThreadThroughTheEscMenuAndARestore)
{
    app::ResetServices();
    app::ResetKit();
    platform::ScriptedMessageBoxes boxes;  // the close asks before surrendering: yes
    auto& svc = app::Services();
    svc.isFullScreen = [] { return false; };
    svc.isMultithreadingOn = [] { return true; };
    svc.networkCreateInterface = [] {};  // the challenge needs no network

    enum { Starting, Playing, InMenu, Resumed, Quitting } stage = Starting;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> renderThreadFrames{0}, mainThreadMatchFrames{0};
    const auto render = svc.renderCurrentScreen;
    svc.renderCurrentScreen = [&](float elapsed) {
        render(elapsed);
        if (std::this_thread::get_id() != mainThread)
            ++renderThreadFrames;
        else if (stage == Playing || stage == Resumed)
            ++mainThreadMatchFrames;  // the Esc menu's frames are the main thread's
    };

    // The Esc menu stops the render thread and the clock; a minimise and restore behind it
    // must bring back neither; closing the menu brings back both.
    using Clock = std::chrono::steady_clock;
    int passes = 0;
    bool menuPaused = false, menuStopped = false, pausedAfterRestore = false, stoppedAfterRestore = false;
    int framesAtResume = 0;
    Clock::time_point startedAt;
    const auto tickProcess = svc.networkTickProcess;
    svc.networkTickProcess = [&] {
        tickProcess();
        ++passes;
        if (stage == Starting && passes == 3) {
            gScrnChallenge.startChallenge();
            startedAt = Clock::now();
            stage = gScrnGame.isCurrent() ? Playing : Quitting;
        }
        if (stage == Playing || stage == Resumed) {
            // Space now and then: serves and swings come from the main thread's messages.
            if (passes % 50 == 0) {
                gScrnGame.msgProc(nullptr, WM_KEYDOWN, VK_SPACE, 0);
                gScrnGame.msgProc(nullptr, WM_KEYUP, VK_SPACE, 0);
            }
        }
        if (stage == Playing && Clock::now() - startedAt > std::chrono::seconds(2) && renderThreadFrames > 20 &&
            !gGame.countdownOn) {
            gScrnGame.msgProc(nullptr, WM_CHAR, 27, 0);
            menuPaused = gGame.isPaused();
            menuStopped = !AppIsRenderThreadRunning();
            stage = InMenu;
        } else if (stage == InMenu) {
            ShellWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
            ShellWindowProc(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
            pausedAfterRestore = gGame.isPaused();
            stoppedAfterRestore = !AppIsRenderThreadRunning();
            gScrnGame.msgProc(nullptr, WM_CHAR, 27, 0);
            framesAtResume = renderThreadFrames;
            stage = Resumed;
        } else if (stage == Resumed && renderThreadFrames > framesAtResume + 20) {
            stage = Quitting;
        }
        if (stage == Quitting) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            stage = Starting;  // once
            passes = 1000;
        }
    };

    const char* argv[] = {"korvana"};
    EXPECT_EQ(AppMain(1, const_cast<char**>(argv)), 0);
    EXPECT_TRUE(menuPaused && menuStopped) << "the Esc menu holds the clock and the render thread";
    EXPECT_TRUE(pausedAfterRestore) << "a restore behind the Esc menu leaves the clock held";
    EXPECT_TRUE(stoppedAfterRestore) << "and starts no render thread";
    EXPECT_GT(renderThreadFrames.load(), framesAtResume + 20) << "closing the menu draws on the render thread again";
    EXPECT_EQ(mainThreadMatchFrames.load(), 0) << "while the match is played only the render thread draws";
    EXPECT_FALSE(AppIsRenderThreadRunning());
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    app::ResetServices();
    app::ResetKit();
    // The screens stay registered after the run; the list lets go of them here, as the
    // screen tests do, so that the end of the process does not depend on the order of the
    // program-wide objects.
    gScreenList.clear();
}

}  // namespace
