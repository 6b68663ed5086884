#include "screen.h"

#include <algorithm>

#include <cmath>
#include <locale>
#include <numeric>
#include <sstream>

#include "base/error.h"
#include "base/files.h"
#include "base/unicode.h"
#include "sdlttf.h"
#include "trace.h"
#include "zek/recordjar.h"

namespace player {

using moriva::Error;
using moriva::toUtf8;

namespace {

const Vector white{1, 1, 1, 1};

}  // namespace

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
    // when there is no new picture, or the new one may leave bars where the old one
    // showed, the old one fades out over black.
    applyState();
    const bool underneath = !image.empty() && fit != Fit::contain;
    drawFitted(previous_, underneath ? white : Vector(1, 1, 1, 1 - t));
    if (!image.empty()) drawFitted(image, Vector(1, 1, 1, t));
}

int32_t MessageLayout::wrapPixels() const {
    const float pixels = (box.w - 2 * margin) / (16 * lineHeight) * static_cast<float>(zek::SdlTtf::lineWidth);
    return std::clamp(static_cast<int32_t>(pixels + 1e-3f), 1, zek::SdlTtf::lineWidth);
}

size_t MessageLayout::linesPerPage() const {
    // A little slack, so that 0.3 / 0.1 makes three rows despite the rounding.
    const float rows = (box.h - 2 * margin) / lineHeight + 1e-3f;
    return rows < 1 ? 1 : static_cast<size_t>(rows);
}

Rect MessageLayout::lineRect(size_t i) const {
    return {box.x + margin, box.y + box.h - margin - lineHeight * static_cast<float>(i + 1), box.w - 2 * margin,
            lineHeight};
}

namespace {

// Whitespace-separated decimals, exactly `count` of them.
bool readFloats(const std::string& text, size_t count, std::vector<float>& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    out.clear();
    float f = 0;
    while (in >> f) {
        if (!std::isfinite(f)) return false;
        out.push_back(f);
    }
    return in.eof() && out.size() == count;
}

}  // namespace

MessageLayout messageLayoutFrom(const zek::Record& record, std::vector<std::string>& warnings) {
    MessageLayout layout;
    std::vector<float> v;
    if (record.has("messageBox")) {
        const std::string& text = record.field("messageBox");
        MessageLayout box = layout;
        if (readFloats(text, 4, v)) box.box = {v[0], v[1], v[2], v[3]};
        if (v.size() == 4 && box.box.w > 2 * box.margin && box.box.h >= 2 * box.margin + box.lineHeight &&
            box.box.x >= -1 && box.box.y >= -1 && box.box.x + box.box.w <= 1 && box.box.y + box.box.h <= 1)
            layout = box;
        else
            warnings.push_back(moriva::format(
                "setting messageBox: \"%s\" is not x y w h of a box inside the window with room for a line",
                text.c_str()));
    }
    if (record.has("messageMargin")) {
        const std::string& text = record.field("messageMargin");
        MessageLayout margin = layout;
        if (readFloats(text, 1, v)) margin.margin = v[0];
        if (v.size() == 1 && margin.margin >= 0 && layout.box.w > 2 * margin.margin &&
            layout.box.h >= 2 * margin.margin + layout.lineHeight)
            layout = margin;
        else
            warnings.push_back(moriva::format(
                "setting messageMargin: \"%s\" is not a margin that leaves room for a line", text.c_str()));
    }
    return layout;
}

Fit backgroundFitFrom(const zek::Record& record, std::vector<std::string>& warnings) {
    if (!record.has("backgroundFit")) return Fit::cover;
    const std::string& text = record.field("backgroundFit");
    if (const std::optional<Fit> fit = fitNamed(text)) return *fit;
    warnings.push_back(moriva::format("setting backgroundFit: \"%s\" is not cover, contain or stretch", text.c_str()));
    return Fit::cover;
}

