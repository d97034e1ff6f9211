// The lobby connection's handlers and the network manager's own rules, without a network:
// the handlers are called directly and the screens are recorders.

#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TNL;

namespace {

// Calls the lobby connection's _remote handlers directly and compares the exact sequence of
// effects they have on the screens. One Recorder plays the start, lobby and details screens, and
// the NetUi callbacks set up by the LobbyHandlers fixture write into the same log, so the order
// across all of them can be checked as one list. Its current flag and the single player known to
// findPlayer steer which path a handler takes. The NetworkManagerRules tests at the end need none
// of this and use a bare manager without a connection.
class Recorder : public StartScreenHooks, public LobbyScreenHooks, public DetailsDialogHooks {
public:
    void onLoginSucceeded() override { log.push_back(L"ok"); }
    // The web flag becomes a suffix, so one string shows both the message and whether the flag was
    // set.
    void onLoginFailed(const std::wstring& m, bool web) override { log.push_back(L"fail:" + m + (web ? L"+web" : L"")); }
    void onDisconnected() override { log.push_back(L"disconnected"); }
    void finish() override { log.push_back(L"finish"); }
    bool isCurrent() override { return current; }
    int32_t currentLobbyId() override { return lobby; }
    void leaveLobby() override { log.push_back(L"leave"); }
    void resetAvailability() override { log.push_back(L"reset"); }
    // Hooks with an empty body leave no trace, so an empty log says nothing about them. A test
    // that depends on one has to make it write a line first.
    void onTournamentData(int32_t) override {}
    void setTournamentAllowed(int32_t, bool) override {}
    void addPlayer(const std::string&, const PlayerData& p, const IPAddress&) override
    {
        log.push_back(L"add:" + std::to_wstring(p.playerId));
    }
    void removePlayer(int32_t) override {}
    void updatePlayer(const PlayerData& p) override { log.push_back(L"update:" + std::to_wstring(p.playerId)); }
    bool findPlayer(int32_t id, LobbyPlayerView& out) override
    {
        // Player 7 is the one player on this screen. Other ids take the path of a player who
        // cannot be found.
        if (id != 7)
            return false;
        out.name = "Zo\xEB"; // Windows-1252
        return true;
    }
    bool ownPlayer(PlayerData&) override { return false; }
    void addChatLine(int32_t sender, const std::wstring& text, bool, bool mine) override
    {
        // The sender is logged as a signed number, so expected lines are built from SystemPlayerId
        // and not from its unsigned form.
        log.push_back(L"chat:" + std::to_wstring(sender) + L":" + text + (mine ? L":mine" : L""));
    }
    void addInvitation(const InviteData&, const std::wstring&) override { log.push_back(L"invitation"); }
    void onInvitationState(const InviteData& inv, const std::wstring&) override
    {
        log.push_back(L"state:" + std::to_wstring(int(inv.state)));
    }
    void addGame(const GameRecord& g) override { log.push_back(L"game:" + std::to_wstring(g.invite.gameId)); }
    void onSpectatorWager(const SpectatorWager&, float) override {}
    void startGameNow(int32_t) override {}
    void onGameUpdate(int32_t, const PlayerGameData&) override { log.push_back(L"gameUpdate"); }
    void onGameEnd(int32_t, const PlayerGameData&, const PlayerGameData&, const std::wstring&) override {}
    void setPlayerPing(int32_t, uint32_t) override {}

    bool current = true;
    int32_t lobby = 0;
    std::vector<std::wstring> log;
};

class LobbyHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same object is registered under three interfaces; each assignment converts to a
        // different base class.
        ScreenHookSet s;
        s.start = &screens;
        s.lobby = &screens;
        s.details = &screens;
        manager.setScreenHooks(s);
        conn = new ServerConnection;
        conn->manager = &manager;
        // The name and id that the handlers treat as the local player. The tests rely on both: Max
        // for system lines, 42 for player records.
        conn->loginName = "Max";
        conn->myPlayerId = 42;
        NetUi ui;
        ui.showMessage = [this](const std::wstring& t) { screens.log.push_back(L"popup:" + t); };
        ui.endWait = [this] { screens.log.push_back(L"endWait"); };
        ui.messageBox = [this](const std::wstring& t, const std::wstring& c) { screens.log.push_back(L"box:" + c + L":" + t); };
        // The callbacks capture this fixture but are stored outside it, so they have to be
        // replaced before the fixture is destroyed.
        SetNetUi(ui);
    }
    // Installs an empty NetUi, which drops the callbacks that point at this fixture. Without it a
    // later test could call into a destroyed object.
    void TearDown() override { SetNetUi(NetUi()); }

    NetworkManager manager;
    Recorder screens;
    // Declared last and so destroyed first: the connection is released while the manager and the
    // screens it refers to still exist.
    RefPtr<ServerConnection> conn;
};

