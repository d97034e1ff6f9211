/*
 * Steers one paddle for the computer: match events set aiPhase and are passed on to the current
 * strategy, and tick lets that strategy think on one tick in four. The strategy answers through
 * the services here, which predict where the ball arrives, set the aim and start a swing or a
 * serve. setSide comes first, because it chooses the paddle and the strategy; with side 2 the
 * controller is off and the event handlers do nothing of note.
 */
#include "match/AiController.h"

#include "match/Ball.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/Paddle.h"
#include "match/Strategies.h"
#include "platform/CRand.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using gfx::Vec2;
using gfx::Vec3;

AiController gAiController;
unsigned gAiThinkCounter = 0;

namespace {
// A broken peer state could ask for an endless fold; a real path folds a handful of times.
constexpr int kMaxFolds = 64;
} // namespace

Paddle* AiController::paddle() const
{
    if (side == 0)
        return &gOppPaddle;
    if (side == 1)
        return &gMyPaddle;
    return nullptr;
}

void AiController::setSide(int s)
{
    // Assigned before the rest because resetFacing reads side to choose the direction.
    side = s;
    if (s == 2) {
        strategy = nullptr;
        return;
    }
    aiPhase = Idle;
    aiServed = false;
    target = Vec2();
    resetFacing();
    strategy = IsChallengeRules() ? static_cast<Strategy*>(&gStrategyChallenge) : &gStrategyDefault;
    strategy->reset();
    strategy->setLevel(3);
}

void AiController::setLevel(int levelType)
{
    // Indexed by levelType - 1. The strengths do not rise steadily: type 5 gives 8 while type 6
    // gives 7, and type 12 jumps to 16.
    static const int kLevels[12] = {3, 4, 5, 6, 8, 7, 8, 9, 10, 9, 10, 16};
    if (levelType < 1 || levelType > 12 || !strategy)
        throw std::invalid_argument("AiController::setLevel: no such level");
    strategy->setLevel(static_cast<float>(kLevels[levelType - 1]));
}

// localServes speaks of the player at gMyPaddle, so its meaning flips with the side: when it is
// true, side 1 is the server and side 0 waits for the other's serve.
void AiController::onNewServe(bool localServes)
{
    if (side == 0)
        aiPhase = localServes ? OtherServes : AiServes;
    else if (side == 1)
        aiPhase = localServes ? AiServes : OtherServes;
    if (strategy)
        strategy->onNewServe();
}

void AiController::onLocalStrike()
{
    if (side == 0) {
        aiPhase = BallIncoming;
        if (strategy)
            strategy->onBallIncoming();
    } else if (side == 1) {
        aiPhase = BallOutgoing;
        if (strategy)
            strategy->onBallOutgoing();
    }
    aiServed = false;
}

void AiController::onRemoteStrike()
{
    if (side == 0) {
        aiPhase = BallOutgoing;
        if (strategy)
            strategy->onBallOutgoing();
    } else if (side == 1) {
        aiPhase = BallIncoming;
        if (strategy)
            strategy->onBallIncoming();
    }
}

void AiController::onWallBounce()
{
    if (strategy)
        strategy->onWallBounce();
}

void AiController::onPointOver()
{
    if (strategy)
        strategy->onPointOver();
}

void AiController::tick()
{
    if (side == 2 || !strategy)
        return;
    // The counter is not reset by setSide, so the first think after switching on can come up to
    // three ticks later. Unsigned wrap-around keeps the rhythm, since 2^32 is divisible by 4.
    if (gAiThinkCounter % AiThinkSteps == 0)
        strategy->think();
    ++gAiThinkCounter;
}

void AiController::serve()
{
    // Checked before anything changes, so a refused serve leaves the ball and the phase as they
    // were.
    if (aiPhase != AiServes || gGame.phase != GamePhase::Ready)
        throw std::invalid_argument("AiController::serve: not the computer's serve");
    gBall.serve(side == 1);
    aiServed = true;
    aiPhase = BallIncoming;
    if (strategy)
        strategy->onBallIncoming();
    Hooks().hideBanner();
}

void AiController::swing()
{
    Paddle* p = paddle();
    if (p && !p->swinging)
        SwingPaddle(side == 1);
}

// Time until the ball reaches the computer's end: z = gCourtLength for side 0, z = 0 otherwise.
// With length 10, ball at z = 4 and vz = 3, side 0 gets 2. The result is negative when the ball is
// moving away, and 0 when it hardly moves along z.
float AiController::timeToReach() const
{
    float vz = gBall.velocity.z;
    if (std::fabs(vz) < 0.0001f)
        return 0.0f;
    if (side == 0)
        return (gCourtLength - gBall.position.z) / vz;
    return (0.0f - gBall.position.z) / vz;
}

