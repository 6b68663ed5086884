// Binding vertices to bones (anchors, nearest midpoints, weights) and the skinning steps
// that run on the blackboard.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/error.h"
#include "driver/loaders.h"
#include "driver/tomoriva.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "rig.h"
#include "shaping/mirror.h"
#include "walk/binding.h"

using namespace moriva;
using testing_support::errorOf;
using testing_support::addBox;
using testing_support::addFace;
using testing_support::addVertex;
using testing_support::FakeMkm;
using testing_support::FakeMqo;

namespace {

// A chain of bones along +x, ten long each: bone k runs from x = 10k to 10k + 10, so its
// midpoint is (10k + 5, 0, 0).
Skeleton chainAlongX(const std::vector<std::string>& names) {
    std::vector<Bone> bones;
    for (size_t k = 0; k < names.size(); ++k) {
        const float x = 10.0f * static_cast<float>(k);
        bones.emplace_back(names[k], Vector(x, 0, 0), Vector(x + 10, 0, 0), Vector(x, 1, 0));
    }
    return Skeleton(bones, {});
}

// Anchors named after materials, one box each: {material, lo, hi}.
struct Box {
    std::string material;
    Float3 lo, hi;
};
std::vector<Anchor> anchors(const std::vector<Box>& boxes) {
    FakeMqo mqo;
    MqoObject& object = mqo.object("anchor|body");
    for (const Box& b : boxes) addBox(object, b.lo, b.hi, mqo.material(b.material));
    return makeAnchors(mqo.materials(), object);
}

}  // namespace

TEST(SkinObject, NamesAndTargets) {
    struct Case {
        const char* name;
        bool isSkin;
        const char* target;
    };
    const Case cases[] = {{"sdef:body", true, "body"}, {"sdef:", true, "sdef:"}, {"sdef", false, ""},
                          {"xsdef:a", false, ""},       {"SDEF:a", false, ""}};
    for (const Case& c : cases) {
        MqoObject object;
        object.name = c.name;
        EXPECT_EQ(isSkinObject(object), c.isSkin) << c.name;
        if (c.isSkin) {
            EXPECT_EQ(skinTarget(object), c.target) << c.name;
        }
    }
}

TEST(AnchorTable, SkinObjectsGetTheAnchorsAimedAtThem) {
    FakeMqo mqo;
    const int32_t hip = mqo.material("hip"), knee = mqo.material("knee"), foot = mqo.material("foot");
    mqo.object("sdef:body");
    addBox(mqo.object("anchor1|body"), {0, 0, 0}, {1, 1, 1}, knee);
    addBox(mqo.object("anchor|other"), {0, 0, 0}, {1, 1, 1}, foot);
    addBox(mqo.object("anchor"), {0, 0, 0}, {1, 1, 1}, foot);  // aimed at nothing
    MqoObject& two = mqo.object("anchor2|body|ignored");
    addBox(two, {0, 0, 0}, {1, 1, 1}, hip);
    addBox(two, {2, 0, 0}, {3, 1, 1}, foot);
    mqo.object("plain");
    mqo.object("sdef:body");  // a second skin object with the same target
    // Not aimed at any skin object, so never cut: its line face is no error.
    MqoObject& broken = mqo.object("anchor|nobody");
    addFace(broken, {addVertex(broken, 0, 0, 0), addVertex(broken, 1, 0, 0)}, 0);

    const std::vector<std::vector<Anchor>> table = anchorTable(mqo);
    ASSERT_EQ(table.size(), mqo.objects().size());
    const auto names = [&](size_t object) {
        std::vector<std::string> n;
        for (const Anchor& a : table[object]) n.push_back(a.name());
        return n;
    };
    const std::vector<std::string> expected = {"knee", "foot", "hip"};
    EXPECT_EQ(names(0), expected);
    EXPECT_EQ(names(6), expected);
    for (const size_t i : {1, 2, 3, 4, 5, 7}) EXPECT_TRUE(table[i].empty()) << i;

    // A malformed anchor object that is aimed at a skin object is an error.
    mqo.object("sdef:nobody");
    EXPECT_EQ(errorOf([&] { anchorTable(mqo); }),
              "anchor object \"anchor|nobody\": face 0 has 2 corners, fewer than a triangle");
}

