/*
 * Turns pixels into court points and court points into pixels, and supplies the rotation,
 * nearest-point, material and light helpers the match code builds on. The path from pixel to court
 * runs through ScreenToRay, which undoes projection and view, and then ScreenToPlanePoint, which
 * cuts that ray with a plane of constant z. WorldToScreen applies the same matrices forwards.
 * Results leave through reference arguments or a return value, and the one state kept between
 * calls is a per-thread cache of the last inverted view.
 */
#include "match/MathHelpers.h"

#include "framework/RkNumeric.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

using gfx::Matrix;
using gfx::Vec2;
using gfx::Vec3;

void AxisAngleBetween(Vec3& axis, float& angle, const Vec3& from, const Vec3& to)
{
    axis = gfx::Vec3Cross(from, to);
    // Parallel or opposite directions have no usable cross product, so another perpendicular to
    // `from` stands in. From (0,0,1) to (0,0,-1) the x fallback gives axis (0,1,0) with angle pi.
    // The y fallback is for a `from` lying along x.
    if (gfx::Vec3Length(axis) < 0.0001f) {
        axis = gfx::Vec3Cross(from, Vec3(1, 0, 0));
        if (gfx::Vec3Length(axis) < 0.0001f) {
            axis = gfx::Vec3Cross(from, Vec3(0, 1, 0));
            if (gfx::Vec3Length(axis) < 0.0001f)
                throw std::invalid_argument("AxisAngleBetween: zero-length direction");
        }
    }
    // Rounding can push the cosine just past 1 or -1, where acos returns NaN, so both ends are
    // handled apart.
    float c = gfx::Vec3Dot(from, to) / (gfx::Vec3Length(from) * gfx::Vec3Length(to));
    if (c <= -1.0f)
        angle = gfx::kPi;
    else if (c >= 1.0f)
        angle = 0.0f;
    else
        angle = std::acos(c);
}

void ClosestPointOnLine2D(Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c)
{
    // The line has no ends: with a=(0,0), b=(2,0), c=(3,4) the result is (3,0), beyond b.
    Vec2 u = gfx::Vec2Normalize(b - a);
    p = a + u * gfx::Vec2Dot(c - a, u);
}

void ClosestPointOnLine3D(Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 u = gfx::Vec3Normalize(b - a);
    p = a + u * gfx::Vec3Dot(c - a, u);
}

void ScreenToRay(Vec3& origin, Vec3& direction, const CameraMatrices& camera, const gfx::Viewport& viewport,
                 int sx, int sy)
{
    const Matrix& p = camera.projection;
    float w = static_cast<float>(viewport.Width);
    float h = static_cast<float>(viewport.Height);
    // View-space direction at depth 1. Column 0 maps to -1 and column w to +1, while rows are
    // flipped because pixels count downwards.
    Vec3 d((2.0f * static_cast<float>(sx) / w - 1.0f) / p(0, 0), (-2.0f * static_cast<float>(sy) / h + 1.0f) / p(1, 1),
           1.0f);
    // The view rarely changes between calls (several picks a step): keep its last inverse.
    thread_local Matrix lastView, lastInverse;
    thread_local bool haveLast = false;
    if (!haveLast || std::memcmp(lastView.m, camera.view.m, sizeof lastView.m) != 0) {
        // A view that cannot be inverted falls back to identity, and that result is cached like
        // any other.
        if (!gfx::MatrixInverse(lastInverse, camera.view))
            lastInverse = gfx::MatrixIdentity();
        lastView = camera.view;
        haveLast = true;
    }
    const Matrix& m = lastInverse;
    origin = gfx::Vec3TransformCoord(Vec3(0, 0, 0), m);
    direction = gfx::Vec3Normalize(gfx::Vec3TransformNormal(d, m));
}

void ScreenToPlanePoint(Vec2& out, const CameraMatrices& camera, const gfx::Viewport& viewport, int sx, int sy,
                        float z)
{
    Vec3 origin, direction;
    ScreenToRay(origin, direction, camera, viewport, sx, sy);
    // Written as a negated test so that a NaN direction is refused too, before the division below.
    if (!(direction.z > 0.0001f))
        throw std::invalid_argument("ScreenToPlanePoint: the pick ray does not point into the court");
    float s = (z - origin.z) / direction.z;
    out = Vec2(origin.x + s * direction.x, origin.y + s * direction.y);
}

ScreenPoint WorldToScreen(const CameraMatrices& camera, const gfx::Viewport& viewport, const Vec3& point)
{
    float w = static_cast<float>(viewport.Width);
    float h = static_cast<float>(viewport.Height);
    Matrix vp;
    // Maps -1..1 to pixels with y flipped: for X=0 and Width=800, x=0.5 lands on 0.5*400+400 =
    // 600.
    vp(0, 0) = w / 2;
    vp(1, 1) = -h / 2;
    vp(2, 2) = viewport.MaxZ - viewport.MinZ;
    vp(3, 0) = static_cast<float>(viewport.X) + w / 2;
    vp(3, 1) = static_cast<float>(viewport.Y) + h / 2;
    vp(3, 2) = viewport.MinZ;
    Vec3 v = gfx::Vec3TransformCoord(point, camera.view);
    v = gfx::Vec3TransformCoord(v, camera.projection);
    v = gfx::Vec3TransformCoord(v, vp);
    return ScreenPoint{RoundToInt(v.x), RoundToInt(v.y)};
}

void MakeMaterial(Material& material, float r, float g, float b, float a)
{
    // The reset matters for reused records: emissive is not set below and must return to zero.
    material = Material{};
    material.diffuse = material.ambient = material.specular = ColorValue{r, g, b, a};
    material.power = 1.0f;
}

void MakePointLight(Light& light, float x, float y, float z, float ambient, float diffuse, float specular,
                    float attenuation1)
{
    light = Light{};
    light.type = LightType::Point;
    light.ambient = ColorValue{ambient, ambient, ambient, 1.0f};
    light.diffuse = ColorValue{diffuse, diffuse, diffuse, 1.0f};
    light.specular = ColorValue{specular, specular, specular, 1.0f};
    light.position = Vec3(x, y, z);
    light.range = 1000.0f;
    light.attenuation0 = 1.0f;
    // With the constant term at 1, a value of 0.2 halves the light at distance 5: 1/(1+0.2*5).
    light.attenuation1 = attenuation1;
}
