// The computer player's controller and its two strategies.

#include "MatchTestSupport.h"

#include <cmath>

using gfx::Vec2;
using gfx::Vec3;

namespace {

// Records what the controller passes on.
class RecordingStrategy : public Strategy {
public:
    int reflections = 0, thinks = 0;
    // Starts at a value that no level type maps to, so a missing setLevel call is noticed.
    float level = -1;
    void onPredictedReflection() override { ++reflections; }
    void think() override { ++thinks; }
    void setLevel(float l) override { level = l; }
};

// The next value of the program's generator, without using it up.
int PeekRand()
{
    // Saving and restoring the state around the draw means the code under test gets this same
    // number next. A test can therefore work out a random outcome beforehand.
    uint32_t s = platform::RandState();
    int r = platform::Rand();
    platform::SetRandState(s);
    return r;
}

// Most tests start a match and then drive the controller or a strategy directly. Starting a match
// selects a strategy by the rules, so a test that wants the recorder must install it after
// match().
class Computer : public ::testing::Test {
protected:
    TestHooks hooks;
    RecordingStrategy recorder;

    void SetUp() override { ResetMatchWorld(hooks); }
    void TearDown() override
    {
        // The controller is global and may still point at the recorder, which is destroyed with
        // the fixture. Side 2 switches it off, so a later tick does not call into it.
        gAiController.setSide(2);
        SetGameHooks(nullptr);
    }

    void match(uint8_t court, uint8_t rules, bool iServe = true, uint8_t rotation = 0)
    {
        MatchSettings s;
        s.court = court;
        s.rules = rules;
        s.rotation = rotation;
        hooks.makeRecord(s);
        PlayerData p;
        gGame.startGame(&p, &p, GameKind::LobbyAiMatch, iServe, nullptr);
        gGame.beginPlay();
    }

    void ball(const Vec3& p, const Vec3& v)
    {
        gBall.position = gBall.previousPosition = p;
        gBall.velocity = v;
    }
};

} // namespace

TEST_F(Computer, PredictsTheStraightCrossingAndFoldsItOnABox)
{
    match(0, 0);
    gAiController.strategy = &recorder;
    // With one second of flight, vx and vy are also the unfolded crossing point. Mirroring 2.0 at
    // the wall x = 1.7 gives 3.4 - 2.0 = 1.4; mirroring -1.0 at the floor y = -0.85 gives -0.7.
    struct Case {
        float vx, vy;
        float x, y;
        int reflections;
    } cases[] = {
        {0.5f, -0.3f, 0.5f, -0.3f, 0}, // straight, no fold
        {2.0f, 0.0f, 1.4f, 0.0f, 1},    // folded once at x = W
        {-5.0f, 0.0f, 1.6f, 0.0f, 1},   // folded twice, reported once
        {0.0f, 1.0f, 0.0f, 0.85f, 0},   // below the ceiling but above the floor depth: clamped
        {0.0f, -1.0f, 0.0f, -0.7f, 1},  // folded at the floor
    };
    for (const Case& c : cases) {
        // Reset per case, because the check is on whether this one prediction was reported as a
        // reflection, not on a running total.
        recorder.reflections = 0;
        // One second from the computer's plane.
        ball(Vec3(0, 0, 5), Vec3(c.vx, c.vy, 5));
        Vec2 q = gAiController.predictInterception();
        EXPECT_NEAR(q.x, c.x, 1e-5f) << c.vx;
        EXPECT_NEAR(q.y, c.y, 1e-5f) << c.vy;
        EXPECT_EQ(recorder.reflections, c.reflections);
    }
    // Standing still along z or flying away: its own x, y.
    ball(Vec3(0.3f, 0.2f, 5), Vec3(1, 1, 0.00005f));
    EXPECT_EQ(gAiController.predictInterception(), Vec2(0.3f, 0.2f));
    ball(Vec3(0.3f, 0.2f, 5), Vec3(1, 1, -4));
    EXPECT_EQ(gAiController.predictInterception(), Vec2(0.3f, 0.2f));
    // A far crossing folds in closed form.
    ball(Vec3(0, 0, 9.9999f), Vec3(1e30f, -1e30f, 0.001f));
    Vec2 far = gAiController.predictInterception();
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.y));
    EXPECT_LE(std::fabs(far.x), 1.7f);
}

