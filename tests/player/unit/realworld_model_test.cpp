// The real-world skinned models as the player loads them: the dsan package converted with
// its motions gives the bone matrices the converter's own evaluation gives, the motion file
// as the animation tool wrote it (nested) makes the same package as its flat form, and the
// figure, skinned the way the player skins it, stays upright in every frame. Skipped when
// the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "base/unicode.h"
#include "model.h"
#include "model/motionmatrix.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "reading/toutf8fromsjis.h"
#include "support.h"

using moriva::Matrix;
using moriva::Vector;

namespace {

std::filesystem::path corpus() { return testing_support::realWorldDirectory(); }

// Converts a copy of a corpus model with a corpus motion (the corpus is read-only) into
// `package` in `dir`.
testing_support::ProgramResult convert(const testing_support::TempDir& dir, const std::string& model,
                                       const std::string& motion, const std::string& package) {
    const std::filesystem::path mqo = corpus() / "mqo" / model, mkm = corpus() / "mkm" / motion;
    for (const auto& file : {mqo, mkm})
        if (!std::filesystem::exists(dir.path() / file.filename()))
            std::filesystem::copy_file(file, dir.path() / file.filename());
    return testing_support::runProgram({TOMORIVA_PATH, dir.file(model), dir.file(motion), dir.file(package)}, "\n");
}

moriva::Mqo readModel(const std::string& model) {
    return moriva::Mqo(moriva::toUtf8FromSjis(moriva::readFile((corpus() / "mqo" / model).string())));
}

std::unique_ptr<player::Model> quietModel(const std::string& package) {
    testing::internal::CaptureStdout();
    auto model = std::make_unique<player::Model>(moriva::toUtf32(package), false);
    testing::internal::GetCapturedStdout();
    return model;
}

// The vertices of a package's row 0 as the skinned shader gets them: position, the two
// bone numbers and the first bone's weight (the planar layout of a skinned buffer).
struct SkinVertex {
    Vector position;
    uint32_t first = 0, second = 0;
    float weight = 0;
};
std::vector<SkinVertex> rowZero(const testing_support::ZipListing& listing) {
    std::vector<SkinVertex> out;
    for (int c = 0;; ++c) {
        const auto* member = listing.find("vertex_buffer[0][" + std::to_string(c) + "]");
        if (!member) break;
        const std::string& bytes = member->data;
        uint32_t sizeOfVertex = 0, n = 0;
        std::memcpy(&sizeOfVertex, bytes.data(), 4);
        std::memcpy(&n, bytes.data() + 4, 4);
        if (n == 0) continue;
        EXPECT_EQ(sizeOfVertex, 15u);
        std::vector<float> f((bytes.size() - 8) / 4);
        std::memcpy(f.data(), bytes.data() + 8, f.size() * 4);
        for (size_t i = 0; i < n; ++i)
            out.push_back({Vector(f[3 * i], f[3 * i + 1], f[3 * i + 2]), static_cast<uint32_t>(f[12 * n + 2 * i]),
                           static_cast<uint32_t>(f[12 * n + 2 * i + 1]), f[14 * n + i]});
    }
    return out;
}

Vector skinned(const SkinVertex& v, const std::vector<Matrix>& bones) {
    return moriva::mul3(v.position, bones.at(v.first)) * v.weight +
           moriva::mul3(v.position, bones.at(v.second)) * (1 - v.weight);
}

size_t boneNamed(const moriva::Skeleton& skeleton, const std::string& name) {
    for (size_t b = 0; b < skeleton.bones().size(); ++b)
        if (skeleton.bones()[b]->name() == name) return b;
    throw moriva::Error("no bone " + name);
}

const char* const kRiggedModels[] = {"mqo_loader__dsan.mqo", "mqo_loader__wild_dsan.mqo"};

}  // namespace

TEST(RealWorldModel, DsanBoneMatricesAreTheConvertersEvaluation) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    testing_support::TempDir dir;
    const auto r = convert(dir, "mqo_loader__dsan.mqo", "derived__normal1_flat.mkm", "dsan.mrv");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto loaded = quietModel(dir.file("dsan.mrv"));
    ASSERT_EQ(loaded->motionLength(), 4u);
    ASSERT_EQ(loaded->boneLength(), 12u);

    const moriva::Skeleton skeleton(readModel("mqo_loader__dsan.mqo"));
    const moriva::Mkm mkm(
        moriva::toUtf8FromSjis(moriva::readFile((corpus() / "mkm" / "derived__normal1_flat.mkm").string())));
    double worst = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const moriva::BoneMotion converter(skeleton, mkm.motions()[n]);
        for (uint32_t f = 0; f < loaded->motions()[n].frameLength(); ++f)
            for (uint32_t b = 0; b < 12; ++b) {
                const Matrix ours = loaded->boneMatrix(n, f, b), theirs = converter.boneMatrix(f, b);
                for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(static_cast<double>(ours[i] - theirs[i])));
            }
    }
    // Both sides chain the same single floats in the same order.
    EXPECT_LT(worst, 1e-4) << "largest difference " << worst;
}

