// Whole client sessions over real UDP on 127.0.0.1 against the in-process test lobby server:
// log-in and lobby, refusals, a lost server, the arranged match link between two clients,
// and round-trip pings. One injected clock drives every end.

#include "KeyFile.h"
#include "Levels.h"
#include "LobbyServer.h"
#include "RecordingScreens.h"
#include "../platform/TestTempHome.h"

#include "framework/Settings.h"
#include "kit/AppShell.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"

#include "netlib/Log.h"
#include "netlib/Platform.h"
#include "platform/SettingsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace TNL;

namespace {

U32 gSessionNow = 5000;

// Every screen of one client, recording what the handlers asked of it.
class Screens : public RecordingScreens {
public:
    void onLoginFailed(const std::wstring& message, bool offerWebSite) override
    {
        failures.push_back(message);
        webOffer = offerWebSite;
    }
    void onDisconnected() override { ++disconnects; }
    void onLobbyList(const std::vector<LobbyData>& list) override { lobbies = list; }
    void onEnterReply(uint32_t lobbyId, bool accepted) override
    {
        if (accepted)
            lobby = int32_t(lobbyId);
        enterReplies.push_back(accepted);
    }
    void setPageCount(TopScoreData::Type, int32_t count) override { pageCount = count; }
    void addScorePage(TopScoreData::Type, int32_t, const std::vector<TopScoreData>& entries) override
    {
        scores = entries;
    }
    void leaveLobby() override
    {
        lobby = -1;
        ++lobbyLeaves;
    }
    void onTournamentData(int32_t) override {}
    void setTournamentAllowed(int32_t, bool) override {}
    void addPlayer(const std::string& name, const PlayerData& player, const IPAddress& address) override
    {
        order.push_back(player.playerId);
        RecordingScreens::addPlayer(name, player, address);
    }
    bool ownPlayer(PlayerData& out) override
    {
        if (order.empty())
            return false;
        out = players[order.front()].data;
        return true;
    }
    void addChatLine(int32_t sender, const std::wstring& text, bool, bool mine) override
    {
        chat.push_back(std::to_wstring(sender) + L":" + text + (mine ? L" [mine]" : L""));
    }
    void addInvitation(const InviteData& inv, const std::wstring&) override { invitations.push_back(inv); }
    void onInvitationState(const InviteData& inv, const std::wstring&) override { states.push_back(inv); }
    void addGame(const GameRecord& game) override { games.push_back(game); }
    void onSpectatorWager(const SpectatorWager&, float) override {}
    void startGameNow(int32_t id) override { startedGames.push_back(id); }
    void onGameUpdate(int32_t, const PlayerGameData&) override {}
    void onGameEnd(int32_t id, const PlayerGameData&, const PlayerGameData&, const std::wstring&) override
    {
        endedGames.push_back(id);
    }
    void setPlayerPing(int32_t id, uint32_t sample) override { pings.push_back({id, sample}); }
    void addChatLine(const std::wstring& text) override { peerChat.push_back(text); }
    void showOpponentTyping(bool open) override { typing.push_back(open); }

