// Key-frame search and interpolation, the three matrices per bone and frame, the chained
// skinning matrix, the rest pose and the motion matrix table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>

#include "base/error.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "reading/mkm.h"
#include "rig.h"

using namespace moriva;
using testing_support::errorOf;
using testing_support::FakeMkm;
using testing_support::motion;

namespace {

const float kSin45 = std::sin(std::numbers::pi_v<float> / 4);

void expectNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

void expectNear(const Vector& actual, const Vector& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

Matrix zRotation(float degrees) {
    const float half = degrees * std::numbers::pi_v<float> / 360;
    return rotation(Vector(0, 0, std::sin(half), std::cos(half)));
}

// A two-bone chain along y: root (0..10), child (10..20).
Skeleton twoBones() {
    return Skeleton({Bone("root", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0)),
                     Bone("child", Vector(0, 10, 0), Vector(0, 20, 0), Vector(0, 10, 1))},
                    {});
}

}  // namespace

TEST(KeyFrameIndexer, LowerAndUpperKeysClampAtBothEnds) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t frame;
        size_t lower, upper;
    };
    const Case cases[] = {
        {{0, 10}, -1, 0, 0}, {{0, 10}, 0, 0, 0},  {{0, 10}, 5, 0, 1},  {{0, 10}, 10, 1, 1},
        {{0, 10}, 12, 1, 1}, {{5, 10}, 0, 0, 0},  {{5, 10}, 5, 0, 0},  {{5, 10}, 7, 0, 1},
        {{3}, 0, 0, 0},      {{3}, 9, 0, 0},      {{0, 5, 9}, 6, 1, 2}, {{0, 5, 9}, 9, 2, 2},
    };
    for (const Case& c : cases) {
        const KeyFrameIndexer indexer(c.keys, 30);
        EXPECT_EQ(indexer.lowerKey(c.frame), c.lower) << "frame " << c.frame;
        EXPECT_EQ(indexer.upperKey(c.frame), c.upper) << "frame " << c.frame;
        EXPECT_EQ(indexer.endframe(), 30);
    }
    EXPECT_EQ(errorOf([] { KeyFrameIndexer({}, 1); }), "a motion track without key frames");
}

TEST(LocationMotionMatrix, LinearBetweenKeysHeldOutside) {
    const LocationMotionMatrix track({0, 10}, 20, {Vector(0, 0, 0), Vector(10, 0, 0)});
    EXPECT_EQ(track.matrixAt(0).m, translation(0, 0, 0).m);
    expectNear(track.matrixAt(5), translation(5, 0, 0));
    EXPECT_EQ(track.matrixAt(12).m, translation(10, 0, 0).m);
    EXPECT_EQ(track.matrixAt(-3).m, translation(0, 0, 0).m);

    const LocationMotionMatrix late({5, 10}, 20, {Vector(1, 2, 3), Vector(9, 9, 9)});
    for (int32_t f = 0; f <= 5; ++f) EXPECT_EQ(late.matrixAt(f).m, translation(1, 2, 3).m) << f;

    // Frame numbers from a file may be anything: the differences must not overflow.
    const LocationMotionMatrix wide({INT32_MIN, INT32_MAX}, 1, {Vector(0, 0, 0), Vector(2, 0, 0)});
    expectNear(wide.matrixAt(0), translation(1, 0, 0), 1e-6f);

    const LocationMotionMatrix short_({0, 10}, 20, {Vector(0, 0, 0)});
    EXPECT_EQ(errorOf([&] { short_.matrixAt(5); }), "location track of 1 values has no key 1");
}

