/*
 * Advances the one global ball through a match and turns what happens to it into events for gGame.
 * Each call of step applies the forces, moves the ball, tests the paddles and then the court's
 * walls and ends. Contacts end in bounce, which works in a frame turned to the surface;
 * hitByPaddle first works out the paddle's part. The reset and serve methods set the starting
 * state, while previousPosition, armed and pendingStrike carry over from one step to the next.
 */
#include "match/Ball.h"

#include "framework/RkNumeric.h"
#include "match/AiController.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameEvents.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Paddle.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

using gfx::Matrix;
using gfx::Vec2;
using gfx::Vec3;

Ball gBall;
// Counts steps to pace the spin sound, which is updated on every 20th step of a rally.
uint32_t gBallStepCounter = 0;

namespace {

constexpr float kDt = gTickSeconds;
// In radians per second: rpm() shows it as 6.
constexpr float kServeSpin = 0.62831855f;

// The rotation taking n onto +z, and back.
void contactFrame(const Vec3& n, Matrix& toLocal, Matrix& toWorld)
{
    // In the local frame z is the speed along the normal, negative when moving into the surface,
    // and x and y lie in the surface. Turning by the opposite angle about the same axis undoes the
    // change.
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, n, Vec3(0, 0, 1));
    toLocal = gfx::MatrixRotationAxis(axis, angle);
    toWorld = gfx::MatrixRotationAxis(axis, -angle);
}

} // namespace

BallEvent MakeBallEvent(BallEventType type, const Ball& ball)
{
    // Takes the ball as it is at the call, so velocity and spin must be final before an event is
    // made.
    return BallEvent(type, ball.position, ball.velocity, ball.spinAxis, ball.spin, gGame.shownRotation, gGame.now);
}

Ball::Ball()
{
    spinAxis = Vec3(0, -1, 0);
}

Ball::~Ball() = default;

void Ball::init()
{
    radius = 0.07f;
    mass = 0.1f;
    orientation = gfx::MatrixIdentity();
    pendingStrike.reset();
    glowColour = 0;
    glowAmount = 0;
}

void Ball::initForMatch()
{
    // Places the ball at the middle of gCourtLength, so the court's length must be set before this
    // call.
    reset();
    radius = 0.08f;
    mass = 0.1f;
    serveSpeed = 1.0f;
    orientation = gfx::MatrixIdentity();
    glowColour = 0;
    glowAmount = 0;
    pendingStrike.reset();
}

void Ball::reset()
{
    // Both positions are set together; otherwise the next paddle test would get a path from the
    // ball's old place.
    position = previousPosition = Vec3(0, 0, gCourtLength / 2);
    velocity = Vec3();
    spinAxis = Vec3(0, -1, 0);
    spin = 0;
    glowAmount = 0;
}

void Ball::resetForServe()
{
    reset();
    if (!gGame.iServe) {
        position = gCourt.mirrorPoint(position);
        previousPosition = position;
        velocity = gCourt.mirrorDirection(velocity);
        spinAxis = gCourt.mirrorDirection(spinAxis);
    }
    orientation = gfx::MatrixIdentity();
    // The first paddle contact after a serve counts without the ball having to cross the middle
    // third first.
    armed = true;
    pendingStrike.reset();
    if (gGame.now.trip <= 1)
        Hooks().showServePanel(gGame.iServe ? 0 : 1);
    Hooks().clearTrail();
}

void Ball::serve(bool mine)
{
    // The ball flies towards its server: my serve goes down to z = 0, the end that step takes as
    // mine.
    float b = mine ? 1.0f : -1.0f;
    velocity = Vec3(0, 0, -b * serveSpeed);
    spinAxis = Vec3(0, -b, 0);
    spin = kServeSpin;
    BallEvent event = MakeBallEvent(BallEventType::Launch, *this);
    if (mine) {
        gGame.onLocalBallEvent(event);
    } else {
        if (!gGame.isAgainstAi())
            throw std::invalid_argument("Ball::serve: the opponent side serves only against the computer");
        gGame.onRemoteBallEvent(event);
    }
}

void Ball::setFromEvent(const BallEvent& event, bool mirrored)
{
    position = event.position;
    velocity = event.velocity;
    spinAxis = event.spinAxis;
    spin = event.spin;
    // Mirroring turns an event told from the opposite end into this side's coordinates; point and
    // directions have to be converted together.
    if (mirrored) {
        position = gCourt.mirrorPoint(position);
        velocity = gCourt.mirrorDirection(velocity);
        spinAxis = gCourt.mirrorDirection(spinAxis);
    }
}

