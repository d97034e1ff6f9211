/*
 * Presents an SDL2 window and an OpenGL 3.3 core context through a Win32-style shell of window
 * messages, device callbacks and HRESULTs. Set-up goes from ShellInit to ShellCreateWindow to
 * ShellCreateDevice, which ends in ShellChangeDevice and calls the program's created and reset
 * callbacks. From then on messages are peeked and dispatched, while ShellRenderFrame decides
 * whether the picture may have changed and then either waits for input or moves, draws, presents
 * and paces one frame. The functions share gState; the frame requests are atomics and posted
 * messages go through SDL's event queue, so that other threads can make them. ShellPause and
 * ReleaseDevice stop the render thread before they change what it uses.
 */
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "kit/AppShell.h"

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/SettingsFile.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kit {

namespace {

// Shared by the Shell functions below. Only the timer functions lock around it; the rest leans on
// the order of calls, such as stopping the render thread before a change.
ShellState gState;
// Stands in for real sleeping in tests; while it is empty the threads really sleep.
std::function<void(DWORD)> gSleep;
// When the main thread last dispatched a message (input, window events, posts).
std::atomic<double> gLastMessageTime{-1.0};
// Set by ShellRequestNextFrame and cleared by the frame that answers it, so several requests
// before a frame yield one frame.
std::atomic<bool> gNextFrameRequested{false};
// The kit's absolute time by which a frame is wanted (a caret blink, a fade's start), -1: none.
std::atomic<double> gFrameDueAt{-1.0};

// Posted messages travel as SDL user events so that a post from any thread wakes the wait.
Uint32 gPostedEventType = 0;
// SDL_RegisterEvents hands out a new number at each call. A second registration would change the
// type under events already posted.
std::once_flag gPostedEventOnce;

constexpr UINT kMbOk = MB_OK;

// Called by each function that posts, polls or waits, so these also work before ShellInit has run.
void EnsureEvents()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        SDL_InitSubSystem(SDL_INIT_EVENTS);
    std::call_once(gPostedEventOnce, [] { gPostedEventType = SDL_RegisterEvents(1); });
}

// Turns each byte into one wide character, which is right for ASCII and Latin-1 text. Null gives
// an empty string.
std::wstring Widen(const char* s)
{
    std::wstring out;
    // Through unsigned char, because a plain char may be signed and a byte above 127 would then
    // widen to a wrong, huge or negative value.
    for (; s && *s; ++s)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*s));
    return out;
}

}  // namespace

ShellState& State() { return gState; }

// Puts the state back to its defaults but keeps the program's hooks. The three atomics live
// outside ShellState, so assigning a fresh one doesn't reach them and they are reset by hand.
void ResetStateForTest()
{
    ShellAppHooks hooks = gState.hooks;
    gState.queue.clear();
    gState = ShellState{};
    gState.hooks = hooks;
    gLastMessageTime = -1.0;
    gNextFrameRequested = false;
    gFrameDueAt = -1.0;
}

// An empty function brings real sleeping back.
void SetSleepForTest(std::function<void(DWORD)> sleeper) { gSleep = std::move(sleeper); }

