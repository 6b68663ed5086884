// The window thread end to end: recorded commands, commit, the back-buffer read, the
// terminable commands, the root hook, suspending, closing and failing to start.
#include <atomic>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "zekfixture.h"

using namespace zektest;
using moriva::Matrix;
using moriva::Vector;
using zek::Window;

namespace {

// Drives a Window from the test thread and checks the pixels that its window thread produces.
// Recorded calls gather in a pending list, commit makes them the display list, and readBackBuffer
// returns a frame with the display list and the terminable commands over it, but without the root
// control. Colours are given as floats from 0 to 1 and read back as channels from 0 to 255. State
// touched by both threads is atomic or guarded by the scene mutex. Later tests suspend, close and
// fail to start the window, and look at its exceptions and at what its thread prints to stdout.
const Vector red{1, 0, 0, 1};
const Vector blue{0, 0, 1, 1};
const Rgba black{0, 0, 0, 255};

// The matrices are recorded before the rectangle they apply to. With the depth test off, as place
// records it, a later rectangle covers an earlier one.
void recordRectangle(Window& window, const Matrix& where, const Vector& color) {
    place(window, where);
    window.drawRectangle(color);
}

// Device (x, y) to the back-buffer pixel at its centre.
Rgba at(const std::vector<uint32_t>& pixels, float x, float y) {
    // Maps -1..1 to 0..256 and flips y, since row 0 is at the top: (0.25, 0.25) gives column 1.25
    // / 2 * 256 = 160 and row 0.75 / 2 * 256 = 96. An x of 1 or a y of -1 would give 256, one past
    // the last pixel.
    const auto px = static_cast<uint32_t>((x + 1) / 2 * windowSize);
    const auto py = static_cast<uint32_t>((1 - y) / 2 * windowSize);
    return pixelAt(pixels, windowSize, px, py);
}

class WindowTest : public ZekTest {};

TEST_F(WindowTest, RectangleLandsWhereTheMatricesPutIt) {
    Window window;
    // Covers columns 128 to 191 and rows 64 to 127.
    recordRectangle(window, placed(0, 0, 0.5f, 0.5f), red);
    window.commit();
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    ASSERT_EQ(pixels.size(), windowSize * windowSize);
    EXPECT_EQ(at(pixels, 0.25f, 0.25f), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, windowSize, 130, 66), (Rgba{255, 0, 0, 255}));  // just inside the top-left corner
    // One point on each side of the rectangle: left, right, below and above.
    for (const auto& [x, y] : {std::pair{-0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, -0.25f}, {0.25f, 0.75f}})
        EXPECT_EQ(at(pixels, x, y), black) << x << ", " << y;
}

TEST_F(WindowTest, AlphaBlendsOverWhatIsDrawn) {
    Window window;
    recordRectangle(window, placed(-1, -1, 2, 2), red);
    recordRectangle(window, placed(-1, -1, 1, 2), Vector(0, 0, 1, 0.5f));
    window.commit();
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    // Half of 255 is 127.5, which may round either way, so the comparison uses near with its
    // tolerance of 2.
    EXPECT_TRUE(near(at(pixels, -0.5f, 0), (Rgba{128, 0, 128, 255}))) << at(pixels, -0.5f, 0);
    EXPECT_EQ(at(pixels, 0.5f, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(WindowTest, DisplayListChangesOnlyAtCommit) {
    Window window;
    recordRectangle(window, placed(-1, -1, 2, 2), red);
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), black) << "nothing is drawn before a commit";
    window.commit();
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), (Rgba{255, 0, 0, 255}));
    recordRectangle(window, placed(-1, -1, 2, 2), blue);
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), (Rgba{255, 0, 0, 255})) << "recorded after the commit";
    window.commit();
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), (Rgba{0, 0, 255, 255}));
    // Nothing was recorded since the last commit, so this shows that a commit replaces the display
    // list instead of adding to it.
    window.commit();
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), black) << "an empty commit blanks the display list";
}

