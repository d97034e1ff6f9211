#include "app/AppMain.h"

#include "app/AppKit.h"
#include "app/ShellServices.h"
#include "app/TraceLogConsumer.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "netlib/Log.h"
#include "framework/RkTimestamp.h"
#include "platform/CRand.h"
#include "platform/DataPath.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/KitGameHooks.h"
#include "ui/RkScreen.h"

#include <chrono>
#include <typeinfo>
#include <cstdio>

TraceLogConsumer gTraceLogConsumer;

namespace app {

const char* const kUsageLine = "Usage: Korvana.exe <masterServerAddr>:<port> | -localAI <port>";

namespace {

// The private fonts, in the order they are added and removed.
const std::vector<std::string> kFontList = {
    "Fonts\\Gothic.ttf", "Fonts\\GothicB.ttf", "Fonts\\GothicBI.ttf",
    "Fonts\\Alger.ttf",  "Fonts\\FINALNEW.TTF", "Fonts\\LCD.ttf",
};

constexpr DWORD kAllInputNoRaw = 0xBF;


}  // namespace

void RegisterShellSettings()
{
    AppShellSettings settings;
    settings.isMultithreadingOn = [] { return Services().isMultithreadingOn(); };
    settings.isFullScreen = [] { return Services().isFullScreen(); };
    settings.lobbyHost = [] { return Services().lobbyHostSetting(); };
    settings.webSiteUrl = [] { return Services().webSiteUrlSetting(); };
    AppSetShellSettings(settings);

    ShellAppHooks hooks;
    hooks.pauseGameClock = [] { Services().gamePauseClock(); };
    hooks.resumeGameClock = [] { Services().gameResumeClock(); };
    hooks.isGameClockPaused = [] { return Services().gameClockPaused(); };
    hooks.stepGameOnce = [] { Services().gameTick(); };
    hooks.isSoftwareVertexProcessing = [] { return Services().isSoftwareVertexProcessing(); };
    hooks.networkWaitMs = [] { return Services().networkWaitMs(); };
    ShellSetAppHooks(hooks);
}

// Wherever a box was asked for, the pump only keeps the links alive: no handler, screen or
// match clock runs inside another's box.
LinksServicedInBoxes::LinksServicedInBoxes()
{
    platform::SetMessageBoxPump([] { Services().networkKeepLinksAlive(); });
}

LinksServicedInBoxes::~LinksServicedInBoxes() { platform::SetMessageBoxPump(nullptr); }

namespace {

uint32_t WholeSecondsOfCounter() { return static_cast<uint32_t>(RkTimestamp::now().toSeconds()); }

// Shutdown steps 2 to 5 (the kit goes first, in step 1).
void ShutdownAfterKit()
{
    auto& svc = Services();
    svc.networkShutdown();
    svc.soundShutdown();
    svc.shutdownScreens();
    svc.removePrivateFonts(kFontList);
    // The desktop's display mode was never changed (desktop full screen): nothing to restore.
}

}  // namespace

bool ServerAddressFromArguments(const std::vector<std::string>& args, const std::string& lobbyHost,
                                std::string* address)
{
    switch (args.size()) {
    case 1: *address = lobbyHost + ":" + std::to_string(APP_DEFAULT_LOBBY_PORT); return true;
    case 2:
    case 3: *address = args[1]; return true;  // a second argument is accepted and ignored
    default: return false;
    }
}

LoopStep DecideLoopStep(bool renderThreadMode, bool matchRuns, bool renderEnabled,
                        const std::function<void(int32_t*, uint32_t*)>& gameClock)
{
    LoopStep step;
    step.draw = !renderThreadMode && renderEnabled;
    if (matchRuns) {
        int32_t wait = 0;
        uint32_t mask = 0;
        gameClock(&wait, &mask);
        step.timeoutMs = wait < 0 ? 0 : static_cast<DWORD>(wait);
        step.wakeMask = mask;
    } else {
        step.timeoutMs = step.draw ? 0 : 100;
        step.wakeMask = kAllInputNoRaw;
    }
    return step;
}

}  // namespace app

using namespace app;

int AppMainLoop()
{
    auto& svc = Services();
    auto& kit = Kit();
    bool quit = false;
    do {
        svc.networkTickReceive();

        WindowMessage message;
        while (kit.peekMessage(&message)) {
            if (message.message == WM_QUIT) {
                quit = true;  // the quit message comes last; the rest of this pass still runs
                break;
            }
            kit.dispatchMessage(message);
        }

        const bool matchRuns = svc.matchRunning();
        const LoopStep step = DecideLoopStep(AppIsRenderThreadMode(), matchRuns, gRenderEnabled.load() != 0,
                                             svc.gameComputeWait);
        if (step.draw) {
            // Menus and the lobby are redrawn when their picture may have changed; a match every frame.
            ShellSetRedrawOnlyOnChange(!matchRuns);
            kit.renderFrame();
        }

        svc.networkTickProcess();
        svc.checkWaitTimeout();
        svc.tickScreens();
        kit.waitForMessages(step.timeoutMs, step.wakeMask);
    } while (!quit);

    if (svc.matchRunning())
        svc.gameEndGame();
    return 0;
}