TEST_F(Computer, PredictionFoldsAtRoundAndHexagonalWalls)
{
    for (uint8_t court : {uint8_t(2), uint8_t(5)}) {
        SCOPED_TRACE(int(court));
        ResetMatchWorld(hooks);
        match(court, 0);
        gAiController.strategy = &recorder;
        recorder.reflections = 0;
        // The unfolded crossing is (3.0, 0.9), beyond the side wall of both courts. The checks
        // give bounds only, since the exact fold depends on the wall's shape.
        ball(Vec3(0, 0, 5), Vec3(3.0f, 0.9f, 5));
        Vec2 q = gAiController.predictInterception();
        EXPECT_LE(std::fabs(q.x), gCourtHalfWidthBottom);
        EXPECT_LE(std::fabs(q.y), gCourtFloorDepth);
        EXPECT_LT(q.x, 3.0f * 0.9f);
        EXPECT_EQ(recorder.reflections, 1);
    }
}

TEST_F(Computer, LevelTypesMapToStrategyLevels)
{
    match(0, 0);
    gAiController.strategy = &recorder;
    // Indexed by level type, with entry 0 as filler. The levels do not rise steadily: type 5 gives
    // 8 but type 6 gives 7, and types 5 and 7 share a level.
    const int expected[13] = {0, 3, 4, 5, 6, 8, 7, 8, 9, 10, 9, 10, 16};
    for (int type = 1; type <= 12; ++type) {
        gAiController.setLevel(type);
        EXPECT_EQ(recorder.level, expected[type]) << type;
    }
    EXPECT_THROW(gAiController.setLevel(0), std::invalid_argument);
    EXPECT_THROW(gAiController.setLevel(13), std::invalid_argument);
    // Type 4 is valid, so the exception here can only come from the missing strategy.
    gAiController.strategy = nullptr;
    EXPECT_THROW(gAiController.setLevel(4), std::invalid_argument);
}

TEST_F(Computer, DifficultySettingPicksTheLevel)
{
    // Values above 2 fall into the hardest level, as 7 shows.
    struct Case {
        int difficulty;
        float level;
    } cases[] = {{0, 6}, {1, 9}, {2, 16}, {7, 16}};
    for (const Case& c : cases) {
        ResetMatchWorld(hooks);
        // Set after the reset and before the match, because the level is chosen when the match
        // starts.
        gAIDifficulty = c.difficulty;
        match(0, 0);
        EXPECT_EQ(gAiController.strategy, &gStrategyChallenge);
        EXPECT_EQ(gStrategyChallenge.level, c.level) << c.difficulty;
    }
    ResetMatchWorld(hooks);
    match(0, 1);
    EXPECT_EQ(gAiController.strategy, &gStrategyDefault) << "competition rules";
}

TEST_F(Computer, ChanceAndRandomAimDrawFromTheProgramsGenerator)
{
    match(0, 1);
    uint32_t s = platform::RandState();
    EXPECT_FALSE(Chance(0.0f));
    EXPECT_TRUE(Chance(1.0f));
    EXPECT_TRUE(Chance(3.0f));
    EXPECT_EQ(platform::RandState(), s) << "certain outcomes draw nothing";
    for (int i = 0; i < 20; ++i) {
        // Chance is true when the draw is at most p * 32767 cut to an integer. The half added or
        // taken away keeps float rounding from crossing to the neighbouring integer.
        int r = PeekRand();
        // The largest p that truncates to r - 1 is false, one that truncates to r is true.
        EXPECT_TRUE(Chance((static_cast<float>(r) + 0.5f) / 32767.0f));
        r = PeekRand();
        if (r > 0) {
            EXPECT_FALSE(Chance((static_cast<float>(r) - 0.5f) / 32767.0f));
        } else {
            // A draw of 0 has no smaller value to test against, so it is simply used up to let the
            // sequence move on.
            platform::Rand();
        }
    }
    uint32_t before = platform::RandState();
    // The order matters: RandomAim uses the first draw for y and the second for x. Swapping them
    // would still look random but would fail here.
    int r1 = platform::Rand();
    int r2 = platform::Rand();
    platform::SetRandState(before);
    Vec2 aim = RandomAim(0.3f, 0.1f, -0.2f);
    const float W = gCourtHalfWidthBottom, D = gCourtFloorDepth, H = gCourtCeilingHeight;
    // The draw is centred by subtracting 0.5, so x spreads 0.3 * W to either side of the offset
    // 0.1.
    EXPECT_FLOAT_EQ(aim.x, 2.0f * 0.3f * W * (static_cast<float>(r2) / 32767.0f - 0.5f) + 0.1f);
    EXPECT_FLOAT_EQ(aim.y, 0.3f * (D + H) * (static_cast<float>(r1) / 32767.0f - 0.5f) - 0.2f);
}

