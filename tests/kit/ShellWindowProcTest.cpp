/*
 * Sends window messages straight to ShellWindowProc and checks the key and button tables, the
 * pause counts, the hot keys and the program's right to stop a message. A recording callback notes
 * what reaches the program and what the key table says at that moment. The second group starts one
 * step earlier: it translates SDL window events, then peeks and dispatches the messages, so that
 * the question before a minimise is tested along the whole path. Callback records are globals,
 * since the callbacks are plain functions, and are cleared before use.
 */
#include "kit/Shell.h"
#include "kit/ShellState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The Ctrl state is read inside the callback, because reading it after the call couldn't show
// whether the table was updated first.
struct Seen {
    UINT message;
    bool controlDownAtMessage;
};
std::vector<Seen> gSeen;
bool gStopSize = false;

LRESULT RecordingMsgProc(HWND, UINT message, WPARAM wParam, LPARAM, bool* stop, void*)
{
    gSeen.push_back({message, ShellIsKeyDown(VK_CONTROL)});
    if (gStopSize && message == WM_SIZE && wParam == SIZE_MINIMIZED)
        *stop = true;
    return 0;
}

struct WindowProcFixture : ::testing::Test {
    int steps = 0;
    void SetUp() override
    {
        kit::ResetStateForTest();
        gSeen.clear();
        gStopSize = false;
        ShellSetWindowMsgCallback(RecordingMsgProc);
        ShellAppHooks hooks;
        // Rendering pauses call these two, and no render thread runs here, so they do nothing.
        hooks.startRenderThread = [] {};
        hooks.stopRenderThread = [] {};
        hooks.stepGameOnce = [this] { ++steps; };
        ShellSetAppHooks(hooks);
    }
    void TearDown() override
    {
        ShellSetAppHooks(ShellAppHooks{});
        kit::ResetStateForTest();
    }
    // Builds a key message's lParam: a repeat count of 1 in the low word, the scan code from bit
    // 16, then the flags. A release also sets the repeat bit, which says the key was down before.
    static LPARAM keyParam(bool extended = false, bool up = false, LPARAM scan = 0)
    {
        return 1 | (scan << 16) | (extended ? KF_EXTENDED_BIT : 0) | (up ? (KF_UP_BIT | KF_REPEAT_BIT) : 0);
    }
};

TEST_F(WindowProcFixture, KeyTableIsUpdatedBeforeTheMessageCallback)
{
    // VK_CONTROL doesn't tell left from right; the extended bit does. Without it the left key is
    // meant, with it the right.
    ShellWindowProc(nullptr, WM_KEYDOWN, VK_CONTROL, keyParam());
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_TRUE(gSeen[0].controlDownAtMessage);
    EXPECT_TRUE(ShellIsKeyDown(VK_LCONTROL));

    // Both Ctrl keys down, the left one released: Ctrl is still held.
    ShellWindowProc(nullptr, WM_KEYDOWN, VK_CONTROL, keyParam(true));
    ShellWindowProc(nullptr, WM_KEYUP, VK_CONTROL, keyParam(false, true));
    EXPECT_TRUE(ShellIsKeyDown(VK_CONTROL));
    EXPECT_TRUE(ShellIsKeyDown(VK_RCONTROL));
    EXPECT_FALSE(ShellIsKeyDown(VK_LCONTROL));
    ShellWindowProc(nullptr, WM_KEYUP, VK_CONTROL, keyParam(true, true));
    EXPECT_FALSE(ShellIsKeyDown(VK_CONTROL));
}

// The time count goes to 1 at the minimise, back to 0 at the maximise, and stays 0 at the restore
// that follows, so the pause is released once.
TEST_F(WindowProcFixture, MinimiseAndRestorePauseAndResumeBoth)
{
    ShellWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(kit::State().pauseTimeCount, 1);
    EXPECT_EQ(kit::State().pauseRenderingCount, 1);
    EXPECT_TRUE(kit::State().minimized);
    ShellWindowProc(nullptr, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1024, 768));  // the minimising pause holds
    EXPECT_EQ(kit::State().pauseTimeCount, 0);
    ShellWindowProc(nullptr, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
    EXPECT_EQ(kit::State().pauseTimeCount, 0);
    EXPECT_FALSE(kit::State().maximized);
    EXPECT_FALSE(ShellIsTimePaused());
}

