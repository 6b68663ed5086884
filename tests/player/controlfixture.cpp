/*
 * Lets a test thread wait for what the window thread draws. A caller queues work or reads the
 * frame counter, asks for more frames, wakes the window and waits; TestHook::draw numbers the
 * frame, draws the tree and then runs the queue. Captures are built on the queue, waitFrames on
 * the counter, and both give up with an exception once the window has closed.
 */
#include "controlfixture.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace controltest {

using zektest::windowSize;

void TestHook::draw() {
    // Counted before the tree is drawn, so that a control reading frame() while it draws gets the
    // number of this very draw.
    frame_.fetch_add(1, std::memory_order_acq_rel);
    RootHook::draw();
    std::vector<std::packaged_task<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(queued_);
    }
    // Run after the mutex is released, so work may queue more work; that then waits for the next
    // draw.
    for (auto& task : work) task();
}

void WantedFrames::add(uint64_t frame, uint64_t count) {
    // With frame 10 and count 1 this is 12, so frames stay wanted at 10 and 11. The loop below
    // only ever raises the mark: a short wait cannot cut off a longer one.
    const uint64_t until = frame + count + 1;
    uint64_t wanted = until_.load(std::memory_order_acquire);
    while (wanted < until && !until_.compare_exchange_weak(wanted, until, std::memory_order_acq_rel)) {
    }
}

bool TestHook::moves() { return RootHook::moves() || wanted_.wanted(frame()); }

std::future<void> TestHook::afterNextDraw(std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(task));
    }
    wantFrames(1);
    return done;
}

std::unique_ptr<zek::_RootControl> makeTestHook(zek::WrLayers& resources) {
    return std::make_unique<TestHook>(player::RootControl::create(&resources));
}

TestHook& testHook(zek::Window& window) { return dynamic_cast<TestHook&>(window.rootControl()); }

std::unique_ptr<zek::_RootControl> ControlWindow::createRootControl(zek::WrLayers& resources) {
    return makeTestHook(resources);
}

void afterNextDraw(zek::Window& window, std::function<void()> work) {
    std::future<void> done = testHook(window).afterNextDraw(std::move(work));
    window.redraw();
    // Waits in short steps, because the future would never be ready if the window closed first.
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (!window.isOpen()) throw std::runtime_error("the window thread ended");
    // Throws again, on the calling thread, whatever the work threw.
    done.get();
}

std::vector<uint32_t> capture(zek::Window& window) {
    std::vector<uint32_t> pixels;
    afterNextDraw(window, [&] { pixels = player::currentResources()->readBackBuffer(); });
    return pixels;
}

void waitFrames(zek::Window& window, uint64_t count) {
    TestHook& hook = testHook(window);
    const uint64_t until = hook.frame() + count;
    hook.wantFrames(count);
    window.redraw();
    if (!zektest::eventually([&] { return hook.frame() >= until || !window.isOpen(); }) || !window.isOpen())
        throw std::runtime_error("no frames drawn");
}

namespace {

// x = 1 gives windowSize, one past the last column, which is why at() clamps.
uint32_t column(float x) { return static_cast<uint32_t>(std::lround((x + 1) / 2 * windowSize)); }
uint32_t row(float y) { return static_cast<uint32_t>(std::lround((1 - y) / 2 * windowSize)); }

}  // namespace

Rgba at(const std::vector<uint32_t>& pixels, float x, float y) {
    return zektest::pixelAt(pixels, windowSize, std::min(column(x), windowSize - 1), std::min(row(y), windowSize - 1));
}

std::vector<std::string> pixelOf(float x, float y) { return {std::to_string(column(x)), std::to_string(row(y))}; }

void moveMouse(zek::Window& window, const std::string& windowId, float x, float y) {
    const std::vector<std::string> p = pixelOf(x, y);
    zektest::xdotool({"mousemove", "--window", windowId, p[0], p[1]});
    // The window maps pixel columns and rows to device coordinates exactly for these sizes.
    const float seenX = static_cast<float>(column(x)) / windowSize * 2 - 1;
    const float seenY = -(static_cast<float>(row(y)) / windowSize * 2 - 1);
    if (!zektest::eventually([&] { return window.mouseX() == seenX && window.mouseY() == seenY; }))
        throw std::runtime_error("the window did not see the mouse move");
}

Rgba grey(float alpha) {
    const int v = static_cast<int>(std::lround(255 * alpha));
    return {v, v, v, 255};
}

}  // namespace controltest
