#include "control.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "error.h"

namespace player {

namespace {

std::atomic<zek::WrLayers*> resourceInterface{nullptr};

// Only ever called from draws, which the window thread runs while its stack exists.
zek::WrLayers& resources() {
    zek::WrLayers* r = resourceInterface.load(std::memory_order_acquire);
    if (r == nullptr) throw moriva::Error("no resource interface");
    return *r;
}

}  // namespace

bool contains(const Rect& r, const Point& p) {
    return r.x <= p.x && p.x <= r.x + r.w && r.y <= p.y && p.y <= r.y + r.h;
}

Matrix rectMatrix(const Rect& r) {
    return moriva::translation(0.5f, 0.5f, 0) * moriva::scaling(r.w, r.h, 1) * moriva::translation(r.x, r.y, 0);
}

Matrix textMatrix(const Rect& r) { return rectMatrix(Rect{r.x, r.y, 16 * r.h, r.h}); }

Network& network() {
    static Network theNetwork;
    return theNetwork;
}

zek::WrLayers* currentResources() { return resourceInterface.load(std::memory_order_acquire); }

Point mousePosition() {
    zek::WrLayers* r = currentResources();
    if (r == nullptr) {
        constexpr float none = std::numeric_limits<float>::quiet_NaN();
        return {none, none};
    }
    return {r->mouseX(), r->mouseY()};
}

// ---- Control

void Control::attach(Control& parent) {
    network().add(node());
    network().link(parent.node(), node());
    depth = parent.depth + 1;
}

void Control::detach() {
    if (NodePtr p = network().parent(node())) network().unlink(p, node());
}

std::shared_ptr<Control> Control::parent() const {
    return std::dynamic_pointer_cast<Control>(network().parent(node()));
}

bool Control::hitTest(const Point&) const { return false; }
void Control::input(int32_t) {}
void Control::draw() {}

std::vector<std::shared_ptr<Control>> Control::children() const {
    std::vector<std::shared_ptr<Control>> result;
    for (const NodePtr& n : network().children(node()))
        if (auto c = std::dynamic_pointer_cast<Control>(n)) result.push_back(std::move(c));
    return result;
}

void Control::setVisible(bool visible) {
    visible_ = visible;
    for (const auto& c : children()) c->setVisible(visible);
}

// ---- RootControl

std::shared_ptr<RootControl> RootControl::create(zek::WrLayers* resources) {
    auto root = std::make_shared<RootControl>(Key(), resources);
    network().add(root);
    return root;
}

RootControl::RootControl(Key key, zek::WrLayers* resources) : Control(key) { setResources(resources); }

void RootControl::setResources(zek::WrLayers* resources) {
    resourceInterface.store(resources, std::memory_order_release);
}

void RootControl::draw() {
    std::vector<std::shared_ptr<Control>> list;
    for (const NodePtr& n : network().nodes()) {
        if (n.get() == this) continue;
        auto c = std::dynamic_pointer_cast<Control>(n);
        // A NaN depth equals no depth, so such a control has no place in the order.
        if (c && !std::isnan(c->depth)) list.push_back(std::move(c));
    }
    // Stable, so that controls of equal depth keep the order in which they joined the network.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    drawList_ = std::move(list);
    // A draw may change the tree (a control detaching itself, a banner made): walk a copy.
    const std::vector<std::shared_ptr<Control>> drawing = drawList_;
    for (const auto& c : drawing)
        if (c->isVisible()) c->draw();
}

void RootControl::collect() {
    Network& net = network();
    const NodePtr root = net.rootOf(shared_from_this());
    std::vector<NodePtr> tops;
    for (const NodePtr& n : net.nodes())
        if (NodePtr top = net.rootOf(n); top != root) tops.push_back(std::move(top));
    // Only the tops go: their children become tops of their own and go in the next frame.
    for (const NodePtr& top : tops) net.remove(top);
}

void RootControl::input(int32_t code) {
    const Point mouse = mousePosition();
    for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it) {
        const std::shared_ptr<Control> c = *it;
        if (c->isVisible() && c->hitTest(mouse)) {
            c->input(code);
            return;
        }
    }
}

