// Skeletons, rest poses and motions of the real-world models that carry bones. Skipped
// when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "reading/toutf8fromsjis.h"
#include "rig.h"
#include "support.h"

using namespace moriva;
using testing_support::memberBytes;
using testing_support::restMotion;

namespace {

std::filesystem::path corpus() { return testing_support::realWorldDirectory(); }

Mqo readModel(const std::filesystem::path& path) { return Mqo(toUtf8FromSjis(readFile(path.string()))); }
Mkm readMotion(const std::filesystem::path& path) { return Mkm(toUtf8FromSjis(readFile(path.string()))); }

}  // namespace

TEST(RealWorldSkinning, DsanRestPoseLeavesTheSkinInPlace) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    const Mqo mqo = readModel(corpus() / "mqo" / "mqo_loader__dsan.mqo");
    const Skeleton skeleton(mqo);
    ASSERT_EQ(skeleton.bones().size(), 12u);
    EXPECT_EQ(skeleton.bones()[0]->name(), "BodyButtom");

    const BoneMotion rest(skeleton, restMotion(skeleton));
    const MqoObject* skin = nullptr;
    for (const MqoObject& object : mqo.objects())
        if (object.name == "sdef:DSan") skin = &object;
    ASSERT_NE(skin, nullptr);
    double worst = 0;
    for (size_t b = 0; b < skeleton.bones().size(); ++b) {
        const Matrix m = rest.boneMatrix(1, b);
        for (const Float3& p : skin->vertex) {
            const Vector v(p.x, p.y, p.z);
            worst = std::max(worst, static_cast<double>(distance(mul3(v, m), v)));
        }
    }
    // The skin spans about 370 units; single floats keep it in place to a few thousandths.
    EXPECT_LT(worst, 2e-3) << "largest move " << worst;
    std::printf("dsan rest pose: largest move of a skin vertex %g\n", worst);

    // The player's rebuild from the members gives the same skeleton.
    const Skeleton rebuilt = Skeleton::fromMembers(memberBytes(skeleton.bonesData()), skeleton.relationsData());
    EXPECT_EQ(rebuilt.bonesData(), skeleton.bonesData());
    EXPECT_EQ(toString(rebuilt).substr(0, toString(rebuilt).find("\r\n\r\n")),
              toString(skeleton).substr(0, toString(skeleton).find("\r\n\r\n")));
}

TEST(RealWorldSkinning, DsanMotionsEvaluate) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    const Skeleton skeleton(readModel(corpus() / "mqo" / "mqo_loader__dsan.mqo"));
    const Mkm mkm = readMotion(corpus() / "mkm" / "derived__normal1_flat.mkm");
    // The tracks name the bones (and bind by their names); the names also agree with the
    // skeleton order (the spine starts at the hips' head and hangs from the hips).
    for (const MkmMotion& motion : mkm.motions()) {
        ASSERT_EQ(motion.quaternionTracks.size(), 12u);
        for (size_t b = 0; b < 12; ++b) EXPECT_EQ(motion.quaternionTracks[b].name, skeleton.bones()[b]->name()) << b;
    }
    const std::vector<MotionMatrixFormat> tables = evaluateMotions(mkm, skeleton);
    ASSERT_EQ(tables.size(), 4u);
    for (const MotionMatrixFormat& table : tables) {
        EXPECT_EQ(table.frameLength(), 60u);
        EXPECT_EQ(table.boneLength(), 12u);
        for (size_t f = 0; f < 60; ++f)
            for (size_t b = 0; b < 12; ++b)
                for (const Matrix& m : {table.matrixA(f, b), table.matrixB(f, b), table.matrixC(f, b)})
                    for (const float x : m.m) ASSERT_TRUE(std::isfinite(x)) << f << " " << b;
    }
}

TEST(RealWorldSkinning, NestedMotionFileReadsAsItsFlatForm) {
    // The animation tool's own file nests each motion in a group; the flat file was derived
    // from it by hand. The reader gives the same motions, field for field.
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    const Mkm nested = readMotion(corpus() / "mkm" / "mqo_loader__normal1.mkm");
    const Mkm flat = readMotion(corpus() / "mkm" / "derived__normal1_flat.mkm");
    ASSERT_EQ(nested.motions().size(), 4u);
    ASSERT_EQ(flat.motions().size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const MkmMotion &a = nested.motions()[n], &b = flat.motions()[n];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.endframe, b.endframe);
        EXPECT_EQ(a.loop, b.loop);
        auto vectorFields = [](const MkmVectorTrack& t) {
            std::string text = format("%d %s %s %s %s", t.index, t.name.c_str(), t.klass.c_str(), t.member.c_str(),
                                      t.curve.c_str());
            for (const MkmVectorKey& k : t.keys) text += format(" %d(%a %a %a)", k.frame, k.x, k.y, k.z);
            return text;
        };
        auto quaternionFields = [](const MkmQuaternionTrack& t) {
            std::string text = format("%d %s %s %s %s", t.index, t.name.c_str(), t.klass.c_str(), t.member.c_str(),
                                      t.curve.c_str());
            for (const MkmQuaternionKey& k : t.keys) text += format(" %d(%a %a %a %a)", k.frame, k.x, k.y, k.z, k.w);
            return text;
        };
        EXPECT_EQ(vectorFields(a.vectorTrack), vectorFields(b.vectorTrack));
        ASSERT_EQ(a.quaternionTracks.size(), b.quaternionTracks.size());
        for (size_t t = 0; t < a.quaternionTracks.size(); ++t)
            EXPECT_EQ(quaternionFields(a.quaternionTracks[t]), quaternionFields(b.quaternionTracks[t])) << t;
    }
    // Written back, the nested file is the flat file's text.
    EXPECT_EQ(nested.toString(), flat.toString());
}

// Every model with a bone object gives a skeleton or one clear error, and every motion of
// the corpus evaluates against it or is refused by name; nothing crashes.
TEST(RealWorldSkinning, EveryModelWithBones) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    std::vector<std::filesystem::path> models, motions;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus())) {
        if (entry.path().extension() == ".mqo") models.push_back(entry.path());
        if (entry.path().extension() == ".mkm") motions.push_back(entry.path());
    }
    std::sort(models.begin(), models.end());
    std::sort(motions.begin(), motions.end());
    int withBones = 0;
    for (const auto& model : models) {
        const std::string text = toUtf8FromSjis(readFile(model.string()));
        if (text.find("Object \"bone:") == std::string::npos) continue;
        ++withBones;
        const std::string name = model.filename().string();
        try {
            const Skeleton skeleton{Mqo(text)};
            std::printf("%s: %zu bones\n", name.c_str(), skeleton.bones().size());
            for (const auto& motion : motions) {
                try {
                    const std::vector<MotionMatrixFormat> tables = evaluateMotions(readMotion(motion), skeleton);
                    std::printf("  %s: %zu motions\n", motion.filename().c_str(), tables.size());
                } catch (const Error& e) {
                    std::printf("  %s: %s\n", motion.filename().c_str(), e.what());
                }
            }
        } catch (const Error& e) {
            std::printf("%s: %s\n", name.c_str(), e.what());
        }
    }
    EXPECT_GE(withBones, 3);
}