    bool webOffer = false;
    int disconnects = 0, lobbyLeaves = 0;
    int32_t pageCount = -1;
    std::vector<std::wstring> failures, chat, peerChat;
    std::vector<bool> enterReplies, typing;
    std::vector<LobbyData> lobbies;
    std::vector<TopScoreData> scores;
    std::vector<int32_t> order, startedGames, endedGames;
    std::vector<InviteData> invitations, states;
    std::vector<GameRecord> games;
    std::vector<std::pair<int32_t, uint32_t>> pings;
};

class LogTap : public LogConsumer {
public:
    void logString(const char* line) override { text += line; text += "\n"; }
    std::string text;
};

struct Client {
    Client()
    {
        manager.setLoopbackOnly(true);
        manager.setScreenHooks(screens.set());
        manager.createInterface();
    }
    ~Client() { manager.shutdown(); }
    NetworkManager manager;
    Screens screens;
};

class NetworkSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setRealMillisecondsSource([] { return gSessionNow; });
        NetUi ui;
        ui.showMessage = [this](const std::wstring& t) { popups.push_back(t); };
        ui.endWait = [this] { ++waitsEnded; };
        ui.messageBox = [this](const std::wstring& t, const std::wstring& c) { boxes.push_back(c + L"|" + t); };
        SetNetUi(ui);
    }
    void TearDown() override
    {
        clients.clear();
        server.reset();
        SetNetUi(NetUi());
        Platform::setRealMillisecondsSource(nullptr);
    }
    // An invitation from a to b that starts without a delay for bets.
    static InviteData invitation(Client& a, Client& b)
    {
        InviteData inv;
        inv.sender.playerId = a.manager.myPlayerId();
        inv.receiver.playerId = b.manager.myPlayerId();
        inv.gameWait = 0;
        return inv;
    }
    void startServer(const lobbyd::LobbyOptions& options = lobbyd::LobbyOptions())
    {
        server = std::make_unique<lobbyd::LobbyServer>(Address("127.0.0.1:0"), options);
        ASSERT_TRUE(server->isValid());
        gServerAddress = "127.0.0.1:" + std::to_string(server->address().port);
    }
    Client& addClient()
    {
        clients.push_back(std::make_unique<Client>());
        return *clients.back();
    }
    void tick()
    {
        gSessionNow += 10;
        for (auto& c : clients)
            c->manager.tickReceive();
        if (server)
            server->tick();
        for (auto& c : clients)
            c->manager.tickProcess();
    }
    bool runUntil(const std::function<bool()>& done, int maxTicks = 4000)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            tick();
        return done();
    }
    Client& loggedIn(const std::string& name, uint32_t lobby = 0)
    {
        Client& c = addClient();
        c.manager.connectAndLogin(name, "pw-" + name);
        EXPECT_TRUE(runUntil([&] { return c.screens.loggedIn; })) << name;
        c.manager.enterLobby(lobby);
        EXPECT_TRUE(runUntil([&] { return c.screens.lobby == int32_t(lobby); })) << name;
        return c;
    }

    // Log-ins remember the server's key in the settings: each test has its own.
    TestTempHome home;
    std::unique_ptr<lobbyd::LobbyServer> server;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::wstring> popups, boxes;
    int waitsEnded = 0;
};

TEST_F(NetworkSession, LogsInEntersLobbyAndNeverLogsThePassword)
{
    LogTap log;
    startServer();
    Client& a = loggedIn("alice", 2);
    EXPECT_GE(a.manager.myPlayerId(), 0);
    EXPECT_EQ(a.manager.myDisplayName(), L"alice");
    ASSERT_TRUE(a.manager.server);
    EXPECT_TRUE(a.manager.server->isSealed()) << "the lobby link must be encrypted";
    EXPECT_TRUE(a.manager.server->loginPassword.empty()) << "the password is kept only until it is sent";
    ASSERT_FALSE(a.screens.order.empty());
    EXPECT_EQ(a.screens.order.front(), a.manager.myPlayerId()) << "own entry first";
    EXPECT_EQ(a.screens.players[a.manager.myPlayerId()].name, "alice");
    EXPECT_EQ(a.manager.server->myPlayerData.playerId, a.manager.myPlayerId());
    // The welcome line names the player, so it is marked for the own window.
    ASSERT_FALSE(a.screens.chat.empty());
    EXPECT_NE(a.screens.chat.back().find(L"[mine]"), std::wstring::npos);

    Client& b = loggedIn("bob", 2);
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(b.manager.myPlayerId()) == 1; }));
    b.manager.sendChat(0xFFFFFFFF, L"hello all");
    ASSERT_TRUE(runUntil([&] { return !a.screens.chat.empty() && a.screens.chat.back().find(L"hello all") != std::wstring::npos; }));
    EXPECT_EQ(log.text.find("pw-alice"), std::string::npos);
    EXPECT_EQ(log.text.find("pw-bob"), std::string::npos);

    // Lobby list, top scores.
    a.manager.server->c2mListLobbies();
    ASSERT_TRUE(runUntil([&] { return a.screens.lobbies.size() == size_t(lobbyd::LobbyCount); }));
    EXPECT_EQ(a.screens.lobbies[2].playerCount, 2);
    a.manager.server->c2mSubmitTopScore("alice", 420);
    a.manager.server->c2mGetTopScorePageCount(TopScoreData::Daily);
    a.manager.server->c2mGetTopScorePage(TopScoreData::Daily, 0);
    ASSERT_TRUE(runUntil([&] { return !a.screens.scores.empty(); }));
    EXPECT_EQ(a.screens.pageCount, 1);
    EXPECT_EQ(a.screens.scores[0].score, 420);

    // Leaving removes the player from the other's list.
    const int32_t bobId = b.manager.myPlayerId();
    b.manager.logout();
    EXPECT_FALSE(b.manager.server);
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(bobId) == 0; }));
    EXPECT_TRUE(boxes.empty()) << "a log-out shows no box";
}