TEST(BoneBinder, AnchorsChooseTheBones) {
    const Skeleton skeleton = chainAlongX({"n0", "p", "r", "q", "n4", "n5"});
    const BoneBinder binder(skeleton);
    // The anchors come sorted by name: n5, p, q, r.
    const std::vector<Anchor> around = anchors({
        {"q", {28, -5, -5}, {60, 5, 5}},
        {"n5", {45, -5, -5}, {70, 5, 5}},
        {"p", {0, -5, -5}, {20, 5, 5}},
        {"r", {0, -5, -5}, {20, 5, 5}},
        {"q", {0, -5, -5}, {20, 5, 5}},  // q's anchor has two boxes
    });
    struct Case {
        const char* name;
        Vector p;
        uint32_t first, second;
        float weight;
    };
    const Case cases[] = {
        {"inside no anchor: the nearest midpoint twice", Vector(26, 30, 0), 2, 2, 0.5f},
        {"inside one anchor: its bone twice, though another is nearer", Vector(29, 0, 0), 3, 3, 0.5f},
        {"inside the anchors of bones 3 and 5, nearer to 5", Vector(50, 0, 0), 5, 3, 15.0f / 20},
        // Candidates p, q, r in anchor order: p is nearest, and of the others r is nearer.
        {"inside three anchors", Vector(14, 0, 0), 1, 2, 11.0f / 12},
    };
    for (const Case& c : cases) {
        const BoneIndices got = binder.indices(around, c.p);
        EXPECT_EQ(got.first, c.first) << c.name;
        EXPECT_EQ(got.second, c.second) << c.name;
        EXPECT_FLOAT_EQ(binder.weight(got, c.p), c.weight) << c.name;
    }
    // Not a skin object: no anchors, the nearest bone (the earliest on a tie).
    const BoneIndices nearest = binder.indices({}, Vector(10, 0, 0));
    EXPECT_EQ(nearest.first, 0u);
    EXPECT_EQ(nearest.second, 0u);
    // A vertex bound to one bone twice, at its midpoint: 0 / 0.
    EXPECT_TRUE(std::isnan(binder.weight({1, 1}, Vector(15, 0, 0))));
    EXPECT_EQ(errorOf([&] { binder.weight({6, 0}, Vector()); }), "bone indices 6 and 0 outside 6 bones");
}

TEST(BoneBinder, MirroredAnchorNamesFollowTheVertexSide) {
    // A body with arm[] on both sides: the left arm's first vertex lies at x >= 0, the
    // right arm's at x < 0.
    const std::vector<Bone> both = {Bone("body", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0)),
                                    Bone("arm[]", Vector(0, 10, 0), Vector(10, 10, 0), Vector(0, 11, 0)),
                                    Bone("arm[]", Vector(-10, 10, 0), Vector(0, 10, 0), Vector(0, 11, 0))};
    const Skeleton skeleton(both, {});
    ASSERT_EQ(skeleton.bones()[1]->name(), "arm[L]");
    ASSERT_EQ(skeleton.bones()[2]->name(), "arm[R]");
    const std::vector<Anchor> arms = anchors({{"arm[]", {-20, 5, -5}, {20, 15, 5}}, {"tail", {-20, 5, -5}, {20, 15, 5}}});
    const BoneBinder binder(skeleton);
    struct Case {
        float x;
        uint32_t bone;
    };
    // "tail" names no bone and gives no candidate; a NaN point is inside no anchor.
    for (const Case& c : {Case{3, 1}, Case{0, 1}, Case{-0.0f, 1}, Case{-3, 2}, Case{NAN, 0}}) {
        const BoneIndices got = binder.indices(arms, Vector(c.x, 10, 0));
        EXPECT_EQ(got.first, c.bone) << c.x;
        EXPECT_EQ(got.second, c.bone) << c.x;
    }

    // Only the left arm: the right side's "arm[R]" is not a bone, so the name as written
    // finds the first bone whose material was arm[].
    const Skeleton left({both[0], both[1]}, {});
    const BoneIndices got = BoneBinder(left).indices(arms, Vector(-3, 10, 0));
    EXPECT_EQ(got.first, 1u);
    EXPECT_EQ(got.second, 1u);
}

TEST(BoneBinder, ASkeletonWithoutBonesIsAnError) {
    EXPECT_EQ(errorOf([] { BoneBinder{testing_support::StubSkeleton{}}; }), "the skeleton has no bones to bind vertices to");
}