TEST_F(Computer, ThinksEveryFourthStepAndNotWhenOff)
{
    match(0, 0);
    gAiController.strategy = &recorder;
    // The counter is global. From zero, 12 ticks contain exactly three thinking steps, whatever
    // earlier tests left behind.
    gAiThinkCounter = 0;
    for (int i = 0; i < 12; ++i)
        gAiController.tick();
    EXPECT_EQ(recorder.thinks, 3);
    gAiController.setSide(2);
    unsigned counter = gAiThinkCounter;
    gAiController.tick();
    EXPECT_EQ(gAiThinkCounter, counter);
}

TEST_F(Computer, ServeOnlyInItsOwnServeAndAimWithinTheTurnLimit)
{
    match(0, 0, true);
    EXPECT_EQ(gAiController.aiPhase, OtherServes);
    EXPECT_THROW(gAiController.serve(), std::invalid_argument);
    gAiController.setAim(100.0f, -100.0f);
    const float c = gOppPaddle.turnLimit();
    // x and y are limited to the turn limit while z is taken from the normalized, unlimited
    // direction; the result is normalized again. Limiting before the first normalization would
    // give another angle.
    Vec3 unclamped = gfx::Vec3Normalize(Vec3(c, -c, gfx::Vec3Normalize(Vec3(100, -100, -10)).z));
    EXPECT_NEAR(gAiController.aim.x, unclamped.x, 1e-5f);
    EXPECT_LT(gAiController.aim.z, 0.0f) << "side 0 faces the local end";
    EXPECT_NEAR(gfx::Vec3Length(gAiController.aim), 1.0f, 1e-6f);

    ResetMatchWorld(hooks);
    match(0, 0, false);
    EXPECT_EQ(gAiController.aiPhase, AiServes);
    // Serving waits until the paddle is near the axis: 0.2 m off is too far, 0.05 m is close
    // enough.
    gOppPaddle.position = Vec3(0.2f, 0, gCourtLength);
    gStrategyChallenge.think();
    EXPECT_EQ(gGame.phase, GamePhase::Ready) << "no serve while the paddle is off the axis";
    gOppPaddle.position = Vec3(0.05f, 0, gCourtLength);
    gStrategyChallenge.think();
    EXPECT_EQ(gGame.phase, GamePhase::BallSend) << "the serve flies toward the computer";
    EXPECT_TRUE(gAiController.aiServed);
    EXPECT_EQ(gAiController.aiPhase, BallIncoming);
    EXPECT_GT(gBall.velocity.z, 0.0f);
}

TEST_F(Computer, ChallengeLungeChanceAndReach)
{
    match(0, 0);
    StrategyChallenge& s = gStrategyChallenge;
    s.level = 3;
    s.receiving = false;
    // Has to come before onBallIncoming, which draws this number to decide on the lunge.
    int r = PeekRand();
    s.onBallIncoming();
    // At level 3 the chance is 0.5 + 0.1 = 0.6, so draws up to 19660 choose the lunge.
    EXPECT_EQ(s.lungeChosen, r <= static_cast<int>((std::sqrt(3.0f) / std::sqrt(12.0f) + 0.1f) * 32767.0f));
    EXPECT_NEAR(std::sqrt(3.0f) / std::sqrt(12.0f) + 0.1f, 0.6f, 1e-6f);

    s.level = 16;
    s.receiving = true;
    uint32_t before = platform::RandState();
    s.onBallIncoming();
    EXPECT_TRUE(s.lungeChosen);
    EXPECT_EQ(platform::RandState(), before) << "a sure lunge draws nothing";
    EXPECT_NEAR(s.reach(), 0.41f, 0.005f);
    EXPECT_FLOAT_EQ(s.lungeReach, s.reach());
}