// Paints the left half green and is alive while it has run fewer than lifetime_ times: with 3 it
// is alive at counts 0, 1 and 2 and finished at 3. The count is atomic because the window thread
// raises it while the test reads it.
class CountingCommand : public zek::TerminableCommand {
public:
    explicit CountingCommand(int lifetime) : lifetime_(lifetime) {}
    void execute(zek::WrLayers& resources) override {
        ++executed;
        // Sets both matrices itself, so its place does not depend on those the display list
        // recorded.
        resources.projection(moriva::identity());
        resources.modelView(placed(-1, -1, 1, 2));
        resources.drawRectangle(Vector(0, 1, 0, 1));
    }
    bool isAlive() override { return executed < lifetime_; }
    std::atomic<int> executed{0};

private:
    const int lifetime_;
};

TEST_F(WindowTest, TerminableCommandsRunAfterTheDisplayListUntilFinished) {
    Window window;
    recordRectangle(window, placed(-1, -1, 2, 2), red);
    window.commit();
    // About a billion frames, which outlasts the test.
    auto forever = std::make_shared<CountingCommand>(1 << 30);
    auto threeFrames = std::make_shared<CountingCommand>(3);
    window.addTerminableCommand(forever);
    window.addTerminableCommand(threeFrames);
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    EXPECT_EQ(at(pixels, -0.5f, 0), (Rgba{0, 255, 0, 255})) << "drawn over the display list";
    EXPECT_EQ(at(pixels, 0.5f, 0), (Rgba{255, 0, 0, 255}));
    // More than ten runs of this command leave ample frames for the other one to finish its three.
    ASSERT_TRUE(eventually([&] { return forever->executed > 10; }));
    EXPECT_EQ(threeFrames->executed, 3);
    // The remaining reference is the test's own, so the window has dropped its copy.
    EXPECT_EQ(threeFrames.use_count(), 1) << "a finished command leaves the list";
}

// The root of a control tree: draws a blue band over the right half, counts frames and
// keeps the input codes.
class TestRoot : public zek::_RootControl {
public:
    explicit TestRoot(zek::WrLayers& resources) : resources_(&resources) {}
    void draw() override {
        resources_->projection(moriva::identity());
        resources_->modelView(placed(0, -1, 1, 2));
        resources_->drawRectangle(blue);
        ++draws;
    }
    void collect() override { ++collections; }
    void input(int32_t code) override { inputs.push_back(code); }
    // A null pointer means that the resources are gone; draw uses resources_ unchecked and must
    // not run after that.
    void setResources(zek::WrLayers* resources) override {
        resources_ = resources;
        released = resources == nullptr;
    }
    std::atomic<int> draws{0}, collections{0};
    std::vector<int32_t> inputs;  // under the scene mutex
    std::atomic<bool> released{false};

private:
    zek::WrLayers* resources_;
};

class RootWindow : public Window {
public:
    // Closes while the object is still a RootWindow: once the base destructor runs, virtual calls
    // no longer reach the override below. It may follow an explicit close(), as in the first test
    // that uses this class.
    ~RootWindow() override { close(); }
    // The cast holds because createRootControl below makes a TestRoot and nothing else.
    TestRoot& root() { return static_cast<TestRoot&>(rootControl()); }

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers& resources) override {
        return std::make_unique<TestRoot>(resources);
    }
};

TEST_F(WindowTest, RootIsDrawnAndCollectedEveryFrameButNotInTheBackBufferCopy) {
    RootWindow window;
    TestRoot& root = window.root();
    EXPECT_EQ(&window.rootControl(), &root) << "made once";
    ASSERT_TRUE(eventually([&] { return root.draws > 3; }));
    // Allows for one frame whose draw is counted but whose collect is not yet: 5 draws with 4
    // collections pass.
    EXPECT_GE(root.collections + 1, root.draws.load());
    // This point lies inside the root's blue band, so black shows that the copy leaves the root
    // out.
    EXPECT_EQ(at(window.readBackBuffer(), 0.5f, 0), black);
    window.close();
    EXPECT_TRUE(root.released) << "told that the resources are gone";
}

