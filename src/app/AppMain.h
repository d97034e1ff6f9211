#pragma once

// The program's entry: start-up, the main loop and shutdown.

#include "kit/Shell.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Returns the process exit code.
int AppMain(int argc, char** argv);

// The main loop; returns 0 once the quit message has been taken.
int AppMainLoop();

namespace app {

// The usage line logged for a wrong number of arguments.
extern const char* const kUsageLine;

// Decides the server address from the arguments (the program name first). Returns false for a
// count that gets the usage line.
bool ServerAddressFromArguments(const std::vector<std::string>& args, const std::string& lobbyHost,
                                std::string* address);

// One pass's drawing and wait, by the render thread mode, whether a match runs and whether
// drawing is enabled; the game clock runs the due steps and gives the wait during a match.
struct LoopStep {
    bool draw = false;
    DWORD timeoutMs = 0;
    DWORD wakeMask = 0;
};
LoopStep DecideLoopStep(bool renderThreadMode, bool matchRuns, bool renderEnabled,
                        const std::function<void(int32_t*, uint32_t*)>& gameClock);

// While one lives, every message box of this thread keeps the lobby and match links alive
// until it is answered: they are received, acknowledged, resent and pinged, and whatever
// arrives is handled after the box, in order. The start-up makes one for the main loop's life.
class LinksServicedInBoxes {
public:
    LinksServicedInBoxes();
    ~LinksServicedInBoxes();
    LinksServicedInBoxes(const LinksServicedInBoxes&) = delete;
    LinksServicedInBoxes& operator=(const LinksServicedInBoxes&) = delete;
};

// Gives the kit the settings and the match clock it works with (the start-up does this first).
void RegisterShellSettings();

// The kit callbacks the start-up registers.
bool AppIsDeviceAcceptable(const ShellDeviceCaps& caps, int adapterFormat, int backBufferFormat, bool windowed,
                           void* context);
bool AppModifyDeviceSettings(ShellDeviceSettings* settings, const ShellDeviceCaps& caps, void* context);
HRESULT AppOnDeviceCreated(gfx::Device* device, const ShellBackBufferDesc* desc, void* context);
HRESULT AppOnDeviceReset(gfx::Device* device, const ShellBackBufferDesc* desc, void* context);
void AppOnDeviceLost(void* context);
void AppOnDeviceDestroyed(void* context);
void AppOnFrameRender(gfx::Device* device, double time, float elapsed, void* context);
void AppOnFrameMove(double time, float elapsed, void* context);
void AppOnKeyboard(UINT key, bool down, bool alt, void* context);
void AppOnMouse(bool left, bool right, bool middle, bool side1, bool side2, int wheel, int x, int y, void* context);
LRESULT AppMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing,
                   void* context);

// Forgets the first-call state of the settings callback (tests).
void ResetDeviceSettingsCallbackForTest();

}  // namespace app