TEST_F(NetworkSession, RefusalsReachTheStartScreen)
{
    struct Case {
        const char* what;
        lobbyd::LobbyOptions options;
        std::string password;
        std::wstring expected;
    };
    lobbyd::LobbyOptions newer;
    newer.release = ProtocolRelease + 1;
    lobbyd::LobbyOptions noKey;
    noKey.offerKeyExchange = false;
    noKey.requireKeyExchange = false;
    const Case cases[] = {
        {"empty password", {}, "", L"Please enter your name and password."},
        {"other release", newer, "pw", L"UPDATE_REQUIRED"},
        {"no key exchange offered", noKey, "pw", L"Key exchange refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startServer(c.options);
        Client& client = addClient();
        client.manager.connectAndLogin("carol", c.password);
        ASSERT_TRUE(runUntil([&] { return !client.screens.failures.empty(); }));
        EXPECT_NE(client.screens.failures[0].find(c.expected), std::wstring::npos);
        EXPECT_FALSE(client.screens.webOffer);
        EXPECT_FALSE(client.screens.loggedIn);
        EXPECT_EQ(client.manager.myPlayerId(), -1);
        // Never a silent downgrade: no account was logged in at the server.
        EXPECT_EQ(server->player(100), nullptr);
        clients.clear();
        server.reset();
    }
}

std::string KeyBytes(const RefPtr<AsymmetricKey>& key)
{
    ByteBufferPtr b = key->getPublicKey();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getBufferSize());
}

TEST_F(NetworkSession, LobbyServerKeyIsPinnedAtTheFirstLogIn)
{
    lobbyd::LobbyOptions first, other;
    first.key = new AsymmetricKey(20);
    other.key = new AsymmetricKey(20);
    startServer(first);
    const std::string address = gServerAddress;
    const U16 port = server->address().port;
    auto restart = [&](const lobbyd::LobbyOptions& options) {
        clients.clear();
        server.reset(); // its port is taken over
        server = std::make_unique<lobbyd::LobbyServer>(Address(address.c_str()), options);
        ASSERT_TRUE(server->isValid());
        ASSERT_EQ(server->address().port, port);
    };
    auto logIn = [&](const char* name) {
        Client& c = addClient();
        c.manager.connectAndLogin(name, "secret-pw");
        runUntil([&] { return c.screens.loggedIn || c.screens.disconnects > 0 || !c.screens.failures.empty(); });
        return c.screens.loggedIn;
    };
    EXPECT_EQ(LoadServerKey(address), "");
    ASSERT_TRUE(logIn("dora"));
    EXPECT_EQ(LoadServerKey(address), KeyBytes(first.key)) << "remembered at the first log-in";

    // Another server answering at that address gets no password.
    restart(other);
    LogTap log;
    EXPECT_FALSE(logIn("dora"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"Lobby Server Changed|"), std::wstring::npos);
    EXPECT_NE(boxes[0].find(std::wstring(address.begin(), address.end())), std::wstring::npos);
    // What a player does when the key was changed on purpose: the line to delete and where.
    const std::string pinLine = "lobbyServerKey:" + address + "=";
    const std::string settings = platform::SettingsFilePath();
    EXPECT_NE(boxes[0].find(std::wstring(pinLine.begin(), pinLine.end())), std::wstring::npos) << std::string(boxes[0].begin(), boxes[0].end());
    EXPECT_NE(boxes[0].find(std::wstring(settings.begin(), settings.end())), std::wstring::npos);
    EXPECT_NE(boxes[0].find(L"lobbyServerKey="), std::wstring::npos) << "the setting that overrides the pin";
    EXPECT_EQ(server->player(100), nullptr) << "no log-in reached the other server";
    EXPECT_TRUE(clients.back()->manager.server.isNull());
    EXPECT_EQ(log.text.find("secret-pw"), std::string::npos);
    EXPECT_EQ(LoadServerKey(address), KeyBytes(first.key)) << "the pin is not replaced";

    // The same server again (its key kept in its file) is let in.
    restart(first);
    boxes.clear();
    EXPECT_TRUE(logIn("dora"));
    EXPECT_TRUE(boxes.empty());

    // A key expected ahead of time in the settings holds for every address.
    platform::SettingsFile file;
    file.setBinary("lobbyServerKey", KeyBytes(other.key));
    ASSERT_TRUE(file.save());
    EXPECT_FALSE(logIn("dora"));
    EXPECT_EQ(boxes.size(), 1u);
    restart(other);
    EXPECT_TRUE(logIn("dora"));
}

