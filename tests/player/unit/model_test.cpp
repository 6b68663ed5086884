// Model packages as the player loads them, without a window: the grid and its visibility,
// the skeleton and the motions, the errors of malformed packages, the playback rule, the
// bone matrix chain (against the converter's own evaluation) and the bone overrides.
// Every package is written by the real converter, or re-packed from one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/error.h"
#include "base/unicode.h"
#include "model.h"
#include "model/motionmatrix.h"
#include "modelfixture.h"
#include "package/zipex.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "support.h"

using namespace player;
using moriva::Matrix;
using moriva::Vector;
using moriva::toUtf32;
using testing_support::TempDir;
using testing_support::errorOf;

namespace {

// Compares all 16 elements one by one, so a failure names the element as well as the case.
void expectNear(const Matrix& a, const Matrix& b, float tolerance, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << ", element " << i;
}

// The fourth component is not compared.
void expectNear(const Vector& a, const Vector& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The turn of bone 1 about the model's z axis through its head.
Matrix hingeTurn(float degrees) {
    // A quaternion takes the half angle, in radians: 90 degrees become 90 * pi / 360, about 0.785.
    const float half = degrees * 3.14159265f / 360;
    // Matrices apply from left to right: the hinge is moved to the origin, the turn is made there,
    // and the hinge is moved back.
    return moriva::translation(-modeltest::rigHinge) * moriva::rotation(Vector(0, 0, std::sin(half), std::cos(half))) *
           moriva::translation(modeltest::rigHinge);
}

// Loading a motion prints to the standard output even when the model is told to be quiet, so the
// text is caught and thrown away to keep the test log readable.
std::unique_ptr<Model> quietModel(const std::string& package) {
    testing::internal::CaptureStdout();
    auto model = std::make_unique<Model>(toUtf32(package), false);
    testing::internal::GetCapturedStdout();
    return model;
}

// Returns what the constructor printed; the model itself is of no interest here.
std::string loadOutput(const std::string& package, bool verbose) {
    testing::internal::CaptureStdout();
    Model model(toUtf32(package), verbose);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// Rows are y and the cells within a row are x, and rows may differ in length. Loading shows row 0
// and hides the rest, and a package without skeleton and motions has no motion iterator, so
// callers must be ready for a null pointer.
TEST(Model, ReadsTheGridAndShowsOnlyRowZeroAtFirst) {
    TempDir dir;
    const std::string package = modeltest::writeStaticPackage(dir.path().string());
    EXPECT_EQ(loadOutput(package, true), "yLength=2\ny=0 xLength=3\ny=1 xLength=2\nnot found skeleton_bones\n");
    // There are no motions in this package, so the quiet load prints nothing at all.
    EXPECT_EQ(loadOutput(package, false), "");

    Model model(toUtf32(package), false);
    EXPECT_EQ(model.yLength(), 2u);
    EXPECT_EQ(model.xLength(0), 3u);
    EXPECT_EQ(model.xLength(1), 2u);
    for (uint32_t x = 0; x < 3; ++x) EXPECT_TRUE(model.subset(0, x)->isVisible()) << x;
    for (uint32_t x = 0; x < 2; ++x) EXPECT_FALSE(model.subset(1, x)->isVisible()) << x;
    EXPECT_FALSE(model.hasMotion());
    EXPECT_FALSE(model.hasSkeleton());
    EXPECT_EQ(model.boneLength(), 0u);
    EXPECT_EQ(model.motionLength(), 0u);
    EXPECT_EQ(model.motionIterator(), nullptr);
    EXPECT_TRUE(model.isAlive());
    EXPECT_EQ(model.modelView().m, moriva::lookAtRH(Vector(0, 0, 200), Vector(), Vector(0, 1, 0)).m);
    EXPECT_EQ(model.projection().m, moriva::perspective(1.0472f, 1.33333f, 1, 1000).m);
    EXPECT_EQ(model.lightDirection(), Vector(0, -1, 0, 0));
    EXPECT_EQ(model.vertexBufferPath(1, 0), toUtf32(package + "\\vertex_buffer[1][0]"));
    EXPECT_EQ(model.texturePath(0, 2), toUtf32(package + "\\texture[0][2]"));
    // The empty cell still has a member of 8 bytes and so keeps its place in the row. Whether
    // there is something to draw has to be asked separately.
    EXPECT_EQ(moriva::BufferedZipFile::memberSize(model.vertexBufferPath(0, 1)), 8u) << "the fixture's empty cell";
    EXPECT_FALSE(model.package().hasVertices(0, 1));
    EXPECT_TRUE(model.package().hasVertices(0, 2));
    // The body's two squares, without the items of row 1.
    ASSERT_TRUE(model.restBox().has_value());
    EXPECT_EQ(model.restBox()->min, Vector(-90, -50, 0));
    EXPECT_EQ(model.restBox()->max, Vector(50, 80, 0));
}

// Asking for a cell outside the grid yields a handle and not a null pointer. The handle says that
// it does not exist, and using it throws an error naming the cell. Asking for the length of a
// missing row throws at once.
TEST(Model, SubsetHandlesExistOnlyInsideTheGrid) {
    TempDir dir;
    Model model(toUtf32(modeltest::writeStaticPackage(dir.path().string())), false);
    const struct {
        uint32_t y, x;
        bool exists;
    } cells[] = {{0, 0, true}, {0, 2, true}, {0, 3, false}, {1, 1, true}, {1, 2, false}, {2, 0, false}, {5, 0, false}};
    for (const auto& c : cells) {
        // The handle is made anew on every call; the visibility lives in the model, which is why a
        // change made through one handle below is seen through the next.
        const std::unique_ptr<Subset> s = model.subset(c.y, c.x);
        EXPECT_EQ(s->exists(), c.exists) << c.y << " " << c.x;
        if (c.exists) continue;
        const std::string null = moriva::format("Subset[%u][%u] is null", c.y, c.x);
        EXPECT_EQ(errorOf([&] { s->isVisible(); }), null);
        EXPECT_EQ(errorOf([&] { s->setVisible(true); }), null);
    }
    model.subset(1, 1)->setVisible(true);
    EXPECT_TRUE(model.subset(1, 1)->isVisible());
    model.subset(0, 0)->setVisible(false);
    EXPECT_FALSE(model.subset(0, 0)->isVisible());
    EXPECT_EQ(errorOf([&] { model.xLength(2); }), "row 2 is out of range (2 rows)");
}

// The three motions have 3, 2 and 4 frames over the same 2 bones. The later tests rely on these
// lengths and on playback starting at motion 0, frame 0.
TEST(Model, LoadsTheSkeletonAndEveryMotion) {
    TempDir dir;
    const std::string package = modeltest::writeRigPackage(dir.path().string());
    // Every motion read writes the record's own lines, whatever the model's flag says.
    const std::string records[] = {"MotionMatrix.this\nframeLength=3 boneLength=2\n",
                                   "MotionMatrix.this\nframeLength=2 boneLength=2\n",
                                   "MotionMatrix.this\nframeLength=4 boneLength=2\n"};
    EXPECT_EQ(loadOutput(package, false), records[0] + records[1] + records[2]);
    EXPECT_EQ(loadOutput(package, true), "yLength=1\ny=0 xLength=1\nloaded skeleton_bones\n"
                                         "load motion_matrix[0]..." + records[0] + "loaded motion_matrix[0]\n"
                                         "load motion_matrix[1]..." + records[1] + "loaded motion_matrix[1]\n"
                                         "load motion_matrix[2]..." + records[2] + "loaded motion_matrix[2]\n");
    const auto model = quietModel(package);
    EXPECT_TRUE(model->hasSkeleton());
    EXPECT_EQ(model->boneLength(), 2u);
    EXPECT_EQ(model->motionLength(), 3u);
    ASSERT_NE(model->motionIterator(), nullptr);
    EXPECT_EQ(model->motionIterator()->motion(), 0u);
    EXPECT_EQ(model->motionIterator()->frame(), 0u);
}

// Motions are looked for by number until one is missing. With motion 1 taken out, motion 2 is
// still in the package but is not found, so the length is 1.
TEST(Model, MotionNumbersStopAtTheFirstGap) {
    TempDir dir;
    const std::string rig = modeltest::writeRigPackage(dir.path().string());
    const std::string gap = dir.file("gap.mrv");
    modeltest::repack(rig, gap, [](const std::string& name, std::vector<uint8_t>&) { return name != "motion_matrix[1]"; });
    EXPECT_EQ(quietModel(gap)->motionLength(), 1u);

    // Without vertex_buffer[0][0] there is no row at all.
    const std::string empty = dir.file("empty.mrv");
    // Looks for the prefix at position 0 only, which makes it a test for names that begin with it.
    modeltest::repack(rig, empty, [](const std::string& name, std::vector<uint8_t>&) {
        return name.rfind("vertex_buffer", 0) != 0;
    });
    EXPECT_EQ(quietModel(empty)->yLength(), 0u);
}

// Each case repacks the good rig package with one thing wrong, so the error can come from that
// change alone.
TEST(Model, MalformedPackagesFailWithAnError) {
    TempDir dir;
    const std::string rig = modeltest::writeRigPackage(dir.path().string());
    testing_support::writeFile(dir.file("text.mrv"), "Metasequoia Document\r\n");
    // Filter that drops the members named. The names are copied into the inner function because it
    // is called long after this one has returned.
    auto without = [](std::vector<std::string> names) {
        return [names](const std::string& name, std::vector<uint8_t>&) {
            return std::find(names.begin(), names.end(), name) == names.end();
        };
    };
    // Filter that keeps all members and edits one of them in place; returning true is what keeps a
    // member in the package.
    auto changed = [](std::string which, std::function<void(std::vector<uint8_t>&)> change) {
        return [which, change](const std::string& name, std::vector<uint8_t>& bytes) {
            if (name == which) change(bytes);
            return true;
        };
    };
    // A third bone's matrices in every frame of motion 0 (the identity, 16 floats each).
    auto threeBones = [](std::vector<uint8_t>& bytes) {
        // The first byte is enough for the number of frames, as this motion has only 3.
        const uint32_t frames = bytes[0];
        // The bone count comes first here and in set, while the matrices are read with the frame
        // first. Mixing up the two orders would put matrices into the wrong cells.
        moriva::MotionMatrix wider(3, frames);
        const moriva::MotionMatrix two(bytes, false);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t b = 0; b < 2; ++b) wider.set(b, f, two.matrixA(f, b), two.matrixB(f, b), two.matrixC(f, b));
            wider.set(2, f, moriva::identity(), moriva::identity(), moriva::identity());
        }
        bytes = wider.toBytes();
    };
    // One frame over 100 000 bones: 19 MB that deflate to almost nothing.
    auto manyBones = [](std::vector<uint8_t>& bytes) { bytes.assign(4 + 192 * 100000, 0), bytes[0] = 1; };
    const struct {
        const char* name;
        modeltest::MemberFilter filter;
        std::string message;  // empty: whatever the reader says
        // Since each motion read prints its record, an empty output proves that none was decoded.
        // This holds even where motion 2 is the wrong one: the bone counts of all motions are
        // compared with the skeleton before the first is read. A motion merely cut short has the
        // flag unset, because motion 0 is read before the fault in motion 1 turns up.
        bool refusedBeforeDecoding;  // no motion is read before the refusal
    } cases[] = {
        {"motions without a skeleton", without({"skeleton_bones", "skeleton_relations"}), " has motions but no skeleton",
         true},
        {"bones without relations", without({"skeleton_relations"}), "", true},
        {"a bones member cut short", changed("skeleton_bones", [](auto& b) { b.resize(35); }), "", true},
        {"a bones member larger than a skeleton can be",
         changed("skeleton_bones", [](auto& b) { b.resize(36 * 257); }),
         "skeleton_bones of 9252 bytes is larger than a skeleton can be", true},
        {"a motion cut short", changed("motion_matrix[1]", [](auto& b) { b.resize(b.size() - 1); }), "", false},
        {"a motion over more bones than the skeleton", changed("motion_matrix[0]", threeBones),
         "motion_matrix[0] has 3 bones, the skeleton 2", true},
        {"a later motion over far more bones", changed("motion_matrix[2]", manyBones),
         "motion_matrix[2] has 100000 bones, the skeleton 2", true},
    };
    for (const auto& c : cases) {
        const std::string package = dir.file(std::string(c.name) + ".mrv");
        // The bones member is made of 36-byte records: 35 bytes cut the first one short, and 257
        // records make the 9252 bytes named in the message.
        modeltest::repack(rig, package, c.filter);
        testing::internal::CaptureStdout();
        const std::string message = errorOf([&] { Model(toUtf32(package), false); });
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(message, "(no error)") << c.name;
        if (c.refusedBeforeDecoding) {
            EXPECT_EQ(output, "") << c.name;
        }
        if (!c.message.empty()) {
            // Part of the message is enough, because the text around it may name the package.
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
    // A file that exists but is no package at all must fail as well, not load as an empty model.
    EXPECT_NE(errorOf([&] { Model(toUtf32(dir.file("text.mrv")), false); }), "(no error)");
    const std::string missing = dir.file("missing.mrv");
    EXPECT_EQ(errorOf([&] { Model(toUtf32(missing), false); }), "file name?" + missing);
}

// The queue holds the number of the motion to play next, or -1 for none. A queued motion waits
// until the running one has shown its last frame; without one the same motion starts over.
TEST(MotionPlayback, LoopsAndSwitchesToTheQueuedMotionAtTheEnd) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    MotionIterator& it = *model->motionIterator();
    // Any number but -1 would do, as it is only there to be cleared.
    int32_t queued = 5;
    startMotion(*model, queued, 0);
    EXPECT_EQ(queued, -1) << "starting clears the queue";
    struct Step {
        uint32_t motion, frame;
    };
    // Each step advances once and then compares, so the lists show what is seen after each advance
    // and leave out the frame the motion started on.
    auto play = [&](std::initializer_list<Step> expected, const char* what) {
        for (const Step& s : expected) {
            advanceMotion(*model, queued);
            EXPECT_EQ(it.motion(), s.motion) << what;
            EXPECT_EQ(it.frame(), s.frame) << what;
        }
    };
    // The box advances before the first draw: a 3-frame motion shows 1, 2, 0, 1, 2, 0.
    play({{0, 1}, {0, 2}, {0, 0}, {0, 1}}, "looping");
    // Motion 0 stands at frame 1 here. It still shows frame 2, and only then does motion 2 begin
    // at frame 0.
    queued = 2;
    play({{0, 2}, {2, 0}}, "queued");
    EXPECT_EQ(queued, -1);
    play({{2, 1}, {2, 2}, {2, 3}, {2, 0}, {2, 1}}, "the queued motion loops");
    // A direct start does not wait: motion 2 is left at frame 1, in the middle.
    startMotion(*model, queued, 1);
    EXPECT_EQ(it.motion(), 1u);
    EXPECT_EQ(it.frame(), 0u);

    EXPECT_EQ(errorOf([&] { startMotion(*model, queued, 3); }), "motion 3 is out of range (3 motions)");
    const auto still = quietModel(modeltest::writeStaticPackage(dir.path().string()));
    // Advancing a model without motions does nothing, since a box does it for every model, but
    // starting a motion on one is an error.
    advanceMotion(*still, queued);  // nothing to advance
    EXPECT_EQ(errorOf([&] { startMotion(*still, queued, 0); }), "startMotion: the model has no motion");
}

// The iterator takes any index and leaves the check to isEnd. Only calls that have to look into
// the motion, such as the frame length, throw for a bad one.
TEST(MotionIterator, EndsPastEitherIndexAndChecksTheMotionIndex) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    MotionIterator& it = *model->motionIterator();
    EXPECT_EQ(it.motionLength(), 3u);
    it.setMotion(2);
    EXPECT_EQ(it.frameLength(), 4u);
    it.setFrame(3);
    EXPECT_FALSE(it.isEnd());
    // Goes from the last frame, 3, to 4, which equals the frame length and is therefore past the
    // end.
    it.next();
    EXPECT_TRUE(it.isEnd());
    it.setMotion(3);
    it.setFrame(0);
    EXPECT_TRUE(it.isEnd()) << "a motion past the end ends, whatever the frame";
    EXPECT_EQ(errorOf([&] { it.frameLength(); }), "motion 3 is out of range (3 motions)");
    // The frame is unsigned, so stepping back from 0 wraps to the largest value. Nothing stops it
    // here, and callers have to look before they step back.
    it.previous();
    EXPECT_EQ(it.frame(), 4294967295u);
}

// Two independent checks: the product must equal the stored matrices multiplied in the stated
// order without any tolerance, and it must agree with the converter's own evaluation to within
// rounding.
TEST(BoneMatrices, ChainTheBoneWithItsAncestorsAsTheConverterDoes) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    // The converter's objects are built from the same source texts as the package, so both sides
    // describe the same rig.
    const moriva::Mqo mqo(modeltest::rigModelText());
    const moriva::Skeleton skeleton(mqo);
    const moriva::Mkm mkm(modeltest::rigMotionText());
    for (uint32_t n = 0; n < model->motionLength(); ++n) {
        const moriva::MotionMatrix& m = model->motions()[n];
        const moriva::BoneMotion converter(skeleton, mkm.motions()[n]);
        for (uint32_t f = 0; f < m.frameLength(); ++f) {
            const std::string at = moriva::format("motion %u frame %u", n, f);
            // Bone 0 is the root: its own A, B and C. Bone 1 adds B and C of bone 0.
            EXPECT_EQ(model->boneMatrix(n, f, 0).m, (m.matrixA(f, 0) * m.matrixB(f, 0) * m.matrixC(f, 0)).m) << at;
            EXPECT_EQ(model->boneMatrix(n, f, 1).m, (m.matrixA(f, 1) * m.matrixB(f, 1) * m.matrixC(f, 1) *
                                                     m.matrixB(f, 0) * m.matrixC(f, 0))
                                                        .m)
                << at;
            for (uint32_t b = 0; b < 2; ++b)
                expectNear(model->boneMatrix(n, f, b), converter.boneMatrix(f, b), 1e-5f, at + " against the converter");
            expectNear(model->boneMatrix(n, f, 0), moriva::identity(), 1e-4f, at + ": bone 0 stays at rest");
        }
    }
    // What the fixture's motions mean: bone 1 turns about its head.
    expectNear(model->boneMatrix(0, 1, 1), hingeTurn(45), 1e-4f, "bend frame 1");
    expectNear(model->boneMatrix(0, 2, 1), hingeTurn(90), 1e-4f, "bend frame 2");
    expectNear(model->boneMatrix(2, 3, 1), hingeTurn(-90), 1e-4f, "back frame 3");

