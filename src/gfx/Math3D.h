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

float Vec2Length(const Vec2& v);
float Vec2Dot(const Vec2& a, const Vec2& b);
Vec2 Vec2Normalize(const Vec2& v); // a zero vector stays zero

float Vec3Length(const Vec3& v);
float Vec3LengthSq(const Vec3& v);
float Vec3Dot(const Vec3& a, const Vec3& b);
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);
Vec3 Vec3Normalize(const Vec3& v); // a zero vector stays zero
Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t);

// As a point: (x, y, z, 1) * M, then divided by w.
Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m);
// As a direction: (x, y, z, 0) * M.
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m);
Vec4 Vec4Transform(const Vec4& v, const Matrix& m);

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