TEST(LobbyKeyFile, KeepsTheKeyBetweenRunsAndNeverReplacesADamagedOne)
{
    TestTempHome home;
    const std::string path = home.data() + "/korvana/lobbyd.key";
    RefPtr<AsymmetricKey> a, b, c;
    ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &a));
    ASSERT_TRUE(a->hasPrivateKey());
    ASSERT_TRUE(lobbyd::LoadOrCreateKey(path, &b));
    EXPECT_EQ(KeyBytes(a), KeyBytes(b));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The two halves agree: a key exchange with the reloaded pair gives the same secret.
    RefPtr<AsymmetricKey> peer = new AsymmetricKey(20);
    RefPtr<AsymmetricKey> peerPublic = new AsymmetricKey(peer->getPublicKey().getPointer());
    RefPtr<AsymmetricKey> ownPublic = new AsymmetricKey(a->getPublicKey().getPointer());
    ByteBufferPtr s1 = b->computeSharedSecretKey(peerPublic);
    ByteBufferPtr s2 = peer->computeSharedSecretKey(ownPublic);
    ASSERT_TRUE(s1.isValid() && s2.isValid());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s1->getBuffer()), s1->getBufferSize()),
              std::string(reinterpret_cast<const char*>(s2->getBuffer()), s2->getBufferSize()));

    const std::string whole = TestTempHome::ReadAll(path);
    TestTempHome::WriteAll(path, whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(lobbyd::LoadOrCreateKey(path, &c));
    EXPECT_EQ(TestTempHome::ReadAll(path).size(), whole.size() / 2) << "a damaged key file is left for the owner";
}

TEST_F(NetworkSession, UnresolvableServerAddressFailsWithoutSending)
{
    Client& c = addClient();
    for (const char* address : {"", "127.0.0.1:0"}) {
        c.screens.failures.clear();
        gServerAddress = address;
        c.manager.connectAndLogin("kim", "pw");
        ASSERT_EQ(c.screens.failures.size(), 1u) << address;
        EXPECT_NE(c.screens.failures[0].find(L"unable to resolve"), std::wstring::npos);
        EXPECT_FALSE(c.manager.server);
        EXPECT_TRUE(c.manager.iface->getPendingConnectionList().empty());
    }
}

TEST_F(NetworkSession, LostServerIsReportedAndLeavesTheLobby)
{
    startServer();
    Client& a = loggedIn("dave");
    server.reset(); // closes with "server shutdown"
    ASSERT_TRUE(runUntil([&] { return a.screens.disconnects == 1; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Disconnected|disconnected from server: server shutdown");
    EXPECT_EQ(a.screens.lobbyLeaves, 1);
    EXPECT_EQ(a.screens.lobby, -1);
}

TEST_F(NetworkSession, TwoClientsGetArrangedAndPlayOverTheirOwnLink)
{
    LogTap log;
    startServer();
    Client& a = loggedIn("erin");
    Client& b = loggedIn("frank");
    const int32_t aId = a.manager.myPlayerId(), bId = b.manager.myPlayerId();
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(bId) == 1; }));

    a.manager.sendInvitation(invitation(a, b), true, false);
    EXPECT_TRUE(a.manager.autoPlayRequested);
    ASSERT_TRUE(runUntil([&] { return !b.screens.invitations.empty(); }));
    EXPECT_EQ(b.screens.invitations[0].state, Pending);
    b.manager.acceptInvitation(b.screens.invitations[0], false, false);
    EXPECT_FALSE(b.manager.autoPlayRequested);
    ASSERT_TRUE(runUntil([&] { return a.manager.isPeerConnected() && b.manager.isPeerConnected(); }));
    PeerConnection* pa = a.manager.getPeer();
    PeerConnection* pb = b.manager.getPeer();
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->gameId(), pb->gameId());
    EXPECT_NE(pa->gameId(), -1);
    EXPECT_FALSE(pa->isInitiator());
    EXPECT_TRUE(pb->isInitiator());
    EXPECT_TRUE(pa->isSealed() && pb->isSealed()) << "match traffic is encrypted";
    EXPECT_EQ(pa->myPlayer.playerId, aId);
    EXPECT_NE(log.text.find("- server established."), std::string::npos);
    EXPECT_NE(log.text.find("- client established."), std::string::npos);

    // The lobby's record of the game, which the Game plays by.
    struct Hooks : GameHooks {
        GameRecord record;
        GameRecord* currentGame() override { return &record; }
        ~Hooks() override { SetGameHooks(nullptr); }
    } hooks;
    hooks.record.init(pa->invite, aId);
    SetGameHooks(&hooks);
    pa->sendGameInit();
    pb->sendGameInit();
    ASSERT_TRUE(runUntil([&] { return pa->gameInitReceived && pb->gameInitReceived; }));
    EXPECT_EQ(pa->opponentPlayer.playerId, bId);
    EXPECT_EQ(pb->opponentPlayer.playerId, aId);
    // Both play the first server's rotation: one side's own, the other's mirrored copy.
    const bool aServes = pa->invite.firstServerId == aId;
    const CourtRotation& chosen = aServes ? pa->myRotation : pb->myRotation;
    EXPECT_EQ(chosen.speed != 0.0f, true);

    pa->p2pChat(L"good luck");
    pb->p2pChatWindow(true);
    ASSERT_TRUE(runUntil([&] { return !b.screens.peerChat.empty() && !a.screens.typing.empty(); }));
    EXPECT_EQ(b.screens.peerChat[0], L"good luck");
    EXPECT_TRUE(a.screens.typing[0]);

    // A second set-up is ignored: the match is not restarted at the peer's will.
    pa->p2pGameInit(pa->invite, pa->myPlayer, CourtRotation{});
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_TRUE(pb->gameInitReceived);

    // The other side surrenders: this side's link closes with that reason.
    pb->p2pSurrender();
    ASSERT_TRUE(runUntil([&] { return !b.manager.getPeer() && !a.manager.getPeer(); }));
    EXPECT_TRUE(boxes.empty());
    gGame.endGame();
}

