#include "screen.h"

#include <algorithm>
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
    advanceMotion(*model_, queuedMotion);
    for (const std::unique_ptr<Morph>& morph : morphs_)
        if (morph) morph->step();
    model_->execute(*currentResources());
}

bool ModelBox::animates() const {
    if (model_->motionIterator() != nullptr) return true;
    return std::any_of(morphs_.begin(), morphs_.end(), [](const auto& morph) { return morph && morph->animates(); });
}

void ModelBox::setPosition(const Vector& p) {
    model_->setModelView(moriva::translation(p.x, p.y, p.z) *
                         moriva::lookAtRH(Vector(0, 40, 150, 1), Vector(0, 40, 0, 1), Vector(0, 1, 0, 0)));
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