// With stop set by the callback, the minimise neither pauses nor marks the window as minimised.
TEST_F(WindowProcFixture, StopFlagSkipsTheKitsOwnHandling)
{
    gStopSize = true;
    ShellWindowProc(nullptr, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(kit::State().pauseTimeCount, 0);
    EXPECT_FALSE(kit::State().minimized);
}

TEST_F(WindowProcFixture, DefaultHotKeysDoNothingWhenOff)
{
    ShellPause(true, false);  // time paused, so a step key would step
    for (WPARAM key : {WPARAM(VK_PAUSE), WPARAM(VK_ESCAPE), WPARAM(VK_F3), WPARAM(VK_F8), WPARAM(VK_ADD),
                       WPARAM(VK_OEM_PLUS), WPARAM(0x2B)})
        ShellWindowProc(nullptr, WM_KEYDOWN, key, keyParam());
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(ShellIsTimePaused());
    EXPECT_FALSE(kit::State().quitPosted);  // Escape closed nothing
    EXPECT_EQ(gSeen.size(), 7u);            // every key reached the program

    // The time pause from above still holds, so the same key now steps the game exactly once.
    kit::State().handleDefaultHotKeys = true;
    ShellWindowProc(nullptr, WM_KEYDOWN, VK_ADD, keyParam());
    EXPECT_EQ(steps, 1);
}

TEST_F(WindowProcFixture, MouseMessagesUpdateButtonTable)
{
    ShellWindowProc(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 20));
    EXPECT_TRUE(ShellIsMouseButtonDown(VK_RBUTTON));
    EXPECT_FALSE(ShellIsMouseButtonDown(VK_LBUTTON));
    ShellWindowProc(nullptr, WM_RBUTTONUP, 0, MAKELPARAM(10, 20));
    EXPECT_FALSE(ShellIsMouseButtonDown(VK_RBUTTON));
    // WM_XBUTTONDOWN serves both side buttons; the high word of wParam says which one.
    ShellWindowProc(nullptr, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    EXPECT_TRUE(ShellIsMouseButtonDown(VK_XBUTTON1));
}

}  // namespace

#include <SDL.h>

namespace {

bool gRefuseMinimize = false;
std::vector<UINT> gSysMessages;
LRESULT RefusingMsgProc(HWND, UINT message, WPARAM wParam, LPARAM, bool* stop, void*)
{
    // Puts both kinds in one list: a command as its own value, a size as 0x5000 plus its wParam.
    // SC_MINIMIZE is 0xF020 and a minimised size becomes 0x5001, so they can't be confused.
    if (message == WM_SYSCOMMAND || message == WM_SIZE)
        gSysMessages.push_back(message == WM_SYSCOMMAND ? static_cast<UINT>(wParam) : 0x5000 + static_cast<UINT>(wParam));
    if (message == WM_SYSCOMMAND && wParam == SC_MINIMIZE && gRefuseMinimize)
        *stop = true;
    return 0;
}

SDL_Event WindowEvent(Uint8 ev)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = ev;
    return e;
}

// Each message is dispatched before the next is peeked, so the answer to SC_MINIMIZE is known
// before the WM_SIZE behind it would be taken.
void Pump()
{
    WindowMessage m;
    while (ShellPeekMessage(&m, true))
        ShellDispatchMessage(m);
}

// A minimise by the user is asked first; a refusal leaves the program unminimised and unpaused.
TEST(MinimiseRequests, UserMinimiseIsAskedAndMayBeRefused)
{
    struct Case {
        bool refuse;
        bool programMinimize;
        std::vector<UINT> seen;
        int pauseCount;
    };
    const Case cases[] = {
        {false, false, {SC_MINIMIZE, 0x5000 + SIZE_MINIMIZED}, 1},
        {true, false, {SC_MINIMIZE}, 0},
        {false, true, {0x5000 + SIZE_MINIMIZED}, 1},  // the program's own minimise asks nothing
    };
    for (const Case& c : cases) {
        // A minimise accepted in one case would otherwise carry its pause count into the next.
        kit::ResetStateForTest();
        ShellSetAppHooks(ShellAppHooks{});
        ShellSetWindowMsgCallback(RefusingMsgProc);
        gSysMessages.clear();
        gRefuseMinimize = c.refuse;
        kit::State().programMinimize = c.programMinimize;
        SDL_Event e = WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
        ShellTranslateEvent(&e);
        Pump();
        EXPECT_EQ(gSysMessages, c.seen);
        EXPECT_EQ(kit::State().pauseRenderingCount, c.pauseCount);
        EXPECT_EQ(kit::State().minimized, c.pauseCount == 1);
    }
    // After an accepted minimise, the user's restore is asked too.
    gSysMessages.clear();
    // Nothing was reset after the last case, so its minimise still holds with a count of 1, which
    // this restore takes back to 0.
    SDL_Event e = WindowEvent(SDL_WINDOWEVENT_RESTORED);
    ShellTranslateEvent(&e);
    Pump();
    EXPECT_EQ(gSysMessages, (std::vector<UINT>{SC_RESTORE, 0x5000 + SIZE_RESTORED}));
    EXPECT_EQ(kit::State().pauseRenderingCount, 0);
    ShellSetWindowMsgCallback(nullptr);
    kit::ResetStateForTest();
}

}  // namespace
