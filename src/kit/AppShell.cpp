#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "platform/Browser.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

std::string gServerAddress;
std::atomic<uint8_t> gRenderEnabled{1};
std::atomic<uint8_t> gShellRunning{0};
std::atomic<uint8_t> gShowNetStats{0};

std::shared_ptr<gfx::Font> gSmallFont;
std::shared_ptr<gfx::Sprite> gTextSprite;
std::shared_ptr<gfx::StateBlock> gStateBlock;
gfx::Viewport gViewport;

namespace {

AppShellSettings gSettings;
AppShellCreateArgs gCreateArgs;
std::atomic<int> gMouseX{0}, gMouseY{0};
SDL_DisplayMode gSavedDisplayMode{};
bool gDisplayModeSaved = false;
std::wstring gWebSiteUrl;
bool gWebSiteUrlBuilt = false;
std::string gLobbyHost;
bool gLobbyHostBuilt = false;

bool IsFullScreen() { return gSettings.isFullScreen && gSettings.isFullScreen(); }

}  // namespace

void AppSetShellSettings(const AppShellSettings& settings) { gSettings = settings; }
void AppSetShellCreateArgs(const AppShellCreateArgs& args) { gCreateArgs = args; }

// Rendering on the render thread needs the multithreading setting; read it here for RenderThread.cpp.
bool AppMultithreadingSettingOn() { return gSettings.isMultithreadingOn && gSettings.isMultithreadingOn(); }

// ---------------------------------------------------------------- input helpers

void AppPumpInputMessages()
{
    // Keys and clicks made before the match must not act in it; moves still place the cursor.
    ShellTakeQueuedMessages(WM_KEYFIRST, WM_KEYLAST, nullptr);
    ShellTakeQueuedMessages(WM_MOUSEFIRST, WM_MOUSELAST, [](const WindowMessage& m) {
        if (m.message == WM_MOUSEMOVE)
            ShellDispatchMessage(m);
    });
}

gfx::Viewport AppGetViewport() { return gViewport; }

void AppGetMousePos(int* x, int* y)
{
    if (x)
        *x = gMouseX.load(std::memory_order_relaxed);
    if (y)
        *y = gMouseY.load(std::memory_order_relaxed);
}

void AppSetMousePos(int x, int y)
{
    gMouseX.store(x, std::memory_order_relaxed);
    gMouseY.store(y, std::memory_order_relaxed);
}

bool AppIsNetStatsShown() { return gShowNetStats.load(std::memory_order_relaxed) != 0; }

// ---------------------------------------------------------------- display mode

void AppSaveDisplayMode()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return;
    gDisplayModeSaved = SDL_GetDesktopDisplayMode(0, &gSavedDisplayMode) == 0;
}

void AppSetGameDisplayMode()
{
    if (!IsFullScreen())
        return;
    // Desktop full screen: the display keeps its mode; the 1024x768 back buffer is scaled to it.
    ShellSetFullScreenDesktop(true);
    gRenderEnabled.store(1);
}

void AppRestoreDisplayMode()
{
    if (!IsFullScreen())
        return;
    gRenderEnabled.store(0);
    // The desktop's mode was never changed; nothing to switch back.
}

void AppSuspendShell(bool keepWindow)
{
    ShellSetInsideMainLoop(false);
    ShellShutdown(keepWindow ? SHELL_KEEP_WINDOW_EXIT_CODE : 0);
}

void AppRecreateShell()
{
    const auto& a = gCreateArgs;
    ShellInit(a.parseCommandLine, a.handleDefaultHotKeys, a.showMessageBoxes, a.handleAltEnter);
    ShellCreateWindow(a.title.c_str(), nullptr, nullptr, nullptr, a.x, a.y);
    ShellCreateDevice(a.adapter, a.windowed, a.width, a.height,
                      reinterpret_cast<LPSHELLCALLBACKISDEVICEACCEPTABLE>(a.isDeviceAcceptable),
                      reinterpret_cast<LPSHELLCALLBACKMODIFYDEVICESETTINGS>(a.modifyDeviceSettings), nullptr);
    (void)ShellCheckReady();  // kept, not acted on: the next frames show whether a device exists
    ShellSetInsideMainLoop(true);
}

// ---------------------------------------------------------------- small services

std::wstring AppReleaseTag()
{
    wchar_t buf[16];
    std::swprintf(buf, 16, L"rel%d", APP_PROTOCOL_RELEASE);
    return buf;
}

std::wstring AppWebSiteUrl()
{
    if (!gWebSiteUrlBuilt) {
        gWebSiteUrl = gSettings.webSiteUrl ? gSettings.webSiteUrl() : std::wstring();
        if (gWebSiteUrl.empty())
            gWebSiteUrl = L"https://korvana.example.org/";
        if (gWebSiteUrl.back() != L'/')
            gWebSiteUrl += L'/';
        gWebSiteUrlBuilt = true;
    }
    return gWebSiteUrl;
}

std::string AppLobbyHost()
{
    if (!gLobbyHostBuilt) {
        gLobbyHost = gSettings.lobbyHost ? gSettings.lobbyHost() : std::string();
        if (gLobbyHost.empty())
            gLobbyHost = "localhost";
        gLobbyHostBuilt = true;
    }
    return gLobbyHost;
}

void AppGetServerAddresses(std::vector<std::string>& list)
{
    list.clear();
    list.push_back(gServerAddress);
}

void ShowLastError(const std::wstring& operation)
{
    const int code = errno;
    const char* text = std::strerror(code);
    std::wstring message = operation + L" failed with error " + std::to_wstring(code) + L": ";
    for (const char* p = text; p && *p; ++p)
        message += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    kit::KitMessageBox(nullptr, message, L"Error", MB_OK);
}

void OpenBrowser(HWND owner, const std::wstring& address)
{
    // Only web addresses are opened, and never through a shell (the page names carry
    // player names that came from the network).
    if (platform::OpenWebAddress(platform::ToUtf8(address)))
        return;
    std::wstring text = L"Trying to display " + address + L" but could not open a browser";
    kit::KitMessageBox(owner, text, L"Browser Configuration Problem", MB_OK);
}