static void Sleep(DWORD ms)
{
    if (gSleep)
        gSleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A sleep finer than milliseconds (the test sleeper gets whole milliseconds, rounded up).
static void SleepSeconds(double seconds)
{
    // Rounded up so that the sleeper is never told less than the wait asked for: 1/60 s is 16.67
    // ms and is passed on as 17.
    if (gSleep)
        gSleep(static_cast<DWORD>(std::ceil(seconds * 1000.0)));
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The owner is the box's parent only for this one call. It is cleared afterwards so that a later
// box doesn't inherit a window that may be gone by then.
int KitMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    platform::SetMessageBoxParent(owner);
    const int reply = platform::MessageBox(text, caption, type);
    platform::SetMessageBoxParent(nullptr);
    return reply;
}

// Computes the outer rectangle, borders included, that centres a back buffer of the given size on
// the monitor. With a monitor of 1920x1080 at the origin, borders of 8 left, 30 top, 8 right and 8
// bottom, and a buffer of 1024x768, the result is 436, 122, 1476, 928. When the monitor is smaller
// than the buffer it fails and leaves windowRect as it was.
HRESULT FitWindowToMonitor(const RECT& monitor, const RECT& frame, int bbWidth, int bbHeight, RECT* windowRect)
{
    const LONG monitorWidth = monitor.right - monitor.left;
    const LONG monitorHeight = monitor.bottom - monitor.top;
    // Only the drawing area has to fit, not the borders: a 1024x768 buffer is accepted on a
    // 1024x768 monitor.
    if (monitorWidth < bbWidth || monitorHeight < bbHeight)
        return D3DERR_INVALIDDEVICE;
    // frame holds the border thickness on each side (left, top, right, bottom).
    RECT r{-frame.left, -frame.top, bbWidth + frame.right, bbHeight + frame.bottom};
    // r still has the drawing area's corner at 0,0 here, so the spare room is what remains to the
    // right of the outer edge: 1920 - 1032 = 888 in the example, of which half, 444, goes to the
    // left. With no spare room the drawing area stays at the monitor's edge and the borders hang
    // over.
    const LONG spareX = monitorWidth - r.right;
    if (spareX > 0) {
        r.left += spareX / 2;
        r.right += spareX / 2;
    }
    const LONG spareY = monitorHeight - r.bottom;
    if (spareY > 0) {
        r.top += spareY / 2;
        r.bottom += spareY / 2;
    }
    // So far the numbers were relative to the monitor. Adding its corner gives desktop
    // coordinates, without which a window on a second monitor would land on the first.
    r.left += monitor.left;
    r.right += monitor.left;
    r.top += monitor.top;
    r.bottom += monitor.top;
    *windowRect = r;
    return S_OK;
}

// Maps an SDL key code to a Windows virtual key code, or to 0 when there is no counterpart here.
// Runs of consecutive codes are shifted by arithmetic; the single keys follow in the switch. Left
// and right Shift, Control and Alt each fall together into one code.
UINT VirtualKeyFromSdl(int key)
{
    // SDL names letter keys by their lower-case character and Windows by the upper-case one:
    // SDLK_c lies 2 above SDLK_a and becomes 'A' + 2, which is 'C'.
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<UINT>('0' + (key - SDLK_0));
    // The range ends at F12 because SDL numbers F13 and up in a separate run.
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<UINT>(key - SDLK_F1);
    // In SDL the keypad's 0 comes after its 9, while VK_NUMPAD0 comes before VK_NUMPAD1. The run
    // therefore covers 1 to 9 and the 0 has its own case below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD1 + static_cast<UINT>(key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_EQUALS:
    case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    // The numbered OEM codes name keys by their place on a US keyboard, where VK_OEM_2 is the
    // slash key.
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

}  // namespace kit

using kit::gState;

// ---------------------------------------------------------------- timer

static double Now() { return platform::ClockSeconds(); }

// The timer is read by whichever thread draws and changed by the main thread's pause.
static std::mutex gTimerMutex;

// Makes the present moment time zero. The stop time is set to the base as well, so a timer that is
// stopped reads 0 too. Whether the timer is stopped is left unchanged.
static void TimerReset()
{
    std::lock_guard<std::mutex> lock(gTimerMutex);
    auto& t = gState.timer;
    t.baseTime = Now();
    t.stopTime = t.baseTime;
    t.pausedTotal = 0;
    t.lastFrameTime = 0;
}

// Adds the length of the stop just ended to the total that ShellGetTime subtracts, so the time
// goes on from where it stood. Does nothing on a running timer.
static void TimerStart()
{
    std::lock_guard<std::mutex> lock(gTimerMutex);
    auto& t = gState.timer;
    if (!t.stopped)
        return;
    t.pausedTotal += Now() - t.stopTime;
    t.stopped = false;
}

static void TimerStop()
{
    std::lock_guard<std::mutex> lock(gTimerMutex);
    auto& t = gState.timer;
    // A second stop must not move stopTime: the span since the first stop would then count as time
    // that had run.
    if (t.stopped)
        return;
    t.stopTime = Now();
    t.stopped = true;
}

// Seconds since the last reset, without the stopped spans. With a base of 100, a stop at 105 and a
// start at 112, the reading at 115 is 115 - 100 - 7 = 8; during the stop it stays at 5.
double ShellGetTime()
{
    std::lock_guard<std::mutex> lock(gTimerMutex);
    const auto& t = gState.timer;
    const double now = t.stopped ? t.stopTime : Now();
    return now - t.baseTime - t.pausedTotal;
}

// The clock that pauses don't touch. Times given to ShellRequestFrameAt are on this scale, not on
// that of ShellGetTime.
double ShellGetAbsoluteTime() { return Now(); }
float ShellGetElapsedTime() { return gState.elapsedTime; }
float ShellGetFps() { return gState.fps; }
// The pointer leads into a string that ShellRenderFrame replaces about once a second, so it must
// be used at once or the text copied.
const wchar_t* ShellGetFrameStats() { return gState.frameStats.c_str(); }
const wchar_t* ShellGetDeviceStats() { return gState.deviceStats.c_str(); }

// ---------------------------------------------------------------- callbacks

void ShellSetDeviceCreatedCallback(LPSHELLCALLBACKDEVICECREATED cb, void* ctx)
{
    // Storing a callback doesn't call it. If a device already exists, this one runs only when
    // ShellChangeDevice next builds a new one.
    gState.callbacks.deviceCreated = cb;
    gState.callbacks.deviceCreatedContext = ctx;
}
// Runs after the created callback has succeeded, and also alone when the settings change on the
// same context. A failure after creation takes the device down again; a failure on a plain reset
// is only returned to the caller.
void ShellSetDeviceResetCallback(LPSHELLCALLBACKDEVICERESET cb, void* ctx)
{
    gState.callbacks.deviceReset = cb;
    gState.callbacks.deviceResetContext = ctx;
}
// Runs before a plain reset and before the device is released. It also runs when the created
// callback has failed and the reset one never ran, so it has to cope with resources that were not
// made.
void ShellSetDeviceLostCallback(LPSHELLCALLBACKDEVICELOST cb, void* ctx)
{
    gState.callbacks.deviceLost = cb;
    gState.callbacks.deviceLostContext = ctx;
}
void ShellSetDeviceDestroyedCallback(LPSHELLCALLBACKDEVICEDESTROYED cb, void* ctx)
{
    gState.callbacks.deviceDestroyed = cb;
    gState.callbacks.deviceDestroyedContext = ctx;
}
void ShellSetWindowMsgCallback(LPSHELLCALLBACKMSGPROC cb, void* ctx)
{
    gState.callbacks.msgProc = cb;
    gState.callbacks.msgProcContext = ctx;
}
void ShellSetKeyboardCallback(LPSHELLCALLBACKKEYBOARD cb, void* ctx)
{
    gState.callbacks.keyboard = cb;
    gState.callbacks.keyboardContext = ctx;
}
void ShellSetMouseCallback(LPSHELLCALLBACKMOUSE cb, bool includeMouseMove, void* ctx)
{
    gState.callbacks.mouse = cb;
    gState.callbacks.mouseMoves = includeMouseMove;
    gState.callbacks.mouseContext = ctx;
}
void ShellSetFrameRenderCallback(LPSHELLCALLBACKFRAMERENDER cb, void* ctx)
{
    gState.callbacks.frameRender = cb;
    gState.callbacks.frameRenderContext = ctx;
}
// Not called while time is paused, unlike the render callback, which then still runs with an
// elapsed time of 0.
void ShellSetFrameMoveCallback(LPSHELLCALLBACKFRAMEMOVE cb, void* ctx)
{
    gState.callbacks.frameMove = cb;
    gState.callbacks.frameMoveContext = ctx;
}
// Replaces the whole set. Each hook may be left empty, as the code here tests it before the call.
// isSoftwareVertexProcessing is read in ShellInit, so the hooks have to be set before that.
void ShellSetAppHooks(const ShellAppHooks& hooks) { gState.hooks = hooks; }

// ---------------------------------------------------------------- set-up

static void ApplyCursorSettings();

HRESULT ShellInit(bool parseCommandLine, bool handleDefaultHotKeys, bool showMessageBoxes, bool handleAltEnter)
{
    (void)parseCommandLine;  // the kit has no command line options of its own
    gState.handleDefaultHotKeys = handleDefaultHotKeys;
    gState.showMessageBoxes = showMessageBoxes;
    gState.handleAltEnter = handleAltEnter;
    if (gState.hooks.isSoftwareVertexProcessing && gState.hooks.isSoftwareVertexProcessing()) {
        // Makes ShellChangeDevice override the behaviour flags later. The final 0 of setenv keeps
        // a value that the environment already holds.
        gState.forceSoftwareVertexProcessing = true;
        // The nearest thing GL drivers offer; it must be set before the driver loads.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    }
    // Closing the window is one request (WM_CLOSE), not a second quit event besides it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SDL counts the starts of a subsystem, so one that already runs isn't started a second time.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return SHELLERR_NODIRECT3D;
    }
    kit::EnsureEvents();
    TimerReset();
    // TimerStart does nothing on a running timer and TimerReset leaves the flag alone. Marking the
    // timer as stopped first makes the start take effect whatever the state was before.
    gState.timer.stopped = true;
    TimerStart();
    // A ShellPause made before this call still counts, so the time stays stopped until its
    // matching resume.
    if (gState.pauseTimeCount > 0)
        TimerStop();
    gState.initialized = true;
    return S_OK;
}

// Without a window the two choices are only stored; ShellCreateWindow applies them.
void ShellSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen)
{
    gState.showCursorWhenFullScreen = showCursorWhenFullScreen;
    gState.clipCursorWhenFullScreen = clipCursorWhenFullScreen;
    ApplyCursorSettings();
}

