// The story checker on a generated story the size of an hour's reading: 1 000 waits in
// eleven stretches with a two-way choice between each two (1 024 paths). Every path is
// walked from the top, as the checker replays each, so a check runs about a million waits.
// And an endless day loop with a choice a day, which the walk follows to its bound of steps.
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

// A day loop with a choice a day that never ends: one path to the bound of steps (half of
// them choices), where the walk stops.
void BM_CheckEndlessDays(benchmark::State& state) {
    const player::Story story("days.lua",
                              "local day = 0\nwhile true do\n  day = day + 1\n  message(\"Day \" .. day)\n  wait()\n"
                              "  choice(\"Work\", \"Rest\")\nend\n");
    player::CheckLimits limits;
    for (auto _ : state) {
        player::Checker checker(story, limits);
        const player::CheckReport report = checker.check();
        benchmark::DoNotOptimize(report.paths);
        state.counters["paths"] = report.paths;
        state.counters["waits"] = report.waits;
        state.counters["stopped_at_steps"] = report.stepLimitReached ? 1 : 0;
    }
}
BENCHMARK(BM_CheckEndlessDays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
