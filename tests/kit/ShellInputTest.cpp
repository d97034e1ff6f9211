/*
 * Feeds hand-made SDL events to the kit and checks the Win32-style messages that come out. Events
 * go in through ShellTranslateEvent, or messages straight in through ShellPostMessage; both end in
 * one queue, which drain() empties in delivery order. The fixture starts each test with a fresh
 * kit state, since queue and window flags outlive a single call. The tests create no window and
 * dispatch nothing, so they pin down translation and queueing alone.
 */
#include "kit/Shell.h"
#include "kit/ShellState.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

struct InputFixture : ::testing::Test {
    void SetUp() override
    {
        kit::ResetStateForTest();
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        // SDL's event queue is separate from the kit's state, so events left in it by an earlier
        // test have to be flushed on their own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { kit::ResetStateForTest(); }

    // Takes messages until the queue reports none, so a second call returns only what was queued
    // after the first.
    std::vector<WindowMessage> drain()
    {
        std::vector<WindowMessage> out;
        WindowMessage m;
        while (ShellPeekMessage(&m, true))
            out.push_back(m);
        return out;
    }

    // Builds a key event with the pressed state derived from the type. The scancode stays zero, so
    // the expected messages have to follow from the key symbol and modifiers alone.
    static SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        return e;
    }
};

TEST_F(InputFixture, KeysBecomeKeyMessagesWithCharactersForControlKeys)
{
    // The messages one key press must give, as message and wParam pairs in queue order.
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        std::vector<std::pair<UINT, WPARAM>> messages;
    };
    // Ctrl with a letter gives the letter's place in the alphabet as its character: D is the 4th,
    // so 4, and V the 22nd, so 22. Alt turns the press into WM_SYSKEYDOWN with no character, and
    // F10 does so even without Alt.
    const Case cases[] = {
        {SDLK_a, 0, {{WM_KEYDOWN, 'A'}}},  // its character comes from text input
        {SDLK_7, 0, {{WM_KEYDOWN, '7'}}},
        {SDLK_RETURN, 0, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}}},
        {SDLK_KP_ENTER, 0, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}}},
        {SDLK_ESCAPE, 0, {{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}}},
        {SDLK_BACKSPACE, 0, {{WM_KEYDOWN, VK_BACK}, {WM_CHAR, 8}}},
        {SDLK_TAB, 0, {{WM_KEYDOWN, VK_TAB}, {WM_CHAR, 9}}},
        {SDLK_d, KMOD_LCTRL, {{WM_KEYDOWN, 'D'}, {WM_CHAR, 4}}},
        {SDLK_v, KMOD_RCTRL, {{WM_KEYDOWN, 'V'}, {WM_CHAR, 22}}},
        {SDLK_x, KMOD_LALT, {{WM_SYSKEYDOWN, 'X'}}},
        {SDLK_F10, 0, {{WM_SYSKEYDOWN, VK_F10}}},
        {SDLK_F4, 0, {{WM_KEYDOWN, VK_F4}}},
        {SDLK_PAGEUP, 0, {{WM_KEYDOWN, VK_PRIOR}}},
        {SDLK_DELETE, 0, {{WM_KEYDOWN, VK_DELETE}}},
        {SDLK_KP_PLUS, 0, {{WM_KEYDOWN, VK_ADD}}},
        {SDLK_EQUALS, 0, {{WM_KEYDOWN, VK_OEM_PLUS}}},
        {SDLK_RSHIFT, KMOD_RSHIFT, {{WM_KEYDOWN, VK_SHIFT}}},
    };
    // The kit is not reset between cases and no key is released, so modifiers must be read from
    // each event: F4 after Alt+X is still a plain WM_KEYDOWN.
    for (const Case& c : cases) {
        SDL_Event e = key(SDL_KEYDOWN, c.sym, c.mod);
        ShellTranslateEvent(&e);
        const auto got = drain();
        SCOPED_TRACE(testing::Message() << "key " << c.sym);
        // The sizes must match before the loop indexes both lists. A mismatch ends the whole test,
        // leaving the later keys unchecked.
        ASSERT_EQ(got.size(), c.messages.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].message, c.messages[i].first);
            EXPECT_EQ(got[i].wParam, c.messages[i].second);
        }
    }
}

