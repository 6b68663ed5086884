// Stage direction without a window: the layout of the named places, the view test and
// the far plane, the glides, and where a model box puts a package sized, placed and turned.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/error.h"
#include "base/files.h"
#include "base/unicode.h"
#include "modelfixture.h"
#include "screen.h"
#include "stage.h"
#include "support.h"

using namespace player;

namespace {

// Leaves w out, so points and directions can be compared with vectors written from three numbers.
void expectNear(const Vector& a, const Vector& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// With w = 1 the translation part of a matrix moves the point; with 0 it would only be turned and
// scaled.
Vector point(float x, float y, float z) { return {x, y, z, 1}; }

// Catches only the program's own error type. Anything else passes through and fails the calling
// test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const moriva::Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// The places rest at 0, 60 and 94 on either side. A neighbour is pushed outwards only when half of
// both widths plus the gap needs more room than that. Widths of 80 and 70 need 40 + 35 + gap, so
// the left place moves from -60 to -(75 + gap), and the far left one is pushed on from there; the
// right side does not move.
TEST(StageLayout, NamedPlacesMoveApartOnlyForWideNeighbours) {
    struct Case {
        const char* what;
        std::array<float, 5> widths;
        std::array<float, 5> x;
    };
    const float gap = 0.02f * stageHeight;
    const Case cases[] = {
        {"nobody", {0, 0, 0, 0, 0}, {-94, -60, 0, 60, 94}},
        {"five a little narrower than the sample", {30, 30, 30, 30, 30}, {-94, -60, 0, 60, 94}},
        {"five of the sample's width", {32.4f, 32.4f, 32.4f, 32.4f, 32.4f}, {-94.07f, -60, 0, 60, 94.07f}},
        {"a wide pair left of the centre",
         {0, 80, 70, 0, 0},
         {-(75 + gap) - 40 - gap, -(75 + gap), 0, 60, 94}},
        {"a wide one at the far right", {0, 0, 0, 32, 100}, {-94, -60, 0, 60, 60 + 66 + gap}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<float, 5> x = slotPositions(c.widths);
        for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(x[i], c.x[i], 0.01f) << i;
    }
    EXPECT_EQ(placeSlot("farleft"), -2);
    EXPECT_EQ(placeSlot("center"), 0);
    EXPECT_EQ(placeSlot("farright"), 2);
    // The names must match exactly, and the message lists the valid ones, so a script's author
    // sees the spelling to use.
    EXPECT_EQ(errorOf([] { placeSlot("centre"); }),
              "no place \"centre\" (the places are farleft, left, center, right, farright)");
}

// A box is dropped only when it lies wholly beyond one side of the view. The one at x = 110 spans
// 94 to 126 and is kept because part of it still shows. Distance alone never hides a box, since
// the far plane moves out to hold it.
TEST(StageView, ABoxIsOutsideOnlyBeyondOneSideOrBehindTheEyeAndTheFarPlaneFollows) {
    const Matrix view = viewOf(Camera());
    // The corners are relative to the box's own origin; the translation in front of the view puts
    // it at the place under test.
    const Vector lo(-16, 0, -12), hi(16, 84, 12);
    struct Case {
        const char* what;
        Vector at;
        bool seen;
    };
    const Case cases[] = {
        {"at the centre", {0, 0, 0}, true},
        {"partly over the right edge", {110, 0, 0}, true},
        {"beyond the right edge", {400, 0, 0}, false},
        {"beyond the left edge", {-400, 0, 0}, false},
        {"above", {0, 300, 0}, false},
        {"below", {0, -300, 0}, false},
        {"behind the eye", {0, 0, 300}, false},
        {"far back, where the old far plane cut it", {0, 0, -5000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(boxInView(lo, hi, moriva::translation(c.at) * view), c.seen);
    }
    // Today's projection while everything lies within 1000, further out with a margin.
    EXPECT_EQ(farPlaneFor(0), 1000);
    // The plane does not move until the contents need it: 900 still gets 1000, while 2000 gets
    // 2110, which leaves 110 behind the farthest point.
    EXPECT_EQ(farPlaneFor(900), 1000);
    EXPECT_FLOAT_EQ(farPlaneFor(2000), 2110);
    EXPECT_EQ(projectionOf(1000).m, moriva::perspective(1.0472f, 1.33333f, 1, 1000).m);
}

// Values outside 0..1 are held to the ends, so a glide asked after its time stays on its target.
// Halfway through, the eased value is exactly one half, which is why one second of two gives (5,
// 10, 15).
TEST(Glides, EaseInAndOutAndReachTheirTargetAtOnceWithoutSeconds) {
    EXPECT_EQ(ease(-1), 0);
    EXPECT_EQ(ease(0), 0);
    EXPECT_FLOAT_EQ(ease(0.5f), 0.5f);
    EXPECT_LT(ease(0.1f), 0.1f);  // slow at the start
    EXPECT_GT(ease(0.9f), 0.9f);  // and at the end
    EXPECT_EQ(ease(2), 1);

    const auto t0 = StageClock::now();
    Glide g(Vector(0, 0, 0, 0));
    g.start(Vector(10, 20, 30, 0), 2, t0);
    EXPECT_TRUE(g.moving(t0 + std::chrono::seconds(1)));
    expectNear(g.at(t0), Vector(0, 0, 0));
    expectNear(g.at(t0 + std::chrono::seconds(1)), Vector(5, 10, 15));
    expectNear(g.at(t0 + std::chrono::seconds(3)), Vector(10, 20, 30));
    EXPECT_FALSE(g.moving(t0 + std::chrono::seconds(3)));
    // Sent on halfway: from where it is, not from where it started.
    g.start(Vector(0, 0, 0, 0), 0, t0 + std::chrono::seconds(1));
    expectNear(g.at(t0 + std::chrono::seconds(1)), Vector(0, 0, 0));
    EXPECT_FALSE(g.moving(t0 + std::chrono::seconds(1)));
}

// The directory is declared before the package because the package is written into it while the
// fixture is being built.
class Direction : public ::testing::Test {
protected:
    RootHook hook{RootControl::create(nullptr)};
    RootControl& root = *hook.root();
    testing_support::TempDir dir;
    // Row 0 of the static package spans x -90 .. 50, y -50 .. 80, z 0: 130 high, its feet
    // at (-20, -50, 0).
    std::string package = modeltest::writeStaticPackage(dir.path().string());

    // Each call loads the package again, so boxes share no model state.
    std::shared_ptr<ModelBox> box() {
        return make<ModelBox>(root, std::make_unique<Model>(moriva::toUtf32(package), false));
    }
};

TEST_F(Direction, TheRestBoxSpansRowZero) {
    const auto b = box();
    expectNear(b->model().restLow(), Vector(-90, -50, 0));
    expectNear(b->model().restHigh(), Vector(50, 80, 0));
}

// Ties the constant to the real sample: if the sample character changes its height, this fails. It
// is skipped where the stage has not been built.
TEST_F(Direction, OneStageHeightIsTheSampleCharactersHeight) {
    const std::string sample = MORIVA_BINARY_DIR "/stage/test.mrv";
    if (!moriva::fileExists(sample)) GTEST_SKIP() << "the stage has no test.mrv";
    const Model model(moriva::toUtf32(sample), false);
    EXPECT_NEAR(model.restHigh().y - model.restLow().y, stageHeight, 1e-3f);
}

TEST_F(Direction, ANumericPlaceIsTodaysTranslationSeenFromTheDefaultCamera) {
    const auto b = box();
    b->setPosition(Vector(-60, 5, 7, 0));
    // The placement is applied first and the camera after it. The matrices are compared element by
    // element without tolerance, so the same operations have to be done in the same order.
    EXPECT_EQ(b->model().modelView().m,
              (moriva::translation(-60, 5, 7) *
               moriva::lookAtRH(Vector(0, 40, 150, 1), Vector(0, 40, 0, 1), Vector(0, 1, 0, 0)))
                  .m);
}

TEST_F(Direction, AHeightScalesTheModelAndANamedPlaceStandsItsFeetOnTheFloor) {
    const auto stage = make<Stage>(root);
    const auto b = box();
    stage->add(b);
    b->setHeight(2);
    EXPECT_FLOAT_EQ(b->scale(), 2 * stageHeight / 130);
    b->setScale(0.5f);
    EXPECT_FLOAT_EQ(b->scale(), stageHeight / 130);
    // Slot -1 is the left place, reached at once because the glide gets 0 seconds. The position
    // comes from the layout call that follows; with no neighbours it stays at -60.
    b->takeSlot(-1, 0);
    stage->layout();
    const Matrix m = b->restingPlacement();
    // The feet at the left place on the floor line, the top one stage height above.
    expectNear(point(-20, -50, 0) * m, Vector(-60, 0, 0));
    expectNear(point(-20, 80, 0) * m, Vector(-60, stageHeight, 0));
    // Turned a quarter to the right about the upright line through the middle: the side at
    // +x comes to the back, and the feet stay.
    b->setTurn(90);
    const Matrix turned = b->restingPlacement();
    expectNear(point(-20, -50, 0) * turned, Vector(-60, 0, 0));
    // This corner is 70 to the right of the middle (x = -20), so after the quarter turn it lies 70
    // scaled units behind it.
    expectNear(point(50, -50, 0) * turned, Vector(-60, 0, -70 * stageHeight / 130));
    expectNear(point(-20, -50, 10) * turned, Vector(-60 + 10 * stageHeight / 130, 0, 0));
    // Turned, it stands as wide as it is deep: 0 here.
    EXPECT_NEAR(b->standingWidth(), 0, 1e-3f);
}

// A fresh box for each direction, since the first one already places it and would hide whether the
// others do.
TEST_F(Direction, ATurnAScaleOrAHeightStandsABoxNeverPlacedAtTheStagesOrigin) {
    const std::function<void(ModelBox&)> directions[] = {
        [](ModelBox& b) { b.setTurn(10); }, [](ModelBox& b) { b.setScale(2); }, [](ModelBox& b) { b.setHeight(1); }};
    for (const auto& direct : directions) {
        const auto b = box();
        EXPECT_FALSE(b->placed());
        direct(*b);
        EXPECT_TRUE(b->placed());
        expectNear(b->position(), Vector(0, 0, 0));
    }
}

TEST_F(Direction, AModelThatDrawsNothingHasNoHeightToSize) {
    const std::string empty = (dir.path() / "empty.mrv").string();
    // The filter keeps every member whose name does not begin with vertex_buffer, which leaves a
    // package that loads but has no extent to divide by.
    modeltest::repack(package, empty,
                      [](const std::string& name, std::vector<uint8_t>&) { return name.rfind("vertex_buffer", 0) != 0; });
    const auto b = make<ModelBox>(root, std::make_unique<Model>(moriva::toUtf32(empty), false));
    EXPECT_EQ(errorOf([&] { b->setHeight(1); }),
              "the model draws nothing, so it has no height to size");
}
