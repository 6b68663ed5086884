#include "control.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "base/error.h"

namespace player {

namespace {

std::atomic<zek::WrLayers*> resourceInterface{nullptr};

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
void Control::input(int32_t code) {
    // A code a control does not take goes to the control it is part of: Escape over a
    // button of a screen still closes the screen. The root, which hands codes out, is
    // not asked again.
    if (const std::shared_ptr<Control> p = parent(); p && dynamic_cast<const RootControl*>(p.get()) == nullptr)
        p->input(code);
}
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

std::vector<std::shared_ptr<Control>> RootControl::ordered() const {
    std::vector<std::shared_ptr<Control>> list;
    for (const NodePtr& n : network().nodes()) {
        if (n.get() == this) continue;
        auto c = std::dynamic_pointer_cast<Control>(n);
        // A NaN depth equals no depth, so such a control has no place in the order.
        if (c && !std::isnan(c->depth)) list.push_back(std::move(c));
    }
    // Stable, so that controls of equal depth keep the order in which they joined the network.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->depth < b->depth; });
    return list;
}

void RootControl::draw() {
    drawList_ = ordered();
    listAdditions_ = network().additions();
    // A draw may change the tree (a control detaching itself, a banner made): walk a copy.
    const std::vector<std::shared_ptr<Control>> drawing = drawList_;
    for (const auto& c : drawing)
        if (c->isVisible()) c->draw();
    madeInDraw_ = network().additions() != listAdditions_;
}

void RootControl::collect() {
    Network& net = network();
    const NodePtr root = net.rootOf(shared_from_this());
    std::vector<NodePtr> tops;
    for (const NodePtr& n : net.nodes())
        if (NodePtr top = net.rootOf(n); top != root) tops.push_back(std::move(top));
    // Only the tops go: their children become tops of their own and go in the next frame.
    for (const NodePtr& top : tops) net.remove(top);
    // They were drawn in this frame: the next one is the first without them.
    collected_ = !tops.empty();
}

bool RootControl::moves() {
    // A collection that took nothing leaves every node in the tree; one that took tops
    // leaves their children as tops of their own for the next frame.
    if (collected_ || madeInDraw_) return true;
    for (const NodePtr& n : network().nodes()) {
        const auto* c = dynamic_cast<const Control*>(n.get());
        // As `draw` picks them: only a control that is drawn can show anything new.
        if (c != nullptr && c != this && !std::isnan(c->depth) && c->isVisible() && c->animates()) return true;
    }
    return false;
}

void RootControl::input(int32_t code) {
    // Codes come between frames too (while the window rests): a page made since the last
    // draw is already on top of what it covers.
    if (network().additions() != listAdditions_) {
        drawList_ = ordered();
        listAdditions_ = network().additions();
    }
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

}  // namespace player