TEST(RealWorldModel, NestedMotionsPlayTheFigureUpright) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    for (const char* model : kRiggedModels) {
        SCOPED_TRACE(model);
        testing_support::TempDir dir;
        const auto nested = convert(dir, model, "mqo_loader__normal1.mkm", "nested.mrv");
        ASSERT_EQ(nested.status, 0) << nested.out << nested.err;
        const auto flat = convert(dir, model, "derived__normal1_flat.mkm", "flat.mrv");
        ASSERT_EQ(flat.status, 0) << flat.out << flat.err;
        const auto listing = testing_support::readZipWithPython(dir.file("nested.mrv"));
        const auto flatListing = testing_support::readZipWithPython(dir.file("flat.mrv"));
        ASSERT_TRUE(listing.ok && flatListing.ok) << listing.error << flatListing.error;
        ASSERT_EQ(listing.members.size(), flatListing.members.size());
        for (size_t m = 0; m < listing.members.size(); ++m) {
            EXPECT_EQ(listing.members[m].name, flatListing.members[m].name);
            EXPECT_TRUE(listing.members[m].data == flatListing.members[m].data) << listing.members[m].name;
        }

        // The upper body is what hangs from BodyTop; the lower body is BodyButtom and the
        // legs that hang from it. Neither model binds skin to BodyButtom itself, so the
        // lower body's skin is the legs'.
        const moriva::Skeleton named(readModel(model));
        const size_t top = boneNamed(named, "BodyTop");
        auto upper = [&](size_t b) {
            for (; b != 0; b = named.parentIndex(b))
                if (b == top) return true;
            return false;
        };
        const std::vector<SkinVertex> skin = rowZero(listing);
        const auto player = quietModel(dir.file("nested.mrv"));
        ASSERT_EQ(player->motionLength(), 4u);
        player::MotionIterator& it = *player->motionIterator();
        float closest = 1e9f;
        for (uint32_t n = 0; n < 4; ++n) {
            it.setMotion(n);
            for (uint32_t f = 0; f < it.frameLength(); ++f) {
                it.setFrame(f);
                SCOPED_TRACE(testing::Message() << "motion " << n << " frame " << f);
                const moriva::Bone body = player->bone(static_cast<uint32_t>(top));
                const Vector up = moriva::normalize(body.tail() - body.head());
                EXPECT_GE(up.y, 0.99f) << "BodyTop points up";
                const std::vector<Matrix> bones = player->skinningMatrices();
                float topY = 0, lowerY = 0, topCount = 0, lowerCount = 0;
                for (const SkinVertex& v : skin) {
                    const uint32_t owner = v.weight >= 0.5f ? v.first : v.second;
                    const float y = skinned(v, bones).y;
                    if (owner == top) topY += y, ++topCount;
                    else if (!upper(owner)) lowerY += y, ++lowerCount;
                }
                ASSERT_GT(topCount * lowerCount, 0);
                const float above = topY / topCount - lowerY / lowerCount;
                EXPECT_GE(above, 100) << "BodyTop's skin above the lower body's";
                closest = std::min(closest, above);
            }
        }
        std::printf("%s: BodyTop's skin at least %.1f above the lower body's\n", model, closest);
    }
}

TEST(RealWorldModel, RigHelpersAreNotDrawn) {
    if (corpus().empty()) GTEST_SKIP() << "no real-world corpus";
    for (const char* model : kRiggedModels) {
        SCOPED_TRACE(model);
        testing_support::TempDir dir;
        const auto r = convert(dir, model, "mqo_loader__normal1.mkm", "package.mrv");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto listing = testing_support::readZipWithPython(dir.file("package.mrv"));
        ASSERT_TRUE(listing.ok) << listing.error;
        // The corners of the bone object and of the anchor boxes, none of which the body
        // row may hold.
        std::set<std::tuple<float, float, float>> helpers;
        const moriva::Mqo mqo = readModel(model);
        for (const moriva::MqoObject& object : mqo.objects())
            if (object.name.starts_with("bone:") || object.name.starts_with("anchor"))
                for (const moriva::Float3& p : object.vertex) helpers.insert({p.x, p.y, p.z});
        ASSERT_FALSE(helpers.empty());
        size_t drawn = 0;
        for (const SkinVertex& v : rowZero(listing)) drawn += helpers.count({v.position.x, v.position.y, v.position.z});
        EXPECT_EQ(drawn, 0u);
    }
}