namespace {

// What `read` makes of record 0 of "init.rj" in the working directory when it exists, else
// `fallback`; its warnings go to standard error.
template <class T>
T fromInitFile(T (*read)(const zek::Record&, std::vector<std::string>&), T fallback) {
    if (!moriva::fileExists("init.rj")) return fallback;
    std::vector<std::string> warnings;
    T value = fallback;
    try {
        const zek::RecordJar init = zek::RecordJar::fromFile("init.rj");
        if (init.size() > 0) value = read(init.record(0), warnings);
    } catch (const std::exception&) {
        // The window's own reading of the file reports what is wrong with it.
    }
    for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
    return value;
}

}  // namespace

MessageLayout initialMessageLayout() { return fromInitFile(messageLayoutFrom, MessageLayout{}); }

Fit initialBackgroundFit() { return fromInitFile(backgroundFitFrom, Fit::cover); }

Label fitLabel(const std::u32string& text, float width, float height, float minimumScale) {
    static constexpr char32_t ellipsis = U'\u2026';
    // Pixels of the text texture a width of the window holds at this height; never more
    // than the texture has.
    const auto pixelsOf = [](float w, float h) {
        return std::min<int64_t>(static_cast<int64_t>(w / (16 * h) * zek::SdlTtf::lineWidth), zek::SdlTtf::lineWidth);
    };
    const std::vector<int32_t> widths = zek::SdlTtfThread::instance().advances(text + ellipsis);
    const int64_t total = std::accumulate(widths.begin(), widths.end() - 1, int64_t{0});
    if (total <= pixelsOf(width, height)) return {text, height, total};
    const float smallest = height * minimumScale;
    if (total <= pixelsOf(width, smallest)) {
        // As large as fits.
        const float scaled = std::min(height, width / (16 * static_cast<float>(total) / zek::SdlTtf::lineWidth));
        return {text, std::max(smallest, scaled * 0.999f), total};
    }
    const int64_t room = pixelsOf(width, smallest) - widths.back();
    int64_t used = 0;
    size_t n = 0;
    while (n < text.size() && used + widths[n] <= room) used += widths[n++];
    return {text.substr(0, n) + ellipsis, smallest, used + widths.back()};
}

float Label::width() const {
    return static_cast<float>(pixels) / static_cast<float>(zek::SdlTtf::lineWidth) * 16 * height;
}

TextArea::TextArea(Key key, MessageLayout layout) : Control(key), layout_(layout) {}

void TextArea::build() {
    panel_ = make<Canvas>(*this);
    panel_->modelView = rectMatrix(layout_.box);
    panel_->color = {0, 0, 0, 0.5f};
    for (size_t i = 0; i < layout_.linesPerPage(); ++i) {
        auto line = make<StaticText>(*this);
        line->modelView = textMatrix(layout_.lineRect(i));
        line->color = white;
        lines_.push_back(std::move(line));
    }
    nameBox_ = make<Canvas>(*this);
    nameBox_->color = {0, 0, 0, 0.65f};
    name_ = make<StaticText>(*nameBox_);
    name_->color = {1, 0.9f, 0.6f, 1};
    nameBox_->setVisible(false);
}

void TextArea::setLines(const std::vector<std::u32string>& lines, double speed) {
    page_.assign(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(std::min(lines.size(), lines_.size())));
    characters_ = 0;
    for (const std::u32string& line : page_) characters_ += line.size();
    speed_ = speed;
    revealStart_ = Clock::now();
    revealed_ = 0;
    reveal(speed > 0 ? 0 : characters_);
}

void TextArea::completeReveal() { reveal(characters_); }

TextArea::Clock::time_point TextArea::revealEnds() const {
    if (revealComplete()) return completedAt_;
    return revealStart_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(characters_) / speed_));
}