TEST(QuaternionMotionMatrix, SlerpBetweenKeys) {
    const Vector none(0, 0, 0, 1), quarter(0, 0, kSin45, kSin45);
    const QuaternionMotionMatrix track({0, 10}, 20, {none, quarter});
    expectNear(track.matrixAt(0), identity());
    expectNear(track.matrixAt(5), zRotation(45));
    expectNear(track.matrixAt(10), zRotation(90));
    expectNear(track.matrixAt(15), zRotation(90));
    // The x axis at frame 5 points along 45 degrees.
    expectNear(mul3(Vector(1, 0, 0), track.matrixAt(5)), Vector(kSin45, kSin45, 0), 1e-6f);

    // Opposite keys are the same rotation: the shorter arc changes nothing between them.
    const Vector q(0.2f, 0.4f, 0.4f, 0.8f);
    const QuaternionMotionMatrix opposite({0, 10}, 20, {q, -q});
    for (const int32_t f : {0, 3, 5, 10}) expectNear(opposite.matrixAt(f), rotation(q));
    // Equal keys take the linear branch.
    const QuaternionMotionMatrix equal({0, 10}, 20, {q, q});
    expectNear(equal.matrixAt(4), rotation(q));
}

TEST(QuaternionMotionMatrix, UpperKeyPastTheValuesFallsBackToKeyZero) {
    // Keys at 0, 10, 20 but two values: between 10 and 20 the upper key is past the values
    // and becomes key 0, so t = (15 - 10) / (0 - 10) = -0.5.
    const Vector a(0, 0, 0, 1), b(0, 0, kSin45, kSin45);
    const QuaternionMotionMatrix track({0, 10, 20}, 30, {a, b});
    expectNear(track.matrixAt(15), rotation(slerp(b, a, -0.5f)));
    expectNear(track.matrixAt(15), zRotation(135));
    // At and after the last key the lower key itself is past the values.
    EXPECT_EQ(errorOf([&] { track.matrixAt(20); }), "rotation track of 2 values has no key 2");
}

TEST(BoneMotion, ThreeMatricesPerBoneAndFrame) {
    const Skeleton skeleton = twoBones();
    const Vector none(0, 0, 0, 1), quarter(0, 0, kSin45, kSin45);
    const MkmMotion m = motion("walk", 30, {0, 10}, {{0, 0, 0}, {10, 0, 0}},
                               {{{0, 0, 0, 1}, {0, 0, kSin45, kSin45}}, {{0, 0, 0, 1}, {0, 0, 0, 1}}});
    const BoneMotion bm(skeleton, m);
    EXPECT_EQ(bm.frameLength(), 30u);
    EXPECT_EQ(bm.boneLength(), 2u);
    EXPECT_TRUE(bm.isRootBone(0));
    EXPECT_FALSE(bm.isRootBone(1));

    for (const size_t f : {size_t{0}, size_t{5}, size_t{29}}) {
        const Matrix3 root = bm.getMatrix3(f, 0);
        const Matrix3 child = bm.getMatrix3(f, 1);
        EXPECT_EQ(root.a.m, boneFrame(*skeleton.bones()[0]).m);
        EXPECT_EQ(child.a.m, boneFrame(*skeleton.bones()[1]).m);
        EXPECT_EQ(root.c.m, LocationMotionMatrix({0, 10}, 30, {Vector(0, 0, 0), Vector(10, 0, 0)})
                                .matrixAt(static_cast<int32_t>(f))
                                .m);
        EXPECT_EQ(child.c.m, bm.offsetMatrix(1).m);
        EXPECT_EQ(child.b.m, rotation(Vector(0, 0, 0, 1)).m);
    }
    expectNear(bm.getMatrix3(5, 0).b, zRotation(45));
    // The child's head lies 10 along the root's forward axis.
    expectNear(bm.offsetMatrix(1), translation(0, 0, 10));
    EXPECT_EQ(errorOf([&] { bm.offsetMatrix(0); }), "offsetMatrix: bone 0 is the root");
    EXPECT_EQ(errorOf([&] { bm.getMatrix3(30, 0); }), "frame 30 outside 30 frames");
    EXPECT_EQ(errorOf([&] { bm.getMatrix3(0, 2); }), "bone 2 outside 2 bones");
}

