#pragma once

// The 3D application kit: the window, the GL context behind the drawing device,
// frame timing with pause, the key and mouse tables, and the translation of SDL
// events into window messages. The program runs its own main loop; the kit only
// offers the operations below (all on the main thread unless noted).

#include "kit/Messages.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>

namespace gfx {
class Device;
}

// ---- constants ----
constexpr int SHELL_KEEP_WINDOW_EXIT_CODE = 777777;   // ShellShutdown: keep the window for a rebuild
constexpr int SHELL_MIN_TRACK_SIZE = 200;
constexpr double SHELL_SINGLE_STEP_FRAME_TIME = 0.0333;
constexpr int SHELL_BACKBUFFER_WIDTH = 1024;
constexpr int SHELL_BACKBUFFER_HEIGHT = 768;
constexpr const char* SHELL_WINDOW_CLASS = "Direct3DWindowClass";
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);   // ShellCreateWindow: the system picks the place

// Result codes the kit reports.
constexpr HRESULT D3DERR_INVALIDDEVICE = static_cast<HRESULT>(0x8876086Bu);
constexpr HRESULT SHELLERR_NODIRECT3D = static_cast<HRESULT>(0x80040901u);        // no device API
constexpr HRESULT SHELLERR_INCORRECTVERSION = static_cast<HRESULT>(0x80040909u);  // wrong GL version

// Device creation flags and types, as the device settings callback sees them.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
enum ShellDeviceType : int { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

// What the device can do (filled from the GL renderer).
struct ShellDeviceCaps {
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    DWORD vertexShaderVersion = 0xFFFE0300;   // D3DVS_VERSION(3,0)
    ShellDeviceType deviceType = D3DDEVTYPE_HAL;
};

// The settings of the device the kit makes (or made).
struct ShellDeviceSettings {
    UINT adapterOrdinal = 0;
    ShellDeviceType deviceType = D3DDEVTYPE_HAL;
    DWORD behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    UINT backBufferWidth = SHELL_BACKBUFFER_WIDTH;
    UINT backBufferHeight = SHELL_BACKBUFFER_HEIGHT;
    bool windowed = true;
};

// The back buffer as drawing code sees it: always the logical 1024x768 size.
struct ShellBackBufferDesc {
    UINT width = 0;
    UINT height = 0;
};

// ---- callbacks the program registers (each with a context pointer) ----
using LPSHELLCALLBACKISDEVICEACCEPTABLE = bool (*)(const ShellDeviceCaps& caps, int adapterFormat,
                                                   int backBufferFormat, bool windowed, void* context);
using LPSHELLCALLBACKMODIFYDEVICESETTINGS = bool (*)(ShellDeviceSettings* settings, const ShellDeviceCaps& caps,
                                                     void* context);
using LPSHELLCALLBACKDEVICECREATED = HRESULT (*)(gfx::Device* device, const ShellBackBufferDesc* desc,
                                                 void* context);
using LPSHELLCALLBACKDEVICERESET = HRESULT (*)(gfx::Device* device, const ShellBackBufferDesc* desc,
                                               void* context);
using LPSHELLCALLBACKDEVICELOST = void (*)(void* context);
using LPSHELLCALLBACKDEVICEDESTROYED = void (*)(void* context);
using LPSHELLCALLBACKFRAMEMOVE = void (*)(double time, float elapsedTime, void* context);
using LPSHELLCALLBACKFRAMERENDER = void (*)(gfx::Device* device, double time, float elapsedTime, void* context);
using LPSHELLCALLBACKKEYBOARD = void (*)(UINT virtualKey, bool keyDown, bool altDown, void* context);
using LPSHELLCALLBACKMOUSE = void (*)(bool left, bool right, bool middle, bool side1, bool side2, int wheelDelta,
                                      int x, int y, void* context);
using LPSHELLCALLBACKMSGPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           bool* noFurtherProcessing, void* context);

