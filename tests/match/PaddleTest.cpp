// Paddles: skills, steering, the swing, the swept contact test and the camera follow.

#include "MatchTestSupport.h"

#include <cmath>

using gfx::Vec2;
using gfx::Vec3;

namespace {

// The paddles and the court are program-wide objects, so what one test does to them can reach the
// next. Tests that depend on skills or position therefore set them first. They call the paddles
// directly and mostly skip the game's own step loop.
class Paddles : public ::testing::Test {
protected:
    TestHooks hooks;
    // The reset invalidates the court, so the build has to come after it. The hooks and the game
    // record are in place by then.
    void SetUp() override
    {
        ResetMatchWorld(hooks);
        MatchSettings s;
        hooks.makeRecord(s);
        gCourt.build();
    }
    // The hooks object dies with the fixture, so the global pointer to it is dropped first.
    void TearDown() override { SetGameHooks(nullptr); }

    // Edits the live record, which currentGame() hands out by pointer, so the next call on a
    // paddle sees the change. 0 is challenge rules, 1 is competition rules.
    void rules(uint8_t r) { hooks.record.invite.rules = r; }
};

} // namespace

TEST_F(Paddles, SkillsGiveSpeedSizeAndPower)
{
    // The two ends of the skill range used in these tests. Width to height is 4:3, so height is
    // the root of 3/4 of the area: sqrt(0.75 * 0.052) = 0.1975.
    struct Case {
        int skill;
        float speed, area, power, height, width;
    } cases[] = {
        {0, 2.4f, 0.052f, 1.0f / 3.0f, 0.19748418f, 0.26331224f},
        {50, 6.0f, 0.13f, 1.0f, 0.31224990f, 0.41633320f},
    };
    for (const Case& c : cases) {
        gMyPaddle.setSkills(c.skill, c.skill, c.skill);
        EXPECT_FLOAT_EQ(gMyPaddle.speed, c.speed);
        EXPECT_FLOAT_EQ(gMyPaddle.width * gMyPaddle.height, c.area);
        EXPECT_FLOAT_EQ(gMyPaddle.power, c.power);
        EXPECT_NEAR(gMyPaddle.height, c.height, 1e-5f);
        EXPECT_NEAR(gMyPaddle.width, c.width, 1e-5f);
        // Depth runs from 1.4 / 3 + 0.4 = 0.87 at skill 0 to 1.8 at skill 50, and speed from 4.5
        // to 12.5. The swing test below builds on the upper figures.
        EXPECT_FLOAT_EQ(gMyPaddle.swingDepth, 1.4f * c.power + 0.4f);
        EXPECT_FLOAT_EQ(gMyPaddle.swingSpeed, 12.0f * c.power + 0.5f);
        EXPECT_EQ(gMyPaddle.corners[3], Vec3(gMyPaddle.width / 2, gMyPaddle.height / 2, 0));
    }
    float restitution, boost;
    // The paddle still has skill 50 from the last pass of the loop, so these figures are for power
    // 1. Keep that case last when adding others.
    gMyPaddle.hitStrength(true, restitution, boost);
    EXPECT_FLOAT_EQ(restitution, 0.6f);
    EXPECT_FLOAT_EQ(boost, 8.0f);
    gMyPaddle.hitStrength(false, restitution, boost);
    EXPECT_FLOAT_EQ(restitution, 0.4f);
    EXPECT_EQ(boost, 0.0f);
}

TEST_F(Paddles, SteeringSaturatesAtTheSpeedAndRestsAtTheTarget)
{
    gMyPaddle.setSkills(0, 0, 0);
    gMyPaddle.placeAtHome(false);
    gMyPaddle.pullScale = 0.3f;
    gMyPaddle.target = Vec2(0.00005f, 0);
    gMyPaddle.update();
    EXPECT_EQ(gMyPaddle.position.x, 0.0f) << "within 0.0001 of the target: no motion";
    gMyPaddle.target = Vec2(1.0f, 0);
    // A target 1 m off is far beyond the pull scale of 0.3, so the paddle moves at its full 2.4.
    // One update is 1/240 s, which makes 0.01 of travel.
    gMyPaddle.update();
    EXPECT_FLOAT_EQ(gMyPaddle.position.x, 2.4f / 240.0f);
    EXPECT_FLOAT_EQ(gMyPaddle.velocity.x, 2.4f);
    // At half the pull scale, a quarter of the speed.
    gMyPaddle.placeAtHome(false);
    // The paddle went home first so that the distance is exactly 0.15. 0.15 / 0.3 = 0.5, and its
    // square is the quarter expected here, a speed of 0.6.
    gMyPaddle.target = Vec2(0, 0.15f);
    gMyPaddle.update();
    EXPECT_FLOAT_EQ(gMyPaddle.velocity.y, 2.4f * 0.25f);
}