int AppMain(int argc, char** argv)
{
    auto& svc = Services();
    auto& kit = Kit();

    // 1. Seed the program's generator; 2. load the settings.
    platform::Srand(WholeSecondsOfCounter());
    svc.loadSettings();
    RegisterShellSettings();
    if (typeid(Hooks()) == typeid(GameHooks))
        SetGameHooks(&gKitGameHooks);  // unless the screens installed their own
    SetStatsLineQueries(AppIsNetStatsShown, [] {
        POINT p;
        int x = 0, y = 0;
        AppGetMousePos(&x, &y);
        p.x = x;
        p.y = y;
        return p;
    });

    // 3. The command line.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    if (!ServerAddressFromArguments(args, AppLobbyHost(), &gServerAddress)) {
        TNL::logprintf("%s", kUsageLine);
        return 0;
    }

    // 4. The display mode; 5. the private fonts.
    AppSaveDisplayMode();
    AppSetGameDisplayMode();
    svc.addPrivateFonts(kFontList);

    // 6. The kit callbacks; 7. cursor and frame time.
    ShellSetDeviceCreatedCallback(AppOnDeviceCreated);
    ShellSetDeviceResetCallback(AppOnDeviceReset);
    ShellSetDeviceLostCallback(AppOnDeviceLost);
    ShellSetDeviceDestroyedCallback(AppOnDeviceDestroyed);
    ShellSetWindowMsgCallback(AppMsgProc);
    ShellSetKeyboardCallback(AppOnKeyboard);
    ShellSetMouseCallback(AppOnMouse, true);
    ShellSetFrameRenderCallback(AppOnFrameRender);
    ShellSetFrameMoveCallback(AppOnFrameMove);
    ShellSetCursorSettings(true, true);
    ShellSetConstantFrameTime(false, 0.0333f);

    // 8. The screens, the start screen current.
    svc.initScreens();

    // 9-12. The kit, the window and the device.
    AppShellCreateArgs create;
    create.title = "Korvana";
    create.x = CW_USEDEFAULT;
    create.y = CW_USEDEFAULT;
    create.isDeviceAcceptable = reinterpret_cast<void*>(&AppIsDeviceAcceptable);
    create.modifyDeviceSettings = reinterpret_cast<void*>(&AppModifyDeviceSettings);
    AppSetShellCreateArgs(create);
    // Start-up warnings wait for the start screen's first picture (below).
    ShellHoldWarnings();
    platform::TakeUnreadableFiles();  // the device's own loads are the ones a failure names
    HRESULT hr = kit.init(create.parseCommandLine, create.handleDefaultHotKeys, create.showMessageBoxes,
                          create.handleAltEnter);
    if (SUCCEEDED(hr))
        hr = kit.createWindow(create.title.c_str(), create.x, create.y);
    if (SUCCEEDED(hr))
        hr = kit.createDevice(0, true, 1024, 768, AppIsDeviceAcceptable, AppModifyDeviceSettings, nullptr);
    const HRESULT ready = kit.checkReady();
    if (FAILED(hr) || FAILED(ready)) {
        // Running on without a device would show nothing until the user closes an empty
        // window; say so and end with the kit's failure code instead.
        ShellEndWarningHold(false);
        const std::vector<std::string> unreadable = platform::TakeUnreadableFiles();
        if (unreadable.empty()) {
            TNL::logprintf("Korvana could not create its drawing device (0x%08X)",
                           static_cast<unsigned>(FAILED(hr) ? hr : ready));
        } else {
            // A data file the device could not load is no fault of the graphics driver.
            std::string files;
            for (const std::string& f : unreadable)
                files += "\n    " + f;
            const std::string text = std::string("Korvana cannot start: ") +
                                     (unreadable.size() == 1 ? "this data file is" : "these data files are") +
                                     " missing or damaged:" + files +
                                     "\nRebuild the data with scripts/setup (or reinstall the game).";
            TNL::logprintf("%s", text.c_str());
            if (create.showMessageBoxes)
                platform::MessageBox(platform::FromUtf8(text), L"Korvana", MB_OK | MB_ICONERROR);
        }
        int code = kit.getExitCode();
        if (code == 0)
            code = 1;
        kit.shutdown(code);
        ShutdownAfterKit();
        return code;
    }
    kit.setInsideMainLoop(true);

    // 13. Sound and network.
    svc.soundInit();
    svc.networkCreateInterface();

    {
        LinksServicedInBoxes links;
        // A box over a window that was never drawn shows on black, and one after another over
        // the first one's image: the start screen is drawn before each.
        ShellEndWarningHold(true, [&kit] { kit.renderFrame(); });

        // 14. The main loop.
        gShellRunning.store(1);
        AppMainLoop();
    }

    // Shutdown: the kit, then the network, the sound, the screens, the fonts, the display mode.
    kit.setInsideMainLoop(false);
    kit.shutdown(0);
    ShutdownAfterKit();
    return kit.getExitCode();
}
