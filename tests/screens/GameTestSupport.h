/*
 * Runs the program-wide match screen with its clock, GUI services, device and links replaced, so a
 * test decides what the screen sees and reads back what it asked for. SetUp installs the
 * replacements, creates and resets the screens on the recording device and builds a record against
 * the computer. A test may call makeRecord for another opponent, then startMatch, and send input
 * through key, ch and click; the logged link calls collect in the spy. The links hold a pointer
 * into the fixture, so TearDown resets them before the fixture goes.
 */
#pragma once

// The match screen on a recording device with spies in every link: a test clock, a current
// game record, and a match against the computer started by the real match engine.

#include "framework/Settings.h"
#include "gfx/RecordingDevice.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/Records.h"
#include "platform/Clock.h"
#include "platform/CRand.h"
#include "platform/SettingsFile.h"
#include "platform/Text.h"
#include "screens/ScrnGame.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"
#include "ui/RkScrollWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace gametest {

constexpr int32_t kMe = 1001;
constexpr int32_t kPerson = 2002;

// Time stands still until a test calls advance. One tick is a microsecond: advance(0.5) adds
// 500000 ticks, and the cast drops any smaller fraction.
class TestClock : public platform::ClockSource {
public:
    int64_t counter() override { return ticks; }
    int64_t frequency() override { return 1000000; }
    void advance(double seconds) { ticks += static_cast<int64_t>(seconds * 1e6); }
    int64_t ticks = 5000000;
};

