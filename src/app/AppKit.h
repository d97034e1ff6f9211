#pragma once

// The kit operations the shell's start-up, main loop and shutdown call. They default to
// the real kit; a test replaces them to drive the loop or to watch the order.

#include "kit/Shell.h"

#include <functional>

namespace app {

struct AppKit {
    std::function<HRESULT(bool, bool, bool, bool)> init = ShellInit;
    std::function<HRESULT(const char*, int, int)> createWindow = [](const char* title, int x, int y) {
        return ShellCreateWindow(title, nullptr, nullptr, nullptr, x, y);
    };
    std::function<HRESULT(UINT, bool, int, int, LPSHELLCALLBACKISDEVICEACCEPTABLE,
                          LPSHELLCALLBACKMODIFYDEVICESETTINGS, void*)>
        createDevice = ShellCreateDevice;
    std::function<HRESULT()> checkReady = ShellCheckReady;
    std::function<void(bool)> setInsideMainLoop = ShellSetInsideMainLoop;
    std::function<void(int)> shutdown = ShellShutdown;
    std::function<int()> getExitCode = ShellGetExitCode;
    std::function<void()> renderFrame = ShellRenderFrame;
    std::function<bool(WindowMessage*)> peekMessage = [](WindowMessage* m) { return ShellPeekMessage(m, true); };
    std::function<void(const WindowMessage&)> dispatchMessage = [](const WindowMessage& m) {
        ShellDispatchMessage(m);
    };
    std::function<void(DWORD, DWORD)> waitForMessages = ShellWaitForMessages;
};

AppKit& Kit();
void ResetKit();

}  // namespace app
