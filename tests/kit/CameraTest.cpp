/*
 * Checks the viewer camera by sending world points through its view and projection matrices, and
 * by giving it a view with no direction.
 */
#include "kit/ModelViewerCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ModelViewerCamera, ViewAndProjectionPlacePointsAsTheSceneExpects)
{
    CModelViewerCamera camera;
    camera.setProjParams(gfx::kPi / 4, 1024.0f / 768.0f, 0.1f, 1000.0f);
    camera.setViewParams(gfx::Vec3{0, 1, -2}, gfx::Vec3{0, 1, 10});
    // View comes first because points are row vectors. Vec3TransformCoord then divides by w, so
    // visible depths lie between 0 and 1; the point at z = 8 is 10 units from the eye, within the
    // clip range.
    const gfx::Matrix viewProj = gfx::MatrixMultiply(camera.getViewMatrix(), camera.getProjMatrix());
    // A point straight ahead lands in the middle of the screen, in front of the camera.
    const gfx::Vec3 ahead = gfx::Vec3TransformCoord(gfx::Vec3{0, 1, 8}, viewProj);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    EXPECT_GT(ahead.z, 0.0f);
    EXPECT_LT(ahead.z, 1.0f);
    // Left-handed: +x is to the right of a camera looking down +z.
    const gfx::Vec3 right = gfx::Vec3TransformCoord(gfx::Vec3{1, 1, 8}, viewProj);
    EXPECT_GT(right.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.getNearClip(), 0.1f);
    EXPECT_FLOAT_EQ(camera.getFarClip(), 1000.0f);
}

TEST(ModelViewerCamera, EyeOnTheLookAtPointKeepsTheLastView)
{
    CModelViewerCamera camera;
    camera.setViewParams(gfx::Vec3{0, 0, -2}, gfx::Vec3{0, 0, 10});
    const gfx::Matrix before = camera.getViewMatrix();
    // Eye and target coincide, so the direction has length zero and normalising it would give NaN.
    // The call must leave the old matrix and the old eye point in place.
    camera.setViewParams(gfx::Vec3{1, 1, 1}, gfx::Vec3{1, 1, 1});
    const gfx::Matrix after = camera.getViewMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FALSE(std::isnan(after.m[r][c]));
            EXPECT_EQ(after.m[r][c], before.m[r][c]);
        }
    EXPECT_EQ(camera.getEyePt().z, -2.0f);
    camera.setWindow(1024, 768, 0.9f);
    EXPECT_EQ(camera.getWindowWidth(), 1024);
}

}  // namespace
