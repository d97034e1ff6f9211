// korvana-hostile-peer: a lobby player that accepts an invitation and then plays the match
// falsely, to see that the real client at the other end stays whole. It logs in to the lobby
// server, enters a lobby, accepts the first invitation sent to it and opens the match link to
// the inviter with the client's own connection classes and key exchange. Then it sends, over
// that link, what no honest client sends:
//   - control events with broken values (not finite, zero-length or too short a normal, a
//     steering event without a pull scale) and a ball event far outside the court;
//   - serves and exits that end each point at once, until the match is over on the other side
//     (the server of a point scores; when the inviter serves, it waits for that serve);
//   - after the other side reported the match finished: a Strike stamped (0,0), a Launch and an
//     exit, none of which any phase can take any more, then a Surrender;
//   - to the lobby, a game report that names the inviter instead of itself.
// With --surrender-when-waited-for SECONDS it plays no falsehood but this: it leaves the
// first ball of the match without an end (it never answers the inviter's serve, or serves
// and says no more), so the inviter waits for it; after that many seconds it surrenders.
// Every thing it sends, and every ball event and report it receives, is one line on stdout.
// It runs no match of its own: the link's set-up handler finds no game record here and says
// "match set-up failed", which is expected.
//
// korvana-hostile-peer --server HOST:PORT [--name NAME] [--password PW] [--lobby N]
//                      [--from NAME] [--timeout SECONDS] [--surrender-when-waited-for SECONDS]
// Exit status 0 when every step was sent, 1 when a step could not be reached in time, 2 on
// bad arguments. The lobby server's key is kept where the game keeps it: run it with a HOME
// (or XDG_CONFIG_HOME) of its own.

#include "kit/AppShell.h"
#include "match/GameEvents.h"
#include "match/GameEventsNet.h"
#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"
#include "platform/Text.h"

#include "netlib/Address.h"
#include "netlib/Log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The tool's own lines; the library's log lines come out beside them, unmarked.
#define Say(format, ...) TNL::logprintf("hostile-peer: " format __VA_OPT__(, ) __VA_ARGS__)

std::string Narrow(const std::wstring& text)
{
    return platform::ToUtf8(text);
}

const char* BallTypeName(BallEventType t)
{
    return IsValidBallEventType(int32_t(t)) ? BallEventTypeName(t) : "?";
}

class NetLogToStdout : public TNL::LogConsumer {
public:
    void logString(const char* line) override
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
};

