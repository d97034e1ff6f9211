/*
 * Runs AppMain in-process and checks which steps of startup, main loop and shutdown happen, and in
 * what order. The fixture replaces the services with lambdas that append a line to a shared trace,
 * and wraps the kit's calls so that they are recorded and then forwarded to the real ones. Nothing
 * outside the program ends a run: the drawing service counts frames and pushes SDL's quit event on
 * a chosen one. A test that needs other behaviour swaps single services or kit calls after SetUp
 * and before it calls AppMain, then reads the trace, the frame count and the exit code.
 */
#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/MessageBox.h"
#include "platform/TestTempHome.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs the whole program in-process on SDL's offscreen driver with the services recording
// what the shell asks of them, and the real kit wrapped so its calls are recorded too.
struct StartupFixture : ::testing::Test {
    // Services and kit wrappers write to this one list, so the position of an entry shows its
    // order across both.
    std::vector<std::string> trace;
    int frames = 0;
    // The frame on which the drawing service asks to quit; change it before AppMain runs.
    int quitAfterFrames = 3;
    platform::ScriptedMessageBoxes boxes;

    void record(const std::string& s) { trace.push_back(s); }

    // The resets come first so that a test starts from the defaults and not from hooks left by an
    // earlier one. Every override captures the fixture, which ties its life to TearDown.
    void SetUp() override
    {
        app::ResetServices();
        app::ResetKit();
        auto& svc = app::Services();
        svc.loadSettings = [this] { record("loadSettings"); };
        svc.isFullScreen = [] { return false; };
        // One entry per file, so the trace shows the order inside the list as well as the call
        // itself.
        svc.addPrivateFonts = [this](const std::vector<std::string>& files) {
            for (const auto& f : files)
                record("addFont " + f);
        };
        svc.removePrivateFonts = [this](const std::vector<std::string>& files) {
            for (const auto& f : files)
                record("removeFont " + f);
        };
        svc.initScreens = [this] { record("initScreens"); };
        svc.shutdownScreens = [this] { record("shutdownScreens"); };
        // S_OK lets the device setup go on; the failing-device test replaces this result with an
        // error.
        svc.screensOnDeviceCreated = [this](gfx::Device*) { record("screensOnDeviceCreated"); return S_OK; };
        svc.screensOnDeviceReset = [this](gfx::Device*) { record("screensOnDeviceReset"); return S_OK; };
        svc.screensOnDeviceLost = [this] { record("screensOnDeviceLost"); };
        svc.screensOnDeviceDestroyed = [this] { record("screensOnDeviceDestroyed"); };
        svc.renderCurrentScreen = [this](float) {
            // A picture that keeps changing (as a fade's): the loop draws it pass after pass.
            ShellRequestNextFrame();
            // Equality, not "at least", pushes the event just once even if more frames are drawn
            // before the loop handles it. With 3, frames 1 and 2 only draw and frame 3 pushes.
            if (++frames == quitAfterFrames) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        };
        svc.leaveCurrentScreen = [this] { record("leaveCurrentScreen"); };
        svc.soundInit = [this] { record("soundInit"); };
        svc.soundShutdown = [this] { record("soundShutdown"); };
        svc.networkCreateInterface = [this] { record("networkCreateInterface"); };
        svc.networkShutdown = [this] { record("networkShutdown"); };

        auto& kit = app::Kit();
        // A fresh AppKit holds the real functions. Each wrapper keeps its own copy by value,
        // because this local is gone by the time AppMain calls them.
        auto real = app::AppKit{};
        kit.init = [this, real](bool a, bool b, bool c, bool d) { record("ShellInit"); return real.init(a, b, c, d); };
        kit.createWindow = [this, real](const char* t, int x, int y) {
            record(std::string("ShellCreateWindow ") + t);
            return real.createWindow(t, x, y);
        };
        kit.createDevice = [this, real](UINT a, bool w, int x, int y, LPSHELLCALLBACKISDEVICEACCEPTABLE acc,
                                        LPSHELLCALLBACKMODIFYDEVICESETTINGS mod, void* ctx) {
            // A windowed 1024 by 768 request is recorded as "ShellCreateDevice 1024x768 windowed";
            // a full-screen one has no suffix.
            record("ShellCreateDevice " + std::to_string(x) + "x" + std::to_string(y) + (w ? " windowed" : ""));
            return real.createDevice(a, w, x, y, acc, mod, ctx);
        };
        kit.checkReady = [this, real] { record("ShellCheckReady"); return real.checkReady(); };
        // The two entries bracket the main loop in the trace, which shows what runs between them.
        kit.setInsideMainLoop = [this, real](bool in) {
            record(in ? "inside" : "outside");
            real.setInsideMainLoop(in);
        };
        kit.shutdown = [this, real](int code) {
            record("ShellShutdown " + std::to_string(code));
            real.shutdown(code);
        };
    }

    // The hooks live in program-wide objects but point at this fixture, so they must be dropped
    // before it is destroyed.
    void TearDown() override
    {
        app::ResetServices();
        app::ResetKit();
    }

    std::vector<std::string> without(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& t : trace)
            if (t.rfind(prefix, 0) != 0)
                out.push_back(t);
        return out;
    }
};