void ShellSetDeviceCreatedCallback(LPSHELLCALLBACKDEVICECREATED callback, void* context = nullptr);
void ShellSetDeviceResetCallback(LPSHELLCALLBACKDEVICERESET callback, void* context = nullptr);
void ShellSetDeviceLostCallback(LPSHELLCALLBACKDEVICELOST callback, void* context = nullptr);
void ShellSetDeviceDestroyedCallback(LPSHELLCALLBACKDEVICEDESTROYED callback, void* context = nullptr);
void ShellSetWindowMsgCallback(LPSHELLCALLBACKMSGPROC callback, void* context = nullptr);
void ShellSetKeyboardCallback(LPSHELLCALLBACKKEYBOARD callback, void* context = nullptr);
void ShellSetMouseCallback(LPSHELLCALLBACKMOUSE callback, bool includeMouseMove = false, void* context = nullptr);
void ShellSetFrameRenderCallback(LPSHELLCALLBACKFRAMERENDER callback, void* context = nullptr);
void ShellSetFrameMoveCallback(LPSHELLCALLBACKFRAMEMOVE callback, void* context = nullptr);

// The operations of higher layers that the kit calls (the application shell registers them;
// the kit sits below the match engine, the settings store and the render thread).
struct ShellAppHooks {
    std::function<void()> startRenderThread;      // AppStartRenderThread
    std::function<void()> stopRenderThread;       // AppStopRenderThread (synchronous)
    std::function<void()> pauseGameClock;         // RkSimpleGame::pause on gGame
    std::function<void()> resumeGameClock;        // RkSimpleGame::resume on gGame
    std::function<bool()> isGameClockPaused;
    std::function<void()> stepGameOnce;           // Game::tick (the single-step hot key)
    std::function<bool()> isSoftwareVertexProcessing;
    // How soon the network wants its next round, in ms (a handshake or traffic in progress
    // asks for a few): a menu at rest waits no longer than that for input.
    std::function<unsigned()> networkWaitMs;
};
void ShellSetAppHooks(const ShellAppHooks& hooks);

// ---- set-up and tear-down ----
HRESULT ShellInit(bool parseCommandLine = true, bool handleDefaultHotKeys = true, bool showMessageBoxes = true,
                  bool handleAltEnter = true);
void ShellSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
void ShellSetConstantFrameTime(bool constantFrameTime, float timePerFrame = 0.0333f);
// Desktop full screen: the window covers the display and the 1024x768 back buffer is scaled to fit.
// Asked for before the window exists; applied when it is made.
void ShellSetFullScreenDesktop(bool fullScreen);
bool ShellIsFullScreenDesktop();
HRESULT ShellCreateWindow(const char* title = "Direct3D Window", void* instance = nullptr, void* icon = nullptr,
                          void* menu = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT);
HRESULT ShellCreateDevice(UINT adapterOrdinal = 0, bool windowed = true, int suggestedWidth = 0,
                          int suggestedHeight = 0, LPSHELLCALLBACKISDEVICEACCEPTABLE isAcceptable = nullptr,
                          LPSHELLCALLBACKMODIFYDEVICESETTINGS modifySettings = nullptr, void* context = nullptr);
HRESULT ShellChangeDevice(const ShellDeviceSettings* newSettings, bool forceRecreate, bool fitWindowToMonitor);
HRESULT ShellCheckReady();
void ShellSetInsideMainLoop(bool inside);
void ShellShutdown(int exitCode = 0);
int ShellGetExitCode();

