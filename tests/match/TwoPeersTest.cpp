// Two engines in two processes, each the other's peer, their events carried with a fixed
// delay: the owner decides each rally, the follower applies it at its stamp, and both
// sides end the same match with mirrored scores.

#include "MatchTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>

namespace {

// One event on the wire between the two test processes.
struct WireEvent {
    // Selects how Deliver reads the rest: 1 for a ball event, 0 for a control event.
    int32_t isBall;
    int32_t type;
    uint32_t trip, tick;
    // A ball event fills 0 to 12 and leaves 13 at zero; a control event fills 0 to 5. FromBall,
    // FromControl and Deliver must agree on this order.
    float f[14];
    int32_t ticksToChange;
};

// Sent as raw bytes, which works because both processes come from one fork and share the same
// layout. The fixed size, 8 + 8 * 76 = 616 bytes, lets the reader know how much to wait for.
struct StepMessage {
    int32_t count;
    int32_t over;
    WireEvent events[8];
};

// The child sends this back as raw bytes after its last step message. stalledSteps counts the
// steps after which the game reported itself stalled.
struct Outcome {
    int32_t phase, points, opponentPoints, steps, stalledSteps;
};

// write may take only part of the buffer, so the loop moves on by what was accepted. An error or a
// zero result ends it with false.
bool WriteAll(int fd, const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w <= 0)
            return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A read from a pipe can return fewer bytes than asked for. False also covers end of file, which
// is how a side learns that the other has gone.
bool ReadAll(int fd, void* p, size_t n)
{
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = read(fd, c, n);
        if (r <= 0)
            return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

WireEvent FromBall(const BallEvent& e)
{
    WireEvent w{};
    w.isBall = 1;
    w.type = static_cast<int32_t>(e.type);
    w.trip = e.time.trip;
    w.tick = e.time.tick;
    const float v[14] = {e.position.x, e.position.y, e.position.z, e.velocity.x, e.velocity.y,
                         e.velocity.z, e.spinAxis.x, e.spinAxis.y, e.spinAxis.z, e.spin,
                         e.impulse, e.rotation.angle, e.rotation.speed, 0};
    std::memcpy(w.f, v, sizeof v);
    w.ticksToChange = e.rotation.ticksToChange;
    return w;
}

// isBall stays 0 from the value initialisation, and so do the floats past the sixth.
WireEvent FromControl(const ControlEvent& e)
{
    WireEvent w{};
    w.type = static_cast<int32_t>(e.type);
    w.trip = e.time.trip;
    w.tick = e.time.tick;
    const float v[6] = {e.aimX, e.aimY, e.pullScale, e.normal.x, e.normal.y, e.normal.z};
    std::memcpy(w.f, v, sizeof v);
    return w;
}

// Rebuilds the event with the trip and tick it was sent with. The delay therefore changes when an
// event arrives, not the moment it is stamped for.
void Deliver(const WireEvent& w)
{
    if (w.isBall) {
        BallEvent e(EventTime(w.trip, w.tick));
        e.type = static_cast<BallEventType>(w.type);
        e.position = gfx::Vec3(w.f[0], w.f[1], w.f[2]);
        e.velocity = gfx::Vec3(w.f[3], w.f[4], w.f[5]);
        e.spinAxis = gfx::Vec3(w.f[6], w.f[7], w.f[8]);
        e.spin = w.f[9];
        e.impulse = w.f[10];
        e.rotation = CourtRotation{w.f[11], w.f[12], w.ticksToChange};
        gGame.onRemoteBallEvent(e);
    } else {
        ControlEvent e(EventTime(w.trip, w.tick));
        e.type = static_cast<ControlEventType>(w.type);
        e.aimX = w.f[0];
        e.aimY = w.f[1];
        e.pullScale = w.f[2];
        e.normal = gfx::Vec3(w.f[3], w.f[4], w.f[5]);
        gGame.onRemoteControlEvent(e);
    }
}

// Plays one side to the end, exchanging each step's events through the pipes.
Outcome PlaySide(bool serverSide, const MatchSettings& s, int latencySteps, int readFd, int writeFd)
{
    TestHooks hooks;
    ResetMatchWorld(hooks, serverSide ? 21 : 22);
    hooks.peer = true;
    // Round trip in milliseconds at 240 steps a second, in whole numbers: 7 steps each way give
    // 14000 / 240 = 58, and 15 give 125.
    hooks.rtt = latencySteps * 2 * 1000 / 240;
    const int32_t me = serverSide ? kMyId : kPeerId;
    const int32_t other = serverSide ? kPeerId : kMyId;
    InviteData invite;
    // Both processes fill in the same invite. Only the id given to the record's init differs, and
    // it decides whose data counts as "my".
    invite.sender.playerId = kMyId;
    invite.receiver.playerId = kPeerId;
    invite.court = s.court;
    invite.drag = s.drag;
    invite.rules = s.rules;
    invite.gravity = s.gravity;
    invite.rotation = s.rotation;
    invite.gameId = 77;
    invite.firstServerId = kMyId;
    hooks.record.init(invite, me);
    hooks.haveRecord = true;
    PlayerData mine, theirs;
    mine.playerId = me;
    theirs.playerId = other;
    mine.size = theirs.size = 25;
    mine.dexterity = theirs.dexterity = 25;
    mine.power = theirs.power = 25;
    gGame.startGame(&mine, &theirs, GameKind::PeerMatch, serverSide, nullptr);
    gGame.beginPlay();

    // Two players who never miss would rally for ever.
    ScriptedPlayer player(hooks);
    player.missFromTrip = serverSide ? 5 : 6;
    // A quick server whose serve can reach the other side before its pause after the point ends.
    player.serveAfterSteps = 2;
    // The delay is constant, so arrival steps never decrease along the queue and looking at the
    // front is enough.
    std::deque<std::pair<int, WireEvent>> inFlight; // arrival step, event
    Outcome out{};
    bool otherOver = false;
    const int maxSteps = 240 * 60 * 40;
    int step = 0;
    for (; step < maxSteps; ++step) {
        bool over = gGame.phase == GamePhase::GameOver;
        // At this point both sides hold the same pair of flags, their own state and the one last
        // exchanged. They therefore leave on the same step, and neither is left waiting in a read.
        if (over && otherOver)
            break;
        // Events are delivered before the step. Even with no delay, an event sent in step n is
        // applied at the start of step n + 1.
        while (!inFlight.empty() && inFlight.front().first <= step) {
            Deliver(inFlight.front().second);
            inFlight.pop_front();
        }
        // A finished side stops simulating but goes on delivering and exchanging messages, since
        // the other side may still need its events to finish.
        if (!over) {
            player.beforeStep();
            gGame.stepOnce();
            if (gGame.stalled)
                ++out.stalledSteps;
        }
        StepMessage msg{};
        msg.over = gGame.phase == GamePhase::GameOver;
        // Ball events take the slots first. The count check keeps writes inside the eight entries.
        for (const BallEvent& e : hooks.sentBall)
            if (msg.count < 8)
                msg.events[msg.count++] = FromBall(e);
        for (const ControlEvent& e : hooks.sentControl)
            if (msg.count < 8)
                msg.events[msg.count++] = FromControl(e);
        // Cleared so that an event goes out in one step's message only.
        hooks.sentBall.clear();
        hooks.sentControl.clear();
        StepMessage theirsMsg{};
        // Both sides write first and read second. This does not deadlock because the small message
        // fits in the pipe's buffer, and the blocking read keeps the two processes in lockstep.
        if (!WriteAll(writeFd, &msg, sizeof msg) || !ReadAll(readFd, &theirsMsg, sizeof theirsMsg))
            break;
        otherOver = theirsMsg.over != 0;
        for (int i = 0; i < theirsMsg.count; ++i)
            inFlight.emplace_back(step + latencySteps, theirsMsg.events[i]);
    }
    const PlayerGameData* my = hooks.record.myData();
    out.phase = static_cast<int32_t>(gGame.phase);
    out.points = my->points;
    out.opponentPoints = my->opponentPoints;
    out.steps = step;
    // The hooks object is local to this function, so the global pointer to it must be dropped
    // before it is destroyed.
    SetGameHooks(nullptr);
    return out;
}

struct TwoPeersCase {
    const char* name;
    MatchSettings settings;
    int latencySteps;
};

class TwoPeers : public ::testing::TestWithParam<TwoPeersCase> {};

} // namespace

TEST_P(TwoPeers, BothSidesEndTheSameMatch)
{
    const TwoPeersCase& c = GetParam();
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // The engine's state lives in globals, so two engines need two processes.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the pipe ends it does not use. If the child kept this write end open,
        // its own read would never see end of file once the parent had gone.
        close(toChild[1]);
        close(toParent[0]);
        Outcome o = PlaySide(false, c.settings, c.latencySteps, toChild[0], toParent[1]);
        WriteAll(toParent[1], &o, sizeof o);
        // Leaves without running the test framework's remaining work or flushing output buffers
        // inherited from the parent.
        _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    Outcome server = PlaySide(true, c.settings, c.latencySteps, toParent[0], toChild[1]);
    Outcome receiver{};
    // The outcome follows the last step message on the same pipe. It lines up because both loops
    // end on the same step.
    bool got = ReadAll(toParent[0], &receiver, sizeof receiver);
    close(toChild[1]);
    close(toParent[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Asserted only after the pipes are closed and the child is reaped, so a failure here leaves
    // no process behind.
    ASSERT_TRUE(got);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(server.phase, static_cast<int32_t>(GamePhase::GameOver)) << "after " << server.steps << " steps";
    EXPECT_EQ(receiver.phase, static_cast<int32_t>(GamePhase::GameOver));
    EXPECT_EQ(server.points, receiver.opponentPoints);
    EXPECT_EQ(server.opponentPoints, receiver.points);
    EXPECT_EQ(std::max(server.points, server.opponentPoints), 3);
    EXPECT_NE(server.points, server.opponentPoints);
    // With a delay the follower's simulation runs ahead at the ends and waits there for the
    // owner's decision, which always comes.
    if (c.latencySteps > 0) {
        // Without a delay no claim is made, as neither side has to stall.
        EXPECT_GT(server.stalledSteps + receiver.stalledSteps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Latencies, TwoPeers,
    ::testing::Values(TwoPeersCase{"ChallengeRulesBoxNoDelay", {0, 1, 0, 0, 0, 0}, 0},
                      TwoPeersCase{"ChallengeRulesTube60ms", {2, 1, 0, 0, 0, 0}, 7},
                      TwoPeersCase{"CompetitionHexRotating125ms", {4, 0, 1, 0, 1, 0}, 15},
                      TwoPeersCase{"CompetitionLargeTubeAsteroid250ms", {3, 1, 1, 1, 0, 0}, 60}),
    [](const ::testing::TestParamInfo<TwoPeersCase>& info) { return info.param.name; });
