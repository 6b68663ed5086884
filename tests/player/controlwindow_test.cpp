// The control tree through the real window thread: what each frame shows (read back after
// the tree's draw), real X input routed to the controls, and a scenario thread changing
// the tree while frames are drawn.
//
// Whatever a control refers to (counters, logs) is declared before the window: the
// controls live until the window has gone.
#include <SDL/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/error.h"
#include "controlfixture.h"
#include "history.h"
#include "sdlttf.h"

using namespace controltest;
using namespace player;
using zektest::eventually;
using zektest::windowId;
using zektest::xdotool;

namespace {

// Each test builds a small tree under a SceneLock, releases the lock so that the window thread can
// draw or dispatch, and then checks captured pixels or what the handlers recorded. Positions run
// from -1 to 1 on both axes with y pointing up, and a Rect gives left, bottom, width and height.
// Values written on the window thread are either atomic or read under the scene lock. The input
// tests send their events through Mouse, which needs its sentinel button in the tree before the
// first settle().
const Vector red{1, 0, 0, 1};
const Vector green{0, 1, 0, 1};
const Vector blue{0, 0, 1, 1};
const Vector white{1, 1, 1, 1};
const Rgba redPixel{255, 0, 0, 255};
const Rgba greenPixel{0, 255, 0, 255};
const Rgba bluePixel{0, 0, 255, 255};
const Rgba black{0, 0, 0, 255};

// Call it with the scene lock held or from a control's handler. The result may be dropped, as
// several tests do: the tree keeps the control until it is detached and collected.
std::shared_ptr<Canvas> canvas(Control& parent, const Rect& r, const Vector& color) {
    auto c = make<Canvas>(parent);
    c->modelView = rectMatrix(r);
    c->color = color;
    return c;
}

// `onClick` may be null and set later, which lets a handler refer to the very button it belongs
// to.
std::shared_ptr<Button> button(Control& parent, const Rect& r, std::function<void()> onClick) {
    auto b = make<Button>(parent);
    b->setRect(r);
    b->onClick = std::move(onClick);
    return b;
}

// Real X input on the test window. `settle` presses a sentinel button in the top right
// corner and waits for it: every press sent before it has then been dispatched.
class Mouse {
public:
    // The window must already be open, because its X id is looked up here and given the focus. The
    // counter is held by reference and has to be the one the sentinel button's handler increments.
    Mouse(ControlWindow& window, std::atomic<int>& sentinelPresses)
        : window_(window), id_(windowId()), sentinel_(sentinelPresses) {
        xdotool({"windowfocus", "--sync", id_});
    }
    void moveTo(float x, float y) { moveMouse(window_, id_, x, y); }
    void click(float x, float y) {
        moveTo(x, y);
        xdotool({"click", "1"});
    }
    void press() { xdotool({"mousedown", "1"}); }
    void release() { xdotool({"mouseup", "1"}); }
    // This works because the events are handled in the order sent. It leaves the mouse in the
    // corner, so a test that looks at hover afterwards has to move it back first.
    void settle() {
        // Read before the click, so that only a new press counts and settle() can be called
        // repeatedly in one test.
        const int before = sentinel_;
        click(0.9f, 0.9f);
        if (!eventually([&] { return sentinel_ > before; })) throw std::runtime_error("the sentinel was not pressed");
    }
    // Spans 0.8 to 1 on both axes, which puts the click at (0.9, 0.9) in its middle. Other
    // controls must stay clear of this corner or they would take the press.
    static constexpr Rect sentinelRect{0.8f, 0.8f, 0.2f, 0.2f};

private:
    ControlWindow& window_;
    std::string id_;
    std::atomic<int>& sentinel_;
};

TEST_F(ControlTest, PictureIsInDepthOrderAndEqualDepthsInTheOrderMade) {
    ControlWindow window;
    {
        SceneLock lock(window);
        auto root = window.root();
        // Red covers x from -1 to 0.5, blue the square from -0.5 to 0.5, and green x from -0.5 to
        // 1.
        auto first = canvas(*root, {-1, -1, 1.5f, 2}, red);
        canvas(*first, {-0.5f, -0.5f, 1, 1}, blue);   // deeper: drawn after both, though made before green
        canvas(*root, {-0.5f, -1, 1.5f, 2}, green);  // same depth as red, made later: over it
    }
    const std::vector<uint32_t> pixels = window.capture();
    // The four points separate the cases: red alone at x = -0.75, green over red at (0.25, 0.75)
    // where blue has ended at y = 0.5, green alone at x = 0.75, and all three at the centre.
    EXPECT_EQ(at(pixels, -0.75f, 0), redPixel);
    EXPECT_EQ(at(pixels, 0.25f, 0.75f), greenPixel);
    EXPECT_EQ(at(pixels, 0.75f, 0), greenPixel);
    EXPECT_EQ(at(pixels, 0, 0), bluePixel);
    EXPECT_EQ(at(window.readBackBuffer(), 0, 0), black) << "the framework's own copy is taken before the tree";
}

TEST_F(ControlInputTest, PressGoesOnlyToTheTopmostVisibleButtonUnderTheMouse) {
    std::atomic<int> lowerPresses{0}, upperPresses{0}, sentinelPresses{0};
    ControlWindow window;
    std::shared_ptr<Button> upper;
    {
        SceneLock lock(window);
        auto root = window.root();
        button(*root, Mouse::sentinelRect, [&] { ++sentinelPresses; });
        // The lower button spans -0.75 to 0.25 and the upper one -0.25 to 0.75, so both contain
        // (0, 0) while (-0.5, -0.5) lies in the lower one alone.
        button(*root, {-0.75f, -0.75f, 1, 1}, [&] { ++lowerPresses; });
        upper = button(*root, {-0.25f, -0.25f, 1, 1}, [&] { ++upperPresses; });  // drawn later
    }
    Mouse mouse(window, sentinelPresses);
    mouse.click(0, 0);  // where the two overlap
    // Without this wait the zero below would prove nothing, since a press for the lower button
    // could still be on its way.
    mouse.settle();
    EXPECT_EQ(upperPresses, 1);
    EXPECT_EQ(lowerPresses, 0);

    mouse.click(0.9f, -0.9f);  // no control there: dropped
    mouse.click(-0.5f, -0.5f);
    mouse.settle();
    EXPECT_EQ(upperPresses, 1);
    EXPECT_EQ(lowerPresses, 1);

    {
        SceneLock lock(window);
        // The upper button stays in the tree at the same place, so the next click at (0, 0) shows
        // that visibility alone decides who gets the press.
        upper->setVisible(false);
    }
    mouse.click(0, 0);
    mouse.settle();
    EXPECT_EQ(upperPresses, 1) << "a hidden button takes nothing";
    EXPECT_EQ(lowerPresses, 2);
}

TEST_F(ControlInputTest, ButtonIsMoreOpaqueUnderTheMouseAndItsRightEdgeHits) {
    std::atomic<int> presses{0}, sentinelPresses{0};
    ControlWindow window;
    {
        SceneLock lock(window);
        auto root = window.root();
        button(*root, Mouse::sentinelRect, [&] { ++sentinelPresses; });
        auto b = button(*root, {-0.5f, -0.5f, 1, 1}, [&] { ++presses; });
        // White blended over the black background gives a grey whose level is the alpha itself, so
        // the alpha can be read from one pixel.
        b->backgroundColor = white;
    }
    Mouse mouse(window, sentinelPresses);
    const struct {
        float x;
        float alpha;
    } positions[] = {
        {0, Button::hoverAlpha},
        {-0.9f, Button::restAlpha},
        {0.5f, Button::hoverAlpha},              // on the right edge (pixel column 192)
        {0.5f + 1 / 128.0f, Button::restAlpha},  // one pixel further
    };
    for (const auto& p : positions) {
        mouse.moveTo(p.x, 0);
        // The colour is read at the button's centre wherever the mouse is, because hovering
        // changes the whole background.
        const Rgba seen = at(window.capture(), 0, 0);
        EXPECT_TRUE(zektest::near(seen, grey(p.alpha))) << "mouse at " << p.x << ": " << seen;
    }
    EXPECT_EQ(at(window.capture(), 0.75f, 0), black);

    mouse.click(0.5f, 0);
    mouse.click(0.5f + 1 / 128.0f, 0);
    mouse.settle();
    EXPECT_EQ(presses, 1) << "the right edge hits, the pixel beyond it does not";
}

// A canvas that notes the frames in which it is drawn.
class Probe : public Canvas {
public:
    // Both references are kept for the control's lifetime, so the hook and the vector must outlive
    // the tree.
    Probe(Key key, const TestHook& hook, std::vector<uint64_t>& frames) : Canvas(key), hook_(hook), frames_(frames) {}
    void draw() override {
        // Noted on the window thread while it draws under the scene lock, so a test must hold that
        // lock to read or clear the list.
        frames_.push_back(hook_.frame());
        Canvas::draw();
    }

private:
    const TestHook& hook_;
    std::vector<uint64_t>& frames_;
};

TEST_F(ControlTest, DetachedTreeIsDrawnUntilCollectedOneLevelPerFrame) {
    std::vector<uint64_t> topFrames, middleFrames, bottomFrames, stayFrames;  // under the scene mutex
    ControlWindow window;
    TestHook& hook = window.hook();
    // Still held by the test at the end, yet missing from the final node count: an outside pointer
    // does not keep a detached control in the network.
    std::shared_ptr<Probe> top;
    {
        SceneLock lock(window);
        auto root = window.root();
        top = make<Probe>(*root, hook, topFrames);
        auto middle = make<Probe>(*top, hook, middleFrames);
        make<Probe>(*middle, hook, bottomFrames);
        make<Probe>(*root, hook, stayFrames);
    }
    window.waitFrames(2);
    uint64_t last = 0;  // the last frame drawn before the detach
    {
        SceneLock lock(window);
        // Reading the frame number, clearing the lists and detaching share one lock, so no frame
        // can be drawn between them and the lists hold exactly what follows the detach.
        last = hook.frame();
        for (auto* frames : {&topFrames, &middleFrames, &bottomFrames, &stayFrames}) frames->clear();
        top->detach();
        EXPECT_EQ(network().nodes().size(), 5u) << "detaching removes only the link";
    }
    // Three frames are enough to collect the three levels; the other two would reveal a control
    // that was still drawn after its collection.
    window.waitFrames(5);
    SceneLock lock(window);
    // Collecting a control orphans its child, which is then drawn for one more frame. The top goes
    // at the end of frame last + 1, the middle one frame later and the bottom one after that.
    EXPECT_EQ(topFrames, (std::vector<uint64_t>{last + 1}));
    EXPECT_EQ(middleFrames, (std::vector<uint64_t>{last + 1, last + 2}));
    EXPECT_EQ(bottomFrames, (std::vector<uint64_t>{last + 1, last + 2, last + 3}));
    // A lower bound, because further frames may be drawn between the end of the wait and taking
    // the lock.
    EXPECT_GE(stayFrames.size(), 5u);
    EXPECT_EQ(network().nodes().size(), 2u) << "the root and the probe that stayed";
}

// The history closed by Escape: the next click of the same frame is the story's, not the
// closed screen's, which is drawn until the frame's collection takes it.
TEST_F(ControlTest, AClosedHistoryPassesTheNextClickOfItsFrameOn) {
    class Story : public Control {
    public:
        using Control::Control;
        // Hits everywhere, so any press that the screen above lets through is counted here.
        bool hitTest(const Point&) const override { return true; }
        void input(int32_t) override { ++clicks; }
        int clicks = 0;
    };
    zek::SdlTtfThread fonts;
    ControlWindow window;
    std::shared_ptr<Story> story;
    bool closed = false;
    {
        SceneLock lock(window);
        // Made before the history screen, so the screen lies over it and is offered input first.
        story = make<Story>(*window.root());
        make<HistoryScreen>(*window.root(), std::vector<HistoryEntry>{{U"Mia", {U"Good morning."}, U""}},
                            [&] { closed = true; }, nullptr);
    }
    window.waitFrames(2);
    // Held across both inputs, which keeps the window thread from finishing a frame and collecting
    // the closed screen in between. That makes this the same-frame case.
    SceneLock lock(window);
    window.root()->input(InputCode::back);
    EXPECT_TRUE(closed);
    window.root()->input(InputCode::press);
    EXPECT_EQ(story->clicks, 1);
}

TEST_F(ControlTest, HidingAParentHidesItsSubtreeAndShowingAChildShowsOnlyItsOwn) {
    ControlWindow window;
    std::shared_ptr<Canvas> parent, child;
    {
        SceneLock lock(window);
        // Red covers x from -1 to -0.4, green -0.3 to 0.3 and blue 0.4 to 1. Nothing overlaps, so
        // each sampled pixel tells whether one particular canvas is drawn.
        parent = canvas(*window.root(), {-1, -1, 0.6f, 2}, red);
        child = canvas(*parent, {-0.3f, -1, 0.6f, 2}, green);
        canvas(*child, {0.4f, -1, 0.6f, 2}, blue);
    }
    auto row = [&] {
        const std::vector<uint32_t> pixels = window.capture();
        return std::vector<Rgba>{at(pixels, -0.7f, 0), at(pixels, 0, 0), at(pixels, 0.7f, 0)};
    };
    EXPECT_EQ(row(), (std::vector<Rgba>{redPixel, greenPixel, bluePixel}));
    {
        SceneLock lock(window);
        parent->setVisible(false);
    }
    EXPECT_EQ(row(), (std::vector<Rgba>{black, black, black}));
    {
        SceneLock lock(window);
        // The parent stays hidden, yet the child and its own child are drawn again: setVisible
        // sets the flag down the subtree, and drawing does not ask the ancestors.
        child->setVisible(true);
    }
    EXPECT_EQ(row(), (std::vector<Rgba>{black, greenPixel, bluePixel}));
}

TEST_F(ControlInputTest, SliderTakesItsValueFromTheMouseAndBarsGrowFromTheirOrigin) {
    std::atomic<int> sentinelPresses{0};
    std::vector<float> heard;  // under the scene mutex
    ControlWindow window;
    std::shared_ptr<Slider> slider;
    {
        SceneLock lock(window);
        auto root = window.root();
        button(*root, Mouse::sentinelRect, [&] { ++sentinelPresses; });
        slider = make<Slider>(*root);
        slider->rect = {0, 0, 0.1f, 1};
        slider->barColor = red;
        slider->backColor = blue;
        slider->onChange = [&](float v) { heard.push_back(v); };
        auto progress = make<ProgressBar>(*root);
        // The bar spans x from -1 to -0.5, so a value of 0.5 fills it up to -0.75. The samples at
        // -0.9 and -0.6 lie on either side of that border.
        progress->rect = {-1, -0.5f, 0.5f, 0.25f};
        progress->value = 0.5f;
        progress->barColor = green;
        progress->backColor = blue;
    }
    // The window thread changes the value while it handles input, hence the lock for a single
    // read.
    auto value = [&] {
        SceneLock lock(window);
        return slider->value();
    };
    Mouse mouse(window, sentinelPresses);

    // Released on the slider: the value where the mouse is.
    mouse.moveTo(0.05f, 0.5f);
    mouse.press();
    // Pressing at 0.5 and releasing at 0.25 tells the two apart: only the value at the release may
    // be reported. The slider's height is 1 from y = 0, so y is the value.
    mouse.moveTo(0.05f, 0.25f);
    mouse.release();
    mouse.settle();
    EXPECT_EQ(value(), 0.25f);
    const std::vector<uint32_t> pixels = window.capture();
    EXPECT_EQ(at(pixels, 0.05f, 0.1f), redPixel) << "the bar grows upwards to 0.25";
    EXPECT_EQ(at(pixels, 0.05f, 0.5f), bluePixel);
    EXPECT_EQ(at(pixels, -0.9f, -0.4f), greenPixel) << "the progress bar grows to the right to half";
    EXPECT_EQ(at(pixels, -0.6f, -0.4f), bluePixel);

    // Dragged off the slider: the value where the mouse left it, clamped.
    mouse.moveTo(0.05f, 0.5f);
    mouse.press();
    mouse.moveTo(0.05f, -0.5f);
    // Waiting for the drag to end before the button is released shows that leaving the slider ends
    // it, not the release.
    ASSERT_TRUE(eventually([&] {
        SceneLock lock(window);
        return !slider->dragging();
    }));
    mouse.release();
    EXPECT_EQ(value(), 0);
    SceneLock lock(window);
    // One entry per finished drag; the value of 0.5 at each press is never reported.
    EXPECT_EQ(heard, (std::vector<float>{0.25f, 0}));
}

TEST_F(ControlInputTest, CheckBoxTogglesOnAPressAndShowsStateAndHover) {
    std::atomic<int> sentinelPresses{0};
    std::vector<bool> heard;  // under the scene mutex
    ControlWindow window;
    std::shared_ptr<CheckBox> box;
    {
        SceneLock lock(window);
        auto root = window.root();
        button(*root, Mouse::sentinelRect, [&] { ++sentinelPresses; });
        box = make<CheckBox>(*root);
        box->rect = {-0.5f, -0.5f, 1, 1};
        box->boxColor = white;
        box->onChange = [&](bool checked) { heard.push_back(checked); };
    }
    Mouse mouse(window, sentinelPresses);
    // Moves the mouse along y = 0 but always samples the centre of the box, which spans -0.5 to
    // 0.5. So -0.9 gives the resting look and 0 the hovered one.
    auto alpha = [&](float x) {
        mouse.moveTo(x, 0);
        return at(window.capture(), 0, 0);
    };
    EXPECT_TRUE(zektest::near(alpha(-0.9f), grey(0.5f))) << alpha(-0.9f);
    EXPECT_TRUE(zektest::near(alpha(0), grey(0.6f))) << alpha(0);
    mouse.click(0, 0);
    mouse.settle();
    // Checking adds 0.4 to either look: 0.5 becomes 0.9 at rest and 0.6 becomes 1.0 under the
    // mouse.
    EXPECT_TRUE(zektest::near(alpha(0), grey(1.0f))) << alpha(0);
    EXPECT_TRUE(zektest::near(alpha(-0.9f), grey(0.9f))) << alpha(-0.9f);
    mouse.click(0, 0);
    mouse.settle();
    SceneLock lock(window);
    EXPECT_FALSE(box->checked);
    // The handler hears the new state once for each press.
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(ControlTest, TextLineIsSixteenTimesAsWideAsHighAndEmptyOnesDrawNothing) {
    zek::SdlTtfThread fonts;
    ControlWindow window;
    {
        SceneLock lock(window);
        auto root = window.root();
        canvas(*root, {-1, 0.5f, 2, 0.5f}, red);
        // The empty text and the empty image cover exactly the red canvas and come after it, so
        // whatever they drew would change the red pixel tested below.
        auto noText = make<StaticText>(*root);
        noText->modelView = rectMatrix({-1, 0.5f, 2, 0.5f});
        auto noImage = make<ImageBox>(*root);
        noImage->modelView = rectMatrix({-1, 0.5f, 2, 0.5f});
        auto text = make<StaticText>(*root);
        text->text = U"■■■■■■■■■■■■■■■";  // about 465 of the texture's 512 pixels wide
        // The rect is 0.2 wide and 0.1 high, but the line is 16 * 0.1 = 1.6 wide. Its glyphs fill
        // about 465 / 512 of that, reaching from -0.8 to roughly 0.65.
        text->modelView = textMatrix({-0.8f, -0.05f, 0.2f, 0.1f});
    }
    const std::vector<uint32_t> pixels = window.capture();
    EXPECT_EQ(at(pixels, 0, 0.75f), redPixel) << "an empty text or image sends nothing";
    // The line spans x from -0.8 to 0.8 however narrow its rect: glyphs far right of the
    // rect's own width, nothing beyond 16 heights.
    auto litIn = [&](float fromX, float toX) {
        // Steps of one pixel over a band slightly taller than the line. The threshold of 64
        // ignores faint edge pixels.
        for (float x = fromX; x <= toX; x += 1 / 128.0f)
            for (float y = -0.07f; y <= 0.07f; y += 1 / 128.0f)
                if (at(pixels, x, y).r > 64) return true;
        return false;
    };
    EXPECT_TRUE(litIn(-0.78f, -0.7f));
    EXPECT_TRUE(litIn(0.4f, 0.55f));
    EXPECT_FALSE(litIn(0.82f, 1));
    EXPECT_TRUE(window.isOpen());
}

// The player draws through its control tree alone and never commits: its frames measure
// the resources against the limit of init.rj, and a clearing follows once the total has
// grown past it since the frame after the last clearing (not in every frame after).
TEST_F(ControlTest, TheResourceLimitClearsATreeThatNeverCommits) {
    // Must come before the window is made, since the window reads the limit from this file when it
    // is constructed.
    write("init.rj", zektest::initText().replace(zektest::initText().find("100_000_000"), 11, "100_000"));
    zek::SdlTtfThread fonts;
    ControlWindow window;
    testing::internal::CaptureStdout();
    std::shared_ptr<StaticText> second;
    {
        SceneLock lock(window);
        auto root = window.root();
        // One texture of 65,536 bytes stays below the limit of 100,000; the two together, 131,072
        // bytes, exceed it and bring the first clearing.
        for (const char32_t* line : {U"one", U"two"}) {  // 64 KiB a texture: 128 KiB together
            second = make<StaticText>(*root);
            second->text = line;
            second->modelView = textMatrix({-0.8f, -0.05f, 0.2f, 0.1f});
        }
    }
    // Long enough for a clearing in every frame to show up as many lines in the output instead of
    // one.
    window.waitFrames(30);
    {
        SceneLock lock(window);
        // A new text needs a new texture, so the total grows again and the second clearing
        // follows.
        second->text = U"three";
    }
    window.waitFrames(30);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t clearings = 0;
    for (size_t at = out.find("resource clearing...ok\n"); at != std::string::npos;
         at = out.find("resource clearing...ok\n", at + 1))
        ++clearings;
    EXPECT_EQ(clearings, 2u) << out;
    EXPECT_TRUE(window.isOpen());
}

// The application's window as the player builds it: the framework keeps the hook.
class PlayerWindow : public zek::Window {
public:
    // Closing here ends the window thread while the object is still a PlayerWindow. After this
    // destructor, virtual calls would no longer reach the override below.
    ~PlayerWindow() override { close(); }

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers& resources) override {
        return hookRoot(resources);
    }
};

TEST_F(ControlTest, TreeLosesItsResourcesWithTheWindowThreadAndEndsWithTheWindow) {
    // A weak pointer, so that watching the canvas does not keep it alive.
    std::weak_ptr<Control> watched;
    {
        PlayerWindow window;
        const std::shared_ptr<RootControl> root = rootControl(window);
        EXPECT_EQ(rootControl(window), root) << "made once";
        EXPECT_NE(currentResources(), nullptr);
        {
            SceneLock lock(window);
            watched = canvas(*root, {-1, -1, 2, 2}, red);
        }
        // Ends the thread and its resources but not the tree, which belongs to the window object;
        // the checks after this depend on that difference.
        window.close();
        EXPECT_EQ(currentResources(), nullptr) << "the window thread has ended";
        EXPECT_TRUE(std::isnan(mousePosition().x));
        {
            SceneLock lock(window);
            // Making a control has to work without resources, since a scenario may still be
            // running when the window closes.
            make<Button>(*root)->setRect({-1, -1, 2, 2});  // the tree still takes changes
        }
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired()) << "the tree ends with its window";
    EXPECT_TRUE(network().nodes().empty());
}

TEST_F(ControlTest, RootControlOfAWindowWithAnotherRootFails) {
    class PlainRoot : public zek::_RootControl {
        // The empty overrides satisfy the interface without making this a root that rootControl()
        // can recognise.
        void draw() override {}
        void collect() override {}
        void input(int32_t) override {}
        void setResources(zek::WrLayers*) override {}
    };
    class OtherWindow : public zek::Window {
    public:
        ~OtherWindow() override { close(); }

    protected:
        std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers&) override {
            return std::make_unique<PlainRoot>();
        }
    };
    OtherWindow window;
    try {
        rootControl(window);
        // Reached only if rootControl() returns normally, so a missing exception cannot pass
        // unnoticed.
        FAIL() << "not a player root";
    } catch (const moriva::Error& e) {
        EXPECT_STREQ(e.what(), "rootControl");
    }
}

