// Shortest-arc rotation, closest points, and the screen mappings of the game camera.

#include "MatchTestSupport.h"

#include <cmath>

using gfx::Vec2;
using gfx::Vec3;

namespace {

// Looks straight along +z: eye and look-at point share x and y, so the view axis meets each plane
// of constant z at the eye's own x and y. The eye must stay at z below 10, the look-at depth.
CameraMatrices Camera(const Vec3& eye, float fov = gfx::kPi / 4)
{
    CameraMatrices c;
    c.view = gfx::MatrixLookAtLH(eye, Vec3(eye.x, eye.y, 10), Vec3(0, 1, 0));
    c.projection = gfx::MatrixPerspectiveFovLH(fov, 4.0f / 3.0f, 0.1f, 100.0f);
    return c;
}

// The 1024 by 768 size matches the 4:3 aspect in Camera; change one without the other and the
// picture is stretched.
gfx::Viewport View(int x = 0, int y = 0)
{
    gfx::Viewport v;
    v.X = x;
    v.Y = y;
    v.Width = 1024;
    v.Height = 768;
    return v;
}

} // namespace

TEST(MathHelpers, AxisAngleBetweenTakesFromOntoTo)
{
    // Parallel, opposite, perpendicular and general pairs. Several are not unit length, so the
    // helper has to work from direction alone; both sides are normalised below for the same
    // reason.
    const Vec3 cases[][2] = {
        {Vec3(0, 0, 1), Vec3(0, 0, 1)},    {Vec3(0, 0, -1), Vec3(0, 0, 1)}, {Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {Vec3(0.3f, -0.2f, 0.9f), Vec3(0, 0, 1)}, {Vec3(0, 0, 1), Vec3(-0.5f, 0.4f, -0.2f)},
        {Vec3(2, 0, 0), Vec3(-3, 0, 0)},   {Vec3(0.1f, 0.7f, -0.7f), Vec3(0, 0, -1)},
    };
    for (const auto& c : cases) {
        Vec3 axis;
        float angle;
        AxisAngleBetween(axis, angle, c[0], c[1]);
        Vec3 turned = gfx::Vec3TransformNormal(gfx::Vec3Normalize(c[0]), gfx::MatrixRotationAxis(axis, angle));
        Vec3 want = gfx::Vec3Normalize(c[1]);
        EXPECT_NEAR(turned.x, want.x, 1e-5f);
        EXPECT_NEAR(turned.y, want.y, 1e-5f);
        EXPECT_NEAR(turned.z, want.z, 1e-5f);
    }
    Vec3 axis;
    float angle;
    AxisAngleBetween(axis, angle, Vec3(0, 0, 1), Vec3(0, 0, 1));
    EXPECT_EQ(angle, 0.0f);
    // Opposite vectors have no unique axis, since their cross product is zero. The exact axis is
    // pinned here, so another choice of fallback axis fails even if it turns the vector correctly.
    AxisAngleBetween(axis, angle, Vec3(0, 0, -1), Vec3(0, 0, 1));
    EXPECT_EQ(angle, 3.1415927f);
    EXPECT_EQ(axis, Vec3(0, -1, 0));
    // Rounding past 1 in the cosine still gives exactly 0.
    Vec3 a = gfx::Vec3Normalize(Vec3(0.3f, 0.4f, 0.5f));
    AxisAngleBetween(axis, angle, a, a * 1.0000001f);
    EXPECT_EQ(angle, 0.0f);
    // A vector without a usable direction is refused, and that covers a length of 1e-6 as well as
    // exact zero.
    EXPECT_THROW(AxisAngleBetween(axis, angle, Vec3(0, 0, 0), Vec3(0, 0, 1)), std::invalid_argument);
    EXPECT_THROW(AxisAngleBetween(axis, angle, Vec3(1e-6f, 0, 0), Vec3(0, 0, 1)), std::invalid_argument);
}

TEST(MathHelpers, ClosestPointOnALine)
{
    Vec2 p2;
    ClosestPointOnLine2D(p2, Vec2(0, 0), Vec2(2, 0), Vec2(1.5f, 3));
    EXPECT_EQ(p2, Vec2(1.5f, 0));
    Vec3 p3;
    // The foot of the perpendicular lies at -3/5 of the way from the first point to the second,
    // outside the pair. The line is therefore endless; clamping to a segment would give (0, 0, 0).
    ClosestPointOnLine3D(p3, Vec3(0, 0, 0), Vec3(0, 0, 5), Vec3(1, 2, -3));
    EXPECT_EQ(p3, Vec3(0, 0, -3));
}

TEST(MathHelpers, ScreenMappingsThroughTheCamera)
{
    CameraMatrices cam = Camera(Vec3(0.3f, -0.2f, -2.24f));
    gfx::Viewport vp = View();
    Vec3 origin, dir;
    ScreenToRay(origin, dir, cam, vp, 512, 384);
    EXPECT_NEAR(origin.x, 0.3f, 1e-5f);
    EXPECT_NEAR(origin.z, -2.24f, 1e-5f);
    EXPECT_NEAR(dir.x, 0.0f, 1e-6f);
    EXPECT_NEAR(dir.y, 0.0f, 1e-6f);
    EXPECT_NEAR(dir.z, 1.0f, 1e-6f);

    // On the camera's axis: the viewport's centre, offset included.
    ScreenPoint c = WorldToScreen(cam, View(10, 20), Vec3(0.3f, -0.2f, 4));
    EXPECT_EQ(c.x, 10 + 512);
    EXPECT_EQ(c.y, 20 + 384);

    // Screen -> plane -> screen, over the view.
    for (int sx : {0, 100, 512, 900, 1024}) {
        // The values include the far edges 1024 and 768. One pixel of slack absorbs the rounding
        // of the trip through floats and back.
        for (int sy : {0, 300, 768}) {
            Vec2 q;
            ScreenToPlanePoint(q, cam, vp, sx, sy, 0.0f);
            ScreenPoint back = WorldToScreen(cam, vp, Vec3(q.x, q.y, 0));
            EXPECT_NEAR(back.x, sx, 1) << sx << "," << sy;
            EXPECT_NEAR(back.y, sy, 1) << sx << "," << sy;
        }
    }
    // Up on the screen is up in the court.
    Vec2 top, bottom;
    // The rows 0 and 768 span the full view: 2 * 2.24 * tan(pi/8) = 1.856 m of court height, and a
    // sixth of that is about 0.309.
    ScreenToPlanePoint(top, cam, vp, 512, 0, 0.0f);
    ScreenToPlanePoint(bottom, cam, vp, 512, 768, 0.0f);
    EXPECT_GT(top.y, bottom.y);
    // The visible height at 2.24 m with a quarter-turn field of view gives the computer's
    // own pull scale.
    EXPECT_NEAR((top.y - bottom.y) / 6.0f, AiPullScale, 1e-4f);

    // This camera looks towards -z. The plane z = 0 is in front of it, yet the mapping throws
    // instead of returning a point.
    CameraMatrices backwards;
    backwards.view = gfx::MatrixLookAtLH(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    backwards.projection = cam.projection;
    Vec2 q;
    EXPECT_THROW(ScreenToPlanePoint(q, backwards, vp, 512, 384, 0.0f), std::invalid_argument);
}

TEST(MathHelpers, MaterialAndPointLight)
{
    Material m;
    // Four different values, each read back from a different colour, so that swapped channels show
    // up.
    MakeMaterial(m, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(m.diffuse.g, 0.2f);
    EXPECT_EQ(m.ambient.b, 0.3f);
    EXPECT_EQ(m.specular.a, 0.4f);
    EXPECT_EQ(m.emissive.r, 0.0f);
    EXPECT_EQ(m.power, 1.0f);
    Light l;
    // The three numbers after the position are grey levels for ambient, diffuse and specular, and
    // the last is the linear attenuation.
    MakePointLight(l, 1, 2, 3, 0.1f, 0.5f, 0.9f, 0.05f);
    EXPECT_EQ(l.type, LightType::Point);
    EXPECT_EQ(l.position, Vec3(1, 2, 3));
    EXPECT_EQ(l.ambient.g, 0.1f);
    EXPECT_EQ(l.diffuse.b, 0.5f);
    EXPECT_EQ(l.specular.r, 0.9f);
    EXPECT_EQ(l.diffuse.a, 1.0f);
    EXPECT_EQ(l.range, 1000.0f);
    EXPECT_EQ(l.attenuation0, 1.0f);
    EXPECT_EQ(l.attenuation1, 0.05f);
    EXPECT_EQ(l.attenuation2, 0.0f);
}
