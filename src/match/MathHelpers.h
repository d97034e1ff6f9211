#pragma once

// Geometry and camera helpers shared by the ball, the paddles, the match screen and the
// scene. Row-vector Direct3D-style conventions throughout (see gfx/Math3D.h).

#include "gfx/Math3D.h"

// The camera matrices the screen mappings read. The kit camera supplies them in the game;
// tests pass their own.
struct CameraMatrices {
    gfx::Matrix view;
    gfx::Matrix projection;
};

// The rotation that takes direction `from` onto `to`. The axis is not normalised.
// A from vector shorter than 0.0001 (in every fallback) is an internal invariant failure.
void AxisAngleBetween(gfx::Vec3& axis, float& angle, const gfx::Vec3& from, const gfx::Vec3& to);

// Foot of c on the line through a and b.
void ClosestPointOnLine2D(gfx::Vec2& p, const gfx::Vec2& a, const gfx::Vec2& b, const gfx::Vec2& c);
void ClosestPointOnLine3D(gfx::Vec3& p, const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& c);

// Pick ray through a pixel.
void ScreenToRay(gfx::Vec3& origin, gfx::Vec3& direction, const CameraMatrices& camera,
                 const gfx::Viewport& viewport, int sx, int sy);
// Where the pick ray meets the plane at depth z; the ray must point toward +z.
void ScreenToPlanePoint(gfx::Vec2& out, const CameraMatrices& camera, const gfx::Viewport& viewport,
                        int sx, int sy, float z);
struct ScreenPoint {
    int x = 0, y = 0;
};
ScreenPoint WorldToScreen(const CameraMatrices& camera, const gfx::Viewport& viewport, const gfx::Vec3& point);

// Fixed-function material and light records as the scene's lighting takes them.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};
struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};
enum class LightType { Point = 1, Spot = 2, Directional = 3 };
struct Light {
    LightType type = LightType::Point;
    ColorValue diffuse, specular, ambient;
    gfx::Vec3 position, direction;
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

void MakeMaterial(Material& material, float r, float g, float b, float a);
void MakePointLight(Light& light, float x, float y, float z, float ambient, float diffuse, float specular,
                    float attenuation1);
