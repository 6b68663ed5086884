// A scenario window in the test process: the test gives the script, the script runs on
// its own application thread as in the player, and the test drives the window with real
// X input and looks at the screen's state under the scene lock.
//
// The working directory is a fresh one with a 256 x 256 "init.rj" and the stage's own
// "input.rj" (left button 0 and 1, right button 2, Ctrl 4 and 5).
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controlfixture.h"
#include "sdlttf.h"
#include "window.h"

namespace scenariotest {

// Drawn after every other control (its depth is far above theirs): counts frames and
// runs test code at the end of each frame's tree, on the window thread. It keeps the
// window drawing while it runs code every frame or somebody waits for a frame.
class Probe : public player::Control {
public:
    using Control::Control;
    void draw() override;
    bool animates() const override { return everyFrame || wanted_.wanted(frame()); }
    uint64_t frame() const { return frame_.load(std::memory_order_acquire); }
    // Runs in every frame (window thread, scene mutex held) until replaced.
    std::function<void()> everyFrame;
    // The picture of the next frame with the whole tree drawn, row 0 at the top.
    std::vector<uint32_t> capture(zek::Window& window);
    void waitFrames(zek::Window& window, uint64_t count);

private:
    std::atomic<uint64_t> frame_{0};
    controltest::WantedFrames wanted_;
    std::mutex mutex_;
    std::vector<std::packaged_task<void()>> queued_;
};

class ScriptWindow : public player::Window {
public:
    explicit ScriptWindow(std::function<void(ScriptWindow&)> script);
    ~ScriptWindow() override { close(); }
    void run() override { script_(*this); }
    Probe& probe() { return *probe_; }

private:
    std::function<void(ScriptWindow&)> script_;
    std::shared_ptr<Probe> probe_;
};

// The script running on its application thread for the lifetime of the object.
class RunningScript {
public:
    explicit RunningScript(std::function<void(ScriptWindow&)> script);
    ~RunningScript();
    ScriptWindow& window() { return *window_; }
    player::View& view() { return window_->view(); }

    // Runs `look` under the scene lock and returns its result.
    template <class Look>
    auto inScene(Look look) {
        player::SceneLock lock(*window_);
        return look(window_->view());
    }
    std::string location();
    // True once the script waits at `location` (a `waitInput` in progress).
    bool awaitWait(const std::string& location);
    // The open choice dialog, once there is one.
    std::shared_ptr<player::ChoiceDialogBox> awaitChoice();
    // Waits until the application thread has ended and returns the message that ended it
    // ("" when none).
    std::string awaitEnd();
    // The texts of every banner on stage now.
    std::vector<std::u32string> banners();

private:
    std::unique_ptr<ScriptWindow> window_;
    std::thread app_;
    std::atomic<bool> ended_{false};
    std::string error_;
};

// Real X input on the test window, positions in device coordinates.
class Pointer {
public:
    // Focuses the window and rests the mouse on it.
    explicit Pointer(zek::Window& window);
    void moveTo(float x, float y);
    void click(float x, float y, int button = 1);
    void key(const std::string& action, const std::string& name);  // keydown / keyup
    const std::string& id() const { return id_; }

private:
    zek::Window& window_;
    std::string id_;
};

// Positions on the 256 x 256 screen: the centres of the save and load buttons, and a
// place above the message area that no control takes.
constexpr float saveX = -0.8f, saveY = -0.55f;
constexpr float loadX = -0.8f, loadY = -0.75f;
constexpr float freeX = 0, freeY = 0.9f;
// The centre of slot s (0 .. 5, left to right, top to bottom) of the save and load pages.
constexpr float slotX(int s) { return s % 2 == 0 ? -0.49f : 0.49f; }
constexpr float slotY(int s) { return 0.56f - 0.4f * static_cast<float>(s / 2); }

// A save written directly: location file and a tiny thumbnail.
void writeSaveFiles(uint32_t index, const std::string& locationText);

class ScenarioTest : public zektest::ZekTest {
protected:
    void SetUp() override;

    std::optional<zek::SdlTtfThread> font_;  // started in the working directory
};
// Tests that move the real X pointer or press keys; they run alone on the display.
class ScenarioInputTest : public ScenarioTest {};

}  // namespace scenariotest
