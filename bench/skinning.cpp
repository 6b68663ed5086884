// Skinning costs: binding vertices to bones (every corner of a skin object runs the inside
// test of every anchor aimed at it) and the whole conversion of a real skinned model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "binding.h"
#include "error.h"
#include "skeleton.h"
#include "tomoriva.h"

using namespace moriva;

namespace {

constexpr int kGrid = 8;  // 8 x 8 = 64 bones
constexpr float kStep = 10;
constexpr size_t kCorners = 100000;

// A serpentine chain of 64 bones over an 8 x 8 grid in the plane z = 0, each bone with an
// anchor box around it, and 100 000 corners spread over the whole rig.
struct Rig {
    Skeleton skeleton;
    std::vector<Anchor> anchors;
    std::vector<Vector> corners;
};

Vector gridPoint(int k) {
    const int row = k / kGrid, column = row % 2 == 0 ? k % kGrid : kGrid - 1 - k % kGrid;
    return Vector(kStep * static_cast<float>(column), kStep * static_cast<float>(row), 0);
}

Rig makeRig() {
    std::vector<Bone> bones;
    std::vector<LineRelation> lines;
    std::vector<Anchor> anchors;
    for (int k = 0; k < kGrid * kGrid; ++k) {
        const Vector head = gridPoint(k);
        // The last bone runs on past the grid's last point.
        const Vector tail = k + 1 < kGrid * kGrid ? gridPoint(k + 1) : head + Vector(0, kStep, 0);
        const std::string name = "bone" + std::to_string(k);
        bones.emplace_back(name, head, tail, head + Vector(0, 0, 1));
        // A box around the bone, 4 units wider on every side.
        const float x0 = std::min(head.x, tail.x) - 4, x1 = std::max(head.x, tail.x) + 4;
        const float y0 = std::min(head.y, tail.y) - 4, y1 = std::max(head.y, tail.y) + 4;
        const Vector c[8] = {Vector(x0, y0, -4), Vector(x1, y0, -4), Vector(x0, y1, -4), Vector(x1, y1, -4),
                             Vector(x0, y0, 4),  Vector(x1, y0, 4),  Vector(x0, y1, 4),  Vector(x1, y1, 4)};
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        std::vector<Vector> triangles;
        for (const auto& q : quads)
            for (const int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) triangles.push_back(c[i]);
        anchors.emplace_back(std::move(triangles), name);
    }
    Rig rig{Skeleton(std::move(bones), std::move(lines)), std::move(anchors), {}};
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> x(-5, 75), y(-5, 85), z(-3, 3);
    for (size_t i = 0; i < kCorners; ++i) rig.corners.emplace_back(x(random), y(random), z(random));
    return rig;
}

void BM_BindGeneratedRig(benchmark::State& state) {
    const Rig rig = makeRig();
    const BoneBinder binder(rig.skeleton);
    for (auto _ : state) {
        float sum = 0;
        for (const Vector& p : rig.corners) {
            const BoneIndices bones = binder.indices(rig.anchors, p);
            sum += binder.weight(bones, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCorners));
    state.counters["bones"] = static_cast<double>(rig.skeleton.bones().size());
    state.counters["anchors"] = static_cast<double>(rig.anchors.size());
}
BENCHMARK(BM_BindGeneratedRig)->Unit(benchmark::kMillisecond);

// The real model with its motion, converted in memory (no package file is written).
void BM_ConvertDsan(benchmark::State& state) {
    const std::filesystem::path root(MORIVA_REALWORLD_DIR);
    const std::filesystem::path model = root / "mqo" / "mqo_loader__dsan.mqo";
    const std::filesystem::path motion = root / "mkm" / "derived__normal1_flat.mkm";
    if (!std::filesystem::exists(model) || !std::filesystem::exists(motion)) {
        state.SkipWithError("the real-world models are absent");
        return;
    }
    for (auto _ : state) {
        Blackboard bb;
        bb.mqoFileName = model.string();
        bb.mkmFileName = motion.string();
        bb.mqoDirectory = model.parent_path().string();
        try {
            runKnowledgeSources(bb);
        } catch (const Error& e) {
            state.SkipWithError(e.what());
            return;
        }
        if (bb.archive.empty()) {
            state.SkipWithError("the conversion wrote no package");
            return;
        }
        benchmark::DoNotOptimize(bb.archive.data());
    }
}
BENCHMARK(BM_ConvertDsan)->Unit(benchmark::kMillisecond);

}  // namespace
