/*
 * Pins down the conventions of the vector, matrix and scalar functions, which code built on them
 * relies on. Vectors are rows multiplied from the left, so a translation sits in elements 12 to 14
 * and the left factor of a product applies first. Results that are exact in float are mostly
 * compared with ==, while those that go through trigonometry or roots get a tolerance. Edge cases
 * such as NaN, zero length and negative ray distances are fixed as behaviour too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/error.h"
#include "base/math.h"

using namespace moriva;

namespace {

// The tolerance is absolute and covers w as well, so a point and a direction with equal x, y and z
// do not match.
void expectNear(const Vector& a, const Vector& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

const float kDeg45 = std::numbers::pi_v<float> / 4;

}  // namespace

TEST(Vector, ConstructorsFillMissingComponentsWithZero) {
    EXPECT_EQ(Vector(), Vector(0, 0, 0, 0));
    EXPECT_EQ(Vector(1, 2), Vector(1, 2, 0, 0));
    EXPECT_EQ(Vector(1, 2, 3), Vector(1, 2, 3, 0));
}

TEST(Vector, EqualityIsFloatEquality) {
    // Comparing bytes would give the opposite of both lines: the two zeros differ in their sign
    // bit, while the two NaN values can be identical.
    EXPECT_EQ(Vector(0.0f, 1, 2), Vector(-0.0f, 1, 2));
    EXPECT_FALSE(Vector(NAN, 0, 0) == Vector(NAN, 0, 0));
}

TEST(Vector, ArithmeticCoversAllFourComponents) {
    EXPECT_EQ(Vector(1, 2, 3, 4) + Vector(1, 1, 1, 1), Vector(2, 3, 4, 5));
    EXPECT_EQ(Vector(1, 2, 3, 4) - Vector(1, 1, 1, 1), Vector(0, 1, 2, 3));
    EXPECT_EQ(Vector(1, 2, 3, 4) * 2, Vector(2, 4, 6, 8));
    EXPECT_EQ(Vector(2, 4, 6, 8) / 2, Vector(1, 2, 3, 4));
    EXPECT_EQ(-Vector(1, 2, 3, 4), Vector(-1, -2, -3, -4));
    Vector a(1, 1, 1, 1);
    a += Vector(1, 2, 3, 4);
    EXPECT_EQ(a, Vector(2, 3, 4, 5));
    EXPECT_FLOAT_EQ(dot(Vector(1, 2, 3, 4), Vector(1, 1, 1, 1)), 10);
    EXPECT_FLOAT_EQ(length(Vector(0, 0, 0, 2)), 2);  // w takes part
    EXPECT_FLOAT_EQ(distance(Vector(1, 0, 0), Vector(4, 4, 0)), 5);
}

TEST(Vector, NormalizeAndCross) {
    expectNear(normalize(Vector(3, 0, 4)), Vector(0.6f, 0, 0.8f));
    // A zero vector has no direction and gives NaN in all four components instead of an error, so
    // a caller that may have one must test for it first.
    const Vector n = normalize(Vector());
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z) && std::isnan(n.w));
    // The w values 7 and 9 play no part, and the result has w = 0.
    EXPECT_EQ(cross(Vector(1, 0, 0, 7), Vector(0, 1, 0, 9)), Vector(0, 0, 1, 0));
}

// A matrix that was never filled in thus shows up as NaN in whatever is computed from it, instead
// of passing for zero or identity.
TEST(Matrix, DeclaredWithoutValuesIsNaN) {
    const Matrix m;
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isnan(m[i]));
}

TEST(Matrix, RowVectorsAndProductOrder) {
    const Matrix t = translation(1, 2, 3) * translation(4, 5, 6);
    EXPECT_EQ(Vector(t[12], t[13], t[14]), Vector(5, 7, 9));
    // The left factor applies first.
    EXPECT_EQ(Vector(1, 0, 0, 1) * (scaling(2, 2, 2) * translation(1, 0, 0)), Vector(3, 0, 0, 1));
    // Moved first, then scaled: (1 + 1) * 2 = 4. The opposite order above gives 1 * 2 + 1 = 3.
    EXPECT_EQ(Vector(1, 0, 0, 1) * (translation(1, 0, 0) * scaling(2, 2, 2)), Vector(4, 0, 0, 1));
    Matrix a = translation(1, 0, 0);
    // The new factor goes on the right, so the scaling applies after the translation already in a.
    a *= scaling(2, 2, 2);
    EXPECT_EQ(a.m, (translation(1, 0, 0) * scaling(2, 2, 2)).m);
    EXPECT_EQ(translation(Vector(7, 8, 9)).m, translation(7, 8, 9).m);
}

TEST(Matrix, Mul3TransformsPointsAndRejectsW) {
    // The translation takes effect although w is 0 on the way in, and w is 0 again on the way out.
    // A plain product with w = 0 would leave out the translation.
    EXPECT_EQ(mul3(Vector(1, 2, 3), translation(10, 0, 0)), Vector(11, 2, 3, 0));
    try {
        mul3(Vector(1, 2, 3, 1), identity());
        FAIL() << "mul3 accepted w = 1";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "mul3");
    }
}

TEST(Matrix, RotationOfQuaternion) {
    const float theta = 2 * kDeg45;  // 90 degrees about z
    // The quaternion holds the axis times the sine of half the angle in x, y, z and the cosine in
    // w, so 90 degrees is built from the sine and cosine of 45. The x axis then turns to +y.
    const Matrix r = rotation(Vector(0, 0, std::sin(theta / 2), std::cos(theta / 2)));
    expectNear(Vector(1, 0, 0) * r, Vector(std::cos(theta), std::sin(theta), 0));
    EXPECT_EQ(rotation(Vector(0, 0, 0, 1)).m, identity().m);
}

TEST(Matrix, LookAtHandedness) {
    // The eye is 200 in front of the origin and looks at it. The right-handed view looks along -z
    // and puts the origin at z = -200; the left-handed one below puts it at +200.
    const Matrix rh = lookAtRH(Vector(0, 0, 200), Vector(0, 0, 0), Vector(0, 1, 0));
    EXPECT_FLOAT_EQ(rh[14], -200);
    expectNear(Vector(0, 0, 0, 1) * rh, Vector(0, 0, -200, 1));
    const Matrix lh = lookAtLH(0, 0, 200, 0, 0, 0, 0, 1, 0);
    expectNear(Vector(0, 0, 0, 1) * lh, Vector(0, 0, 200, 1));
    // Seen from the camera, x stays to the right in the right-handed view.
    expectNear(Vector(1, 0, 0, 1) * rh, Vector(1, 0, -200, 1));
}

TEST(Matrix, PerspectiveMapsDepthToZeroOne) {
    // A field of view of 90 degrees gives cot(45) = 1 for both scales. Element 11 is -1, so w
    // becomes -z: the far point at z = -1000 gets w = 1000, and its depth is 1 after the division.
    const Matrix p = perspective(std::numbers::pi_v<float> / 2, 1, 1, 1000);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[5], 1);
    EXPECT_FLOAT_EQ(p[11], -1);
    EXPECT_FLOAT_EQ(p[15], 0);
    const Vector nearPoint = Vector(0, 0, -1, 1) * p;
    const Vector farPoint = Vector(0, 0, -1000, 1) * p;
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0, 1e-6);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1, 1e-6);
}

TEST(Matrix, RigidInverseOfRotationAndTranslation) {
    // With the eye at the origin this is a pure rotation, so the rotation part is checked without
    // any translation.
    const Matrix rot = lookAtLH(Vector(), Vector(1, 2, 3), Vector(0, 1, 0));
    const Matrix product = rot * rigidInverse(rot);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity()[i], 1e-6) << i;
    const Matrix inv = rigidInverse(translation(1, 2, 3));
    EXPECT_EQ(Vector(inv[12], inv[13], inv[14]), Vector(-1, -2, -3));
    // Both at once: a frame whose eye is away from the origin.
    const Matrix frame = lookAtLH(Vector(4, -5, 6), Vector(1, 2, 3), Vector(0, 1, 0));
    // Here the inverse must turn the negated translation as well as negate it. Both orders are
    // multiplied out, with a wider tolerance than for the rotation alone.
    for (const Matrix& m : {frame * rigidInverse(frame), rigidInverse(frame) * frame})
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], identity()[i], 1e-5) << i;
}

TEST(Scalar, LerpClampCot) {
    EXPECT_FLOAT_EQ(lerp(2, 4, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(clamp(5, 0, 1), 1);
    EXPECT_FLOAT_EQ(clamp(-1, 0, 1), 0);
    // NaN is passed through and not forced to one of the limits.
    EXPECT_TRUE(std::isnan(clamp(NAN, 0, 1)));
    EXPECT_NEAR(cot(kDeg45), 1, 1e-6);
}

TEST(Slerp, Branches) {
    const Vector q(0, 0, std::sin(kDeg45 / 2), std::cos(kDeg45 / 2));
    // For equal inputs the angle between them is 0, and the spherical formula would divide by its
    // sine. The result must equal q exactly, even at t = 0.3.
    for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(slerp(q, q, t), q) << t;  // linear branch
    // q and -q stand for the same rotation, so halfway between them is still q.
    expectNear(slerp(q, -q, 0.5f), q);                                     // shorter arc
    const Vector a(0, 0, 0, 1);
    const Vector b(0, 0, std::sin(kDeg45), std::cos(kDeg45));
    const float half = kDeg45 / 2;
    // From 0 to 90 degrees about z, halfway is 45 degrees, whose quaternion uses half of that,
    // 22.5.
    expectNear(slerp(a, b, 0.5f), Vector(0, 0, std::sin(half), std::cos(half)));
}

// The distance t counts in lengths of the direction: from z = 1 along (0, 0, -1) the plane z = 0
// is at t = 1. From z = -2 it is at t = -2 and still counts as a hit, so a caller who wants only
// what lies ahead must check the sign.
TEST(IntersectTriangle, EdgesParallelAndBehind) {
    const Vector p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    const Vector down(0, 0, -1);
    float t = 0;
    struct Case {
        Vector origin;
        Vector direction;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {Vector(0.25f, 0.25f, 1), down, true, 1},   // inside
        {Vector(0, 0.5f, 1), down, true, 1},        // on the edge u = 0
        {Vector(0.5f, 0.5f, 1), down, true, 1},     // on the edge u + v = 1
        {Vector(0.6f, 0.6f, 1), down, false, 0},    // outside
        {Vector(0.25f, 0.25f, 1), Vector(1, 0, 0), false, 0},  // parallel to the plane
        {Vector(0.25f, 0.25f, -2), down, true, -2},  // triangle behind the origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.origin) + toString(c.direction));
        EXPECT_EQ(intersectTriangle(p0, p1, p2, c.origin, c.direction, t), c.hit);
        // After a miss t has no promised value, so it is compared only on a hit.
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
}

// Six decimals throughout. A matrix is written one row a line, each indented by two spaces and
// ended by a line break, while a vector has none.
TEST(TextForms, VectorAndMatrix) {
    EXPECT_EQ(toString(Vector(1, 2, 3, 4)), "{ 1.000000 2.000000 3.000000 4.000000 }");
    EXPECT_EQ(toString(identity()),
              "  1.000000 0.000000 0.000000 0.000000\n"
              "  0.000000 1.000000 0.000000 0.000000\n"
              "  0.000000 0.000000 1.000000 0.000000\n"
              "  0.000000 0.000000 0.000000 1.000000\n");
}