TEST_F(NetworkSession, AbandonedStartIsReportedOnceWithTheGameId)
{
    startServer();
    Client& a = loggedIn("gina");
    Client& b = loggedIn("hank");
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(b.manager.myPlayerId()) == 1; }));
    InviteData inv;
    inv.sender.playerId = a.manager.myPlayerId();
    inv.receiver.playerId = b.manager.myPlayerId();
    a.manager.sendInvitation(inv, false, false);
    ASSERT_TRUE(runUntil([&] { return !b.screens.invitations.empty(); }));
    b.manager.acceptInvitation(b.screens.invitations[0], false, false);
    ASSERT_TRUE(runUntil([&] { return a.manager.isPeerConnected() && b.manager.isPeerConnected(); }));
    const int32_t gameId = a.manager.getPeer()->gameId();
    ASSERT_EQ(server->games().count(gameId), 1u);

    a.manager.abortGameStart();
    EXPECT_FALSE(a.manager.getPeer());
    ASSERT_TRUE(runUntil([&] { return server->games().empty() && !b.manager.getPeer(); }));
    // The server told both players and the lobby that the game is gone.
    ASSERT_TRUE(runUntil([&] { return !a.screens.endedGames.empty(); }));
    EXPECT_EQ(a.screens.endedGames, std::vector<int32_t>{gameId});
}

TEST_F(NetworkSession, PingMeasuresTheRoundTripAfterThePortOpens)
{
    startServer();
    Client& a = loggedIn("ivy");
    Client& b = loggedIn("jack");
    const int32_t bId = b.manager.myPlayerId();
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(bId) && b.screens.players.count(a.manager.myPlayerId()); }));
    const U32 start = gSessionNow;
    a.manager.iface->startPinging(Address(a.screens.players[bId].address), bId);
    EXPECT_EQ(a.manager.iface->pingState, PingState::OpeningPort);
    ASSERT_TRUE(runUntil([&] { return a.manager.iface->pingState == PingState::Pinging; }));
    EXPECT_EQ(a.manager.iface->targetAddress, b.manager.iface->getBoundAddress());
    ASSERT_TRUE(runUntil([&] { return !a.screens.pings.empty(); }));
    EXPECT_GT(gSessionNow - start, 2000u) << "the first round trip leaves after 2 s";
    EXPECT_EQ(a.screens.pings[0].first, bId);
    EXPECT_LE(a.screens.pings[0].second, 200u);
    a.manager.iface->stopPinging();
    EXPECT_EQ(a.manager.iface->pingState, PingState::Idle);
    EXPECT_EQ(a.manager.iface->targetPlayerId, -1);
}