    // Each index is checked with a message of its own; the frame limit depends on the motion,
    // which is why that message names both.
    EXPECT_EQ(errorOf([&] { model->boneMatrix(3, 0, 0); }), "motion 3 is out of range (3 motions)");
    EXPECT_EQ(errorOf([&] { model->boneMatrix(0, 3, 0); }), "frame 3 is out of range (motion 0 has 3 frames)");
    EXPECT_EQ(errorOf([&] { model->boneMatrix(0, 0, 2); }), "bone 2 is out of range (2 bones)");
    MotionIterator& it = *model->motionIterator();
    // Setting the frame succeeds. The error comes later, from the calls that need the matrices of
    // that frame.
    it.setFrame(7);
    EXPECT_EQ(errorOf([&] { model->skinningMatrices(); }), "frame 7 is out of range (motion 0 has 3 frames)");
    EXPECT_EQ(errorOf([&] { model->bone(0); }), "frame 7 is out of range (motion 0 has 3 frames)");
    it.setFrame(0);
    EXPECT_EQ(errorOf([&] { model->bone(2); }), "bone 2 is out of range (2 bones)");
    EXPECT_EQ(errorOf([&] { model->setBone(2, moriva::Bone(0, 0, 0, 0, 1, 0, 1, 0, 0)); }),
              "bone 2 is out of range (2 bones)");
}