void pushMouse(float x, float y, bool down) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // Maps -1..1 to pixels and turns y round, since rows count downwards: (0, 0) becomes (128,
    // 128) in a window of 256. A coordinate of exactly 1 would give column 256, past the last one,
    // so callers stay inside.
    e.motion.x = static_cast<uint16_t>((x + 1) / 2 * zektest::windowSize);
    e.motion.y = static_cast<uint16_t>((1 - y) / 2 * zektest::windowSize);
    SDL_PushEvent(&e);
    SDL_Event b{};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.button = 1;
    // Queued after the motion, which carries the position; the button event leaves its own
    // coordinates at zero.
    SDL_PushEvent(&b);
}

// The scenario thread (this one) makes, changes and detaches controls under the scene
// lock while the window thread draws them and a third thread feeds presses, whose
// handlers change the tree too. ThreadSanitizer watches the hand-over.
TEST_F(ControlTest, ScenarioChangesTheTreeWhileFramesAreDrawnAndInputArrives) {
    std::atomic<int> presses{0};
    zek::SdlTtfThread fonts;
    ControlWindow window;
    auto root = window.root();
    {
        // Under everything, so that every press lands somewhere; a press replaces the
        // canvas it made last time.
        SceneLock lock(window);
        auto floor = button(*root, {-1, -1, 2, 2}, nullptr);
        // The handler is stored in the button itself, so capturing a shared pointer there would
        // form a cycle and the floor would never be freed.
        std::weak_ptr<Button> weakFloor = floor;
        // `made` lives in the closure and carries the last canvas from one press to the next,
        // which is why the lambda is mutable.
        floor->onClick = [&presses, weakFloor, made = std::shared_ptr<Canvas>()]() mutable {
            ++presses;
            if (made) made->detach();
            if (auto f = weakFloor.lock()) made = canvas(*f, {-1, -1, 0.1f, 0.1f}, green);
        };
    }

    std::atomic<bool> stop{false};
    std::thread presser([&] {
        for (int i = 0; !stop; ++i) {
            // x steps through -0.9 to 0.9 and y through -0.75 to 0.75, with even steps pressing
            // and odd ones releasing. The release therefore comes at another point than its press,
            // which also drags sliders.
            pushMouse(static_cast<float>(i % 19) / 10 - 0.9f, static_cast<float>(i % 7) / 4 - 0.75f, i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    const std::u32string labels[] = {U"", U"a", U"bc"};
    std::vector<std::shared_ptr<Control>> live;
    const uint64_t firstFrame = window.hook().frame();
    // Runs for at least 400 changes and at least 40 frames, whichever takes longer, so a slow
    // window thread still meets enough of the changes.
    for (int i = 0; i < 400 || window.hook().frame() < firstFrame + 40; ++i) {
        ASSERT_TRUE(window.isOpen());
        {
            SceneLock lock(window);
            const float f = static_cast<float>(i % 10) / 10;
            switch (i % 5) {
                case 0: {
                    auto b = button(*root, {f - 1, -f, 0.5f, 0.3f}, [&presses] { ++presses; });
                    b->labelText = labels[i % 3];
                    live.push_back(b);
                    break;
                }
                case 1: {
                    auto s = make<Slider>(*root);
                    s->rect = {-f, f - 1, 0.1f, 1};
                    live.push_back(s);
                    break;
                }
                case 2: {
                    auto c = make<CheckBox>(*root);
                    c->rect = {f - 0.5f, 0, 0.2f, 0.2f};
                    c->labelText = labels[(i + 1) % 3];
                    live.push_back(c);
                    break;
                }
                case 3: {
                    auto r = make<RadioGroup>(*root);
                    r->rect = {-1, f - 1, 1, 0.2f};
                    r->setLength(1 + static_cast<uint32_t>(i % 3));
                    live.push_back(r);
                    break;
                }
                case 4: {
                    auto p = make<ProgressBar>(*root);
                    p->rect = {0, f, 1, 0.1f};
                    p->value = f;
                    live.push_back(p);
                    break;
                }
            }
            // Every third control is shown or hidden by the parity of i + k, so its visibility
            // keeps flipping from one round to the next.
            for (size_t k = 0; k < live.size(); k += 3) live[k]->setVisible((i + k) % 2 == 0);
            if (live.size() > 12) {
                // Detaching has to come first: erasing only drops this thread's pointer and would
                // leave the control in the tree. The list never holds more than 12 after a round.
                live.front()->detach();
                live.erase(live.begin());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    // Joined before the floor goes, so no new events are queued while the tree is taken down.
    presser.join();
    {
        SceneLock lock(window);
        for (const auto& c : live) c->detach();
        // The floor was the first child made and is not detached before this, so it is still at
        // the front. The canvas its handler made goes with it.
        root->children().front()->detach();  // the floor
    }
    live.clear();
    // Collection takes a frame for each level, so the count is polled until the root alone is
    // left.
    EXPECT_TRUE(eventually([&] {
        SceneLock lock(window);
        return network().nodes().size() == 1;
    })) << "everything detached is collected";
    EXPECT_TRUE(window.isOpen());
    EXPECT_GT(presses, 0);
}

}  // namespace
