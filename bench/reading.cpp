// What a message costs before it shows: measuring its characters on the font thread and
// breaking them into lines (a page, a long text, a hundred thousand characters), and
// rendering the three lines of a page into text textures. The font thread needs no
// display.
//
//   build/bin/bench_reading
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "linebreak.h"
#include "sdlttf.h"

namespace {

std::u32string englishOf(size_t length) {
    std::u32string text;
    while (text.size() < length) text += U"the quick brown fox jumps over the lazy dog while three friends wait ";
    return text.substr(0, length);
}

std::u32string japaneseOf(size_t length) {
    std::u32string text;
    while (text.size() < length) text += U"吾輩は猫である。名前はまだ無い。「どこで生れたか」とんと見当がつかぬ、";
    return text.substr(0, length);
}

// The message area's default wrap width.
constexpr int32_t wrapPixels = 448;

void layout(benchmark::State& state, const std::u32string& text) {
    zek::SdlTtfThread font;
    font.advances(text);  // the font opened, every character measured once
    size_t lines = 0;
    for (auto _ : state) {
        // As the player lays a message out: broken by the advances, each line measured as
        // drawn.
        const std::vector<std::u32string> broken = zek::breakLinesToFit(
            text, wrapPixels, [&](const std::u32string& t) { return font.advances(t); },
            [&](const std::u32string& t) { return font.width(t); });
        lines = broken.size();
        benchmark::DoNotOptimize(broken.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void LayoutEnglish600(benchmark::State& state) { layout(state, englishOf(600)); }
void LayoutJapanese300(benchmark::State& state) { layout(state, japaneseOf(300)); }
void LayoutEnglish100000(benchmark::State& state) { layout(state, englishOf(100000)); }

// The three lines of a page rendered, as the window thread asks for a page's textures.
void RenderPage(benchmark::State& state) {
    zek::SdlTtfThread font;
    const std::u32string text = japaneseOf(300);
    const std::vector<std::u32string> lines = zek::breakLines(text, font.advances(text), wrapPixels);
    for (auto _ : state)
        for (size_t i = 0; i < 3; ++i) benchmark::DoNotOptimize(font.render(lines[i]).data());
}

}  // namespace

BENCHMARK(LayoutEnglish600)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutJapanese300)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutEnglish100000)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderPage)->Unit(benchmark::kMillisecond);
