/*
 * Moves the two paddles in fixed steps, runs their swings and tests the ball against them. Control
 * events set an aim target or start a swing; update then pulls the tug point towards the target,
 * drives the swing along z, derives the velocity from the distance moved and rebuilds the world
 * matrix. collideBall reads that position, normal and velocity, so its answer reflects the latest
 * step. setSkills has to run before play, because speed and size start at zero. The local paddle
 * also shifts the camera before each of its steps.
 */
#include "match/Paddle.h"

#include "framework/Settings.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameEvents.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Records.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using gfx::Matrix;
using gfx::Vec2;
using gfx::Vec3;

MyPaddle gMyPaddle;
OppPaddle gOppPaddle;
float gPaddleViewScale = 0.30927947f;
float gPaddleRestOffset = 2.0f * 0.30927947f;

namespace {
// Each update or turn call advances exactly this much time, whatever the real frame rate, so
// callers must make 240 calls per simulated second.
constexpr float kDt = 1.0f / 240.0f;
// Share of the paddle's lateral velocity that adds to a swing's forward speed.
constexpr float kSwipeFactor = 0.1f;
} // namespace

// Linear in the skill: dexterity 0 gives 2.4 and 50 gives 6.
float PaddleSpeed(int dexterity)
{
    return ((static_cast<float>(dexterity) * 1.5f) / 50.0f + 1.0f) / 2.5f * 6.0f;
}

// Size 0 gives an area of 0.052 and size 50 gives 0.13.
float PaddleArea(int size)
{
    return ((static_cast<float>(size) * 1.5f) / 50.0f + 1.0f) / 2.5f * 0.13f;
}

// Power 0 gives 1/3 and 50 gives 1; swing depth, swing speed and hit strength are all built from
// this value.
float PaddlePower(int power)
{
    return ((static_cast<float>(power) * 2.0f) / 50.0f + 1.0f) / 3.0f;
}

// Sets the steering scale for both paddles, but a later Move event replaces a paddle's pullScale
// with its own. A visible height of 6 gives scale 1 and rest offset 2.
void SetPaddleViewScale(float /*visibleWidth*/, float visibleHeight)
{
    gPaddleViewScale = visibleHeight / 6.0f;
    gPaddleRestOffset = 2.0f * gPaddleViewScale;
    gMyPaddle.pullScale = gPaddleViewScale;
    gOppPaddle.pullScale = gPaddleViewScale;
}

void Paddle::setAttributes(const PlayerData& player)
{
    setSkills(player.size, player.dexterity, player.power);
}

void Paddle::setSkills(int size, int dexterity, int pow)
{
    speed = PaddleSpeed(dexterity);
    float area = PaddleArea(size);
    // Splits the area into a 4:3 rectangle: area 0.13 gives a height of about 0.312 and a width of
    // about 0.416.
    height = std::sqrt(area / 1.3333334f);
    width = area / height;
    // Left bottom, left top, right bottom, right top: the order a triangle strip needs.
    // BuildPaddleQuad copies these corners, so the quads must be rebuilt after a size change.
    corners[0] = Vec3(-width / 2, -height / 2, 0);
    corners[1] = Vec3(-width / 2, +height / 2, 0);
    corners[2] = Vec3(+width / 2, -height / 2, 0);
    corners[3] = Vec3(+width / 2, +height / 2, 0);
    power = PaddlePower(pow);
    swingDepth = 1.4f * power + 0.4f;
    swingSpeed = 12.0f * power + 0.5f;
    // At full power the depth is 1.8 and the speed 12.5, giving 0.144 s. This is a nominal time;
    // update does not read it.
    swingTime = swingDepth / swingSpeed;
    swingAcceleration = 150.0f;
    returnAcceleration = 112.5f;
    swingMeter = 0;
    swipe = Vec2();
}

