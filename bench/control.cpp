// What the control tree costs the window thread per frame, apart from drawing: building
// and sorting the draw list and the collection pass, over trees of plain controls. Both
// walk the whole network every frame, and the collection asks every node for its root.
//
//   build/bin/bench_control
#include <benchmark/benchmark.h>

#include "control.h"

namespace {

using player::Control;

// n controls under the root, each with up to four children, breadth first: a tree about
// as deep as the scenario's (view, layer, area, panel, line).
void buildTree(Control& root, int n) {
    std::vector<std::shared_ptr<Control>> made{root.self()};
    for (int i = 0; i < n; ++i) made.push_back(player::make<Control>(*made[static_cast<size_t>(i) / 4]));
}

void TreeFrame(benchmark::State& state) {
    player::RootHook hook(player::RootControl::create(nullptr));
    player::RootControl& root = *hook.root();
    buildTree(root, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        root.draw();
        root.collect();
    }
    state.counters["controls"] = static_cast<double>(state.range(0));
}
BENCHMARK(TreeFrame)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
