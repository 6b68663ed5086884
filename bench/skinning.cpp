// Skinning costs: binding vertices to bones (every corner of a skin object runs the inside
// test of every anchor aimed at it) and the whole conversion of a real skinned model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/error.h"
#include "driver/tomoriva.h"
#include "model/skeleton.h"
#include "quietstdout.h"
#include "reading/mqo.h"
#include "walk/binding.h"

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

// The bone and its anchor box (4 units wider on every side) for rig bone k.
struct RigBone {
    Vector head, tail;
    Float3 lo, hi;
};
RigBone rigBone(int k) {
    RigBone b;
    b.head = gridPoint(k);
    // The last bone runs on past the grid's last point.
    b.tail = k + 1 < kGrid * kGrid ? gridPoint(k + 1) : b.head + Vector(0, kStep, 0);
    b.lo = {std::min(b.head.x, b.tail.x) - 4, std::min(b.head.y, b.tail.y) - 4, -4};
    b.hi = {std::max(b.head.x, b.tail.x) + 4, std::max(b.head.y, b.tail.y) + 4, 4};
    return b;
}

Rig makeRig() {
    std::vector<Bone> bones;
    std::vector<Anchor> anchors;
    for (int k = 0; k < kGrid * kGrid; ++k) {
        const RigBone b = rigBone(k);
        const std::string name = "bone" + std::to_string(k);
        bones.emplace_back(name, b.head, b.tail, b.head + Vector(0, 0, 1));
        const Vector c[8] = {Vector(b.lo.x, b.lo.y, b.lo.z), Vector(b.hi.x, b.lo.y, b.lo.z),
                             Vector(b.lo.x, b.hi.y, b.lo.z), Vector(b.hi.x, b.hi.y, b.lo.z),
                             Vector(b.lo.x, b.lo.y, b.hi.z), Vector(b.hi.x, b.lo.y, b.hi.z),
                             Vector(b.lo.x, b.hi.y, b.hi.z), Vector(b.hi.x, b.hi.y, b.hi.z)};
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        std::vector<Vector> triangles;
        for (const auto& q : quads)
            for (const int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) triangles.push_back(c[i]);
        anchors.emplace_back(std::move(triangles), name);
    }
    Rig rig{Skeleton(std::move(bones), {}), std::move(anchors), {}};
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> x(-5, 75), y(-5, 85), z(-3, 3);
    for (size_t i = 0; i < kCorners; ++i) rig.corners.emplace_back(x(random), y(random), z(random));
    return rig;
}

// The same rig as a model: the bone object, one anchor object with a box per bone, and a
// skin object that is a grid of quads over the rig, 6 corners a quad, 99 846 corners.
int32_t addVertex(MqoObject& object, float x, float y, float z) {
    object.vertex.push_back({x, y, z});
    return static_cast<int32_t>(object.vertex.size()) - 1;
}

void addFace(MqoObject& object, std::vector<int32_t> corners, int32_t material) {
    MqoFace face;
    face.count = static_cast<int32_t>(corners.size());
    face.V = std::move(corners);
    face.M = material;
    object.face.push_back(std::move(face));
}

std::unique_ptr<Mqo> makeRigModel() {
    std::vector<MqoMaterial> materials(1);  // the skin's, without texture
    MqoObject rig, anchor, skin;
    rig.name = "bone:rig";
    anchor.name = "anchor|body";
    skin.name = "sdef:body";
    skin.visible = 15;
    for (int k = 0; k < kGrid * kGrid; ++k) {
        const RigBone b = rigBone(k);
        MqoMaterial m;
        m.name = "bone" + std::to_string(k);
        materials.push_back(m);
        const int32_t material = static_cast<int32_t>(materials.size()) - 1;
        const Vector side = b.head + Vector(0, 0, 1);
        addFace(rig, {addVertex(rig, b.head.x, b.head.y, b.head.z), addVertex(rig, b.tail.x, b.tail.y, b.tail.z),
                      addVertex(rig, side.x, side.y, side.z)},
                material);
        int32_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = addVertex(anchor, i & 1 ? b.hi.x : b.lo.x, i & 2 ? b.hi.y : b.lo.y, i & 4 ? b.hi.z : b.lo.z);
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) addFace(anchor, {v[q[0]], v[q[1]], v[q[2]], v[q[3]]}, material);
    }
    // 129 x 129 quads over x in [-5, 75], y in [-5, 85], slightly wavy in z.
    constexpr int kCells = 129;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            addVertex(skin, -5 + 80.0f * static_cast<float>(i) / kCells, -5 + 90.0f * static_cast<float>(j) / kCells,
                      static_cast<float>((i + j) % 5) - 2);
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const int32_t a = j * (kCells + 1) + i;
            addFace(skin, {a, a + 1, a + kCells + 2, a + kCells + 1}, 0);
        }
    return std::make_unique<Mqo>(MqoScene{}, std::move(materials),
                                 std::vector<MqoObject>{std::move(rig), std::move(anchor), std::move(skin)},
                                 std::vector<MqoBlob>{});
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

// The index and weight steps over the rig as a model, as the converter runs them.
void BM_SkinningStepsOnGeneratedRig(benchmark::State& state) {
    Blackboard bb;
    bb.mqo = makeRigModel();
    bb.skeleton = std::make_unique<Skeleton>(*bb.mqo);
    bb.textureFileName = {{""}};
    const size_t corners = bb.mqo->objects()[2].face.size() * 6;
    const VertexBuffer unbound(12, std::vector<float>(12 * corners, 0));
    for (auto _ : state) {
        bb.vertexBuffer = {{unbound}};
        QuietStdout quiet;
        MatrixIndexExtractor(bb).execute();
        WeightExtractor(bb).execute();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corners));
    state.counters["corners"] = static_cast<double>(corners);
    state.counters["vertices"] = static_cast<double>(bb.mqo->objects()[2].vertex.size());
}
BENCHMARK(BM_SkinningStepsOnGeneratedRig)->Unit(benchmark::kMillisecond);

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
            QuietStdout quiet;
            runKnowledgeSources(bb);
        } catch (const Error& e) {
            state.SkipWithError(e.what());
            return;
        }
        if (bb.archive.empty()) {
            state.SkipWithError("the conversion wrote no package");
            return;
        }
        benchmark::DoNotOptimize(bb.archive);
    }
}
BENCHMARK(BM_ConvertDsan)->Unit(benchmark::kMillisecond);

}  // namespace
