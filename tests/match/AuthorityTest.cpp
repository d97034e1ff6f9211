// Peer matches: who owns the ball, the queue of the other side's events, what is refused,
// and the latency compensation.

#include "MatchTestSupport.h"

#include <cmath>
#include <limits>

using gfx::Vec3;

namespace {

// The game, ball and paddles are globals, so SetUp resets them before a test, and a test that
// loops over cases has to call ResetMatchWorld again itself. The hooks live inside the fixture, so
// TearDown detaches them before they are destroyed; otherwise the game could be left pointing at a
// dead object.
class Authority : public ::testing::Test {
protected:
    TestHooks hooks;

    void SetUp() override { ResetMatchWorld(hooks); }
    void TearDown() override { SetGameHooks(nullptr); }

    // Starts a match against a peer. The peer flag and the record with its settings are filled in
    // before startGame, and beginPlay comes last. With iServe false the other side has to launch.
    // The clock then stands in trip 0, and tests that need a later moment set phase and time by
    // hand.
    void peerMatch(bool iServe, uint8_t rotation = 0)
    {
        hooks.peer = true;
        MatchSettings s;
        s.drag = 2;
        s.rotation = rotation;
        hooks.makeRecord(s, kPeerId, 42);
        PlayerData me, peer;
        me.playerId = kMyId;
        peer.playerId = kPeerId;
        gGame.startGame(&me, &peer, GameKind::PeerMatch, iServe, nullptr);
        gGame.beginPlay();
    }

    // The rally after the local strike: the ball flies toward the peer, who owns it.
    void afterLocalStrike(float vz = 8.0f)
    {
        // The state is written straight into the globals, so no strike event is sent and no
        // latency delay is set up. A test that needs either has to let the local paddle really
        // strike. Positive z leads away from the local end, toward the peer.
        gGame.phase = GamePhase::BallSend;
        gGame.now = EventTime(1, 0);
        gBall.position = gBall.previousPosition = Vec3(0, 0, 1);
        gBall.velocity = Vec3(0, 0, vz);
        gBall.armed = false;
    }

    // The values are in the sender's frame: z velocity +7 leads away from the peer, and becomes
    // -7, toward the local player, once mirrored. The event is well formed, so a test can spoil
    // one field and know what caused a refusal.
    BallEvent peerEvent(BallEventType type, EventTime t)
    {
        BallEvent e(t);
        e.type = type;
        e.position = Vec3(0.3f, 0.2f, 1.0f);
        e.velocity = Vec3(0.5f, 0, 7.0f);
        e.spinAxis = Vec3(0, 1, 0);
        e.spin = 3.0f;
        return e;
    }

    // Pull scale and normal are both valid here, so a refusal comes from whatever the test changes
    // afterwards. The queue test also uses aimX as a label to tell events apart.
    ControlEvent peerControl(float aimX, EventTime t)
    {
        ControlEvent c(t);
        c.type = ControlEventType::Move;
        c.aimX = aimX;
        c.aimY = 0.1f;
        c.pullScale = 0.3f;
        c.normal = Vec3(0, 0, -1);
        return c;
    }

    const PlayerGameData& my() { return *hooks.record.myData(); }
};

} // namespace