TEST(SkeletonGenerator, BuildsTheSkeletonFromTheModel) {
    Blackboard bb;
    auto mqo = std::make_unique<FakeMqo>();
    MqoObject& bones = mqo->object("bone:x");
    addFace(bones, {addVertex(bones, 0, 0, 0), addVertex(bones, 0, 10, 0), addVertex(bones, 1, 0, 0)},
            mqo->material("body"));
    bb.mqo = std::move(mqo);
    bb.mkm = std::make_unique<FakeMkm>();
    SkeletonGenerator step(bb);
    ASSERT_TRUE(step.canExecute());
    testing::internal::CaptureStdout();
    step.execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "skeleton generating...ok\n");
    ASSERT_TRUE(bb.skeleton);
    EXPECT_EQ(bb.skeleton->bones().size(), 1u);
    EXPECT_FALSE(SkeletonGenerator(bb).canExecute());
}

TEST(MotionMatrixExtractor, OneRecordPerMotion) {
    Blackboard bb;
    bb.skeleton = std::make_unique<Skeleton>(chainAlongX({"a", "b"}));
    auto mkm = std::make_unique<FakeMkm>();
    const std::vector<std::vector<Float4>> still = {{{0, 0, 0, 1}}, {{0, 0, 0, 1}}};
    mkm->motions_ = {testing_support::motion("walk", 4, {0}, {{1, 0, 0}}, still),
                     testing_support::motion("run", 7, {0}, {{2, 0, 0}}, still)};
    const FakeMkm& document = *mkm;
    bb.mkm = std::move(mkm);

    MotionMatrixExtractor step(bb);
    ASSERT_TRUE(step.canExecute());
    testing::internal::CaptureStdout();
    step.execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "motion matrix list extracting...\n"
              "motionMatrix[0] boneLength=2 frameLength4\n"
              "motionMatrix[1] boneLength=2 frameLength7\n"
              "ok\n");
    ASSERT_EQ(bb.motionMatrix.size(), 2u);
    EXPECT_FALSE(MotionMatrixExtractor(bb).canExecute());
    const BoneMotion run(*bb.skeleton, document.motions_[1]);
    for (uint32_t f = 0; f < 7; ++f)
        for (uint32_t b = 0; b < 2; ++b) {
            const Matrix3 m = run.getMatrix3(f, b);
            EXPECT_EQ(bb.motionMatrix[1].matrixA(f, b).m, m.a.m);
            EXPECT_EQ(bb.motionMatrix[1].matrixB(f, b).m, m.b.m);
            EXPECT_EQ(bb.motionMatrix[1].matrixC(f, b).m, m.c.m);
        }

    // A motion document without motions leaves the step ready (the driver ends the run).
    Blackboard empty;
    empty.skeleton = std::make_unique<Skeleton>(chainAlongX({"a"}));
    empty.mkm = std::make_unique<FakeMkm>();
    testing::internal::CaptureStdout();
    MotionMatrixExtractor(empty).execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "motion matrix list extracting...\nok\n");
    EXPECT_TRUE(MotionMatrixExtractor(empty).canExecute());
}