TEST(BoneMotion, BoneMatrixChainsUpToTheRoot) {
    const Skeleton skeleton = twoBones();
    const MkmMotion m = motion("m", 3, {0, 2}, {{1, 2, 3}, {4, 5, 6}},
                               {{{0, 0, 0, 1}, {0, 0, kSin45, kSin45}}, {{0.1f, 0.2f, 0.3f, 0.9f}, {0, 0, 0, 1}}});
    const BoneMotion bm(skeleton, m);
    for (size_t f = 0; f < 3; ++f) {
        const Matrix3 root = bm.getMatrix3(f, 0), child = bm.getMatrix3(f, 1);
        expectNear(bm.boneMatrix(f, 0), root.a * root.b * root.c);
        // The root's A is not part of the child's chain.
        expectNear(bm.boneMatrix(f, 1), child.a * child.b * child.c * root.b * root.c);
    }
}

TEST(BoneMotion, EveryTrackTakesTheFramesOfTheFirstRotationTrack) {
    const Skeleton skeleton = twoBones();
    MkmMotion m = motion("m", 12, {0, 10}, {{0, 0, 0}, {10, 0, 0}}, {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{0, 0, 0, 1}}});
    m.quaternionTracks[1].keys.push_back({99, 0, 0, 0, 1});  // its frame number is not used
    m.vectorTrack.keys[1].frame = 4;                         // nor this one
    const BoneMotion bm(skeleton, m);
    expectNear(bm.getMatrix3(5, 0).c, translation(5, 0, 0));
    EXPECT_EQ(bm.keyFrames(), (std::vector<int32_t>{0, 10}));
}

TEST(BoneMotion, MotionsThatCannotBeEvaluatedAreRejectedByName) {
    const Skeleton skeleton = twoBones();
    const std::vector<std::vector<Float4>> two = {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{0, 0, 0, 1}, {0, 0, 0, 1}}};
    struct Case {
        const char* name;
        std::function<void(MkmMotion&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"one rotation track for two bones", [](MkmMotion& m) { m.quaternionTracks.pop_back(); },
         "motion \"run\" has 1 rotation tracks for 2 bones, and none for bone 0 \"root\""},
        {"first rotation track without keys", [](MkmMotion& m) { m.quaternionTracks[0].keys.clear(); },
         "motion \"run\": its first rotation track has no keys"},
        {"location track shorter", [](MkmMotion& m) { m.vectorTrack.keys.pop_back(); },
         "motion \"run\": the location track has 1 keys, fewer than the 2 of the first rotation track"},
        {"used rotation track shorter",
         [](MkmMotion& m) {
             m.quaternionTracks[1].name = "arm";
             m.quaternionTracks[1].keys.pop_back();
         },
         "motion \"run\": rotation track 1 \"arm\" has 1 keys, fewer than the 2 of the first one"},
        {"an end frame no package can hold", [](MkmMotion& m) { m.endframe = 100000000; },
         "motion \"run\" of 100000000 frames over 2 bones is too large to store"},
    };
    for (const Case& c : cases) {
        MkmMotion m = motion("run", 10, {0, 5}, {{0, 0, 0}, {0, 0, 0}}, two);
        c.spoil(m);
        EXPECT_EQ(errorOf([&] { BoneMotion(skeleton, m); }), c.error) << c.name;
    }
    // Tracks past the bones are not evaluated, so they may be short; no frames is no table.
    MkmMotion extra = motion("run", 0, {0, 5}, {{0, 0, 0}, {0, 0, 0}}, two);
    extra.quaternionTracks.push_back({});
    EXPECT_EQ(BoneMotion(skeleton, extra).frameLength(), 0u);
    extra.endframe = -4;
    EXPECT_EQ(BoneMotion(skeleton, extra).frameLength(), 0u);
}