TEST_F(Paddles, SwingThrustsOutAndSnapsHome)
{
    // Each paddle swings towards the other end: +z for the local one, -z for the opponent.
    // Multiplying by the sign lets one set of checks serve both.
    struct Case {
        Paddle* paddle;
        float sign;
    } cases[] = {{&gMyPaddle, 1.0f}, {&gOppPaddle, -1.0f}};
    for (const Case& c : cases) {
        c.paddle->setSkills(50, 50, 50);
        if (c.paddle == &gMyPaddle)
            gMyPaddle.placeAtHome(false);
        else
            gOppPaddle.placeAtHome();
        const float home = c.paddle->homeZ();
        ControlEvent swing(EventTime(0, 0));
        swing.type = ControlEventType::Swing;
        c.paddle->applyControl(swing);
        ASSERT_TRUE(c.paddle->swinging);
        float farthest = 0, fastestOut = 0, fastestBack = 0;
        int steps = 0;
        // The step cap keeps a swing that never ends from hanging the test.
        while (c.paddle->swinging && steps < 500) {
            c.paddle->update();
            float out = (c.paddle->position.z - home) * c.sign;
            EXPECT_GE(out, -1e-6f) << "never behind the home plane";
            farthest = std::max(farthest, out);
            fastestOut = std::max(fastestOut, c.paddle->velocity.z * c.sign);
            fastestBack = std::max(fastestBack, -c.paddle->velocity.z * c.sign);
            ++steps;
        }
        EXPECT_FALSE(c.paddle->swinging);
        // Exact equality on purpose: the paddle must be set onto its home plane at the end, since
        // a small leftover offset would carry over into later swings.
        EXPECT_EQ(c.paddle->position.z, home);
        // The depth at skill 50 is 1.8, and the paddle turns back only once past it. A step covers
        // at most 12.5 / 240 = 0.052, so the overshoot stays well under 2.0.
        EXPECT_GT(farthest, 1.8f);
        EXPECT_LT(farthest, 2.0f);
        EXPECT_LE(fastestOut, 12.5f + 1e-3f);
        EXPECT_GT(fastestOut, 12.0f);
        EXPECT_LE(fastestBack, 12.5f + 1e-3f);
        EXPECT_LT(steps, 240);
    }
    EXPECT_GT(gMyPaddle.swingMeter, 0.5f) << "the local paddle measures its swing";
    EXPECT_EQ(gOppPaddle.swingMeter, 0.0f);
}

TEST_F(Paddles, SecondSwingDuringASwingIsIgnored)
{
    gMyPaddle.setSkills(10, 10, 10);
    gMyPaddle.placeAtHome(false);
    ControlEvent swing(EventTime(0, 0));
    swing.type = ControlEventType::Swing;
    gMyPaddle.applyControl(swing);
    // The swing must still be under way afterwards. Ten steps cover at most 0.52 even at the speed
    // of skill 50, less than the 0.87 depth of skill 0.
    for (int i = 0; i < 10; ++i)
        gMyPaddle.update();
    // No update runs between the two readings, so a difference could come only from the second
    // swing event.
    float meter = gMyPaddle.swingMeter;
    gMyPaddle.applyControl(swing);
    EXPECT_EQ(gMyPaddle.swingMeter, meter);
}

TEST_F(Paddles, BallFromBehindHitsOnlyUnderCompetitionRules)
{
    gMyPaddle.setSkills(20, 20, 20);
    gMyPaddle.placeAtHome(false);
    gMyPaddle.updateMatrices();
    Vec3 cc, cn;
    float ns;
    Vec2 tv;
    const float reach = 0.0801f;
    // From behind the plane moving forward through it.
    Vec3 p0(0, 0, -0.05f), p1(0, 0, 0.02f);
    rules(0);
    EXPECT_FALSE(gMyPaddle.collideBall(p1, p0, reach, &cc, &cn, &ns, &tv));
    rules(1);
    EXPECT_TRUE(gMyPaddle.collideBall(p1, p0, reach, &cc, &cn, &ns, &tv));
    // Head-on from the front: a face contact with the paddle's normal.
    rules(0);
    // The ball's centre stops at z = 0.05 and never reaches the plane. It still counts, because
    // 0.05 is less than the reach.
    ASSERT_TRUE(gMyPaddle.collideBall(Vec3(0.01f, 0, 0.05f), Vec3(0.01f, 0, 0.2f), reach, &cc, &cn, &ns, &tv));
    EXPECT_EQ(cn, Vec3(0, 0, 1));
    // The contact centre is put 0.0001 further out than touching distance, at 0.0802.
    EXPECT_NEAR(cc.z, reach + 0.0001f, 1e-5f);
    // Challenge rules are on, under which this same path was a miss above. The throw shows that
    // the output pointers are checked before a miss can be returned.
    EXPECT_THROW(gMyPaddle.collideBall(p1, p0, reach, nullptr, &cn, &ns, &tv), std::invalid_argument);
}

