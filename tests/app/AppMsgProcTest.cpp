/*
 * Checks how the application answers window messages, mouse input and device settings, with its
 * services replaced by small recorders. Each recorder appends a word to the trace, so comparing
 * the whole trace proves both what ran, in which order, and that nothing else did. The fixture
 * resets the global state around each test, and the last test, which does not use the fixture,
 * does its own resets. Message boxes are answered from a scripted list of replies and are counted
 * afterwards.
 */
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/MessageBox.h"
#include "screens/ScrnLobby.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MsgProcFixture : ::testing::Test {
    std::vector<std::string> trace;
    bool currentGame = false, waitCursor = false, matchScreen = false;
    LRESULT screenResult = 0;

    void SetUp() override
    {
        kit::ResetStateForTest();
        app::ResetServices();
        gShowNetStats.store(0);
        // The recorders capture this fixture, so TearDown has to reset the services before the
        // fixture goes away.
        auto& s = app::Services();
        s.lobbyHasCurrentGame = [this] { return currentGame; };
        s.leaveCurrentScreen = [this] { trace.push_back("leave"); };
        s.waitCursorActive = [this] { return waitCursor; };
        s.isMatchScreenCurrent = [this] { return matchScreen; };
        s.endWait = [this] { trace.push_back("endWait"); };
        s.endWaitCrossCursor = [this] { trace.push_back("endWaitCross"); };
        s.onMusicEvent = [this](LPARAM lp) { trace.push_back("music " + std::to_string(lp)); };
        s.screenMsgProc = [this](HWND, UINT m, WPARAM, LPARAM) {
            trace.push_back("screen " + std::to_string(m));
            // send reports a nonzero result from here as a stop, as OtherMessagesGoToTheScreens
            // checks.
            return screenResult;
        };
    }
    void TearDown() override
    {
        app::ResetServices();
        kit::ResetStateForTest();
        gShowNetStats.store(0);
    }
    // Returns the stop flag, not the procedure's result. The flag starts false, so a message that
    // the procedure leaves alone reads as not stopped.
    bool send(UINT message, WPARAM wp = 0, LPARAM lp = 0)
    {
        bool stop = false;
        app::AppMsgProc(nullptr, message, wp, lp, &stop, nullptr);
        return stop;
    }
    void holdControl(bool down)
    {
        // The high bit of a key's state byte means that the key is down, as in the Win32 keyboard
        // state.
        kit::State().keys[VK_CONTROL] = down ? 0x80 : 0;
    }
};

TEST_F(MsgProcFixture, CloseAsksWhileTheProgramsLobbyHoldsTheOwnGame)
{
    // The program's own answer, not the fixture's.
    app::ResetServices();
    // The reset above dropped this recorder too, so it is installed again.
    app::Services().leaveCurrentScreen = [this] { trace.push_back("leave"); };
    struct PlayerSeven : LobbyLinks {
        int32_t myPlayerId() override { return 7; }
    } seven;
    SetLobbyLinks(&seven);
    InviteData invitation;
    invitation.invitationId = 1;
    invitation.gameId = 31;
    // The same number that myPlayerId returns, which makes this the player's own game.
    invitation.sender.playerId = 7;
    invitation.receiver.playerId = 8;
    gScrnLobby.addOwnGame(invitation);
    {
        platform::ScriptedMessageBoxes boxes({IDNO});
        // The scripted IDNO refuses the surrender, so the close is stopped.
        EXPECT_TRUE(send(WM_CLOSE));
        EXPECT_EQ(boxes.shown().size(), 1u);
    }
    // Ends the game under the id it was added with. gScrnLobby is global, so this also keeps the
    // game from reaching later tests.
    gScrnLobby.onGameEnd(31, PlayerGameData(), PlayerGameData(), L"");
    {
        platform::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(send(WM_CLOSE));
        EXPECT_TRUE(boxes.shown().empty());
    }
    // The links object is a local, so the global pointer to it is cleared before it goes out of
    // scope.
    SetLobbyLinks(nullptr);
}

TEST_F(MsgProcFixture, CloseAsksBeforeSurrenderingACurrentGame)
{
    struct Case {
        bool game;
        int reply;
        bool stop;
        bool asked;
        std::vector<std::string> trace;
    };
    // Without a game the reply is never used, as no box appears. With one, IDYES lets the close go
    // on and leaves the screen, while IDNO stops it with an empty trace.
    const Case cases[] = {
        {false, IDYES, false, false, {"leave"}},
        {true, IDYES, false, true, {"leave"}},
        {true, IDNO, true, true, {}},
    };
    for (const Case& c : cases) {
        trace.clear();
        currentGame = c.game;
        platform::ScriptedMessageBoxes boxes({c.reply});
        EXPECT_EQ(send(WM_CLOSE), c.stop);
        EXPECT_EQ(trace, c.trace);
        // An assertion that ends the test, because the lines below read the first box.
        ASSERT_EQ(boxes.shown().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes.shown()[0].caption, L"CONFIRM SURRENDER");
            // The low four bits hold the set of buttons; the mask leaves out icon and other style
            // bits.
            EXPECT_EQ(boxes.shown()[0].type & 0xF, MB_YESNO);
            // Searching backwards from position 0 can only match at the start, so a result of 0
            // means that the text begins with this warning.
            EXPECT_EQ(boxes.shown()[0].text.rfind(L"WARNING: closing this window may surrender your current game.\r\n", 0),
                      0u);
            EXPECT_NE(boxes.shown()[0].text.find(L"DO YOU WANT TO SURRENDER?"), std::wstring::npos);
        }
    }
}

