#pragma once

// The match's single simulated ball: state, one fixed physics step, contacts with the
// paddles and the walls, and the events that decide a rally.

#include "gfx/Math3D.h"

#include <cstdint>
#include <memory>

#include "match/GameEvents.h"

class Paddle;

constexpr float gTickSeconds = 1.0f / 240.0f;

class Ball {
public:
    Ball();
    ~Ball();
    Ball(Ball&&) = default;
    Ball& operator=(Ball&&) = default;

    void init();
    void initForMatch();
    void reset();
    void resetForServe();
    void serve(bool mine);
    void step();
    void setFromEvent(const BallEvent& event, bool mirrored);
    void setGlow(uint32_t colour, float amount);
    void applySpin();
    float speedMph() const;
    int rpm() const;
    float distanceToMyPaddle() const;
    float distanceToEye() const;
    void bounce(const gfx::Vec3& n, float surfaceSpeed, const gfx::Vec2& surfaceVelocity, float restitution,
                float friction);
    void hitByPaddle(Paddle& paddle, const gfx::Vec3& n, float paddleNormalSpeed, float paddleVx, float paddleVy);
    void move(const gfx::Vec3& direction, float distance);

    gfx::Vec3 position;
    gfx::Vec3 previousPosition;
    gfx::Vec3 velocity;
    gfx::Vec3 spinAxis;
    float spin = 0;
    gfx::Matrix orientation;
    float radius = 0.07f;
    float mass = 0.1f;
    float serveSpeed = 0;
    bool armed = false;
    float previousClosingSpeed = 0;
    float previousDistance = 0;
    float contactDistance = 0;
    std::unique_ptr<BallEvent> pendingStrike;
    uint32_t glowColour = 0;
    float glowAmount = 0;
};

extern Ball gBall;

class Ball;
// An event of the given type carrying the ball's state, stamped with the match's current
// time and shown court rotation; impulse 0.
BallEvent MakeBallEvent(BallEventType type, const Ball& ball);

// Program-wide ball step counter (drives the spin sound); never reset.
extern uint32_t gBallStepCounter;
