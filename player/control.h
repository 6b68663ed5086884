// The control hierarchy: everything the player shows is a `Control` in one tree under the
// `RootControl`, kept in the process's `Network`, drawn in depth order every frame and
// fed with input codes. Controls draw themselves at once through the window's resource
// interface; nothing here is recorded.
//
// Threads, and who owns what:
//  - The window thread drives the tree through the root: `draw` and `collect` every frame,
//    `input` for every translated code, `setResources(nullptr)` when it ends. It does so
//    with the framework's scene mutex held (`zek::Window::sceneMutex`). Every control's
//    `draw` and `input`, and every callback they call (click and change handlers), thus
//    run on the window thread with that mutex held: code reached from them never takes a
//    `SceneLock`, and may change the tree freely (create, detach, show, hide).
//  - The application thread (the scenario) creates controls with `make`, detaches them,
//    shows and hides them and reads or changes their fields only while it holds a
//    `SceneLock` on the window. It never calls `draw` or `input` itself. It must not wait
//    for the window thread (`readBackBuffer`, a frame, a flag set by a callback) while it
//    holds the lock, since every frame needs it.
//  - The network, the root's draw list and every control's fields are guarded by the scene
//    mutex alone; they take no lock of their own.
//  - The current resource interface is an atomic pointer: the root publishes it when it is
//    made and the window thread clears it as it ends, so the scenario may ask
//    `currentResources` at any time whether a window thread still draws. Only the window
//    thread calls through it (the stack it points to is torn down a moment before the
//    pointer is cleared); the scenario uses the window's own forwarded calls.
//  - A control lives while the network or anybody else refers to it. A collected control
//    nobody else holds dies on the window thread, in the frame after its collection; one
//    the scenario still holds dies where the scenario drops it, long out of the tree.
//    Callbacks refer to their target weakly or by plain reference, never by a shared
//    pointer to the control that holds them (that would keep both alive for ever).
//
// Every control is made by `make`, which registers it, links it under its parent and only
// then lets it build its own children; see `Control::build`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "math.h"
#include "network.h"
#include "zek/window.h"
#include "wr.h"

namespace player {

using moriva::Matrix;
using moriva::Vector;

// Normalised device coordinates: x and y from -1 to 1, y up, the origin at the centre.
struct Point {
    float x = 0, y = 0;
};

// The lower-left corner and the size.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Inside or on the edge; a NaN coordinate is never inside.
bool contains(const Rect& r, const Point& p);

// The model-view that makes the framework's default rectangle (-0.5 .. 0.5 in x and y)
// cover [x, x + w] x [y, y + h].
Matrix rectMatrix(const Rect& r);
// A text line: its texture is 512 by 32 pixels, so it is drawn 16 times as wide as it is
// high, whatever r.w says.
Matrix textMatrix(const Rect& r);

// The process's one network; every control is a node of it.
Network& network();
// The resource interface the tree draws through; null while no window thread runs.
zek::WrLayers* currentResources();
// The mouse position, for the window thread; NaN, which hits nothing, while there is no
// window.
Point mousePosition();

// Holds the window's scene mutex: the application thread's licence to change the tree.
class SceneLock {
public:
    explicit SceneLock(zek::Window& window) : lock_(window.sceneMutex()) {}
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

class Control;
class RootControl;

// Makes a control of class T under `parent`: constructs it with `arguments`, adds it to
// the network, links it under the parent, sets its depth to the parent's plus 1, and then
// calls its `build`, which makes its children. The caller holds the scene mutex.
template <class T, class... Arguments>
std::shared_ptr<T> make(Control& parent, Arguments&&... arguments);

class Control : public Node {
protected:
    // Proof that a control is being made by `make`: every constructor takes one, and only
    // `make` and the root can produce it, so no control exists outside the network.
    class Key {
        Key() = default;
        template <class T, class... Arguments>
        friend std::shared_ptr<T> make(Control& parent, Arguments&&... arguments);
        friend class RootControl;
    };

public:
    explicit Control(Key) {}
    // A control that is still linked is held by its link, so it is never destroyed while
    // linked: there is nothing to detach here.
    ~Control() override = default;

    // Unlinks the control from its parent; its subtree goes with it. The collection then
    // removes the detached tree from the network one level per frame.
    virtual void detach();
    // The parent as a control; null when there is none or it is no control.
    virtual std::shared_ptr<Control> parent() const;
    virtual bool hitTest(const Point& p) const;
    virtual void input(int32_t code);
    virtual void draw();
    virtual std::vector<std::shared_ptr<Control>> children() const;
    virtual bool isVisible() const { return visible_; }
    // Sets the visibility of the control and of its whole subtree.
    virtual void setVisible(bool visible);

