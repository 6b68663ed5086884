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

#include "base/math.h"
#include "network.h"
#include "wr.h"
#include "zek/window.h"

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

// The input codes the controls act on, as "input.rj" maps device events to them.
struct InputCode {
    // Left button pressed, Return, space, the first joystick button: select and confirm.
    static constexpr int32_t press = 0;
    // Left button released.
    static constexpr int32_t release = 1;
    // Right button, Escape: hide or show the message layer, cancel a chooser.
    static constexpr int32_t back = 2;
    // A Ctrl key held and released: skip mode on and off.
    static constexpr int32_t skipOn = 4;
    static constexpr int32_t skipOff = 5;
    // F5, F9, F2: quick save, quick load, the preferences.
    static constexpr int32_t quickSave = 6;
    static constexpr int32_t quickLoad = 7;
    static constexpr int32_t preferences = 8;
    // A: auto mode on and off. S: the skip mode that skips read text on and off.
    static constexpr int32_t autoMode = 9;
    static constexpr int32_t skipMode = 10;
    // The wheel up, Page Up, the up arrow: opens the history and scrolls it up. The wheel
    // down, Page Down, the down arrow: scrolls it down, and past the end closes it.
    static constexpr int32_t historyUp = 11;
    static constexpr int32_t historyDown = 12;
    // Backspace: back to the previous wait.
    static constexpr int32_t rollBack = 13;
};

// Holds the window's scene mutex: the application thread's licence to change the tree.
// Its release asks the window for a frame, so a resting window shows the change.
class SceneLock {
public:
    explicit SceneLock(zek::Window& window) : lock_(window.sceneMutex()) {}
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

private:
    std::lock_guard<zek::SceneMutex> lock_;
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
    // A code it does not take; the default hands it to the parent.
    virtual void input(int32_t code);
    virtual void draw();
    virtual std::vector<std::shared_ptr<Control>> children() const;
    virtual bool isVisible() const { return visible_; }
    // Sets the visibility of the control and of its whole subtree.
    virtual void setVisible(bool visible);
    // True when its next draw would show something else with nothing changed from
    // outside: it plays, counts down or has work queued for that draw.
    virtual bool animates() const { return false; }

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
    // Hands the code to the topmost visible control of the draw list under the mouse. When
    // controls were made since the list was built (a page opened by a draw, or by the code
    // before), the list is built again first: the page takes the code before anything it
    // covers, even before its first frame.
    void input(int32_t code) override;
    void setResources(zek::WrLayers* resources) override;
    // A control that would be drawn animates, or the last collection took controls this
    // frame still showed, or a detached tree still waits for its collection (it is drawn
    // until then), or the draw made controls (a page opened as a thumbnail was taken): the
    // next frame shows what this one had no place for.
    bool moves() override;

    const std::vector<std::shared_ptr<Control>>& drawList() const { return drawList_; }

private:
    // Every control of the network but the root, in drawing order.
    std::vector<std::shared_ptr<Control>> ordered() const;

    std::vector<std::shared_ptr<Control>> drawList_;
    // The network's count of additions when the list was built.
    uint64_t listAdditions_ = 0;
    bool collected_ = false;
    bool madeInDraw_ = false;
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
    bool moves() override { return root_->moves(); }

private:
    std::shared_ptr<RootControl> root_;
};

std::unique_ptr<RootHook> hookRoot(zek::WrLayers& resources);
// The player root of a window whose `createRootControl` returned a `RootHook`; made on
// first use. Fails with `Error` "rootControl" for a window with another kind of root.
std::shared_ptr<RootControl> rootControl(zek::Window& window);

}  // namespace player