void Paddle::applyControl(const ControlEvent& event)
{
    switch (event.type) {
    case ControlEventType::Swing:
        // A swing request during a swing is dropped, so the running swing keeps its direction and
        // meter.
        if (swinging)
            return;
        // The swing works from copies, so a skill change halfway through does not alter its speed
        // or depth.
        currentSwingSpeed = swingSpeed;
        currentSwingDepth = swingDepth;
        swinging = true;
        swingForward = true;
        swingMeter = 0;
        break;
    case ControlEventType::Move:
    case ControlEventType::MoveHeld:
        target = Vec2(event.aimX, event.aimY);
        normal = event.normal;
        pullScale = event.pullScale;
        break;
    default:
        break;
    }
}

float Paddle::pullForce(float d) const
{
    // The pull grows with the square of the distance and levels off at full speed. Half of
    // pullScale away gives a quarter of the speed, which makes small aim corrections gentle.
    float x = std::min(d / pullScale, 1.0f);
    return speed * x * x;
}

void Paddle::update()
{
    Vec2 d = target - tugPoint;
    float l = gfx::Vec2Length(d);
    // Close to the target the step is skipped, since dividing by a near-zero length would give no
    // usable direction.
    if (l > 0.0001f)
        tugPoint += d / l * pullForce(l) * kDt;

    Vec3 old = position;
    if (swinging) {
        float h = std::fabs(position.z - homeZ());
        // The return ends within 0.01 of home and snaps exactly onto it. The swingForward check
        // keeps a new swing, which starts at home, from ending at once.
        if (!swingForward && h <= 0.01f) {
            position.z = homeZ();
            swinging = false;
        } else {
            // Forward is the side the normal faces, so the same code swings both paddles towards
            // each other.
            float s = normal.z > 0 ? 1.0f : -1.0f;
            float vz = velocity.z;
            if (swingForward) {
                // The swipe comes from the previous step, because this step's velocity is not
                // known yet.
                float goal = (gfx::Vec2Length(swipe) + currentSwingSpeed) * s;
                // Closes 150/240 = 0.625 of the gap per step: from rest towards 12.5 the speed is
                // 7.8, then 10.7. The factor must stay below 1 or the speed would overshoot its
                // goal.
                vz += (goal - vz) * swingAcceleration * kDt;
                // Tests the depth before this step's movement, so the paddle travels slightly past
                // it before turning back.
                if (h > currentSwingDepth)
                    swingForward = false;
                // Keeps the peak of the swing. At full skills without swipe the top value nears
                // 12.5/(9+12.5), about 0.58.
                if (keepsSwingMeter())
                    swingMeter = std::max(swingMeter, vz / (speed * 1.5f + currentSwingSpeed));
            } else {
                // The return speed falls with the remaining distance so the paddle settles at
                // home. With a swing speed of 12.5 the slowdown begins at h = 0.25.
                float goal = std::max(-h / 0.02f, -currentSwingSpeed) * s;
                vz += (goal - vz) * returnAcceleration * kDt;
            }
            position.z += vz * kDt;
        }
    }
    position.x = tugPoint.x;
    position.y = tugPoint.y;
    // Measured from the real displacement, so it includes the snap to home. The next step's swing
    // and collideBall both use it.
    velocity = (position - old) / kDt;
    swipe = Vec2(velocity.x, velocity.y) * kSwipeFactor;
    updateMatrices();
}

void Paddle::turn(float dx, float dy)
{
    float c = turnLimit();
    // The limit blocks turning further out but never turning back. Speed 6 gives a limit of 0.20
    // on each component.
    if ((dx < 0 && normal.x > -c) || (dx > 0 && normal.x < c))
        normal.x += dx * kDt;
    if ((dy < 0 && normal.y > -c) || (dy > 0 && normal.y < c))
        normal.y += dy * kDt;
    normal = gfx::Vec3Normalize(normal);
}

// At power 1 challenge rules give restitution 0.6 and boost 8; otherwise it is 0.4 with no boost.
void Paddle::hitStrength(bool challengeRules, float& restitution, float& boost) const
{
    if (challengeRules) {
        restitution = 0.3f * power + 0.3f;
        boost = 6.0f * power + 2.0f;
    } else {
        restitution = 0.3f * power + 0.1f;
        boost = 0.0f;
    }
}