TEST_F(Authority, RemoteStrikeWaitsForItsStampAndIsAppliedThere)
{
    peerMatch(false);
    // The slow ball keeps the rally alive until the stamp is due: from tick 5 through tick 40 it
    // moves about 36 steps of 2/240, or 0.3 in all.
    afterLocalStrike(2.0f);
    gGame.now = EventTime(1, 5);
    BallEvent strike = peerEvent(BallEventType::Strike, EventTime(1, 40));
    strike.rotation = CourtRotation{0.25f, 0.001f, 300};
    strike.spin = 0.0f; // the step after it then keeps the velocity exactly (expert drag)
    EXPECT_FALSE(gGame.onRemoteBallEvent(strike)) << "later than now: queued";
    EXPECT_EQ(gGame.queuedEvents(), 1u);
    int appliedAt = -1;
    for (int i = 0; i < 100 && appliedAt < 0; ++i) {
        // The time is read before the step because applying the strike starts a new trip, after
        // which the old tick can no longer be seen. The phase turns to BallRecv in the step that
        // began at tick 40, not one earlier or later.
        EventTime before = gGame.now;
        gGame.stepOnce();
        if (gGame.phase == GamePhase::BallRecv)
            appliedAt = static_cast<int>(before.tick);
    }
    EXPECT_EQ(appliedAt, 40);
    EXPECT_EQ(gGame.now.trip, 2u);
    // Stated in the peer's frame, taken mirrored: (x, y, z) -> (-x, y, L - z).
    EXPECT_NEAR(gBall.velocity.x, -0.5f, 1e-5f);
    // The change of frame is a half turn about the vertical axis: x and z directions flip and y
    // stays, which is why a spin axis along y arrives unchanged.
    EXPECT_NEAR(gBall.velocity.z, -7.0f, 1e-5f);
    EXPECT_FLOAT_EQ(gBall.spinAxis.y, 1.0f);
    // The peer's rotation, seen from this end, becomes the target.
    EXPECT_FLOAT_EQ(gGame.targetRotation.angle, -0.25f);
    // Seen from the opposite end a rotation runs the other way, so angle and speed change sign.
    // The countdown is a length of time and stays at 300.
    EXPECT_FLOAT_EQ(gGame.targetRotation.speed, -0.001f);
    EXPECT_EQ(gGame.targetRotation.ticksToChange, 300);
    EXPECT_EQ(gGame.queuedEvents(), 0u);
}

TEST_F(Authority, QueueKeepsStampOrderAndArrivalOrderOfEqualStamps)
{
    peerMatch(false);
    afterLocalStrike();
    // The clock stands at 1:0, so all four stamps lie ahead and are queued. Sorted by trip first
    // and tick second they come out as 2 (1:20), 1 and 3 (both 1:30, in order of arrival), then 4
    // (2:0), whose small tick does not put it in front.
    gGame.onRemoteControlEvent(peerControl(1.0f, EventTime(1, 30)));
    gGame.onRemoteControlEvent(peerControl(2.0f, EventTime(1, 20)));
    gGame.onRemoteControlEvent(peerControl(3.0f, EventTime(1, 30)));
    gGame.onRemoteControlEvent(peerControl(4.0f, EventTime(2, 0)));
    std::vector<float> order;
    for (GameEvent* e = gGame.eventQueue.head(); e; e = e->next())
        order.push_back(static_cast<ControlEvent*>(e)->aimX);
    EXPECT_EQ(order, (std::vector<float>{2.0f, 1.0f, 3.0f, 4.0f}));
    EXPECT_NO_THROW(gGame.checkQueueOrder());
    // Every phase change empties it.
    gGame.enterPhase(false, GamePhase::PointOver, true);
    EXPECT_EQ(gGame.queuedEvents(), 0u);
    EXPECT_TRUE(gGame.eventQueue.empty());
}

TEST_F(Authority, DueControlIsAppliedAtOnceWithItsAimSeenFromHere)
{
    peerMatch(false);
    afterLocalStrike();
    // A stamp equal to the current time counts as due, so the call returns true and the paddle
    // changes without a step. Only x of the aim is mirrored; height and pull scale are the same
    // from both ends.
    EXPECT_TRUE(gGame.onRemoteControlEvent(peerControl(0.4f, EventTime(1, 0))));
    EXPECT_FLOAT_EQ(gOppPaddle.target.x, -0.4f);
    EXPECT_FLOAT_EQ(gOppPaddle.target.y, 0.1f);
    EXPECT_FLOAT_EQ(gOppPaddle.pullScale, 0.3f);
}