TEST_F(WindowTest, SuspendedWindowThreadStopsUntilResumed) {
    RootWindow window;
    TestRoot& root = window.root();
    // Suspending from the window thread itself, and waiting for that, means the request is in
    // place before the count is read.
    onWindowThread(window, [&](zek::WrLayer7&) { window.suspend(); });
    const int frozen = root.draws;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        // The scene is free while the window thread is suspended.
        std::lock_guard scene(window.sceneMutex());
        // The frame in which suspend was called may still draw the root once after the count was
        // read.
        EXPECT_LE(root.draws, frozen + 1);
    }
    window.resume();
    EXPECT_TRUE(eventually([&] { return root.draws > frozen + 3; }));
}

TEST_F(WindowTest, DestroyingASuspendedWindowEndsItsThread) {
    auto window = std::make_unique<Window>();
    onWindowThread(*window, [&](zek::WrLayer7&) { window->suspend(); });
    // Closes without a resume first, so close has to get the suspended thread to end by itself.
    window->close();
    EXPECT_FALSE(window->closedByUser()) << "ended by its owner, not by the user";
    window.reset();
}

TEST_F(WindowTest, ClosingTheWindowEndsTheWindowThread) {
    testing::internal::CaptureStdout();
    Window window;
    // A request sent while the window is still being set up can go unseen on a slow
    // machine; the user would ask again.
    bool ended = false;
    for (int tries = 0; tries < 5 && !ended; ++tries) {
        sendDeleteWindow(windowId());
        // Waits up to 40 * 50 ms = 2 seconds for each request, so ten seconds over the five tries.
        for (int i = 0; i < 40 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = window.ended();
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(window.isOpen());
    EXPECT_TRUE(window.closedByUser());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("zek.window.Window thread : Window closed 105\n"), std::string::npos) << out;
    try {
        window.drawRectangle(red);
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "recorded after the close";
    } catch (const moriva::ZekError& e) {
        EXPECT_STREQ(e.what(), "Window base is null 37");
    }
    EXPECT_THROW(window.width(), moriva::ZekError);
    EXPECT_THROW(window.commit(), moriva::ZekError);
    EXPECT_THROW(window.readBackBuffer(), moriva::ZekError);
}

TEST_F(WindowTest, ConstructionFailsWhenTheWindowCannotBeMade) {
    // Leaves out the width alone; the resource limit stays valid, because a bad one would fail
    // earlier, before the window thread runs.
    write("init.rj", "height: 256\ncaption: x\ntotalResourceSizeLimit: 1000\n");
    testing::internal::CaptureStdout();
    try {
        Window window;
        FAIL() << "constructed without a width";
    } catch (const moriva::ZekError& e) {
        // The caller gets a general error, while the cause is what the window thread prints to
        // stdout.
        EXPECT_STREQ(e.what(), "Window initialize 48");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "zek.window.Window thread : init.rj: no field \"width\"\n");
}

TEST_F(WindowTest, ResourceLimitIsReadBeforeAnyThreadStarts) {
    // The first value is 2^32, one more than 32 unsigned bits can hold; the others are a number
    // with a stray letter and a missing number.
    for (const char* value : {"4294967296", "100_000_x", ""}) {
        write("init.rj", std::string("width: 256\nheight: 256\ncaption: x\ntotalResourceSizeLimit: ") + value + "\n");
        testing::internal::CaptureStdout();
        EXPECT_THROW(Window(), moriva::Error) << value;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no window thread ran for " << value;
    }
    // A missing file must fail the constructor too, not lead to a default limit.
    std::filesystem::remove("init.rj");
    EXPECT_THROW(Window(), moriva::Error);
}

TEST_F(WindowTest, QueriesAreForwardedToTheStack) {
    Window window;
    // The size comes from the fixture's "init.rj", which asks for 256 by 256.
    EXPECT_EQ(window.width(), windowSize);
    EXPECT_EQ(window.height(), windowSize);
    EXPECT_EQ(window.eachInput([](int32_t&) { return 1; }), 0) << "no input yet";
}

}  // namespace
