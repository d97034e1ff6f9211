// Ball physics against values worked out from the step's formulas.

#include "MatchTestSupport.h"

#include <cmath>

using gfx::Vec2;
using gfx::Vec3;

namespace {

// Length of one physics step in seconds. The expected values below are built from it: at 24 m/s
// the ball covers 0.1 m per step.
constexpr float kDt = 1.0f / 240.0f;

// Each test puts the match straight into the middle of a rally with rally(), sets the ball with
// place(), and then steps the ball by hand. TearDown clears the global hooks pointer because the
// hooks object is a member and is destroyed with the fixture.
class BallPhysics : public ::testing::Test {
protected:
    TestHooks hooks;

    void SetUp() override { ResetMatchWorld(hooks); }
    void TearDown() override { SetGameHooks(nullptr); }

    // A rally against the computer with the paddles out of the way.
    void rally(const MatchSettings& s, GamePhase phase = GamePhase::BallRecv, uint32_t trip = 2, bool iServe = true)
    {
        // The record has to exist before startGame, and my() reads from it. Call my() after
        // rally(), so that it refers to the record of the current case.
        hooks.makeRecord(s);
        PlayerData p;
        gGame.startGame(&p, &p, GameKind::LobbyAiMatch, iServe, nullptr);
        gGame.beginPlay();
        // Phase and trip are overwritten after beginPlay, so a test can start at any strike of the
        // rally without playing a serve first.
        gGame.phase = phase;
        gGame.now = EventTime(trip, 0);
        // A disarmed ball makes no paddle contact. Together with the paddles parked at x = y = 50,
        // far outside the court, only walls, ends and forces can act on it.
        gBall.armed = false;
        gMyPaddle.position = Vec3(50, 50, 0);
        gOppPaddle.position = Vec3(50, 50, gCourtLength);
    }

    void place(const Vec3& p, const Vec3& v, float spin = 0.0f, const Vec3& axis = Vec3(0, -1, 0))
    {
        // Both positions are set together, so the first step does not see a jump from wherever the
        // previous case left the ball.
        gBall.position = gBall.previousPosition = p;
        gBall.velocity = v;
        gBall.spin = spin;
        gBall.spinAxis = axis;
    }

    const PlayerGameData& my() { return *hooks.record.myData(); }
};

MatchSettings Settings(uint8_t court, uint8_t drag, uint8_t rules, uint8_t gravity)
{
    MatchSettings s;
    s.court = court;
    s.drag = drag;
    s.rules = rules;
    s.gravity = gravity;
    return s;
}

struct WallCase {
    uint8_t court;
    // Samples run around the outline from the right side: 288 is the top, 576 the left and 864 the
    // bottom. The hexagon's sides are listed 192 samples apart.
    int sample; // outline sample the ball flies at
    const char* wall;
};

// Every wall kind of every court: the box's four walls, the tube's upper and lower halves
// and sides, the hexagon's six sides.
const WallCase kWalls[] = {
    {0, 72, "box right"},     {0, 288, "box ceiling"},   {0, 576, "box left"},     {0, 864, "box floor"},
    {1, 72, "large box right"}, {1, 288, "large box ceiling"}, {1, 576, "large box left"}, {1, 864, "large box floor"},
    {2, 0, "tube side"},      {2, 200, "tube upper"},    {2, 800, "tube lower"},   {2, 864, "tube bottom"},
    {3, 100, "large tube upper"}, {3, 1000, "large tube lower"},
    {4, 96, "hex side 0"},    {4, 288, "hex top"},       {4, 480, "hex side 2"},   {4, 672, "hex side 3"},
    {4, 864, "hex floor"},    {4, 1056, "hex side 5"},
    {5, 288, "large hex top"}, {5, 864, "large hex floor"},
};

} // namespace