// With the switch on, the callbacks get timePerFrame as the elapsed time however long the frame
// took. The absolute time passed beside it still comes from the timer, and a time pause still
// gives 0.
void ShellSetConstantFrameTime(bool constantFrameTime, float timePerFrame)
{
    gState.constantFrameTime = constantFrameTime;
    gState.timePerFrame = timePerFrame;
}

// In full screen the cursor shows (or not) and stays inside the window as the program asked.
static void ApplyCursorSettings()
{
    if (!gState.sdlWindow)
        return;
    const bool full = gState.fullScreenDesktop;
    // In a window the cursor shows and moves freely whatever the two settings say; they count in
    // full screen alone.
    SDL_SetWindowGrab(gState.sdlWindow, (full && gState.clipCursorWhenFullScreen) ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor((!full || gState.showCursorWhenFullScreen) ? SDL_ENABLE : SDL_DISABLE);
}

// Before the window exists this only records the mode, which ShellCreateWindow then turns into a
// window flag.
void ShellSetFullScreenDesktop(bool fullScreen)
{
    gState.fullScreenDesktop = fullScreen;
    if (gState.sdlWindow) {
        SDL_SetWindowFullscreen(gState.sdlWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        ApplyCursorSettings();
    }
}

bool ShellIsFullScreenDesktop() { return gState.fullScreenDesktop; }

// Opens the SDL window, running ShellInit first if need be. The three unnamed pointers are
// ignored. When a window is already open it is kept, and the title and position given here have no
// effect.
HRESULT ShellCreateWindow(const char* title, void*, void*, void*, int x, int y)
{
    if (gState.sdlWindow && gState.windowOpen)
        return S_OK;  // rebuilding the shell in the window it kept
    if (!gState.initialized) {
        HRESULT hr = ShellInit();
        if (FAILED(hr))
            return hr;
    }
    if (gState.sdlWindow) {  // logically closed earlier: make a fresh one
        SDL_DestroyWindow(gState.sdlWindow);
        gState.sdlWindow = nullptr;
    }
    gState.windowTitle = title ? title : "";
    // Kept as given, CW_USEDEFAULT included, because ShellChangeDevice centres the window only if
    // the caller left a coordinate open.
    gState.createX = x;
    gState.createY = y;
    // These attributes must be set before SDL_CreateWindow, as SDL uses them to choose the
    // window's pixel format; later changes would not reach this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (gState.fullScreenDesktop)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int px = (x == CW_USEDEFAULT) ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    const int py = (y == CW_USEDEFAULT) ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    gState.sdlWindow = SDL_CreateWindow(gState.windowTitle.c_str(), px, py, SHELL_BACKBUFFER_WIDTH,
                                        SHELL_BACKBUFFER_HEIGHT, flags);
    if (!gState.sdlWindow) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return E_FAIL;
    }
    SDL_SetWindowMinimumSize(gState.sdlWindow, SHELL_MIN_TRACK_SIZE, SHELL_MIN_TRACK_SIZE);
    ApplyCursorSettings();
    // SDL delivers typed characters as text events only while text input is on.
    SDL_StartTextInput();
    gState.windowOpen = true;
    gState.active = true;
    return S_OK;
}

// Null as soon as the window counts as closed, even though the SDL window may live on until
// ShellShutdown or the next ShellCreateWindow destroys it.
HWND ShellGetWindow() { return gState.windowOpen ? gState.sdlWindow : nullptr; }
gfx::Device* ShellGetDevice() { return gState.device; }
const ShellBackBufferDesc* ShellGetBackBufferDesc() { return &gState.backBuffer; }
ShellDeviceSettings ShellGetDeviceSettings() { return gState.deviceSettings; }
// The size of the back buffer, not of the window on screen. It goes with the coordinates that
// ShellWindowToBackBuffer returns.
RECT ShellGetClientRect()
{
    return RECT{0, 0, static_cast<LONG>(gState.backBuffer.width), static_cast<LONG>(gState.backBuffer.height)};
}
bool ShellIsActive() { return gState.active; }
bool ShellIsWindowed() { return !gState.fullScreenDesktop; }
int ShellGetExitCode() { return gState.exitCode; }
// While this is set ShellCheckReady refuses, so the loop has to clear it again on its way out.
void ShellSetInsideMainLoop(bool inside) { gState.insideMainLoop = inside; }
bool ShellIsTimePaused() { return gState.timePaused; }
bool ShellIsRenderingPaused() { return gState.renderingPaused; }

// ---------------------------------------------------------------- device

namespace kit {
// Builds the drawing device on the current GL context (defined beside the gfx binding).
gfx::Device* CreateDrawingDevice();
void DestroyDrawingDevice(gfx::Device* device);
void PresentDrawingDevice(gfx::Device* device, SDL_Window* window);
}  // namespace kit

// Takes the device down in reverse order of its making: render thread, lost and destroyed
// callbacks, drawing device, GL context. Without a context it does nothing, so it can be called at
// any stage of set-up.
static void ReleaseDevice()
{
    if (!gState.glContext)
        return;
    AppStopRenderThread();  // the context comes back to this thread before the device goes
    // Stopping the thread binds the context only if a thread was running. The callbacks and the
    // device's destruction need it bound in either case.
    SDL_GL_MakeCurrent(gState.sdlWindow, gState.glContext);
    // Makes ShellCheckReady refuse if a callback calls it.
    gState.insideDeviceCallback = true;
    if (gState.callbacks.deviceLost)
        gState.callbacks.deviceLost(gState.callbacks.deviceLostContext);
    if (gState.callbacks.deviceDestroyed)
        gState.callbacks.deviceDestroyed(gState.callbacks.deviceDestroyedContext);
    gState.insideDeviceCallback = false;
    // After the callbacks, which may still use the device to free what they made on it, and before
    // the context goes.
    kit::DestroyDrawingDevice(gState.device);
    gState.device = nullptr;
    SDL_GL_MakeCurrent(gState.sdlWindow, nullptr);
    SDL_GL_DeleteContext(gState.glContext);
    gState.glContext = nullptr;
}

static void ShowFailure(const std::wstring& text, const std::wstring& caption, HWND owner)
{
    if (gState.showMessageBoxes)
        kit::KitMessageBox(owner, text, caption, kit::kMbOk);
}