TEST_F(InputFixture, KeyParametersCarryRepeatReleaseAndExtendedBits)
{
    SDL_Event down = key(SDL_KEYDOWN, SDLK_LEFT);
    SDL_Event again = key(SDL_KEYDOWN, SDLK_LEFT, 0, 1);
    SDL_Event up = key(SDL_KEYUP, SDLK_LEFT);
    ShellTranslateEvent(&down);
    ShellTranslateEvent(&again);
    ShellTranslateEvent(&up);
    const auto got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].lParam & KF_REPEAT_BIT, 0);
    EXPECT_NE(got[0].lParam & KF_EXTENDED_BIT, 0);
    EXPECT_NE(got[1].lParam & KF_REPEAT_BIT, 0);  // auto-repeat
    EXPECT_EQ(got[2].message, WM_KEYUP);
    EXPECT_NE(got[2].lParam & KF_UP_BIT, 0);
    EXPECT_EQ(got[0].lParam & 0xFFFF, 1);  // repeat count
}

TEST_F(InputFixture, TextInputBecomesUtf16Characters)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // "aé€" and U+1F600, which needs a surrogate pair; a stray continuation byte is skipped.
    const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80";
    // Copies the terminating zero too, which marks the end of the text for the translation.
    std::memcpy(e.text.text, text, sizeof text);
    ShellTranslateEvent(&e);
    std::vector<WPARAM> units;
    for (const auto& m : drain()) {
        EXPECT_EQ(m.message, WM_CHAR);
        units.push_back(m.wParam);
    }
    // One message per UTF-16 unit. For U+1F600, subtracting 0x10000 leaves 0xF600; its upper ten
    // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    EXPECT_EQ(units, (std::vector<WPARAM>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
}

TEST_F(InputFixture, MouseButtonsWheelAndDoubleClicks)
{
    // The same event is changed and sent again, so fields not set anew, such as the position,
    // carry over to the next step.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = 100;
    e.button.y = 200;
    ShellTranslateEvent(&e);
    e.button.clicks = 2;
    ShellTranslateEvent(&e);
    e.button.clicks = 3;  // a third click is a plain press again
    ShellTranslateEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_RIGHT;
    ShellTranslateEvent(&e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_X2;
    e.button.clicks = 1;
    ShellTranslateEvent(&e);

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -1;
    w.wheel.preciseY = -1.0f;
    ShellTranslateEvent(&w);
    // The whole-notch field y still holds -1 here, so the expected upward step can only come from
    // preciseY. Two halves add up to one notch, a delta of 120, and the first half queues no
    // message.
    w.wheel.preciseY = 0.5f;  // half a notch: nothing yet
    ShellTranslateEvent(&w);
    ShellTranslateEvent(&w);  // the second half completes one notch up

    const auto got = drain();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 200);
    EXPECT_EQ(got[1].message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(got[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[3].message, WM_RBUTTONUP);
    EXPECT_EQ(got[4].message, WM_XBUTTONDOWN);
    EXPECT_EQ(GET_XBUTTON_WPARAM(got[4].wParam), XBUTTON2);
    EXPECT_EQ(got[5].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[5].wParam), -120);
    EXPECT_EQ(got[6].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[6].wParam), 120);
}

TEST_F(InputFixture, WindowEventsAndQuitRequests)
{
    auto window = [](Uint8 ev) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = ev;
        return e;
    };
    // Five events give seven messages: minimising gives a command and a size, losing focus gives
    // WM_ACTIVATE and WM_ACTIVATEAPP, and the other three give one each.
    SDL_Event events[] = {window(SDL_WINDOWEVENT_CLOSE), window(SDL_WINDOWEVENT_MINIMIZED),
                          window(SDL_WINDOWEVENT_RESTORED), window(SDL_WINDOWEVENT_FOCUS_LOST)};
    for (auto& e : events)
        ShellTranslateEvent(&e);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ShellTranslateEvent(&quit);
    const auto got = drain();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].message, WM_CLOSE);
    EXPECT_EQ(got[1].message, WM_SYSCOMMAND);  // the user's minimise is asked first
    EXPECT_EQ(got[1].wParam, SC_MINIMIZE);
    EXPECT_EQ(got[2].message, WM_SIZE);
    EXPECT_EQ(got[2].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(got[3].wParam, SIZE_RESTORED);
    EXPECT_EQ(got[4].message, WM_ACTIVATE);
    EXPECT_EQ(got[5].message, WM_ACTIVATEAPP);
    // Zero means the program is being deactivated.
    EXPECT_EQ(got[5].wParam, 0u);
    EXPECT_EQ(got[6].message, WM_CLOSE);  // a quit request can still be refused
}

