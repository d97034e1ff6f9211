/*
 * Steers the computer's paddle by moving gAiController.target and deciding when to serve, lunge or
 * swing. The on... handlers set up state for a serve or a ball's flight, and think() then advances
 * it one step at a time. StrategyChallenge runs its own state machine and integrates a target
 * velocity, so its think() must run at the AiThinkStep interval; StrategyDefault keeps only a
 * serve time and branches on the controller's phase.
 */
#include "match/Strategies.h"

#include "match/AiController.h"
#include "match/Game.h"
#include "platform/CRand.h"

#include <algorithm>
#include <cmath>

using gfx::Vec2;

StrategyChallenge gStrategyChallenge;
StrategyDefault gStrategyDefault;

namespace {

double Now()
{
    return gGame.getSimulatedTime();
}

Vec2 RandomDirection()
{
    // Scales the random number to an angle within one full turn; 16384 gives about half a turn.
    float a = static_cast<float>(platform::Rand()) / 32767.0f * 2.0f * 3.1415927f;
    return Vec2(std::cos(a), std::sin(a));
}

} // namespace

void StrategyChallenge::reset()
{
    receiving = false;
    level = 1.0f;
    state = Following;
    speedUp = 1.0f;
}

void StrategyChallenge::onNewServe()
{
    gAiController.target = Vec2(0, 0);
    gAiController.resetFacing();
    targetVelocity = Vec2();
    if (gAiController.aiPhase == AiServes) {
        state = Serving;
        receiving = false;
    } else {
        havePrevious = false;
        state = Tracking;
        // Stays true until the ball next goes out, so the receiving bonuses apply only to the
        // return of serve.
        receiving = true;
    }
}

void StrategyChallenge::onBallIncoming()
{
    speedUp = 1.0f;
    havePrevious = false;
    state = Tracking;
    targetVelocity = Vec2();
    // Grows with the level: level 3 gives 0.5 + 0.1 = 0.6, and doubling the first part when
    // receiving gives 1.1.
    float c = std::sqrt(level) / std::sqrt(12.0f) * (receiving ? 2.0f : 1.0f) + 0.1f;
    lungeChosen = Chance(c);
    if (lungeChosen) {
        lungeFactor = 1.0f;
        lungeReach = reach();
    }
}

void StrategyChallenge::onBallOutgoing()
{
    receiving = false;
    state = Following;
}

void StrategyChallenge::onPredictedReflection()
{
    float t = gAiController.timeToReach();
    if (t > 0.0001f) {
        float k = receiving ? 0.3f : 0.1f;
        // Less time left means a stiffer spring: t = 0.5 with k = 0.1 gives about 1.4. The bonus
        // is capped at 3, so speedUp stays within 1 to 4. onBallIncoming sets it back to 1, so
        // this must come after it.
        speedUp = 1.0f + std::min(std::max(k / (t * t + 0.0001f), 0.0f), 3.0f);
    } else {
        speedUp = 1.0f;
    }
}

float StrategyChallenge::reach() const
{
    return std::pow(level, 0.33f) * 0.15f * (receiving ? 1.1f : 1.0f);
}

void StrategyChallenge::resumeTracking()
{
    // The old prediction is dropped, since differencing against it after a pause would give a
    // false velocity.
    havePrevious = false;
    state = Tracking;
    targetVelocity = Vec2();
}

void StrategyChallenge::lunge()
{
    Vec2 paddle = gAiController.paddleXY();
    Vec2 d = BallXY() - paddle;
    // A direction this short is too unsteady to normalise, so a random one stands in.
    if (std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f)
        lungeDirection = RandomDirection();
    else
        lungeDirection = gfx::Vec2Normalize(d);
    float jump = std::min(lungeReach, 2.0f * gAiController.paddleHeight() + 2.0f * gfx::Vec2Length(d));
    gAiController.target = paddle + lungeDirection * jump;
    lungeStart = Now();
    state = Lunging;
}

