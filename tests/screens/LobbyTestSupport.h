/*
 * Runs a real ScrnLobby while a World object takes the place of everything around it. InstallWorld
 * fills the lobby links with lambdas that read World's flags or append to its lists, so a test
 * sets flags, calls the lobby and then checks what was recorded. Small builders make the players,
 * invitations and games to feed in, and two readers turn shown rows into strings. LobbyTest ties
 * these together: links go in before the screen is built and are reset after it is destroyed,
 * because the lambdas refer to the fixture's World.
 */
#pragma once

// A lobby screen of its own on a recording device, with every link outside the screen
// replaced by a recorder: network calls, screen changes, window and sound requests.

#include "gfx/RecordingDevice.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "screens/ScrnLobby.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"
#include "ui/RkScrollWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lobbytest {

// The id the lobby takes for its own player, through the myPlayerId link. Other players in a test
// need different ids; the fixture uses 11 and 12.
constexpr int32_t kMe = 7;

struct Report {
    PlayerState state;
    PlayerStatus status;
    PlayerWindow window;
};

// Serves for accepted and sent invitations alike; the flags stand in the order in which both links
// pass them.
struct Sent {
    InviteData invitation;
    bool autoPlay;
    bool keyI;
};

// What the screen asked of the world outside it.
struct World {
    // The links read these flags at each call, so a change made in the middle of a test takes
    // effect at once.
    bool hasServer = true;
    bool minimized = false;
    bool fullScreen = false;
    bool matchCurrent = false;
    bool matchRunning = false;
    bool hasPeer = false;
    bool initSent = false;
    bool initReceived = false;
    int32_t notify = 0;
    // NoId while nobody is pinged; the start and stop recorders keep it up to date.
    int32_t pingTarget = NoId;
    // The time handed out by the now link. It stands still until a test changes it.
    double now = 100.0;
    std::set<UINT> keys;
    std::set<std::wstring> files;
    std::vector<TournamentData> tournaments;

    std::vector<std::string> log; // screen changes and one-word requests, in order
    std::vector<std::pair<uint32_t, std::wstring>> chats;
    std::vector<Report> reports;
    std::vector<Sent> accepted, invited;
    std::vector<InviteData> declined;
    std::vector<uint32_t> effects;
    std::vector<bool> flashes;
    std::vector<std::pair<int32_t, int32_t>> pings; // (start: player id) or (-1, -1) for stop
    std::vector<std::pair<PlayerData, PlayerData>> rewards;
    std::vector<std::pair<bool, std::wstring>> rankReplies;
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    std::vector<std::wstring> browsed;
    // Addresses of the lobby's own records, or null for no game. They are good for comparing, but
    // must not be followed once the game has been removed.
    std::vector<const GameRecord*> gameBanners;
    std::vector<std::string> setups; // "ai" or "invite <id> <tournament>"
    std::vector<int32_t> details;
    std::vector<int32_t> leaves;
    std::vector<PlayerData> aiMatches;

    // Compares whole entries: "suspend" does not count "suspend keep".
    int count(const std::string& what) const
    {
        int n = 0;
        for (const std::string& s : log)
            n += s == what;
        return n;
    }
};