void TextArea::reveal(size_t n) {
    if (revealed_ < characters_ || n == 0) completedAt_ = Clock::now();
    revealed_ = std::min(n, characters_);
    size_t left = revealed_;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::u32string& line = i < page_.size() ? page_[i] : std::u32string();
        const size_t shown = std::min(left, line.size());
        // A line appears a character at a time; each prefix is a text of its own.
        if (lines_[i]->text.size() != shown || lines_[i]->text.compare(0, shown, line, 0, shown) != 0)
            lines_[i]->text = line.substr(0, shown);
        left -= shown;
    }
}

void TextArea::draw() {
    if (revealComplete()) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - revealStart_).count();
    const double due = elapsed * speed_;
    reveal(due >= static_cast<double>(characters_) ? characters_ : static_cast<size_t>(due));
}

void TextArea::setName(const Label& name) {
    name_->text = name.text;
    if (name.text.empty()) {
        nameBox_->setVisible(false);
        return;
    }
    // The box sits on the panel's top edge, at its left, as wide as the name.
    const float pad = 0.25f * name.height;
    const float textWidth = std::min(layout_.box.w - 2 * pad, name.width());
    const Rect box{layout_.box.x, layout_.box.y + layout_.box.h + 0.01f, textWidth + 2 * pad, name.height + 2 * pad};
    nameBox_->modelView = rectMatrix(box);
    name_->modelView = textMatrix({box.x + pad, box.y + pad, textWidth, name.height});
    // Shown only while the area is: a hidden message layer keeps it hidden.
    nameBox_->setVisible(isVisible());
}

void TextArea::setVisible(bool visible) {
    Control::setVisible(visible);
    // The whole area follows, but for a name box without a name: nothing is placed there.
    if (name_->text.empty()) nameBox_->setVisible(false);
}

// ---- ChoiceDialogBox, ButtonEx

ButtonEx::ButtonEx(Key key, Label label, uint8_t index, size_t optionCount, std::weak_ptr<ChoiceDialogBox> dialog)
    : Button(key), textHeight_(label.height), index_(index), optionCount_(optionCount),
      dialog_(std::move(dialog)) {
    labelText = std::move(label.text);
    // The dialog may be gone while its buttons still wait for their collection.
    onClick = [this] {
        if (const std::shared_ptr<ChoiceDialogBox> dialog = dialog_.lock()) dialog->selection = index_;
    };
}

bool ChoiceDialogBox::besideTheStage(size_t optionCount) { return optionCount <= 2; }

Rect ButtonEx::rectOf(size_t index, size_t count) {
    const float n = static_cast<float>(count);
    const float y = 0.8f - (static_cast<float>(index) + 1) * 1.2f / (n + 1);
    return ChoiceDialogBox::besideTheStage(count) ? Rect{0.2f, y, 0.78f, 0.08f} : Rect{-0.5f, y, 1.0f, 0.1f};
}

void ButtonEx::build() {
    Button::build();
    textColor = white;
    setRect(rectOf(index_, optionCount_));
    if (ChoiceDialogBox::besideTheStage(optionCount_)) {
        // A dark, nearly opaque bar keeps the white text readable over any picture.
        backgroundColor = {0.05f, 0.06f, 0.2f, 1};
        restOpacity = 0.75f;
        hoverOpacity = 0.92f;
    } else {
        backgroundColor = white;
    }
}

void ButtonEx::setRect(const Rect& r) {
    Button::setRect(r);
    // A label fitted smaller sits centred in the button's height.
    const float h = textHeight_ > 0 ? textHeight_ : r.h;
    label()->modelView = textMatrix({r.x, r.y + (r.h - h) / 2, r.w, h});
}

ChoiceDialogBox::ChoiceDialogBox(Key key, std::vector<Label> options) : Control(key), options_(std::move(options)) {}

ChoiceDialogBox::ChoiceDialogBox(Key key, const std::vector<std::u32string>& options) : Control(key) {
    for (const std::u32string& option : options) options_.push_back({option, 0});
}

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