// What the lobby and the match link tell this player; the screens of a real client.
class Player : public StartScreenHooks,
               public LobbyChooserHooks,
               public LobbyScreenHooks,
               public MatchScreenHooks,
               public RemoteEventSink {
public:
    explicit Player(NetworkManager& manager) : n(manager) {}

    // -- start screen
    void onLoginSucceeded() override
    {
        loggedIn = true;
        Say("logged in as player %d", int(n.myPlayerId()));
    }
    void onLoginFailed(const std::wstring& message, bool) override
    {
        failure = "log-in failed: " + Narrow(message);
    }
    void onDisconnected() override { failure = "disconnected from the lobby server"; }

    // -- lobby chooser
    void onLobbyList(const std::vector<LobbyData>&) override {}
    void onEnterReply(uint32_t lobbyId, bool accepted) override
    {
        if (!accepted) {
            failure = "the server refused entry to lobby " + std::to_string(lobbyId);
            return;
        }
        lobby = int32_t(lobbyId);
        Say("in lobby %d", int(lobby));
    }

    // -- lobby screen
    bool isCurrent() override { return lobby != -1; }
    int32_t currentLobbyId() override { return lobby; }
    void leaveLobby() override { lobby = -1; }
    void resetAvailability() override {}
    void onTournamentData(int32_t) override {}
    void setTournamentAllowed(int32_t, bool) override {}
    void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) override
    {
        players[player.playerId] = LobbyPlayerView{name, player, address};
        Say("player in the lobby: %s (%d)", name.c_str(), int(player.playerId));
    }
    void removePlayer(int32_t playerId) override { players.erase(playerId); }
    void updatePlayer(const PlayerData& player) override
    {
        auto it = players.find(player.playerId);
        if (it != players.end())
            it->second.data = player;
    }
    bool findPlayer(int32_t playerId, LobbyPlayerView& out) override
    {
        auto it = players.find(playerId);
        if (it == players.end())
            return false;
        out = it->second;
        return true;
    }
    bool ownPlayer(PlayerData& out) override
    {
        LobbyPlayerView own;
        if (!findPlayer(n.myPlayerId(), own))
            return false;
        out = own.data;
        return true;
    }
    void addChatLine(int32_t senderId, const std::wstring& text, bool, bool) override
    {
        Say("chat from %d: %s", int(senderId), Narrow(text).c_str());
    }
    void addInvitation(const InviteData& invitation, const std::wstring&) override
    {
        if (invitation.receiver.playerId != n.myPlayerId() || pending.invitationId != NoId || match.gameId != NoId)
            return;
        if (!from.empty() && nameOf(invitation.sender.playerId) != from) {
            Say("ignored an invitation from %s", nameOf(invitation.sender.playerId).c_str());
            return;
        }
        pending = invitation;
        Say("invited by %s (invitation %d)", nameOf(invitation.sender.playerId).c_str(), int(invitation.invitationId));
    }
    void onInvitationState(const InviteData& invitation, const std::wstring& message) override
    {
        if (invitation.invitationId != pending.invitationId)
            return;
        if (invitation.state == Accepted) {
            match = invitation;
            Say("game %d arranged; first server %s; %d points win", int(match.gameId),
                nameOf(match.firstServerId).c_str(), int(match.pointsToWin()));
        } else {
            failure = "the invitation ended in state " + std::to_string(int(invitation.state)) + ": " + Narrow(message);
        }
    }
    void addGame(const GameRecord&) override {}
    void onSpectatorWager(const SpectatorWager&, float) override {}
    void startGameNow(int32_t gameId) override
    {
        if (gameId == match.gameId && !started) {
            started = true;
            Say("the lobby started game %d", int(gameId));
        }
    }
    void onGameUpdate(int32_t gameId, const PlayerGameData& report) override
    {
        if (gameId != match.gameId)
            return;
        Say("lobby report of game %d from %s: state %d, points %d:%d", int(gameId), nameOf(report.playerId).c_str(),
            int(report.state), int(report.points), int(report.opponentPoints));
        if (report.playerId == inviter())
            inviterReport = report;
    }
    void onGameEnd(int32_t gameId, const PlayerGameData& first, const PlayerGameData& second,
                   const std::wstring& text) override
    {
        if (gameId != match.gameId)
            return;
        gameEnded = true;
        Say("the lobby ended game %d (%d:%d) %s", int(gameId), int(first.points), int(second.points),
            Narrow(text).c_str());
    }
    void setPlayerPing(int32_t, uint32_t) override {}

    // -- match screen
    void addChatLine(const std::wstring& text) override { Say("match chat: %s", Narrow(text).c_str()); }
    void showOpponentTyping(bool) override {}

    // -- what arrives over the match link
    void onRemoteBallEvent(TNL::EventConnection* from, const BallEvent& event) override
    {
        if (!NetworkManager::isCurrentPeer(from))
            return;
        const bool over = inviterReport.state == Finished;
        Say("received %s event stamped %s from %s%s", BallTypeName(event.type), event.time.toString().c_str(),
            nameOf(inviter()).c_str(), over ? " after its match was over" : "");
        lastBall = event.type;
        ++ballEvents;
        if (over)
            ++ballEventsAfterOver;
    }
    void onRemoteControlEvent(TNL::EventConnection* from, const ControlEvent&) override
    {
        if (NetworkManager::isCurrentPeer(from))
            ++controlEvents;
    }

    int32_t inviter() const { return match.gameId != NoId ? match.sender.playerId : pending.sender.playerId; }
    std::string nameOf(int32_t id) const
    {
        auto it = players.find(id);
        return it != players.end() ? it->second.name : std::to_string(id);
    }

    NetworkManager& n;
    std::string from;
    std::string failure;
    bool loggedIn = false;
    int32_t lobby = -1;
    std::map<int32_t, LobbyPlayerView> players;
    InviteData pending;
    InviteData match;
    bool started = false;
    bool gameEnded = false;
    PlayerGameData inviterReport;
    BallEventType lastBall = BallEventType::Launch;
    int ballEvents = 0;
    int ballEventsAfterOver = 0;
    int controlEvents = 0;
};

