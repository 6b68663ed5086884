// The two small animations of the stage: an effect strip shown on a rectangle frame by
// frame, in a control that removes itself when the strip is over, and a morph that now
// and then plays one morph row of a model as a short flip-book.
//
// Threads: effects, effect boxes and morphs are made on the scenario thread while it holds
// a `SceneLock` on the window; from then on the window thread draws and steps them (the
// effect box's `draw`, the model box's `draw` calling `Morph::step`), with the scene mutex
// held. The scenario thread touches them again (destroying a morph, reading an effect)
// only under a `SceneLock`. None of them takes a lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "control.h"
#include "model.h"
#include "wr.h"

namespace player {

// A strip of `frameCount` equally wide frames in one texture, shown on the unit rectangle
// of "effect.zip\vertex_buffer" through the program "effect", each frame for
// `ticksPerFrame` window frames.
class Effect : public zek::TerminableCommand {
public:
    static constexpr uint32_t ticksPerFrame = 6;
    static const std::u32string shader;
    static const std::u32string vertexBuffer;

    Effect(std::u32string texture, uint32_t frameCount);
    // Draws the current frame of the strip and moves on one tick.
    void execute(zek::WrLayers& resources) override;
    // Until the last frame has had its ticks.
    bool isAlive() override { return frame_ < frameCount_; }

    uint32_t frame() const { return frame_; }
    const std::u32string& texture() const { return texture_; }

    Matrix modelView = moriva::identity();
    Matrix projection = moriva::identity();

private:
    std::u32string texture_;
    uint32_t frameCount_;
    uint32_t frame_ = 0;
    uint32_t tick_ = 0;
};

// Draws its effect while it is alive; in the first frame after, it detaches itself.
class EffectBox : public Control {
public:
    EffectBox(Key key, std::u32string texture, uint32_t frameCount, const Matrix& modelView);
    void draw() override;
    // Until it has let the effect go.
    bool animates() const override { return effect_ != nullptr; }
    // Null once the box has let the effect go.
    const std::shared_ptr<Effect>& effect() const { return effect_; }

private:
    std::shared_ptr<Effect> effect_;
};

// Animates row `number` + 2 of a model: when idle, each step starts a playing with the
// chance rate / 16.666666; a playing shows the row's subsets one after another, one at a
// time, over `duration` seconds (at 60 steps a second) and ends showing subset 0, which
// stays until the next playing. The morph refers to the model, which must outlive it.
class Morph {
public:
    // The steps a second the timing assumes.
    static constexpr float stepsPerSecond = 60;

    // `seed` seeds the generator behind the start test (a fixed seed repeats the starts).
    Morph(_Model& model, uint32_t number, float rate, float duration, uint32_t seed = std::random_device{}());
    // Hides the subset the morph shows.
    ~Morph();
    Morph(const Morph&) = delete;
    Morph& operator=(const Morph&) = delete;

    // Once per drawn frame of the model's box. A row the model does not have is an `Error`
    // ("Subset[y][x] is null") as soon as a playing starts.
    void step();

    uint32_t row() const { return row_; }
    uint32_t column() const { return column_; }
    bool isPlaying() const { return playing_; }
    float startChance() const { return startChance_; }
    // Whether a step may change what it shows: while playing, or idle with a chance to start.
    bool animates() const { return playing_ || startChance_ > 0; }

private:
    _Model& model_;
    uint32_t row_;
    uint32_t column_ = 0;
    float startChance_;
    float duration_;
    bool playing_ = false;
    float time_ = 0;
    std::mt19937 random_;
};

}  // namespace player