TEST_F(Paddles, GrazingTheCornerTurnsTheBallAwayUnderCompetitionRules)
{
    gMyPaddle.setSkills(20, 20, 20);
    gMyPaddle.placeAtHome(false);
    gMyPaddle.updateMatrices();
    const float w = gMyPaddle.width / 2, h = gMyPaddle.height / 2, r = 0.0801f;
    // Past the top right corner by less than the radius, flying straight at the plane.
    Vec3 p0(w + 0.03f, h + 0.03f, 0.3f), p1(w + 0.03f, h + 0.03f, 0.0f);
    Vec3 cc, cn;
    float ns;
    Vec2 tv;
    rules(1);
    ASSERT_TRUE(gMyPaddle.collideBall(p1, p0, r, &cc, &cn, &ns, &tv));
    Vec3 offset = cc - Vec3(w, h, 0);
    Vec3 dir = gfx::Vec3Normalize(offset);
    EXPECT_NEAR(cn.x, dir.x, 1e-4f);
    EXPECT_NEAR(cn.y, dir.y, 1e-4f);
    EXPECT_NEAR(cn.z, dir.z, 1e-4f);
    EXPECT_GT(cn.x, 0.1f);
    EXPECT_NEAR(gfx::Vec3Length(offset), r, 1e-4f) << "the ball's surface touches the corner";
    rules(0);
    ASSERT_TRUE(gMyPaddle.collideBall(p1, p0, r, &cc, &cn, &ns, &tv));
    EXPECT_EQ(cn, Vec3(0, 0, 1)) << "under challenge rules the face is flat to its rim";
    // Beyond the rim by more than the radius: no contact at all.
    Vec3 far0(w + 0.2f, 0, 0.3f), far1(w + 0.2f, 0, 0.0f);
    EXPECT_FALSE(gMyPaddle.collideBall(far1, far0, r, &cc, &cn, &ns, &tv));
}

TEST_F(Paddles, LineTestsRefuseDegenerateLines)
{
    Vec2 p2;
    Vec3 p3;
    // Two equal points give no direction, so the answer is false even though the point lies inside
    // the circle. The infinite end point below is turned down in the same way.
    EXPECT_FALSE(LineEntersCircle(Vec2(0, 0), Vec2(0, 0), Vec2(0, 0), 1.0f, p2));
    EXPECT_FALSE(LineEntersSphere(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), 1.0f, p3));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(LineEntersSphere(Vec3(0, 0, 0), Vec3(inf, 0, 0), Vec3(0, 0, 0), 1.0f, p3));
    // At height 0.6 the line cuts the unit circle at x = -0.8 and +0.8. The result is the first
    // crossing on the way from the first point to the second.
    ASSERT_TRUE(LineEntersCircle(Vec2(-3, 0.6f), Vec2(3, 0.6f), Vec2(0, 0), 1.0f, p2));
    EXPECT_NEAR(p2.x, -0.8f, 1e-5f);
    EXPECT_NEAR(p2.y, 0.6f, 1e-6f);
    EXPECT_FALSE(LineEntersCircle(Vec2(-3, 1.0f), Vec2(3, 1.0f), Vec2(0, 0), 1.0f, p2)) << "a tangent misses";
}

TEST_F(Paddles, TurningStopsAtTheLimitButTurningBackIsFree)
{
    gMyPaddle.setSkills(0, 0, 0);
    gMyPaddle.placeAtHome(false);
    // At skill 0 the limit is 0.4 * 0.14 + 0.06 = 0.116. It grows with the paddle's speed.
    const float c = gMyPaddle.turnLimit();
    EXPECT_FLOAT_EQ(c, 2.4f / 6.0f * 0.14f + 0.06f);
    for (int i = 0; i < 2000; ++i)
        gMyPaddle.turnLeft(5.0f);
    // One call turns by about 5 / 240 = 0.021, so the normal may come to rest up to one step to
    // either side of the limit.
    EXPECT_LT(gMyPaddle.normal.x, c + 5.0f / 240.0f);
    EXPECT_GE(gMyPaddle.normal.x, c - 5.0f / 240.0f);
    float x = gMyPaddle.normal.x;
    // A limit that blocked both directions would leave the paddle stuck here, so a single turn
    // back must take effect at once.
    gMyPaddle.turnRight(5.0f);
    EXPECT_LT(gMyPaddle.normal.x, x);
    EXPECT_NEAR(gfx::Vec3Length(gMyPaddle.normal), 1.0f, 1e-6f);
    // Turning up lowers normal.y, while turning left raises normal.x.
    gMyPaddle.turnUp(5.0f);
    EXPECT_LT(gMyPaddle.normal.y, 0.0f);
}