namespace {

// A two-bone rig along x (b0 from 0 to 10, b1 from 10 to 20) with anchor boxes around each
// bone, a skin object whose three corners lie inside b0's anchor only (x = 2), inside both
// (x = 9) and inside none (x = 30), and a plain object near b1. The rig and the anchors are
// hidden, so only the two objects reach the package.
Blackboard skinnedBoard() {
    auto mqo = std::make_unique<FakeMqo>();
    const int32_t skin = mqo->material("skin"), b0 = mqo->material("b0"), b1 = mqo->material("b1");
    MqoObject& rig = mqo->object("bone:rig");
    rig.visible = 0;
    addFace(rig, {addVertex(rig, 0, 0, 0), addVertex(rig, 10, 0, 0), addVertex(rig, 0, 1, 0)}, b0);
    addFace(rig, {addVertex(rig, 10, 0, 0), addVertex(rig, 20, 0, 0), addVertex(rig, 10, 1, 0)}, b1);
    MqoObject& anchor = mqo->object("anchor|body");
    anchor.visible = 0;
    addBox(anchor, {-1, -3, -3}, {11, 3, 3}, b0);
    addBox(anchor, {8, -3, -3}, {22, 3, 3}, b1);
    MqoObject& body = mqo->object("sdef:body");
    addFace(body, {addVertex(body, 2, 0, 0), addVertex(body, 9, 0, 0), addVertex(body, 30, 0, 0)}, skin);
    MqoObject& plain = mqo->object("plain");
    addFace(plain, {addVertex(plain, 14, 0, 0), addVertex(plain, 16, 0, 0), addVertex(plain, 18, 5, 0)}, skin);

    Blackboard bb;
    bb.mqoFileName = "/m/model.mqo";
    bb.mqoDirectory = "/m";
    bb.mqo = std::move(mqo);
    auto mkm = std::make_unique<FakeMkm>();
    mkm->motions_ = {testing_support::motion("still", 3, {0}, {{0, 0, 0}}, {{{0, 0, 0, 1}}, {{0, 0, 0, 1}}})};
    bb.mkm = std::move(mkm);
    return bb;
}

}  // namespace

TEST(SkinningSteps, AWholeConversionBindsEveryCorner) {
    Blackboard bb = skinnedBoard();
    testing::internal::CaptureStdout();
    runKnowledgeSources(bb);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(bb.archive.empty()) << out;

    // The bone steps run after the texture coordinates, the motion step after them and the
    // package last.
    const auto at = [&](const char* line) { return out.find(line); };
    EXPECT_LT(at("tex coord extracting..."), at("matrix index extracting...\nVertexBuffer[0][0] matrix index "
                                                "floatLength=12\nok\n"));
    EXPECT_LT(at("matrix index extracting..."), at("weight extracting...\nVertexBuffer[0][0] weight floatLength=6\nok\n"));
    EXPECT_LT(at("weight extracting..."), at("motion matrix list extracting...\nmotionMatrix[0] boneLength=2 "
                                             "frameLength3\nok\n"));
    EXPECT_LT(at("motion matrix list extracting..."), at("zip generating...ok\n"));

    const VertexBuffer& buffer = *bb.vertexBuffer[0][0];
    ASSERT_EQ(buffer.sizeOfVertex, 15);
    ASSERT_EQ(buffer.vertexLength(), 6u);
    const std::vector<float> indices(buffer.data.begin() + 12 * 6, buffer.data.begin() + 14 * 6);
    const std::vector<float> weights(buffer.data.begin() + 14 * 6, buffer.data.end());
    // Skin: b0's anchor only; both anchors, nearer to b0's midpoint (4 against 6); none, so
    // the nearest bone. Plain: the nearest bone, whatever the anchors.
    EXPECT_EQ(indices, (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(weights, (std::vector<float>{0.5f, 6.0f / 10, 0.5f, 0.5f, 0.5f, 0.5f}));
}

// The position step's walk makes the bone blocks too, on several threads and in runs for
// long objects; they are what the bone steps' own walks give, refined objects included, and
// so are the package bytes, with or without cells deflated during the walk.
TEST(SkinningSteps, TheWalkBindsAsTheBoneStepsOwnWalks) {
    const auto board = [] {
        Blackboard bb = skinnedBoard();
        auto& mqo = static_cast<FakeMqo&>(*bb.mqo);
        // More corners than one run of the walk takes, and a subdivided box.
        MqoObject& sheet = mqo.object("sheet");
        constexpr int kSide = 150;
        for (int y = 0; y <= kSide; ++y)
            for (int x = 0; x <= kSide; ++x) addVertex(sheet, static_cast<float>(x) * 0.2f - 5, static_cast<float>(y) * 0.1f, 1);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int v = y * (kSide + 1) + x;
                addFace(sheet, {v, v + 1, v + kSide + 2, v + kSide + 1}, 0);
            }
        MqoObject& ball = mqo.object("ball");
        addBox(ball, {3, -1, -1}, {17, 1, 1}, 0);
        ball.patch = 3;
        shapeAsDrawn(bb);
        return bb;
    };
    // Every step after the walk walks on its own when the walk's blocks are dropped.
    Blackboard reference = board();
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < kPassLimit; ++pass) {
        const int selected = selectKnowledgeSource(reference);
        if (selected == 0) break;
        makeKnowledgeSources(reference)[static_cast<size_t>(selected - 1)]->execute();
        if (selected == 7) {
            ASSERT_TRUE(reference.skinBlocks);
            reference.cellBlocks.clear();
            reference.skinBlocks = false;
        }
    }
    const std::string referenceOut = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(reference.archive.empty()) << referenceOut;
    ASSERT_FALSE(reference.refinement.empty());
    ASSERT_GT(reference.vertexBuffer[0][0]->vertexLength(), 1u << 17);
    for (const bool releaseEarly : {false, true}) {
        SCOPED_TRACE(releaseEarly ? "deflated during the walk" : "deflated with the archive");
        Blackboard bb = board();
        bb.releaseEarly = releaseEarly;
        testing::internal::CaptureStdout();
        runKnowledgeSources(bb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), referenceOut);
        EXPECT_TRUE(bb.archive.toBytes() == reference.archive.toBytes());
        if (releaseEarly) {
            EXPECT_TRUE(bb.vertexBuffer[0][0]->deflated);
            EXPECT_TRUE(!bb.mqo && bb.mqoReleased);
        } else {
            // The same floats to the bit (some normals are NaN): the archives hold them.
            EXPECT_EQ(bb.vertexBuffer[0][0]->data.size(), reference.vertexBuffer[0][0]->data.size());
        }
    }
}

