// Animated packages written by the real converter from the real-world skinned models: the
// console lines, the members as Python's zipfile reads them, and the skeleton and motions
// rebuilt from those members the way the player reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/skeleton.h"
#include "package/package.h"
#include "support.h"

using testing_support::runProgram;
using testing_support::TempDir;

namespace {

// Runs the converter on skinned models and checks what it leaves behind. convert() copies a model
// and a motion into a temporary folder, runs the program on the copies and returns the process
// result with the package path. The first test follows one known pair through to the rebuilt
// skeleton and motions, with bytesOf() turning the text that the zip reader returns into the bytes
// the model classes take. The second tries every model and motion pair and looks just at the exit
// status and the error text.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Converts copies of a model and a motion (the corpus folder is read-only); the package is
// written beside the copies.
struct Conversion {
    testing_support::ProgramResult result;
    std::string package;
};
// The folder must not yet hold files of these names, because copy_file throws when its target
// exists. The newline given as input answers the line the program waits for after a failure.
Conversion convert(const TempDir& dir, const std::filesystem::path& model, const std::filesystem::path& motion) {
    std::filesystem::copy_file(model, dir.path() / model.filename());
    std::filesystem::copy_file(motion, dir.path() / motion.filename());
    Conversion c;
    c.package = dir.file("package.mrv");
    c.result = runProgram({TOMORIVA_PATH, dir.file(model.filename().string()), dir.file(motion.filename().string()),
                           c.package},
                          "\n");
    return c;
}

}  // namespace

TEST(SkinningCli, DsanWithItsMotionsMakesAnAnimatedPackage) {
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    TempDir dir;
    const Conversion c = convert(dir, corpus / "mqo" / "mqo_loader__dsan.mqo", corpus / "mkm" / "derived__normal1_flat.mkm");
    ASSERT_EQ(c.result.status, 0) << c.result.out << c.result.err;
    const std::string& out = c.result.out;
    EXPECT_NE(out.find("skeleton generating...ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("matrix index extracting...\nVertexBuffer[0][0] matrix index floatLength="), std::string::npos);
    // The block is matched as one string, so the four lines must come in this order with the
    // closing ok straight after them.
    EXPECT_NE(out.find("motion matrix list extracting...\n"
                       "motionMatrix[0] boneLength=12 frameLength60\n"
                       "motionMatrix[1] boneLength=12 frameLength60\n"
                       "motionMatrix[2] boneLength=12 frameLength60\n"
                       "motionMatrix[3] boneLength=12 frameLength60\n"
                       "ok\n"),
              std::string::npos)
        << out;

    EXPECT_EQ(testing_support::independentReadersFault(c.package), "");
    const auto listing = testing_support::readZipWithPython(c.package);
    ASSERT_TRUE(listing.ok) << listing.error;
    std::printf("members of the dsan package:\n");
    for (const auto& member : listing.members) std::printf("  %-22s %8zu bytes\n", member.name.c_str(), member.data.size());

    const auto* bones = listing.find("skeleton_bones");
    const auto* relations = listing.find("skeleton_relations");
    ASSERT_TRUE(bones && relations);
    // 12 bones of 36 bytes make 432 bytes, and 11 relations of 2 bytes make 22: one link fewer
    // than bones, as in a single tree.
    EXPECT_EQ(bones->data.size(), 12u * 36);
    EXPECT_EQ(relations->data.size(), 11u * 2);
    const moriva::Skeleton skeleton = moriva::Skeleton::fromMembers(bytesOf(bones->data), bytesOf(relations->data));
    EXPECT_EQ(skeleton.bones().size(), 12u);

    for (int n = 0; n < 4; ++n) {
        const auto* member = listing.find("motion_matrix[" + std::to_string(n) + "]");
        ASSERT_TRUE(member) << n;
        // 4 bytes come on top of the matrices: 60 frames x 12 bones x 192 bytes is 138240, so the
        // member is 138244 bytes long.
        EXPECT_EQ(member->data.size(), 4u + 60 * 12 * 192) << n;
        const moriva::MotionMatrix motion(bytesOf(member->data), false);
        EXPECT_EQ(motion.frameLength(), 60u);
        EXPECT_EQ(motion.boneLength(), 12u);
        std::printf("  motion_matrix[%d]: %u frames of %u bones\n", n, motion.frameLength(), motion.boneLength());
    }
    EXPECT_EQ(listing.find("motion_matrix[4]"), nullptr);

    // Every skinned buffer carries bone indices and weights: 15 floats a vertex.
    for (const auto& member : listing.members) {
        // rfind at position 0 is a starts-with test. Passing over members of 8 bytes or fewer also
        // keeps data[0] within the string.
        if (member.name.rfind("vertex_buffer", 0) != 0 || member.data.size() <= 8) continue;
        EXPECT_EQ(static_cast<uint8_t>(member.data[0]), 15) << member.name;
    }
}

TEST(SkinningCli, EveryRealModelWithBonesAgainstEveryMotion) {
    // Each pair converts or fails with a message; nothing crashes.
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    std::vector<std::filesystem::path> models, motions;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() == ".mkm") motions.push_back(entry.path());
        if (entry.path().extension() != ".mqo") continue;
        if (testing_support::readFile(entry.path().string()).find("Object \"bone:") != std::string::npos)
            models.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting keeps the printed list the same from run to
    // run.
    std::sort(models.begin(), models.end());
    std::sort(motions.begin(), motions.end());
    // Without a model the loops below would run no pair, and the test would pass having checked
    // nothing.
    ASSERT_FALSE(models.empty());
    for (const auto& model : models)
        for (const auto& motion : motions) {
            TempDir dir;
            // Textures sit beside their model.
            for (const auto& sibling : std::filesystem::directory_iterator(model.parent_path()))
                if (sibling.is_regular_file() && sibling.path().extension() != ".mqo" &&
                    sibling.path().extension() != ".mkm")
                    std::filesystem::copy_file(sibling.path(), dir.path() / sibling.path().filename());
            // convert() brings the model and motion itself, which is why the loop above leaves out
            // both extensions: a second copy of the same name would throw.
            const Conversion c = convert(dir, model, motion);
            const std::string pair = model.filename().string() + " + " + motion.filename().string();
            ASSERT_TRUE(c.result.status == 0 || c.result.status == 1) << pair << " crashed\n" << c.result.err;
            EXPECT_TRUE(c.result.status == 0 || !c.result.err.empty()) << pair;
            // The substr drops the final newline. With an empty error text size() - 1 wraps to the
            // largest size_t, and substr still returns an empty string.
            std::printf("%-60s %s\n", pair.c_str(),
                        c.result.status == 0 ? "created" : c.result.err.substr(0, c.result.err.size() - 1).c_str());
        }
}
