#include "widgets.h"

#include <cmath>

#include "base/error.h"

namespace player {

namespace {

// Only ever called from draws, which the window thread runs while its stack exists.
zek::WrLayers& resources() {
    zek::WrLayers* r = currentResources();
    if (r == nullptr) throw moriva::Error("no resource interface");
    return *r;
}

// Where a picture could not be read.
const Vector placeholderColor{0.25f, 0.25f, 0.28f, 1};

}  // namespace

// ---- Billboards

void Billboard::applyState() {
    // Sent before each drawing call, because billboards with different matrices share one resource
    // interface.
    zek::WrLayers& r = resources();
    r.depthTestWriting(depthTest, depthWriting);
    r.cullingEnableFront(culling, cullFront);
    r.modelView(modelView);
    r.projection(projection);
}

void Canvas::draw() {
    applyState();
    resources().drawRectangle(color);
}

std::optional<Fit> fitNamed(const std::string& name) {
    if (name == "cover") return Fit::cover;
    if (name == "contain") return Fit::contain;
    if (name == "stretch") return Fit::stretch;
    return std::nullopt;
}

void ImageBox::draw() {
    if (image.empty()) return;
    applyState();
    if (image == unreadable_) {
        resources().drawRectangle(placeholderColor);
        return;
    }
    try {
        drawFitted(image, color);
    } catch (const std::exception&) {
        if (!placeholder) throw;
        // Nothing is drawn before the picture is loaded, so the rectangle takes its place
        // alone; the file is not tried again every frame.
        unreadable_ = image;
        resources().drawRectangle(placeholderColor);
    }
}

void ImageBox::drawFitted(const std::u32string& picture, const Vector& tint) {
    zek::WrLayers& r = resources();
    // A contained picture before this one may have left its smaller rectangle.
    r.modelView(modelView);
    if (fit == Fit::stretch) {
        r.drawTexture(picture, tint);
        return;
    }
    uint32_t width = 0, height = 0;
    r.pictureSize(picture, width, height);
    // The box's sides in pixels: the matrices scale the default rectangle (one unit square)
    // into device coordinates, whose span of 2 is the window's width or height.
    const Matrix box = modelView * projection;
    const float boxWidth = std::fabs(box[0]) * static_cast<float>(r.width());
    const float boxHeight = std::fabs(box[5]) * static_cast<float>(r.height());
    if (boxWidth <= 0 || boxHeight <= 0) return;
    // How much wider the picture is than the box, shape for shape.
    const float wider = (static_cast<float>(width) / static_cast<float>(height)) / (boxWidth / boxHeight);
    if (fit == Fit::cover) {
        const Vector part = wider > 1 ? Vector((1 - 1 / wider) / 2, 0, 1 / wider, 1)
                                      : Vector(0, (1 - wider) / 2, 1, wider);
        r.drawTexturePart(picture, tint, part);
        return;
    }
    // Contain: the rectangle shrinks about its centre along the picture's short side.
    r.modelView((wider > 1 ? moriva::scaling(1, 1 / wider, 1) : moriva::scaling(wider, 1, 1)) * modelView);
    r.drawTexture(picture, tint);
}

void StaticText::draw() {
    if (text.empty()) return;
    applyState();
    resources().drawText(text, color);
}

// ---- Button

void Button::build() {
    background_ = make<Canvas>(*this);
    label_ = make<StaticText>(*background_);
}

// Needs the children from `build`, so it can be called only once the button has been made.
void Button::setRect(const Rect& r) {
    rect_ = r;
    background_->modelView = rectMatrix(r);
    label_->modelView = textMatrix(r);
}

bool Button::hitTest(const Point& p) const { return contains(rect_, p); }

void Button::input(int32_t code) {
    if (code != InputCode::press) return Control::input(code);
    // A press elsewhere ends here without reaching `Control::input`.
    if (hitTest(mousePosition()) && onClick) onClick();
}

void Button::draw() {
    background_->color = backgroundColor;
    // Replaces the alpha of `backgroundColor`, whose own `w` therefore has no effect.
    background_->color.w = hitTest(mousePosition()) ? hoverOpacity : restOpacity;
    label_->text = labelText;
    label_->color = textColor;
}

void ImageButton::build() {
    // The base part comes first: it makes the label and background that `draw` relies on.
    Button::build();
    image_ = make<ImageBox>(*this);
}

void ImageButton::draw() {
    const Rect& r = rect();
    // Overrides the label place from `setRect` at every draw. With r.y = 0.2, r.h = 0.1 and a text
    // height of 0.06, the line starts at 0.2 + 0.04 * 0.5 = 0.22.
    label()->modelView = textMatrix(Rect{r.x + imageWidth, r.y + (r.h - textHeight) * 0.5f, r.w, textHeight});
    image_->modelView = rectMatrix(Rect{r.x, r.y, imageWidth, r.h});
    Button::draw();
}

// ---- ProgressBar

void ProgressBar::build() {
    back_ = make<Canvas>(*this);
    bar_ = make<Canvas>(*this);
}

void ProgressBar::draw() {
    back_->modelView = rectMatrix(rect);
    back_->color = backColor;
    // `value` is not clamped here, so callers keep it within 0 .. 1; 0.25 of a width of 0.8 gives
    // a bar 0.2 wide.
    bar_->modelView = rectMatrix(Rect{rect.x, rect.y, rect.w * value, rect.h});
    bar_->color = barColor;
}

// ---- Slider

float Slider::pointerValue(const Rect& r, float y) { return moriva::clamp((y - r.y) / r.h, 0, 1); }

float Slider::pointerValue(const Point& p) const {
    return horizontal ? moriva::clamp((p.x - rect.x) / rect.w, 0, 1) : pointerValue(rect, p.y);
}

void Slider::build() {
    back_ = make<Canvas>(*this);
    bar_ = make<Canvas>(*this);
}

bool Slider::hitTest(const Point& p) const { return contains(rect, p); }

void Slider::input(int32_t code) {
    const Point mouse = mousePosition();
    if (code == InputCode::press && hitTest(mouse)) {
        dragging_ = true;
    } else if (code == InputCode::release && dragging_) {
        // Set before the flag is cleared, so the change handler still sees `dragging()` as true.
        setValue(pointerValue(mouse));
        dragging_ = false;
    } else if (code != InputCode::press && code != InputCode::release) {
        Control::input(code);
    }
}

void Slider::draw() {
    const Point mouse = mousePosition();
    // Leaving the slider is noticed here, so a draw can call the change handler. Clamping makes a
    // pull past the far end give exactly 1.
    if (dragging_ && !hitTest(mouse)) {
        setValue(pointerValue(mouse));
        dragging_ = false;
    }
    back_->modelView = rectMatrix(rect);
    back_->color = backColor;
    // A drag only previews the value; `value_` stays as it was until the drag ends.
    const float v = dragging_ ? pointerValue(mouse) : value_;
    bar_->modelView = rectMatrix(horizontal ? Rect{rect.x, rect.y, rect.w * v, rect.h} : Rect{rect.x, rect.y, rect.w, rect.h * v});
    bar_->color = barColor;
}

void Slider::setValue(float f) {
    value_ = moriva::clamp(f, 0, 1);
    // Called even when the value is unchanged, and with the clamped value: 1.3 arrives as 1.
    if (onChange) onChange(value_);
}

// ---- CheckBox

float CheckBox::boxAlpha(bool checked, bool hover) {
    // The faintest checked box (0.9) is still more opaque than the strongest unchecked one (0.6),
    // so hovering never hides the state.
    if (checked) return hover ? 1.0f : 0.9f;
    return hover ? 0.6f : 0.5f;
}

void CheckBox::build() {
    box_ = make<Canvas>(*this);
    label_ = make<StaticText>(*box_);
}

bool CheckBox::hitTest(const Point& p) const { return contains(rect, p); }

void CheckBox::input(int32_t code) {
    if (code != InputCode::press) return Control::input(code);
    if (!hitTest(mousePosition())) return;
    checked = !checked;
    // The field has already changed, so a handler reading `checked` agrees with its argument.
    if (onChange) onChange(checked);
}

void CheckBox::draw() {
    box_->modelView = rectMatrix(rect);
    box_->color = boxColor;
    box_->color.w = boxAlpha(checked, hitTest(mousePosition()));
    label_->text = labelText;
    label_->modelView = textMatrix(rect);
    label_->color = textColor;
}

// ---- CheckBoxGroup

void CheckBoxGroup::build() { panel_ = make<Canvas>(*this); }

// Grows and shrinks at the end, so the remaining boxes keep their index, state and handlers. New
// boxes start unchecked and get their place and colours from the group's `draw`.
void CheckBoxGroup::setLength(uint32_t n) {
    // A box that leaves the group leaves the screen too, rather than staying drawn and
    // clickable under the panel with nobody to read it.
    while (boxes_.size() > n) {
        boxes_.back()->detach();
        boxes_.pop_back();
    }
    while (boxes_.size() < n) boxes_.push_back(make<CheckBox>(*panel_));
}

void CheckBoxGroup::draw() {
    panel_->modelView = rectMatrix(rect);
    panel_->color = panelColor;
    const float n = static_cast<float>(boxes_.size());
    const float m = marginUnit * 0.04f;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        CheckBox& box = *boxes_[i];
        // An empty group never reaches this division. For three boxes in a rect at x = 0 with w =
        // 0.9 and a margin unit of 1, box 1 has its column at 0.3 and itself starts at 0.34, 0.22
        // wide.
        const Rect column{rect.x + static_cast<float>(i) * rect.w / n, rect.y, rect.w / n, rect.h};
        box.rect = Rect{column.x + m, column.y + m, column.w - 2 * m, column.h - 2 * m};
        box.textColor = textColor;
        box.boxColor = boxColor;
    }
}

// ---- RadioGroup

uint32_t RadioGroup::firstChecked() const {
    for (uint32_t i = 0; i < length(); ++i)
        if (box(i)->checked) return i;
    throw moriva::Error("currentSelection");
}

// `i` must be below `length()`; otherwise every box ends up unchecked.
void RadioGroup::select(uint32_t i) {
    for (uint32_t k = 0; k < length(); ++k) box(k)->checked = k == i;
    current_ = i;
}

void RadioGroup::draw() {
    uint32_t checkedBoxes = 0;
    for (uint32_t i = 0; i < length(); ++i)
        if (box(i)->checked) ++checkedBoxes;
    if (checkedBoxes != 1) {
        // None: the user unchecked the current box, which comes back. Several: the user
        // checked another one, which becomes current.
        const bool none = checkedBoxes == 0;
        // With box 1 current and box 2 newly checked, box 1 is cleared first so that
        // `firstChecked` finds 2. A new group with boxes, none checked, gets box 0 this way.
        if (current_ < length()) box(current_)->checked = none;
        current_ = firstChecked();
        // Also called when the current box was merely checked again, so the index may be the same
        // as before.
        if (onChange) onChange(current_);
    }
    CheckBoxGroup::draw();
}

}  // namespace player
