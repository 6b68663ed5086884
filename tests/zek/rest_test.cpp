// A window with nothing new to show rests: it draws no frame until something changes,
// and then it draws at once. What counts as a change: a commit, a terminable command, a
// back-buffer read, a redraw asked for, the scene lock let go, real X input and an expose.
#include <sys/resource.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "eventwait.h"
#include "zekfixture.h"

using namespace zektest;
using moriva::Vector;

namespace {

// Counts its draws and the input codes it is handed; it says it moves only when told.
class StillRoot : public zek::_RootControl {
public:
    void draw() override { ++draws; }
    void collect() override {}
    void input(int32_t) override { ++inputs; }
    void setResources(zek::WrLayers*) override {}
    bool moves() override { return moving; }
    std::atomic<int> draws{0}, inputs{0};
    std::atomic<bool> moving{false};
};

class StillWindow : public zek::Window {
public:
    StillWindow() { rootControl(); }
    ~StillWindow() override { close(); }
    StillRoot& root() { return static_cast<StillRoot&>(rootControl()); }

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers&) override {
        return std::make_unique<StillRoot>();
    }
};

// Lives for one frame.
class OneFrame : public zek::TerminableCommand {
public:
    void execute(zek::WrLayers&) override { done = true; }
    bool isAlive() override { return !done; }
    std::atomic<bool> done{false};
};

bool rests(StillRoot& root) {
    return zektest::rests([&] { return static_cast<uint64_t>(root.draws); });
}

// Frames drawn after `before`, waited for.
bool drawsAgain(StillRoot& root, int before) {
    return eventually([&] { return root.draws > before; });
}

class RestTest : public ZekTest {};
// Real X input and window mapping: alone on the display.
class RestingInputTest : public ZekTest {};

}  // namespace

TEST_F(RestTest, ARestingWindowDrawsAgainOnEveryKindOfChangeAndThenRestsAgain) {
    StillWindow window;
    StillRoot& root = window.root();
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"commit", [&] { window.commit(); }},
        {"redraw", [&] { window.redraw(); }},
        {"scene lock let go", [&] { std::lock_guard scene(window.sceneMutex()); }},
        {"terminable command", [&] { window.addTerminableCommand(std::make_shared<OneFrame>()); }},
        {"back-buffer read", [&] { window.readBackBuffer(); }},
    };
    ASSERT_TRUE(rests(root)) << "nothing changes after the start";
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const int before = root.draws;
        c.make();
        EXPECT_TRUE(drawsAgain(root, before));
        EXPECT_TRUE(rests(root));
    }
}

TEST_F(RestTest, FramesComeWhileSomethingMovesAndStopWhenItStops) {
    StillWindow window;
    StillRoot& root = window.root();
    ASSERT_TRUE(rests(root));
    root.moving = true;
    window.redraw();
    const int before = root.draws;
    EXPECT_TRUE(eventually([&] { return root.draws > before + 30; })) << "one frame after another";

    root.moving = false;
    EXPECT_TRUE(rests(root));

    // A live terminable command moves too, until it ends.
    auto command = std::make_shared<OneFrame>();
    window.addTerminableCommand(command);
    EXPECT_TRUE(eventually([&] { return command->done.load(); }));
    EXPECT_TRUE(rests(root));
}

TEST_F(RestTest, TheBackBufferOfARestingWindowIsTheDisplayListCommittedLast) {
    StillWindow window;
    StillRoot& root = window.root();
    const Vector colors[] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}};
    for (const Vector& color : colors) {
        place(window, placed(-1, -1, 2, 2));
        window.drawRectangle(color);
        window.commit();
        ASSERT_TRUE(rests(root));
        const Rgba expected{static_cast<int>(color.x * 255), static_cast<int>(color.y * 255),
                            static_cast<int>(color.z * 255), 255};
        EXPECT_EQ(pixelAt(window.readBackBuffer(), windowSize, 128, 128), expected);
    }
}

TEST_F(RestingInputTest, RealInputAndAnExposeWakeARestingWindow) {
    StillWindow window;
    StillRoot& root = window.root();
    const std::string id = windowId();
    xdotool({"windowfocus", "--sync", id});
    const struct {
        const char* event;
        std::vector<std::vector<std::string>> xdotool;
    } events[] = {
        {"a mapped key", {{"key", "a"}}},
        {"the pointer moving", {{"mousemove", "--window", id, "40", "40"}}},
        {"a button", {{"click", "1"}}},
        {"an expose", {{"windowunmap", "--sync", id}, {"windowmap", "--sync", id}}},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(e.event);
        ASSERT_TRUE(rests(root));
        const int before = root.draws;
        for (const auto& arguments : e.xdotool) xdotool(arguments);
        EXPECT_TRUE(drawsAgain(root, before));
    }
    EXPECT_EQ(root.inputs, 3) << "the key press, the button press and its release";
}

TEST(EventWait, WithoutAFreeDescriptorFailsWithTheFrameworksError) {
    // The soft limit of descriptors lowered to the lowest free one: eventfd has none left.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::string message = errorOf([] { zek::EventWait wait; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, moriva::format("EventWait eventfd %s %d", std::strerror(EMFILE), EMFILE));
}
