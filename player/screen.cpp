#include "screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "error.h"
#include "unicode.h"

namespace player {

using moriva::Error;
using moriva::toUtf8;

namespace {

const Vector white{1, 1, 1, 1};

}  // namespace

void trace(const std::string& line) {
    static const bool on = std::getenv("MORIVA_TRACE") != nullptr;
    if (!on) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ---- MessageBox, Background, TextArea

MessageBox::MessageBox(Key key, std::u32string text) : Canvas(key), initialText_(std::move(text)) {}

void MessageBox::build() {
    Canvas::build();
    modelView = rectMatrix({-1, -0.05f, 2, 0.1f});
    color = {0, 1, 0, 0.4f};
    text_ = make<StaticText>(*this);
    text_->modelView = textMatrix({-0.5f, -0.05f, 0, 0.1f});
    text_->text = initialText_;
    text_->color = white;
    trace("banner " + toUtf8(initialText_));
}

void MessageBox::draw() {
    // Drawn on its last frame too; the collection removes it right after.
    if (++frames_ > shownFrames) detach();
    Canvas::draw();
}

void Background::build() {
    ImageBox::build();
    modelView = rectMatrix({-1, -1, 2, 2});
    color = white;
}

void Background::show(const std::u32string& name, float seconds) {
    if (seconds > 0 && name != image) {
        previous_ = image;
        mix_ = Glide(Vector(0, 0, 0, 0));
        mix_.start(Vector(1, 0, 0, 0), seconds, StageClock::now());
    } else {
        previous_.clear();
        mix_ = Glide(Vector(1, 0, 0, 0));
    }
    image = name;
}

void Background::draw() {
    const float t = mix_.at(StageClock::now()).x;
    if (t >= 1) previous_.clear();
    if (previous_.empty()) {
        ImageBox::draw();
        return;
    }
    // The old picture stays whole under the new one, which covers more and more of it;
    // when there is no new picture, the old one fades out over black.
    applyState();
    zek::WrLayers& r = *currentResources();
    r.drawTexture(previous_, image.empty() ? Vector(1, 1, 1, 1 - t) : white);
    if (!image.empty()) r.drawTexture(image, Vector(1, 1, 1, t));
}

void TextArea::build() {
    panel_ = make<Canvas>(*this);
    panel_->modelView = rectMatrix({-0.7f, -0.8f, 1.6f, 0.5f});
    panel_->color = {0, 0, 0, 0.5f};
    for (size_t i = 0; i < lineCount; ++i) {
        auto line = make<StaticText>(*this);
        line->modelView = textMatrix({-0.6f, -0.5f - 0.1f * static_cast<float>(i), 1.6f, 0.1f});
        line->color = white;
        lines_.push_back(std::move(line));
    }
}

void TextArea::setLines(const std::vector<std::u32string>& lines) {
    for (size_t i = 0; i < lineCount; ++i) lines_[i]->text = i < lines.size() ? lines[i] : std::u32string();
}

// ---- ChoiceDialogBox, ButtonEx

ButtonEx::ButtonEx(Key key, std::u32string text, uint8_t index, size_t optionCount,
                   std::weak_ptr<ChoiceDialogBox> dialog)
    : Button(key), index_(index), optionCount_(optionCount), dialog_(std::move(dialog)) {
    labelText = std::move(text);
    // The dialog may be gone while its buttons still wait for their collection.
    onClick = [this] {
        if (const std::shared_ptr<ChoiceDialogBox> dialog = dialog_.lock()) dialog->selection = index_;
    };
}

bool ChoiceDialogBox::besideTheStage(size_t optionCount) { return optionCount <= 2; }

void ButtonEx::build() {
    Button::build();
    const float n = static_cast<float>(optionCount_);
    const float y = 0.8f - (static_cast<float>(index_) + 1) * 1.2f / (n + 1);
    textColor = white;
    if (ChoiceDialogBox::besideTheStage(optionCount_)) {
        // A dark, nearly opaque bar keeps the white text readable over any picture.
        setRect({0.2f, y, 0.78f, 0.08f});
        backgroundColor = {0.05f, 0.06f, 0.2f, 1};
        restOpacity = 0.75f;
        hoverOpacity = 0.92f;
    } else {
        setRect({-0.5f, y, 1.0f, 0.1f});
        backgroundColor = white;
    }
}

ChoiceDialogBox::ChoiceDialogBox(Key key, std::vector<std::u32string> options)
    : Control(key), options_(std::move(options)) {}

void ChoiceDialogBox::build() {
    depth += 1;
    panel_ = make<Canvas>(*this);
    // Two options or one stand in a column at the right, leaving the middle of the stage,
    // where the characters stand, free.
    panel_->modelView = rectMatrix(besideTheStage(options_.size()) ? Rect{0.18f, -0.2f, 0.82f, 1} : Rect{-0.5f, -0.2f, 1, 1});
    panel_->color = {1, 1, 1, 0.1f};
    const std::weak_ptr<ChoiceDialogBox> me = std::static_pointer_cast<ChoiceDialogBox>(self());
    for (size_t i = 0; i < options_.size(); ++i)
        buttons_.push_back(make<ButtonEx>(*panel_, options_[i], static_cast<uint8_t>(i), options_.size(), me));
}

// ---- ModelBox

ModelBox::ModelBox(Key key, std::unique_ptr<Model> model) : Control(key), model_(std::move(model)) {
    const uint32_t rows = model_->yLength();
    morphs_.resize(rows >= 2 ? rows - 2 : 0);
}

void ModelBox::build() { depth += 1.5f; }

void ModelBox::draw() {
    const auto now = StageClock::now();
    model_->alpha = alpha_.at(now).x;
    if (leaving_ && !alpha_.moving(now)) {
        detach();
        return;
    }
    advanceMotion(*model_, queuedMotion);
    for (const std::unique_ptr<Morph>& morph : morphs_)
        if (morph) morph->step();
    model_->execute(*currentResources());
}

bool ModelBox::animates() const {
    if (model_->motionIterator() != nullptr) return true;
    const auto now = StageClock::now();
    if (position_.moving(now) || alpha_.moving(now) || leaving_) return true;
    return std::any_of(morphs_.begin(), morphs_.end(), [](const auto& morph) { return morph && morph->animates(); });
}

void ModelBox::setPosition(const Vector& p) {
    glideTo(p, 0);
    // Seen from the default camera until the stage draws it with its own.
    model_->setModelView(placement(StageClock::now()) * viewOf(Camera()));
}

void ModelBox::moveTo(const Vector& p, float seconds) {
    const auto now = StageClock::now();
    // A box placed for the first time appears there rather than gliding from the origin.
    position_.start(Vector(p.x, p.y, p.z, 0), placed_ ? seconds : 0, now);
    placed_ = true;
}

void ModelBox::glideTo(const Vector& p, float seconds) {
    slot_.reset();
    moveTo(p, seconds);
}

void ModelBox::takeSlot(int slot, float seconds) {
    slot_ = slot;
    slotSeconds_ = seconds;
}

void ModelBox::standAt(float x) {
    const Vector &lo = model_->restLow(), &hi = model_->restHigh();
    const float s = scale();
    // The feet: the middle of the box's bottom, at x on the floor line, z = 0.
    const Vector feet((lo.x + hi.x) / 2, lo.y, (lo.z + hi.z) / 2);
    const Vector p(x - feet.x * s, -feet.y * s, -feet.z * s, 0);
    const Vector& now = position_.target();
    const bool there = placed_ && now.x == p.x && now.y == p.y && now.z == p.z;
    if (!there) moveTo(p, slotSeconds_);
    slotSeconds_ = 0;
}

void ModelBox::setHeight(float stageHeights) {
    const float own = model_->restHigh().y - model_->restLow().y;
    if (!(own > 0)) throw Error("the model draws nothing, so it has no height to size");
    heightScale_ = stageHeights * stageHeight / own;
    standIfNotPlaced();
}

void ModelBox::setScale(float factor) {
    extraScale_ = factor;
    standIfNotPlaced();
}

void ModelBox::setTurn(float degrees) {
    turn_ = degrees * 3.14159265f / 180;
    standIfNotPlaced();
}

void ModelBox::standIfNotPlaced() {
    // Where the stage's camera sees it: at the origin.
    if (!placed_) moveTo(Vector(), 0);
}

void ModelBox::fadeIn(float seconds) {
    alpha_ = Glide(Vector(0, 0, 0, 0));
    alpha_.start(Vector(1, 0, 0, 0), seconds, StageClock::now());
}

void ModelBox::fadeOut(float seconds) {
    leaving_ = true;
    alpha_.start(Vector(0, 0, 0, 0), seconds, StageClock::now());
}

float ModelBox::standingWidth() const {
    const Vector &lo = model_->restLow(), &hi = model_->restHigh();
    const float w = hi.x - lo.x, d = hi.z - lo.z;
    return scale() * (std::abs(w * std::cos(turn_)) + std::abs(d * std::sin(turn_)));
}

Matrix ModelBox::placement(StageClock::time_point now) const { return placementAt(position_.at(now)); }

Matrix ModelBox::restingPlacement() const { return placementAt(position_.target()); }

Matrix ModelBox::placementAt(const Vector& p) const {
    Matrix m = moriva::identity();
    if (turn_ != 0) {
        // About the upright line through the middle of the box.
        const Vector &lo = model_->restLow(), &hi = model_->restHigh();
        const float cx = (lo.x + hi.x) / 2, cz = (lo.z + hi.z) / 2;
        const float c = std::cos(turn_), s = std::sin(turn_);
        Matrix turn = moriva::identity();
        // Row vectors: (x, z) goes to (x cos + z sin, -x sin + z cos), so the front (+z)
        // turns towards +x for a positive angle.
        turn.m[0] = c;
        turn.m[2] = -s;
        turn.m[8] = s;
        turn.m[10] = c;
        m = moriva::translation(-cx, 0, -cz) * turn * moriva::translation(cx, 0, cz);
    }
    const float s = scale();
    if (s != 1) m = m * moriva::scaling(s, s, s);
    return m * moriva::translation(p.x, p.y, p.z);
}

void ModelBox::playMotion(uint32_t m) { startMotion(*model_, queuedMotion, m); }

void ModelBox::queueMotion(uint32_t m) {
    const uint32_t motions = model_->motionLength();
    if (m >= motions) throw Error(moriva::format("motion %u is out of range (%u motions)", m, motions));
    queuedMotion = static_cast<int32_t>(m);
}

void ModelBox::visibleItem(uint32_t x, bool visible) { model_->subset(1, x)->setVisible(visible); }

void ModelBox::checkSlot(const char* operation, uint32_t i) const {
    if (i >= morphs_.size())
        throw Error(moriva::format("%s: no morph %u (the model has %zu)", operation, i, morphs_.size()));
}

void ModelBox::playMorph(uint32_t i, float rate, float duration) {
    checkSlot("playMorph", i);
    // The morph it replaces hides what it showed, so that no two frames of the row stay up.
    morphs_[i] = std::make_unique<Morph>(*model_, i, rate, duration);
}

void ModelBox::stopMorph(uint32_t i) {
    checkSlot("stopMorph", i);
    morphs_[i].reset();
}

}  // namespace player
