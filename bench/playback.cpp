// Motion playback costs per drawn frame: the model's "matrixArray" (every bone's matrix
// chained from the stored A, B, C up to the root, then the overrides) for the real skinned
// model, and for single chains of bones, where the chain walk makes the cost grow with the
// square of the depth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "error.h"
#include "files.h"
#include "model.h"
#include "quietstdout.h"
#include "tomoriva.h"
#include "unicode.h"
#include "zipex.h"

using namespace moriva;

namespace {

// A package file in the temporary directory, removed with the object.
class PackageFile {
public:
    explicit PackageFile(const std::vector<uint8_t>& bytes)
        : path_((std::filesystem::temp_directory_path() /
                 ("moriva-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".mrv"))
                    .string()) {
        writeFileReplacing(path_, bytes);
    }
    ~PackageFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

void playFrames(benchmark::State& state, player::Model& model) {
    player::MotionIterator& it = *model.motionIterator();
    const uint32_t frames = it.frameLength();
    for (auto _ : state) {
        it.setFrame((it.frame() + 1) % frames);
        benchmark::DoNotOptimize(model.skinningMatrices().data());
    }
    state.counters["bones"] = model.boneLength();
}

void BM_SkinningMatricesDsan(benchmark::State& state) {
    const std::filesystem::path root(MORIVA_REALWORLD_DIR);
    const std::filesystem::path mqo = root / "mqo" / "mqo_loader__dsan.mqo";
    const std::filesystem::path mkm = root / "mkm" / "derived__normal1_flat.mkm";
    if (!std::filesystem::exists(mqo) || !std::filesystem::exists(mkm)) {
        state.SkipWithError("the real-world models are absent");
        return;
    }
    Blackboard bb;
    bb.mqoFileName = mqo.string();
    bb.mkmFileName = mkm.string();
    bb.mqoDirectory = mqo.parent_path().string();
    QuietStdout quiet;
    runKnowledgeSources(bb);
    const PackageFile package(bb.archive.toBytes());
    player::Model model(toUtf32(package.path()), false);
    playFrames(state, model);
}
BENCHMARK(BM_SkinningMatricesDsan)->Unit(benchmark::kMicrosecond);

// n bones, each hanging from the one before; 30 frames of identity matrices.
void BM_SkinningMatricesChain(benchmark::State& state) {
    const auto bones = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> bonesMember, relations;
    for (uint32_t b = 0; b < bones; ++b) {
        const float y = 2.0f * static_cast<float>(b);
        for (const float f : {0.0f, y, 0.0f, 0.0f, y + 2, 0.0f, 0.5f, y, 0.0f}) {
            uint8_t word[4];
            std::memcpy(word, &f, 4);
            bonesMember.insert(bonesMember.end(), word, word + 4);
        }
        if (b + 1 < bones) relations.insert(relations.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(b + 1)});
    }
    MotionMatrix motion(bones, 30);
    for (uint32_t f = 0; f < 30; ++f)
        for (uint32_t b = 0; b < bones; ++b) motion.set(b, f, identity(), identity(), identity());
    ZipArchiveEx archive;
    archive.addFloats("vertex_buffer[0][0]", {}, 0, 0);
    archive.addMember("skeleton_bones", bonesMember);
    archive.addMember("skeleton_relations", relations);
    archive.addMember("motion_matrix[0]", motion.toBytes());
    const PackageFile package(archive.toBytes());
    QuietStdout quiet;
    player::Model model(toUtf32(package.path()), false);
    playFrames(state, model);
}
BENCHMARK(BM_SkinningMatricesChain)->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