// While a client only keeps its links alive (a message box is up) for longer than either
// end's link time-out, its lobby session lives, what comes meanwhile reaches none of its
// screens, and at its next tick each arrives once: the chat line, and the ping sample as
// measured when its reply came, not when it was shown.
TEST_F(NetworkSession, LinksKeptAliveHoldEveryHandlerUntilTheNextTick)
{
    startServer();
    Client& a = loggedIn("ivy");
    Client& b = loggedIn("jack");
    const int32_t aId = a.manager.myPlayerId(), bId = b.manager.myPlayerId();
    ASSERT_TRUE(runUntil([&] { return a.screens.players.count(bId) && b.screens.players.count(aId); }));
    a.manager.iface->startPinging(Address(a.screens.players[bId].address), bId);
    ASSERT_TRUE(runUntil([&] { return a.manager.iface->pingState == PingState::Pinging; }));
    a.screens.pings.clear();
    const U32 sequence = a.manager.iface->pingSequence;
    ASSERT_TRUE(runUntil([&] { return a.manager.iface->pingSequence != sequence; })) << "no ping went out";

    a.screens.chat.clear();
    b.manager.sendChat(0xFFFFFFFF, L"are you there?");
    const U32 heldFrom = gSessionNow;
    while (gSessionNow - heldFrom < 120000) {
        gSessionNow += 50;
        a.manager.keepLinksAlive();
        b.manager.tickReceive();
        server->tick();
        b.manager.tickProcess();
    }
    EXPECT_TRUE(a.screens.chat.empty()) << "a handler ran while the links were only kept alive";
    EXPECT_TRUE(a.screens.pings.empty()) << "a ping was shown while the links were only kept alive";
    ASSERT_TRUE(a.manager.server && a.manager.server->isEstablished()) << "the lobby session was lost";
    EXPECT_TRUE(server->player(aId)) << "the server let the session go";
    EXPECT_TRUE(boxes.empty());

    a.manager.tickReceive();
    ASSERT_EQ(a.screens.chat.size(), 1u);
    EXPECT_NE(a.screens.chat[0].find(L"are you there?"), std::wstring::npos);
    ASSERT_EQ(a.screens.pings.size(), 1u);
    EXPECT_EQ(a.screens.pings[0].first, bId);
    EXPECT_LE(a.screens.pings[0].second, 200u);
}

} // namespace

// A wager game in play, then one side gives up: the other side's OpponentSurrendered report
// and the quitter's own word (its lobby disconnect, or its Surrendered report when it gave up
// from the match menu and stays in the lobby) may come in either order; the quitter's word
// settles the wager for the side that stayed, even though the quitter's last report had more
// points, and a spectator's bet on that side, which the spectator's own client is told of.
// The claim of the side that stayed decides nothing by itself.
TEST_F(NetworkSession, GivingUpAStartedGameLosesItWhicheverReportComesFirst)
{
    enum Order { DisconnectFirst, ReportFirst, StaysInLobby };
    const char* names[][3] = {{"jack", "liam", "olga"}, {"ivy", "kate", "pete"}, {"mona", "nick", "quin"}};
    for (const Order order : {DisconnectFirst, ReportFirst, StaysInLobby}) {
        SCOPED_TRACE(order == DisconnectFirst ? "disconnect first" : order == ReportFirst ? "report first" : "stays");
        clients.clear();
        server.reset();
        startServer();
        std::vector<std::string> records;
        server->setRecorder([&](const std::string& line) { records.push_back(line); });
        Client& a = loggedIn(names[order][0]);
        Client& b = loggedIn(names[order][1]);
        Client& c = loggedIn(names[order][2]);
        const int32_t aId = a.manager.myPlayerId(), bId = b.manager.myPlayerId(), cId = c.manager.myPlayerId();
        ASSERT_TRUE(runUntil([&] { return a.screens.players.count(bId) == 1; }));
        InviteData inv;
        inv.sender.playerId = aId;
        inv.sender.wager = Coin::fromWhole(10);
        inv.receiver.playerId = bId;
        inv.receiver.wager = Coin::fromWhole(10);
        inv.gameWait = 1;  // 10 s for bets
        a.manager.sendInvitation(inv, false, false);
        ASSERT_TRUE(runUntil([&] { return !b.screens.invitations.empty(); }));
        b.manager.acceptInvitation(b.screens.invitations[0], false, false);
        ASSERT_TRUE(runUntil([&] { return a.manager.isPeerConnected() && b.manager.isPeerConnected(); }));
        const int32_t gameId = a.manager.getPeer()->gameId();
        const Coin bettorBefore = server->player(cId)->data.storedCoins;
        c.manager.server->c2mEnterSpectatorWager(gameId, aId, Coin::fromWhole(5));
        ASSERT_TRUE(runUntil([&] { return !server->games().at(gameId).wagers.empty(); }));
        ASSERT_TRUE(runUntil([&] { return server->games().count(gameId) && server->games().at(gameId).started; }));
        const Coin before = server->player(aId)->data.storedCoins;
        const int32_t experienceBefore = server->player(aId)->data.experience;
        // Both matches are set up: a link that ends now is a surrender, not a start abandoned.
        a.manager.getPeer()->gameInitSent = true;
        b.manager.getPeer()->gameInitSent = true;

        // b leads 3:1, then gives up; a reports that b surrendered.
        PlayerGameData lead;
        lead.reset(bId);
        lead.points = 3;
        lead.opponentPoints = 1;
        lead.state = Hit;
        b.manager.reportGameUpdate(gameId, lead);
        for (int i = 0; i < 20; ++i)
            tick();
        PlayerGameData stayed;
        stayed.reset(aId);
        stayed.points = 1;
        stayed.opponentPoints = 3;
        stayed.state = OpponentSurrendered;
        if (order == DisconnectFirst) {
            b.manager.logout();
            ASSERT_TRUE(runUntil([&] { return server->games().empty(); }));
        }
        a.manager.reportGameUpdate(gameId, stayed);
        if (order != DisconnectFirst) {
            for (int i = 0; i < 50; ++i)
                tick();
            ASSERT_EQ(server->games().count(gameId), 1u) << "settled on the claim of the side that stayed";
            EXPECT_EQ(server->player(aId)->data.storedCoins.amount, before.amount);
            if (order == ReportFirst) {
                b.manager.logout();
            } else {
                PlayerGameData gaveUp = lead;
                gaveUp.state = Surrendered;
                b.manager.reportGameUpdate(gameId, gaveUp);
            }
        }
        ASSERT_TRUE(runUntil([&] { return server->games().empty(); }));
        for (int i = 0; i < 20; ++i)
            tick();
        EXPECT_EQ(server->player(aId)->data.storedCoins.amount, (before + Coin::fromWhole(10)).amount);
        EXPECT_EQ(server->player(aId)->data.experience,
                  experienceBefore + lobbyd::BattleExperience + lobbyd::VictoryExperience);
        EXPECT_EQ(c.screens.players[cId].data.storedCoins.amount, (bettorBefore + Coin::fromWhole(5)).amount);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().rfind("{\"event\":\"game\",\"id\":" + std::to_string(gameId) + ",\"winner\":\"" +
                                           names[order][0] + "\",",
                                       0),
                  0u)
            << records.back();
        gGame.endGame();
    }
}