TEST(BoneMotion, TextForm) {
    const Skeleton skeleton = twoBones();
    const MkmMotion m = motion("m", 3, {0, 2}, {{1, 2, 3}, {4, 5, 6}}, {{{0, 0, 0, 1}, {0, 0, 1, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}});
    EXPECT_EQ(toString(BoneMotion(skeleton, m)),
              toString(skeleton) +
                  "\r\n3\r\n0 2\r\n\r\n1.000000 2.000000 3.000000\r\n4.000000 5.000000 6.000000\r\n\r\n\r\n"
                  "0.000000 0.000000 0.000000 1.000000\r\n0.000000 0.000000 1.000000 0.000000\r\n\r\n"
                  "1.000000 0.000000 0.000000 0.000000\r\n0.000000 1.000000 0.000000 0.000000\r\n\r\n");
}

TEST(RestRotation, RootTurnsItsFrameBackIntoTheModelsAxes) {
    // Forward along y, side point on x: the frame maps model (x, y, z) to (z, x, y), so the
    // rest key turns bone x into model z, y into x, z into y: -120 degrees about (1, 1, 1).
    const Bone bone("b", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0));
    expectNear(restRotation(bone, nullptr), Vector(-0.5f, -0.5f, -0.5f, 0.5f), 1e-6f);

    // Frames whose inverse is no turn and half turns about x, y and z (each of the ways a
    // quaternion is read back from a matrix).
    struct Case {
        Vector tail, side, key;
    };
    const Case cases[] = {
        {Vector(0, 0, 10), Vector(0, 1, 0), Vector(0, 0, 0, 1)},
        {Vector(0, 0, -10), Vector(0, -1, 0), Vector(1, 0, 0, 0)},
        {Vector(0, 0, -10), Vector(0, 1, 0), Vector(0, 1, 0, 0)},
        {Vector(0, 0, 10), Vector(0, -1, 0), Vector(0, 0, 1, 0)},
        {Vector(3, -7, 2), Vector(1, 1, 1), Vector()},
    };
    for (const Case& c : cases) {
        const Bone b("b", Vector(0, 0, 0), c.tail, c.side);
        ASSERT_EQ(toString(b.tail()), toString(c.tail));
        const Vector q = restRotation(b, nullptr);
        if (c.key.w != 0 || c.key.x != 0 || c.key.y != 0 || c.key.z != 0) expectNear(q, c.key, 1e-6f);
        expectNear(boneFrame(b) * rotation(q), identity(), 1e-6f);
    }
}

TEST(RestRotation, RestKeysLeaveEveryVertexInPlace) {
    // A small rig in odd orientations: a root, two arms (the right one hung on a line), a
    // hand and a finger. Each is (head, tail, side), the side point a little off the head.
    const Vector points[][3] = {
        {Vector(1, 2, 3), Vector(2, 12, 4), Vector(3, 1.5f, 3)},            // root
        {Vector(2, 12, 4), Vector(12, 14, 1), Vector(2, 12, 6)},            // left arm
        {Vector(2.5f, 12, 4), Vector(-8, 15, 6), Vector(2.5f, 12, 2.5f)},   // right arm
        {Vector(12, 14, 1), Vector(13, 13, -6), Vector(12, 15.5f, 1.5f)},   // hand
        {Vector(13, 13, -6), Vector(13, 12, -9), Vector(14, 13.5f, -6)},    // finger
    };
    std::vector<Bone> bones;
    for (const auto& p : points) {
        bones.emplace_back("b", p[0], p[1], p[2]);
        ASSERT_EQ(toString(bones.back()), toString(Bone(p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, p[2].x,
                                                        p[2].y, p[2].z)));
        ASSERT_EQ(toString(bones.back().head()), toString(p[0]));
        ASSERT_EQ(toString(bones.back().tail()), toString(p[1]));
    }
    const Skeleton skeleton(bones, {LineRelation(Vector(2, 12, 4), Vector(2.5f, 12, 4))});
    // Depth first: root, left arm, hand, finger, then the right arm.
    ASSERT_EQ(skeleton.relationsData(), (std::vector<uint8_t>{0, 1, 0, 4, 1, 2, 2, 3}));

    for (size_t b = 0; b < skeleton.bones().size(); ++b) EXPECT_NEAR(length(restRotation(skeleton, b)), 1, 1e-6f) << b;
    const BoneMotion bm(skeleton, testing_support::restMotion(skeleton));
    const Vector vertices[] = {Vector(0, 0, 0), Vector(1, 2, 3), Vector(-40, 25, 7), Vector(13, 12, -9)};
    for (size_t b = 0; b < skeleton.bones().size(); ++b) {
        expectNear(bm.boneMatrix(1, b), identity(), 1e-4f);
        for (const Vector& v : vertices) expectNear(mul3(v, bm.boneMatrix(0, b)), v, 1e-4f);
    }
}