void Paddle::markBallContact(float)
{
    lastContactTime = Hooks().absoluteTime();
    // A contact during a swing leaves the meter alone, so the peak of that swing survives the hit.
    if (!swinging)
        swingMeter = 0;
}

bool LineEntersCircle(const Vec2& a, const Vec2& b, const Vec2& centre, float r, Vec2& point)
{
    Vec2 ab = b - a;
    float len = gfx::Vec2Length(ab);
    if (!(len > 0.0f) || !std::isfinite(len))
        return false;
    Vec2 c;
    ClosestPointOnLine2D(c, a, b, centre);
    float d = gfx::Vec2Length(c - centre);
    if (!(d < r - 0.0001f))
        return false;
    // Steps back from the nearest point by half the chord. For radius 5 and distance 3 that is 4.
    // The line is endless, so the point may lie outside a to b.
    point = c - ab / len * std::sqrt(r * r - d * d);
    return true;
}

bool LineEntersSphere(const Vec3& a, const Vec3& b, const Vec3& centre, float r, Vec3& point)
{
    Vec3 ab = b - a;
    float len = gfx::Vec3Length(ab);
    if (!(len > 0.0f) || !std::isfinite(len))
        return false;
    Vec3 c;
    ClosestPointOnLine3D(c, a, b, centre);
    float d = gfx::Vec3Length(c - centre);
    // Same method as the circle: a line that just grazes the sphere counts as a miss.
    if (!(d < r - 0.0001f))
        return false;
    point = c - ab / len * std::sqrt(r * r - d * d);
    return true;
}