// ---- RootHook

RootHook::~RootHook() {
    root_->setResources(nullptr);
    network() = Network();
}

std::unique_ptr<RootHook> hookRoot(zek::WrLayers& resources) {
    return std::make_unique<RootHook>(RootControl::create(&resources));
}

std::shared_ptr<RootControl> rootControl(zek::Window& window) {
    auto* hook = dynamic_cast<RootHook*>(&window.rootControl());
    if (hook == nullptr) throw moriva::Error("rootControl");
    return hook->root();
}

// ---- Billboards

void Billboard::applyState() {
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

void ImageBox::draw() {
    if (image.empty()) return;
    applyState();
    resources().drawTexture(image, color);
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

void Button::setRect(const Rect& r) {
    rect_ = r;
    background_->modelView = rectMatrix(r);
    label_->modelView = textMatrix(r);
}

bool Button::hitTest(const Point& p) const { return contains(rect_, p); }

void Button::input(int32_t code) {
    if (code == 0 && hitTest(mousePosition()) && onClick) onClick();
}

void Button::draw() {
    background_->color = backgroundColor;
    background_->color.w = hitTest(mousePosition()) ? hoverAlpha : restAlpha;
    label_->text = labelText;
    label_->color = textColor;
}

void ImageButton::build() {
    Button::build();
    image_ = make<ImageBox>(*this);
}

void ImageButton::draw() {
    const Rect& r = rect();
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
    bar_->modelView = rectMatrix(Rect{rect.x, rect.y, rect.w * value, rect.h});
    bar_->color = barColor;
}

// ---- Slider

float Slider::pointerValue(const Rect& r, float y) { return moriva::clamp((y - r.y) / r.h, 0, 1); }

void Slider::build() {
    back_ = make<Canvas>(*this);
    bar_ = make<Canvas>(*this);
}

bool Slider::hitTest(const Point& p) const { return contains(rect, p); }

void Slider::input(int32_t code) {
    const Point mouse = mousePosition();
    if (code == 0 && hitTest(mouse)) {
        dragging_ = true;
    } else if (code == 1 && dragging_) {
        setValue(pointerValue(rect, mouse.y));
        dragging_ = false;
    }
}

void Slider::draw() {
    const Point mouse = mousePosition();
    if (dragging_ && !hitTest(mouse)) {
        setValue(pointerValue(rect, mouse.y));
        dragging_ = false;
    }
    back_->modelView = rectMatrix(rect);
    back_->color = backColor;
    const float v = dragging_ ? pointerValue(rect, mouse.y) : value_;
    bar_->modelView = rectMatrix(Rect{rect.x, rect.y, rect.w, rect.h * v});
    bar_->color = barColor;
}

void Slider::setValue(float f) {
    value_ = moriva::clamp(f, 0, 1);
    if (onChange) onChange(value_);
}

// ---- CheckBox

float CheckBox::boxAlpha(bool checked, bool hover) {
    if (checked) return hover ? 1.0f : 0.9f;
    return hover ? 0.6f : 0.5f;
}

void CheckBox::build() {
    box_ = make<Canvas>(*this);
    label_ = make<StaticText>(*box_);
}

bool CheckBox::hitTest(const Point& p) const { return contains(rect, p); }

void CheckBox::input(int32_t code) {
    if (code != 0 || !hitTest(mousePosition())) return;
    checked = !checked;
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

void RadioGroup::draw() {
    uint32_t checkedBoxes = 0;
    for (uint32_t i = 0; i < length(); ++i)
        if (box(i)->checked) ++checkedBoxes;
    if (checkedBoxes != 1) {
        // None: the user unchecked the current box, which comes back. Several: the user
        // checked another one, which becomes current.
        const bool none = checkedBoxes == 0;
        if (current_ < length()) box(current_)->checked = none;
        current_ = firstChecked();
        if (onChange) onChange(current_);
    }
    CheckBoxGroup::draw();
}

}  // namespace player
