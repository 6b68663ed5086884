// The story checker on a generated story the size of an hour's reading: 1 000 waits in
// eleven stretches with a two-way choice between each two (1 024 paths). Every path is
// walked from the top, as the checker replays each, so a check runs about a million waits.
#include <benchmark/benchmark.h>

#include <string>

#include "check.h"
#include "script.h"

namespace {

// `choices` two-way choices, each option with a wait of its own, between stretches of
// plain waits; `waits` in all.
std::string generatedStory(int waits, int choices) {
    std::string text;
    const int branchWaits = choices;  // one on the branch taken after each choice
    const int stretch = (waits - branchWaits) / (choices + 1);
    int written = 0;
    for (int c = 0; c <= choices; ++c) {
        const int n = c == choices ? waits - branchWaits - written : stretch;
        text += "for i = 1, " + std::to_string(n) + " do\n  message(\"page \" .. i)\n  wait()\nend\n";
        written += n;
        if (c == choices) break;
        text += "if choice(\"left\", \"right\") == 1 then\n  message(\"left\")\nelse\n  message(\"right\")\nend\nwait()\n";
    }
    return text;
}

void BM_CheckGeneratedStory(benchmark::State& state) {
    const player::Story story("generated.lua", generatedStory(1000, 10));
    player::CheckLimits limits;
    for (auto _ : state) {
        player::Checker checker(story, limits);
        const player::CheckReport report = checker.check();
        benchmark::DoNotOptimize(report.paths);
        state.counters["paths"] = report.paths;
        state.counters["waits"] = report.waits;
        state.counters["faults"] = static_cast<double>(report.faults.size());
    }
}
BENCHMARK(BM_CheckGeneratedStory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
