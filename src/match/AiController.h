#pragma once

// The computer player's controller: which paddle it plays, where its paddle is steered and
// which way it faces, the match notifications, and the services its strategies use.

#include "gfx/Math3D.h"

class Strategy;
class Paddle;

enum AiPhase : int { OtherServes = 0, AiServes = 1, BallIncoming = 2, BallOutgoing = 3, Idle = 4 };

constexpr float AiPullScale = 0.30927947f;
constexpr int AiThinkSteps = 4;
constexpr float AiThinkStep = 4.0f / 240.0f;

class AiController {
public:
    void setSide(int side);
    void setLevel(int levelType);
    void onNewServe(bool localServes);
    void onLocalStrike();
    void onRemoteStrike();
    void onWallBounce();
    void onPointOver();
    void tick();

    void serve();
    void swing();
    float timeToReach() const;
    gfx::Vec2 predictInterception();
    void setAim(float x, float y);
    void resetFacing();
    gfx::Vec2 paddleXY() const;
    float paddleHeight() const;
    float swingTime() const;
    float pullForce(float d) const;
    bool isSwinging() const;

    bool aiServed = false;
    int side = 2;
    AiPhase aiPhase = Idle;
    Strategy* strategy = nullptr;
    gfx::Vec2 target;
    gfx::Vec3 aim{0, 0, -1};

private:
    Paddle* paddle() const; // null when off
};

extern AiController gAiController;
// Program-wide think counter; never reset.
extern unsigned gAiThinkCounter;

gfx::Vec2 BallXY();
gfx::Vec2 BallVelocityXY();
gfx::Vec2 RandomAim(float spread, float cx, float cy);
bool Chance(float p);
