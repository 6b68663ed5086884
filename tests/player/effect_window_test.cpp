// Effect boxes in the real control tree: the strip's frames in turn, six window frames
// each, through the staged "effect" program and effect.zip, and the box going once the
// strip is over.
#include <gtest/gtest.h>

#include <future>

#include "controlfixture.h"
#include "effect.h"
#include "modelfixture.h"
#include "support.h"

using namespace controltest;
using namespace player;

namespace {

// Counts its draws.
class CountedEffectBox : public EffectBox {
public:
    using EffectBox::EffectBox;
    void draw() override {
        ++draws;
        EffectBox::draw();
    }
    int draws = 0;
};

// What one frame showed: the left and right quarter of the box's rectangle.
struct Sample {
    int draws;
    Rgba left, right;
    bool linked;
    bool hasEffect;
};

}  // namespace

TEST_F(ControlTest, EffectBoxShowsTheStripFrameByFrameThenGoes) {
    modeltest::copyStage(std::filesystem::current_path().string());
    EXPECT_EQ(testing_support::independentReadersFault("effect.zip"), "");
    const auto listing = testing_support::readZipWithPython("effect.zip");
    ASSERT_TRUE(listing.ok) << listing.error;
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_EQ(listing.members[0].name, "vertex_buffer");
    EXPECT_EQ(listing.members[0].data.size(), 8u + 6 * 48) << "six vertices of 12 floats";

    // Four frames, each two pixels wide: a left and a right colour.
    const uint32_t colours[8] = {0xff0000ff, 0xff00ff00, 0xffff0000, 0xffffffff,
                                 0xff00ffff, 0xffffff00, 0xffff00ff, 0xff808080};
    std::vector<uint32_t> strip;
    for (int row = 0; row < 2; ++row) strip.insert(strip.end(), colours, colours + 8);
    testing_support::writeTga(path("strip.tga"), 8, 2, strip);
    auto rgba = [](uint32_t w) {
        return Rgba{static_cast<int>(w & 255), static_cast<int>(w >> 8 & 255), static_cast<int>(w >> 16 & 255), 255};
    };

    ControlWindow window;
    std::shared_ptr<CountedEffectBox> box;
    std::vector<Sample> samples;
    std::promise<void> finished;
    // Runs after every draw of the tree from the box's first one on, for 30 frames.
    std::function<void()> sample = [&] {
        const std::vector<uint32_t> pixels = currentResources()->readBackBuffer();
        samples.push_back({box->draws, at(pixels, -0.25f, 0), at(pixels, 0.25f, 0), box->parent() != nullptr,
                           box->effect() != nullptr});
        if (samples.size() < 30) window.hook().afterNextDraw(sample);
        else finished.set_value();
    };
    window.afterNextDraw([&] {
        box = make<CountedEffectBox>(*window.root(), U"strip.tga", 4u, rectMatrix({-0.5f, -0.5f, 1, 1}));
        window.hook().afterNextDraw(sample);
    });
    std::future<void> done = finished.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const int draw = static_cast<int>(i) + 1;
        if (draw <= 24) {
            // x = 0, 0.25, 0.5, 0.75 and width 0.25: frame (draw - 1) / 6 of the strip.
            const int frame = (draw - 1) / 6;
            EXPECT_EQ(s.draws, draw);
            EXPECT_TRUE(zektest::near(s.left, rgba(colours[2 * frame]), 3)) << "draw " << draw << ": " << s.left;
            EXPECT_TRUE(zektest::near(s.right, rgba(colours[2 * frame + 1]), 3)) << "draw " << draw << ": " << s.right;
            EXPECT_TRUE(s.linked && s.hasEffect) << "draw " << draw;
        } else {
            // The 25th draw finds the strip over: the box detaches, draws nothing and is
            // collected at the end of that frame, so it is not drawn again.
            EXPECT_EQ(s.draws, 25) << "draw " << draw;
            EXPECT_EQ(s.left, (Rgba{0, 0, 0, 255})) << "draw " << draw;
            EXPECT_FALSE(s.linked || s.hasEffect) << "draw " << draw;
        }
    }
}