namespace {

// The real match engine plays the first client's side of a started lobby game, its links on
// that client's manager as the match screen's are on the program's.
class PeerMatchSession : public NetworkSession {
protected:
    // Without a manager (between matches) the match has no links.
    struct MatchHooks : GameHooks {
        NetworkManager* manager = nullptr;
        GameRecord record;
        GameRecord* currentGame() override { return &record; }
        bool peerConnected() override { return manager && manager->getPeer() != nullptr; }
        void sendSurrender() override
        {
            if (manager)
                manager->sendSurrender();
        }
        void disconnectPeer(const char* reason) override
        {
            if (manager)
                manager->disconnectPeer(reason);
        }
        bool lobbyConnected() override { return manager && manager->server.isValid(); }
        void reportGameUpdate(int32_t id, const PlayerGameData& data) override
        {
            if (manager)
                manager->reportGameUpdate(id, data);
        }
    };

    void SetUp() override
    {
        NetworkSession::SetUp();
        // The links closing on the way out run on their own: the clock moves with real time too.
        const auto start = std::chrono::steady_clock::now();
        Platform::setRealMillisecondsSource([start] {
            const auto real = std::chrono::steady_clock::now() - start;
            return gSessionNow + U32(std::chrono::duration_cast<std::chrono::milliseconds>(real).count());
        });
    }
    void TearDown() override
    {
        gGame.endGame();
        SetGameHooks(nullptr);
        NetworkSession::TearDown();
    }

    // Invitation, arranged link, the lobby's start and both set-ups; the game's id.
    int32_t play(Client& a, Client& b)
    {
        const int32_t aId = a.manager.myPlayerId(), bId = b.manager.myPlayerId();
        EXPECT_TRUE(runUntil([&] { return a.screens.players.count(bId) == 1; }));
        a.manager.sendInvitation(invitation(a, b), false, false);
        if (!runUntil([&] { return !b.screens.invitations.empty(); }))
            return -1;
        b.manager.acceptInvitation(b.screens.invitations[0], false, false);
        if (!runUntil([&] { return a.manager.isPeerConnected() && b.manager.isPeerConnected(); }))
            return -1;
        PeerConnection* pa = a.manager.getPeer();
        PeerConnection* pb = b.manager.getPeer();
        const int32_t gameId = pa->gameId();
        if (!runUntil([&] { return server->games().count(gameId) && server->games().at(gameId).started; }))
            return -1;
        hooks.manager = &a.manager;
        hooks.record.init(pa->invite, aId);
        SetGameHooks(&hooks);
        pa->sendGameInit();
        pb->sendGameInit();
        if (!runUntil([&] { return pa->gameInitReceived && pb->gameInitReceived; }))
            return -1;
        EXPECT_EQ(gGame.kind, GameKind::PeerMatch);
        EXPECT_NE(gGame.phase, GamePhase::GameOver);
        return gameId;
    }