// Applies new settings in one of two ways. With a context present and no forced rebuild, the
// program only gets its lost and reset callbacks; otherwise the old device is released and a new
// context and device are built. In the second case a failure at any step leaves no context behind.
HRESULT ShellChangeDevice(const ShellDeviceSettings* newSettings, bool forceRecreate, bool fitWindowToMonitor)
{
    if (!newSettings)
        return E_INVALIDARG;
    if (!gState.sdlWindow || !gState.windowOpen)
        return E_FAIL;
    // A copy, so that the forced software flag doesn't show up in the caller's settings.
    ShellDeviceSettings settings = *newSettings;
    if (gState.forceSoftwareVertexProcessing)
        settings.behaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    // Fit the window to its monitor before a device exists in it.
    if (fitWindowToMonitor && settings.windowed && !gState.fullScreenDesktop && !gState.minimized) {
        const int display = SDL_GetWindowDisplayIndex(gState.sdlWindow);
        SDL_Rect bounds{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
            int top = 0, left = 0, bottom = 0, right = 0;
            // Some window systems can't report the borders; the window is then placed as if it had
            // none.
            if (SDL_GetWindowBordersSize(gState.sdlWindow, &top, &left, &bottom, &right) != 0)
                top = left = bottom = right = 0;
            RECT monitor{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
            RECT frame{left, top, right, bottom};
            RECT placed;
            const int bw = static_cast<int>(settings.backBufferWidth), bh = static_cast<int>(settings.backBufferHeight);
            // The window can't hold the game on this monitor, so the existing device goes too.
            // This message appears even when message boxes are switched off.
            if (FAILED(kit::FitWindowToMonitor(monitor, frame, bw, bh, &placed))) {
                char text[128];
                std::snprintf(text, sizeof text, "please set your screen size to at least %dx%d to run this game.",
                              bw, bh);
                kit::KitMessageBox(nullptr, kit::Widen(text), L"Incorrect Screen Size", kit::kMbOk);
                ReleaseDevice();
                return D3DERR_INVALIDDEVICE;
            }
            // The rectangle includes the borders, but SDL places a window by its drawing area, so
            // the left and top thickness are added back: 436 + 8 = 444 in the example at
            // FitWindowToMonitor. One open coordinate is enough to centre both.
            if (gState.createX == CW_USEDEFAULT || gState.createY == CW_USEDEFAULT)
                SDL_SetWindowPosition(gState.sdlWindow, placed.left + left, placed.top + top);
            SDL_SetWindowSize(gState.sdlWindow, bw, bh);
        }
    }

    const bool recreate = forceRecreate || !gState.glContext;
    if (!recreate) {
        // Same window and context: a reset with the new settings.
        gState.insideDeviceCallback = true;
        if (gState.callbacks.deviceLost)
            gState.callbacks.deviceLost(gState.callbacks.deviceLostContext);
        gState.deviceSettings = settings;
        HRESULT hr = S_OK;
        if (gState.callbacks.deviceReset)
            hr = gState.callbacks.deviceReset(gState.device, &gState.backBuffer, gState.callbacks.deviceResetContext);
        gState.insideDeviceCallback = false;
        return hr;
    }

    // The program hears that the old device is lost and destroyed before it is told of the new
    // one.
    ReleaseDevice();
    // Set before the outcome is known, so that ShellCheckReady doesn't try again after a failure.
    // ShellShutdown clears it.
    gState.deviceCreationAttempted = true;
    SDL_GLContext context = SDL_GL_CreateContext(gState.sdlWindow);
    if (!context) {
        std::fprintf(stderr, "OpenGL 3.3 context: %s\n", SDL_GetError());
        const std::wstring caption =
            gState.windowTitle.empty() ? std::wstring(L"DirectX Application") : kit::Widen(gState.windowTitle.c_str());
        ShowFailure(L"Incorrect version of Direct3D and/or D3DX.", caption, nullptr);
        gState.exitCode = 10;
        return SHELLERR_INCORRECTVERSION;
    }
    gState.glContext = context;
    SDL_GL_MakeCurrent(gState.sdlWindow, context);
    SDL_GL_SetSwapInterval(1);  // a zero wait between frames must not spin a core
    // Works only with the context bound, hence after SDL_GL_MakeCurrent. A null answer leaves the
    // previous text in place.
    if (const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
        gState.deviceStats = kit::Widen(renderer);
    gState.deviceSettings = settings;
    // Filled in before the callbacks run, since they receive a pointer to it.
    gState.backBuffer.width = settings.backBufferWidth;
    gState.backBuffer.height = settings.backBufferHeight;
    gState.device = kit::CreateDrawingDevice();
    gState.deviceLost = false;
    if (!gState.device) {
        // The context exists but cannot draw what the program needs (GL below 3.3, shaders refused).
        const std::wstring caption =
            gState.windowTitle.empty() ? std::wstring(L"DirectX Application") : kit::Widen(gState.windowTitle.c_str());
        ShowFailure(L"Incorrect version of Direct3D and/or D3DX.", caption, nullptr);
        // Undone by hand rather than through ReleaseDevice, which would report the loss of a
        // device the program never got.
        SDL_GL_MakeCurrent(gState.sdlWindow, nullptr);
        SDL_GL_DeleteContext(gState.glContext);
        gState.glContext = nullptr;
        gState.exitCode = 10;
        return SHELLERR_INCORRECTVERSION;
    }

    gState.insideDeviceCallback = true;
    HRESULT hr = S_OK;
    if (gState.callbacks.deviceCreated)
        hr = gState.callbacks.deviceCreated(gState.device, &gState.backBuffer, gState.callbacks.deviceCreatedContext);
    if (SUCCEEDED(hr) && gState.callbacks.deviceReset)
        hr = gState.callbacks.deviceReset(gState.device, &gState.backBuffer, gState.callbacks.deviceResetContext);
    gState.insideDeviceCallback = false;
    if (FAILED(hr)) {
        // insideDeviceCallback is cleared before this, since ReleaseDevice sets and clears it
        // around its own callbacks.
        ReleaseDevice();
        // An exit code that a callback has already set says more than 1 does, so it is kept.
        if (gState.exitCode == 0)
            gState.exitCode = 1;
        return hr;
    }
    return S_OK;
}

// Finds out what renders, lets the program accept or refuse it and edit the settings, then has
// ShellChangeDevice build the device. Without an open window it creates one with the default
// arguments.
HRESULT ShellCreateDevice(UINT adapterOrdinal, bool windowed, int width, int height,
                          LPSHELLCALLBACKISDEVICEACCEPTABLE isAcceptable,
                          LPSHELLCALLBACKMODIFYDEVICESETTINGS modifySettings, void* context)
{
    if (!gState.sdlWindow || !gState.windowOpen) {
        HRESULT hr = ShellCreateWindow();
        if (FAILED(hr))
            return hr;
    }
    gState.callbacks.isDeviceAcceptable = isAcceptable;
    gState.callbacks.modifyDeviceSettings = modifySettings;
    gState.callbacks.deviceSettingsContext = context;

    ShellDeviceSettings settings;
    settings.adapterOrdinal = adapterOrdinal;
    settings.windowed = windowed;
    // Zero or a negative size asks for the default back buffer size.
    settings.backBufferWidth = width > 0 ? static_cast<UINT>(width) : SHELL_BACKBUFFER_WIDTH;
    settings.backBufferHeight = height > 0 ? static_cast<UINT>(height) : SHELL_BACKBUFFER_HEIGHT;

    // The renderer is known only once a context exists; a software rasteriser counts as
    // the reference device. Probe with a throwaway context.
    ShellDeviceCaps caps;
    // SDL binds the context it creates, so glGetString can be asked straight away. If the probe
    // fails, caps keep their defaults and the failure is reported when ShellChangeDevice tries for
    // the real context.
    if (SDL_GLContext probe = SDL_GL_CreateContext(gState.sdlWindow)) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (renderer && (SDL_strstr(renderer, "llvmpipe") || SDL_strstr(renderer, "softpipe") ||
                         SDL_strstr(renderer, "Software")))
            caps.deviceType = D3DDEVTYPE_REF;
        SDL_GL_MakeCurrent(gState.sdlWindow, nullptr);
        SDL_GL_DeleteContext(probe);
    }
    gState.deviceCaps = caps;
    settings.deviceType = caps.deviceType;
    // A refusal counts as an attempt. Otherwise ShellCheckReady would go on to create a default
    // device that the program has just turned down.
    if (isAcceptable && !isAcceptable(caps, 0, 0, windowed, context)) {
        gState.deviceCreationAttempted = true;
        return E_FAIL;
    }
    // Runs last before creation and may change any field of the settings through the pointer;
    // returning false cancels.
    if (modifySettings && !modifySettings(&settings, caps, context)) {
        gState.deviceCreationAttempted = true;
        return E_FAIL;
    }
    return ShellChangeDevice(&settings, true, true);
}

static void SetExitCodeForFailure()
{
    // A more telling code stays: the 10 set for a failed GL context is not overwritten, while 0
    // and 11 become 1.
    if (gState.exitCode == 0 || gState.exitCode == 11)
        gState.exitCode = 1;
}

// Sees to it that a window and a device exist, and creates default ones if nobody has tried yet.
// Each failure leaves a non-zero exit code.
HRESULT ShellCheckReady()
{
    // Called from a device callback or from within the loop, this could build a device in the
    // middle of another one's set-up or use.
    if (gState.insideDeviceCallback || gState.insideMainLoop) {
        SetExitCodeForFailure();
        return E_FAIL;
    }
    if (!gState.glContext) {
        if (gState.deviceCreationAttempted) {
            SetExitCodeForFailure();
            return E_FAIL;
        }
        HRESULT hr = ShellCreateDevice(0, true, 0, 0, nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            SetExitCodeForFailure();
            return hr;
        }
    }
    // ShellShutdown clears initialized, and neither ShellCreateWindow nor ShellCreateDevice calls
    // ShellInit when the window was kept. After such a shutdown ShellInit has to be called again
    // for this test to pass.
    if (gState.initialized && ShellGetWindow() && gState.glContext)
        return S_OK;
    SetExitCodeForFailure();
    return E_FAIL;
}

// Closes the window and releases the device, or, with SHELL_KEEP_WINDOW_EXIT_CODE, releases the
// device alone and leaves both the window and the stored exit code as they are.
void ShellShutdown(int exitCode)
{
    if (exitCode != SHELL_KEEP_WINDOW_EXIT_CODE) {
        // Sent rather than posted, so the window procedure has dealt with the close while the
        // device still exists.
        if (ShellGetWindow())
            ShellSendMessage(WM_CLOSE);
        // After the close message, so this code wins over one set while the close was handled.
        gState.exitCode = exitCode;
    }
    ReleaseDevice();
    // The context was created on this window, so the window goes after it, and only if it really
    // counts as closed by now.
    if (exitCode != SHELL_KEEP_WINDOW_EXIT_CODE && gState.sdlWindow && !gState.windowOpen) {
        SDL_DestroyWindow(gState.sdlWindow);
        gState.sdlWindow = nullptr;
    }
    gState.initialized = false;
    // Lets ShellCheckReady create a device again.
    gState.deviceCreationAttempted = false;
}

// ---------------------------------------------------------------- pause and frames

void ShellPause(bool pauseTime, bool pauseRendering)
{
    // Pauses nest: after two calls with true, true and one with false, false both counts stand at
    // 1 and everything is still paused. Each call moves both counts, so an argument of false isn't
    // "leave as is" but takes one pause away.
    gState.pauseTimeCount += pauseTime ? 1 : -1;
    // A resume without a pause must not leave a debt, or the next real pause would only bring the
    // count back to 0 and stop nothing.
    if (gState.pauseTimeCount < 0)
        gState.pauseTimeCount = 0;
    gState.pauseRenderingCount += pauseRendering ? 1 : -1;
    if (gState.pauseRenderingCount < 0)
        gState.pauseRenderingCount = 0;

    // The render thread is stopped before the timer changes, so no frame reads the timer
    // while it is being stopped.
    if (gState.pauseRenderingCount > 0) {
        if (gState.hooks.stopRenderThread)
            gState.hooks.stopRenderThread();
        else
            AppStopRenderThread();
        gState.renderingPaused = true;
    }

    if (gState.pauseTimeCount > 0)
        TimerStop();
    else
        TimerStart();

    // The match clock is resumed only when this pause stopped it: a player's pause
    // (the match screen's menu) must survive a minimise, a restore or a focus change.
    if (gState.pauseTimeCount > 0) {
        // Without the isGameClockPaused hook the clock's state is unknown, so it counts as not
        // running and is left alone.
        const bool running = gState.hooks.isGameClockPaused ? !gState.hooks.isGameClockPaused() : false;
        if (running && gState.hooks.pauseGameClock) {
            gState.hooks.pauseGameClock();
            // Stays set through nested pauses: the second one finds the clock already paused and
            // skips this block, and the last resume still knows that the kit stopped it.
            gState.kitPausedGameClock = true;
        }
        gState.timePaused = true;
    } else {
        if (gState.kitPausedGameClock && gState.hooks.resumeGameClock)
            gState.hooks.resumeGameClock();
        gState.kitPausedGameClock = false;
        gState.timePaused = false;
    }

    // Last, so that a new render thread sees the finished state.
    if (gState.pauseRenderingCount == 0) {
        // Reached on each call that leaves the count at 0, even if rendering was never paused.
        // AppStartRenderThread returns at once when a thread runs already or the mode is off.
        gState.renderingPaused = false;
        if (gState.hooks.startRenderThread)
            gState.hooks.startRenderThread();
        else
            AppStartRenderThread();
    }
}

namespace {

// Seconds between two refreshes of the window's display (60 Hz when the display does not say).
double RefreshPeriod(double now)
{
    // Asked anew every two seconds, since the window may have moved to another display, and also
    // when the clock reads earlier than at the last check.
    if (gState.refreshCheckedAt < 0 || now - gState.refreshCheckedAt > 2.0 || now < gState.refreshCheckedAt) {
        SDL_DisplayMode mode{};
        const int display = gState.sdlWindow ? SDL_GetWindowDisplayIndex(gState.sdlWindow) : -1;
        const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
        // Rates outside 20 to 500 Hz, including the 0 of an unknown one, fall back to 60: 144 Hz
        // gives 6.9 ms, 0 gives 16.7 ms.
        gState.refreshPeriod = 1.0 / (hz >= 20 && hz <= 500 ? hz : 60);
        gState.refreshCheckedAt = now;
    }
    return gState.refreshPeriod;
}

// After a present: when the swap came back sooner than a refresh (no vsync on software
// renderers and virtual displays), wait out the rest, so no more frames than refreshes.
void PaceToRefresh()
{
    const double now = Now();
    const double period = RefreshPeriod(now);
    const double due = gState.lastPresentTime + period;
    // At 60 Hz with the last present at 1.000 and now at 1.004, the frame is due at 1.0167 and the
    // wait is 12.7 ms. The last test fails only if the clock went backwards, where the wait could
    // otherwise be very long.
    if (gState.lastPresentTime > 0 && now < due && due - now <= period) {
        kit::SleepSeconds(due - now);
        // The planned time, not the time after waking. A sleep that runs over would otherwise push
        // every later frame back a little more.
        gState.lastPresentTime = due;
    } else {
        gState.lastPresentTime = now;
    }
}

// Half a second after the last message (fades and hover changes settle) the picture changes
// only when something asks for a frame: a changed control or screen, a running fade, a caret
// blink or a timer shown on screen (ShellRequestNextFrame, ShellRequestFrameAt).
constexpr double kActiveSeconds = 0.5;
// With nothing to draw the loop still comes round this often for the network's reads and timers.
constexpr double kIdleWaitSeconds = 0.05;

bool PictureMayHaveChanged(double now)
{
    // Evaluated before the test below so that both kinds of request are used up by the same frame.
    // Left inside the condition, a set flag would skip it and the due time would cause a second
    // frame.
    const bool due = kit::FrameDueBy(now);
    if (kit::gNextFrameRequested.exchange(false, std::memory_order_relaxed) || due)
        return true;
    // Without the redraw-on-change setting each pass draws. Nothing drawn yet, or a clock that
    // went back, also calls for a frame.
    if (!gState.redrawOnlyOnChange || gState.lastDrawnTime < 0 || now < gState.lastDrawnTime)
        return true;
    return now - kit::gLastMessageTime.load(std::memory_order_relaxed) < kActiveSeconds;
}

}  // namespace

// How long the loop may wait for input before it has something to draw or to service.
int kit::IdleWaitMs(double now)
{
    double wait = kIdleWaitSeconds;
    // The shortest of the waits wins: the idle limit, the network's next need, the next due frame
    // and, shortly after a message, one refresh.
    if (gState.hooks.networkWaitMs)
        wait = std::min(wait, gState.hooks.networkWaitMs() / 1000.0);
    const double due = kit::gFrameDueAt.load(std::memory_order_relaxed);
    if (due >= 0)
        wait = std::min(wait, due - now);
    const double active = kit::gLastMessageTime.load(std::memory_order_relaxed) + kActiveSeconds;
    if (active > now)
        wait = std::min(wait, RefreshPeriod(now));
    // Rounded up so that the wait doesn't end just short of the due time, and at least 1 ms
    // because a due time already past gives a negative wait and the loop would spin. 16.67 ms
    // becomes 17.
    return std::max(1, static_cast<int>(std::ceil(wait * 1000.0)));
}


void ShellSetRedrawOnlyOnChange(bool on) { gState.redrawOnlyOnChange = on; }
// Can be called from any thread. It doesn't cut short a wait in progress; the request is seen when
// that wait ends, after 50 ms at most.
void ShellRequestNextFrame() { kit::gNextFrameRequested.store(true, std::memory_order_relaxed); }

void ShellRequestFrameAt(double absoluteTime)
{
    // Keeps the earliest time asked for: with 12.0 pending, 11.5 replaces it and 13.0 is dropped,
    // so whoever wanted 13.0 has to ask again when the earlier frame is drawn. If another thread
    // changes the value meanwhile, the exchange loads the new one into due and the comparison is
    // made again.
    double due = kit::gFrameDueAt.load(std::memory_order_relaxed);
    while ((due < 0 || absoluteTime < due) &&
           !kit::gFrameDueAt.compare_exchange_weak(due, absoluteTime, std::memory_order_relaxed)) {
    }
}

// Only looks; the request stays for PictureMayHaveChanged to take.
bool kit::NextFrameRequested() { return kit::gNextFrameRequested.load(std::memory_order_relaxed); }

bool kit::FrameDueBy(double now)
{
    double due = gFrameDueAt.load(std::memory_order_relaxed);
    // Taken once: what the frame drawn now still needs later it asks for again.
    while (due >= 0 && due <= now && !gFrameDueAt.compare_exchange_weak(due, -1.0, std::memory_order_relaxed)) {
    }
    // A successful exchange leaves the old value in due, so this is true for the caller that
    // cleared the request. With none pending, or one still ahead, the loop didn't run and the
    // answer is false.
    return due >= 0 && due <= now;
}

void ShellRenderFrame()
{
    if (!gState.sdlWindow || !gState.windowOpen || !gState.glContext)
        return;
    // An inactive window draws no more than an active one: only what changed.
    if (!PictureMayHaveChanged(Now()) && !gState.deviceLost && !gState.renderingPaused) {
        // Nothing to draw: wait for input, a frame asked for, or the network's next round.
        if (gState.queue.empty() && !gState.quitPosted) {
            kit::EnsureEvents();
            // The null pointer leaves the event in SDL's queue, where DrainSdlEvents finds it. If
            // messages already wait, the function returns without this wait so that they are
            // dispatched first.
            SDL_WaitEventTimeout(nullptr, kit::IdleWaitMs(Now()));
        }
        return;
    }
    // Slows the loop while drawing is useless or the window is in the background; with 50 ms per
    // pass an inactive window gets fewer than 20 frames a second.
    if (gState.deviceLost || gState.renderingPaused || !gState.active)
        kit::Sleep(50);

    const double time = ShellGetTime();
    float elapsed = static_cast<float>(time - gState.timer.lastFrameTime);
    // frameMove must not be handed negative time, should the clock step back.
    if (elapsed < 0)
        elapsed = 0;
    if (gState.constantFrameTime)
        elapsed = gState.timePerFrame;
    gState.timer.lastFrameTime = time;
    gState.elapsedTime = gState.timePaused ? 0.0f : elapsed;

    // A time pause stops the movement but not the drawing, so the picture can still change while
    // the match stands still.
    if (!gState.timePaused && gState.callbacks.frameMove)
        gState.callbacks.frameMove(time, gState.elapsedTime, gState.callbacks.frameMoveContext);

    if (!gState.renderingPaused) {
        if (gState.callbacks.frameRender)
            gState.callbacks.frameRender(gState.device, time, gState.elapsedTime,
                                         gState.callbacks.frameRenderContext);
        // The program's drawing goes into the back buffer first; this puts it into the window and
        // the swap then shows it.
        kit::PresentDrawingDevice(gState.device, gState.sdlWindow);  // scaled to fit the window
        SDL_GL_SwapWindow(gState.sdlWindow);
        PaceToRefresh();
        gState.lastDrawnTime = Now();
        ++gState.fpsFrames;
        const double abs = Now();
        // Divided by the real length of the span, which runs slightly over a second: 61 frames in
        // 1.02 s give 59.80 fps.
        if (abs - gState.fpsLastTime >= 1.0) {
            gState.fps = static_cast<float>(gState.fpsFrames / (abs - gState.fpsLastTime));
            gState.fpsLastTime = abs;
            gState.fpsFrames = 0;
            wchar_t buf[64];
            std::swprintf(buf, 64, L"%0.2f fps (%dx%d)", gState.fps, gState.backBuffer.width,
                          gState.backBuffer.height);
            gState.frameStats = buf;
        }
    }
}

namespace kit {
void AttachDrawingThread(gfx::Device* device);
void DetachDrawingThread(gfx::Device* device);
}  // namespace kit

// Binds the context to the calling thread. A GL context can be current on one thread at a time, so
// the thread that had it must have called ShellReleaseContext before. The drawing device is
// attached only once the binding has worked.
bool ShellAcquireContext()
{
    if (!gState.sdlWindow || !gState.glContext)
        return false;
    if (SDL_GL_MakeCurrent(gState.sdlWindow, gState.glContext) != 0)
        return false;
    kit::AttachDrawingThread(gState.device);
    return true;
}

void ShellReleaseContext()
{
    if (!gState.sdlWindow || !gState.glContext)
        return;
    // The reverse of ShellAcquireContext: the device lets go of the thread while the context is
    // still bound.
    kit::DetachDrawingThread(gState.device);
    SDL_GL_MakeCurrent(gState.sdlWindow, nullptr);
}

namespace {

// A warning the player may turn off for good; the choice is remembered in the settings file.
void WarnUnlessSkipped(const char* skipKey, const std::wstring& text, const std::wstring& caption)
{
    if (!gState.showMessageBoxes)
        return;
    platform::SettingsFile settings;
    settings.load();
    // A key that isn't there counts as 0, so the warning shows until the player has said no.
    if (settings.getInt(skipKey).value_or(0) != 0)
        return;
    const int reply = kit::KitMessageBox(ShellGetWindow(), text + L"\n\nDo you want to see this warning again?", caption,
                                         MB_YESNO | MB_ICONWARNING);
    // Only a plain No is remembered; any other way of leaving the box brings the warning back next
    // time.
    if (reply == IDNO) {
        settings.setInt(skipKey, 1);
        settings.save();
    }
}

void ShowReferenceWarning()
{
    WarnUnlessSkipped(kSkipReferenceWarning,
                      L"Switching to the reference rasterizer, a software device that implements\n"
                      L"the entire drawing feature set, but runs very slowly.",
                      L"Warning");
}

void ShowNoSoundWarning()
{
    WarnUnlessSkipped(kSkipSoundWarning, L"The sound output could not be opened. No sound will play.", L"Korvana");
}

}  // namespace

void ShellWarnSwitchingToReference()
{
    // Shown at most once. The mark is set before the box opens, so a second call made while it is
    // open does nothing, and a held warning counts as given too.
    if (gState.warnedReference)
        return;
    gState.warnedReference = true;
    if (gState.holdWarnings)
        gState.heldReference = true;
    else
        ShowReferenceWarning();
}

void ShellWarnNoSound()
{
    if (gState.warnedNoSound)
        return;
    gState.warnedNoSound = true;
    if (gState.holdWarnings)
        gState.heldNoSound = true;
    else
        ShowNoSoundWarning();
}

// From here until ShellEndWarningHold the warnings are only noted down.
void ShellHoldWarnings() { gState.holdWarnings = true; }

// Ends the hold and shows what was noted, calling beforeEach ahead of each box that really
// appears. With show false the noted warnings are dropped for good, as their marks stay set.
void ShellEndWarningHold(bool show, const std::function<void()>& beforeEach)
{
    const bool reference = gState.heldReference, noSound = gState.heldNoSound;
    // Cleared before any box opens, so a warning raised in the meantime is shown directly instead
    // of being noted with nobody left to show it.
    gState.holdWarnings = gState.heldReference = gState.heldNoSound = false;
    if (!show)
        return;
    // The device comes before the sound at start-up: so do their warnings.
    for (auto [held, warn] : {std::pair{reference, &ShowReferenceWarning}, std::pair{noSound, &ShowNoSoundWarning}}) {
        if (!held)
            continue;
        if (beforeEach)
            beforeEach();
        warn();
    }
}

// ---------------------------------------------------------------- input state

bool ShellIsKeyDown(UINT vk) { return vk < 256 && (gState.keys[vk] & 0x80) != 0; }

// True when the key is down and wasn't at the previous call for the same key. The call itself
// updates that memory, so of two callers asking about one press only the first gets true, and a
// release and new press between two calls go unseen.
bool ShellWasKeyPressed(UINT vk)
{
    if (vk >= 256)
        return false;
    const bool pressed = (gState.keys[vk] & 0x80) && !(gState.lastKeys[vk] & 0x80);
    gState.lastKeys[vk] = gState.keys[vk];
    return pressed;
}

bool ShellIsMouseButtonDown(UINT vb)
{
    switch (vb) {
    case VK_LBUTTON: return gState.mouseButtons[0];
    case VK_RBUTTON: return gState.mouseButtons[1];
    case VK_MBUTTON: return gState.mouseButtons[2];
    case VK_XBUTTON1: return gState.mouseButtons[3];
    case VK_XBUTTON2: return gState.mouseButtons[4];
    default: return false;
    }
}

// Lets mouse events keep coming while a drag leaves the window.
void ShellSetCapture()
{
    gState.capture = true;
    SDL_CaptureMouse(SDL_TRUE);
}

void ShellReleaseCapture()
{
    // Without a capture there is nothing to lose, so no WM_CAPTURECHANGED is queued.
    if (!gState.capture)
        return;
    gState.capture = false;
    SDL_CaptureMouse(SDL_FALSE);
    // The window learns that it lost the mouse, as after any end of a capture.
    gState.queue.push_back(WindowMessage{WM_CAPTURECHANGED, 0, 0});
}

bool ShellHasCapture() { return gState.capture; }

void ShellMinimizeWindow()
{
    if (!gState.sdlWindow)
        return;
    // Set before the call, so the mark already stands when the resulting window event is handled.
    gState.programMinimize = true;
    SDL_MinimizeWindow(gState.sdlWindow);
}

void ShellRestoreWindow()
{
    if (!gState.sdlWindow)
        return;
    gState.programRestore = true;
    SDL_RestoreWindow(gState.sdlWindow);
    kit::SettleProgramRestore(gState.sdlWindow);
}

void ShellFlashWindow()
{
    if (gState.sdlWindow)
        SDL_FlashWindow(gState.sdlWindow, SDL_FLASH_UNTIL_FOCUSED);
}

// Turns a window position into a back buffer position. With a 1600x900 drawable and a 1024x768
// buffer the scale is min(1.5625, 1.1719) = 1.1719 and the side bars are (1600 - 1200) / 2 = 200
// wide, so 800, 450 becomes 512, 384. Points on the bars come out outside the buffer.
POINT ShellWindowToBackBuffer(int x, int y)
{
    int w = SHELL_BACKBUFFER_WIDTH, h = SHELL_BACKBUFFER_HEIGHT;
    if (gState.sdlWindow)
        kit::GetDrawableSize(gState.sdlWindow, &w, &h);
    const int bw = gState.backBuffer.width ? static_cast<int>(gState.backBuffer.width) : SHELL_BACKBUFFER_WIDTH;
    const int bh = gState.backBuffer.height ? static_cast<int>(gState.backBuffer.height) : SHELL_BACKBUFFER_HEIGHT;
    // An empty drawable would make the scale 0 and the division below meaningless, so the point is
    // passed through.
    if (w <= 0 || h <= 0 || (w == bw && h == bh))
        return POINT{x, y};
    // The back buffer is scaled to fit and centred (letterboxed).
    const double scale = std::min(static_cast<double>(w) / bw, static_cast<double>(h) / bh);
    const double offX = (w - bw * scale) / 2, offY = (h - bh * scale) / 2;
    // floor, as a cast alone rounds towards zero and would move points just left of or above the
    // picture into its first column or row.
    return POINT{static_cast<LONG>(std::floor((x - offX) / scale)), static_cast<LONG>(std::floor((y - offY) / scale))};
}

// ---------------------------------------------------------------- message queue

void ShellPostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A post may come before ShellInit, and the event type has to be registered by then.
    kit::EnsureEvents();
    SDL_Event e{};
    e.type = kit::gPostedEventType;
    e.user.code = static_cast<Sint32>(message);
    // Both parameters travel as bare pointer-sized values. Anything they point to has to stay
    // alive until the message is handled, which is after this function has returned.
    e.user.data1 = reinterpret_cast<void*>(wParam);
    e.user.data2 = reinterpret_cast<void*>(lParam);
    SDL_PushEvent(&e);
}