TEST_F(Authority, LocalSimulationStallsUntilTheOwnersDecisionArrives)
{
    peerMatch(true);
    // At 24 units a second the ball covers 0.1 in a step, so 200 steps allow for 20 units of
    // flight, and the loop bound only matters if the stall fails to happen.
    afterLocalStrike(24.0f);
    int steps = 0;
    while (!gGame.stalled && steps < 200) {
        gGame.stepOnce();
        ++steps;
    }
    ASSERT_TRUE(gGame.stalled) << "the ball left at the peer's end, which the peer decides";
    EXPECT_EQ(gGame.phase, GamePhase::BallSend);
    // The phase is still BallSend while stalled, so inRally cannot be replaced by a test of the
    // phase alone.
    EXPECT_FALSE(gGame.inRally());
    EventTime frozen = gGame.now;
    Vec3 ballAt = gBall.position;
    for (int i = 0; i < 50; ++i)
        gGame.stepOnce();
    EXPECT_EQ(gGame.now, frozen) << "no tick counting while stalled";
    EXPECT_EQ(gBall.position, ballAt);
    // The peer's decision, stamped far ahead, is taken at once.
    EXPECT_TRUE(gGame.onRemoteBallEvent(peerEvent(BallEventType::ExitMyEnd, EventTime(1, 5000))));
    EXPECT_EQ(gGame.phase, GamePhase::PointOver);
    EXPECT_FALSE(gGame.stalled);
    EXPECT_EQ(my().points, 1) << "the server won the rally";
    // The winner of a point serves next. Here the server won, so the flag stays; the test of a
    // launch during the pause shows it passing to the peer.
    EXPECT_TRUE(gGame.iServe);
}