TEST_F(Paddles, CameraFollowsOnlyInItsModes)
{
    gMyPaddle.setSkills(0, 50, 0);
    gMyPaddle.placeAtHome(false);
    // Mode 4 keeps the camera still with or without the right button. Mode 2 follows only while
    // the button is held, and mode 3 only while it is not.
    struct Case {
        int mode;
        bool rightButton;
        bool moves;
    } cases[] = {{4, false, false}, {4, true, false}, {0, false, true}, {1, false, true},
                 {2, false, false}, {2, true, true},  {3, false, true}, {3, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        gCameraMode = c.mode;
        hooks.rightButton = c.rightButton;
        // Puts the eye back on the centre line; otherwise the movement of an earlier case would
        // make a still camera look as if it had moved.
        hooks.setCameraViewParams(Vec3(0, 0, -2.24f), Vec3(0, 0, 10));
        gMyPaddle.tugPoint = gMyPaddle.target = Vec2(1.5f, 0.9f); // near the view's corner
        gMyPaddle.update();
        Vec3 eye = hooks.cameraEye();
        EXPECT_EQ(eye.x != 0.0f, c.moves);
        if (c.moves) {
            EXPECT_GT(eye.x, 0.0f);
            EXPECT_GT(eye.y, 0.0f);
            EXPECT_EQ(hooks.cameraLookAt(), Vec3(eye.x, eye.y, gCourtLength)) << "looks straight down the court";
        }
    }
    // Far out, the eye stays within the court's extents plus the pull scale.
    gCameraMode = 0;
    hooks.setCameraViewParams(Vec3(0, 0, -2.24f), Vec3(0, 0, 10));
    for (int i = 0; i < 500; ++i) {
        // The target is kept 3 m to the right of the eye as it moves, so the pull never eases off
        // and only the limit can stop the camera.
        gMyPaddle.tugPoint = gMyPaddle.target = Vec2(hooks.cameraEye().x + 3.0f, 0);
        gMyPaddle.update();
    }
    EXPECT_LE(hooks.cameraEye().x, gCourtHalfWidthTop + gMyPaddle.pullScale + 1e-5f);
}

TEST_F(Paddles, ViewScaleSetsBothPaddlesPull)
{
    // The second argument is divided by 6 to give the pull scale: 1.8 / 6 = 0.3.
    SetPaddleViewScale(4.0f, 1.8f);
    EXPECT_FLOAT_EQ(gPaddleViewScale, 0.3f);
    EXPECT_FLOAT_EQ(gPaddleRestOffset, 0.6f);
    EXPECT_FLOAT_EQ(gMyPaddle.pullScale, 0.3f);
    EXPECT_FLOAT_EQ(gOppPaddle.pullScale, 0.3f);
    // 0.6 is twice the pull scale, and the pull is still capped at the paddle's speed.
    EXPECT_FLOAT_EQ(gMyPaddle.pullForce(0.6f), gMyPaddle.speed);
}

TEST_F(Paddles, OpponentWorldMatrixFacesTheLocalEnd)
{
    gOppPaddle.setSkills(0, 0, 0);
    gOppPaddle.placeAtHome();
    // The quad is modelled facing +z; the opponent's must face -z at z = L.
    Vec3 n = gfx::Vec3TransformNormal(Vec3(0, 0, 1), gOppPaddle.worldMatrix);
    EXPECT_NEAR(n.z, -1.0f, 1e-6f);
    Vec3 centre = gfx::Vec3TransformCoord(Vec3(0, 0, 0), gOppPaddle.worldMatrix);
    EXPECT_NEAR(centre.z, gCourtLength, 1e-5f);
    gMyPaddle.normal = gfx::Vec3Normalize(Vec3(0.2f, 0.1f, 1));
    // Assigning the normal directly does not touch the world matrix, so it has to be rebuilt
    // before it is read.
    gMyPaddle.updateMatrices();
    Vec3 m = gfx::Vec3TransformNormal(Vec3(0, 0, 1), gMyPaddle.worldMatrix);
    EXPECT_NEAR(m.x, gMyPaddle.normal.x, 1e-5f);
    EXPECT_NEAR(m.y, gMyPaddle.normal.y, 1e-5f);
}