namespace {

// Bones as a modelling tool keys them: a bone along +z with its side towards +y has the
// model's own axes, so its rest key is no turn; along +y with the side towards +x, a turn
// of -120 degrees about (1, 1, 1); along -z with the side towards +y, half a turn about y.
Bone alongZ(const char* name, const Vector& head) {
    return Bone(name, head, head + Vector(0, 0, 10), head + Vector(0, 1, 0));
}
Bone alongY(const char* name, const Vector& head) {
    return Bone(name, head, head + Vector(0, 10, 0), head + Vector(1, 0, 0));
}
Bone alongMinusZ(const char* name, const Vector& head) {
    return Bone(name, head, head + Vector(0, 0, -10), head + Vector(0, 1, 0));
}
const Float4 kNoTurn{0, 0, 0, 1}, kAlongY{-0.5f, -0.5f, -0.5f, 0.5f}, kAlongMinusZ{0, 1, 0, 0};
// The rest key of a bone along +z under a parent along +y: the parent's frame turned back.
const Float4 kAlongZUnderAlongY{0.5f, 0.5f, 0.5f, 0.5f};

// A motion of two frames that holds every key and the location as given; the tracks are
// named as given (empty names bind by position).
MkmMotion held(const std::vector<std::pair<std::string, Float4>>& keys, const Float3& location) {
    std::vector<std::vector<Float4>> rotations;
    for (const auto& [name, key] : keys) rotations.push_back({key, key});
    MkmMotion m = motion("held", 2, {0, 1}, {location, location}, rotations);
    for (size_t t = 0; t < keys.size(); ++t) m.quaternionTracks[t].name = keys[t].first;
    return m;
}

}  // namespace