void Ball::setGlow(uint32_t colour, float amount)
{
    // 0 and 1 are accepted at any time, to switch off or go full. From 0.4, a change to 0.6 passes
    // and one to 0.2 throws.
    if (!(amount == 0.0f || amount == 1.0f || amount >= glowAmount))
        throw std::invalid_argument("Ball::setGlow: the glow may only grow");
    glowColour = colour;
    glowAmount = amount;
}

void Ball::applySpin()
{
    orientation = orientation * gfx::MatrixRotationAxis(spinAxis, spin * kDt);
}

float Ball::speedMph() const
{
    return gfx::Vec3Length(velocity) * 20.0f;
}

int Ball::rpm() const
{
    return RoundToInt(spin * 60.0f / 6.2831855f);
}

float Ball::distanceToMyPaddle() const
{
    return gfx::Vec3Length(position - gMyPaddle.position);
}

float Ball::distanceToEye() const
{
    return gfx::Vec3Length(position - Hooks().cameraEye());
}

void Ball::move(const Vec3& direction, float distance)
{
    // The small extra distance leaves the ball just clear of the surface instead of exactly on it.
    // The direction should have unit length.
    position += direction * (distance + 0.0001f);
}

void Ball::bounce(const Vec3& n, float surfaceSpeed, const Vec2& surfaceVelocity, float restitution, float friction)
{
    Matrix R, Rinv;
    contactFrame(n, R, Rinv);
    Vec3 vL = gfx::Vec3TransformNormal(velocity, R);
    Vec3 aL = gfx::Vec3TransformNormal(spinAxis, R);

    // Only the spin about axes lying in the surface moves the contact point; spin about the normal
    // adds no rim speed. The rim velocity is perpendicular to that axis part.
    Vec3 q(aL.x, aL.y, 0);
    float qLen = gfx::Vec3Length(q);
    Vec3 t = gfx::Vec3Normalize(Vec3(-q.y, q.x, 0));
    Vec3 rim = t * (qLen * radius * spin);

    // The slip: how fast the ball's contact point slides over the surface, with the surface's own
    // motion taken off.
    Vec3 u = vL + rim;
    u.x -= surfaceVelocity.x;
    u.y -= surfaceVelocity.y;
    float g = std::sqrt(u.x * u.x + u.y * u.y);

    float h = 0.0f;
    if (g > 0.0001f) {
        // The share of the slip that friction removes grows with the impact speed. An impact of 1
        // with slip 2 and friction 0.8 gives 0.4; an impact of 3 would give 1.2 and is capped at
        // 0.95.
        h = (std::fabs(vL.z) + surfaceSpeed) / g * friction;
        if (h > 0.95f)
            h = 0.95f;
        // A paddle retreating as fast as the ball gives a slightly negative ratio by rounding
        // in legal play: that contact simply has no friction.
        if (!(h >= 0.0f))
            h = 0.0f;
    }
    Vec3 f(-h * u.x, -h * u.y, 0);

    float fLen = gfx::Vec3Length(f);
    // Friction acts at the rim, so it also changes the spin: a change of 0.04 on a radius of 0.08
    // adds 0.5 radians per second about the matching axis.
    Vec3 w = aL * spin + gfx::Vec3Normalize(Vec3(f.y, -f.x, 0)) * (fLen / radius);
    spin = gfx::Vec3Length(w);
    Vec3 axis;
    // Dividing by a vanishing spin would give a useless axis, so a nearly still ball gets spin 0
    // and a fixed axis pointing into the surface.
    if (spin > 0.001f) {
        axis = w / spin;
    } else {
        axis = Vec3(0, 0, -1);
        spin = 0;
    }
    spinAxis = gfx::Vec3TransformNormal(axis, Rinv);

    vL.x += f.x * (8.0f / 3.0f) * radius;
    vL.y += f.y * (8.0f / 3.0f) * radius;

    if (vL.z < 0) {
        // An approaching speed of 2 with restitution 0.8 leaves at 1.6 from a still wall and at
        // 2.1 from a surface advancing at 0.5. A retreating surface adds nothing here.
        vL.z = surfaceSpeed > 0 ? surfaceSpeed - restitution * vL.z : -restitution * vL.z;
    } else if (surfaceSpeed >= vL.z) {
        // A ball already moving away, but slower than the surface behind it, is carried along at
        // the surface's speed.
        vL.z = surfaceSpeed;
    }
    if (vL.z < 0)
        throw std::invalid_argument("Ball::bounce: the ball still moves into the surface");
    velocity = gfx::Vec3TransformNormal(vL, Rinv);
}

