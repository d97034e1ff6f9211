/*
 * Runs a lobby server and its game clients inside one test process, moved forward step by step by
 * the test. A test calls startServer() first and adds clients with logIn() or loggedIn();
 * invite(), accepted(), started() and playing() then each build on the one before to bring two
 * clients further into a game. The waiting goes through tick(), which advances the shared clock
 * and gives clients and server their turns. Conditions read what Screens has recorded for a
 * client, or look straight into the server's games, accounts and log records.
 */
#pragma once
// The in-process lobby server with real client network managers over UDP on 127.0.0.1, one
// injected clock for every end; each client's screens record what its lobby link asked.

#include "LobbyServer.h"
#include "../net/RecordingScreens.h"
#include "../platform/TestTempHome.h"

#include "kit/AppShell.h"
#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"

#include "netlib/Crypto.h"
#include "netlib/Platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

// Milliseconds, moved by tick(). SetUp() does not reset it, so time runs on from one test to the
// next and does not jump back.
inline TNL::U32 gNow = 5000;

// Calls a test may ask about are kept in lists or maps; the empty overrides drop theirs. The
// lobby, players and loggedIn members used with it come from RecordingScreens.
class Screens : public RecordingScreens {
public:
    void onLoginFailed(const std::wstring& message, bool) override { failures.push_back(message); }
    void onDisconnected() override {}
    void onLobbyList(const std::vector<LobbyData>&) override {}
    void onEnterReply(uint32_t lobbyId, bool accepted) override
    {
        // A refusal leaves lobby as it was, so a wait for the new lobby runs out instead of
        // passing.
        if (accepted)
            lobby = int32_t(lobbyId);
    }
    void setPageCount(TopScoreData::Type, int32_t) override {}
    void addScorePage(TopScoreData::Type, int32_t, const std::vector<TopScoreData>&) override {}
    void leaveLobby() override
    {
        // names is kept on purpose of lookup by id: players empties here, but the names seen so
        // far stay.
        lobby = -1;
        players.clear();
    }
    void onTournamentData(int32_t id) override { tournamentData.push_back(id); }
    void setTournamentAllowed(int32_t id, bool allowed) override { allowedWith[id] = allowed; }
    void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) override
    {
        names[player.playerId] = name;
        RecordingScreens::addPlayer(name, player, address);
    }
    bool ownPlayer(PlayerData&) override { return false; }
    void addChatLine(int32_t sender, const std::wstring& text, bool, bool) override { chat.push_back({sender, text}); }
    void addInvitation(const InviteData& inv, const std::wstring&) override { invitations.push_back(inv); }
    void onInvitationState(const InviteData& inv, const std::wstring& message) override
    {
        // The two lists grow together, so stateTexts[i] is the message that came with states[i].
        states.push_back(inv);
        stateTexts.push_back(message);
    }
    void addGame(const GameRecord&) override {}
    void onSpectatorWager(const SpectatorWager&, float) override {}
    void startGameNow(int32_t id) override { startedGames.push_back(id); }
    void onGameUpdate(int32_t, const PlayerGameData&) override {}
    void onGameEnd(int32_t id, const PlayerGameData& a, const PlayerGameData& b, const std::wstring& text) override
    {
        ends.push_back(End{id, a, b, text});
    }
    void setPlayerPing(int32_t, uint32_t) override {}
    void addChatLine(const std::wstring&) override {}
    void showOpponentTyping(bool) override {}

    bool hasChat(const std::wstring& part) const
    {
        for (const auto& [sender, text] : chat)
            if (text.find(part) != std::wstring::npos)
                return true;
        return false;
    }
    // Searches the whole history: true if the invitation has ever been reported in this state,
    // even if it has moved on since.
    bool hasState(int32_t invitationId, InviteState state) const
    {
        for (const InviteData& inv : states)
            if (inv.invitationId == invitationId && inv.state == state)
                return true;
        return false;
    }

    struct End {
        int32_t gameId;
        PlayerGameData first, second;
        std::wstring text;
    };
    std::vector<std::wstring> failures, stateTexts;
    std::vector<std::pair<int32_t, std::wstring>> chat;
    std::map<int32_t, std::string> names;
    std::map<int32_t, bool> allowedWith;
    std::vector<int32_t> startedGames, tournamentData;
    std::vector<InviteData> invitations, states;
    std::vector<End> ends;
};

