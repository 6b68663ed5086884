// Morphs stepping over a model's morph row, without a window: which subset each step
// shows, when a playing starts, and what a morph hides when it goes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/error.h"
#include "base/unicode.h"
#include "effect.h"
#include "model.h"
#include "modelfixture.h"
#include "support.h"

using namespace player;

namespace {

// The subsets of row 2 that are visible, as a list of columns.
std::vector<uint32_t> shown(Model& model) {
    std::vector<uint32_t> columns;
    for (uint32_t x = 0; x < model.xLength(2); ++x)
        if (model.subset(2, x)->isVisible()) columns.push_back(x);
    return columns;
}

class MorphTest : public ::testing::Test {
protected:
    void SetUp() override { model = std::make_unique<Model>(moriva::toUtf32(modeltest::writeMorphPackage(dir.path().string())), false); }

    testing_support::TempDir dir;
    std::unique_ptr<Model> model;
};

// A rate whose start chance is above 1: every idle step starts a playing.
constexpr float always = 17;

}  // namespace

TEST_F(MorphTest, PlaysTheRowInOrderAndEndsOnItsFirstSubset) {
    ASSERT_EQ(model->xLength(2), 10u);
    Morph morph(*model, 0, always, 0.5f);
    EXPECT_EQ(morph.row(), 2u);
    EXPECT_TRUE(shown(*model).empty()) << "morph rows start hidden";
    // At 60 steps a second a playing of 0.5 s takes 30 steps: step k shows subset k / 3,
    // truncated, give or take the single-float sum of the 1/60 s steps at a boundary.
    std::vector<uint32_t> sequence;
    int steps = 0;
    do {
        morph.step();
        ++steps;
        const std::vector<uint32_t> columns = shown(*model);
        ASSERT_EQ(columns.size(), 1u) << "one subset at a time, step " << steps;
        if (morph.isPlaying()) sequence.push_back(columns[0]);
    } while (morph.isPlaying() && steps < 40);
    EXPECT_FALSE(morph.isPlaying());
    EXPECT_NEAR(steps, 30, 1);
    EXPECT_EQ(shown(*model), std::vector<uint32_t>{0}) << "the end shows subset 0";
    for (size_t i = 0; i < sequence.size(); ++i) {
        const auto k = static_cast<uint32_t>(i + 1);
        EXPECT_TRUE(sequence[i] == k / 3 || sequence[i] + 1 == k / 3) << "step " << k << ": " << sequence[i];
        if (i > 0) {
            EXPECT_LE(sequence[i] - sequence[i - 1], 1u) << "in order, step " << k;
        }
    }
    EXPECT_EQ(sequence.front(), 0u);
    EXPECT_EQ(sequence.back(), 9u);
    // With a start chance of 1 or more it starts again in the very next step.
    morph.step();
    EXPECT_TRUE(morph.isPlaying());
}

TEST_F(MorphTest, StartsAtRandomWithTheRatesChance) {
    Morph never(*model, 0, 0, 0.5f);
    for (int step = 0; step < 1000; ++step) never.step();
    EXPECT_FALSE(never.isPlaying());
    EXPECT_TRUE(shown(*model).empty());
    EXPECT_FLOAT_EQ(Morph(*model, 0, 0.4f, 0.5f).startChance(), 0.024f);

    // The same seed gives the same starts; over many idle steps the share of starts is the
    // chance (0.024 for a rate of 0.4). A playing that starts is stopped at once by making
    // a new morph, so that every step is an idle one.
    auto starts = [&](uint32_t seed) {
        std::vector<int> at;
        auto morph = std::make_unique<Morph>(*model, 0, 0.4f, 0.5f, seed);
        for (int step = 0; step < 20000; ++step) {
            morph->step();
            if (!morph->isPlaying()) continue;
            at.push_back(step);
            morph = std::make_unique<Morph>(*model, 0, 0.4f, 0.5f, seed + static_cast<uint32_t>(step) + 1);
        }
        return at;
    };
    const std::vector<int> first = starts(7);
    EXPECT_EQ(starts(7), first);
    EXPECT_NE(starts(8), first);
    EXPECT_NEAR(static_cast<double>(first.size()) / 20000, 0.024, 0.005);
}

TEST_F(MorphTest, DestructionHidesWhatTheMorphShows) {
    {
        Morph morph(*model, 0, always, 0.5f);
        for (int step = 0; step < 10; ++step) morph.step();
        ASSERT_EQ(shown(*model), std::vector<uint32_t>{morph.column()});
        ASSERT_NE(morph.column(), 0u);
    }
    EXPECT_TRUE(shown(*model).empty()) << "a playing morph hides its subset";
    {
        Morph morph(*model, 0, always, 0.1f);
        do morph.step();
        while (morph.isPlaying());
        ASSERT_EQ(shown(*model), std::vector<uint32_t>{0});
    }
    EXPECT_TRUE(shown(*model).empty()) << "an idle morph that has played hides subset 0";
}

TEST_F(MorphTest, ARowTheModelLacksFailsWhenAPlayingStarts) {
    Morph missing(*model, 1, always, 0.5f);  // row 3; the package has rows 0 to 2
    EXPECT_EQ(missing.row(), 3u);
    try {
        missing.step();
        ADD_FAILURE() << "no error";
    } catch (const moriva::Error& e) {
        EXPECT_STREQ(e.what(), "Subset[3][0] is null");
    }
}