TEST_F(StartupFixture, RunsStartupLoopAndShutdownInOrderAndExitsZeroOnQuit)
{
    const char* argv[] = {"korvana"};
    const int code = AppMain(1, const_cast<char**>(argv));
    EXPECT_EQ(code, 0);
    // The quit event is only queued on the chosen frame, so further frames may be drawn before it
    // takes effect.
    EXPECT_GE(frames, quitAfterFrames);
    EXPECT_EQ(gServerAddress, "localhost:20074");

    // The whole trace is compared, so an extra, missing or moved call fails. Network, sound,
    // screens and fonts are released in the reverse of the order they were set up.
    const std::vector<std::string> expected = {
        "loadSettings",
        "addFont Fonts\\Gothic.ttf",
        "addFont Fonts\\GothicB.ttf",
        "addFont Fonts\\GothicBI.ttf",
        "addFont Fonts\\Alger.ttf",
        "addFont Fonts\\FINALNEW.TTF",
        "addFont Fonts\\LCD.ttf",
        "initScreens",
        "ShellInit",
        "ShellCreateWindow Korvana",
        "ShellCreateDevice 1024x768 windowed",
        "screensOnDeviceCreated",
        "screensOnDeviceReset",
        "ShellCheckReady",
        "inside",
        "soundInit",
        "networkCreateInterface",
        "leaveCurrentScreen",  // the quit event arrives as a close request
        "outside",
        "ShellShutdown 0",
        "screensOnDeviceLost",
        "screensOnDeviceDestroyed",
        "networkShutdown",
        "soundShutdown",
        "shutdownScreens",
        "removeFont Fonts\\Gothic.ttf",
        "removeFont Fonts\\GothicB.ttf",
        "removeFont Fonts\\GothicBI.ttf",
        "removeFont Fonts\\Alger.ttf",
        "removeFont Fonts\\FINALNEW.TTF",
        "removeFont Fonts\\LCD.ttf",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(ShellGetWindow(), nullptr);
    EXPECT_EQ(ShellGetExitCode(), 0);
}

// A software renderer and no sound card: both start-up warnings come over the drawn start
// screen, not over a window never drawn (nor the second over the first one's image).
TEST_F(StartupFixture, StartUpWarningsComeOverTheDrawnStartScreen)
{
    TestTempHome home;  // no warning turned off yet
    kit::ResetStateForTest();
    // What a message box was called and how many frames had been drawn when it appeared.
    struct Asked {
        std::wstring caption;
        int framesDrawn;
    };
    std::vector<Asked> asked;
    // This handler refers to locals of the test, so the previous one is put back as soon as
    // AppMain returns.
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
        asked.push_back({r.caption, frames});
        return IDYES;
    });
    auto& kit = app::Kit();
    // The capture takes SetUp's recording wrapper before the assignment replaces it, so the call
    // goes on to that wrapper and not back into itself.
    kit.createDevice = [inner = kit.createDevice](UINT a, bool w, int x, int y, LPSHELLCALLBACKISDEVICEACCEPTABLE acc,
                                                  LPSHELLCALLBACKMODIFYDEVICESETTINGS mod, void* ctx) {
        ShellWarnSwitchingToReference();  // as the device settings callback does on a software renderer
        return inner(a, w, x, y, acc, mod, ctx);
    };
    app::Services().soundInit = [this] {
        record("soundInit");
        ShellWarnNoSound();  // as the sound manager does without an output
    };
    app::Services().lobbyHasCurrentGame = [] { return false; };  // closing asks nothing
    const char* argv[] = {"korvana"};
    const int code = AppMain(1, const_cast<char**>(argv));
    platform::SetMessageBoxHandler(std::move(previous));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, L"Warning");
    EXPECT_EQ(asked[1].caption, L"Korvana");
    // The first warning is raised while the device is being created, with no frame drawn, so a
    // count above zero shows that the box waited. Counts of 1 and 2 pass; 1 and 1 would mean no
    // new picture between the boxes.
    EXPECT_GT(asked[0].framesDrawn, 0) << "a start-up box before the first picture";
    EXPECT_GT(asked[1].framesDrawn, asked[0].framesDrawn) << "the second box over the first one's image";
    kit::ResetStateForTest();
}

TEST_F(StartupFixture, DeviceThatCannotBeSetUpEndsTheRunWithFailure)
{
    app::Services().screensOnDeviceCreated = [this](gfx::Device*) {
        record("screensOnDeviceCreated");
        return E_OUTOFMEMORY;
    };
    const char* argv[] = {"korvana", "h:1"};
    testing::internal::CaptureStdout();
    const int code = AppMain(2, const_cast<char**>(argv));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(code, 0);
    EXPECT_NE(out.find("could not create its drawing device"), std::string::npos);
    // No main loop, no sound or network; the rest is shut down.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "soundInit"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "networkCreateInterface"), 0);
    // No frame means that no quit event was pushed either, so the run ended through the failure
    // alone.
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "shutdownScreens"), 1);
    EXPECT_EQ(ShellGetWindow(), nullptr);
}

}  // namespace

namespace {

TEST_F(StartupFixture, ClosingDuringAMatchEndsItBeforeTheShutdown)
{
    bool matchRuns = true;
    auto& svc = app::Services();
    svc.matchRunning = [&] { return matchRuns; };
    svc.gameComputeWait = [](int32_t* w, uint32_t* m) {
        *w = 1;
        *m = 0;
    };
    // Clearing the flag makes the match read as over from here on, as a real end of the match
    // would.
    svc.gameEndGame = [&] {
        record("endGame");
        matchRuns = false;
    };
    const char* argv[] = {"korvana"};
    EXPECT_EQ(AppMain(1, const_cast<char**>(argv)), 0);
    // Iterators into the trace compare by position, so "less than" below means "recorded earlier".
    const auto endGame = std::find(trace.begin(), trace.end(), "endGame");
    const auto shutdown = std::find(trace.begin(), trace.end(), "ShellShutdown 0");
    const auto network = std::find(trace.begin(), trace.end(), "networkShutdown");
    ASSERT_NE(endGame, trace.end());
    EXPECT_LT(endGame, shutdown);
    EXPECT_LT(shutdown, network);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "endGame"), 1);
}

}  // namespace