TEST_F(BallPhysics, HeadOnSpinlessBounceOnEveryWallKindKeepsItsRestitution)
{
    for (uint8_t rules : {uint8_t(0), uint8_t(1)}) {
        for (const WallCase& w : kWalls) {
            SCOPED_TRACE(std::string(w.wall) + (rules ? " competition" : " challenge"));
            // Expert drag and free fall: nothing but the wall changes the velocity.
            rally(Settings(w.court, 2, rules, 0));
            // Read after rally(), since starting the match sets up the court for this case. A
            // reference taken earlier could describe the previous court.
            const OutlineSample& s = gCourt.rotatedOutline[w.sample];
            // The outline normal points into the court, so adding it to the sample moves the ball
            // inside and negating it sends the ball at the wall.
            Vec3 n(s.nx, s.ny, 0);
            // The small margin keeps a sample at mid height, such as the tube's side at 0, from
            // counting as upper through rounding.
            bool upper = s.y > 0.0001f;
            const float speed = 3.0f;
            // The gap is 0.02 m and the ball moves 3/240 = 0.0125 m per step, so it reaches the
            // wall on the second step.
            place(Vec3(s.x, s.y, 5.0f) + n * (gBall.radius + 0.02f), -n * speed);
            uint32_t pointsBefore = my().points;
            // Stops at the first step on which the ball moves away from the wall or the rally
            // ends. Going on could add a second contact and spoil the expected speed.
            for (int i = 0; i < 20 && gGame.inRally() && Vec3Dot(gBall.velocity, n) < 0; ++i)
                gBall.step();
            if (rules == 1 && upper) {
                // Under competition rules the upper half is out of bounds.
                EXPECT_EQ(gGame.phase, GamePhase::PointOver);
                EXPECT_EQ(my().points, pointsBefore + 1) << "the computer's shot went out";
                continue;
            }
            ASSERT_TRUE(gGame.inRally());
            // Restitution is 1.0 under challenge rules and 0.8 under competition rules, so 3 m/s
            // comes back as 3 or 2.4 m/s.
            float e = rules == 0 ? 1.0f : 0.8f;
            EXPECT_NEAR(gBall.velocity.x, n.x * speed * e, 2e-5f);
            EXPECT_NEAR(gBall.velocity.y, n.y * speed * e, 2e-5f);
            EXPECT_NEAR(gBall.velocity.z, 0.0f, 2e-5f);
            EXPECT_EQ(gBall.spin, 0.0f);
            float dist, nx, ny;
            gCourt.nearestBoundary(gBall.position.x, gBall.position.y, dist, nx, ny);
            EXPECT_GT(dist, gBall.radius) << "the ball ends clear of the wall";
        }
    }
}

TEST_F(BallPhysics, CompetitionLowerWallsAreOutUntilTheReturn)
{
    // On trips 0 and 1 a touch of the lower wall ends the rally; from trip 2 on the ball bounces.
    // Trip 5 checks that the permission lasts beyond the first return.
    struct Case {
        uint32_t trip;
        bool bounces;
    } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trip);
        rally(Settings(0, 2, 1, 0), GamePhase::BallRecv, c.trip);
        const OutlineSample& s = gCourt.rotatedOutline[864];
        // Only 0.01 m above contact at 0.0125 m per step, so the first step already reaches the
        // floor. The remaining steps are too few for the ball to get to another wall.
        place(Vec3(s.x, s.y + gBall.radius + 0.01f, 5.0f), Vec3(0, -3, 0));
        for (int i = 0; i < 10 && gGame.inRally(); ++i)
            gBall.step();
        EXPECT_EQ(gGame.inRally(), c.bounces);
        if (c.bounces) {
            EXPECT_GT(gBall.velocity.y, 0.0f);
        }
    }
}

