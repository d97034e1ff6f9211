#include "app/ShellServices.h"
#include "app/AppKit.h"

namespace app {

namespace {

// Defaults for objects that are not part of the program yet: they do nothing and report
// success, so the shell runs with whatever exists.
ShellServices MakeDefaults()
{
    ShellServices s;
    s.loadSettings = [] {};
    s.isFullScreen = [] { return false; };
    s.isMultithreadingOn = [] { return false; };
    s.isSoftwareVertexProcessing = [] { return false; };
    s.lobbyHostSetting = [] { return std::string("localhost"); };
    s.webSiteUrlSetting = [] { return std::wstring(L"https://korvana.example.org/"); };
    s.addPrivateFont = [](const char*) {};
    s.removePrivateFont = [](const char*) {};
    s.initScreens = [] {};
    s.shutdownScreens = [] {};
    s.screensOnDeviceCreated = [](gfx::Device*) { return S_OK; };
    s.screensOnDeviceReset = [](gfx::Device*) { return S_OK; };
    s.screensOnDeviceLost = [] {};
    s.screensOnDeviceDestroyed = [] {};
    s.renderCurrentScreen = [](float) {};
    s.screenMsgProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    s.leaveCurrentScreen = [] {};
    s.waitCursorActive = [] { return false; };
    s.endWait = [] {};
    s.endWaitCrossCursor = [] {};
    s.isMatchScreenCurrent = [] { return false; };
    s.lobbyHasCurrentGame = [] { return false; };
    s.checkWaitTimeout = [] {};
    s.soundInit = [] {};
    s.soundShutdown = [] {};
    s.onMusicEvent = [](LPARAM) {};
    s.networkCreateInterface = [] {};
    s.networkTickReceive = [] {};
    s.networkTickProcess = [] {};
    s.networkShutdown = [] {};
    s.matchRunning = [] { return false; };
    s.gameComputeWait = [](int32_t* waitMs, uint32_t* mask) {
        *waitMs = 100;
        *mask = 0x4BF;
    };
    s.gameEndGame = [] {};
    s.gamePauseClock = [] {};
    s.gameResumeClock = [] {};
    s.gameClockPaused = [] { return true; };
    s.gameTick = [] {};
    return s;
}

ShellServices gServices = MakeDefaults();
AppKit gKit;

}  // namespace

ShellServices& Services() { return gServices; }
void ResetServices() { gServices = MakeDefaults(); }

AppKit& Kit() { return gKit; }
void ResetKit() { gKit = AppKit{}; }

}  // namespace app
