// The render thread: while a match runs with the multithreading setting on, frames are
// drawn on a second thread. The GL context goes with the drawing: the main thread gives
// it up before the thread starts and takes it back after the thread has ended.

#include "kit/AppShell.h"
#include "kit/Shell.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

bool AppMultithreadingSettingOn();

std::atomic<uint8_t> gRenderThreadMode{0};

namespace {

std::thread gRenderThread;
std::atomic<bool> gStopRequested{false};
std::atomic<uint64_t> gGeneration{0};
bool gFailNextStart = false;

void GiveContextAway() { ShellReleaseContext(); }
void TakeContextBack() { ShellAcquireContext(); }

// The thread's body: draw a frame when drawing is enabled, then look for the stop request.
// The stop is a flag, so it reaches the thread however soon after the start it comes.
void RenderThreadProc()
{
    TakeContextBack();
    while (!gStopRequested.load(std::memory_order_acquire)) {
        if (gRenderEnabled.load(std::memory_order_relaxed))
            ShellRenderFrame();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    GiveContextAway();
}

}  // namespace

bool AppIsRenderThreadMode() { return gRenderThreadMode.load() != 0; }
bool AppIsRenderThreadRunning() { return gRenderThread.joinable(); }
uint64_t AppRenderThreadGeneration() { return gGeneration.load(); }
void AppFailNextRenderThreadStartForTest() { gFailNextStart = true; }

void AppSetRenderThread(bool on)
{
    if (!AppMultithreadingSettingOn())
        return;
    if (on && !AppIsRenderThreadMode()) {
        gRenderThreadMode.store(1);
        AppStartRenderThread();
    } else if (!on && AppIsRenderThreadMode()) {
        AppStopRenderThread();
        gRenderThreadMode.store(0);
    }
}

void AppStartRenderThread()
{
    if (!gShellRunning.load())
        return;
    if (!AppIsRenderThreadMode() || gRenderThread.joinable())
        return;
    GiveContextAway();
    gStopRequested.store(false);
    try {
        if (gFailNextStart) {
            gFailNextStart = false;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        gRenderThread = std::thread(RenderThreadProc);
        gGeneration.fetch_add(1);
    } catch (const std::system_error& e) {
        // Without a thread the frames must come from the main loop again, not stop.
        std::fprintf(stderr, "render thread: %s\n", e.what());
        gRenderThreadMode.store(0);
        TakeContextBack();
    }
}

void AppStopRenderThread()
{
    if (!gShellRunning.load())
        return;
    if (!gRenderThread.joinable())
        return;
    gStopRequested.store(true, std::memory_order_release);
    gRenderThread.join();  // no frame is drawn after this returns
    TakeContextBack();
}
