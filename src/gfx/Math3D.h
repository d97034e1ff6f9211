#pragma once

// Direct3D-style math: row vectors (a point is multiplied from the left, so
// A * B means "A, then B"), left-handed frames, depth mapped to 0..1 by the
// projection builders. One math library for the whole program.

#include <cmath>

namespace gfx {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
    Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const Vec3&) const = default;
};
inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Vec4&) const = default;
};

// m[row][col]; translation lives in row 3 as in Direct3D.
struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float& operator()(int r, int c) { return m[r][c]; }
    float operator()(int r, int c) const { return m[r][c]; }
    Matrix operator*(const Matrix& o) const;
    Matrix& operator*=(const Matrix& o) { return *this = *this * o; }
    bool operator==(const Matrix& o) const;
    const float* data() const { return &m[0][0]; }
};

// Viewport record as Direct3D has it.
struct Viewport {
    int X = 0, Y = 0;
    unsigned Width = 0, Height = 0;
    float MinZ = 0.0f, MaxZ = 1.0f;
};

// Small and called in the match's inner loops: defined here so that they inline.
inline float Vec2Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
inline float Vec2Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// A zero vector stays zero.
inline Vec2 Vec2Normalize(const Vec2& v)
{
    float len = Vec2Length(v);
    if (len == 0.0f)
        return {0, 0};
    return {v.x / len, v.y / len};
}

inline float Vec3LengthSq(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float Vec3Length(const Vec3& v) { return std::sqrt(Vec3LengthSq(v)); }
inline float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Vec3Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero.
inline Vec3 Vec3Normalize(const Vec3& v)
{
    float len = Vec3Length(v);
    if (len == 0.0f)
        return {0, 0, 0};
    return {v.x / len, v.y / len, v.z / len};
}
inline Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

inline Vec4 Vec4Transform(const Vec4& v, const Matrix& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

// As a point: (x, y, z, 1) * M, then divided by w.
inline Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m)
{
    Vec4 r = Vec4Transform({v.x, v.y, v.z, 1.0f}, m);
    if (r.w == 0.0f)
        return {r.x, r.y, r.z};
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

// As a direction: (x, y, z, 0) * M.
inline Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m)
{
    Vec4 r = Vec4Transform({v.x, v.y, v.z, 0.0f}, m);
    return {r.x, r.y, r.z};
}

Matrix MatrixIdentity();
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
// The axis need not be unit length; a zero axis gives the identity.
Matrix MatrixRotationAxis(const Vec3& axis, float angle);
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
Matrix MatrixTranspose(const Matrix& a);
// Returns false (and leaves out untouched) when the matrix is singular.
bool MatrixInverse(Matrix& out, const Matrix& a, float* determinant = nullptr);
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
Matrix MatrixOrthoLH(float w, float h, float zn, float zf);
Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);

constexpr float kPi = 3.1415927f;

} // namespace gfx
