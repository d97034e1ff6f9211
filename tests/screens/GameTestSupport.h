/*
 * Runs the program-wide match screen and match engine inside a gtest fixture, with nearly
 * everything around them replaced by recorders. Calls the screen makes through its hooks become
 * short strings in one list, in the order they arrive, and tests compare those strings exactly;
 * render thread switches go to a list of their own. Setup installs the spies before it initialises
 * the screen, then picks an opponent record that starting a match reads. Since screen and engine
 * outlive each test, setup resets what an earlier test may have left, and teardown unhooks the
 * fixture's own members before they are destroyed.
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
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace gametest {

constexpr int32_t kMe = 1001;
// Must differ from AiPlayerId, because that id alone selects the computer's name and
// LocalAiGameId.
constexpr int32_t kPerson = 2002;

class TestClock : public platform::ClockSource {
public:
    int64_t counter() override { return ticks; }
    int64_t frequency() override { return 1000000; }
    // Time stands still unless a test moves it here. Ticks are microseconds, so advance(0.5) adds
    // 500000; a fraction of a tick is cut off.
    void advance(double seconds) { ticks += static_cast<int64_t>(seconds * 1e6); }
    int64_t ticks = 5000000;
};

// What the screen asked of the links, in order.
struct Spy {
    // An entry is the call's name and its arguments split by blanks, such as "report 0 1 1".
    // Changing a spelling in SpyHooks breaks the tests that look for it.
    std::vector<std::string> calls;
    bool server = true;
    bool peer = false;
    // With -1 a surrender under automatic play ends in startActivate; with 4 it ends in
    // lobbyActivate.
    int32_t lobby = 2;
    GameRecord record;
    bool haveRecord = true;
    // Kept out of calls, so tests that compare the whole call list need not filter these switches.
    std::vector<bool> renderThread;

    // Matches the whole entry, not a prefix: "chat" does not find "chat gg".
    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

inline std::string Narrow(const std::wstring& text) { return platform::ToUtf8(text); }

// The match screen's hooks with a spy in every call it makes outside the screen, its scene
// and the kit. With realNetwork the match link's calls go to the real network manager.
class SpyHooks : public ScrnGameHooks {
public:
    explicit SpyHooks(Spy& s) : spy(s) {}

    bool lobbyConnected() override { return spy.server; }
    int32_t myPlayerId() override { return kMe; }
    std::wstring myDisplayName() override { return L"Speedy"; }
    void logout() override { note("logout"); }
    void reportPlayerUpdate(PlayerState st, PlayerStatus su, PlayerWindow w) override
    {
        note("report " + std::to_string(st) + " " + std::to_string(su) + " " + std::to_string(w));
    }
    void submitTopScore(const std::string& name, int32_t score) override
    {
        note("submit " + name + " " + std::to_string(score));
    }
    float sendBytesPerSecond() override
    {
        // Counted ahead of the branch, so a read counts whether the real manager or the spy
        // answers it.
        ++liveReads;
        // The qualified name skips virtual dispatch and runs the base class's version; a plain
        // call would recurse into this override.
        return realNetwork ? ScrnGameHooks::sendBytesPerSecond() : sendRate;
    }
    float recvBytesPerSecond() override
    {
        ++liveReads;
        return realNetwork ? ScrnGameHooks::recvBytesPerSecond() : 1200.0f;
    }
    bool peerConnected() override
    {
        ++liveReads;
        return realNetwork ? ScrnGameHooks::peerConnected() : spy.peer;
    }
    void p2pChat(const std::wstring& t) override { note("chat " + Narrow(t)); }
    void p2pChatWindow(bool open) override
    {
        if (realNetwork)
            ScrnGameHooks::p2pChatWindow(open);
        else
            note(open ? "chatWindow 1" : "chatWindow 0");
    }
    void p2pGameReady() override
    {
        if (realNetwork)
            ScrnGameHooks::p2pGameReady();
        else
            note("gameReady");
    }
    int32_t roundTripMs() override
    {
        ++liveReads;
        return realNetwork ? ScrnGameHooks::roundTripMs() : 42;
    }
    void postBallEvent(const BallEvent& e) override
    {
        if (realNetwork)
            ScrnGameHooks::postBallEvent(e);
    }
    void postControlEvent(const ControlEvent& e) override
    {
        if (realNetwork)
            ScrnGameHooks::postControlEvent(e);
    }
    void disconnectPeer(const char* r) override
    {
        if (realNetwork)
            ScrnGameHooks::disconnectPeer(r);
        else
            note(std::string("disconnect ") + r);
    }
    void sendSurrender() override
    {
        if (realNetwork)
            ScrnGameHooks::sendSurrender();
        else
            note("p2pSurrender");
    }
    void reportGameUpdate(int32_t, const PlayerGameData&) override {}
    GameRecord* currentGame() override
    {
        ++liveReads;
        // Hands out the spy's own record, so a test's later edits to it show at the next read, and
        // writes through the pointer land there too.
        return spy.haveRecord ? &spy.record : nullptr;
    }
    std::wstring playerName(int32_t id) override
    {
        return id == AiPlayerId ? std::wstring(AiPlayerName) : std::wstring(L"Rival");
    }
    int32_t lobbyId() override { return spy.lobby; }
    PlayerStatus lobbyAvailability() override { return NotAvailable; }
    void lobbyActivate() override { note("lobbyActivate"); }
    void leaveLobby() override { note("leaveLobby"); }
    void startActivate() override { note("startActivate"); }
    bool windowNotMinimized() override { return true; }
    void setRenderThread(bool on) override
    {
        // A callback replaces the list, which then stays as it was.
        if (onRenderThread)
            onRenderThread(on);
        else
            spy.renderThread.push_back(on);
    }
    void pumpInputMessages() override { note("pump"); }
    void clipCursor() override {}
    void restoreCursorClip() override {}
    void messageBox(const std::wstring& caption, const std::wstring& text) override
    {
        note("box " + Narrow(caption) + ": " + Narrow(text));
    }
    void playMusic(int t, bool, bool) override
    {
        if (t >= 0)
            note("music " + std::to_string(t));
    }
    void fadeMusic(int t) override
    {
        if (t >= 0)
            note("fade " + std::to_string(t));
    }
    void updateSpin(int e, float d, float r) override
    {
        // Notes only a full stop: updateSpin(12, 0, 0) gives "spinStop 12", while a call with any
        // distance or rate left adds nothing. This keeps a running match from filling the list.
        if (e >= 0 && d == 0 && r == 0)
            note("spinStop " + std::to_string(e));
    }
    void playEffect(int) override {}
    void playPositional(int, float, float) override {}

    Spy& spy;
    bool realNetwork = false;                 // the match link's calls reach the network manager
    std::function<void(bool)> onRenderThread; // instead of the spy's list
    float sendRate = 2500.0f;                 // bytes per second sent
    // Atomic, so that reads from different threads are all counted.
    std::atomic<int> liveReads{0};            // reads of the record or the link's numbers

private:
    void note(std::string what) { spy.calls.push_back(std::move(what)); }
};

// The device events' end and every program-wide link a match screen test set.
inline void ReleaseScreens()
{
    // The screens let go of their device objects while they are still listed; clearing the list
    // first would leave these two calls nothing to reach.
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    gScreenList.clear();
    SetScreenCursorSetter(nullptr);
    GuiResetServices();
    gScrnGame.setHooks(nullptr);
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
            // Runs once per process. Setup overwrites XDG_CONFIG_HOME below, so working this out
            // again for each test would append another "/game-screen-" part every time. An unset,
            // empty or relative value falls back to /tmp.
            const char* base = std::getenv("XDG_CONFIG_HOME");
            return std::string(base && *base == '/' ? base : "/tmp") + "/game-screen-" + std::to_string(getpid());
        }();
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        std::remove(platform::SettingsFilePath().c_str());
        ResetSettingsToDefaults();
        gCameraMode = 4;
        // Ahead of init, so hook calls made while the screen initialises already reach the spies.
        installSpies();
        ASSERT_EQ(S_OK, gScrnGame.init());
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
        // The screen is program-wide: what an earlier test left visible goes.
        for (CDXUTDialog* d : {&gScrnGame.resultsDialog, &gScrnGame.gameOverDialog, &gScrnGame.menuDialog})
            d->setVisible(false);
        chatInput()->setVisible(false);
        chatInput()->clearText();
        gScrnGame.chatWindow->clear();
        // A test that ended with the space key down would otherwise make the next one lose its
        // first press.
        gSpaceKeyReleased = true;
        makeRecord(AiPlayerId);
    }

    void TearDown() override
    {
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        // Ends the match while the spies are still installed, so hook calls it causes have
        // somewhere to go.
        gGame.endGame();
        gGame.countdownOn = false;
        ReleaseScreens();
        // The clock is a member of this fixture, so the global source must drop it before the
        // fixture is destroyed.
        platform::SetClockSource(nullptr);
    }

    void installSpies()
    {
        hooks.realNetwork = false;
        hooks.onRenderThread = nullptr;
        hooks.sendRate = 2500.0f;
        gScrnGame.setHooks(&hooks);
    }

    // Call this before startMatch, which takes the opponent's id from the record. The local player
    // is both the sender and the first server.
    void makeRecord(int32_t opponent, int32_t sendingTournament = NoId, int32_t receivingTournament = NoId)
    {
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
        // Lets one test start several matches in a row, as the surrender cases do in their loop.
        gGame.endGame();
        gGame.phase = GamePhase::Connecting;
        gGame.stalled = false;
        gCourt.invalidate(true);
        ResetMatchCounters();
        // A fixed seed repeats the same random sequence on each run.
        platform::Srand(seed);
        PlayerData me;
        me.playerId = kMe;
        me.size = me.dexterity = me.power = 20;
        PlayerData other;
        other.playerId = spy.record.receiverData.playerId;
        gGame.startGame(&me, &other, kind, true, nullptr);
        gScrnGame.activate();
        // A PeerMatch is left where startGame and activate put it; the other kinds,
        // AutoPlayPeerMatch included, go straight into play.
        if (kind != GameKind::PeerMatch)
            gGame.beginPlay();
        // Cleared last, so tests see only what their own input caused and can compare whole lists.
        spy.calls.clear();
        spy.renderThread.clear();
    }

    // Goes directly to the screen's handler, without a window or message queue. The result is the
    // handler's own, which tests read as whether the key was taken.
    bool key(UINT message, WPARAM w) { return gScrnGame.msgProc(nullptr, message, w, 0); }
    bool ch(wchar_t c) { return key(WM_CHAR, static_cast<WPARAM>(c)); }
    void click(CDXUTDialog& dialog, int id)
    {
        // Delivers the event without checking that the dialog is visible or the button enabled, so
        // a test can surrender without opening the menu first.
        gScrnGame.onGuiEvent(GuiEvent::ButtonClicked, id, dialog.getControlById(id), 0);
    }

    CDXUTEditBox* chatInput() { return gScrnGame.chatDialog.getEditBox(kChatInputId); }
    std::wstring text(CDXUTDialog& d, int id) { return d.getStatic(id)->getText(); }
    size_t chatRows() { return gScrnGame.chatWindow->getRowCount(); }

    TestClock clock;
    Spy spy;
    // Binds a reference to spy, which therefore has to be declared above it.
    SpyHooks hooks{spy};
    gfx::RecordingDevice device;
};

}  // namespace gametest
