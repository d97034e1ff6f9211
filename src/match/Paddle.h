#pragma once

// The two paddles: flat rectangles at each end of the court, steered through a tug point
// that follows the aim point, swung forward out of their home plane.

#include "gfx/Math3D.h"

struct PlayerData;
class ControlEvent;

float PaddleSpeed(int dexterity);
float PaddleArea(int size);
float PaddlePower(int power);

// Steering scale of the local view; set by the match screen's camera set-up.
extern float gPaddleViewScale;
extern float gPaddleRestOffset;
void SetPaddleViewScale(float visibleWidth, float visibleHeight);

class Paddle {
public:
    virtual ~Paddle() = default;

    virtual void update();
    virtual float pullForce(float tugLength) const;
    virtual float homeZ() const = 0;
    virtual float facing() const = 0;
    virtual void updateMatrices() = 0;

    void setAttributes(const PlayerData& player);
    // Skill values directly (the challenge's levels and tests).
    void setSkills(int size, int dexterity, int power);
    void applyControl(const ControlEvent& event);
    void turn(float dx, float dy);
    void turnLeft(float v) { turn(+v, 0); }
    void turnRight(float v) { turn(-v, 0); }
    void turnUp(float v) { turn(0, -v); }
    void turnDown(float v) { turn(0, +v); }
    float turnRate() const { return speed / 6.0f * 2.0f; }
    float turnLimit() const { return speed / 6.0f * 0.14f + 0.06f; }
    void hitStrength(bool challengeRules, float& restitution, float& boost) const;
    void markBallContact(float);
    void straighten() { normal = gfx::Vec3(0, 0, 1); }
    // Swept test of the ball against the paddle's rectangle. All out arguments are required.
    bool collideBall(const gfx::Vec3& ballPosition, const gfx::Vec3& ballPreviousPosition, float reach,
                     gfx::Vec3* contactCentre, gfx::Vec3* contactNormal, float* normalSpeed,
                     gfx::Vec2* tangentialVelocity) const;

    float speed = 0;
    float width = 0;
    float height = 0;
    float power = 0;
    float swingTime = 0;
    float swingDepth = 0;
    float swingSpeed = 0;
    float swingAcceleration = 150.0f;
    float returnAcceleration = 112.5f;
    gfx::Vec2 swipe;
    float swingMeter = 0;
    float currentSwingSpeed = 0;
    float currentSwingDepth = 0;
    gfx::Matrix worldMatrix;
    gfx::Vec3 corners[4];
    gfx::Vec2 target;
    gfx::Vec2 tugPoint;
    gfx::Vec3 position;
    gfx::Vec3 normal{0, 0, 1};
    gfx::Vec3 velocity;
    bool swinging = false;
    bool swingForward = false;
    double lastContactTime = 0.0;
    float pullScale = 0.30927947f;

protected:
    // Whether this paddle's update records the swing meter (the local paddle only).
    virtual bool keepsSwingMeter() const { return false; }
};

class MyPaddle : public Paddle {
public:
    void update() override;
    float homeZ() const override { return 0.0f; }
    float facing() const override { return 1.0f; }
    void updateMatrices() override;
    void placeAtHome(bool keepPosition);
    // The camera follow near the view's edges (before the base update).
    void followWithCamera();

protected:
    bool keepsSwingMeter() const override { return true; }
};

class OppPaddle : public Paddle {
public:
    float homeZ() const override;
    float facing() const override { return -1.0f; }
    void updateMatrices() override;
    void placeAtHome();
};

extern MyPaddle gMyPaddle;
extern OppPaddle gOppPaddle;

// Where the line from a toward b enters the circle/sphere of radius r; false when it misses,
// and for a zero-length or non-finite line.
bool LineEntersCircle(const gfx::Vec2& a, const gfx::Vec2& b, const gfx::Vec2& centre, float r, gfx::Vec2& point);
bool LineEntersSphere(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& centre, float r, gfx::Vec3& point);