void ShellPostQuitMessage(int exitCode)
{
    // A flag instead of a queue entry, which lets ShellPeekMessage hold it back until the queue is
    // empty. A second post before the first is taken replaces the code.
    gState.quitPosted = true;
    gState.quitCode = exitCode;
}

static void DrainSdlEvents()
{
    kit::EnsureEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e))
        ShellTranslateEvent(&e);
}

bool ShellPeekMessage(WindowMessage* message, bool remove)
{
    // SDL is asked only when the kit's own queue has run dry, so older messages go first.
    if (gState.queue.empty())
        DrainSdlEvents();
    if (gState.queue.empty()) {
        if (!gState.quitPosted)
            return false;
        // As on Windows, the quit message comes after everything else that was waiting.
        if (message)
            *message = WindowMessage{WM_QUIT, static_cast<WPARAM>(gState.quitCode), 0};
        // A peek without removal leaves the quit pending, and the next call reports it again.
        if (remove)
            gState.quitPosted = false;
        return true;
    }
    if (message)
        *message = gState.queue.front();
    if (remove)
        gState.queue.pop_front();
    return true;
}

LRESULT ShellDispatchMessage(const WindowMessage& m)
{
    // The quit message is meant for the loop and has no window to go to.
    if (m.message == WM_QUIT)
        return 0;
    // Keeps the picture drawing for the next half second, see PictureMayHaveChanged.
    kit::gLastMessageTime.store(Now(), std::memory_order_relaxed);
    return ShellWindowProc(ShellGetWindow(), m.message, m.wParam, m.lParam);
}