void Ball::hitByPaddle(Paddle& paddle, const Vec3& n, float paddleNormalSpeed, float paddleVx, float paddleVy)
{
    Matrix R, Rinv;
    contactFrame(n, R, Rinv);
    Vec3 vL = gfx::Vec3TransformNormal(velocity, R);
    // The ball already leaves faster than the paddle follows, so its velocity and spin stay
    // untouched.
    if (vL.z >= paddleNormalSpeed + 0.0001f)
        return;
    float restitution, boost;
    paddle.hitStrength(IsChallengeRules(), restitution, boost);
    if (vL.z < 0)
        paddleNormalSpeed += boost;
    // bounce subtracts this from the ball's velocity, so the ball's own sideways speed cancels
    // out. The slip left is the rim speed minus the paddle's sideways motion.
    Vec2 surfaceVelocity(paddleVx + vL.x, paddleVy + vL.y);
    paddle.markBallContact(0);
    bounce(n, paddleNormalSpeed, surfaceVelocity, restitution, 0.9f);
}

void Ball::step()
{
    const float L = gCourtLength;
    // 1. gravity
    if (IsAsteroidGravity())
        velocity.y -= 0.2f * kDt;
    // 2. drag and spin decay
    if (!IsExpertDrag()) {
        float k = IsStandardDrag() ? 0.33f : 1.0f;
        float s = gfx::Vec3Length(velocity);
        // Drag grows with the square of the speed: at speed 10 the ball loses 3 per second with k
        // = 1, and 0.99 with k = 0.33.
        float s2 = s - s * s * (0.03f * k) * kDt;
        if (s2 < 0)
            throw std::invalid_argument("Ball::step: negative speed after drag");
        if (s > 0.0001f)
            velocity *= s2 / s;
        spin = spin - spin * spin * (0.01f * k) * kDt;
    }
    // 3. spin never turns negative
    if (spin < 0)
        throw std::invalid_argument("Ball::step: negative spin");
    // 4. Magnus force: turns the flight, keeps the speed
    {
        float s = gfx::Vec3Length(velocity);
        Vec3 c = gfx::Vec3Cross(spinAxis, velocity);
        float cLen = gfx::Vec3Length(c);
        if (cLen > 0.0001f && s > 0.0001f) {
            // The curve is stronger over the last quarter in the flight direction. With L = 8 that
            // is beyond z = 6 going up and below z = 2 coming back.
            bool lastQuarter = (velocity.z > 0 && position.z > 0.75f * L) || (velocity.z <= 0 && position.z < 0.25f * L);
            float base = (lastQuarter ? 0.13f : 0.055f) * radius;
            float m = base * s * spin;
            if (IsChallengeRules())
                m *= 2.0f;
            // The push is perpendicular to the flight and would lengthen the velocity, so the
            // result is scaled back to the speed s.
            velocity = gfx::Vec3Normalize(velocity + c / cLen * m * kDt) * s;
        }
    }
    // 5. move
    position += velocity * kDt;
    // 6. arm in the middle third
    if (L / 3 < position.z && position.z < 2 * L / 3)
        armed = true;
    // 7. paddle contacts
    if (armed) {
        const float reach = radius + 0.0001f;
        Vec3 cc, cn;
        float ns = 0;
        Vec2 tv;
        bool oppContact = false;
        if (gGame.isAgainstAi() &&
            gOppPaddle.collideBall(position, previousPosition, reach, &cc, &cn, &ns, &tv)) {
            // A contact with the opponent's paddle skips the test of mine for this step.
            oppContact = true;
            position = cc;
            Vec3 before = velocity;
            hitByPaddle(gOppPaddle, cn, ns, tv.x, tv.y);
            if (!gGame.ownsBall()) {
                BallEvent event = MakeBallEvent(BallEventType::Strike, *this);
                event.impulse = gfx::Vec3Length(velocity - before);
                gGame.onRemoteBallEvent(event);
            }
        }
        if (!oppContact) {
            if (gMyPaddle.collideBall(position, previousPosition, reach, &cc, &cn, &ns, &tv)) {
                position = cc;
                Vec3 before = velocity;
                hitByPaddle(gMyPaddle, cn, ns, tv.x, tv.y);
                // My strike is held back until the ball has left the paddle. A further contact
                // before that replaces the stored state but adds up the impulses: 1.5 and then 0.5
                // are reported as 2.
                float carried = pendingStrike ? pendingStrike->impulse : 0.0f;
                pendingStrike = std::make_unique<BallEvent>(MakeBallEvent(BallEventType::Strike, *this));
                pendingStrike->impulse = gfx::Vec3Length(velocity - before) + carried;
                contactDistance = previousDistance = distanceToMyPaddle();
                // Makes the first acceleration computed after a contact hugely positive, so the
                // strike cannot be reported on that step.
                previousClosingSpeed = -FLT_MAX;
            } else if (pendingStrike) {
                float d = distanceToMyPaddle();
                float v = (previousDistance - d) / kDt;
                float a = (v - previousClosingSpeed) / kDt;
                // v is the closing speed, negative once the gap widens. The strike goes out if the
                // ball parts ever faster, or if the gap gained since contact passes the limit: v =
                // -2 and a = 8 ask for more than 1.
                if (v < 0 && (a < 0 || d - contactDistance > (v + a / 2) / 2)) {
                    std::unique_ptr<BallEvent> strike = std::move(pendingStrike);
                    // Disarmed before the report, the ball ignores both paddles until it reaches
                    // the middle third again or is reset for a serve.
                    armed = false;
                    gGame.onLocalBallEvent(*strike);
                } else {
                    previousDistance = d;
                    previousClosingSpeed = v;
                }
            }
        }
    }
    // 8. walls and exits
    if (gGame.inRally()) {
        if (position.z >= 0 && position.z < L) {
            float dist, nx, ny;
            gCourt.nearestBoundary(position.x, position.y, dist, nx, ny);
            if (dist < radius) {
                // Unless all walls bounce, only the lower half does, and only after the first
                // trip; any other wall contact ends in an exit.
                bool bounces = AllWallsBounce() || (!gCourt.isTopHalf(position) && gGame.now.trip > 1);
                if (bounces) {
                    Vec3 n(nx, ny, 0);
                    Vec3 before = velocity;
                    bounce(n, 0.0f, Vec2(0, 0), IsChallengeRules() ? 1.0f : 0.8f, 0.8f);
                    // Lifts the ball out of the wall so the next step does not find the same
                    // contact: at distance 0.05 with radius 0.08 it moves 0.0302.
                    move(n, radius - dist + 0.0001f);
                    Hooks().playPositional(gCourt.isTopHalf(position) ? 2 : 1, distanceToEye(),
                                           gfx::Vec3Length(velocity - before));
                    gAiController.onWallBounce();
                } else {
                    // Decided before the local report, so nothing that report changes can affect
                    // whether the other side is told.
                    bool remoteToo = gGame.isAgainstAi() && !gGame.ownsBall();
                    velocity = Vec3();
                    BallEvent event = MakeBallEvent(BallEventType::ExitBounds, *this);
                    gGame.onLocalBallEvent(event);
                    if (remoteToo)
                        gGame.onRemoteBallEvent(event);
                }
            }
        } else if (position.z < -1 || position.z > L + 1 || !IsInsideCourt(position.x, position.y)) {
            bool remoteToo = gGame.isAgainstAi() && !gGame.ownsBall();
            bool myEnd = position.z < L / 2;
            // The event and the reports carry the speed the ball left with; it stops after them.
            BallEvent event = MakeBallEvent(myEnd ? BallEventType::ExitMyEnd : BallEventType::ExitOppEnd, *this);
            gGame.onLocalBallEvent(event);
            if (remoteToo) {
                // The same exit told from the opposite side, so the two ends swap names.
                BallEvent seen = MakeBallEvent(myEnd ? BallEventType::ExitOppEnd : BallEventType::ExitMyEnd, *this);
                gGame.onRemoteBallEvent(seen);
            }
            velocity = Vec3();
        }
    }
    // 9. spin sound
    if (gGame.inRally() && gBallStepCounter % 20 == 0)
        Hooks().updateSpin(12, position.z, static_cast<float>(RoundToInt(spin * 60.0f / 6.2831855f)));
    ++gBallStepCounter;
    // 10. turn the ball by its spin; this step's position is the next one's previous
    orientation = orientation * gfx::MatrixRotationAxis(spinAxis, spin * kDt);
    // Has to come last, so that the next paddle test starts from where contacts and walls left the
    // ball.
    previousPosition = position;
}
