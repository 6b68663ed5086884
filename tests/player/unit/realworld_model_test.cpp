// The real-world skinned model as the player loads it: the dsan package converted with its
// motions gives the bone matrices the converter's own evaluation gives. Skipped when the
// corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "files.h"
#include "mkm.h"
#include "model.h"
#include "motionmatrix.h"
#include "mqo.h"
#include "support.h"
#include "toutf8fromsjis.h"
#include "unicode.h"

TEST(RealWorldModel, DsanBoneMatricesAreTheConvertersEvaluation) {
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    testing_support::TempDir dir;
    const std::filesystem::path model = corpus / "mqo" / "mqo_loader__dsan.mqo";
    const std::filesystem::path motion = corpus / "mkm" / "derived__normal1_flat.mkm";
    std::filesystem::copy_file(model, dir.path() / model.filename());
    std::filesystem::copy_file(motion, dir.path() / motion.filename());
    const std::string package = dir.file("dsan.mrv");
    const auto r = testing_support::runProgram(
        {TOMORIVA_PATH, dir.file(model.filename().string()), dir.file(motion.filename().string()), package}, "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    testing::internal::CaptureStdout();
    const player::Model loaded(moriva::toUtf32(package), false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded.motionLength(), 4u);
    ASSERT_EQ(loaded.boneLength(), 12u);

    const moriva::Skeleton skeleton(moriva::Mqo(moriva::toUtf8FromSjis(moriva::readFile(model.string()))));
    const moriva::Mkm mkm(moriva::toUtf8FromSjis(moriva::readFile(motion.string())));
    double worst = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const moriva::BoneMotion converter(skeleton, mkm.motions()[n]);
        for (uint32_t f = 0; f < loaded.motions()[n].frameLength(); ++f)
            for (uint32_t b = 0; b < 12; ++b) {
                const moriva::Matrix ours = loaded.boneMatrix(n, f, b), theirs = converter.boneMatrix(f, b);
                for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(static_cast<double>(ours[i] - theirs[i])));
            }
    }
    // Both sides chain the same single floats in the same order.
    EXPECT_LT(worst, 1e-4) << "largest difference " << worst;
}
