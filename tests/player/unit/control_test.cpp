// The control tree without a window: placement matrices, hit tests, the draw order, the
// collection, visibility, and the widgets whose state changes need no mouse. A root made
// without a resource interface has no mouse either (every position is NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "widgets.h"

using namespace player;

namespace {

// NaN compares false with every number, itself included. It stands here both for a mouse position
// that is not there and for a depth that cannot be sorted.
constexpr float noPosition = std::numeric_limits<float>::quiet_NaN();

// A control that takes every code and counts them, as a full-screen view does.
class Catcher : public Control {
public:
    using Control::Control;
    // True for NaN points too, so a code reaches a Catcher even though this root has no mouse
    // position to offer.
    bool hitTest(const Point&) const override { return true; }
    // The code itself is ignored; the tests only ask which control was reached and how often.
    void input(int32_t) override { ++inputs; }
    int inputs = 0;
};

// Each test gets a fresh root. The hook is declared before the reference because members are
// initialised in the order of declaration and the reference is taken from the hook.
class ControlTree : public ::testing::Test {
protected:
    RootHook hook{RootControl::create(nullptr)};
    RootControl& root = *hook.root();

    // Asks the network and not the parent link: a detached control has no parent at once but stays
    // registered until a collection takes it out.
    bool inNetwork(const std::shared_ptr<Control>& c) const { return network().contains(c); }
    // The order matters: the draw comes first, so a control detached since the last frame is still
    // drawn once before the collection removes it.
    void frame() {
        root.draw();
        root.collect();
    }
};

// Where the default rectangle's corners (-0.5, -0.5) and (0.5, 0.5) land.
std::pair<Point, Point> corners(const Matrix& m) {
    const auto lower = moriva::mul3(Vector(-0.5f, -0.5f, 0), m);
    const auto upper = moriva::mul3(Vector(0.5f, 0.5f, 0), m);
    return {{lower.x, lower.y}, {upper.x, upper.y}};
}

}  // namespace

// A rectangle is given as its lower corner and size: {0.25, -0.5, 0.5, 0.25} ends at (0.75,
// -0.25). The text matrix ignores the width given and makes the quad 16 times as wide as it is
// high, so a height of 0.1 reaches from x = -0.6 to 1.0, and a height of 0.25 is 4 wide even where
// the rectangle says 0.
TEST(ControlPlacement, RectAndTextMatricesCoverTheirRectangles) {
    const struct {
        Rect rect;
        bool text;
        Point lower, upper;
    } cases[] = {
        {{-1, -1, 2, 2}, false, {-1, -1}, {1, 1}},
        {{0.25f, -0.5f, 0.5f, 0.25f}, false, {0.25f, -0.5f}, {0.75f, -0.25f}},
        {{-0.6f, -0.5f, 0.3f, 0.1f}, true, {-0.6f, -0.5f}, {1.0f, -0.4f}},  // 1.6 wide, not 0.3
        {{0, 0, 0, 0.25f}, true, {0, 0}, {4, 0.25f}},
    };
    for (const auto& c : cases) {
        const auto [lower, upper] = corners(c.text ? textMatrix(c.rect) : rectMatrix(c.rect));
        EXPECT_FLOAT_EQ(lower.x, c.lower.x);
        EXPECT_FLOAT_EQ(lower.y, c.lower.y);
        EXPECT_FLOAT_EQ(upper.x, c.upper.x);
        EXPECT_FLOAT_EQ(upper.y, c.upper.y);
    }
}