void StrategyChallenge::think()
{
    AiController& ai = gAiController;
    switch (state) {
    case Serving:
        // onNewServe put the target at the origin; the serve waits until the paddle is within 0.1
        // of it.
        if (gfx::Vec2Length(ai.paddleXY()) < 0.1f) {
            ai.serve();
            resumeTracking();
        }
        break;
    case Following:
        ai.target = BallXY();
        break;
    case Lunging:
        if (Now() - lungeStart > 0.3)
            resumeTracking();
        break;
    case Tracking: {
        Vec2 q = ai.predictInterception();
        if (lungeChosen) {
            float t = ai.timeToReach();
            float f = ai.pullForce(lungeReach);
            float d = gfx::Vec2Length(q - ai.paddleXY());
            float m = std::max(lungeFactor * std::max(d, 0.1f) / f, 0.02f);
            if (t > 0 && t < m && lungeReach > d) {
                lunge();
                // Leaves at once, because the spring step below would move the target lunge() has
                // just set.
                return;
            }
        }
        float s = speedUp * level * (receiving ? 2.0f : 1.0f);
        float w = std::sqrt(s);
        Vec2 e = q - ai.target;
        Vec2 vq;
        if (havePrevious)
            vq = (q - previousPrediction) / AiThinkStep;
        else
            havePrevious = true;
        previousPrediction = q;
        // A spring of stiffness s with damping 2 * sqrt(s), which is critical damping: it closes
        // in without oscillating about a steady prediction. For s = 4 the damping is 4.
        // Subtracting vq damps relative to the moving prediction, which reduces lag.
        Vec2 a = e * s - (targetVelocity - vq) * (2.0f * w);
        targetVelocity += a * AiThinkStep;
        ai.target += targetVelocity * AiThinkStep;
        break;
    }
    }
}

void ShiftAiTarget()
{
    AiController& ai = gAiController;
    Vec2 d = ai.predictInterception() - ai.target;
    Vec2 dir;
    if (std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f)
        dir = RandomDirection();
    else
        dir = gfx::Vec2Normalize(d);
    ai.target += dir * 0.2f;
}

void StrategyDefault::onNewServe()
{
    gAiController.target = Vec2(0, 0);
    gAiController.resetFacing();
    serveReadyTime = Now();
}

void StrategyDefault::onBallIncoming()
{
    Vec2 a = RandomAim(0.3f, 0, 0);
    gAiController.setAim(a.x, a.y);
}

void StrategyDefault::think()
{
    AiController& ai = gAiController;
    switch (ai.aiPhase) {
    case AiServes:
        // The chance rises with the wait, from 0 at the new serve through 0.5 after 2.5 seconds to
        // 1 after 5.
        if (Chance(static_cast<float>((Now() - serveReadyTime) / 5.0))) {
            ai.serve();
            Vec2 a = RandomAim(0.3f, 0, 0);
            ai.setAim(a.x, a.y);
        }
        break;
    case BallIncoming: {
        if (ai.isSwinging()) {
            ai.target = BallXY();
            break;
        }
        if (!ai.aiServed && Chance(0.05f)) {
            // Aims away from the AI's own target: target (0.4, 0.5) gives (-0.4, -0.45) before the
            // ball's sideways velocity is taken off.
            float cx = -ai.target.x;
            float cy = ai.target.y > 0 ? -0.1f - 0.7f * ai.target.y : -0.1f;
            Vec2 v = BallVelocityXY();
            cx -= 0.3f * v.x;
            cy -= 0.3f * v.y;
            Vec2 a = RandomAim(0.3f, cx, cy);
            ai.setAim(a.x, a.y);
        }
        float t = ai.timeToReach();
        ai.target = ai.predictInterception();
        // Swings once the time left is shorter than the swing takes; t must be positive.
        if (t > 0 && ai.swingTime() > t) {
            ai.swing();
            if (Chance(0.33f))
                ShiftAiTarget();
        }
        break;
    }
    default:
        ai.target = BallXY();
        break;
    }
}
