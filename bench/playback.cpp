// Motion playback costs per drawn frame: the model's "matrixArray" (every bone's matrix
// chained from the stored A, B, C up to the root, then the overrides) for the real skinned
// model, for single chains of bones (the deepest hierarchy a stored skeleton can have) and
// for a humanoid rig of 200 bones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/error.h"
#include "base/files.h"
#include "base/unicode.h"
#include "driver/tomoriva.h"
#include "model.h"
#include "package/package.h"
#include "package/zipex.h"
#include "quietstdout.h"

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

// A package of bones whose parents are given (parents[b] < b, the root's is -1), each bone
// starting at its parent's tail; 30 frames of identity matrices.
std::vector<uint8_t> riggedPackage(const std::vector<int>& parents) {
    const auto bones = static_cast<uint32_t>(parents.size());
    std::vector<Vector> tails;
    std::vector<uint8_t> bonesMember, relations;
    for (uint32_t b = 0; b < bones; ++b) {
        const int parent = parents[b];
        const Vector head = parent < 0 ? Vector() : tails[static_cast<size_t>(parent)];
        // Every tail a point of its own, so that only the parent's tail meets a head.
        const float k = static_cast<float>(b + 1);
        const Vector tail = head + Vector(0.25f * std::sin(k), 2, 0.25f * std::cos(k));
        tails.push_back(tail);
        const Vector side = head + Vector(0.5f, 0, 0);
        for (const Vector& p : {head, tail, side})
            for (const float f : {p.x, p.y, p.z}) {
                uint8_t word[4];
                std::memcpy(word, &f, 4);
                bonesMember.insert(bonesMember.end(), word, word + 4);
            }
        if (parent >= 0) relations.insert(relations.end(), {static_cast<uint8_t>(parent), static_cast<uint8_t>(b)});
    }
    MotionMatrix motion(bones, 30);
    for (uint32_t f = 0; f < 30; ++f)
        for (uint32_t b = 0; b < bones; ++b) motion.set(b, f, identity(), identity(), identity());
    ZipArchiveEx archive;
    archive.addFloats(member::vertexBuffer(0, 0), {}, 0, 0);
    archive.addMember(member::skeletonBones, bonesMember);
    archive.addMember(member::skeletonRelations, relations);
    archive.addMember(member::motionMatrix(0), motion.toBytes());
    return archive.toBytes();
}

void playRig(benchmark::State& state, const std::vector<int>& parents) {
    const PackageFile package(riggedPackage(parents));
    QuietStdout quiet;
    player::Model model(toUtf32(package.path()), false);
    playFrames(state, model);
}

// n bones, each hanging from the one before.
void BM_SkinningMatricesChain(benchmark::State& state) {
    std::vector<int> parents;
    for (int b = 0; b < state.range(0); ++b) parents.push_back(b - 1);
    playRig(state, parents);
}
BENCHMARK(BM_SkinningMatricesChain)->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// A 200-bone humanoid: hips, legs of five, a spine of six, neck and head, hair strands of
// up to six bones from the head, arms of four with five fingers of four. Bones are
// numbered depth-first, as a stored skeleton numbers them.
void BM_SkinningMatricesHumanoid(benchmark::State& state) {
    std::vector<int> parents;
    auto chain = [&](int from, int length) {
        for (int i = 0; i < length; ++i) {
            parents.push_back(from);
            from = static_cast<int>(parents.size()) - 1;
        }
        return from;
    };
    const int hips = chain(-1, 1);
    for (int leg = 0; leg < 2; ++leg) chain(hips, 5);
    const int chest = chain(hips, 6);
    const int head = chain(chest, 3);
    constexpr int kArmBones = 2 * (4 + 5 * 4);
    while (parents.size() + kArmBones < 200) chain(head, std::min(6, 200 - kArmBones - static_cast<int>(parents.size())));
    for (int arm = 0; arm < 2; ++arm) {
        const int hand = chain(chest, 4);
        for (int finger = 0; finger < 5; ++finger) chain(hand, 4);
    }
    playRig(state, parents);
}
BENCHMARK(BM_SkinningMatricesHumanoid)->Unit(benchmark::kMicrosecond);

}  // namespace