// The lambdas hold w by reference, so it must outlive the links. Resetting first clears out links
// that an earlier test replaced by hand.
inline void InstallWorld(World& w)
{
    ResetLobbyLinks();
    LobbyLinks& l = GetLobbyLinks();
    l.hasServer = [&w] { return w.hasServer; };
    l.myPlayerId = [] { return kMe; };
    l.myDisplayName = [] { return std::wstring(L"Me"); };
    l.sendChat = [&w](uint32_t to, const std::wstring& text) { w.chats.push_back({to, text}); };
    l.leaveLobby = [&w](int32_t id) { w.leaves.push_back(id); };
    l.acceptInvitation = [&w](const InviteData& i, bool a, bool k) { w.accepted.push_back({i, a, k}); };
    l.declineInvitation = [&w](const InviteData& i) { w.declined.push_back(i); };
    l.sendInvitation = [&w](const InviteData& i, bool a, bool k) { w.invited.push_back({i, a, k}); };
    l.abortGameStart = [&w] { w.log.push_back("abort"); };
    l.dropServer = [&w] { w.log.push_back("drop"); };
    l.reportPlayerUpdate = [&w](PlayerState s, PlayerStatus st, PlayerWindow win) { w.reports.push_back({s, st, win}); };
    // The return type is spelled out because the two returns, a pointer and nullptr, would not
    // deduce to one type. The result points into the vector, so adding tournaments can invalidate
    // it. NoId finds nothing, even if an entry carries it.
    l.findTournament = [&w](int32_t id) -> const TournamentData* {
        for (const TournamentData& t : w.tournaments)
            if (t.id == id && id != NoId)
                return &t;
        return nullptr;
    };
    l.hasPeer = [&w] { return w.hasPeer; };
    l.peerGameInitSent = [&w] { return w.initSent; };
    l.peerGameInitReceived = [&w] { return w.initReceived; };
    // Sets the flag that peerGameInitSent answers with, so the lobby sees its own request as done.
    l.peerSendGameInit = [&w] {
        w.initSent = true;
        w.log.push_back("gameInit");
    };
    l.startPinging = [&w](const TNL::IPAddress&, int32_t id) {
        w.pings.push_back({id, id});
        w.pingTarget = id;
    };
    // Recorded even when no ping was running, so the list shows each call and not just real stops.
    l.stopPinging = [&w] {
        w.pings.push_back({-1, -1});
        w.pingTarget = NoId;
    };
    l.pingTargetPlayerId = [&w] { return w.pingTarget; };
    // The other screens become current: the lobby is left.
    l.startActivate = [&w] {
        w.log.push_back("start");
        LeaveCurrentScreen();
    };
    l.challengeActivate = [&w] {
        w.log.push_back("challenge");
        LeaveCurrentScreen();
    };
    // Also marks the match screen as current. No other recorder takes this back, so a test that
    // returns to the lobby clears the flag itself.
    l.matchActivate = [&w] {
        w.log.push_back("match");
        w.matchCurrent = true;
        LeaveCurrentScreen();
    };
    l.isMatchCurrent = [&w] { return w.matchCurrent; };
    l.showRewards = [&w](const PlayerData& a, const PlayerData& b) { w.rewards.push_back({a, b}); };
    l.showRankServerReply = [&w](bool ok, const std::wstring& t) { w.rankReplies.push_back({ok, t}); };
    l.showDetails = [&w](const LobbyPlayer& p) { w.details.push_back(p.playerData.playerId); };
    l.setupAiMatch = [&w] { w.setups.push_back("ai"); };
    // Keeps only the other player's id and the kind: player 11 gives "invite 11 t" for a
    // tournament and "invite 11 w" otherwise.
    l.setupInvitation = [&w](const LobbyPlayer&, const LobbyPlayer& other, bool tournament) {
        w.setups.push_back("invite " + std::to_string(other.playerData.playerId) + (tournament ? " t" : " w"));
    };
    l.showGameBanner = [&w](const GameRecord* g) { w.gameBanners.push_back(g); };
    l.closeGameBanner = [] {};
    l.resetGameBanner = [] {};
    l.updateGameBannerTimer = [] {};
    l.matchRunning = [&w] { return w.matchRunning; };
    // Clears the running flag as the real end of a match would, so later checks of it see no
    // match.
    l.endMatch = [&w] {
        w.log.push_back("endMatch");
        w.matchRunning = false;
    };
    l.stopRenderThread = [&w] { w.log.push_back("stopRenderThread"); };
    l.startAiMatch = [&w](const PlayerData& me) { w.aiMatches.push_back(me); };
    l.beginPlay = [&w] { w.log.push_back("beginPlay"); };
    l.isMinimized = [&w] { return w.minimized; };
    l.flashWindow = [&w](bool invert) { w.flashes.push_back(invert); };
    l.minimizeWindow = [&w] {
        w.minimized = true;
        w.log.push_back("minimize");
    };
    // Logs only if the window was minimised, so a "restore" entry means a real change of state.
    l.restoreMinimizedWindow = [&w] {
        if (w.minimized) {
            w.minimized = false;
            w.log.push_back("restore");
        }
    };
    l.isFullScreen = [&w] { return w.fullScreen; };
    l.setGameDisplayMode = [&w] { w.log.push_back("gameDisplay"); };
    l.recreateShell = [&w] { w.log.push_back("recreate"); };
    l.suspendShell = [&w](bool keep) { w.log.push_back(keep ? "suspend keep" : "suspend"); };
    l.restoreDisplayMode = [&w] { w.log.push_back("desktopDisplay"); };
    l.isKeyDown = [&w](UINT key) { return w.keys.count(key) > 0; };
    l.now = [&w] { return w.now; };
    l.fileExists = [&w](const std::wstring& f) { return w.files.count(f) > 0; };
    l.webSiteUrl = [] { return std::wstring(L"https://korvana.example/"); };
    l.openBrowser = [&w](const std::wstring& a) { w.browsed.push_back(a); };
    l.messageBox = [&w](const std::wstring& t, const std::wstring& c) { w.boxes.push_back({t, c}); };
    l.playEffect = [&w](uint32_t e) { w.effects.push_back(e); };
    l.playMusic = [&w](uint32_t t, bool, bool) { w.log.push_back("music " + std::to_string(t)); };
    // Music seems never to be playing, so this answer gives the lobby no reason to hold back a
    // request.
    l.isMusicPlaying = [](uint32_t) { return false; };
    l.notifyPlayerEntry = [&w] { return w.notify; };
}