TEST_F(Computer, FoldNearTheEndStiffensTheSpring)
{
    match(0, 0);
    StrategyChallenge& s = gStrategyChallenge;
    // The factor is 1 + c / (t * t + 0.0001), capped at 4, with c = 0.3 when receiving and 0.1
    // otherwise. Receiving at t = 0.5 gives about 2.2; at 0.30 it would be 4.33 and is capped. At
    // t = 0 it stays 1.
    struct Case {
        bool receiving;
        float t;
        float speedUp;
    } cases[] = {
        {true, 0.30f, 4.0f}, {true, 0.5f, 1.0f + 0.3f / (0.25f + 0.0001f)}, {false, 0.17f, 4.0f},
        {false, 0.25f, 1.0f + 0.1f / (0.0625f + 0.0001f)}, {true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        s.receiving = c.receiving;
        // Placed so that the ball, at 5 m/s, needs exactly t seconds to the computer's plane.
        ball(Vec3(0, 0, gCourtLength - c.t * 5.0f), Vec3(0, 0, 5.0f));
        s.onPredictedReflection();
        EXPECT_NEAR(s.speedUp, c.speedUp, 1e-4f) << c.t;
    }
}

TEST_F(Computer, ChallengeSpringClosesOnAStillPrediction)
{
    match(0, 0);
    StrategyChallenge& s = gStrategyChallenge;
    s.level = 8;
    s.receiving = false;
    s.lungeChosen = false;
    // The strategy objects are global, so tracking state from an earlier test is cleared before
    // the spring is measured.
    s.resumeTracking();
    gAiController.target = Vec2(0, 0);
    ball(Vec3(0.6f, -0.3f, 5), Vec3(0, 0, 5)); // crossing at (0.6, -0.3)
    // Only think() runs and the ball never moves, so the prediction stays fixed and the spring has
    // time to settle.
    for (int i = 0; i < 600; ++i)
        s.think();
    EXPECT_NEAR(gAiController.target.x, 0.6f, 0.01f);
    EXPECT_NEAR(gAiController.target.y, -0.3f, 0.01f);
}

TEST_F(Computer, DefaultStrategyIgnoresTheLevelAndServesWithinFiveSeconds)
{
    match(0, 1, false);
    ASSERT_EQ(gAiController.strategy, &gStrategyDefault);
    gStrategyDefault.setLevel(16); // nothing to keep
    int steps = 0;
    while (gGame.phase == GamePhase::Ready && steps < 240 * 10) {
        gGame.stepOnce();
        ++steps;
    }
    EXPECT_EQ(gGame.phase, GamePhase::BallSend);
    // Five seconds are 1200 steps. The 4 extra allow for the strategy thinking only on every
    // fourth step.
    EXPECT_LE(steps, 5 * 240 + 4);
    EXPECT_TRUE(gAiController.aiServed);
    // While its own serve flies, it does not re-aim.
    Vec3 aim = gAiController.aim;
    for (int i = 0; i < 40; ++i)
        gStrategyDefault.think();
    EXPECT_EQ(gAiController.aim, aim);
}

TEST_F(Computer, DefaultStrategySwingsWhenTheBallIsClose)
{
    match(0, 1, true);
    // The state is set by hand, as if the local side had struck the ball. With aiServed true the
    // strategy would be following its own serve instead.
    gAiController.aiPhase = BallIncoming;
    gAiController.aiServed = false;
    gOppPaddle.setSkills(20, 20, 20);
    ball(Vec3(0, 0, gCourtLength - 0.5f), Vec3(0, 0, 8)); // 1/16 s away, under the swing time
    // Checks the precondition first: the ball arrives in 0.5 / 8 = 0.0625 s, sooner than a swing
    // takes, so the paddle has to start now.
    ASSERT_GT(gAiController.swingTime(), gAiController.timeToReach());
    gStrategyDefault.think();
    EXPECT_TRUE(gOppPaddle.swinging);
}