    // Ends one client's match and lets every client and the server go, so the next pass
    // starts from nothing whatever the last one left.
    void endPass()
    {
        gGame.endGame();
        hooks.manager = nullptr;
        clients.clear();
        server.reset();
        records.clear();
    }

    enum Way { Quit, LeaveLobby };
    void giveUpOnTheWayOut(Way way, const std::string& leaver, const std::string& winner);

    MatchHooks hooks;
    // What the lobby server records; it outlives every server of the test.
    std::vector<std::string> records;
};

} // namespace

// A peer match in play is given up here on the way out: the window closes (the match ends and
// the network shuts down with the program, no pass of the main loop between) or the lobby is
// left (the match ends, the lobby link stays). The peer gets the surrender itself and the lobby
// server the Surrendered report itself, not only the links' ends after them.
TEST_F(PeerMatchSession, GivingUpOnTheWayOutStillSendsTheSurrenderAndTheReport)
{
    giveUpOnTheWayOut(Quit, "rosa", "sam");
    // A pass cut short leaves its match half-way: the next would only build on that.
    if (HasFatalFailure())
        return;
    endPass();
    giveUpOnTheWayOut(LeaveLobby, "tina", "umar");
}

void PeerMatchSession::giveUpOnTheWayOut(Way way, const std::string& leaver, const std::string& winner)
{
    SCOPED_TRACE(way == Quit ? "quit" : "leave the lobby");
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->setRecorder([this](const std::string& line) { records.push_back(line); });
    LogTap log;
    Client& a = loggedIn(leaver);
    Client& b = loggedIn(winner);
    const int32_t gameId = play(a, b);
    ASSERT_NE(gameId, -1);

    gGame.endGame();
    EXPECT_FALSE(a.manager.getPeer()) << "the match link is let go at once";
    if (way == Quit)
        a.manager.shutdown();
    else
        a.manager.leaveLobby(0);
    ASSERT_TRUE(runUntil([&] { return server->games().empty() && !b.manager.getPeer(); }));

    EXPECT_NE(log.text.find("the opponent surrendered game " + std::to_string(gameId)), std::string::npos)
        << "the peer learnt of the surrender only from the link's end";
    const std::string report =
        "{\"event\":\"report\",\"game\":" + std::to_string(gameId) + ",\"player\":\"" + leaver + "\",\"state\":4,";
    const std::string settled =
        "{\"event\":\"game\",\"id\":" + std::to_string(gameId) + ",\"winner\":\"" + winner + "\",";
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].rfind(text, 0) == 0)
                return i;
        return records.size();
    };
    EXPECT_LT(at(report), records.size()) << "the lobby server settled the game without the Surrendered report";
    EXPECT_LT(at(settled), records.size());
    EXPECT_LT(at(report), at(settled));
    EXPECT_TRUE(boxes.empty());
}

// The peer answers nothing any more: the match link let go with its surrender unacknowledged
// closes a moment later all the same, with the match's reason.
TEST_F(PeerMatchSession, ALinkLetGoClosesSoonWhenThePeerIsSilent)
{
    startServer();
    Client& a = loggedIn("wade");
    Client& b = loggedIn("xena");
    ASSERT_NE(play(a, b), -1);
    TNL::RefPtr<PeerConnection> link = a.manager.getPeer();
    std::unique_ptr<Client> silent = std::move(clients.back()); // no longer ticked
    clients.pop_back();

    gGame.endGame();
    EXPECT_FALSE(a.manager.getPeer());
    EXPECT_TRUE(link->isEstablished()) << "the surrender is still on its way";
    ASSERT_TRUE(runUntil([&] { return !link->isEstablished(); }, 200));
    EXPECT_EQ(link->getConnectionState(), NetConnection::Disconnected) << "closed here, not timed out";
    EXPECT_TRUE(boxes.empty());
}

// The lobby server goes just as the program closes with a call still unacknowledged: the
// closing link learns it is gone and the exit stops at no box.
TEST_F(NetworkSession, ClosingAsTheServerGoesAsksNothing)
{
    startServer();
    Client& a = loggedIn("vera");
    server.reset(); // its disconnect is on the way
    a.manager.sendChat(0xFFFFFFFF, L"bye");
    a.manager.shutdown();
    EXPECT_EQ(a.screens.lobbyLeaves, 1);
    EXPECT_TRUE(boxes.empty());
}