TEST_F(ControlTree, ButtonHitsInsideAndOnEveryEdgeButNeverNaN) {
    auto button = make<Button>(root);
    button->setRect({-0.5f, -0.25f, 1, 0.5f});
    const struct {
        Point p;
        bool hit;
    } cases[] = {
        {{0, 0}, true},         {{0.5f, 0}, true},       {{-0.5f, 0}, true},   {{0, 0.25f}, true},
        {{0, -0.25f}, true},    {{0.5f, 0.25f}, true},   {{0.5001f, 0}, false}, {{0, 0.2501f}, false},
        {{-0.5001f, 0}, false}, {{noPosition, 0}, false},       {{0, noPosition}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(button->hitTest(c.p), c.hit) << c.p.x << ", " << c.p.y;
}

TEST_F(ControlTree, MakeLinksRegistersAndDeepensBeforeBuildingChildren) {
    auto button = make<ImageButton>(root);
    EXPECT_EQ(button->parent().get(), &root);
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(button->depth, 1);
    EXPECT_EQ(button->background()->parent(), button);
    EXPECT_EQ(button->label()->parent(), button->background());
    EXPECT_EQ(button->image()->parent(), button);
    EXPECT_EQ(button->background()->depth, 2);
    EXPECT_EQ(button->image()->depth, 2);
    EXPECT_EQ(button->label()->depth, 3);
    // The button's own children first (background, then the picture), in the order made.
    const std::vector<std::shared_ptr<Control>> expected{button->background(), button->image()};
    EXPECT_EQ(button->children(), expected);
    // Nodes are registered depth first: the label comes before the picture, since the background
    // builds its own child before the button goes on to make the next one.
    const std::vector<NodePtr> nodes{root.self(), button, button->background(), button->label(), button->image()};
    EXPECT_EQ(network().nodes(), nodes);
}

// The depths are a = 1, b = 1, the child of a = 2 and c = 2.5. Equal depths keep the order in
// which they were made, so a stays before b.
TEST_F(ControlTree, DrawListIsByDepthAndEqualDepthsInTheOrderMade) {
    auto a = make<Control>(root);
    auto b = make<Control>(root);
    auto aChild = make<Control>(*a);  // made after b, deeper: drawn after both
    auto c = make<Control>(root);
    c->depth += 1.5f;  // raised after being made
    auto odd = make<Control>(root);
    // NaN has no order against other depths and would spoil a sort, so such a control must be left
    // out of the list altogether.
    odd->depth = noPosition;  // no place in the order
    root.draw();
    const std::vector<std::shared_ptr<Control>> expected{a, b, aChild, c};
    EXPECT_EQ(root.drawList(), expected) << "the root is never in its own draw list";
}

// Detaching only cuts the link to the parent. Each collection then takes out the controls that
// hang from nothing at that moment, and removing one cuts its children loose for the next
// collection: top goes in the first frame, middle in the second, bottom in the third.
TEST_F(ControlTree, DetachedTreeIsDrawnAndTakesInputUntilCollectedOneLevelPerFrame) {
    auto top = make<Catcher>(root);
    auto middle = make<Control>(*top);
    auto bottom = make<Control>(*middle);
    auto stays = make<Control>(root);
    frame();
    top->detach();
    EXPECT_EQ(top->parent(), nullptr);
    EXPECT_EQ(middle->parent(), top) << "the subtree hangs below the detached top";

    root.draw();
    // The four are top, middle, bottom and stays; the root does not count itself.
    EXPECT_EQ(root.drawList().size(), 4u) << "drawn in the frame in which it was detached";
    root.input(InputCode::press);
    EXPECT_EQ(top->inputs, 1) << "and still takes input";
    root.collect();
    EXPECT_FALSE(inNetwork(top));
    EXPECT_TRUE(inNetwork(middle));
    EXPECT_EQ(middle->parent(), nullptr);
    // No draw has happened since the collection, so the list still holds top, which is out of the
    // network by now.
    root.input(InputCode::press);
    EXPECT_EQ(top->inputs, 2) << "input goes by the latest draw list";

    root.draw();
    // Here middle and bottom still have the depths 2 and 3 they were made with, though top is
    // gone, and so they follow stays at depth 1.
    EXPECT_EQ(root.drawList(), (std::vector<std::shared_ptr<Control>>{stays, middle, bottom}));
    root.input(InputCode::press);
    EXPECT_EQ(top->inputs, 2);
    root.collect();
    EXPECT_FALSE(inNetwork(middle));
    EXPECT_TRUE(inNetwork(bottom));

    frame();
    EXPECT_FALSE(inNetwork(bottom));
    EXPECT_TRUE(inNetwork(stays));
    // Only the root and stays are left, joined by a single link.
    EXPECT_EQ(network().nodes().size(), 2u);
    EXPECT_TRUE(network().links().size() == 1 && network().links()[0].to == stays);
}

// A control that draws a page into the tree, as a thumbnail taken in a draw opens the save
// page: the page is made after the draw list.
class PageMaker : public Control {
public:
    using Control::Control;
    // The guard keeps it to one page however many frames are drawn. As a child of this control the
    // page lies one level deeper and so above it.
    void draw() override {
        if (!page) page = make<Catcher>(*this);
    }
    std::shared_ptr<Catcher> page;
};

// With under at depth 1 the maker is raised to 6, and its page, made during the draw, gets 7. The
// page missed the list of that frame, so the root must ask for another frame and must still find
// the page when a code arrives.
TEST_F(ControlTree, APageMadeInADrawAsksForTheNextFrameAndTakesTheNextCodeAtOnce) {
    auto under = make<Catcher>(root);
    frame();
    EXPECT_FALSE(root.moves()) << "nothing changes by itself";
    auto maker = make<PageMaker>(root);
    maker->depth = under->depth + 5;
    frame();
    ASSERT_TRUE(maker->page);
    EXPECT_TRUE(root.moves()) << "the page is not in this frame's picture";
    root.input(InputCode::back);
    EXPECT_EQ(maker->page->inputs, 1) << "the page, not what it covers, takes the code before its first frame";
    EXPECT_EQ(under->inputs, 0);
    // The page is in the list now and the maker makes no second one, so the root comes to rest
    // again.
    frame();
    EXPECT_FALSE(root.moves());
}

// Codes are offered from the deepest control upwards: unhit at depth 3 refuses, over at 2 takes
// the code, and under at 1 never sees it.
TEST_F(ControlTree, InputGoesToTheTopmostVisibleControlThatHits) {
    auto under = make<Catcher>(root);
    auto over = make<Catcher>(*under);
    auto unhit = make<Control>(*over);  // drawn last, but hits nothing
    root.draw();
    root.input(InputCode::press);
    EXPECT_EQ(over->inputs, 1);
    EXPECT_EQ(under->inputs, 0);
    // There is no draw between the hiding and the next press, so visibility has to count at once
    // and not only from the next draw list. Hiding also reaches the child of this control.
    over->setVisible(false);
    root.input(InputCode::press);
    EXPECT_EQ(under->inputs, 1) << "a hidden control takes no input";
    EXPECT_FALSE(unhit->isVisible());
}

// Setting the visibility writes it to the control and everything below it, and the latest call
// wins. A child can therefore be shown under a parent that stays hidden, while its sibling keeps
// the state the parent gave it.
TEST_F(ControlTree, VisibilityFollowsTheSubtree) {
    auto parent = make<Control>(root);
    auto child = make<Control>(*parent);
    auto grandchild = make<Control>(*child);
    auto sibling = make<Control>(*parent);
    parent->setVisible(false);
    for (const auto& c : {parent, child, grandchild, sibling}) EXPECT_FALSE(c->isVisible());
    child->setVisible(true);
    EXPECT_FALSE(parent->isVisible());
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(grandchild->isVisible());
    EXPECT_FALSE(sibling->isVisible());
}

// The value is the distance from the lower edge divided by the height, held to 0..1. In the last
// check the rectangle starts at y = -0.5 and is 0.5 high, so y = -0.25 gives 0.25 / 0.5 = 0.5.
TEST(Slider, PointerValueIsTheClampedHeightInTheRect) {
    const Rect rect{0, 0, 0.1f, 1};
    const struct {
        float y, value;
    } cases[] = {{0.25f, 0.25f}, {-0.5f, 0}, {2, 1}, {0, 0}, {1, 1}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Slider::pointerValue(rect, c.y), c.value) << c.y;
    EXPECT_FLOAT_EQ(Slider::pointerValue({-1, -0.5f, 0.1f, 0.5f}, -0.25f), 0.5f);
}

// The listener hears the value after clamping, once for each call: -3 arrives as 0 and 7 as 1.
TEST_F(ControlTree, SliderValueIsClampedAndReported) {
    auto slider = make<Slider>(root);
    std::vector<float> heard;
    slider->onChange = [&](float v) { heard.push_back(v); };
    slider->setValue(0.5f);
    slider->setValue(-3);
    slider->setValue(7);
    EXPECT_EQ(heard, (std::vector<float>{0.5f, 0, 1}));
    EXPECT_EQ(slider->value(), 1);
}

// An empty box has 0.5 and a checked one 0.9; hovering adds 0.1 to either, which takes a checked
// box exactly to full alpha.
TEST(CheckBox, AlphaShowsStateAndHover) {
    EXPECT_FLOAT_EQ(CheckBox::boxAlpha(false, false), 0.5f);
    EXPECT_FLOAT_EQ(CheckBox::boxAlpha(false, true), 0.6f);
    EXPECT_FLOAT_EQ(CheckBox::boxAlpha(true, false), 0.9f);
    EXPECT_FLOAT_EQ(CheckBox::boxAlpha(true, true), 1.0f);
}

// Two columns share the width of 1, so each is 0.5 wide before the margin of 0.02 is taken off
// every side. That leaves 0.46 by 0.46, starting at -1 + 0.02 = -0.98 and -0.5 + 0.02 = -0.48.
TEST_F(ControlTree, CheckBoxGroupSplitsItsRectIntoShrunkColumns) {
    auto group = make<CheckBoxGroup>(root);
    group->rect = {-1, 0, 1, 0.5f};
    group->marginUnit = 0.5f;  // margin 0.02
    group->boxColor = Vector(1, 0, 0, 1);
    group->setLength(2);
    group->draw();
    ASSERT_EQ(group->length(), 2u);
    const Rect expected[] = {{-0.98f, 0.02f, 0.46f, 0.46f}, {-0.48f, 0.02f, 0.46f, 0.46f}};
    for (uint32_t i = 0; i < 2; ++i) {
        const Rect& r = group->box(i)->rect;
        EXPECT_FLOAT_EQ(r.x, expected[i].x);
        EXPECT_FLOAT_EQ(r.y, expected[i].y);
        EXPECT_FLOAT_EQ(r.w, expected[i].w);
        EXPECT_FLOAT_EQ(r.h, expected[i].h);
        EXPECT_EQ(group->box(i)->boxColor, Vector(1, 0, 0, 1));
        EXPECT_EQ(group->box(i)->parent(), group->panel());
    }
    // This reference keeps the box alive after the group lets go of it, so that its parent can
    // still be asked for.
    const std::shared_ptr<CheckBox> dropped = group->box(1);
    group->setLength(1);
    EXPECT_EQ(dropped->parent(), nullptr) << "a box that leaves the group leaves the tree";
    EXPECT_EQ(group->length(), 1u);
}

// The rule is enforced in draw: boxes may be checked or unchecked freely between draws, and the
// next draw brings them back to one. With none checked the current box is checked again; with two,
// the one that is not current wins and becomes current. Both cases are reported, a draw that finds
// everything in order is not.
TEST_F(ControlTree, RadioGroupKeepsExactlyOneBoxChecked) {
    auto radio = make<RadioGroup>(root);
    std::vector<uint32_t> heard;
    radio->onChange = [&](uint32_t i) { heard.push_back(i); };
    radio->setLength(3);
    auto checked = [&] {
        std::vector<bool> states;
        for (uint32_t i = 0; i < radio->length(); ++i) states.push_back(radio->box(i)->checked);
        return states;
    };

    radio->draw();
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false})) << "none checked: the current box comes back";
    radio->draw();
    EXPECT_EQ(heard, std::vector<uint32_t>{0}) << "exactly one checked: nothing happens";

    radio->box(2)->checked = true;  // the user checks another box
    radio->draw();
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(radio->current(), 2u);

    radio->box(2)->checked = false;  // the user unchecks the current box
    radio->draw();
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    // The second 2 comes from unchecking the current box: restoring it is reported like a change,
    // although the selection stayed the same.
    EXPECT_EQ(heard, (std::vector<uint32_t>{0, 2, 2}));

    radio->box(2)->checked = false;
    // Boxes 0 and 1 are left, both unchecked, while the current index is still 2, so draw has no
    // box to restore and must throw.
    radio->setLength(2);  // the current box is gone: nothing to check again
    try {
        radio->draw();
        FAIL() << "no box to check";
    } catch (const moriva::Error& e) {
        EXPECT_STREQ(e.what(), "currentSelection");
    }
}

TEST_F(ControlTree, RootWithoutWindowHasNoMouseAndNoResources) {
    EXPECT_EQ(currentResources(), nullptr);
    EXPECT_TRUE(std::isnan(mousePosition().x));
    auto button = make<Button>(root);
    int clicks = 0;
    button->onClick = [&] { ++clicks; };
    // The button covers -1 to 1 on both axes, so only the missing mouse position can keep the
    // press from becoming a click.
    button->setRect({-1, -1, 2, 2});
    button->input(InputCode::press);
    EXPECT_EQ(clicks, 0) << "a press needs the mouse on the button";
}
