// A framework window with a player control tree, for the tests that draw controls
// through the real window thread: the pictures it draws, frame by frame, and real input.
//
// The framework's own back-buffer read gives the picture before the tree is drawn. The
// test root therefore runs work right after the tree's draw, on the window thread and
// before the swap, and `capture` reads the back buffer there: the picture of a whole frame.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "widgets.h"
#include "zekfixture.h"

namespace controltest {

using zektest::Rgba;

// The frames somebody waits for, which keep a window drawing until they are drawn.
class WantedFrames {
public:
    // `count` frames after frame number `frame`, and one more: a draw under way may have
    // passed its queued work already.
    void add(uint64_t frame, uint64_t count);
    bool wanted(uint64_t frame) const { return frame < until_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> until_{0};
};

// The root hook of `ControlWindow`: counts the tree's draws (frames) and runs queued work
// after each. It keeps the window drawing while somebody waits for a frame.
class TestHook : public player::RootHook {
public:
    using RootHook::RootHook;
    void draw() override;
    bool moves() override;
    // The number of tree draws so far; during a draw, that draw's own number (from 1).
    uint64_t frame() const { return frame_.load(std::memory_order_acquire); }
    // Queues `work` for the end of the next draw.
    std::future<void> afterNextDraw(std::function<void()> work);
    // Keeps frames coming until `count` more have been drawn.
    void wantFrames(uint64_t count) { wanted_.add(frame(), count); }

private:
    std::atomic<uint64_t> frame_{0};
    WantedFrames wanted_;
    std::mutex mutex_;
    std::vector<std::packaged_task<void()>> queued_;
};

// The same services for any framework window whose root control is a `TestHook` (a
// window that returns `makeTestHook` from its `createRootControl`).
std::unique_ptr<zek::_RootControl> makeTestHook(zek::WrLayers& resources);
TestHook& testHook(zek::Window& window);
// Waits (holding no lock) until the work queued for after a draw has run.
void afterNextDraw(zek::Window& window, std::function<void()> work);
// The next frame as drawn, the control tree included; row 0 at the top.
std::vector<uint32_t> capture(zek::Window& window);
// Waits until `count` more frames have been drawn.
void waitFrames(zek::Window& window, uint64_t count);

class ControlWindow : public zek::Window {
public:
    ~ControlWindow() override { close(); }
    std::shared_ptr<player::RootControl> root() { return player::rootControl(*this); }
    TestHook& hook() { return testHook(*this); }
    void afterNextDraw(std::function<void()> work) { controltest::afterNextDraw(*this, std::move(work)); }
    std::vector<uint32_t> capture() { return controltest::capture(*this); }
    void waitFrames(uint64_t count) { controltest::waitFrames(*this, count); }

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers& resources) override;
};

// The pixel of a picture of the test window at device coordinates (x, y).
Rgba at(const std::vector<uint32_t>& pixels, float x, float y);
// Device coordinates to window pixels, as xdotool takes them.
std::vector<std::string> pixelOf(float x, float y);
// Moves the real mouse to device coordinates (x, y) and waits until the window has seen it.
void moveMouse(zek::Window& window, const std::string& windowId, float x, float y);

// A grey level as the window blends it over black: 255 * alpha.
Rgba grey(float alpha);

class ControlTest : public zektest::ZekTest {};
// Tests that move the real X pointer or press its buttons; they run alone on the display.
class ControlInputTest : public ControlTest {};

}  // namespace controltest
