/*
 * Checks the main loop in two layers. DecideLoopStep is called directly with each mix of render
 * thread mode, match and drawing, to see whether it draws, how long it waits and which messages
 * wake it. AppMainLoop then runs whole against fake services and a fake kit that write each step
 * into one trace, so the tests compare the order of calls as well as their presence. Messages are
 * queued per pass, and a pass holding WM_QUIT ends the loop.
 */
#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// The six rows of the main loop's table: drawing and wait by render thread mode, match and drawing.
TEST(LoopStep, TableRows)
{
    // With the mode off, no match and drawing on, the step draws and waits 0 ms, so frames follow
    // one another; switch drawing off and it waits 100 ms. In a match the clock's 7 ms and mask 0
    // replace both values, whether or not it draws.
    struct Row {
        bool mode, match, enabled;
        bool draw;
        DWORD timeout, mask;
    };
    // The fake game clock answers 7 ms with mask 0 (a running match between steps).
    const Row rows[] = {
        {true, false, true, false, 100, 0xBF},  {true, false, false, false, 100, 0xBF},
        {true, true, true, false, 7, 0},        {true, true, false, false, 7, 0},
        {false, false, true, true, 0, 0xBF},    {false, false, false, false, 100, 0xBF},
        {false, true, true, true, 7, 0},        {false, true, false, false, 7, 0},
    };
    for (const Row& r : rows) {
        // Counted afresh for each row, since a second clock call in one pass would step the match
        // twice.
        int clockCalls = 0;
        auto clock = [&](int32_t* wait, uint32_t* mask) {
            ++clockCalls;
            *wait = 7;
            *mask = 0;
        };
        const app::LoopStep step = app::DecideLoopStep(r.mode, r.match, r.enabled, clock);
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " match " << r.match << " enabled " << r.enabled);
        EXPECT_EQ(step.draw, r.draw);
        EXPECT_EQ(step.timeoutMs, r.timeout);
        EXPECT_EQ(step.wakeMask, r.mask);
        EXPECT_EQ(clockCalls, r.match ? 1 : 0);  // the clock runs (and steps the match) only in a match
    }
}

TEST(LoopStep, PausedGameClockWaitsForInput)
{
    // Neither the wait nor the mask matches the loop's idle values together, so the result shows
    // that the clock's answer is passed on whole.
    auto paused = [](int32_t* wait, uint32_t* mask) {
        *wait = 100;
        *mask = 0x4BF;
    };
    const app::LoopStep step = app::DecideLoopStep(false, true, true, paused);
    EXPECT_TRUE(step.draw);
    EXPECT_EQ(step.timeoutMs, 100u);
    EXPECT_EQ(step.wakeMask, 0x4BFu);
}

// Drives AppMainLoop with a fake kit and fake services, recording every call.
struct MainLoopFixture : ::testing::Test {
    std::vector<std::string> trace;
    // Each test must put WM_QUIT in its last queued pass: once the queue is empty, further passes
    // carry no messages and nothing would end the loop.
    std::deque<std::vector<WindowMessage>> passes;  // messages waiting at each pass
    std::vector<WindowMessage> current;
    bool matchRuns = false;

    void SetUp() override
    {
        app::ResetServices();
        app::ResetKit();
        auto& svc = app::Services();
        // The receive tick comes first in a pass, so it also loads that pass's messages for
        // peekMessage to hand out one by one.
        svc.networkTickReceive = [this] {
            trace.push_back("tickReceive");
            current = passes.empty() ? std::vector<WindowMessage>{} : passes.front();
            if (!passes.empty())
                passes.pop_front();
        };
        svc.networkTickProcess = [this] { trace.push_back("tickProcess"); };
        svc.checkWaitTimeout = [this] { trace.push_back("checkWaitTimeout"); };
        svc.tickScreens = [this] { trace.push_back("tickScreens"); };
        svc.matchRunning = [this] { return matchRuns; };
        svc.gameComputeWait = [this](int32_t* w, uint32_t* m) {
            trace.push_back("computeWait");
            *w = 4;
            *m = 0;
        };
        svc.gameEndGame = [this] { trace.push_back("endGame"); };
        auto& kit = app::Kit();
        kit.peekMessage = [this](WindowMessage* m) {
            // False tells the loop that this pass has no more messages, and it goes on to the rest
            // of its work.
            if (current.empty())
                return false;
            *m = current.front();
            current.erase(current.begin());
            return true;
        };
        kit.dispatchMessage = [this](const WindowMessage& m) { trace.push_back("dispatch " + std::to_string(m.message)); };
        kit.renderFrame = [this] { trace.push_back("render"); };
        kit.waitForMessages = [this](DWORD t, DWORD m) {
            trace.push_back("wait " + std::to_string(t) + " " + std::to_string(m));
        };
    }
    void TearDown() override
    {
        app::ResetServices();
        app::ResetKit();
    }
};

TEST_F(MainLoopFixture, QuitEndsLoopOnlyAfterTheRestOfThePass)
{
    passes.push_back({WindowMessage{WM_MOUSEMOVE, 0, 0}});
    passes.push_back({WindowMessage{WM_KEYDOWN, 'A', 0}, WindowMessage{WM_QUIT, 0, 0}});
    EXPECT_EQ(AppMainLoop(), 0);
    // The numbers are message codes and wait values: 512 is WM_MOUSEMOVE, 256 is WM_KEYDOWN, and
    // 191 is the mask 0xBF. WM_QUIT is not dispatched, yet its pass still draws, ticks and waits
    // before the loop returns.
    const std::vector<std::string> expected = {
        "tickReceive", "dispatch 512", "render", "tickProcess", "checkWaitTimeout", "tickScreens", "wait 0 191",
        "tickReceive", "dispatch 256", "render", "tickProcess", "checkWaitTimeout", "tickScreens", "wait 0 191",
    };
    EXPECT_EQ(trace, expected);
}

TEST_F(MainLoopFixture, MatchRunningUsesGameClockAndEndsMatchAfterLoop)
{
    matchRuns = true;
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    EXPECT_EQ(AppMainLoop(), 0);
    // The wait is computed before the frame is drawn but used only at the end of the pass, and the
    // match is ended once, after the last wait.
    const std::vector<std::string> expected = {
        "tickReceive", "computeWait", "render", "tickProcess", "checkWaitTimeout", "tickScreens", "wait 4 0", "endGame",
    };
    EXPECT_EQ(trace, expected);
}

TEST_F(MainLoopFixture, RenderThreadModeKeepsMainThreadFromDrawing)
{
    // Only the flag is stored, without AppSetRenderThread, and it is cleared before the checks so
    // that later tests start with it off.
    gRenderThreadMode.store(1);
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    AppMainLoop();
    gRenderThreadMode.store(0);
    for (const auto& t : trace)
        EXPECT_NE(t, "render");
    EXPECT_EQ(trace.back(), "wait 100 191");
}

TEST_F(MainLoopFixture, DisabledRenderingWaitsWithoutDrawing)
{
    gRenderEnabled.store(0);
    // The empty first pass shows that the loop goes on waiting and ticking without messages; the
    // second pass ends it.
    passes.push_back({});
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    AppMainLoop();
    gRenderEnabled.store(1);
    const std::vector<std::string> expected = {
        "tickReceive", "tickProcess", "checkWaitTimeout", "tickScreens", "wait 100 191",
        "tickReceive", "tickProcess", "checkWaitTimeout", "tickScreens", "wait 100 191",
    };
    EXPECT_EQ(trace, expected);
}

}  // namespace