// What the screen asked of the links, in order.
struct Spy {
    // An entry is the link's word followed by its arguments, such as "music 4". saw and count
    // compare the whole string, so an expectation must spell out the arguments too.
    std::vector<std::string> calls;
    // The links read these values at the time of the call, so a test can change them in mid-match.
    bool server = true;
    bool peer = false;
    int32_t lobby = 2;
    // currentGame hands out the address of this object, so the screen works on the very record the
    // test reads and changes; with haveRecord false it gets a null pointer.
    GameRecord record;
    bool haveRecord = true;
    std::vector<bool> renderThread;

    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

inline std::string Narrow(const std::wstring& text) { return platform::ToUtf8(text); }

// The device events' end and every program-wide link a match screen test set.
inline void ReleaseScreens()
{
    // Lost comes before destroyed, the order of the Direct3D 9 device events. Both run before the
    // screen list, services and links are emptied, while whatever the screens may use to release
    // their resources is still in place.
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    gScreenList.clear();
    SetScreenCursorSetter(nullptr);
    GuiResetServices();
    ResetGameLinks();
    SetGameHooks(nullptr);
}

class GameScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetClockSource(&clock);
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        services.setCapture = [] {};
        services.releaseCapture = [] {};
        services.isKeyDown = [](UINT) { return false; };
        GuiSetServices(services);
        SetScreenCursorSetter([](ScreenCursor) {});
        // A settings file of this process alone (tests run side by side), without the stored
        // top score or any other value of an earlier test.
        static const std::string configHome = [] {
            // The enclosing static is computed once per process. Computed in every SetUp, it would
            // read back the value set below and nest: /tmp/game-screen-42, then
            // /tmp/game-screen-42/game-screen-42. A relative or unset XDG_CONFIG_HOME gives way to
            // /tmp.
            const char* base = std::getenv("XDG_CONFIG_HOME");
            return std::string(base && *base == '/' ? base : "/tmp") + "/game-screen-" + std::to_string(getpid());
        }();
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        std::remove(platform::SettingsFilePath().c_str());
        ResetSettingsToDefaults();
        gCameraMode = 4;
        installSpies();
        // The spies are in place before init runs. A failed assertion here skips the test body,
        // but TearDown still runs.
        ASSERT_EQ(S_OK, gScrnGame.init());
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
        // The screen is program-wide: what an earlier test left visible goes.
        for (CDXUTDialog* d : {&gScrnGame.resultsDialog, &gScrnGame.gameOverDialog, &gScrnGame.menuDialog})
            d->setVisible(false);
        chatInput()->setVisible(false);
        chatInput()->clearText();
        gScrnGame.chatWindow->clear();
        gSpaceKeyReleased = true;
        makeRecord(AiPlayerId);
    }

    void TearDown() override
    {
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        // The game ends while links and clock are still the test's own; ReleaseScreens then resets
        // the links, and the clock goes last.
        gGame.endGame();
        gGame.countdownOn = false;
        ReleaseScreens();
        platform::SetClockSource(nullptr);
    }

    void installSpies()
    {
        ScrnGameLinks& l = GameLinks();
        // The lambdas keep this plain pointer, which is valid as long as the fixture lives;
        // ReleaseScreens drops them through ResetGameLinks.
        Spy* s = &spy;
        auto log = [s](std::string what) { s->calls.push_back(std::move(what)); };
        l.hasServer = [s] { return s->server; };
        l.myPlayerId = [] { return kMe; };
        l.myDisplayName = [] { return std::wstring(L"Speedy"); };
        l.logout = [log] { log("logout"); };
        l.reportPlayerUpdate = [log](PlayerState st, PlayerStatus su, PlayerWindow w) {
            log("report " + std::to_string(st) + " " + std::to_string(su) + " " + std::to_string(w));
        };
        l.submitTopScore = [log](const std::string& name, int32_t score) {
            log("submit " + name + " " + std::to_string(score));
        };
        l.sendBytesPerSecond = [] { return 2500.0f; };
        l.recvBytesPerSecond = [] { return 1200.0f; };
        l.hasPeer = [s] { return s->peer; };
        l.p2pChat = [log](const std::wstring& t) { log("chat " + Narrow(t)); };
        l.p2pChatWindow = [log](bool open) { log(open ? "chatWindow 1" : "chatWindow 0"); };
        l.p2pGameReady = [log] { log("gameReady"); };
        l.peerRoundTripMs = [] { return 42.0f; };
        l.postBallEvent = [](const BallEvent&) {};
        l.postControlEvent = [](const ControlEvent&) {};
        l.disconnectPeer = [log](const char* r) { log(std::string("disconnect ") + r); };
        l.sendSurrender = [log] { log("p2pSurrender"); };
        l.reportGameUpdate = [](int32_t, const PlayerGameData&) {};
        l.currentGame = [s]() -> GameRecord* { return s->haveRecord ? &s->record : nullptr; };
        l.playerName = [](int32_t id) { return id == AiPlayerId ? std::wstring(AiPlayerName) : std::wstring(L"Rival"); };
        l.lobbyId = [s] { return s->lobby; };
        l.lobbyAvailability = [] { return NotAvailable; };
        l.lobbyActivate = [log] { log("lobbyActivate"); };
        l.leaveLobby = [log] { log("leaveLobby"); };
        l.startActivate = [log] { log("startActivate"); };
        l.windowNotMinimized = [] { return true; };
        l.setRenderThread = [s](bool on) { s->renderThread.push_back(on); };
        l.pumpInputMessages = [log] { log("pump"); };
        l.clipCursor = [] {};
        l.restoreCursorClip = [] {};
        l.messageBox = [log](const std::wstring& caption, const std::wstring& text) {
            log("box " + Narrow(caption) + ": " + Narrow(text));
        };
        l.playMusic = [log](uint32_t t, bool, bool) { log("music " + std::to_string(t)); };
        l.fadeMusic = [log](uint32_t t) { log("fade " + std::to_string(t)); };
        l.updateSpin = [log](uint32_t e, float d, float r) {
            if (d == 0 && r == 0)
                log("spinStop " + std::to_string(e));
        };
        l.playEffect = [](uint32_t) {};
        l.playPositional = [](uint32_t, float, float) {};
    }

    void makeRecord(int32_t opponent, int32_t sendingTournament = NoId, int32_t receivingTournament = NoId)
    {
        // The local player is sender and first server. A match against the computer gets
        // LocalAiGameId, any other opponent game id 77. Call this before startMatch, which takes
        // the opponent's id from the record.
        InviteData invite;
        invite.sender.playerId = kMe;
        invite.receiver.playerId = opponent;
        invite.sender.tournamentId = sendingTournament;
        invite.receiver.tournamentId = receivingTournament;
        invite.gameId = opponent == AiPlayerId ? LocalAiGameId : 77;
        invite.firstServerId = kMe;
        spy.record = GameRecord();
        spy.record.init(invite, kMe);
        spy.haveRecord = true;
    }

    // A fresh match of that kind from the real engine, with the screen current.
    void startMatch(GameKind kind, uint32_t seed = 3)
    {
        gGame.endGame();
        gGame.phase = GamePhase::Connecting;
        gGame.stalled = false;
        gCourt.invalidate(true);
        ResetMatchCounters();
        // Seeding anew for each match makes its random sequence independent of what ran before.
        platform::Srand(seed);
        PlayerData me;
        me.playerId = kMe;
        me.size = me.dexterity = me.power = 20;
        PlayerData other;
        other.playerId = spy.record.receiverData.playerId;
        gGame.startGame(&me, &other, kind, true, nullptr);
        gScrnGame.activate();
        // A peer match is left short of beginPlay, so the test itself has to bring it into play.
        if (kind != GameKind::PeerMatch)
            gGame.beginPlay();
        spy.calls.clear();
        spy.renderThread.clear();
    }

    bool key(UINT message, WPARAM w) { return gScrnGame.msgProc(nullptr, message, w, 0); }
    bool ch(wchar_t c) { return key(WM_CHAR, static_cast<WPARAM>(c)); }
    void click(CDXUTDialog& dialog, int id)
    {
        // Calls the handler directly, with no mouse hit test, so the button's position on the
        // screen does not matter.
        gScrnGame.onGuiEvent(GuiEvent::ButtonClicked, id, dialog.getControlById(id), 0);
    }

    CDXUTEditBox* chatInput() { return gScrnGame.chatDialog.getEditBox(kChatInputId); }
    std::wstring text(CDXUTDialog& d, int id) { return d.getStatic(id)->getText(); }
    size_t chatRows() { return gScrnGame.chatWindow->getRowCount(); }

    TestClock clock;
    Spy spy;
    gfx::RecordingDevice device;
};

}  // namespace gametest
