/*
 * Checks that drawing moves to a second thread and back without two threads using the device at
 * once. The fixture builds a real window and GL context around a recording device that notes which
 * thread holds it, and the frame callback counts frames drawn on the wrong thread or on the main
 * one. Tests then switch the render thread on and off, pause it, make its start fail and run the
 * main loop with it. The last test repeats the handover with the real GL device and its own thread
 * check. The loop flag gShellRunning must be set before a thread will start.
 */
#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "gfx/RecordingDevice.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/MessageBox.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A device that fails the test when it is used on a thread that does not hold it.
class ThreadCheckedDevice : public gfx::RecordingDevice {
public:
    using RecordingDevice::RecordingDevice;
    // Attaching records the new owner without asking who held the device before; it is the detach
    // that checks for the right thread.
    void attachThread() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        owner = std::this_thread::get_id();
        attaches.push_back(owner);
    }
    void detachThread() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (owner != std::this_thread::get_id())
            wrongThread = true;
        // A default thread id equals no running thread, so between detach and the next attach
        // nobody holds the device.
        owner = std::thread::id();
    }
    bool heldByThisThread()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return owner == std::this_thread::get_id();
    }
    // Both the main and the render thread reach owner, so every method here takes this lock.
    std::mutex mutex;
    std::thread::id owner;
    std::vector<std::thread::id> attaches;
    bool wrongThread = false;
};

// Does not own the device: the factory gives ownership to the kit, so use this only while the kit
// keeps the device.
ThreadCheckedDevice* gDevice = nullptr;
// The counters are atomic because the render thread raises them while the test thread polls them.
std::atomic<int> gFrames{0};
std::atomic<int> gWrongThreadFrames{0};
std::atomic<int> gMainThreadFrames{0};
// Set before any render thread starts and only read after that, so it needs no lock.
std::thread::id gMainThread;

void OnFrame(gfx::Device* device, double, float, void*)
{
    // The device and the GL context must both belong to the drawing thread.
    auto* d = static_cast<ThreadCheckedDevice*>(device);
    // Holding the device is not enough: the GL context is current per thread, so it must have
    // moved to this thread as well.
    if (!d->heldByThisThread() || SDL_GL_GetCurrentContext() == nullptr)
        ++gWrongThreadFrames;
    if (std::this_thread::get_id() == gMainThread)
        ++gMainThreadFrames;
    // Raised last, so a test that sees the frame counted also sees what that frame added to the
    // other counters.
    ++gFrames;
}

// Polls every millisecond and gives up after ten seconds, so a thread that never draws fails the
// test instead of hanging it.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct RenderThreadFixture : ::testing::Test {
    bool multithreading = true;
    platform::ScriptedMessageBoxes boxes;

    void SetUp() override
    {
        kit::ResetStateForTest();
        gMainThread = std::this_thread::get_id();
        gFrames = 0;
        gWrongThreadFrames = 0;
        gMainThreadFrames = 0;
        AppShellSettings settings;
        // Reads the member at each call, so a test can change the setting after SetUp. It captures
        // this, which is why TearDown replaces the settings.
        settings.isMultithreadingOn = [this] { return multithreading; };
        AppSetShellSettings(settings);
        // Must be set before ShellCreateDevice, which is where the checked device comes into
        // being.
        kit::SetDeviceFactory([](UINT w, UINT h) {
            auto d = std::make_unique<ThreadCheckedDevice>(w, h);
            gDevice = d.get();
            return d;
        });
        ShellSetFrameRenderCallback(OnFrame);
        ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
        ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
        ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
        gDevice->attachThread();  // the main thread holds it after creation
        // Stands in for a running main loop; without it AppSetRenderThread turns the mode on but
        // starts no thread.
        gShellRunning.store(1);
    }
    void TearDown() override
    {
        // The thread is stopped first, since it draws with the device that the shutdown then takes
        // down.
        AppSetRenderThread(false);
        ShellShutdown(0);
        kit::SetDeviceFactory(nullptr);
        AppSetShellSettings(AppShellSettings{});
        gRenderThreadMode.store(0);
        kit::ResetStateForTest();
    }
};