TEST_F(Authority, EventsThatDoNotFitOrCarryBrokenValuesAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A case gives the serving side, the phase the event meets, its type, and at most one spoiled
    // field. Rows with field 0 carry sound values and must be refused for their type, the phase or
    // who serves.
    struct Case {
        const char* name;
        bool localServes;
        GamePhase phase;
        BallEventType type;
        int field; // 0 none, 1 position NaN, 2 velocity inf, 3 huge speed, 4 negative spin, 5 huge spin, 6 rotation NaN,
                   // 7 and 8 rotation change ticks at the int limits, 9 a turn faster than a radian a tick, 10 a huge angle
    } cases[] = {
        {"unknown type 6", false, GamePhase::BallSend, static_cast<BallEventType>(6), 0},
        {"unknown type 7", false, GamePhase::BallSend, static_cast<BallEventType>(7), 0},
        {"launch while I serve", true, GamePhase::Ready, BallEventType::Launch, 0},
        {"launch during a rally", false, GamePhase::BallSend, BallEventType::Launch, 0},
        {"launch after the match is over", false, GamePhase::GameOver, BallEventType::Launch, 0},
        {"due event while I own the ball", false, GamePhase::BallRecv, BallEventType::Strike, 0},
        {"exit outside a rally", false, GamePhase::Ready, BallEventType::ExitMyEnd, 0},
        {"strike after the match is over", false, GamePhase::GameOver, BallEventType::Strike, 0},
        {"strike in the pause after a point", false, GamePhase::PointOver, BallEventType::Strike, 0},
        {"strike before the serve", false, GamePhase::Ready, BallEventType::Strike, 0},
        {"NaN position", false, GamePhase::BallSend, BallEventType::Strike, 1},
        {"infinite velocity", false, GamePhase::BallSend, BallEventType::Strike, 2},
        {"huge speed", false, GamePhase::BallSend, BallEventType::Strike, 3},
        {"negative spin", false, GamePhase::BallSend, BallEventType::Strike, 4},
        {"huge spin", false, GamePhase::BallSend, BallEventType::Strike, 5},
        {"NaN rotation", false, GamePhase::BallSend, BallEventType::Strike, 6},
        {"rotation change at the lowest tick count", false, GamePhase::BallSend, BallEventType::Strike, 7},
        {"rotation change at the highest tick count", false, GamePhase::Ready, BallEventType::Launch, 8},
        {"rotation speed of over a radian a tick", false, GamePhase::BallSend, BallEventType::Strike, 9},
        {"rotation angle of ten million radians", false, GamePhase::Ready, BallEventType::Launch, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMatchWorld(hooks);
        peerMatch(c.localServes);
        gGame.phase = c.phase;
        // The clock equals the event's stamp, so the event is due. A later stamp could be queued
        // instead, and the case would no longer test the refusal of an event that is ready to be
        // applied.
        gGame.now = EventTime(1, 10);
        gBall.position = gBall.previousPosition = Vec3(0.1f, 0.1f, 5);
        // This differs from what the event would bring, (-0.5, 0, -7) after mirroring, so a strike
        // applied by mistake shows up in the velocity check below.
        gBall.velocity = Vec3(0, 0, 5);
        CourtRotation targetBefore = gGame.targetRotation;
        BallEvent e = peerEvent(c.type, EventTime(1, 10));
        e.rotation = CourtRotation{0.5f, 0.001f, 100};
        switch (c.field) {
        case 1: e.position.x = nan; break;
        case 2: e.velocity.z = inf; break;
        // This speed is finite, as are the spin of a million and the angle of ten million further
        // down, so a check for NaN and infinity alone would let them through.
        case 3: e.velocity = Vec3(0, 0, 5000); break;
        case 4: e.spin = -1.0f; break;
        case 5: e.spin = 1.0e6f; break;
        case 6: e.rotation.angle = nan; break;
        // At the limits of a 32-bit count, ordinary arithmetic overflows: the lowest value can be
        // neither negated nor counted down, and the highest cannot be raised by one.
        case 7: e.rotation.ticksToChange = std::numeric_limits<int32_t>::min(); break;
        case 8: e.rotation.ticksToChange = std::numeric_limits<int32_t>::max(); break;
        // The negative sign matters: a limit that only looked for speeds above a maximum would
        // accept -1.5, so the size has to be compared without its sign.
        case 9: e.rotation.speed = -1.5f; break;
        case 10: e.rotation.angle = 1.0e7f; break;
        default: break;
        }
        EXPECT_NO_THROW(gGame.onRemoteBallEvent(e));
        EXPECT_EQ(gGame.phase, c.phase);
        EXPECT_EQ(gBall.velocity, Vec3(0, 0, 5));
        EXPECT_EQ(gGame.targetRotation, targetBefore) << "a refused event's rotation is not adopted";
        EXPECT_EQ(gGame.queuedEvents(), 0u);
        // Applying a strike would move the clock on to the next trip, so an unchanged time shows
        // that the refused event did not count as one.
        EXPECT_EQ(gGame.now, EventTime(1, 10));
    }
}

TEST_F(Authority, AStrikeThatNoPhaseTakesIsRefusedInTheLog)
{
    // The log is what a player's report shows of a peer that sends a strike after the end.
    for (GamePhase phase : {GamePhase::GameOver, GamePhase::PointOver, GamePhase::Ready}) {
        SCOPED_TRACE(static_cast<int>(phase));
        ResetMatchWorld(hooks);
        peerMatch(false);
        gGame.phase = phase;
        gGame.now = EventTime(0, 50);
        hooks.logs.clear();
        gGame.onRemoteBallEvent(peerEvent(BallEventType::Strike, EventTime(0, 0)));
        EXPECT_EQ(gGame.phase, phase);
        bool refused = false;
        for (const std::string& line : hooks.logs)
            refused = refused || line == "0:50> REFUSED Strike event for 0:0";
        EXPECT_TRUE(refused) << ::testing::PrintToString(hooks.logs);
    }
}

TEST_F(Authority, ControlEventsAreTakenUnlessTheirValuesAreBroken)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A swing may come without a pull scale, while both kinds of move need one. A usable normal is
    // required of all three. The tiny normal is finite and not zero, about 1.7e-10 long, so
    // comparing with exactly zero would not catch it.
    struct Case {
        const char* name;
        ControlEventType type;
        float aimX, pull;
        Vec3 normal;
        bool taken;
    } cases[] = {
        {"swing without a pull scale", ControlEventType::Swing, 0.0f, 0.0f, Vec3(0, 0, 1), true},
        {"move", ControlEventType::Move, 0.1f, 0.3f, Vec3(0, 0, -1), true},
        {"held move", ControlEventType::MoveHeld, 0.1f, 0.3f, Vec3(0, 0, -1), true},
        {"NaN aim", ControlEventType::Move, nan, 0.3f, Vec3(0, 0, -1), false},
        {"infinite pull scale", ControlEventType::Move, 0.1f, inf, Vec3(0, 0, -1), false},
        {"move without a pull scale", ControlEventType::Move, 0.1f, 0.0f, Vec3(0, 0, -1), false},
        {"held move without a pull scale", ControlEventType::MoveHeld, 0.1f, 0.0f, Vec3(0, 0, -1), false},
        {"NaN normal", ControlEventType::Move, 0.1f, 0.3f, Vec3(nan, 0, -1), false},
        {"zero normal", ControlEventType::Move, 0.1f, 0.3f, Vec3(0, 0, 0), false},
        {"swing with a zero normal", ControlEventType::Swing, 0.0f, 0.0f, Vec3(0, 0, 0), false},
        {"tiny normal", ControlEventType::Move, 0.1f, 0.3f, Vec3(1e-10f, 1e-10f, -1e-10f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMatchWorld(hooks);
        peerMatch(false);
        afterLocalStrike();
        ControlEvent e = peerControl(c.aimX, EventTime(1, 0));
        e.type = c.type;
        e.pullScale = c.pull;
        e.normal = c.normal;
        // A start value that no case would produce: a move taken by mistake would set x to the
        // negated aim, such as -0.1, and the comparison with 0.7 would fail.
        gOppPaddle.target = gfx::Vec2(0.7f, 0.7f);
        // If the paddle were already swinging, the check after a swing event would prove nothing,
        // so the case stops here.
        ASSERT_FALSE(gOppPaddle.swinging);
        EXPECT_EQ(gGame.onRemoteControlEvent(e), c.taken);
        if (c.type == ControlEventType::Swing) {
            EXPECT_EQ(gOppPaddle.swinging, c.taken) << "the opponent's paddle swings on this screen";
        } else if (!c.taken) {
            EXPECT_EQ(gOppPaddle.target, gfx::Vec2(0.7f, 0.7f));
        }
        // The paddle keeps stepping either way.
        EXPECT_NO_THROW(gGame.stepOnce());
    }
}

TEST_F(Authority, LocalStrikeHoldsTimeBackByTheRoundTrip)
{
    peerMatch(false);
    hooks.rtt = 125;
    gGame.phase = GamePhase::BallRecv;
    gGame.now = EventTime(1, 0);
    // The ball comes in at 6/240 = 0.025 a step and needs about 24 steps to reach z = 0, well
    // inside the bound of 100.
    gBall.position = gBall.previousPosition = Vec3(0, 0, 0.6f);
    gBall.velocity = Vec3(0, 0, -6);
    gBall.armed = true;
    int steps = 0;
    while (gGame.phase == GamePhase::BallRecv && steps < 100) {
        gGame.stepOnce();
        ++steps;
    }
    ASSERT_EQ(gGame.phase, GamePhase::BallSend) << "the local paddle struck";
    EXPECT_EQ(gGame.delayTicks, 30) << "125 ms at 240 steps a second";
    ASSERT_FALSE(hooks.sentBall.empty());
    EXPECT_EQ(hooks.sentBall.back().type, BallEventType::Strike);

    std::vector<int> skippedAt;
    // A step that runs publishes and a held-back step does not, so an unchanged counter is how the
    // test recognises a skip. The baseline is read after the strike, which leaves the approach out
    // of the count.
    int published = hooks.publishes;
    for (int i = 0; i < 2000 && gGame.inRally(); ++i) {
        EventTime before = gGame.now;
        gGame.stepOnce();
        if (hooks.publishes == published) {
            skippedAt.push_back(i);
            EXPECT_EQ(gGame.now, before) << "a skipped step does nothing";
        }
        published = hooks.publishes;
    }
    EXPECT_EQ(skippedAt.size(), 30u) << "all skips fall within the flight";
    // The size check above lets the test go on after a failure, so this one has to stop it before
    // front() is called on a list that may be empty.
    ASSERT_GE(skippedAt.size(), 2u);
    // Spread over the flight, not bunched.
    int smallestGap = 1 << 30;
    for (size_t i = 1; i < skippedAt.size(); ++i)
        smallestGap = std::min(smallestGap, skippedAt[i] - skippedAt[i - 1]);
    // A gap of 2 means at least one running step between two skips, so the ball slows down
    // slightly and does not freeze. The check after it makes the first step following the strike a
    // running one.
    EXPECT_GE(smallestGap, 2);
    EXPECT_GE(skippedAt.front(), 1);
}

TEST_F(Authority, ControlStateGoesOutFifteenTimesASecondAndASwingAtOnce)
{
    peerMatch(false);
    for (int i = 0; i < 240; ++i)
        gGame.stepOnce();
    // 240 steps are one second, so 15 messages mean one in 16 steps.
    EXPECT_EQ(hooks.sentControl.size(), 15u);
    // Turned to the peer's end: x and z negated.
    EXPECT_FLOAT_EQ(hooks.sentControl.back().normal.z, -1.0f);
    // Cleared so that the single entry below can only be the swing. No step runs between the key
    // and the check, so the swing cannot have waited for the next regular message.
    hooks.sentControl.clear();
    hooks.record.invite.rules = 1;
    gGame.serveOrSwingByKey();
    ASSERT_EQ(hooks.sentControl.size(), 1u);
    EXPECT_EQ(hooks.sentControl[0].type, ControlEventType::Swing);
}

TEST_F(Authority, OwnedEventsAreSentAndScheduleTheRotation)
{
    peerMatch(true, 1);
    // No change of rotation is scheduled before the launch, so the count found afterwards was set
    // by the launch itself.
    ASSERT_EQ(gGame.targetRotation.ticksToChange, -1);
    gGame.serveOrSwingByKey();
    // A launched ball flies toward the player who served, so one's own launch leads to receiving
    // and not to BallSend.
    EXPECT_EQ(gGame.phase, GamePhase::BallRecv);
    ASSERT_EQ(hooks.sentBall.size(), 1u);
    const BallEvent& launch = hooks.sentBall[0];
    EXPECT_EQ(launch.type, BallEventType::Launch);
    EXPECT_EQ(launch.time, EventTime(0, 0));
    // A change of direction 5 to 120 s ahead, carried by the event.
    EXPECT_GE(gGame.targetRotation.ticksToChange, 5 * 240 - 1);
    EXPECT_LE(gGame.targetRotation.ticksToChange, 120 * 240);
    // The event carries the same count the local side keeps, so both ends count down to one common
    // change.
    EXPECT_EQ(launch.rotation.ticksToChange, gGame.targetRotation.ticksToChange);
    EXPECT_TRUE(std::any_of(hooks.logs.begin(), hooks.logs.end(),
                            [](const std::string& l) { return l.find("SENT Launch event for 0:0") != std::string::npos; }));
}

TEST_F(Authority, WithoutAPeerNothingIsPostedAndNoTimeIsHeldBack)
{
    peerMatch(false);
    hooks.peer = false;
    // With a peer this round trip would give 200 * 240 / 1000 = 48 ticks of delay, so the zero
    // below shows that it is ignored.
    hooks.rtt = 200;
    gGame.phase = GamePhase::BallRecv;
    gGame.now = EventTime(1, 0);
    gBall.position = gBall.previousPosition = Vec3(0, 0, 0.6f);
    gBall.velocity = Vec3(0, 0, -6);
    gBall.armed = true;
    for (int i = 0; i < 100 && gGame.phase == GamePhase::BallRecv; ++i)
        gGame.stepOnce();
    EXPECT_EQ(gGame.phase, GamePhase::BallSend);
    EXPECT_EQ(gGame.delayTicks, 0);
    EXPECT_TRUE(hooks.sentBall.empty());
    EXPECT_TRUE(hooks.sentControl.empty());
}

TEST_F(Authority, LaunchArrivingDuringTheLocalPauseStartsTheRally)
{
    // The peer won the point, its pause ended first and it served at once.
    peerMatch(true);
    gGame.phase = GamePhase::BallRecv;
    // The ball passed the local end, so the point and the serve go to the peer, and iServe turns
    // from true to false.
    gGame.onLocalBallEvent(MakeBallEvent(BallEventType::ExitMyEnd, gBall));
    ASSERT_EQ(gGame.phase, GamePhase::PointOver);
    ASSERT_FALSE(gGame.iServe);
    for (int i = 0; i < 300; ++i)
        gGame.stepOnce(); // into the glowing second
    ASSERT_EQ(gGame.phase, GamePhase::PointOver);
    BallEvent launch = peerEvent(BallEventType::Launch, EventTime(0, 3));
    launch.position = Vec3(0, 0, 5);
    launch.velocity = Vec3(0, 0, -8.5f);
    // A launch is accepted straight out of PointOver without passing through Ready, while a strike
    // in the same phase is refused.
    EXPECT_TRUE(gGame.onRemoteBallEvent(launch));
    EXPECT_EQ(gGame.phase, GamePhase::BallSend);
    // The launch cuts the glow short, so the effect of the pause must be cleared here or it would
    // stay on the ball during the rally.
    EXPECT_EQ(gBall.glowAmount, 0.0f);
    EXPECT_NEAR(gBall.velocity.z, 8.5f, 1e-5f) << "mirrored: it flies toward the peer, who served";
    // The pause does not end on top of the rally.
    for (int i = 0; i < 300; ++i)
        gGame.stepOnce();
    EXPECT_NE(gGame.phase, GamePhase::Ready);
    // Other events of a later stamp still wait during the pause.
    ResetMatchWorld(hooks);
    peerMatch(true);
    gGame.enterPhase(false, GamePhase::PointOver, true);
    // No step has run since the phase was entered, so 0:3 is still ahead and false means queued.
    // Being taken early in the pause is a privilege of the launch.
    EXPECT_FALSE(gGame.onRemoteControlEvent(peerControl(0.1f, EventTime(0, 3))));
}

TEST_F(Authority, HeldBackTimeMeetsThePeersStrikeAtItsStamp)
{
    // After the local strike with a 125 ms round trip, the peer's answer stamped 100 running
    // steps into the trip is applied in the step whose time reaches it; the steps held back
    // meanwhile are the latency compensation's.
    peerMatch(false);
    hooks.rtt = 125;
    gGame.phase = GamePhase::BallRecv;
    gGame.now = EventTime(1, 0);
    gBall.position = gBall.previousPosition = Vec3(0, 0, 0.6f);
    gBall.velocity = Vec3(0, 0, -6);
    gBall.armed = true;
    for (int i = 0; i < 100 && gGame.phase == GamePhase::BallRecv; ++i)
        gGame.stepOnce();
    ASSERT_EQ(gGame.phase, GamePhase::BallSend);
    ASSERT_EQ(gGame.now, EventTime(2, 1)) << "the strike's own step already counted";
    ASSERT_EQ(gGame.delayTicks, 30);
    BallEvent answer = peerEvent(BallEventType::Strike, EventTime(2, 100));
    answer.spin = 0;
    EXPECT_FALSE(gGame.onRemoteBallEvent(answer));
    int steps = 0, held = 0;
    while (gGame.phase == GamePhase::BallSend && steps < 1000) {
        EventTime before = gGame.now;
        int published = hooks.publishes;
        gGame.stepOnce();
        ++steps;
        if (hooks.publishes == published)
            ++held;
        // The time from before the step is compared, because the step that applies the answer also
        // moves the clock on to trip 3.
        if (gGame.phase == GamePhase::BallRecv) {
            EXPECT_EQ(before, EventTime(2, 100));
        }
    }
    EXPECT_EQ(gGame.phase, GamePhase::BallRecv);
    EXPECT_EQ(gGame.now.trip, 3u);
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 30) << "the rest spread over the flight still to come";
    EXPECT_EQ(gGame.delayTicks, 0) << "the answer ends the holding back";
    // The clock goes from tick 1 to tick 100 in 99 running steps, and one more applies the event.
    // Held-back steps leave the clock alone, so they add to the count without shifting the tick at
    // which the answer takes effect.
    EXPECT_EQ(steps, 100 + held) << "99 running steps, the one that applies it, and the held-back ones";
}

TEST_F(Authority, QueueOfFutureEventsIsBounded)
{
    peerMatch(false);
    afterLocalStrike();
    // Trip 50 is far ahead of the clock, so nothing becomes due and the queue can only grow. Of
    // 3000 events 1024 are kept, so the other side cannot make it grow without limit, and the step
    // afterwards shows that a full queue does not disturb the simulation.
    for (uint32_t i = 0; i < 3000; ++i)
        gGame.onRemoteControlEvent(peerControl(0.1f, EventTime(50, i)));
    EXPECT_EQ(gGame.queuedEvents(), 1024u);
    EXPECT_NO_THROW(gGame.checkQueueOrder());
    EXPECT_NO_THROW(gGame.stepOnce());
}
