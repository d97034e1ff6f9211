#pragma once

// The kit's shared state record. Only the kit and its tests include this; everything
// else goes through kit/Shell.h.

#include "kit/Shell.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

struct SDL_Window;

namespace kit {

struct CallbackSet {
    LPSHELLCALLBACKDEVICECREATED deviceCreated = nullptr;
    void* deviceCreatedContext = nullptr;
    LPSHELLCALLBACKDEVICERESET deviceReset = nullptr;
    void* deviceResetContext = nullptr;
    LPSHELLCALLBACKDEVICELOST deviceLost = nullptr;
    void* deviceLostContext = nullptr;
    LPSHELLCALLBACKDEVICEDESTROYED deviceDestroyed = nullptr;
    void* deviceDestroyedContext = nullptr;
    LPSHELLCALLBACKMSGPROC msgProc = nullptr;
    void* msgProcContext = nullptr;
    LPSHELLCALLBACKKEYBOARD keyboard = nullptr;
    void* keyboardContext = nullptr;
    LPSHELLCALLBACKMOUSE mouse = nullptr;
    void* mouseContext = nullptr;
    bool mouseMoves = false;
    LPSHELLCALLBACKFRAMERENDER frameRender = nullptr;
    void* frameRenderContext = nullptr;
    LPSHELLCALLBACKFRAMEMOVE frameMove = nullptr;
    void* frameMoveContext = nullptr;
    LPSHELLCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable = nullptr;
    LPSHELLCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettings = nullptr;
    void* deviceSettingsContext = nullptr;
};

// The kit's timer: absolute time from the clock source, the kit's time frozen while stopped.
struct ShellTimer {
    bool stopped = true;
    double baseTime = 0;       // absolute time at reset
    double stopTime = 0;       // absolute time when stopped
    double pausedTotal = 0;    // seconds spent stopped since the reset
    double lastFrameTime = 0;  // the kit's time at the previous frame
};

// A flag one thread writes and another reads; copyable so the record can be reset.
struct AtomicFlag {
    std::atomic<bool> value;
    AtomicFlag(bool v = false) : value(v) {}
    AtomicFlag(const AtomicFlag& o) : value(o.value.load()) {}
    AtomicFlag& operator=(const AtomicFlag& o)
    {
        value.store(o.value.load());
        return *this;
    }
    AtomicFlag& operator=(bool v)
    {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return value.load(std::memory_order_relaxed); }
};

struct ShellState {
    int exitCode = 0;
    int pauseTimeCount = 0;
    int pauseRenderingCount = 0;
    AtomicFlag timePaused{false};       // read by the render thread's frames
    AtomicFlag renderingPaused{false};
    bool insideMainLoop = false;
    bool insideDeviceCallback = false;
    bool minimized = false;
    bool maximized = false;
    bool inSizeMove = false;
    bool forceSoftwareVertexProcessing = false;
    bool handleDefaultHotKeys = false;
    bool handleAltEnter = false;
    bool showMessageBoxes = true;
    bool initialized = false;
    bool deviceCreationAttempted = false;
    // Whether the program is the active application; the render thread reads it mid-frame.
    AtomicFlag active{true};
    bool fullScreenDesktop = false;
    bool showCursorWhenFullScreen = true;
    bool clipCursorWhenFullScreen = true;
    bool constantFrameTime = false;
    float timePerFrame = 0.0333f;
    bool kitPausedGameClock = false;  // the kit's pause of time stopped the match clock
    bool capture = false;
    // Minimise and restore requests: the user's come as WM_SYSCOMMAND first so that the
    // program may refuse them; the program's own (ShellMinimizeWindow...) do not ask.
    bool programMinimize = false;
    bool programRestore = false;
    // The program's restore was taken from a shown, exposed or focused window before SDL
    // said restored; its restored event, if it comes, is then no news.
    bool programRestoreTaken = false;
    bool refusedMinimize = false;
    bool refusedRestore = false;
    bool deviceLost = false;

