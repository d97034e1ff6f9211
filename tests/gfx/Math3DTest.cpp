/*
 * Pins down the conventions of the matrix and vector functions with points whose images can be
 * worked out by hand: row vectors, left-handed views and depth from 0 to 1. It also fixes the
 * results for zero vectors and singular matrices. The tests are independent and need no device.
 */
#include "gfx/Math3D.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {
void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

TEST(Math3D, RowVectorsComposeLeftToRight)
{
    // Rotate a quarter turn about y, then move along x: the point lands at the moved place.
    Matrix m = MatrixRotationY(kPi / 2) * MatrixTranslation(10, 0, 0);
    // The turn takes (0, 0, 1) to (1, 0, 0), and the move adds 10. In the other order the point
    // would land at (1, 0, -10).
    ExpectNear(Vec3TransformCoord({0, 0, 1}, m), {11, 0, 0});
    // Directions ignore the translation.
    ExpectNear(Vec3TransformNormal({0, 0, 1}, m), {1, 0, 0});
}

TEST(Math3D, RotationAxisMatchesTheNamedRotations)
{
    const float a = 0.7f;
    // The axis has length 3, so the match requires it to be normalized first.
    Matrix ax = MatrixRotationAxis({0, 3, 0}, a), ay = MatrixRotationY(a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ax(i, j), ay(i, j), 1e-6f);
    EXPECT_EQ(MatrixRotationAxis({0, 0, 0}, a), MatrixIdentity());
}

TEST(Math3D, InverseUndoesAndRefusesSingular)
{
    Matrix m = MatrixRotationAxis({1, 2, 3}, 1.1f) * MatrixTranslation(4, -5, 6) * MatrixScaling(2, 2, 2);
    Matrix inv;
    ASSERT_TRUE(MatrixInverse(inv, m));
    Matrix id = m * inv;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    // inv holds a real inverse here, so the comparison shows that a refusal leaves the output
    // untouched.
    Matrix before = inv;
    EXPECT_FALSE(MatrixInverse(inv, MatrixScaling(1, 0, 1)));
    EXPECT_EQ(inv, before);
}

TEST(Math3D, NormalizeKeepsZeroAtZero)
{
    EXPECT_EQ(Vec3Normalize({0, 0, 0}), Vec3(0, 0, 0));
    EXPECT_EQ(Vec2Normalize({0, 0}), Vec2(0, 0));
    ExpectNear(Vec3Normalize({0, 3, 4}), {0, 0.6f, 0.8f});
}

TEST(Math3D, PerspectiveMapsNearAndFarToDirect3DDepth)
{
    Matrix p = MatrixPerspectiveFovLH(kPi / 4, 4.0f / 3.0f, 1.0f, 100.0f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3TransformCoord({0, 0, 100}, p).z, 1.0f, 1e-5f);
    Matrix v = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    // The eye is 5 behind the origin and looks along +z, so the origin lies at depth +5.
    ExpectNear(Vec3TransformCoord({0, 0, 0}, v), {0, 0, 5});
}
