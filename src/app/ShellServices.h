#pragma once

// What the application shell needs of the program-wide objects it starts and stops:
// the settings store, the screens, the sound manager, the network manager and the
// match engine. Each entry defaults to the real object where that object exists and
// to a harmless stand-in where it does not yet; tests replace entries to watch the
// shell's order. The shell calls nothing of those layers except through here.

#include "kit/Messages.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gfx {
class Device;
}

namespace app {

struct ShellServices {
    // Settings store.
    std::function<void()> loadSettings;
    std::function<bool()> isFullScreen;
    std::function<bool()> isMultithreadingOn;
    std::function<bool()> isSoftwareVertexProcessing;
    std::function<std::string()> lobbyHostSetting;
    std::function<std::wstring()> webSiteUrlSetting;

    // Private fonts: the six files of the font list, in their order (failures are silent).
    std::function<void(const std::vector<std::string>& files)> addPrivateFonts;
    std::function<void(const std::vector<std::string>& files)> removePrivateFonts;

    // Screens.
    std::function<void()> initScreens;      // init start, lobby, match, challenge; activate start
    std::function<void()> shutdownScreens;  // shutdown lobby, start, match, challenge
    std::function<HRESULT(gfx::Device*)> screensOnDeviceCreated;
    std::function<HRESULT(gfx::Device*)> screensOnDeviceReset;
    std::function<void()> screensOnDeviceLost;
    std::function<void()> screensOnDeviceDestroyed;
    std::function<void(float elapsed)> renderCurrentScreen;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> screenMsgProc;  // nonzero: handled
    std::function<void()> leaveCurrentScreen;
    std::function<bool()> waitCursorActive;
    std::function<void()> endWait;
    std::function<void()> endWaitCrossCursor;
    std::function<bool()> isMatchScreenCurrent;
    std::function<bool()> lobbyHasCurrentGame;
    std::function<void()> checkWaitTimeout;
    std::function<void()> tickScreens;  // once per main-loop pass

    // Sound manager.
    std::function<void()> soundInit;
    std::function<void()> soundShutdown;
    std::function<void(LPARAM)> onMusicEvent;

    // Network manager.
    std::function<void()> networkCreateInterface;
    std::function<void()> networkTickReceive;
    std::function<void()> networkTickProcess;
    // While a message box waits: the links kept alive, every handler held for afterwards.
    std::function<void()> networkKeepLinksAlive;
    std::function<unsigned()> networkWaitMs;  // until the network's next round is due
    std::function<void()> networkShutdown;

    // Match engine (gGame).
    std::function<bool()> matchRunning;  // the game's kind is not NoGame
    std::function<void(int32_t* waitMs, uint32_t* wakeMask)> gameComputeWait;
    std::function<void()> gameEndGame;
    std::function<void()> gamePauseClock;
    std::function<void()> gameResumeClock;
    std::function<bool()> gameClockPaused;
    std::function<void()> gameTick;
};

// The built-in lobby host and web-site address: the settings "LobbyHost" and "WebSiteUrl"
// when they hold a usable value, else these defaults.
constexpr const char* kDefaultLobbyHost = "localhost";
constexpr const wchar_t* kDefaultWebSiteUrl = L"https://korvana.example.org/";
std::string BuiltInLobbyHost();
std::wstring BuiltInWebSiteUrl();

// The shell's services; built on first use with the defaults described above.
ShellServices& Services();

// Puts every entry back to its default (tests).
void ResetServices();

}  // namespace app
