// The subset grid: a whole conversion of a model made of n hidden subset objects, one per
// cell of three key-shape rows, and of one object whose column number is the largest the
// converter takes. The cost should grow with cells + objects, not with their product.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "board/blackboard.h"
#include "driver/tomoriva.h"
#include "quietstdout.h"
#include "reading/mqo.h"

using namespace moriva;

namespace {

MqoObject keyShape(const std::string& name, float x) {
    MqoObject o;
    o.name = name;
    o.vertex = {{x, 0, 0}, {x, 1, 0}, {x, 0, 1}};
    MqoFace f;
    f.count = 3;
    f.V = {0, 1, 2};
    o.face = {f};
    return o;
}

Blackboard boardOf(std::vector<MqoObject> objects) {
    MqoMaterial white;
    white.col = {1, 1, 1, 1};
    Blackboard bb;
    bb.mqoFileName = "/m/model.mqo";
    bb.mqoDirectory = "/m";
    bb.mqo = std::make_unique<Mqo>(MqoScene{}, std::vector<MqoMaterial>{white}, std::move(objects),
                                   std::vector<MqoBlob>{});
    return bb;
}

void BM_SubsetRows(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<MqoObject> objects;
    for (int i = 0; i < n; ++i)
        objects.push_back(keyShape(format("subset[%d][%d]:k", 1 + i % 3, i / 3), static_cast<float>(i)));
    for (auto _ : state) {
        Blackboard bb = boardOf(objects);
        QuietStdout quiet;
        runKnowledgeSources(bb);
        benchmark::DoNotOptimize(bb.archive.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_SubsetRows)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WidestSubsetRow(benchmark::State& state) {
    for (auto _ : state) {
        Blackboard bb = boardOf({keyShape("subset[1][0]:a", 0), keyShape("subset[1][4096]:b", 1)});
        QuietStdout quiet;
        runKnowledgeSources(bb);
        benchmark::DoNotOptimize(bb.archive.size());
    }
}
BENCHMARK(BM_WidestSubsetRow)->Unit(benchmark::kMillisecond);

}  // namespace
