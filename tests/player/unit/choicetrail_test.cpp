// The trail of choices a fault of `player --check` names: short trails as they are, runs of
// one option counted, a long trail shortened to its ends.
#include <gtest/gtest.h>

#include "check.h"

namespace {

// Parentheses matter here: braces would take the two numbers as the elements themselves.
std::vector<uint32_t> repeated(uint32_t option, size_t times) { return std::vector<uint32_t>(times, option); }

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives 0, 1, 0, 1 and so on: no two neighbours are alike, so there are as many runs as options.
std::vector<uint32_t> alternating(size_t length) {
    std::vector<uint32_t> options;
    for (size_t i = 0; i < length; ++i) options.push_back(static_cast<uint32_t>(i % 2));
    return options;
}

}  // namespace

// Options count from 0 and the trail from 1, so {1, 0, 2} reads 2, 1, 3. In the last case the five
// zeros join the alternation's first 0 in a run of 6, and the seven ones join its last 1 in a run
// of 8. That makes 30 runs: eight are kept at each end, and the 14 between them are single
// choices.
TEST(ChoiceTrail, RunsAreCountedAndLongTrailsKeepTheirEnds) {
    const struct {
        const char* what;
        std::vector<uint32_t> options;
        const char* trail;
    } cases[] = {
        {"none", {}, ""},
        {"a few", {1, 0, 2}, "2, 1, 3"},
        {"three alike stay written out", {0, 0, 0, 1}, "1, 1, 1, 2"},
        {"four alike are counted", {0, 0, 0, 0, 1}, "1 ×4, 2"},
        {"thousands, grouped", joined({repeated(0, 4000), {1}}), "1 ×4 000, 2"},
        {"an option of two digits", joined({{11}, repeated(11, 99'999)}), "12 ×100 000"},
        {"seventeen runs are all shown", alternating(17), "1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1"},
        {"more keep eight at each end", alternating(50'000),
         "1, 2, 1, 2, 1, 2, 1, 2, … 49 984 more …, 1, 2, 1, 2, 1, 2, 1, 2"},
        {"the ends keep their counts", joined({repeated(0, 5), alternating(30), repeated(1, 7)}),
         "1 ×6, 2, 1, 2, 1, 2, 1, 2, … 14 more …, 1, 2, 1, 2, 1, 2, 1, 2 ×8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(player::choiceTrail(c.options), c.trail);
    }
}