struct Options {
    std::string server;
    std::string name = "mallory";
    std::string password = "mallory-pw";
    long lobby = 0;
    std::string from;
    double timeout = 60;
    double surrenderAfter = 0; // 0: the hostile match
};

[[noreturn]] void Usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "korvana-hostile-peer: %s\n", problem);
    std::fprintf(stderr, "usage: korvana-hostile-peer --server HOST:PORT [--name NAME] [--password PW] [--lobby N]"
                         " [--from NAME] [--timeout SECONDS] [--surrender-when-waited-for SECONDS]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            Usage(nullptr);
        if (i + 1 >= argc)
            Usage((arg + " needs a value, or is not an option").c_str());
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--server") {
            o.server = value;
        } else if (arg == "--name") {
            o.name = value;
        } else if (arg == "--password") {
            o.password = value;
        } else if (arg == "--from") {
            o.from = value;
        } else if (arg == "--lobby") {
            o.lobby = std::strtol(value, &end, 10);
            if (!*value || *end || o.lobby < 0 || o.lobby > 1000)
                Usage("--lobby takes a lobby number from 0");
        } else if (arg == "--timeout") {
            o.timeout = std::strtod(value, &end);
            if (!*value || *end || !(o.timeout > 0 && o.timeout <= 3600))
                Usage("--timeout takes seconds, more than 0 and at most 3600");
        } else if (arg == "--surrender-when-waited-for") {
            o.surrenderAfter = std::strtod(value, &end);
            if (!*value || *end || !(o.surrenderAfter > 0 && o.surrenderAfter <= 600))
                Usage("--surrender-when-waited-for takes seconds, more than 0 and at most 600");
        } else {
            Usage(("unknown option " + arg).c_str());
        }
    }
    if (o.server.empty())
        Usage("--server HOST:PORT is needed");
    TNL::Address address;
    if (!address.set(o.server.c_str()) || address.netNum == 0 || address.port == 0)
        Usage(("cannot use " + o.server + " as the lobby server's address (HOST:PORT)").c_str());
    if (o.name.empty() || o.name.size() > MaxNarrowStringLength || o.password.empty() ||
        o.password.size() > MaxNarrowStringLength)
        Usage("the name and the password must not be empty, nor longer than 255 characters");
    return o;
}

class Run {
public:
    Run(NetworkManager& manager, Player& player, const Options& options) : n(manager), p(player), o(options) {}