struct GameClient {
    GameClient()
    {
        // Loopback mode and the hooks are in place before the interface is created.
        manager.setLoopbackOnly(true);
        manager.setScreenHooks(screens.set());
        manager.createInterface();
    }
    // Runs while screens is still alive. As the later member it is destroyed before manager, so
    // shutting down here keeps the hooks from pointing to a dead object meanwhile.
    ~GameClient() { manager.shutdown(); }
    // Still the player's id after a log-out.
    int32_t id() const { return manager.myPlayerId() != -1 ? manager.myPlayerId() : loggedInAs; }
    // Set by logIn() and used by id() once the manager itself answers -1.
    int32_t loggedInAs = -1;
    NetworkManager manager;
    Screens screens;
};

class ServerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        TNL::Platform::setRealMillisecondsSource([] { return gNow; });
        SetNetUi(NetUi());
    }
    void TearDown() override
    {
        // Clients go before the server, and the real clock returns last, so their destructors
        // still run on the test's time.
        clients.clear();
        server.reset();
        TNL::Platform::setRealMillisecondsSource(nullptr);
    }
    // May be called again within a test to restart the server. That drops the clients and the
    // records gathered so far, so GameClient references from before are no longer valid.
    void startServer(lobbyd::LobbyOptions options = lobbyd::LobbyOptions())
    {
        // Reads unixSeconds at the time of the call, so a test moves the calendar by changing that
        // field. tick() leaves it alone.
        if (!options.clock)
            options.clock = [this] { return unixSeconds; };
        // One key for every server of the test: a client pins the first it meets.
        if (key.isNull())
            key = new TNL::AsymmetricKey(20);
        if (options.key.isNull())
            options.key = key;
        clients.clear();
        server.reset();
        records.clear();
        server = std::make_unique<lobbyd::LobbyServer>(TNL::Address("127.0.0.1:0"), options);
        // A failed ASSERT leaves just this function, not the test that called it.
        ASSERT_TRUE(server->isValid());
        // The server was bound to port 0, so the real port is known only now, and clients must
        // connect after this.
        gServerAddress = "127.0.0.1:" + std::to_string(server->address().port);
        server->setRecorder([this](const std::string& line) { records.push_back(line); });
    }
    void tick()
    {
        // One round is 10 ms: clients receive, the server works, clients process. The check for a
        // server lets rounds run before startServer().
        gNow += 10;
        for (auto& c : clients)
            c->manager.tickReceive();
        if (server)
            server->tick();
        for (auto& c : clients)
            c->manager.tickProcess();
    }
    // The default limit is 4000 rounds of 10 ms, or 40 simulated seconds. The condition is tested
    // before the first round and once more after success, so it should have no side effects.
    bool runUntil(const std::function<bool()>& done, int maxTicks = 4000)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            tick();
        return done();
    }
    // 30 rounds are 300 simulated milliseconds, useful before checking that something has not
    // happened.
    void settle(int ticks = 30)
    {
        for (int i = 0; i < ticks; ++i)
            tick();
    }
    // The password follows from the name, so logging in again under a name reaches the same
    // account. The reference survives later logins because the vector holds pointers.
    GameClient& logIn(const std::string& name)
    {
        clients.push_back(std::make_unique<GameClient>());
        GameClient& c = *clients.back();
        c.manager.connectAndLogin(name, "pw-" + name);
        EXPECT_TRUE(runUntil([&] { return c.screens.loggedIn; })) << name;
        c.loggedInAs = c.manager.myPlayerId();
        return c;
    }
    GameClient& loggedIn(const std::string& name, uint32_t lobby = 0)
    {
        GameClient& c = logIn(name);
        enter(c, lobby);
        return c;
    }
    void enter(GameClient& c, uint32_t lobby = 0)
    {
        c.manager.enterLobby(lobby);
        EXPECT_TRUE(runUntil([&] { return c.screens.lobby == int32_t(lobby); }));
    }
    bool sees(GameClient& a, GameClient& b)
    {
        return runUntil([&] { return a.screens.players.count(b.id()) == 1 && b.screens.players.count(a.id()) == 1; });
    }
    static InviteData invitation(GameClient& a, GameClient& b, int wager = 0, uint8_t gameWait = 0)
    {
        InviteData inv;
        inv.sender.playerId = a.id();
        inv.receiver.playerId = b.id();
        inv.sender.wager = inv.receiver.wager = Coin::fromWhole(wager);
        inv.gameWait = gameWait;
        return inv;
    }
    // a invites b, b accepts; the pending invitation as b got it.
    InviteData invite(GameClient& a, GameClient& b, const InviteData& inv)
    {
        // Waits for the list to grow, so an older invitation is not taken for the new one. b does
        // not answer here; accepted() does that. After a timeout the result is b's last earlier
        // invitation, or an empty one.
        const size_t before = b.screens.invitations.size();
        a.manager.sendInvitation(inv, false, false);
        EXPECT_TRUE(runUntil([&] { return b.screens.invitations.size() > before; }));
        return b.screens.invitations.empty() ? InviteData() : b.screens.invitations.back();
    }
    // Invitation, acceptance, the arranged link and the server's start signal: the game id.
    int32_t accepted(GameClient& a, GameClient& b, const InviteData& inv)
    {
        const InviteData pending = invite(a, b, inv);
        b.manager.acceptInvitation(pending, false, false);
        // Both ends must report the link before a's peer is asked for the game id; -1 stands for
        // failure here and in started().
        if (!runUntil([&] { return a.manager.isPeerConnected() && b.manager.isPeerConnected(); }))
            return -1;
        return a.manager.getPeer()->gameId();
    }
    int32_t started(GameClient& a, GameClient& b, const InviteData& inv)
    {
        const int32_t gameId = accepted(a, b, inv);
        // Looked up afresh in each round, since the server may not have the game yet.
        if (gameId == -1 || !runUntil([&] { return game(gameId) && game(gameId)->started; }))
            return -1;
        return gameId;
    }
    // Started, and both matches set up: a link that ends now is no abandoned start.
    int32_t playing(GameClient& a, GameClient& b, const InviteData& inv)
    {
        const int32_t gameId = started(a, b, inv);
        // Sets the flag by hand in place of a real match setup. A missing peer is skipped, and a
        // -1 from started() is passed on.
        for (GameClient* c : {&a, &b})
            if (PeerConnection* peer = c->manager.getPeer())
                peer->gameInitSent = true;
        return gameId;
    }
    // Null for an unknown id. The pointer leads into the server's own container, so it should not
    // be kept across ticks that may remove the game.
    const lobbyd::LobbyServer::Game* game(int32_t id) const
    {
        auto it = server->games().find(id);
        return it == server->games().end() ? nullptr : &it->second;
    }
    static PlayerGameData report(GameClient& c, int points, int opponentPoints, PlayerGameState state)
    {
        PlayerGameData d;
        d.reset(c.id());
        // Narrowed to 8 bits: 255 is the highest score that survives, and 256 would become 0.
        d.points = uint8_t(points);
        d.opponentPoints = uint8_t(opponentPoints);
        d.state = state;
        return d;
    }
    void send(GameClient& c, int32_t gameId, const PlayerGameData& d) { c.manager.server->c2mReportGameUpdate(gameId, d); }
    // The server's live record, not a copy: a write changes the account without a packet. The
    // player must have an account on the current server.
    PlayerData& data(GameClient& c) { return server->account(c.id())->data; }
    Coin coins(GameClient& c) { return data(c).spendableCoins(); }
    // The state-log records of the event whose top-level fields include these, each given as
    // its JSON text ({"winner", "\"anna\""}).
    size_t count(const std::string& event, std::vector<std::pair<std::string, std::string>> fields = {}) const
    {
        // A hit counts only between '{' or ',' and ',' or '}'. Searching "id":7 in a record with
        // "id":71 finds the text, but the next character is 1, so the search goes on. Text inside
        // a name does not match, as its quotes are escaped. Index at - 1 is valid because the
        // record is known to start with '{'.
        auto has = [](const std::string& r, const std::string& field) {
            for (size_t at = r.find(field); at != std::string::npos; at = r.find(field, at + 1)) {
                const char next = at + field.size() < r.size() ? r[at + field.size()] : '\0';
                if ((r[at - 1] == '{' || r[at - 1] == ',') && (next == ',' || next == '}'))
                    return true;
            }
            return false;
        };
        size_t n = 0;
        for (const std::string& r : records) {
            // The closing quote is part of the prefix, so an event whose name merely begins with
            // the wanted one is not counted.
            bool match = r.rfind("{\"event\":\"" + event + "\"", 0) == 0;
            for (const auto& [key, value] : fields)
                match = match && has(r, "\"" + key + "\":" + value);
            n += match;
        }
        return n;
    }

    // Declared first and so destroyed last, after the server and the clients.
    TestTempHome home;
    TNL::RefPtr<TNL::AsymmetricKey> key;
    int64_t unixSeconds = 1800000000; // a fixed day
    std::unique_ptr<lobbyd::LobbyServer> server;
    std::vector<std::unique_ptr<GameClient>> clients;
    std::vector<std::string> records;
};

} // namespace servertest
