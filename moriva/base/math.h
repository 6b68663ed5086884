// Vector, matrix and quaternion math shared by the converter and the player.
//
// Conventions every other module relies on:
//  - `Vector` is four floats (x, y, z, w). A point or direction has w = 0; a quaternion is
//    (x, y, z, w) with w the scalar part; a colour is (r, g, b, a).
//  - `Matrix` is sixteen floats in OpenGL memory order, used with row vectors:
//    v' = v * M, translation in m[12..14]. A * B applies A first, then B.
//    Matrices go to OpenGL (glLoadMatrixf, uniforms) without transposition.
// Nothing here allocates or keeps state; every function may run on any thread.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace moriva {

struct Vector {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr Vector() = default;
    constexpr Vector(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vector(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    Vector& operator+=(const Vector& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        w += b.w;
        return *this;
    }
};

// The small operations are inline: the converter's walk does several for every corner of a
// model of millions.
bool operator==(const Vector& a, const Vector& b);
inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vector operator*(const Vector& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vector operator/(const Vector& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
inline Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z, -a.w}; }

inline float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(const Vector& a) { return std::sqrt(dot(a, a)); }
inline float distance(const Vector& a, const Vector& b) { return length(a - b); }
inline Vector normalize(const Vector& a) { return a / length(a); }
inline Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

struct Matrix {
    // A matrix declared without values holds NaN until something is assigned to it.
    std::array<float, 16> m;

    Matrix() { m.fill(std::numeric_limits<float>::quiet_NaN()); }
    explicit Matrix(const std::array<float, 16>& values) : m(values) {}

    float& operator[](int i) { return m[static_cast<size_t>(i)]; }
    float operator[](int i) const { return m[static_cast<size_t>(i)]; }
    const float* data() const { return m.data(); }

    Matrix& operator*=(const Matrix& b);
};

// Row-vector transform of all four components.
Vector operator*(const Vector& v, const Matrix& m);
// Point transform including translation; v.w must be 0 (fails with "mul3" otherwise).
Vector mul3(const Vector& v, const Matrix& m);
Matrix operator*(const Matrix& a, const Matrix& b);

Matrix identity();
Matrix zero();
Matrix translation(float x, float y, float z);
Matrix translation(const Vector& v);
Matrix scaling(float x, float y, float z);
Matrix rotation(const Vector& q);
Matrix lookAtLH(const Vector& eye, const Vector& at, const Vector& up);
Matrix lookAtLH(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX, float upY,
                float upZ);
Matrix lookAtRH(const Vector& eye, const Vector& at, const Vector& up);
Matrix lookAtRH(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX, float upY,
                float upZ);
// fovy is the full vertical field of view in radians; depth maps to [0, 1].
Matrix perspective(float fovy, float aspect, float near, float far);
// The inverse of a rotation followed by a translation (a bone frame, a camera).
Matrix rigidInverse(const Matrix& m);

float cot(float x);
float lerp(float a, float b, float t);
float clamp(float x, float lo, float hi);
Vector slerp(const Vector& from, Vector to, float t);
// Two-sided Moeller-Trumbore; t may be negative (triangle behind the origin).
bool intersectTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& origin,
                       const Vector& direction, float& t);

// Diagnostic text forms: "{ %f %f %f %f }" and four lines of "  %f %f %f %f\n".
std::string toString(const Vector& v);
std::string toString(const Matrix& m);

}  // namespace moriva