    std::shared_ptr<Control> self() { return std::static_pointer_cast<Control>(shared_from_this()); }

    // Drawn after every control of lower depth; controls of equal depth in the order they
    // were made. Parent's depth + 1 when made; some classes add more afterwards.
    float depth = 0;

protected:
    // Makes the children, once the control is in the network. An override calls its base
    // class's `build` first, so children are made in the order the bases declare them.
    virtual void build() {}

private:
    template <class T, class... Arguments>
    friend std::shared_ptr<T> make(Control& parent, Arguments&&... arguments);
    void attach(Control& parent);
    NodePtr node() const { return std::const_pointer_cast<Node>(shared_from_this()); }

    bool visible_ = true;
};

template <class T, class... Arguments>
std::shared_ptr<T> make(Control& parent, Arguments&&... arguments) {
    static_assert(std::is_base_of_v<Control, T>, "make builds controls");
    auto control = std::make_shared<T>(Control::Key(), std::forward<Arguments>(arguments)...);
    Control& base = *control;  // reaches the private steps whatever T declares
    base.attach(parent);
    base.build();
    return control;
}

// The root of the tree, which the framework's window thread drives. It is never drawn
// itself and has depth 0.
class RootControl : public Control, public zek::_RootControl {
public:
    // Adds the root to the network (no parent) and publishes `resources` (null: none yet).
    static std::shared_ptr<RootControl> create(zek::WrLayers* resources);
    RootControl(Key key, zek::WrLayers* resources);

    // Every control of the network but the root, sorted by depth (equal depths in network
    // order), becomes the draw list; the visible ones draw.
    void draw() override;
    // Removes the top node of every tree that hangs no longer under the root.
    void collect() override;
    // Hands the code to the topmost visible control of the draw list under the mouse.
    void input(int32_t code) override;
    void setResources(zek::WrLayers* resources) override;

    const std::vector<std::shared_ptr<Control>>& drawList() const { return drawList_; }

private:
    std::vector<std::shared_ptr<Control>> drawList_;
};

// What the framework window keeps of a player root: the window owns the hook, the network
// owns the root. A window's `createRootControl` returns `hookRoot(resources)`. The hook
// goes with its window, after the window thread has ended; it then empties the network,
// so the whole tree ends with its window and the next root starts afresh.
class RootHook : public zek::_RootControl {
public:
    explicit RootHook(std::shared_ptr<RootControl> root) : root_(std::move(root)) {}
    ~RootHook() override;
    RootHook(const RootHook&) = delete;
    RootHook& operator=(const RootHook&) = delete;

    const std::shared_ptr<RootControl>& root() const { return root_; }
    void draw() override { root_->draw(); }
    void collect() override { root_->collect(); }
    void input(int32_t code) override { root_->input(code); }
    void setResources(zek::WrLayers* resources) override { root_->setResources(resources); }

private:
    std::shared_ptr<RootControl> root_;
};

std::unique_ptr<RootHook> hookRoot(zek::WrLayers& resources);
// The player root of a window whose `createRootControl` returned a `RootHook`; made on
// first use. Fails with `Error` "rootControl" for a window with another kind of root.
std::shared_ptr<RootControl> rootControl(zek::Window& window);

// Carries the drawing state of a textured or flat rectangle. The player never changes the
// four flags: every billboard draws with depth test, depth writing and culling off.
class Billboard : public Control {
public:
    using Control::Control;
    // Sends the flags and the two matrices to the resource interface.
    virtual void applyState();

    bool depthTest = false;
    bool depthWriting = false;
    bool culling = false;
    bool cullFront = false;
    Matrix modelView = moriva::identity();
    Matrix projection = moriva::identity();
    Vector color{1, 1, 1, 1};
};

// The default rectangle in a flat colour.
class Canvas : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
};

// The default rectangle with an image; nothing while the image name is empty.
class ImageBox : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
    std::u32string image;
};

// One line of text; nothing while the text is empty.
class StaticText : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
    std::u32string text;
};

// A rectangle with a label that calls its click handler on a press. Its background is
// more opaque while the mouse is over it.
class Button : public Control {
public:
    static constexpr float hoverAlpha = 0.7f;
    static constexpr float restAlpha = 0.4f;

    using Control::Control;
    // Places the background over r and the label as a text line at r.
    virtual void setRect(const Rect& r);
    const Rect& rect() const { return rect_; }
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;

