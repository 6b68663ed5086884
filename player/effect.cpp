/*
 * Runs two animations that count calls instead of reading a clock. `EffectBox` checks on each draw
 * that its effect is alive before executing it, so the strip advances only when it is really
 * drawn. `Morph` moves by switching subset visibility in the model and leaves the drawing to the
 * model itself.
 */
#include "effect.h"

#include <utility>

namespace player {

const std::u32string Effect::shader = U"effect";
const std::u32string Effect::vertexBuffer = U"effect.zip\\vertex_buffer";

Effect::Effect(std::u32string texture, uint32_t frameCount) : texture_(std::move(texture)), frameCount_(frameCount) {}

void Effect::execute(zek::WrLayers& r) {
    r.depthTestWriting(false, false);
    r.cullingEnableFront(false, true);
    r.modelView(modelView);
    r.projection(projection);
    r.setShaderVector(shader, "color", Vector(1, 1, 1, 1));
    // The current frame's part of the strip, in texture coordinates.
    const auto count = static_cast<float>(frameCount_);
    // With 4 frames, frame 2 gives x = 0.5 and width = 0.25. An effect of 0 frames is never alive,
    // so the box drops it before this division.
    r.setShaderFloat(shader, "x", static_cast<float>(frame_) / count);
    r.setShaderFloat(shader, "width", 1 / count);
    r.setShaderInt(shader, "texture0", 0);
    r.drawPcnt(shader, vertexBuffer, texture_, U"", U"", U"");
    // Counted after the draw, so frame 0 also gets its full six draws; a strip of 4 frames lasts
    // 24.
    if (++tick_ == ticksPerFrame) {
        ++frame_;
        tick_ = 0;
    }
}

EffectBox::EffectBox(Key key, std::u32string texture, uint32_t frameCount, const Matrix& modelView)
    : Control(key), effect_(std::make_shared<Effect>(std::move(texture), frameCount)) {
    effect_->modelView = modelView;
}

void EffectBox::draw() {
    if (!effect_) return;
    if (!effect_->isAlive()) {
        detach();
        effect_.reset();
        return;
    }
    if (zek::WrLayers* r = currentResources()) effect_->execute(*r);
}

Morph::Morph(_Model& model, uint32_t number, float rate, float duration, uint32_t seed)
    : model_(model), row_(number + 2), startChance_(rate / 16.666666f), duration_(duration), random_(seed) {}

Morph::~Morph() {
    // The destructor asks `exists` first because `setVisible` throws for a missing cell, and an
    // exception leaving a destructor ends the program.
    const std::unique_ptr<Subset> shown = model_.subset(row_, column_);
    if (shown->exists()) shown->setVisible(false);
}

void Morph::step() {
    if (!playing_) {
        // A 32-bit draw over 2^32: uniform in [0, 1).
        const double u = static_cast<double>(random_()) / 4294967296.0;
        if (u < startChance_) {
            playing_ = true;
            time_ = 0;
        }
    }
    if (!playing_) return;
    // Hidden before `column_` changes, while it still names the subset on show.
    model_.subset(row_, column_)->setVisible(false);
    time_ += 1 / stepsPerSecond;
    const uint32_t length = model_.xLength(row_);
    // With 4 subsets over 0.5 seconds, step 16 has time 0.267 and shows subset 2.
    column_ = static_cast<uint32_t>(time_ / duration_ * static_cast<float>(length));
    if (column_ >= length) {
        playing_ = false;
        column_ = 0;
    }
    model_.subset(row_, column_)->setVisible(true);
}

}  // namespace player