TEST_F(InputFixture, TheProgramsRestoreIsTakenFromTheFirstSignOfTheWindowOnce)
{
    auto window = [](Uint8 ev) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = ev;
        return e;
    };
    // Some window managers never send the restored event; any of these says the window is back.
    struct Case {
        Uint8 first;
        bool restoredFollows; // SDL's own restored event comes after it
    } cases[] = {
        {SDL_WINDOWEVENT_SHOWN, false},        {SDL_WINDOWEVENT_EXPOSED, false}, {SDL_WINDOWEVENT_FOCUS_GAINED, false},
        {SDL_WINDOWEVENT_SHOWN, true},         {SDL_WINDOWEVENT_FOCUS_GAINED, true},
        {SDL_WINDOWEVENT_RESTORED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + (c.restoredFollows ? " then restored" : ""));
        // SetUp runs once per test, not per case, so the flags and queue of the previous case are
        // cleared here.
        kit::ResetStateForTest();
        kit::State().minimized = true;
        kit::State().programRestore = true;
        // The extra exposed event is a second sign that the window is back, and it must not
        // produce a second restore.
        std::vector<Uint8> events{c.first, SDL_WINDOWEVENT_EXPOSED};
        if (c.restoredFollows)
            events.insert(events.begin() + 1, SDL_WINDOWEVENT_RESTORED);
        for (Uint8 ev : events) {
            SDL_Event e = window(ev);
            ShellTranslateEvent(&e);
        }
        int restores = 0;
        for (const WindowMessage& m : drain()) {
            EXPECT_NE(m.message, static_cast<UINT>(WM_SYSCOMMAND)) << "the program's own restore is not asked";
            // Adds one for each restored size, so both a missing and a doubled restore fail the
            // check below.
            restores += m.message == WM_SIZE && m.wParam == SIZE_RESTORED;
        }
        EXPECT_EQ(restores, 1);

        // The player's own minimise and restore afterwards are asked as ever.
        kit::State().minimized = true;
        for (Uint8 ev : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}) {
            SDL_Event e = window(ev);
            ShellTranslateEvent(&e);
        }
        // Expected are SC_MINIMIZE, SIZE_MINIMIZED, SC_RESTORE and SIZE_RESTORED. The SC_RESTORE
        // shows that the program's restore was used up by the first sign and does not swallow the
        // player's own.
        const auto got = drain();
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[2].message, static_cast<UINT>(WM_SYSCOMMAND));
        EXPECT_EQ(got[2].wParam, static_cast<WPARAM>(SC_RESTORE));
        EXPECT_EQ(got[3].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    }
}

TEST_F(InputFixture, PostedMessagesArriveFromOtherThreadsAndQuitComesLast)
{
    // Quit is posted first on purpose: it must still come out after the message posted later.
    ShellPostQuitMessage(3);
    std::thread poster([] { ShellPostMessage(WM_USER + 0x1234, 7, -9); });
    // Joining before the drain makes sure the other thread's message is already queued, so the
    // order checked does not depend on timing.
    poster.join();
    const auto got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_USER + 0x1234);
    EXPECT_EQ(got[0].wParam, 7u);
    EXPECT_EQ(got[0].lParam, -9);
    EXPECT_EQ(got[1].message, WM_QUIT);
    EXPECT_EQ(got[1].wParam, 3u);
    WindowMessage m;
    EXPECT_FALSE(ShellPeekMessage(&m, true));  // taken once
}

TEST_F(InputFixture, TakeQueuedMessagesFiltersARange)
{
    ShellPostMessage(WM_KEYDOWN, 'A', 0);
    ShellPostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    ShellPostMessage(WM_TIMER, 1, 0);
    ShellPostMessage(WM_LBUTTONDOWN, 0, 0);
    std::vector<UINT> kept;
    // Both ends of the range count: WM_MOUSEMOVE has the same value as WM_MOUSEFIRST and is taken.
    // Matching messages leave the queue through the callback, and the others stay in their order.
    ShellTakeQueuedMessages(WM_MOUSEFIRST, WM_MOUSELAST, [&](const WindowMessage& m) { kept.push_back(m.message); });
    EXPECT_EQ(kept, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
    const auto rest = drain();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].message, WM_KEYDOWN);
    EXPECT_EQ(rest[1].message, WM_TIMER);
}

}  // namespace