// An override belongs to the motion and frame in which it was set. Repeated draws of that frame
// keep it, while any change of either drops it for good, so a pose has to be set again for every
// frame in which it is wanted.
TEST(BoneOverrides, ReplaceOneMatrixUntilTheFrameOrMotionChanges) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    MotionIterator& it = *model->motionIterator();
    it.setFrame(1);
    // The rest bone 1 turned by 30 degrees about its head and moved 5 along x.
    const Matrix pose = hingeTurn(30) * moriva::translation(5, 0, 0);
    const moriva::Skeleton skeleton(moriva::Mqo(modeltest::rigModelText()));
    const moriva::_Bone& rest = *skeleton.bones()[1];
    // Head, tail and side all go through the same rigid movement. Three such points fix a bone's
    // position and its turn completely, so the matrix found from them must be that movement again.
    auto moved = [&](const Vector& p) { return moriva::mul3(p, pose); };
    const Vector h = moved(rest.head()), t = moved(rest.tail()), s = moved(rest.side());
    model->setBone(1, moriva::Bone(h.x, h.y, h.z, t.x, t.y, t.z, s.x, s.y, s.z));
    // The second round shows that reading the matrices does not use the override up.
    for (int draw = 0; draw < 2; ++draw) {
        const std::vector<Matrix> matrices = model->skinningMatrices();
        ASSERT_EQ(matrices.size(), 2u);
        EXPECT_EQ(matrices[0].m, model->boneMatrix(0, 1, 0).m) << "other bones keep theirs";
        expectNear(matrices[1], pose, 1e-4f, "the override, draw " + std::to_string(draw));
    }
    it.next();
    EXPECT_EQ(model->skinningMatrices()[1].m, model->boneMatrix(0, 2, 1).m) << "the next frame";
    // Back on frame 1, where the override was set, the motion's own matrix is found.
    it.previous();
    EXPECT_EQ(model->skinningMatrices()[1].m, model->boneMatrix(0, 1, 1).m) << "gone, not waiting for its frame";

    model->setBone(1, moriva::Bone(h.x, h.y, h.z, t.x, t.y, t.z, s.x, s.y, s.z));
    // Changing the motion leaves the frame at 1, which motion 1 with its 2 frames still has.
    it.setMotion(1);
    EXPECT_EQ(model->skinningMatrices()[1].m, model->boneMatrix(1, 1, 1).m) << "another motion";
}

