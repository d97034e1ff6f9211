#pragma once

// The application shell's program-wide state and operations that the layers above the
// kit call (the match engine, the GUI, the screens). They live in the kit so that those
// layers can reach them; the shell's entry, main loop and callbacks are in src/app,
// which also registers the settings the operations read (AppSetShellSettings).

#include "gfx/Math3D.h"
#include "kit/Messages.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gfx {
class Font;
class Sprite;
class StateBlock;
}  // namespace gfx

// ---- constants ----
constexpr int APP_DEFAULT_LOBBY_PORT = 20074;
constexpr int APP_PROTOCOL_RELEASE = 6;
constexpr UINT APP_RENDER_THREAD_STOP = WM_USER + 1;  // 1025, ends the render thread's loop
constexpr UINT APP_MUSIC_EVENT = WM_USER + 0x1234;    // 5684, sent by the music players

// ---- the settings the shell's operations read (registered by the application) ----
struct AppShellSettings {
    std::function<bool()> isMultithreadingOn;
    std::function<bool()> isFullScreen;
    std::function<std::string()> lobbyHost;   // the built-in lobby host name
    std::function<std::wstring()> webSiteUrl; // absolute, ends in "/"
};
void AppSetShellSettings(const AppShellSettings& settings);

// ---- process-wide state of the shell ----
extern std::string gServerAddress;          // "host:port" of the lobby server for this run
extern std::atomic<uint8_t> gRenderEnabled; // frames may be drawn (0 while the shell is torn down)
extern std::atomic<uint8_t> gShellRunning;  // set just before the main loop; never cleared

// ---- render thread ----
extern std::atomic<uint8_t> gRenderThreadMode;
void AppSetRenderThread(bool on);
bool AppIsRenderThreadMode();
void AppStartRenderThread();
void AppStopRenderThread();
// Whether a render thread runs now, and a count of the threads started so far (tests, statistics).
bool AppIsRenderThreadRunning();
uint64_t AppRenderThreadGeneration();
// The next start fails as a thread creation can (tests).
void AppFailNextRenderThreadStartForTest();

// ---- shared drawing objects (made and released by the device callbacks) ----
extern std::shared_ptr<gfx::Font> gSmallFont;
extern std::shared_ptr<gfx::Sprite> gTextSprite;
extern std::shared_ptr<gfx::StateBlock> gStateBlock;
extern gfx::Viewport gViewport;

// ---- input helpers ----
extern std::atomic<uint8_t> gShowNetStats;
void AppPumpInputMessages();
gfx::Viewport AppGetViewport();
void AppGetMousePos(int* x, int* y);
void AppSetMousePos(int x, int y);
bool AppIsNetStatsShown();

// ---- display mode and the shell's tear-down while minimised ----
void AppSaveDisplayMode();       // the desktop's mode, read once at start-up
void AppSetGameDisplayMode();    // full screen only: the window covers the display, drawing on
void AppRestoreDisplayMode();    // full screen only: drawing off, desktop back
void AppSuspendShell(bool keepWindow);
void AppRecreateShell();
// The arguments the start-up made the shell with, for AppRecreateShell.
struct AppShellCreateArgs {
    bool parseCommandLine = false, handleDefaultHotKeys = false, showMessageBoxes = true, handleAltEnter = true;
    std::string title;
    int x = 0, y = 0;
    UINT adapter = 0;
    bool windowed = true;
    int width = 1024, height = 768;
    void* isDeviceAcceptable = nullptr;   // LPSHELLCALLBACKISDEVICEACCEPTABLE
    void* modifyDeviceSettings = nullptr; // LPSHELLCALLBACKMODIFYDEVICESETTINGS
};
void AppSetShellCreateArgs(const AppShellCreateArgs& args);

// ---- small services ----
std::wstring AppReleaseTag();
std::wstring AppWebSiteUrl();
std::string AppLobbyHost();
void AppGetServerAddresses(std::vector<std::string>& list);
// Opens a web address in the browser; says so in a message box when that fails.
void OpenBrowser(HWND owner, const std::wstring& address);
void ShowLastError(const std::wstring& operation);
