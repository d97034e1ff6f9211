#pragma once

// How the computer player moves, aims, swings and serves.

#include "gfx/Math3D.h"

class Strategy {
public:
    virtual ~Strategy() = default;
    virtual void reset() {}
    virtual void onNewServe() {}
    virtual void onBallIncoming() {}
    virtual void onBallOutgoing() {}
    virtual void onWallBounce() {}
    virtual void onPredictedReflection() {}
    virtual void onPointOver() {}
    virtual void think() {}
    virtual void setLevel(float) {}
};

enum ChallengeState : int { Serving = 0, Tracking = 1, Following = 2, Lunging = 3 };

// Under challenge rules: a damped spring toward the predicted crossing point, with lunges.
class StrategyChallenge : public Strategy {
public:
    void reset() override;
    void onNewServe() override;
    void onBallIncoming() override;
    void onBallOutgoing() override;
    void onPredictedReflection() override;
    void think() override;
    void setLevel(float x) override { level = x; }

    float reach() const;
    void resumeTracking();
    void lunge();

    bool lungeChosen = false;
    float lungeFactor = 1.0f;
    float lungeReach = 0.0f;
    double lungeStart = 0.0;
    ChallengeState state = Following;
    float level = 1.0f;
    bool receiving = false;
    gfx::Vec2 targetVelocity;
    gfx::Vec2 lungeDirection;
    gfx::Vec2 previousPrediction;
    bool havePrevious = false;
    float speedUp = 1.0f;
};

// Under competition rules: follows the prediction, swings when the ball is close.
class StrategyDefault : public Strategy {
public:
    void onNewServe() override;
    void onBallIncoming() override;
    void think() override;

    double serveReadyTime = 0.0;
};

void ShiftAiTarget();

extern StrategyChallenge gStrategyChallenge;
extern StrategyDefault gStrategyDefault;
