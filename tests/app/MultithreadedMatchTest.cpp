// The whole program in-process with the "Multithreading" setting: the challenge is played
// while the render thread draws the real match screen on the offscreen GL context and the
// main loop steps the match, takes the player's keys and ends it by closing the window.
// Under the thread sanitizer this reports nothing.

#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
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

TEST(MultithreadedMatch, AChallengeDrawnOnTheRenderThreadUntilTheWindowCloses)
{
    app::ResetServices();
    app::ResetKit();
    platform::ScriptedMessageBoxes boxes;  // the close asks before surrendering: yes
    auto& svc = app::Services();
    svc.isFullScreen = [] { return false; };
    svc.isMultithreadingOn = [] { return true; };
    svc.networkCreateInterface = [] {};  // the challenge needs no network

    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> renderThreadFrames{0}, mainThreadMatchFrames{0};
    const auto render = svc.renderCurrentScreen;
    svc.renderCurrentScreen = [&](float elapsed) {
        render(elapsed);
        if (std::this_thread::get_id() != mainThread)
            ++renderThreadFrames;
        else if (gScrnGame.isCurrent())
            ++mainThreadMatchFrames;
    };

    using Clock = std::chrono::steady_clock;
    int passes = 0;
    bool started = false, quitSent = false;
    Clock::time_point startedAt;
    const auto tickProcess = svc.networkTickProcess;
    svc.networkTickProcess = [&] {
        tickProcess();
        if (++passes == 3) {
            gScrnChallenge.startChallenge();
            started = gScrnGame.isCurrent();
            startedAt = Clock::now();
        }
        if (!started || quitSent)
            return;
        // Space now and then: serves and swings come from the main thread's messages.
        if (passes % 50 == 0) {
            gScrnGame.msgProc(nullptr, WM_KEYDOWN, VK_SPACE, 0);
            gScrnGame.msgProc(nullptr, WM_KEYUP, VK_SPACE, 0);
        }
        if (Clock::now() - startedAt > std::chrono::seconds(3) && renderThreadFrames > 20) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            quitSent = true;
        }
    };

    const char* argv[] = {"korvana"};
    EXPECT_EQ(AppMain(1, const_cast<char**>(argv)), 0);
    EXPECT_TRUE(started);
    EXPECT_TRUE(quitSent);
    EXPECT_GT(renderThreadFrames.load(), 20);
    EXPECT_EQ(mainThreadMatchFrames.load(), 0) << "while the match runs only the render thread draws";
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