    // Window: the SDL window lives until the device is released, even after WM_CLOSE
    // has logically closed it (a GL context cannot outlive its drawable safely).
    SDL_Window* sdlWindow = nullptr;
    bool windowOpen = false;  // false once WM_CLOSE has closed it
    std::string windowTitle;
    void* glContext = nullptr;
    gfx::Device* device = nullptr;
    ShellDeviceSettings deviceSettings;
    ShellDeviceCaps deviceCaps;
    ShellBackBufferDesc backBuffer;
    int createX = CW_USEDEFAULT, createY = CW_USEDEFAULT;

    CallbackSet callbacks;
    ShellAppHooks hooks;
    ShellTimer timer;
    float elapsedTime = 0;
    float fps = 0;
    double fpsLastTime = 0;
    int fpsFrames = 0;
    std::wstring frameStats;
    std::wstring deviceStats;

    // Frame pacing (the drawing thread's): presents are kept at least one display refresh
    // apart, as a swap that waits for the refresh would keep them, also where it does not.
    double lastPresentTime = 0;
    double refreshPeriod = 1.0 / 60.0;
    double refreshCheckedAt = -1;
    // Outside a match the main loop's frames are drawn only when the picture may have changed.
    AtomicFlag redrawOnlyOnChange{false};
    double lastDrawnTime = -1;

    unsigned char keys[256] = {};
    unsigned char lastKeys[256] = {};
    bool mouseButtons[5] = {};
    POINT mousePos;             // last mouse position in back-buffer coordinates
    float wheelRemainder = 0;   // smooth scrolling not yet a whole notch

    std::deque<WindowMessage> queue;  // translated messages, main thread only
    bool quitPosted = false;          // WM_QUIT comes once the queue is otherwise empty
    int quitCode = 0;
    bool warnedReference = false;
    bool warnedNoSound = false;
    // Start-up warnings wait until the start screen has been drawn behind them.
    bool holdWarnings = false;
    bool heldReference = false;
    bool heldNoSound = false;
};

ShellState& State();

// Resets the record to its start-of-run values (tests; the window and device must be gone).
void ResetStateForTest();

// Message boxes shown by the kit and the shell, owned by a window (platform/MessageBox.h,
// whose seam answers in tests). Returns the button pressed (IDOK, IDYES, IDNO...).
int KitMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// Window fitting as a pure function: places a window whose client area is the back buffer
// on a monitor. Returns D3DERR_INVALIDDEVICE when the monitor is smaller than the back buffer.
HRESULT FitWindowToMonitor(const RECT& monitor, const RECT& frame, int backBufferWidth, int backBufferHeight,
                           RECT* windowRect);

// The window's drawable size in pixels as the display really has it (0, 0 without a window).
void GetDrawableSize(SDL_Window* window, int* width, int* height);
// After the program's own restore: makes SDL see a window the server shows again as restored.
void SettleProgramRestore(SDL_Window* window);

// Maps an SDL key code to a virtual key (0 when the key has none).
UINT VirtualKeyFromSdl(int sdlKeycode);

// Makes the drawing device on the kit's current GL context (back-buffer width and height).
// Tests install a recording device here; null restores the default.
using DeviceFactory = std::function<std::unique_ptr<gfx::Device>(UINT width, UINT height)>;
void SetDeviceFactory(DeviceFactory factory);

// Whether a frame has been asked for since the last drawn one (ShellRequestNextFrame).
bool NextFrameRequested();
// Whether a frame asked for at a time (ShellRequestFrameAt) is due by now; a due one is taken.
bool FrameDueBy(double now);

// How long a frame with nothing to draw waits for input (ms): until a frame is due, the
// network's next round, or at most a short while.
int IdleWaitMs(double now);

// The sleep ShellRenderFrame and the message wait use; tests replace it.
void SetSleepForTest(std::function<void(DWORD ms)> sleeper);

}  // namespace kit