TEST_F(RenderThreadFixture, FramesAreDrawnOnTheSecondThreadAndTheContextComesBack)
{
    void* context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr);
    AppSetRenderThread(true);
    EXPECT_TRUE(AppIsRenderThreadMode());
    EXPECT_TRUE(AppIsRenderThreadRunning());
    ASSERT_TRUE(WaitFor([] { return gFrames.load() >= 5; }));
    AppSetRenderThread(false);
    const int framesAtStop = gFrames.load();
    EXPECT_FALSE(AppIsRenderThreadMode());
    EXPECT_FALSE(AppIsRenderThreadRunning());
    // Gives a thread that had wrongly survived the stop time to draw another frame and change the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gFrames.load(), framesAtStop);  // nothing drawn after the stop returned
    EXPECT_EQ(gWrongThreadFrames.load(), 0);
    EXPECT_EQ(gMainThreadFrames.load(), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_TRUE(gDevice->heldByThisThread());
    EXPECT_FALSE(gDevice->wrongThread);
    // One frame on this thread proves that both the device and the context are usable here again,
    // not merely recorded as returned.
    ShellRenderFrame();  // the main thread draws again
    EXPECT_EQ(gMainThreadFrames.load(), 1);
    EXPECT_EQ(gWrongThreadFrames.load(), 0);
}

TEST_F(RenderThreadFixture, SwitchingOnTwiceStartsOneThreadAndOffWhenOffDoesNothing)
{
    AppSetRenderThread(false);
    EXPECT_FALSE(AppIsRenderThreadMode());
    // The generation rises by one with each thread started, so before + 1 after two calls means
    // that the second call started nothing.
    const uint64_t before = AppRenderThreadGeneration();
    AppSetRenderThread(true);
    AppSetRenderThread(true);
    EXPECT_EQ(AppRenderThreadGeneration(), before + 1);
}

TEST_F(RenderThreadFixture, KitPauseHoldsTheModeAndResumeStartsANewThread)
{
    AppSetRenderThread(true);
    const uint64_t first = AppRenderThreadGeneration();
    // The pause stops the thread and returns the device, but the mode stays on; that is how the
    // resume knows to start a thread again.
    ShellPause(true, true);
    EXPECT_TRUE(AppIsRenderThreadMode());  // held
    EXPECT_FALSE(AppIsRenderThreadRunning());
    EXPECT_TRUE(gDevice->heldByThisThread());
    ShellPause(false, false);
    EXPECT_TRUE(AppIsRenderThreadRunning());
    EXPECT_EQ(AppRenderThreadGeneration(), first + 1);
    ASSERT_TRUE(WaitFor([] { return gFrames.load() >= 1; }));
    EXPECT_EQ(gWrongThreadFrames.load(), 0);
}

TEST_F(RenderThreadFixture, StopRightAfterStartAlwaysReturns)
{
    // Many quick rounds make it likely that some stops arrive before the new thread has drawn or
    // even taken the device. A stop that missed such a thread would hang here.
    for (int i = 0; i < 50; ++i) {
        AppSetRenderThread(true);
        AppSetRenderThread(false);
    }
    EXPECT_FALSE(AppIsRenderThreadRunning());
    EXPECT_TRUE(gDevice->heldByThisThread());
    EXPECT_FALSE(gDevice->wrongThread);
}

TEST_F(RenderThreadFixture, NothingChangesWithoutTheSettingOrBeforeTheLoopRuns)
{
    multithreading = false;
    // With the setting off the request is ignored completely, so not even the mode changes.
    AppSetRenderThread(true);
    EXPECT_FALSE(AppIsRenderThreadMode());
    multithreading = true;
    gShellRunning.store(0);
    AppSetRenderThread(true);  // the mode goes on, the thread waits for the loop
    EXPECT_TRUE(AppIsRenderThreadMode());
    EXPECT_FALSE(AppIsRenderThreadRunning());
    gShellRunning.store(1);
    // The mode is already on, so this call only has to start the thread that was held back.
    AppStartRenderThread();
    EXPECT_TRUE(AppIsRenderThreadRunning());
}

TEST_F(RenderThreadFixture, AThreadThatCannotStartLeavesDrawingToTheMainLoop)
{
    AppFailNextRenderThreadStartForTest();
    AppSetRenderThread(true);
    // After a failed start the mode must go off too: left on, the main loop would not draw either
    // and the picture would stand still.
    EXPECT_FALSE(AppIsRenderThreadMode());
    EXPECT_FALSE(AppIsRenderThreadRunning());
    EXPECT_TRUE(gDevice->heldByThisThread());
    ShellRenderFrame();
    EXPECT_EQ(gMainThreadFrames.load(), 1);
    EXPECT_EQ(gWrongThreadFrames.load(), 0);
}