TEST(BoneMotion, RigsKeyedAtRest) {
    // Hips, and a spine and a tail that start where the hips start: the spine and the tail
    // are co-roots, keyed in the model's axes as the hips are. The neck hangs from the spine.
    const Vector hipsHead(0, 10, 0);
    const Skeleton coRoots({alongZ("hips", hipsHead), alongY("spine", hipsHead), alongZ("neck", Vector(0, 20, 0)),
                            alongMinusZ("tail", hipsHead)},
                           {});
    ASSERT_EQ(coRoots.relationsData(), (std::vector<uint8_t>{1, 2, 0, 1, 0, 3}));
    ASSERT_TRUE(isCoRoot(coRoots, 1) && isCoRoot(coRoots, 3) && !isCoRoot(coRoots, 2));
    // A bone far from the origin: the roll comes from the side point relative to the head.
    const Skeleton offOrigin({alongY("bone", Vector(0, 0, 5)), alongZ("child", Vector(0, 10, 5))}, {});
    const Float3 hips{0, 10, 0};
    const Float4 quarterAboutX{kSin45, 0, 0, kSin45};

    struct Case {
        const char* what;
        const Skeleton& skeleton;
        MkmMotion motion;
        // The skinning matrix bone b should get in either frame; nothing to check without.
        std::function<std::optional<Matrix>(size_t b)> expected;
        std::optional<MkmMotion> sameAs;  // or: every bone as under this motion
    };
    auto still = [](size_t) -> std::optional<Matrix> { return identity(); };
    const Case cases[] = {
        {"two co-roots keyed at their rest rotations",
         coRoots,
         held({{"", kNoTurn}, {"", kAlongY}, {"", kAlongZUnderAlongY}, {"", kAlongMinusZ}}, hips),
         still,
         {}},
        {"a bone off the origin keyed at its rest rotation",
         offOrigin,
         held({{"", kAlongY}, {"", kAlongZUnderAlongY}}, {0, 0, 5}),
         still,
         {}},
        {"co-roots ignore the root's turn and follow its location",
         coRoots,
         held({{"", quarterAboutX}, {"", kAlongY}, {"", kAlongZUnderAlongY}, {"", kAlongMinusZ}}, {5, 10, 0}),
         [](size_t b) -> std::optional<Matrix> {
             if (b == 0) return std::nullopt;
             return translation(5, 0, 0);
         },
         {}},
        {"tracks bound by name, in any order",
         coRoots,
         held({{"tail", kAlongMinusZ}, {"neck", kAlongZUnderAlongY}, {"hips", kNoTurn}, {"spine", kAlongY}}, hips),
         still,
         {}},
        {"a missing track holds its bone at rest, the others as keyed",
         coRoots,
         held({{"tail", kNoTurn}, {"hips", quarterAboutX}, {"spine", quarterAboutX}}, {1, 2, 3}),
         [](size_t) { return std::optional<Matrix>(); },
         held({{"hips", quarterAboutX}, {"spine", quarterAboutX}, {"neck", kAlongZUnderAlongY}, {"tail", kNoTurn}},
              {1, 2, 3})},
    };
    const Vector vertices[] = {Vector(0, 0, 0), Vector(1, 2, 3), Vector(-40, 25, 7), Vector(13, 12, -9)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoneMotion bm(c.skeleton, c.motion);
        std::optional<BoneMotion> reference;
        if (c.sameAs) reference.emplace(c.skeleton, *c.sameAs);
        for (size_t f = 0; f < 2; ++f)
            for (size_t b = 0; b < c.skeleton.bones().size(); ++b) {
                SCOPED_TRACE(testing::Message() << "frame " << f << " bone " << b);
                std::optional<Matrix> expected = c.expected(b);
                if (reference) expected = reference->boneMatrix(f, b);
                if (!expected) continue;
                for (const Vector& v : vertices) expectNear(mul3(v, bm.boneMatrix(f, b)), mul3(v, *expected), 1e-4f);
            }
    }

    // Names that bind no track to a bone of its own fall back to positions.
    const BoneMotion twice(coRoots, held({{"hips", kNoTurn}, {"hips", kAlongY}, {"neck", kNoTurn}, {"x", kNoTurn}}, hips));
    EXPECT_EQ(twice.trackOfBone(), (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(errorOf([&] { BoneMotion(coRoots, held({{"hips", kNoTurn}, {"hips", kNoTurn}}, hips)); }),
              "motion \"held\" has 2 rotation tracks for 4 bones, and none for bone 1 \"spine\"");
}

TEST(BoneChain, ParentFirstInOnePass) {
    // A root with two children, the second with a child of its own: every bone's matrix is
    // A B C of the bone followed by B C of each ancestor.
    const BoneChain chain(std::vector<long>{-1, 0, 0, 2});
    std::vector<Matrix3> frame;
    for (int b = 0; b < 4; ++b) {
        const float k = static_cast<float>(b + 1);
        frame.push_back({translation(k, 0, 0), zRotation(10 * k), translation(0, k, -k)});
    }
    const std::vector<Matrix> m = chain.matrices(frame);
    auto bc = [&](int b) { return frame[static_cast<size_t>(b)].b * frame[static_cast<size_t>(b)].c; };
    expectNear(m[0], frame[0].a * bc(0));
    expectNear(m[1], frame[1].a * bc(1) * bc(0));
    expectNear(m[2], frame[2].a * bc(2) * bc(0));
    expectNear(m[3], frame[3].a * bc(3) * bc(2) * bc(0));

    EXPECT_EQ(errorOf([] { BoneChain(std::vector<long>{-1, 2, 0}); }), "bone 1 does not come after its parent (2)");
    EXPECT_EQ(errorOf([] { BoneChain(std::vector<long>{-1, -1}); }), "bone 1 does not come after its parent (-1)");
    EXPECT_EQ(errorOf([&] { chain.matrices(std::span<const Matrix3>(frame).first(3)); }),
              "a frame of 3 bones for a skeleton of 4");
}

TEST(MotionMatrixFormat, ShapeBytesAndEntries) {
    MotionMatrixFormat table(2, 3);
    EXPECT_EQ(table.frameLength(), 2u);
    EXPECT_EQ(table.boneLength(), 3u);
    EXPECT_EQ(table.matrixC(1, 2).m, zero().m);
    table.setMatrixB(1, 2, translation(1, 2, 3));
    EXPECT_EQ(table.matrixB(1, 2).m, translation(1, 2, 3).m);
    EXPECT_EQ(table.matrixA(1, 2).m, zero().m);
    EXPECT_EQ(table.matrixC(1, 2).m, zero().m);

    const std::vector<uint8_t> bytes = table.toBytes();
    ASSERT_EQ(bytes.size(), 1182u);
    const std::string head(bytes.begin(), bytes.begin() + 30);
    EXPECT_EQ(head, std::string("\x12\0\0\0MotionMatrixFormat\x02\0\0\0\x03\0\0\0", 30));
    // Frame 1, bone 2 is the last entry; its B starts 64 bytes into it: m[12] = 1.0f.
    const size_t at = 30 + 5 * 192 + 64 + 12 * 4;
    float f;
    std::memcpy(&f, &bytes[at], 4);
    EXPECT_EQ(f, 1.0f);

    EXPECT_EQ(MotionMatrixFormat(0, 3).boneLength(), 0u);
    EXPECT_EQ(MotionMatrixFormat(0, 3).toBytes().size(), 30u);
    EXPECT_EQ(errorOf([&] { table.matrixA(2, 0); }), "motion matrix table: frame 2 bone 0 outside 2 frames of 3 bones");
}

TEST(EvaluateMotions, OneTablePerMotionInDocumentOrder) {
    const Skeleton skeleton = twoBones();
    FakeMkm mkm;
    const std::vector<std::vector<Float4>> still = {{{0, 0, 0, 1}}, {{0, 0, 0, 1}}};
    mkm.motions_ = {motion("a", 4, {0}, {{1, 0, 0}}, still), motion("b", 7, {0}, {{2, 0, 0}}, still)};
    const std::vector<MotionMatrixFormat> tables = evaluateMotions(mkm, skeleton);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].frameLength(), 4u);
    EXPECT_EQ(tables[1].frameLength(), 7u);
    EXPECT_EQ(tables[1].boneLength(), 2u);
    const BoneMotion b(skeleton, mkm.motions_[1]);
    EXPECT_EQ(tables[1].matrixA(6, 1).m, b.getMatrix3(6, 1).a.m);
    EXPECT_EQ(tables[1].matrixB(6, 1).m, b.getMatrix3(6, 1).b.m);
    EXPECT_EQ(tables[1].matrixC(6, 0).m, translation(2, 0, 0).m);
    EXPECT_TRUE(evaluateMotions(FakeMkm(), skeleton).empty());
}