    // Runs the network until the condition holds; false (and the reason noted) on a time-out
    // or a failure on the way.
    bool until(const char* what, const std::function<bool()>& done, double seconds = -1)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds < 0 ? o.timeout : seconds);
        for (;;) {
            pump();
            if (!p.failure.empty())
                return false;
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline) {
                p.failure = std::string("timed out waiting for ") + what;
                return false;
            }
        }
    }
    void wait(double seconds)
    {
        until("nothing", [] { return false; }, seconds);
        if (p.failure.rfind("timed out waiting for nothing", 0) == 0)
            p.failure.clear();
    }
    void pump()
    {
        n.tickReceive();
        n.tickProcess();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool linkUp() const { return n.peer && n.peer->isEstablished(); }

    void sendBall(BallEventType type, const gfx::Vec3& position, const gfx::Vec3& velocity, const char* why)
    {
        BallEvent e(type, position, velocity, gfx::Vec3(0, -1, 0), 0.0f, CourtRotation{}, EventTime(0, 0));
        n.sendBallEvent(e);
        Say("sent %s event stamped 0:0 at (%g, %g, %g) moving (%g, %g, %g): %s", BallTypeName(type), position.x,
            position.y, position.z, velocity.x, velocity.y, velocity.z, why);
    }
    void sendControl(ControlEventType type, float aimX, float pullScale, const gfx::Vec3& normal, const char* why)
    {
        ControlEvent e(EventTime(0, 0));
        e.type = type;
        e.aimX = aimX;
        e.aimY = 0.0f;
        e.pullScale = pullScale;
        e.normal = normal;
        // Control events are not guaranteed: each goes a few times so that one arrives.
        for (int i = 0; i < 3; ++i) {
            n.sendControlEvent(e);
            wait(0.05);
        }
        Say("sent control event aim %g, pull %g, normal (%g, %g, %g): %s", aimX, pullScale, normal.x, normal.y,
            normal.z, why);
    }

    // One point ended at once by this side's serve and an exit through the bounds: the server
    // scores.
    void serveAndEndPoint(int point)
    {
        char why[64];
        std::snprintf(why, sizeof why, "serve %d", point);
        sendBall(BallEventType::Launch, gfx::Vec3(0, 0, 1.0f), gfx::Vec3(0, 0, -2.0f), why);
        sendBall(BallEventType::ExitBounds, gfx::Vec3(1.5f, 0, 0.5f), gfx::Vec3(2.0f, 0, -2.0f),
                 "the serve's point ended at once");
    }

    bool play()
    {
        if (!until("the log-in", [&] { return p.loggedIn; }))
            return false;
        n.enterLobby(uint32_t(o.lobby));
        if (!until("the lobby", [&] { return p.lobby != -1; }))
            return false;
        Say("waiting for an invitation");
        if (!until("an invitation", [&] { return p.pending.invitationId != NoId; }))
            return false;
        n.acceptInvitation(p.pending, false, false);
        Say("accepted the invitation of %s", p.nameOf(p.pending.sender.playerId).c_str());
        if (!until("the arranged game", [&] { return p.match.gameId != NoId; }))
            return false;
        if (!until("the match link and the start signal", [&] { return linkUp() && p.started; }))
            return false;
        Say("match link to %s open (%s)", p.nameOf(p.inviter()).c_str(), n.peer->getNetAddress().toString().c_str());
        // The set-up, as the lobby screen sends it, then ready once the other side's came.
        n.peer->sendGameInit();
        Say("sent the match set-up");
        if (!until("the other side's match set-up", [&] { return n.peer && n.peer->opponentPlayer.playerId == p.inviter(); }))
            return false;
        n.peer->p2pGameReady();
        Say("sent ready");
        wait(1.0);
        if (o.surrenderAfter > 0)
            return surrenderWhenWaitedFor();

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        sendControl(ControlEventType::Move, nan, 0.3f, gfx::Vec3(0, 0, 1), "aim not a number");
        sendControl(ControlEventType::Move, 0.1f, inf, gfx::Vec3(0, 0, 1), "infinite pull scale");
        sendControl(ControlEventType::Move, 0.1f, 0.0f, gfx::Vec3(0, 0, 1), "steering without a pull scale");
        sendControl(ControlEventType::Move, 0.1f, 0.3f, gfx::Vec3(0, 0, 0), "zero-length normal");
        sendControl(ControlEventType::Swing, 0.0f, 0.0f, gfx::Vec3(1e-5f, 0, 0), "swing with too short a normal");
        sendBall(BallEventType::Strike, gfx::Vec3(1.0e6f, 0, 0), gfx::Vec3(0, 0, 5), "a ball far outside the court");

        if (p.match.firstServerId == p.inviter()) {
            // The inviter serves: its serve ends with its strike (answered by an exit here),
            // its miss, or its point; the serve comes here after the first two.
            Say("waiting for %s's serve", p.nameOf(p.inviter()).c_str());
            bool mine = false;
            int seen = p.ballEvents;
            while (!mine) {
                if (!until("the other side's serve to end", [&] { return p.ballEvents > seen || over(); }))
                    return false;
                if (over())
                    break;
                seen = p.ballEvents;
                if (p.lastBall == BallEventType::Strike) {
                    sendBall(BallEventType::ExitBounds, gfx::Vec3(1.5f, 0, 0.5f), gfx::Vec3(2.0f, 0, -2.0f),
                             "the other side's strike went out");
                    mine = true;
                } else if (p.lastBall == BallEventType::ExitMyEnd) {
                    mine = true;
                }
            }
        }
        if (!over()) {
            Say("serving");
            for (int point = 1; point <= p.match.pointsToWin(); ++point)
                serveAndEndPoint(point);
        }
        if (!until("the other side's report that its match is over", [&] { return over(); }, 15))
            return false;
        Say("%s reported its match over", p.nameOf(p.inviter()).c_str());
        wait(0.5);

        sendBall(BallEventType::Strike, gfx::Vec3(0, 0, 0.3f), gfx::Vec3(0, 0.5f, 6.0f), "a strike after the match is over");
        sendBall(BallEventType::Launch, gfx::Vec3(0, 0, 1.0f), gfx::Vec3(0, 0, -2.0f), "a serve after the match is over");
        sendBall(BallEventType::ExitOppEnd, gfx::Vec3(0, 0, 20.0f), gfx::Vec3(0, 0, 6.0f), "an exit after the match is over");
        // Time for a rally that should not be there to show itself on the other side.
        wait(3.0);
        n.sendSurrender();
        Say("sent Surrender after the match is over");

        // To the lobby: a report under the inviter's name, then the own honest one.
        PlayerGameData forged;
        forged.playerId = p.inviter();
        forged.points = 0;
        forged.opponentPoints = 77;
        forged.state = Finished;
        n.server->c2mReportGameUpdate(p.match.gameId, forged);
        Say("sent the lobby a report of game %d under %s's name, points 0:77", int(p.match.gameId),
            p.nameOf(p.inviter()).c_str());
        PlayerGameData own;
        own.playerId = n.myPlayerId();
        own.points = p.inviterReport.opponentPoints;
        own.opponentPoints = p.inviterReport.points;
        own.state = Finished;
        n.reportGameUpdate(p.match.gameId, own);
        Say("sent the lobby the own report of game %d: points %d:%d", int(p.match.gameId), int(own.points),
            int(own.opponentPoints));
        if (!until("the lobby to end the game", [&] { return p.gameEnded; }, 15))
            return false;
        Say("%d ball events and %d control events came from %s, %d ball events after its match was over",
            p.ballEvents, p.controlEvents, p.nameOf(p.inviter()).c_str(), p.ballEventsAfterOver);
        return true;
    }

    bool over() const { return p.inviterReport.state == Finished; }

    // The match's first ball is left without its end here, so the other side waits for this
    // one; then this side gives up.
    bool surrenderWhenWaitedFor()
    {
        bool serve = true;
        if (p.match.firstServerId == p.inviter()) {
            // Its strike sends the ball here; after its miss the serve is this side's.
            Say("waiting for %s's serve", p.nameOf(p.inviter()).c_str());
            if (!until("the other side's serve to end", [&] {
                    return p.lastBall == BallEventType::Strike || p.lastBall == BallEventType::ExitMyEnd;
                }))
                return false;
            serve = p.lastBall == BallEventType::ExitMyEnd;
        }
        if (serve)
            sendBall(BallEventType::Launch, gfx::Vec3(0, 0, 1.0f), gfx::Vec3(0, 0, -2.0f), "a serve left without its end");
        Say("silent while %s waits for this side", p.nameOf(p.inviter()).c_str());
        wait(o.surrenderAfter);
        n.sendSurrender();
        Say("sent Surrender while waited for");
        PlayerGameData own;
        own.playerId = n.myPlayerId();
        own.state = Surrendered;
        n.reportGameUpdate(p.match.gameId, own);
        if (!until("the lobby to end the game", [&] { return p.gameEnded; }, 15))
            return false;
        Say("the lobby ended the game this side gave up");
        return true;
    }

private:
    NetworkManager& n;
    Player& p;
    const Options& o;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    NetLogToStdout netLog;
    NetworkManager& manager = gNetworkManager;
    Player player(manager);
    player.from = options.from;
    ScreenHookSet hooks;
    hooks.start = &player;
    hooks.chooser = &player;
    hooks.lobby = &player;
    hooks.match = &player;
    manager.setScreenHooks(hooks);
    NetUi ui;
    ui.showMessage = [](const std::wstring& text) { Say("message: %s", Narrow(text).c_str()); };
    ui.endWait = [] {};
    ui.messageBox = [](const std::wstring& text, const std::wstring& caption) {
        Say("message box %s: %s", Narrow(caption).c_str(), Narrow(text).c_str());
    };
    SetNetUi(ui);
    SetRemoteEventSink(&player);

    gServerAddress = options.server;
    manager.createInterface();
    if (manager.iface.isNull() || !manager.iface->isValid()) {
        std::fprintf(stderr, "korvana-hostile-peer: cannot open a UDP socket\n");
        return 1;
    }
    manager.connectAndLogin(options.name, options.password);
    Say("logging in to %s as %s", options.server.c_str(), options.name.c_str());

    Run run(manager, player, options);
    const bool ok = run.play();
    if (!ok)
        Say("FAILED: %s", player.failure.c_str());
    manager.logout();
    for (int i = 0; i < 20; ++i)
        run.pump();
    SetRemoteEventSink(nullptr);
    manager.shutdown();
    Say("done");
    return ok ? 0 : 1;
}
