/*
 * Builds the table of functions through which the shell reaches settings, fonts, screens, sound,
 * network and the match, and holds the kit table beside it. An entry looks up its global object or
 * free function only when it is called, so filling the table starts nothing. Callers get both
 * tables by reference and may replace single entries; the reset functions put the defaults back.
 */
#include "app/ShellServices.h"
#include "app/AppKit.h"
#include "framework/Settings.h"
#include "gfx/FreeTypeFont.h"
#include "framework/SoundManager.h"
#include "match/Game.h"
#include "net/NetworkManager.h"
#include "screens/Screens.h"
#include "ui/RkScreen.h"
#include "platform/Browser.h"
#include "platform/SettingsFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>

namespace app {

// Loads the settings file anew on each call. ServerAddressFromArguments appends a colon and the
// port to the lobby host, so a value may hold no colon itself: "my-host_2" passes, while
// "my-host:80", an empty value or one of 256 characters gives the default.
std::string BuiltInLobbyHost()
{
    platform::SettingsFile file;
    file.load();
    const auto value = file.getString("LobbyHost");
    if (value && !value->empty() && value->size() < 256 &&
        std::all_of(value->begin(), value->end(), [](char c) {
            // The cast matters where char is signed: isalnum is undefined for negative values
            // other than EOF.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        }))
        return *value;
    return kDefaultLobbyHost;
}

std::wstring BuiltInWebSiteUrl()
{
    platform::SettingsFile file;
    file.load();
    const auto value = file.getString("WebSiteUrl");
    // An address without the closing slash is not completed; the default replaces it.
    if (value && platform::IsWebAddress(*value) && value->back() == '/')
        return platform::FromWindows1252(*value);
    return kDefaultWebSiteUrl;
}

namespace {

// Defaults for objects that are not part of the program yet: they do nothing and report
// success, so the shell runs with whatever exists.
ShellServices MakeDefaults()
{
    ShellServices s;
    s.loadSettings = [] { LoadSettings(); };
    s.isFullScreen = [] { return IsFullScreen(); };
    s.isMultithreadingOn = [] { return IsMultithreadingOn(); };
    s.isSoftwareVertexProcessing = [] { return IsSoftwareVertexProcessing(); };
    s.lobbyHostSetting = [] { return BuiltInLobbyHost(); };
    s.webSiteUrlSetting = [] { return BuiltInWebSiteUrl(); };
    // The drawing layer adds exactly the listed files of the data folder.
    s.addPrivateFonts = [](const std::vector<std::string>& files) { gfx::AddPrivateFontFiles(files); };
    s.removePrivateFonts = [](const std::vector<std::string>& files) { gfx::RemovePrivateFontFiles(files); };
    s.initScreens = [] { screens::InitScreens(); };
    s.shutdownScreens = [] { screens::ShutdownScreens(); };
    // The screen framework's device work exists only once screens have been initialised, and
    // only with a drawing device (a shell without one draws nothing but still runs).
    s.screensOnDeviceCreated = [](gfx::Device* d) {
        return gScreenList.empty() || !d ? S_OK : ScreensOnDeviceCreated(d);
    };
    s.screensOnDeviceReset = [](gfx::Device* d) { return gScreenList.empty() || !d ? S_OK : ScreensOnDeviceReset(d); };
    s.screensOnDeviceLost = [] {
        if (!gScreenList.empty())
            ScreensOnDeviceLost();
    };
    s.screensOnDeviceDestroyed = [] {
        if (!gScreenList.empty())
            ScreensOnDeviceDestroyed();
    };
    s.renderCurrentScreen = [](float elapsed) { RenderCurrentScreen(elapsed); };
    s.screenMsgProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return ScreenMsgProc(w, m, wp, lp); };
    s.leaveCurrentScreen = [] { LeaveCurrentScreen(); };
    s.waitCursorActive = [] { return gWaitCursorActive; };
    s.endWait = [] { EndWait(); };
    s.endWaitCrossCursor = [] { EndWaitCrossCursor(); };
    s.isMatchScreenCurrent = [] { return screens::IsMatchScreenCurrent(); };
    s.lobbyHasCurrentGame = [] { return screens::LobbyHasCurrentGame(); };
    s.checkWaitTimeout = [] { CheckWaitTimeout(); };
    s.tickScreens = [] { screens::TickScreens(); };
    s.soundInit = [] { gSoundManager.init(); };
    s.soundShutdown = [] { gSoundManager.shutdown(); };
    s.onMusicEvent = [](LPARAM track) { gSoundManager.onMusicEvent(static_cast<uint32_t>(track)); };
    // The filter is installed first, so it is already in place when the interface is created.
    s.networkCreateInterface = [] {
        InstallPeerEventFilter();
        gNetworkManager.createInterface();
    };
    s.networkTickReceive = [] { gNetworkManager.tickReceive(); };
    s.networkTickProcess = [] { gNetworkManager.tickProcess(); };
    // Serves as the message box pump, where the receive and process ticks of the main loop must
    // not run.
    s.networkKeepLinksAlive = [] { gNetworkManager.keepLinksAlive(); };
    s.networkWaitMs = [] { return gNetworkManager.idleWaitMs(); };
    s.networkShutdown = [] { gNetworkManager.shutdown(); };
    // The main loop takes its wait from gameComputeWait while this is true, and asks again after
    // the quit message to end a match still running.
    s.matchRunning = [] { return gGame.kind != GameKind::NoGame; };
    // Both pointers are dereferenced unchecked and must not be null; DecideLoopStep passes two
    // locals and turns a negative wait into 0.
    s.gameComputeWait = [](int32_t* waitMs, uint32_t* mask) { gGame.computeWait(*waitMs, *mask); };
    s.gameEndGame = [] { gGame.endGame(); };
    s.gamePauseClock = [] { gGame.pause(); };
    s.gameResumeClock = [] { gGame.resume(); };
    s.gameClockPaused = [] { return gGame.isPaused(); };
    s.gameTick = [] { gGame.tick(); };
    return s;
}

ShellServices gServices = MakeDefaults();
AppKit gKit;

}  // namespace

ShellServices& Services() { return gServices; }
// Assigns into the same object, so references such as svc in AppMain stay valid. The old functions
// are destroyed, so don't call this from inside a service.
void ResetServices() { gServices = MakeDefaults(); }

AppKit& Kit() { return gKit; }
// A fresh AppKit takes its member defaults, which are the real Shell calls.
void ResetKit() { gKit = AppKit{}; }

}  // namespace app