TEST_F(MsgProcFixture, ControlDTogglesNetStatsAndTheCursor)
{
    struct Case {
        bool wait, match, shownBefore;
        std::vector<std::string> trace;
    };
    // Turning the display on ends with the cross cursor and turning it off ends with the plain
    // call, but only while neither the wait cursor nor, when hiding, the match screen has a claim.
    const Case cases[] = {
        {false, false, false, {"endWaitCross"}},
        {false, false, true, {"endWait"}},
        {false, true, true, {}},   // hidden during a match: the match screen keeps its cursor
        {true, false, false, {}},  // the wait cursor stays
        {true, false, true, {}},
    };
    holdControl(true);
    for (const Case& c : cases) {
        trace.clear();
        waitCursor = c.wait;
        matchScreen = c.match;
        // Set anew for each case, since the key press before it flipped the value.
        gShowNetStats.store(c.shownBefore ? 1 : 0);
        EXPECT_TRUE(send(WM_KEYDOWN, 'D'));
        EXPECT_EQ(AppIsNetStatsShown(), !c.shownBefore);
        // An entry for the screens would show up here, so this also proves that the key does not
        // reach them.
        EXPECT_EQ(trace, c.trace);
    }
}

TEST_F(MsgProcFixture, OtherMessagesGoToTheScreens)
{
    holdControl(false);
    EXPECT_FALSE(send(WM_KEYDOWN, 'D'));  // D without Ctrl
    holdControl(true);
    EXPECT_FALSE(send(WM_KEYDOWN, 'E'));  // Ctrl with another key
    screenResult = 1;
    EXPECT_TRUE(send(WM_LBUTTONDOWN));
    screenResult = 0;
    EXPECT_FALSE(send(WM_POWERBROADCAST, 5));  // not one the kit handles
    EXPECT_FALSE(send(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND));
    EXPECT_FALSE(send(APP_MUSIC_EVENT, 0, 77));
    // The numbers are the decimal message codes: 256 is WM_KEYDOWN, 513 WM_LBUTTONDOWN and 536
    // WM_POWERBROADCAST. There is one 536 for two power messages, so the suspend query did not
    // reach the screens, and the music event went to its own service with its LPARAM.
    const std::vector<std::string> expected = {"screen 256", "screen 256", "screen 513", "screen 536", "music 77"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(AppIsNetStatsShown());
}

TEST_F(MsgProcFixture, MouseCallbackStoresCursorAndPumpKeepsOnlyMoves)
{
    app::AppOnMouse(false, false, false, false, false, 0, 321, 123, nullptr);
    int x = 0, y = 0;
    AppGetMousePos(&x, &y);
    EXPECT_EQ(x, 321);
    EXPECT_EQ(y, 123);

    // The callbacks are global to the shell, so they are taken out again at the end of the test.
    ShellSetWindowMsgCallback(app::AppMsgProc);
    ShellSetMouseCallback(app::AppOnMouse, true);
    ShellPostMessage(WM_KEYDOWN, 'A', 0);
    ShellPostMessage(WM_CHAR, 'a', 0);
    ShellPostMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
    ShellPostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(40, 50));
    ShellPostMessage(WM_TIMER, 9, 0);
    AppPumpInputMessages();
    // 512 is WM_MOUSEMOVE. The key, character and button messages were posted earlier but reached
    // no screen.
    EXPECT_EQ(trace, (std::vector<std::string>{"screen 512"}));
    AppGetMousePos(&x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 50);
    WindowMessage m;
    // Stops the test if the queue is empty, since m would hold no message to compare.
    ASSERT_TRUE(ShellPeekMessage(&m, true));
    EXPECT_EQ(m.message, WM_TIMER);  // nothing else was touched
    // Only the timer was left, so the pump removed the other input messages from the queue instead
    // of leaving them for later.
    EXPECT_FALSE(ShellPeekMessage(&m, true));
    ShellSetWindowMsgCallback(nullptr);
    ShellSetMouseCallback(nullptr);
}

TEST(DeviceSettingsCallback, SoftwareVertexProcessingAndOneReferenceWarning)
{
    // The warning appears once per run of the program, so without this reset the count below would
    // depend on earlier calls.
    app::ResetDeviceSettingsCallbackForTest();
    kit::ResetStateForTest();
    platform::ScriptedMessageBoxes boxes;
    ShellDeviceCaps caps;
    caps.deviceType = D3DDEVTYPE_REF;
    caps.devCaps = 0;  // no hardware transform and lighting
    ShellDeviceSettings settings;
    settings.deviceType = D3DDEVTYPE_REF;
    settings.behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | 0x2;
    EXPECT_TRUE(app::AppModifyDeviceSettings(&settings, caps, nullptr));
    // An exact comparison: the extra bit set above has to be gone along with the hardware flag.
    EXPECT_EQ(settings.behaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(boxes.shown().size(), 1u);

    caps.devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.vertexShaderVersion = 0xFFFE0100;  // below 1.1
    // The call before changed the flags, so the hardware request is made again.
    settings.behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    EXPECT_TRUE(app::AppModifyDeviceSettings(&settings, caps, nullptr));
    EXPECT_EQ(settings.behaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // The low two bytes are the major and minor version, so this is 3.0, while 1.1 would be
    // 0xFFFE0101. Together with hardware transform it keeps the hardware flag.
    caps.vertexShaderVersion = 0xFFFE0300;
    settings.behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    EXPECT_TRUE(app::AppModifyDeviceSettings(&settings, caps, nullptr));
    EXPECT_EQ(settings.behaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(boxes.shown().size(), 1u);  // the warning only on the first call
    kit::ResetStateForTest();
}

}  // namespace
