/*
 * Builds and applies 4x4 transforms, blends quaternions and tests rays against triangles, all in
 * plain float arithmetic. The builders start from zero() or identity() and set the entries that
 * differ, so that input axes lie in the rows and the translation in the fourth. viewMatrix serves
 * both look-at forms, which differ in the sign of the forward axis they hand it.
 */
#include "base/math.h"

#include <cmath>

#include "base/error.h"

namespace moriva {

bool operator==(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

Vector operator*(const Vector& v, const Matrix& m) {
    Vector r;
    float* out[4] = {&r.x, &r.y, &r.z, &r.w};
    for (int j = 0; j < 4; ++j)
        *out[j] = v.x * m[j] + v.y * m[4 + j] + v.z * m[8 + j] + v.w * m[12 + j];
    return r;
}

// Setting w to 1 lets the fourth row add its translation, and w goes back to 0 so the result can
// be passed in again. With translation(10, 0, 0), (1, 2, 3) becomes (11, 2, 3). There is no
// division by w.
Vector mul3(const Vector& v, const Matrix& m) {
    if (v.w != 0) throw Error("mul3");
    Vector r = Vector(v.x, v.y, v.z, 1) * m;
    r.w = 0;
    return r;
}

Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r[4 * row + c] = a[4 * row] * b[c] + a[4 * row + 1] * b[4 + c] + a[4 * row + 2] * b[8 + c] +
                             a[4 * row + 3] * b[12 + c];
    return r;
}

// The product is finished in a separate matrix before it is assigned, so m *= m reads only old
// entries.
Matrix& Matrix::operator*=(const Matrix& b) { return *this = *this * b; }

Matrix zero() { return Matrix(std::array<float, 16>{}); }

Matrix identity() {
    Matrix r = zero();
    r[0] = r[5] = r[10] = r[15] = 1;
    return r;
}

Matrix translation(float x, float y, float z) {
    Matrix r = identity();
    r[12] = x;
    r[13] = y;
    r[14] = z;
    return r;
}

Matrix translation(const Vector& v) { return translation(v.x, v.y, v.z); }

Matrix scaling(float x, float y, float z) {
    Matrix r = identity();
    r[0] = x;
    r[5] = y;
    r[10] = z;
    return r;
}

// q must have unit length, or the result scales and shears as well. A quarter turn about z, q =
// (0, 0, 0.707, 0.707), makes row 0 (0, 1, 0): x turns into y.
Matrix rotation(const Vector& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix r = identity();
    r[0] = 1 - 2 * (y * y + z * z);
    r[1] = 2 * (x * y + z * w);
    r[2] = 2 * (x * z - y * w);
    r[4] = 2 * (x * y - z * w);
    r[5] = 1 - 2 * (x * x + z * z);
    r[6] = 2 * (y * z + x * w);
    r[8] = 2 * (x * z + y * w);
    r[9] = 2 * (y * z - x * w);
    r[10] = 1 - 2 * (x * x + y * y);
    return r;
}

namespace {

// The camera axes s, u and f fill the columns, so multiplying a point takes its dot product with
// each. f must be normalized and not parallel to up, where the cross product vanishes and
// normalize yields NaN.
Matrix viewMatrix(const Vector& f, const Vector& eye, const Vector& up) {
    const Vector s = normalize(cross(up, f));
    const Vector u = cross(f, s);
    Matrix r = zero();
    r[0] = s.x;
    r[4] = s.y;
    r[8] = s.z;
    r[1] = u.x;
    r[5] = u.y;
    r[9] = u.z;
    r[2] = f.x;
    r[6] = f.y;
    r[10] = f.z;
    r[12] = -dot(s, eye);
    r[13] = -dot(u, eye);
    r[14] = -dot(f, eye);
    r[15] = 1;
    return r;
}

}  // namespace

Matrix lookAtLH(const Vector& eye, const Vector& at, const Vector& up) {
    return viewMatrix(normalize(at - eye), eye, up);
}

Matrix lookAtRH(const Vector& eye, const Vector& at, const Vector& up) {
    return viewMatrix(normalize(eye - at), eye, up);
}

Matrix lookAtLH(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX, float upY,
                float upZ) {
    return lookAtLH(Vector(eyeX, eyeY, eyeZ), Vector(atX, atY, atZ), Vector(upX, upY, upZ));
}

Matrix lookAtRH(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX, float upY,
                float upZ) {
    return lookAtRH(Vector(eyeX, eyeY, eyeZ), Vector(atX, atY, atZ), Vector(upX, upY, upZ));
}

// Row entry 11 makes w' = -z, so visible points have negative z, as lookAtRH gives. With near 1
// and far 3, entries 10 and 14 are both -1.5: z = -1 gives 0 / 1 = 0, and z = -3 gives 3 / 3 = 1.
Matrix perspective(float fovy, float aspect, float near, float far) {
    const float c = cot(fovy / 2);
    Matrix r = zero();
    r[0] = c / aspect;
    r[5] = c;
    r[10] = far / (near - far);
    r[11] = -1;
    r[14] = near * far / (near - far);
    return r;
}

// Transposing the 3x3 part inverts it only while its rows are orthonormal; a matrix with scaling
// in it needs another inverse.
Matrix rigidInverse(const Matrix& m) {
    Matrix r = zero();
    r[0] = m[0];
    r[1] = m[4];
    r[2] = m[8];
    r[4] = m[1];
    r[5] = m[5];
    r[6] = m[9];
    r[8] = m[2];
    r[9] = m[6];
    r[10] = m[10];
    // The translation t undone after the turn: -t R^T, whose entry c is -dot(t, row c of R).
    for (int c = 0; c < 3; ++c) r[12 + c] = -(m[12] * m[4 * c] + m[13] * m[4 * c + 1] + m[14] * m[4 * c + 2]);
    r[15] = 1;
    return r;
}

float cot(float x) { return 1 / std::tan(x); }
float lerp(float a, float b, float t) { return a * (1 - t) + b * t; }

float clamp(float x, float lo, float hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

Vector slerp(const Vector& from, Vector to, float t) {
    float c = dot(from, to);
    // A quaternion and its negative are the same rotation, so flipping one end takes the shorter
    // arc.
    if (c < 0) {
        c = -c;
        to = -to;
    }
    float s0, s1;
    // Near-equal ends would divide by a sine close to 0, so plain linear weights are used. A dot
    // product rounded above 1 also lands there, away from an acos that would return NaN.
    if (1 - c > 0.000001f) {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        s0 = std::sin((1 - t) * theta) / sinTheta;
        s1 = std::sin(t * theta) / sinTheta;
    } else {
        s0 = 1 - t;
        s1 = t;
    }
    return from * s0 + to * s1;
}

bool intersectTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& origin,
                       const Vector& direction, float& t) {
    constexpr float epsilon = 0.000001f;
    const Vector e1 = p1 - p0;
    const Vector e2 = p2 - p0;
    const Vector p = cross(direction, e2);
    const float det = dot(e1, p);
    // A determinant near 0 means the ray runs parallel to the triangle's plane, or the triangle
    // has no area.
    if (-epsilon < det && det < epsilon) return false;
    const float inv = 1 / det;
    const Vector s = origin - p0;
    const float u = dot(s, p) * inv;
    if (u < 0 || u > 1) return false;
    const Vector q = cross(s, e1);
    const float v = dot(direction, q) * inv;
    if (v < 0 || u + v > 1) return false;
    // t counts in lengths of direction, so the hit is origin + direction * t. It is written only
    // on a hit.
    t = dot(e2, q) * inv;
    return true;
}

std::string toString(const Vector& v) {
    return format("{ %f %f %f %f }", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z), static_cast<double>(v.w));
}

std::string toString(const Matrix& m) {
    std::string s;
    for (int r = 0; r < 4; ++r)
        s += format("  %f %f %f %f\n", static_cast<double>(m[4 * r]), static_cast<double>(m[4 * r + 1]),
                    static_cast<double>(m[4 * r + 2]), static_cast<double>(m[4 * r + 3]));
    return s;
}

}  // namespace moriva