// The pose need not keep the bone's size. Here the length grows from 40 to 60 and the width from 5
// to 10, so the matrix has to stretch by 1.5 along the bone and by 2 across it while turning it.
TEST(BoneOverrides, SetBoneCarriesTheRestBoneOntoAStretchedPose) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    // Rest bone 1: head (0, 40, 0), tail (0, 80, 0), side (5, 40, 0). The pose is longer
    // (60) and wider (10), lies along -x and has its side towards -z.
    const moriva::Bone pose(10, 40, 0, -50, 40, 0, 10, 40, -10);
    model->setBone(1, pose);
    const Matrix m = model->skinningMatrices()[1];
    expectNear(moriva::mul3(Vector(0, 40, 0), m), pose.head(), 1e-3f, "head");
    expectNear(moriva::mul3(Vector(0, 80, 0), m), pose.tail(), 1e-3f, "tail");
    expectNear(moriva::mul3(Vector(5, 40, 0), m), pose.side(), 1e-3f, "side");
}

// The quarter turn about (0, 40, 0) takes the tail from 40 above the head to 40 along -x, and the
// side from +x to above the head.
TEST(BoneOverrides, BoneAndAimBone) {
    TempDir dir;
    const auto model = quietModel(modeltest::writeRigPackage(dir.path().string()));
    model->motionIterator()->setFrame(2);
    // At frame 2 of "bend" bone 1 has turned by 90 degrees about its head.
    const moriva::Bone bent = model->bone(1);
    expectNear(bent.head(), Vector(0, 40, 0), 1e-3f, "head");
    expectNear(bent.tail(), Vector(-40, 40, 0), 1e-3f, "tail");
    expectNear(bent.side(), Vector(0, 45, 0), 1e-3f, "side");

    // Both are points, not directions. Seen from the head, the target lies at (30, 40, 0), which
    // is 50 away, and up lies straight along z.
    const Vector target(30, 80, 0), up(0, 40, 100);
    model->aimBone(1, target, up);
    const Matrix m = model->skinningMatrices()[1];
    const Vector head = moriva::mul3(Vector(0, 40, 0), m), tail = moriva::mul3(Vector(0, 80, 0), m),
                 side = moriva::mul3(Vector(5, 40, 0), m);
    expectNear(head, bent.head(), 1e-3f, "the head stays");
    // Aiming turns the bone without stretching it: the tail stays 40 from the head, at (24, 72,
    // 0), and does not reach the target.
    EXPECT_NEAR(moriva::distance(tail, head), 40, 1e-3f);
    EXPECT_NEAR(moriva::distance(side, head), 5, 1e-3f);
    expectNear(moriva::normalize(tail - head), moriva::normalize(target - head), 1e-4f, "the tail points at the target");
    // The offset to up is already at a right angle to the bone, so the side points exactly along
    // it.
    expectNear(moriva::normalize(side - head), Vector(0, 0, 1), 1e-4f, "the side turns towards up");
}