LRESULT ShellSendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Goes straight to the window procedure, past the queue, and returns its result. It doesn't
    // count as input, so on its own it keeps no frames coming.
    return ShellWindowProc(ShellGetWindow(), message, wParam, lParam);
}

// Takes the messages from first to last, both included, out of the queue and hands them to keep in
// their old order; an empty keep discards them. The others stay in order.
void ShellTakeQueuedMessages(UINT first, UINT last, const std::function<void(const WindowMessage&)>& keep)
{
    // Messages still waiting in SDL's queue would otherwise be missed.
    DrainSdlEvents();
    std::deque<WindowMessage> rest;
    std::deque<WindowMessage> taken;
    for (const auto& m : gState.queue) {
        if (m.message >= first && m.message <= last)
            taken.push_back(m);
        else
            rest.push_back(m);
    }
    // The queue is complete again before keep runs, and the loop below walks a local list, so keep
    // may add to the queue.
    gState.queue.swap(rest);
    if (keep)
        for (const auto& m : taken)
            keep(m);
}

void ShellWaitForMessages(DWORD timeoutMs, DWORD wakeMask)
{
    // An empty mask means a plain sleep that input doesn't shorten. Any other mask wakes on
    // whatever event comes, without telling the kinds apart.
    if (wakeMask == 0) {
        if (timeoutMs > 0)
            kit::Sleep(timeoutMs);
        return;
    }
    // Something is already there to handle, and SDL doesn't know of it: waiting would delay it by
    // up to the whole timeout.
    if (!gState.queue.empty() || gState.quitPosted)
        return;
    kit::EnsureEvents();
    // The event stays in SDL's queue for the next peek. A timeout with all bits set becomes -1,
    // with which SDL waits without limit.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeoutMs));
}