// Extends the ball's present velocity in a straight line to the paddle's plane, then folds the
// point back at the walls. A ball that is not approaching yields its present position. A fold also
// notifies the strategy, so calling this is more than a query.
Vec2 AiController::predictInterception()
{
    Vec2 p = BallXY();
    Vec2 v = BallVelocityXY();
    float t = timeToReach();
    if (std::fabs(gBall.velocity.z) < 0.0001f || t <= 0.0f)
        return p;
    Vec2 q = p + v * t;
    const bool rotating = IsRotatingCourt();
    if (rotating) {
        Vec3 r = gfx::Vec3TransformCoord(Vec3(q.x, q.y, 0), gCourt.inverseRotation);
        q = Vec2(r.x, r.y);
    }
    const float W = gCourtHalfWidthBottom, D = gCourtFloorDepth, H = gCourtCeilingHeight;
    bool folded = false;
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
        q = p;
    } else if (IsBoxCourt()) {
        // Mirror folding between the bounds, in closed form (a loop would spin on a far point).
        auto fold = [&folded](float x, float lo, float hi) {
            if (x >= lo && x <= hi)
                return x;
            folded = true;
            float span = hi - lo;
            // The path repeats after two spans. With bounds -2 and 2, x = 3 gives r = 5, past the
            // span of 4, and so 2 - (5 - 4) = 1. fmod keeps the sign of its dividend, so a
            // negative r is raised by one period first.
            float r = std::fmod(x - lo, 2.0f * span);
            if (r < 0)
                r += 2.0f * span;
            return r <= span ? lo + r : hi - (r - span);
        };
        q.x = fold(q.x, -W, W);
        q.y = fold(q.y, -D, H);
    } else {
        Vec2 hit, end;
        for (int i = 0; i < kMaxFolds && gCourt.reflectSegment(p, q, hit, end); ++i) {
            p = hit;
            q = end;
            folded = true;
        }
    }
    q.x = std::clamp(q.x, -W, W);
    q.y = std::clamp(q.y, -D, D);
    // The clamp above works along the court's own axes, so the turn back to world space has to
    // come after it.
    if (rotating) {
        Vec3 r = gfx::Vec3TransformCoord(Vec3(q.x, q.y, 0), gCourt.rotation);
        q = Vec2(r.x, r.y);
    }
    if (folded && strategy)
        strategy->onPredictedReflection();
    return q;
}

void AiController::setAim(float x, float y)
{
    Paddle* p = paddle();
    if (!p)
        throw std::invalid_argument("AiController::setAim: the computer is off");
    // The aim runs one court length ahead, so x and y are offsets at that distance. Clamping
    // shortens the unit vector, hence the second normalisation.
    float z = side == 1 ? gCourtLength : -gCourtLength;
    Vec3 a = gfx::Vec3Normalize(Vec3(x, y, z));
    float c = p->turnLimit();
    a.x = std::clamp(a.x, -c, c);
    a.y = std::clamp(a.y, -c, c);
    aim = gfx::Vec3Normalize(a);
}

void AiController::resetFacing()
{
    aim = side == 1 ? Vec3(0, 0, 1) : Vec3(0, 0, -1);
}

Vec2 AiController::paddleXY() const
{
    Paddle* p = paddle();
    if (!p)
        throw std::invalid_argument("AiController: the computer is off");
    return Vec2(p->position.x, p->position.y);
}

float AiController::paddleHeight() const
{
    Paddle* p = paddle();
    if (!p)
        throw std::invalid_argument("AiController: the computer is off");
    return p->height;
}

float AiController::swingTime() const
{
    Paddle* p = paddle();
    return p ? p->swingTime : 0.0f;
}

float AiController::pullForce(float d) const
{
    Paddle* p = paddle();
    return p ? p->pullForce(d) : 0.0f;
}

bool AiController::isSwinging() const
{
    Paddle* p = paddle();
    if (!p)
        throw std::invalid_argument("AiController: the computer is off");
    return p->swinging;
}

Vec2 BallXY()
{
    return Vec2(gBall.position.x, gBall.position.y);
}

Vec2 BallVelocityXY()
{
    return Vec2(gBall.velocity.x, gBall.velocity.y);
}

// Picks a point within spread * gCourtHalfWidthBottom of cx and half of spread times the full
// height of cy, then turns it with the court. The first random draw feeds y and the second x,
// which matters for a repeatable random sequence.
Vec2 RandomAim(float spread, float cx, float cy)
{
    float r1 = static_cast<float>(platform::Rand()) / 32767.0f;
    float r2 = static_cast<float>(platform::Rand()) / 32767.0f;
    float x = 2.0f * spread * gCourtHalfWidthBottom * (r2 - 0.5f) + cx;
    float y = spread * (gCourtFloorDepth + gCourtCeilingHeight) * (r1 - 0.5f) + cy;
    Vec3 r = gfx::Vec3TransformCoord(Vec3(x, y, 0), gCourt.rotation);
    return Vec2(r.x, r.y);
}

bool Chance(float p)
{
    // Without this test a draw of 0 would pass for p = 0. For p = 0.25 the limit is 8191, so draws
    // 0 to 8191 succeed. Neither early return uses up a random number.
    if (p == 0.0f)
        return false;
    if (p >= 1.0f)
        return true;
    return platform::Rand() <= static_cast<int>(p * 32767.0f);
}