TEST_F(BallPhysics, ExitsAtBothEnds)
{
    // Half width and half height of the box. The corner case starts at 0.9 of both, and 0.81 +
    // 0.81 = 1.62 is more than 1, which puts it outside an ellipse with these half axes.
    const float W = 1.7f, H = 1.7f / 1.5f;
    struct Case {
        const char* name;
        Vec3 start, velocity;
        // Steps after the one that crosses the plane. From 0.05 m, step 1 ends 0.05 m past the
        // plane, step 10 at 0.95 m and step 11 at 1.05 m, the first beyond one metre; hence 10
        // further steps.
        int stepsInside; // steps during which the ball flies on
        GamePhase phase;
        // In each case the side that wins the rally is also the server, because under challenge
        // rules the won rally is expected to score for the server.
        bool localServes;
        int myPoints, oppPoints;
    } cases[] = {
        // Inside the cross-section the ball flies on to one metre past the end plane.
        {"my end, inside", Vec3(0, 0, 0.05f), Vec3(0, 0, -24), 10, GamePhase::BallRecv, false, 0, 1},
        {"opp end, inside", Vec3(0, 0, 9.95f), Vec3(0, 0, 24), 10, GamePhase::BallRecv, true, 1, 0},
        // A ball in the box's corner is outside the ellipse and is out at the plane.
        {"my end, corner", Vec3(W * 0.9f, H * 0.9f, 0.05f), Vec3(0, 0, -24), 0, GamePhase::BallRecv, false, 0, 1},
        // The computer's view decides a ball the local side does not own.
        {"opp end, computer missed", Vec3(0, 0, 9.95f), Vec3(0, 0, 24), 10, GamePhase::BallSend, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rally(Settings(0, 2, 0, 0), c.phase, 2, c.localServes);
        place(c.start, c.velocity);
        int steps = 0;
        // The limit of 100 keeps a ball that never exits from hanging the test; the step count
        // check then fails instead.
        while (gGame.inRally() && steps < 100) {
            gBall.step();
            ++steps;
        }
        // 0.05 m to the plane at 0.1 m per step: the first step crosses it.
        EXPECT_EQ(steps, 1 + c.stepsInside);
        EXPECT_EQ(gBall.velocity, Vec3()) << "an exit stops the ball";
        // Recorded speeds are scaled: 24 m/s appears as about 24 * 20 = 480. If the ball were
        // stopped first, the record would hold a value near zero.
        EXPECT_GT(my().ballSpeed, 400.0f) << "the exit speed is recorded before the ball stops";
        EXPECT_EQ(gGame.phase, GamePhase::PointOver);
        EXPECT_FALSE(gGame.stalled);
        EXPECT_EQ(my().points, c.myPoints);
        EXPECT_EQ(my().opponentPoints, c.oppPoints);
    }
}

TEST_F(BallPhysics, PeerMatchReportsTheSpeedTheBallLeftWith)
{
    struct Case {
        const char* name;
        GamePhase phase;
        Vec3 start, velocity;
        PlayerGameState state;
    } cases[] = {
        {"I miss", GamePhase::BallRecv, Vec3(0, 0, 0.05f), Vec3(0, 0, -24), Miss},
        {"the peer misses", GamePhase::BallRecv, Vec3(0, 0, 9.95f), Vec3(0, 0, 24), GotBall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp resets the world only once per test, so each further case needs its own reset. The
        // peer flags and the record are then filled in before startGame uses them.
        ResetMatchWorld(hooks);
        hooks.peer = true;
        hooks.lobby = true;
        hooks.makeRecord(Settings(0, 2, 0, 0), kPeerId, 42);
        // Unlike the computer match, which passes one PlayerData for both sides, a peer match
        // needs two players with different ids.
        PlayerData me, peer;
        me.playerId = kMyId;
        peer.playerId = kPeerId;
        gGame.startGame(&me, &peer, GameKind::PeerMatch, true, nullptr);
        gGame.beginPlay();
        gGame.phase = c.phase;
        gGame.now = EventTime(2, 0);
        gBall.armed = false;
        gMyPaddle.position = Vec3(50, 50, 0);
        gOppPaddle.position = Vec3(50, 50, gCourtLength);
        place(c.start, c.velocity);
        // Starting the match may already have produced reports. Clearing them here leaves only
        // those caused by the ball's flight.
        hooks.reports.clear();
        for (int steps = 0; gGame.inRally() && steps < 100; ++steps)
            gBall.step();
        ASSERT_FALSE(hooks.reports.empty());
        EXPECT_EQ(hooks.reports.back().state, c.state);
        // The tolerance of 30 around 480 allows for small differences in the recorded speed but
        // still rejects the zero of a stopped ball.
        EXPECT_NEAR(hooks.reports.back().ballSpeed, 24.0f * 20.0f, 30.0f);
    }
}

TEST_F(BallPhysics, TooSlowEndsTheRallyThreeSecondsAfterTheStrike)
{
    struct Case {
        const char* name;
        GamePhase phase;
        int myPoints, oppPoints;
    } cases[] = {
        {"toward me: the computer's shot died", GamePhase::BallRecv, 1, 0},
        // A weak local shot dying on its way to the computer: decided, not stalled.
        {"toward the computer: my shot died", GamePhase::BallSend, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rally(Settings(0, 2, 0, 0), c.phase, 2, true);
        // In the second case the computer serves, so its won rally scores.
        gGame.iServe = c.phase != GamePhase::BallSend;
        // At 0.2 m/s the ball drifts only about 0.6 m in three seconds. From z = 5 it cannot reach
        // an end, so nothing but the time limit can end the rally.
        place(Vec3(0, 0, 5), Vec3(0, 0, c.phase == GamePhase::BallRecv ? -0.2f : 0.2f));
        // The limit counts from the last strike, so the clock has to start at the current
        // simulated time.
        gGame.strikeTime = gGame.getSimulatedTime();
        long steps = 0;
        while (gGame.inRally() && steps < 240 * 10) {
            // The whole game is stepped here, not just the ball, because the limit is measured in
            // game time.
            gGame.stepOnce();
            ++steps;
        }
        EXPECT_EQ(gGame.phase, GamePhase::PointOver);
        EXPECT_FALSE(gGame.stalled);
        // Armed once more than 3 s have passed, then ended on the next step.
        EXPECT_GE(steps, 3 * 240);
        EXPECT_LE(steps, 3 * 240 + 3);
        EXPECT_EQ(my().points, c.myPoints);
        EXPECT_EQ(my().opponentPoints, c.oppPoints);
    }
}

TEST_F(BallPhysics, GravityDragAndSpinDecayFollowTheirFormulas)
{
    struct Case {
        const char* name;
        uint8_t drag, gravity;
        // Scales both losses: speed falls by 0.03 * k * speed squared per second and spin by 0.01
        // * k * spin squared.
        float k; // drag factor; 0 = no drag
        float g;
    } cases[] = {
        {"beginner, free fall", 0, 0, 1.0f, 0.0f},
        {"standard, free fall", 1, 0, 0.33f, 0.0f},
        {"expert, free fall", 2, 0, 0.0f, 0.0f},
        {"beginner, asteroid", 0, 1, 1.0f, 0.2f},
        {"expert, asteroid", 2, 1, 0.0f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rally(Settings(0, c.drag, 1, c.gravity));
        // Spin about the flight: no Magnus force, so only gravity and drag act.
        Vec3 v(0, 0, 6);
        float spin = 20.0f;
        place(Vec3(0, 0, 5), v, spin, Vec3(0, 0, 1));
        gBall.step();
        Vec3 expected = v;
        // Gravity comes before drag, so drag acts on the speed that gravity has already changed.
        // Swapping the two would shift the expected values.
        expected.y -= c.g * kDt;
        float expectedSpin = spin;
        if (c.k > 0) {
            float s = Vec3Length(expected);
            // For beginner drag in free fall, 6 m/s loses 36 * 0.03 / 240 = 0.0045 and becomes
            // 5.9955, while spin 20 loses 400 * 0.01 / 240 and becomes about 19.983.
            float s2 = s - s * s * (0.03f * c.k) * kDt;
            expected *= s2 / s;
            expectedSpin = spin - spin * spin * (0.01f * c.k) * kDt;
        }
        EXPECT_FLOAT_EQ(gBall.velocity.y, expected.y);
        EXPECT_FLOAT_EQ(gBall.velocity.z, expected.z);
        EXPECT_FLOAT_EQ(gBall.spin, expectedSpin);
        // The position advances with the velocity after gravity and drag, not with the one the
        // step began with.
        EXPECT_FLOAT_EQ(gBall.position.z, 5.0f + expected.z * kDt);
    }
}

TEST_F(BallPhysics, ExpertDragKeepsTheServeSpeedWhileMagnusBendsThePath)
{
    rally(Settings(0, 2, 0, 0));
    place(Vec3(0, 0, 2), Vec3(0, 0, 7.5f), 30.0f, Vec3(0, 1, 0));
    // 100 steps at 7.5 m/s cover about 3.1 m, so the ball ends near z = 5.1 and no end plane
    // interferes.
    for (int i = 0; i < 100; ++i)
        gBall.step();
    EXPECT_FLOAT_EQ(Vec3Length(gBall.velocity), 7.5f);
    EXPECT_GT(std::fabs(gBall.velocity.x), 0.01f) << "the spin turned the flight";
}

TEST_F(BallPhysics, MagnusDeflectionByRegionAndRules)
{
    struct Case {
        const char* name;
        uint8_t rules;
        Vec3 position, velocity, axis;
        float spin;
        // The factor is 0.13 in the last quarter of the flight and 0.055 elsewhere. The quarter
        // depends on direction: z = 2 belongs to it when the ball flies toward me, but not when it
        // flies away.
        float base; // factor of the radius; 0 = no force
    } cases[] = {
        {"mid court, challenge", 0, Vec3(0, 0, 5), Vec3(0, 0, 6), Vec3(0, 1, 0), 20, 0.055f},
        {"mid court, competition", 1, Vec3(0, 0, 5), Vec3(0, 0, 6), Vec3(0, 1, 0), 20, 0.055f},
        {"last quarter toward the computer", 1, Vec3(0, 0, 8), Vec3(0, 0, 6), Vec3(0, 1, 0), 20, 0.13f},
        {"last quarter toward me", 1, Vec3(0, 0, 2), Vec3(0, 0, -6), Vec3(0, 1, 0), 20, 0.13f},
        {"first quarter flying away", 1, Vec3(0, 0, 2), Vec3(0, 0, 6), Vec3(0, 1, 0), 20, 0.055f},
        {"axis along the flight", 1, Vec3(0, 0, 5), Vec3(0, 0, 6), Vec3(0, 0, 1), 20, 0.0f},
        {"no spin", 1, Vec3(0, 0, 5), Vec3(0, 0, 6), Vec3(0, 1, 0), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rally(Settings(0, 2, c.rules, 0));
        place(c.position, c.velocity, c.spin, c.axis);
        gBall.step();
        Vec3 expected = c.velocity;
        // With the axis along the flight the cross product is zero, and dividing by its length
        // would give NaN. Those cases expect the velocity unchanged.
        if (c.base > 0) {
            float s = Vec3Length(c.velocity);
            // The push is at right angles to both axis and flight: axis (0, 1, 0) with velocity
            // (0, 0, 6) gives (6, 0, 0), so the ball bends toward +x.
            Vec3 cr = gfx::Vec3Cross(c.axis, c.velocity);
            // Challenge rules double the force. With speed 6, spin 20 and factor 0.055 it is 6.6
            // times the radius in competition and 13.2 times in challenge.
            float m = c.base * gBall.radius * s * c.spin * (c.rules == 0 ? 2.0f : 1.0f);
            // Rescaling to the old speed means that the force only turns the flight and never
            // speeds the ball up.
            expected = gfx::Vec3Normalize(c.velocity + cr / Vec3Length(cr) * m * kDt) * s;
        }
        EXPECT_FLOAT_EQ(gBall.velocity.x, expected.x);
        EXPECT_FLOAT_EQ(gBall.velocity.y, expected.y);
        EXPECT_FLOAT_EQ(gBall.velocity.z, expected.z);
        EXPECT_FLOAT_EQ(Vec3Length(gBall.velocity), Vec3Length(c.velocity));
    }
}

TEST_F(BallPhysics, SpinningBallLeavesAWallWithFrictionAndNewSpin)
{
    // A ball sliding along the floor with back-spin: the contact's friction follows the
    // bounce formulas step by step.
    rally(Settings(0, 2, 0, 0));
    // The radius is fixed because it enters the rim speed, the new spin and the tangential change,
    // and the expected values below use 0.08 directly.
    gBall.radius = 0.08f;
    place(Vec3(0, 0, 5), Vec3(0, -2, 3), 10.0f, Vec3(1, 0, 0));
    Vec3 n(0, 1, 0);
    // Contact frame for the floor: n onto +z.
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, n, Vec3(0, 0, 1));
    gfx::Matrix R = gfx::MatrixRotationAxis(axis, angle);
    Vec3 vL = gfx::Vec3TransformNormal(gBall.velocity, R);
    Vec3 aL = gfx::Vec3TransformNormal(gBall.spinAxis, R);
    Vec3 q(aL.x, aL.y, 0);
    Vec3 t = gfx::Vec3Normalize(Vec3(-q.y, q.x, 0));
    // Speed of the ball's surface at the contact due to spin. Only the part of the axis lying in
    // the wall plane counts: 1 * 0.08 * 10 = 0.8 m/s here.
    Vec3 rim = t * (Vec3Length(q) * 0.08f * 10.0f);
    Vec3 u = vL + rim;
    float g = std::sqrt(u.x * u.x + u.y * u.y);
    // Friction share of the slip, capped at 0.95. The rim speed works against the 3 m/s slide,
    // leaving a slip of 2.2, so the share is 2 / 2.2 * 0.8 = 0.727.
    float h = std::min((std::fabs(vL.z) + 0.0f) / g * 0.8f, 0.95f);
    Vec3 f(-h * u.x, -h * u.y, 0);
    // The friction impulse has length 0.727 * 2.2 = 1.6 and adds 1.6 / 0.08 = 20 of spin about the
    // same axis, so spin goes from 10 to 30.
    Vec3 w = aL * 10.0f + gfx::Vec3Normalize(Vec3(f.y, -f.x, 0)) * (Vec3Length(f) / 0.08f);
    float expectedSpin = Vec3Length(w);

    gBall.bounce(n, 0.0f, Vec2(0, 0), 1.0f, 0.8f);
    EXPECT_FLOAT_EQ(gBall.spin, expectedSpin);
    EXPECT_NEAR(gBall.velocity.y, 2.0f, 1e-5f);
    gfx::Matrix Rinv = gfx::MatrixRotationAxis(axis, -angle);
    // Friction changes the slide by 1.6 * 8/3 * 0.08 = 0.341, so the 3 m/s along the floor drop to
    // about 2.659. The inverse rotation takes the result back to court coordinates.
    Vec3 tangential = gfx::Vec3TransformNormal(Vec3(vL.x + f.x * (8.0f / 3.0f) * 0.08f, vL.y + f.y * (8.0f / 3.0f) * 0.08f, 0), Rinv);
    EXPECT_NEAR(gBall.velocity.z, tangential.z, 1e-5f);
    EXPECT_NEAR(gBall.velocity.x, tangential.x, 1e-5f);
}

TEST_F(BallPhysics, TinySpinAfterAContactBecomesZero)
{
    rally(Settings(0, 2, 0, 0));
    // The ball meets the wall head-on with its axis along the normal. There is no slip, so the
    // contact adds no spin and the tiny value is all that is left to clear.
    place(Vec3(0, 0, 5), Vec3(3, 0, 0), 0.0005f, Vec3(1, 0, 0));
    gBall.bounce(Vec3(-1, 0, 0), 0.0f, Vec2(0, 0), 1.0f, 0.8f);
    EXPECT_EQ(gBall.spin, 0.0f);
    // The axis must stay a unit vector even at zero spin, so that later steps can still use it as
    // a direction.
    EXPECT_NEAR(Vec3Length(gBall.spinAxis), 1.0f, 1e-6f);
    EXPECT_NEAR(gBall.velocity.x, -3.0f, 1e-5f);
}

TEST_F(BallPhysics, PaddleRetreatingAsFastAsTheBallGetsNoFriction)
{
    // The ball moves into the face barely faster than the face retreats: the friction ratio
    // comes out a hair below zero. That contact is legal play and must not fail.
    rally(Settings(0, 2, 1, 0));
    // In the friction formula used above, the numerator becomes 0.99995 - 1.0 = -0.00005, just
    // under zero. The sideways 0.5 m/s supplies a slip that any friction would change.
    place(Vec3(0, 0, 0.05f), Vec3(0.5f, 0, -0.99995f));
    EXPECT_NO_THROW(gBall.hitByPaddle(gMyPaddle, Vec3(0, 0, 1), -1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(gBall.velocity.x, 0.5f, 1e-6f) << "no friction change";
    EXPECT_GE(gBall.velocity.z, 0.0f);
}

TEST_F(BallPhysics, LocalStrikeIsReportedOnceAfterTheBallSeparates)
{
    rally(Settings(0, 2, 0, 0), GamePhase::BallRecv, 0);
    gMyPaddle.setSkills(20, 20, 20);
    gMyPaddle.placeAtHome(false);
    gMyPaddle.updateMatrices();
    gBall.armed = true;
    // The ball covers 0.025 m per step and needs about 20 steps to the paddle plane; the limit of
    // 60 leaves time for the report.
    place(Vec3(0, 0, 0.5f), Vec3(0, 0, -6));
    int contactStep = -1, reportStep = -1;
    for (int i = 0; i < 60 && reportStep < 0; ++i) {
        gBall.step();
        // pendingStrike marks a contact that is not reported yet. Only its first step is noted,
        // since the flag stays set until the ball has separated.
        if (gBall.pendingStrike && contactStep < 0)
            contactStep = i;
        if (gGame.phase == GamePhase::BallSend)
            reportStep = i;
    }
    ASSERT_GE(contactStep, 0);
    ASSERT_GE(reportStep, 0);
    EXPECT_GE(reportStep, contactStep + 2) << "not before the second step after the contact";
    // The trip started at 0, so a contact counted on several steps would show up here as 2 or
    // more.
    EXPECT_EQ(gGame.now.trip, 1u) << "one strike";
    EXPECT_FALSE(gBall.armed);
    EXPECT_FALSE(gBall.pendingStrike);
    EXPECT_GT(gBall.velocity.z, 0.0f);
    EXPECT_EQ(my().state, Hit);

    // Disarmed, the ball passes the paddle plane again without a contact until it has been
    // through the middle third.
    place(Vec3(0, 0, 0.5f), Vec3(0, 0, -6));
    // 20 steps of 0.025 m take the ball from 0.5 m to the paddle plane. It starts short of the
    // middle third, so nothing arms it again on the way.
    for (int i = 0; i < 20 && gGame.inRally(); ++i)
        gBall.step();
    EXPECT_EQ(gGame.now.trip, 1u);
}

TEST_F(BallPhysics, ComputerStrikeEntersAsTheOtherSidesEvent)
{
    rally(Settings(0, 2, 0, 0), GamePhase::BallSend, 1);
    gOppPaddle.setSkills(20, 20, 20);
    gOppPaddle.placeAtHome();
    gBall.armed = true;
    // Half a metre before the computer's plane at 0.025 m per step: about 20 steps to contact,
    // half the loop's limit.
    place(Vec3(0, 0, 9.5f), Vec3(0, 0, 6));
    for (int i = 0; i < 40 && gGame.phase == GamePhase::BallSend; ++i)
        gBall.step();
    EXPECT_EQ(gGame.phase, GamePhase::BallRecv);
    EXPECT_EQ(gGame.now.trip, 2u);
    EXPECT_LT(gBall.velocity.z, 0.0f);
    // It has to stay armed, or the local paddle could not strike the ball coming back.
    EXPECT_TRUE(gBall.armed) << "the computer's strike leaves the ball armed";
    EXPECT_EQ(gGame.pointValue, 0) << "not a challenge";
}

TEST_F(BallPhysics, SpinSoundEveryTwentiethStepOfARally)
{
    rally(Settings(0, 2, 0, 0));
    // The ball moves only 0.125 m sideways in 60 steps, so no wall or end cuts the rally short.
    place(Vec3(0, 0, 5), Vec3(0.5f, 0, 0.01f));
    // The counter is global and carries over from earlier tests. From zero, 60 steps contain
    // exactly three multiples of 20.
    gBallStepCounter = 0;
    hooks.spinUpdates = 0;
    for (int i = 0; i < 60; ++i)
        gBall.step();
    EXPECT_EQ(hooks.spinUpdates, 3);
}