TEST(SkinningSteps, AWalkWithoutBonesLeavesTheIndexStepToFail) {
    // The walk cannot bind and drops its blocks; every step walks as before and the index
    // step fails as it always has.
    Blackboard bb = skinnedBoard();
    bb.skeleton = std::make_unique<testing_support::StubSkeleton>();
    bb.textureFileName = {{""}};
    bb.texture = {{Texture::nullTexture()}};
    bb.releaseEarly = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(errorOf([&] { runKnowledgeSources(bb); }), "the skeleton has no bones to bind vertices to");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "position extracting...\nVertexBuffer[0][0] position floatLength=18\nok\n"
              "color extracting...\nVertexBuffer[0][0] color floatLength=24\nok\n"
              "smooth normal extracting...\nVertexBuffer[0][0] smooth normal floatLength=18\nok\n"
              "tex coord extracting...\nVertexBuffer[0][0] tex coord floatLength=12\nok\n"
              "matrix index extracting...\n");
    EXPECT_TRUE(bb.mqo && !bb.vertexBuffer[0][0]->deflated);
}

TEST(SkinningSteps, ASkeletonWithoutBonesIsAnErrorNotAnIndex) {
    Blackboard bb = skinnedBoard();
    bb.skeleton = std::make_unique<testing_support::StubSkeleton>();
    bb.textureFileName = {{""}};
    bb.vertexBuffer = {{VertexBuffer(12, std::vector<float>(12 * 6, 0))}};
    MatrixIndexExtractor step(bb);
    ASSERT_TRUE(step.canExecute());
    testing::internal::CaptureStdout();
    EXPECT_EQ(errorOf([&] { step.execute(); }), "the skeleton has no bones to bind vertices to");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "matrix index extracting...\n");
    EXPECT_EQ(bb.vertexBuffer[0][0]->sizeOfVertex, 12);
}