// The whole loop with a match: play begins, the render thread draws, the main loop steps the
// match and draws nothing; closing the window ends the loop and the match.
TEST_F(RenderThreadFixture, MainLoopWithAMatchDrawsOnlyOnTheRenderThread)
{
    // Services and kit go back to their defaults first, so only the match and network calls
    // replaced below are fakes.
    app::ResetServices();
    app::ResetKit();
    auto& svc = app::Services();
    bool matchRuns = true;
    int steps = 0, passes = 0;
    bool ended = false;
    svc.matchRunning = [&] { return matchRuns; };
    svc.gameComputeWait = [&](int32_t* w, uint32_t* m) {
        ++steps;
        *w = 1;
        *m = 0;
    };
    svc.gameEndGame = [&] {
        ended = true;
        // From here matchRunning answers false, so the match counts as over once it has been
        // ended.
        matchRuns = false;
    };
    svc.networkTickReceive = [&] {
        if (++passes == 1)
            AppSetRenderThread(true);  // play begins (a peer's handler runs inside this tick)
    };
    svc.networkTickProcess = [&] {
        // The close waits for ten frames, so the render thread has certainly drawn during the
        // match. The window check stops further quit events once the window is gone.
        if (gFrames.load() >= 10 && ShellGetWindow()) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    ShellSetWindowMsgCallback(app::AppMsgProc);
    EXPECT_EQ(AppMainLoop(), 0);
    EXPECT_TRUE(ended);
    EXPECT_GE(gFrames.load(), 10);
    EXPECT_GT(steps, 0);
    EXPECT_EQ(gMainThreadFrames.load(), 0);
    EXPECT_EQ(gWrongThreadFrames.load(), 0);
    EXPECT_FALSE(AppIsRenderThreadRunning());
    // The loop's end must also bring the device back, since the later shutdown runs on this
    // thread.
    EXPECT_TRUE(gDevice->heldByThisThread());
    ShellSetWindowMsgCallback(nullptr);
    // The service lambdas refer to this test's locals and must be dropped before it returns.
    app::ResetServices();
}

}  // namespace

#include "gfx/GLDevice.h"

namespace {

// Atomic because the report arrives on whichever thread made the call.
std::atomic<int> gWrongThreadReports{0};
void CountWrongThread(const char*) { ++gWrongThreadReports; }

std::atomic<int> gGlFrames{0};
std::atomic<int> gGlFramesOnMain{0};
// Makes a real GL call in each frame, so the device's own check has something to judge.
void ClearFrame(gfx::Device* device, double, float, void*)
{
    if (std::this_thread::get_id() == gMainThread)
        ++gGlFramesOnMain;
    device->clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF204060, 1.0f);
    ++gGlFrames;
}

// The real GL device: its own check reports any GL call made on a thread that does not hold it.
TEST(RenderThreadGL, FramesOnTheRenderThreadAndBackWithNoWrongThreadCall)
{
    kit::ResetStateForTest();
    platform::ScriptedMessageBoxes boxes;
    gMainThread = std::this_thread::get_id();
    gWrongThreadReports = 0;
    gGlFrames = 0;
    gGlFramesOnMain = 0;
    // Installed before the device exists, so that calls made during its creation are counted as
    // well.
    const gfx::WrongThreadHandler previous = gfx::SetWrongThreadHandler(CountWrongThread);
    AppShellSettings settings;
    settings.isMultithreadingOn = [] { return true; };
    AppSetShellSettings(settings);
    ShellSetFrameRenderCallback(ClearFrame);
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    // No device factory is set here, so the cast confirms that the kit built the real GL device.
    auto* device = dynamic_cast<gfx::GLDevice*>(ShellGetDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->onOwnerThread());
    gShellRunning.store(1);

    ShellRenderFrame();
    EXPECT_EQ(gGlFramesOnMain.load(), 1);
    AppSetRenderThread(true);
    EXPECT_FALSE(device->onOwnerThread());  // handed over
    ASSERT_TRUE(WaitFor([] { return gGlFrames.load() >= 6; }));
    AppSetRenderThread(false);
    EXPECT_TRUE(device->onOwnerThread());  // handed back
    // Still the one frame from before the switch: the main thread drew nothing while the other
    // thread was at work.
    EXPECT_EQ(gGlFramesOnMain.load(), 1);
    ShellRenderFrame();
    EXPECT_EQ(gGlFramesOnMain.load(), 2);
    // Has to be read before the stray thread below, which raises the count on purpose.
    EXPECT_EQ(gWrongThreadReports.load(), 0);

    // The check is live: a draw from a thread that does not hold the device is reported.
    std::thread stranger([device] { device->clear(gfx::CLEAR_TARGET, 0, 1.0f); });
    // The join makes sure that the stray call is finished, and its report counted, before the
    // check.
    stranger.join();
    EXPECT_GT(gWrongThreadReports.load(), 0);

    ShellShutdown(0);
    gfx::SetWrongThreadHandler(previous);
    AppSetShellSettings(AppShellSettings{});
    ShellSetFrameRenderCallback(nullptr);
    kit::ResetStateForTest();
}

}  // namespace
