/*
 * Runs a scenario script on its own thread while a test drives its window and inspects the result.
 * RunningScript builds the ScriptWindow, starts the thread and polls scene state under the scene
 * lock. Probe hangs under the window's root control, and other threads hand it work through a
 * mutex-guarded queue that its draw empties. Pointer sends input through xdotool, and ScenarioTest
 * prepares the files and font thread that a window needs.
 */
#include "scenariofixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/error.h"
#include "pngwriter.h"

namespace scenariotest {

using player::SceneLock;
using zektest::eventually;

void Probe::draw() {
    frame_.fetch_add(1, std::memory_order_acq_rel);
    if (everyFrame) everyFrame();
    std::vector<std::packaged_task<void()>> work;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out lets the tasks run without the mutex, so other threads can queue
        // meanwhile; what they add runs in a later frame.
        work.swap(queued_);
    }
    for (auto& task : work) task();
}

std::vector<uint32_t> Probe::capture(zek::Window& window) {
    std::vector<uint32_t> pixels;
    std::packaged_task<void()> task([&] { pixels = player::currentResources()->readBackBuffer(); });
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(task));
    }
    wanted_.add(frame(), 1);
    window.redraw();
    // Waiting in 5 ms slices lets the loop notice a closed window, whose queue would never be
    // drained.
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (!window.isOpen()) throw std::runtime_error("the window thread ended");
    // Rethrows here whatever the read-back threw on the window thread.
    done.get();
    return pixels;
}

void Probe::waitFrames(zek::Window& window, uint64_t count) {
    const uint64_t until = frame() + count;
    wanted_.add(frame(), count);
    window.redraw();
    // Closing also ends the wait, so the window is checked again afterwards. With frame() at 10
    // and a count of 2, success means reaching 12 with the window still open.
    if (!eventually([&] { return frame() >= until || !window.isOpen(); }) || !window.isOpen())
        throw std::runtime_error("no frames drawn");
}

ScriptWindow::ScriptWindow(std::function<void(ScriptWindow&)> script) : script_(std::move(script)) {
    std::shared_ptr<player::RootControl> root = player::rootControl(*this);
    SceneLock lock(*this);
    probe_ = player::make<Probe>(*root);
    probe_->depth = 1000;
}

RunningScript::RunningScript(std::function<void(ScriptWindow&)> script)
    : window_(std::make_unique<ScriptWindow>(std::move(script))) {
    // Started in the body, not the initializer list, because the thread writes ended_ and error_,
    // which are declared after app_ and so constructed later.
    app_ = std::thread([this] {
        try {
            player::runScenario(*window_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        // Set last: the atomic store publishes error_, so awaitEnd can read it without a lock once
        // it sees true.
        ended_ = true;
    });
}

RunningScript::~RunningScript() {
    // The script's next wait fails once the window thread has gone.
    window_->close();
    // The thread uses *window_, so it must finish before the members are destroyed.
    app_.join();
}

std::string RunningScript::location() {
    return inScene([](player::View& view) { return view.location().toString(); });
}

bool RunningScript::awaitWait(const std::string& location) {
    return eventually([&] { return view().waiting() && this->location() == location; });
}

// Returns null if no dialog turns up before the polling gives up, so callers must check.
std::shared_ptr<player::ChoiceDialogBox> RunningScript::awaitChoice() {
    std::shared_ptr<player::ChoiceDialogBox> dialog;
    eventually([&] {
        return inScene([&](player::View& view) {
            for (const auto& child : view.messageLayer()->children())
                if (auto d = std::dynamic_pointer_cast<player::ChoiceDialogBox>(child)) dialog = d;
            return dialog != nullptr;
        });
    });
    return dialog;
}

std::string RunningScript::awaitEnd() {
    if (!eventually([&] { return ended_.load(); })) throw std::runtime_error("the script did not end");
    return error_;
}

std::vector<std::u32string> RunningScript::banners() {
    return inScene([](player::View&) {
        std::vector<std::u32string> texts;
        for (const player::NodePtr& node : player::network().nodes())
            if (auto banner = std::dynamic_pointer_cast<player::MessageBox>(node);
                banner && banner->parent() != nullptr)
                texts.push_back(banner->text()->text);
        return texts;
    });
}

Pointer::Pointer(zek::Window& window) : window_(window), id_(zektest::windowId()) {
    // With --sync, xdotool returns only after the focus has changed, so later keys reach this
    // window.
    zektest::xdotool({"windowfocus", "--sync", id_});
    moveTo(freeX, freeY);
}

void Pointer::moveTo(float x, float y) { controltest::moveMouse(window_, id_, x, y); }

void Pointer::click(float x, float y, int button) {
    moveTo(x, y);
    zektest::xdotool({"click", std::to_string(button)});
}

void Pointer::key(const std::string& action, const std::string& name) { zektest::xdotool({action, name}); }

void writeSaveFiles(uint32_t index, const std::string& locationText) {
    std::filesystem::create_directories("save");
    testing_support::writeFile(player::saveFileName(index), locationText);
    const uint32_t grey = 0xff808080u;
    const std::string image = player::saveFileName(index) + ".png";
    if (writePngWriter(image.c_str(), &grey, 1, 1) != 0) throw std::runtime_error("cannot write " + image);
}

void ScenarioTest::SetUp() {
    ZekTest::SetUp();
    // A device that plays nothing, unless the test picks another (the sound tests do).
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    write("input.rj", testing_support::readFile(MORIVA_SOURCE_DIR "/assets/input.rj"));
    font_.emplace();
}

}  // namespace scenariotest