// An id of -2 in a failed result sets the web flag and -1 does not. Neither is stored: myPlayerId
// stays -1 until a login succeeds.
TEST_F(LobbyHandlers, LoginResults)
{
    struct Case {
        bool ok;
        S32 id;
        std::wstring expected;
        S32 idAfter;
    } cases[] = {
        {true, 5, L"ok,reset", 5},
        {false, -1, L"fail:go away", -1},
        {false, -2, L"fail:go away+web", -1},
    };
    for (const Case& c : cases) {
        screens.log.clear();
        // SetUp left the id at 42, which counts as logged in, and the result would then be
        // ignored.
        conn->myPlayerId = -1;
        conn->m2cLoginResult_remote(c.ok, c.id, L"go away");
        std::wstring joined;
        for (auto& l : screens.log)
            joined += (joined.empty() ? L"" : L",") + l;
        EXPECT_EQ(joined, c.expected);
        EXPECT_EQ(conn->myPlayerId, c.idAfter);
    }
    // A second result once logged in changes nothing.
    conn->myPlayerId = 5;
    screens.log.clear();
    conn->m2cLoginResult_remote(false, -2, L"late");
    EXPECT_TRUE(screens.log.empty());
    EXPECT_EQ(conn->myPlayerId, 5);
}

// A line is mine if it comes from the system and contains you or the login name. The match is
// exact in case, so You and max do not count, and it also finds parts of words, as in your. Lines
// from other senders are not mine whatever they say.
TEST_F(LobbyHandlers, SystemLinesForMyWindow)
{
    const U32 system = U32(SystemPlayerId);
    struct Case {
        U32 sender;
        const wchar_t* text;
        bool mine;
    } cases[] = {
        {system, L"your game starts", true},
        {system, L"You won", false},
        {system, L"Max won", true},
        {system, L"max won", false},
        {9, L"you and Max", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conn->isLineForMe(c.sender, c.text), c.mine) << c.text;
    conn->m2cChat_remote(system, L"thank you");
    EXPECT_EQ(screens.log.back(), L"chat:" + std::to_wstring(SystemPlayerId) + L":thank you:mine");
}

TEST_F(LobbyHandlers, AddGameTakesOnlyAcceptedGamesOfOthers)
{
    // A record that passes all the conditions; each copy below breaks exactly one of them. Its
    // players are 1 and 2, so the local player 42 is not part of the game.
    InviteData good;
    good.invitationId = 3;
    good.gameId = 11;
    good.state = Accepted;
    good.sender.playerId = 1;
    good.receiver.playerId = 2;
    InviteData noInvitation = good, noGame = good, pending = good;
    noInvitation.invitationId = -1;
    noGame.gameId = -1;
    pending.state = Pending;
    for (const InviteData& inv : {noInvitation, noGame, pending})
        conn->m2cAddGame_remote(inv, 1, -1, -10.0f);
    EXPECT_TRUE(screens.log.empty());
    conn->m2cAddGame_remote(good, 1, -1, -10.0f);
    EXPECT_EQ(screens.log, std::vector<std::wstring>{L"game:11"});
}

// States 1 to 3 write a chat line and end the wait, 6 adds an invitation, 9 and 10 go to the
// screen as a state change, and 0 and 11 do nothing.
TEST_F(LobbyHandlers, InvitationStates)
{
    struct Case {
        int state;
        // Receiver 7 can be found, so state 2 shows the name, converted from its Windows-1252 byte
        // to a wide character. Receiver 8 cannot, so state 3 shows the number instead.
        S32 receiver;
        std::vector<std::wstring> expected;
    } cases[] = {
        {0, 7, {}},
        {1, 7, {L"chat:" + std::to_wstring(SystemPlayerId) + L":msg:mine", L"endWait"}},
        {2, 7, {L"chat:" + std::to_wstring(SystemPlayerId) + L":Zo\u00EB is not available to play:mine", L"endWait"}},
        {3, 8, {L"chat:" + std::to_wstring(SystemPlayerId) + L":you have already invited 8:mine", L"endWait"}},
        {6, 7, {L"invitation"}},
        {9, 7, {L"state:9"}},
        {10, 7, {L"state:10"}},
        {11, 7, {}},
    };
    for (const Case& c : cases) {
        // The log is shared by all the cases and is compared as a whole, so it has to start empty
        // each time.
        screens.log.clear();
        InviteData inv;
        inv.state = InviteState(c.state);
        inv.receiver.playerId = c.receiver;
        conn->m2cUpdateInvitationState_remote(inv, L"msg");
        EXPECT_EQ(screens.log, c.expected) << "state " << c.state;
    }
}

TEST_F(LobbyHandlers, LeaveReplyOnlyOnTheLobbyScreen)
{
    screens.current = false;
    conn->m2cReplyLeaveLobby_remote(0, true);
    EXPECT_TRUE(screens.log.empty()) << "changes nothing, ends no wait";
    screens.current = true;
    // On the lobby screen both answers end the wait, but a refusal shows a popup and keeps the
    // player in the lobby, while a consent leaves first.
    conn->m2cReplyLeaveLobby_remote(0, false);
    conn->m2cReplyLeaveLobby_remote(0, true);
    EXPECT_EQ(screens.log, (std::vector<std::wstring>{L"popup:Cannot leave lobby while game is starting.", L"endWait",
                                                      L"leave", L"endWait"}));
}

TEST_F(LobbyHandlers, PlayerRecordsAndLostConnection)
{
    PlayerData other;
    other.playerId = 9;
    other.level = 3;
    conn->m2cUpdatePlayer_remote(other);
    // -1 is the id of a record that has not been filled. The update still goes to the screen, as
    // the log check below shows for both players.
    EXPECT_EQ(conn->myPlayerData.playerId, -1) << "another player's record is not mine";
    PlayerData me;
    me.playerId = 42;
    me.level = 4;
    conn->m2cUpdatePlayer_remote(me);
    EXPECT_EQ(conn->myPlayerData, me);
    EXPECT_EQ(screens.log, (std::vector<std::wstring>{L"update:9", L"update:42"}));

    conn->m2cConfirmSkillAssign_remote(true);
    conn->m2cConfirmSkillAssign_remote(false);
    // Entries 0 and 1 are the two player updates, so the confirmations start at index 2.
    EXPECT_EQ(screens.log[2], L"finish");
    // rfind with position 0 tests for a prefix, so the wording after this beginning is left open.
    EXPECT_EQ(screens.log[3].rfind(L"box:Assignment Failed:The server did not accept", 0), 0u);

    screens.log.clear();
    // A lost connection shows a box and then leaves the lobby. A disconnect by the user takes the
    // same last two steps without the box.
    conn->onConnectionTerminated(NetConnection::ReasonTimedOut, "");
    conn->onConnectionTerminated(NetConnection::ReasonSelfDisconnect, "user log out");
    EXPECT_EQ(screens.log, (std::vector<std::wstring>{L"box:Disconnected:disconnected from server: ", L"leave",
                                                      L"disconnected", L"leave", L"disconnected"}));
    screens.log.clear();
    // onConnectTerminated is for an attempt that did not lead to a connection,
    // onConnectionTerminated for one that was established. Here the user's own abort is silent,
    // and a rejection passes its reason on to the start screen.
    conn->onConnectTerminated(NetConnection::ReasonSelfDisconnect, "");
    conn->onConnectTerminated(NetConnection::ReasonRemoteHostRejectedConnection, "UPDATE_REQUIRED: x");
    EXPECT_EQ(screens.log, std::vector<std::wstring>{L"fail:UPDATE_REQUIRED: x"});
}

TEST(NetworkManagerRules, WithoutAnyConnection)
{
    NetworkManager m;
    EXPECT_EQ(m.myDisplayName(), L"You");
    EXPECT_EQ(m.myPlayerId(), -1);
    EXPECT_FALSE(m.isPeerConnected());
    TournamentData t;
    t.id = 5;
    m.storeTournament(t);
    EXPECT_EQ(m.tournaments.size(), 1u);
    // The tournament was stored, as the size shows, but the lookup still gives null while there is
    // no lobby connection.
    EXPECT_EQ(m.findTournament(5), nullptr) << "no lobby connection";
    EXPECT_EQ(m.findTournament(-1), nullptr);
    InviteData inv;
    struct Flags {
        bool ctrlShift, keyI;
    } flags[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Each call sets both flags anew. Going from {true, false} to {false, true} shows that a flag
    // from the previous call is cleared and not kept.
    for (const Flags& f : flags) {
        m.sendInvitation(inv, f.ctrlShift, f.keyI);
        EXPECT_EQ(m.autoPlayRequested, f.ctrlShift);
        EXPECT_EQ(m.sendRawPaddleNormal, f.keyI);
    }
    // Every call that needs the lobby does nothing; the ticks run without an interface.
    m.enterLobby(1);
    m.sendChat(0xFFFFFFFF, L"x");
    m.abortGameStart();
    m.logout();
    m.tickReceive();
    m.tickProcess();
    // One tickReceive and one tickProcess together advance the count by 1.
    EXPECT_EQ(m.tickCount(), 1u);
}

TEST(NetworkManagerRules, TournamentCacheOverwritesById)
{
    NetworkManager m;
    TournamentData a, b, a2;
    a.id = 1;
    a.name = "one";
    b.id = 2;
    a2.id = 1;
    a2.name = "uno";
    m.storeTournament(a);
    m.storeTournament(b);
    // Has the id of the first entry, so it replaces that entry where it stands: the size stays 2
    // and index 0 changes from one to uno.
    m.storeTournament(a2);
    ASSERT_EQ(m.tournaments.size(), 2u);
    EXPECT_EQ(m.tournaments[0].name, "uno");
}

} // namespace