TEST(SkinningSteps, WeightsReadBackIndicesTheIndexStepWrote) {
    Blackboard bb = skinnedBoard();
    bb.skeleton = std::make_unique<Skeleton>(*bb.mqo);
    bb.textureFileName = {{""}};
    // Six corners (sdef:body and plain), their indices set by hand: 7 names no bone.
    std::vector<float> data(12 * 6, 0);
    for (const float i : {0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 7.f}) data.push_back(i);
    bb.vertexBuffer = {{VertexBuffer(14, data)}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(errorOf([&] { WeightExtractor(bb).execute(); }), "bone indices 0 and 7 outside 2 bones");
    testing::internal::GetCapturedStdout();
    data[12 * 6 + 11] = -1;
    bb.vertexBuffer = {{VertexBuffer(14, data)}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(errorOf([&] { WeightExtractor(bb).execute(); }), "weight extracting: -1.000000 is no bone index");
    testing::internal::GetCapturedStdout();
    data[12 * 6 + 11] = 1;
    bb.vertexBuffer = {{VertexBuffer(14, data)}};
    testing::internal::CaptureStdout();
    WeightExtractor(bb).execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "weight extracting...\nVertexBuffer[0][0] weight floatLength=6\nok\n");
    const VertexBuffer& buffer = *bb.vertexBuffer[0][0];
    EXPECT_EQ(buffer.sizeOfVertex, 15);
    // Corner (2, 0, 0) bound to b0 and b1: 13 / (3 + 13); (9, 0, 0) to b1 and b0: 4 / (6 + 4).
    EXPECT_FLOAT_EQ(buffer.data[14 * 6], 13.0f / 16);
    EXPECT_FLOAT_EQ(buffer.data[14 * 6 + 1], 4.0f / 10);
}

TEST(SkinningSteps, MirrorCopiesBindOnTheirOwnSide) {
    // One arm modelled on the left, mirrored across x = 0 with its anchor: the copy's corners
    // lie inside the mirrored anchor, whose "arm[]" resolves to the right arm. Without the
    // copies they would not be drawn; without the mirrored anchor they would take the body,
    // whose midpoint is nearest.
    auto mqo = std::make_unique<FakeMqo>();
    const int32_t skin = mqo->material("skin"), body = mqo->material("body"), arm = mqo->material("arm[]");
    MqoObject& rig = mqo->object("bone:rig");
    addFace(rig, {addVertex(rig, 0, 0, 0), addVertex(rig, 0, 10, 0), addVertex(rig, 1, 0, 0)}, body);
    addFace(rig, {addVertex(rig, 1, 10, 0), addVertex(rig, 30, 10, 0), addVertex(rig, 1, 11, 0)}, arm);
    addFace(rig, {addVertex(rig, -1, 10, 0), addVertex(rig, -30, 10, 0), addVertex(rig, -1, 11, 0)}, arm);
    // Lines from the body's tail to each arm's head.
    addFace(rig, {1, 3}, body);
    addFace(rig, {1, 6}, body);
    MqoObject& anchor = mqo->object("anchor1|body");
    addBox(anchor, {1, 5, -5}, {29, 15, 5}, arm);
    anchor.mirror = 1;
    anchor.mirror_axis = 1;
    MqoObject& sleeve = mqo->object("sdef:body");
    addFace(sleeve, {addVertex(sleeve, 3, 9, 0), addVertex(sleeve, 4, 9, 0), addVertex(sleeve, 3, 11, 0)}, skin);
    sleeve.mirror = 1;
    sleeve.mirror_axis = 1;

    Blackboard bb;
    bb.mqoFileName = "/m/model.mqo";
    bb.mqoDirectory = "/m";
    bb.mqo = withMirrorCopies(std::move(mqo));
    auto mkm = std::make_unique<FakeMkm>();
    mkm->motions_ = {testing_support::motion("still", 2, {0}, {{0, 0, 0}}, {{{0, 0, 0, 1}}, {{0, 0, 0, 1}}, {{0, 0, 0, 1}}})};
    bb.mkm = std::move(mkm);
    testing::internal::CaptureStdout();
    const std::string error = errorOf([&] { runKnowledgeSources(bb); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(bb.archive.empty()) << error << "\n" << out;

    const auto boneNamed = [&](const std::string& name) {
        const auto& bones = bb.skeleton->bones();
        for (size_t b = 0; b < bones.size(); ++b)
            if (bones[b]->name() == name) return static_cast<float>(b);
        ADD_FAILURE() << name;
        return -1.0f;
    };
    const float left = boneNamed("arm[L]"), right = boneNamed("arm[R]");
    // Only the sleeve and its copy are drawn: the rig and the anchors are visible but helpers.
    ASSERT_EQ(bb.vertexBuffer.at(0).size(), 1u);
    const VertexBuffer& buffer = *bb.vertexBuffer[0][0];
    ASSERT_EQ(buffer.vertexLength(), 6u);
    EXPECT_EQ(buffer.data[3], 4.0f);   // the source corner (4, 9, 0)
    EXPECT_EQ(buffer.data[12], -3.0f);  // the copy's first corner (-3, 9, 0)
    const std::vector<float> indices(buffer.data.begin() + 12 * 6, buffer.data.begin() + 14 * 6);
    EXPECT_EQ(indices, (std::vector<float>{left, left, left, left, left, left,  //
                                           right, right, right, right, right, right}));
}