// Works in paddle space, where the rectangle lies in z=0 facing +z and c is the reach of the ball
// around its centre. The out arguments are written only when the result is true.
bool Paddle::collideBall(const Vec3& ballPosition, const Vec3& ballPreviousPosition, float c, Vec3* contactCentre,
                         Vec3* contactNormal, float* normalSpeed, Vec2* tangentialVelocity) const
{
    if (!contactCentre || !contactNormal || !normalSpeed || !tangentialVelocity)
        throw std::invalid_argument("Paddle::collideBall: missing out argument");
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, normal, Vec3(0, 0, 1));
    Matrix rot = gfx::MatrixRotationAxis(axis, angle);
    // Points need the shift and the turn, while velocities use rot alone.
    Matrix toPaddle = gfx::MatrixTranslation(-position.x, -position.y, -position.z) * rot;
    // The inverses are needed only for a contact, which few steps have; a transform that
    // cannot be inverted means no contact, as before.
    Matrix toWorld;
    auto invertToWorld = [&] { return gfx::MatrixInverse(toWorld, toPaddle); };
    Vec3 p0 = gfx::Vec3TransformCoord(ballPreviousPosition, toPaddle);
    Vec3 p1 = gfx::Vec3TransformCoord(ballPosition, toPaddle);
    const bool challenge = IsChallengeRules();
    if (p1.z > c)
        return false;
    if (challenge && p0.z < 0)
        return false;
    Vec3 q = p1;
    // Finds where the centre crosses height c. With p0.z=0.5, p1.z=0.1 and c=0.2 the fraction is
    // about 0.75. A path level with the paddle would divide by zero, so it keeps the end position.
    if (std::fabs(p1.z - p0.z) > 0.0001f)
        q = p0 + (p1 - p0) * ((c - p0.z + 0.0001f) / (p1.z - p0.z));
    const float left = -width / 2, right = width / 2, bottom = -height / 2, top = height / 2;
    if (!(left < q.x + c && right > q.x - c && bottom < q.y + c && top > q.y - c))
        return false;
    Vec3 V = gfx::Vec3TransformNormal(velocity, rot);
    // Under challenge rules any overlap counts as a face hit, so edges and corners do not deflect
    // the ball there.
    if (challenge || (left < q.x && q.x < right && bottom < q.y && q.y < top)) {
        if (!invertToWorld())
            return false;
        *contactNormal = normal;
        *normalSpeed = V.z;
        *tangentialVelocity = Vec2(V.x, V.y);
        *contactCentre = gfx::Vec3TransformCoord(q, toWorld);
        return true;
    }
    const float m = 0.0001f;
    enum { None, Corner, HorizontalEdge, VerticalEdge } region = None;
    Vec3 corner;
    float edge = 0;
    // Sorts the centre into corner or edge zones around the rectangle; the margin m keeps a centre
    // almost level with a side out of the corner zones.
    if (q.y > top) {
        if (q.x < left - m) {
            region = Corner;
            corner = Vec3(left, top, 0);
        } else if (q.x > right + m) {
            region = Corner;
            corner = Vec3(right, top, 0);
        } else {
            region = HorizontalEdge;
            edge = top;
        }
    } else if (q.y < bottom) {
        if (q.x < left - m) {
            region = Corner;
            corner = Vec3(left, bottom, 0);
        } else if (q.x > right + m) {
            region = Corner;
            corner = Vec3(right, bottom, 0);
        } else {
            region = HorizontalEdge;
            edge = bottom;
        }
    } else if (q.x < left - m) {
        region = VerticalEdge;
        edge = left;
    } else if (q.x > right + m) {
        region = VerticalEdge;
        edge = right;
    }
    Vec3 offset;
    switch (region) {
    case None:
        return false;
    case Corner: {
        Vec3 entry;
        if (!LineEntersSphere(p0, p1, corner, c, entry))
            return false;
        q = entry;
        offset = q - corner;
        break;
    }
    case HorizontalEdge: {
        Vec2 entry;
        // The edge runs along x, so the problem shrinks to a circle in the y-z plane: entry.x is a
        // y and entry.y is a z.
        if (!LineEntersCircle(Vec2(p0.y, p0.z), Vec2(p1.y, p1.z), Vec2(edge, 0), c, entry))
            return false;
        q.y = entry.x;
        q.z = entry.y;
        offset = Vec3(0, q.y - edge, q.z);
        break;
    }
    case VerticalEdge: {
        Vec2 entry;
        if (!LineEntersCircle(Vec2(p0.x, p0.z), Vec2(p1.x, p1.z), Vec2(edge, 0), c, entry))
            return false;
        q.x = entry.x;
        q.z = entry.y;
        offset = Vec3(q.x - edge, 0, q.z);
        break;
    }
    }
    // AxisAngleBetween throws for a vector this short, and it could not serve as a contact normal.
    if (gfx::Vec3Length(offset) < 0.0001f)
        return false;
    if (!invertToWorld())
        return false;
    Matrix rotBack;
    gfx::MatrixInverse(rotBack, rot);
    Vec3 axis2;
    float angle2;
    // Turns the offset onto +z, so the z part of the velocity is the speed along the deflected
    // normal and x, y are the tangential part.
    AxisAngleBetween(axis2, angle2, offset, Vec3(0, 0, 1));
    Vec3 V2 = gfx::Vec3TransformNormal(V, gfx::MatrixRotationAxis(axis2, angle2));
    *normalSpeed = V2.z;
    *tangentialVelocity = Vec2(V2.x, V2.y);
    *contactNormal = gfx::Vec3Normalize(gfx::Vec3TransformNormal(offset, rotBack));
    *contactCentre = gfx::Vec3TransformCoord(q, toWorld);
    return true;
}

// Stops the swing and straightens the paddle; the world matrix follows at the next update.
void MyPaddle::placeAtHome(bool keepPosition)
{
    swinging = false;
    normal = Vec3(0, 0, 1);
    if (!keepPosition) {
        target = Vec2();
        tugPoint = Vec2();
        position = Vec3();
    }
}

void MyPaddle::updateMatrices()
{
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, Vec3(0, 0, 1), normal);
    worldMatrix = gfx::MatrixRotationAxis(axis, angle) * gfx::MatrixTranslation(position.x, position.y, position.z);
}