// Fields other than the id keep their defaults; tests change the ones they need.
inline PlayerData Player(int32_t id)
{
    PlayerData d;
    d.playerId = id;
    return d;
}

// Only the ids of the two players are filled in. Without a game id the invitation stands for one
// that has no game yet.
inline InviteData Invitation(int32_t invitationId, int32_t sender, int32_t receiver, InviteState state,
                             int32_t gameId = NoId)
{
    InviteData i;
    i.invitationId = invitationId;
    i.sender.playerId = sender;
    i.receiver.playerId = receiver;
    i.state = state;
    i.gameId = gameId;
    return i;
}

// Builds the record through its own init from an accepted invitation. The invitation id is 100
// above the game id, so game 5 has invitation 105 and the two are not easily mixed up.
inline GameRecord Game(int32_t gameId, int32_t sender, int32_t receiver, int32_t myId = kMe)
{
    GameRecord g;
    g.init(Invitation(100 + gameId, sender, receiver, Accepted, gameId), myId);
    return g;
}

// Texts of the rows of a scrolling list, element by element joined by "|".
inline std::vector<std::wstring> RowTexts(RkScrollWnd* w)
{
    std::vector<std::wstring> rows;
    for (size_t i = 0; i < w->getRowCount(); ++i) {
        std::wstring t;
        for (RkWndElement* e : w->getRow(i)->elements) {
            // Tests the text so far, not the position, so empty elements at the start leave no
            // bar.
            if (!t.empty())
                t += L"|";
            CDXUTControl* c = e->getControl();
            // Anything that is not a static is cast to a button, so rows must hold just these two
            // kinds. A text "Ann" with a button "Yes" reads "Ann|[Yes]".
            if (c->getType() == ControlType::Static)
                t += static_cast<CDXUTStatic*>(c)->getText();
            else
                t += L"[" + static_cast<CDXUTButton*>(c)->getText() + L"]";
        }
        rows.push_back(t);
    }
    return rows;
}

inline std::vector<std::wstring> ListTexts(CDXUTListBox* list)
{
    std::vector<std::wstring> rows;
    for (int i = 0; i < list->getSize(); ++i)
        rows.push_back(list->getItem(i)->strText);
    return rows;
}

class LobbyTest : public ::testing::Test {
protected:
    // The services and links must be in place before the screen exists, since it may call them
    // while it is set up. A failed ASSERT here keeps the test body from running, but TearDown
    // still follows.
    void SetUp() override
    {
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        services.setCapture = [] {};
        services.releaseCapture = [] {};
        services.isKeyDown = [](UINT) { return false; };
        GuiSetServices(services);
        InstallWorld(world);
        lobby = std::make_unique<ScrnLobby>();
        ASSERT_EQ(S_OK, lobby->init());
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
    }

    // Goes from the users to the used: focus, popups and the current screen are dropped while
    // their controls still exist, and device resources are released before the lobby is destroyed.
    // The links are reset after that, so calls made during shutdown still reach World.
    void TearDown() override
    {
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        lobby->shutdown();
        lobby.reset();
        gScreenList.clear();
        ResetLobbyLinks();
        GuiResetServices();
    }

    // In lobby 3 with the own entry and players 11 ("Ann") and 12 ("Bob").
    void enterWithPlayers()
    {
        // Must come first, as players added outside a lobby are ignored.
        lobby->enterLobby(3, false);
        lobby->addPlayer("Ann", Player(11), TNL::IPAddress{});
        lobby->addPlayer("Me", Player(kMe), TNL::IPAddress{});
        lobby->addPlayer("Bob", Player(12), TNL::IPAddress{});
    }

    void frame(float seconds) { lobby->renderScene(seconds); }
    // One pass of the main loop as the lobby sees it (timers and the start window).
    void pass(float seconds) { lobby->tick(seconds); }

    platform::ScriptedMessageBoxes boxes;
    platform::FakeClock clock;
    gfx::RecordingDevice device;
    World world;
    // Declared last and so destroyed first, ahead of the device and the World it works with.
    std::unique_ptr<ScrnLobby> lobby;
};

} // namespace lobbytest