    const std::shared_ptr<Canvas>& background() const { return background_; }
    const std::shared_ptr<StaticText>& label() const { return label_; }

    std::u32string labelText;
    Vector textColor{1, 1, 1, 1};
    Vector backgroundColor{1, 1, 1, 1};
    std::function<void()> onClick;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> background_;   // child of the button
    std::shared_ptr<StaticText> label_;    // child of the background
    Rect rect_;
};

// A button with a picture at its left edge, at full height, and the label after it,
// centred vertically.
class ImageButton : public Button {
public:
    using Button::Button;
    void setImage(const std::u32string& name) { image_->image = name; }
    void draw() override;
    const std::shared_ptr<ImageBox>& image() const { return image_; }

    float imageWidth = 0;
    float textHeight = 0;

protected:
    void build() override;

private:
    std::shared_ptr<ImageBox> image_;  // child of the button
};

// A bar that grows to the right with `value` (0 .. 1) over a back.
class ProgressBar : public Control {
public:
    using Control::Control;
    void draw() override;
    const std::shared_ptr<Canvas>& bar() const { return bar_; }
    const std::shared_ptr<Canvas>& back() const { return back_; }

    float value = 0;
    Rect rect;
    Vector barColor{1, 1, 1, 1};
    Vector backColor{1, 1, 1, 0.25f};

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> back_;  // both children of the bar, the back made first so
    std::shared_ptr<Canvas> bar_;   // that it is drawn first
};

// A vertical slider: a press on it starts dragging, and the release (or the mouse leaving
// it while dragging) sets the value from the mouse height. The bar grows upwards.
class Slider : public Control {
public:
    // The value the mouse at height y points at: (y - r.y) / r.h, clamped to 0 .. 1.
    static float pointerValue(const Rect& r, float y);

    using Control::Control;
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;
    // Clamps f to 0 .. 1 and tells the change handler.
    virtual void setValue(float f);
    float value() const { return value_; }
    bool dragging() const { return dragging_; }
    const std::shared_ptr<Canvas>& bar() const { return bar_; }
    const std::shared_ptr<Canvas>& back() const { return back_; }

    Rect rect;
    Vector barColor{1, 1, 1, 1};
    Vector backColor{1, 1, 1, 0.25f};
    std::function<void(float)> onChange;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> back_;
    std::shared_ptr<Canvas> bar_;
    float value_ = 0;
    bool dragging_ = false;
};

// A box that a press toggles, with a label. Its opacity shows the state and the hover.
class CheckBox : public Control {
public:
    // Box alpha by (checked, mouse on the box).
    static float boxAlpha(bool checked, bool hover);

    using Control::Control;
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;
    const std::shared_ptr<Canvas>& box() const { return box_; }
    const std::shared_ptr<StaticText>& label() const { return label_; }

    std::u32string labelText;
    Rect rect;
    Vector textColor{1, 1, 1, 1};
    Vector boxColor{1, 1, 1, 1};
    std::function<void(bool)> onChange;
    bool checked = false;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> box_;         // child of the check box
    std::shared_ptr<StaticText> label_;  // child of the box
};

// A panel with a row of check boxes in equal columns, each shrunk by a margin of
// `marginUnit` * 0.04 on every side.
class CheckBoxGroup : public Control {
public:
    using Control::Control;
    // Boxes beyond n are detached; new ones are made under the panel.
    virtual void setLength(uint32_t n);
    uint32_t length() const { return static_cast<uint32_t>(boxes_.size()); }
    const std::shared_ptr<CheckBox>& box(uint32_t i) const { return boxes_.at(i); }
    void draw() override;
    const std::shared_ptr<Canvas>& panel() const { return panel_; }

    Vector textColor{1, 1, 1, 1};
    Vector boxColor{1, 1, 1, 1};
    Vector panelColor{0, 0, 0, 0.5f};
    Rect rect;
    float marginUnit = 1;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> panel_;  // child of the group; the boxes are its children
    std::vector<std::shared_ptr<CheckBox>> boxes_;
};

// A check box group in which exactly one box is checked: checking another box unchecks
// the current one, and unchecking the current one checks it again. Fails with `Error`
// "currentSelection" when no box can be checked (a group without boxes).
class RadioGroup : public CheckBoxGroup {
public:
    using CheckBoxGroup::CheckBoxGroup;
    void draw() override;
    uint32_t current() const { return current_; }

    std::function<void(uint32_t)> onChange;

private:
    uint32_t firstChecked() const;

    uint32_t current_ = 0;
};

}  // namespace player