// ---- frames and time ----
void ShellRenderFrame();
// With on, ShellRenderFrame draws only when the picture may have changed (a message was
// dispatched lately, or a frame was asked for) and otherwise waits for input for a while.
// The main loop sets it outside a match.
void ShellSetRedrawOnlyOnChange(bool on);
// The picture changed, or changes by itself (a fade in progress): the next frame is drawn
// even when nothing else happened.
void ShellRequestNextFrame();
// The picture will change by itself at this time of ShellGetAbsoluteTime (a caret blink, a
// fade's start): a frame is drawn then. The earliest of several requests holds; what changes
// later asks again while that frame is drawn.
void ShellRequestFrameAt(double absoluteTime);
void ShellPause(bool pauseTime, bool pauseRendering);
bool ShellIsTimePaused();
bool ShellIsRenderingPaused();
double ShellGetTime();            // the kit's time: frozen while time is paused
double ShellGetAbsoluteTime();    // monotonic seconds (platform/Clock.h, which tests can replace)
float ShellGetElapsedTime();      // seconds of the last frame
float ShellGetFps();
const wchar_t* ShellGetFrameStats();
const wchar_t* ShellGetDeviceStats();

// ---- state ----
HWND ShellGetWindow();
gfx::Device* ShellGetDevice();
const ShellBackBufferDesc* ShellGetBackBufferDesc();
ShellDeviceSettings ShellGetDeviceSettings();
RECT ShellGetClientRect();
bool ShellIsActive();
bool ShellIsWindowed();
bool ShellIsKeyDown(UINT virtualKey);      // from the window procedure's key table
bool ShellWasKeyPressed(UINT virtualKey);  // pressed since the last query
bool ShellIsMouseButtonDown(UINT virtualButton);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1/2

// ---- window messages ----
// The kit's window procedure: the key and mouse tables, the program's message callback, then the
// kit's own handling. Main thread only.
LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window procedure at once (SendMessage).
LRESULT ShellSendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues a message for the main thread; safe from any thread (PostMessage).
void ShellPostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Posts WM_QUIT (the window procedure does so when the window is destroyed).
void ShellPostQuitMessage(int exitCode = 0);
// Takes the next message off the queue (translating waiting SDL events first); false when none waits.
bool ShellPeekMessage(WindowMessage* message, bool remove = true);
// Dispatches a taken message to the window procedure (WM_QUIT is not dispatched).
LRESULT ShellDispatchMessage(const WindowMessage& message);
// Removes every queued message in [first, last] and hands each to keep (may be null: dropped).
void ShellTakeQueuedMessages(UINT first, UINT last, const std::function<void(const WindowMessage&)>& keep);
// Waits until the time-out ends or, with a nonzero mask, until input arrives (MsgWaitForMultipleObjects).
void ShellWaitForMessages(DWORD timeoutMs, DWORD wakeMask);
// Turns a raw SDL event (as a pointer to SDL_Event) into zero or more queued messages.
void ShellTranslateEvent(const void* sdlEvent);

// ---- mouse capture, cursor, window actions ----
void ShellSetCapture();
void ShellReleaseCapture();
bool ShellHasCapture();
void ShellMinimizeWindow();
void ShellRestoreWindow();
void ShellFlashWindow();
// Maps a point in window pixels to the 1024x768 back buffer.
POINT ShellWindowToBackBuffer(int x, int y);

// ---- GL context hand-over between the main thread and the render thread ----
// Makes the device's context current on the calling thread (false when there is none).
bool ShellAcquireContext();
// Releases the context from the calling thread so another thread may take it.
void ShellReleaseContext();

// Warns once per run that drawing is in software, unless the player chose not to see the
// warning again (the settings value below, 1 = skip).
void ShellWarnSwitchingToReference();
constexpr const char* kSkipReferenceWarning = "SkipReferenceWarning";

// Warns once per run that the sound output could not be opened, unless the player chose not
// to see the warning again (the settings value below, 1 = skip).
void ShellWarnNoSound();
constexpr const char* kSkipSoundWarning = "SkipSoundWarning";

// From ShellHoldWarnings on, the two warnings above wait instead of showing, so that the
// program can draw its picture behind them; ShellEndWarningHold shows the ones that waited,
// in the order they came, calling beforeEach before each (to draw: a box leaves its image on
// a window nobody redraws), or forgets them, for a start that failed.
void ShellHoldWarnings();
void ShellEndWarningHold(bool show, const std::function<void()>& beforeEach = {});