void MyPaddle::followWithCamera()
{
    GameHooks& hooks = Hooks();
    bool follow = IsCameraModeNormalOrCloseUp() || (IsCameraModeSelectiveA() && hooks.isRightButtonDown()) ||
                  (IsCameraModeSelectiveB() && !hooks.isRightButtonDown());
    if (!follow)
        return;
    Vec3 eye = hooks.cameraEye();
    CameraMatrices cam = hooks.camera();
    gfx::Viewport vp = hooks.viewport();
    if (vp.Width == 0 || vp.Height == 0)
        return; // no view to follow in (a window of no size)
    // A camera that is not set up yet gives no view of the court: nothing to follow.
    for (ScreenPoint corner : {ScreenPoint{static_cast<int>(vp.Width), 0}, ScreenPoint{0, static_cast<int>(vp.Height)}}) {
        // Both corner rays are checked first because ScreenToPlanePoint throws for a ray that does
        // not point towards +z.
        Vec3 origin, direction;
        ScreenToRay(origin, direction, cam, vp, corner.x, corner.y);
        if (!(direction.z > 0.0001f) || !std::isfinite(origin.z))
            return;
    }
    Vec2 tr, bl;
    ScreenToPlanePoint(tr, cam, vp, static_cast<int>(vp.Width), 0, 0.0f);
    ScreenToPlanePoint(bl, cam, vp, 0, static_cast<int>(vp.Height), 0.0f);
    float left = bl.x + pullScale, right = tr.x - pullScale;
    float bottom = bl.y + pullScale, top = tr.y - pullScale;
    if (!(right > left && top > bottom))
        throw std::invalid_argument("MyPaddle: the view's inner rectangle is empty");
    // u runs 0 to 1 across the inner rectangle, so ax is 0 in the middle and 1 at or beyond either
    // side.
    float u = (tugPoint.x - left) / (right - left);
    float ax = std::clamp(2.0f * std::fabs(0.5f - u), 0.0f, 1.0f);
    float v = (tugPoint.y - bottom) / (top - bottom);
    float ay = std::clamp(2.0f * std::fabs(0.5f - v), 0.0f, 1.0f);
    // The fifth power keeps the camera nearly still until the paddle nears an edge: ax=0.5 moves
    // it 0.6% of the gap per step, ax=1 moves it 20%.
    eye.x += 0.2f * std::pow(ax, 5.0f) * (tugPoint.x - eye.x);
    eye.y += 0.2f * std::pow(ay, 5.0f) * (tugPoint.y - eye.y);
    float limitX, limitY;
    if (IsRotatingCourt()) {
        // A rotating court uses its largest extent on both axes.
        limitX = limitY = std::max({gCourtHalfWidthTop, gCourtHalfWidthBottom, gCourtCeilingHeight, gCourtFloorDepth}) +
                          pullScale;
    } else {
        limitX = std::max(gCourtHalfWidthTop, gCourtHalfWidthBottom) + pullScale;
        limitY = std::max(gCourtCeilingHeight, gCourtFloorDepth) + pullScale;
    }
    eye.x = std::clamp(eye.x, -limitX, limitX);
    eye.y = std::clamp(eye.y, -limitY, limitY);
    // Eye and look-at share x and y, so the view stays parallel to the court's length.
    hooks.setCameraViewParams(eye, Vec3(eye.x, eye.y, gCourtLength));
}

void MyPaddle::update()
{
    // Runs before the base step, so the camera follows the tug point of the previous step.
    followWithCamera();
    Paddle::update();
}

float OppPaddle::homeZ() const
{
    return gCourtLength;
}

void OppPaddle::placeAtHome()
{
    swinging = false;
    target = Vec2();
    tugPoint = Vec2();
    position = Vec3(0, 0, gCourtLength);
    normal = Vec3(0, 0, -1);
    updateMatrices();
}

void OppPaddle::updateMatrices()
{
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, Vec3(0, 0, -1), normal);
    // The half turn about y makes the quad face -z, its resting direction; the tilt from -z onto
    // the normal and the move to position must follow in that order.
    worldMatrix = gfx::MatrixRotationAxis(Vec3(0, 1, 0), 3.1415927f) * gfx::MatrixRotationAxis(axis, angle) *
                  gfx::MatrixTranslation(position.x, position.y, position.z);
}
