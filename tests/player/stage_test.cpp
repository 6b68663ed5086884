// Stage direction in the real player, as an author uses it: stories that size, place, turn
// and move characters (the sample and two public models converted here with the real
// tomoriva), dissolve backgrounds, fade the scene and the characters, and move the camera,
// read back from the window's pictures. The stories draw on black and hide the message
// layer (right button), so that whatever is not black is the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "playerprocess.h"
#include "saves.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// They move the real X pointer.
class StageInputTest : public ::testing::Test {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

const Rgba black{0, 0, 0, 255};

// The default camera sees a model of one stage height standing at z = 0 this many pixels
// tall in the 600-pixel window (60 degrees high from 150 away), its feet at this row.
constexpr double oneStageHeightInPixels = 83.6919 * 600 / (2 * 150 * 0.57735);
constexpr double floorRow = 300 + 40 * 300 / (150 * 0.57735);

bool lit(const Rgba& p) { return !zektest::near(p, black, 24); }

// Whether column x has nothing of the stage in it.
bool emptyColumn(const xgrab::Picture& p, int x) {
    for (int y = 0; y < static_cast<int>(p.height); ++y)
        if (lit(pixel(p, x, y))) return false;
    return true;
}

// The stage's pixels between columns [left, right).
Blob blobBetween(const xgrab::Picture& p, int left, int right) {
    Blob b;
    b.left = right;
    b.top = static_cast<int>(p.height);
    for (int y = 0; y < static_cast<int>(p.height); ++y)
        for (int x = left; x < right; ++x) {
            if (!lit(pixel(p, x, y))) continue;
            ++b.count;
            b.centreX += x;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    if (b.count > 0) b.centreX /= b.count;
    return b;
}

// An empty column between two columns; -1 when every column between them has something.
int gapBetween(const xgrab::Picture& p, int from, int to) {
    for (int x = from; x < to; ++x)
        if (emptyColumn(p, x)) return x;
    return -1;
}

// The window column of a stage x at depth 0 under the default camera.
int columnOf(double x) { return static_cast<int>(std::lround(400 + x / (150 * 0.57735 * 1.33333) * 400)); }

// What `measure` gives, again and again for `milliseconds`.
template <class Measure>
auto sample(int milliseconds, Measure measure) {
    std::vector<decltype(measure())> values;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        values.push_back(measure());
        pause(10);
    }
    return values;
}

// The player on `story`, up to its first wait, with the message layer hidden.
void startStory(PlayerProcess& player, const std::string& story, const std::string& firstWait) {
    testing_support::writeFile(player.file("story.lua"), story);
    ASSERT_TRUE(player.start({"story.lua"}, "wait _0 " + firstWait)) << player.out() << player.err();
    player.click(400, 30, 3);
    pause(300);
}

// Ends the wait and waits for the next one, `line`, hiding the message layer again: with
// the layer hidden, the first press only shows it.
void advance(PlayerProcess& player, const std::string& line) {
    player.next();
    pause(100);
    player.next();
    ASSERT_TRUE(player.await(line)) << player.out();
    player.click(400, 30, 3);
    pause(100);
}

// Closing the window ends the story at its wait (which says "waitInput"); nothing else
// went to standard error before.
void close(PlayerProcess& player, const std::string& before = "") {
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), before + "waitInput\n");
}

// Converts a model of the real-world corpus into the player's folder with the real tomoriva.
void convert(PlayerProcess& player, const std::string& model, const std::string& package) {
    const auto result = testing_support::runProgram(
        {TOMORIVA_PATH, (testing_support::realWorldDirectory() / "models" / model).string(), player.file(package)});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
}

// The share of the head's skin pixels lying right of its hair: a head turned to the right
// shows its face on the right.
double faceToTheRight(const xgrab::Picture& p, const Blob& b) {
    double skin = 0, hair = 0;
    int skins = 0, hairs = 0;
    for (int y = b.top; y < b.top + (b.bottom - b.top) / 3; ++y)
        for (int x = b.left; x <= b.right; ++x) {
            const Rgba c = pixel(p, x, y);
            if (c.r > 200 && c.g > 150 && c.b > 110 && c.r > c.b + 30) {
                skin += x;
                ++skins;
            } else if (c.r > 60 && c.r < 190 && c.g < 120 && c.b < 90 && c.r > c.b + 30) {
                hair += x;
                ++hairs;
            }
        }
    EXPECT_GT(skins, 50);
    EXPECT_GT(hairs, 50);
    return skins > 0 && hairs > 0 ? skin / skins - hair / hairs : 0;
}

}  // namespace

TEST_F(StageInputTest, ThreeModelsOfVeryDifferentSizesStandAtTheirPlacesAtTheAskedHeights) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    if (testing_support::realWorldDirectory().empty()) GTEST_SKIP() << "no real-world corpus";
    PlayerProcess player;
    // 2.8 and 6.7 times the sample's height in their own units.
    convert(player, "mqoparser_hachune/miku01.mqo", "miku.mrv");
    convert(player, "mqo_openGL_maid/maid.mqo", "maid.mrv");
    const double heights[3] = {0.8, 1.0, 1.2};
    startStory(player,
               "local miku = model(\"miku\", \"miku.mrv\", {height = 0.8})\n"
               "local mia = model(\"mia\", \"test.mrv\", {height = 1.0})\n"
               "local maid = model(\"maid\", \"maid.mrv\", {height = 1.2})\n"
               "miku:place(\"left\")\n"
               "mia:place(\"center\")\n"
               "maid:place(\"right\")\n"
               "message(\"three\")\n"
               "wait()\n",
               "three");
    const xgrab::Picture p = player.shot("stage-three");
    // Something stands at each place, with an empty column between neighbours.
    const int left = columnOf(-60), centre = columnOf(0), right = columnOf(60);
    const int gap1 = gapBetween(p, left, centre), gap2 = gapBetween(p, centre, right);
    ASSERT_GE(gap1, 0) << "the left and centre models overlap";
    ASSERT_GE(gap2, 0) << "the centre and right models overlap";
    const Blob blobs[3] = {blobBetween(p, 0, gap1), blobBetween(p, gap1, gap2),
                           blobBetween(p, gap2, static_cast<int>(p.width))};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Blob& b = blobs[i];
        ASSERT_GT(b.count, 1000);
        // None is cut: each stands clear of the window's edges.
        EXPECT_GT(b.left, 0);
        EXPECT_LT(b.right, static_cast<int>(p.width) - 1);
        EXPECT_GT(b.top, 0);
        // On the floor line (their lowest pixels are the toes, a little in front of it).
        EXPECT_NEAR(b.bottom, floorRow, 15);
        const double tall = b.bottom - b.top + 1;
        EXPECT_NEAR(tall / (heights[i] * oneStageHeightInPixels), 1.0, 0.05) << tall << " pixels";
    }
    EXPECT_NEAR(blobs[1].centreX, centre, 12);
    EXPECT_NEAR(std::abs(blobs[1].bottom - blobs[0].bottom), 0, 12);
    EXPECT_NEAR(std::abs(blobs[1].bottom - blobs[2].bottom), 0, 12);
    close(player);
}

TEST_F(StageInputTest, TwoCharactersTurnedThirtyDegreesFaceEachOtherAndAMoveArrives) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    startStory(player,
               "local mia = model(\"mia\", \"test.mrv\")\n"
               "local ben = model(\"ben\", \"test.mrv\")\n"
               "mia:place(\"left\")\n"
               "ben:place(\"right\")\n"
               "mia:turn(30)\n"
               "ben:turn(-30)\n"
               "message(\"face to face\")\n"
               "wait()\n"
               "mia:turn(0)\n"
               "ben:turn(0)\n"
               "mia:move(\"farleft\", 1)\n"
               "ben:move(20, 1)\n"
               "message(\"moved\")\n"
               "wait()\n",
               "face to face");
    const xgrab::Picture facing = player.shot("stage-facing");
    const int gap = gapBetween(facing, columnOf(-60), columnOf(60));
    ASSERT_GE(gap, 0);
    const Blob mia = blobBetween(facing, 0, gap), ben = blobBetween(facing, gap, static_cast<int>(facing.width));
    // Mia, on the left, shows her face on its right side; Ben, on the right, on its left.
    const double miaFace = faceToTheRight(facing, mia), benFace = faceToTheRight(facing, ben);
    EXPECT_GT(miaFace, 1);
    EXPECT_LT(benFace, -1);
    std::printf("face right of the hair: mia %.1f, ben %.1f pixels\n", miaFace, benFace);

    advance(player, "wait _1 moved");
    // Once the glides are over, both stand where they were sent.
    Blob far, near;
    const bool arrived = zektest::eventually([&] {
        const xgrab::Picture p = player.shot();
        const int between = gapBetween(p, columnOf(-94), columnOf(20));
        if (between < 0) return false;
        far = blobBetween(p, 0, between);
        near = blobBetween(p, between, static_cast<int>(p.width));
        return std::abs(far.centreX - columnOf(-94)) < 8 && std::abs(near.centreX - columnOf(20)) < 8;
    });
    player.shot("stage-moved");
    EXPECT_TRUE(arrived) << far.centreX << " " << near.centreX;
    close(player);
}

TEST_F(StageInputTest, ADissolveMixesBothPicturesAndACurtainHidesEverything) {
    PlayerProcess player;
    startStory(player,
               "background(\"test0.png\")\n"
               "message(\"day\")\n"
               "wait()\n"
               "background(\"test1.png\", {fade = 3})\n"
               "message(\"dusk\")\n"
               "wait()\n"
               "transition{fade = 4, color = \"black\"}\n"
               "background(\"test0.png\")\n"
               "message(\"morning\")\n"
               "wait()\n",
               "day");
    const Rgba day = pixel(player.shot("stage-day"), 5, 5);
    player.next();
    pause(100);
    player.next();
    // Some frame of the dissolve shows the corner between day and night, and the night
    // comes whole at the end.
    const std::vector<Rgba> corner = sample(5000, [&] { return pixel(player.shot(), 5, 5); });
    const Rgba night = corner.back();
    EXPECT_TRUE(night.b < 90 && night.r < 60 && night.b > night.g) << night;
    const auto between = [&](const Rgba& c) {
        const auto inside = [](int v, int a, int b) { return v >= std::min(a, b) - 4 && v <= std::max(a, b) + 4; };
        return !zektest::near(c, day, 20) && !zektest::near(c, night, 20) && inside(c.r, day.r, night.r) &&
               inside(c.g, day.g, night.g) && inside(c.b, day.b, night.b);
    };
    const auto mixed = std::find_if(corner.begin(), corner.end(), between);
    ASSERT_NE(mixed, corner.end()) << day << " " << night;
    std::printf("corner: day %d %d %d, mixed %d %d %d, night %d %d %d\n", day.r, day.g, day.b, mixed->r, mixed->g,
                mixed->b, night.r, night.g, night.b);

    // The curtain: a frame black all over (the moon, the text and the buttons gone too),
    // then the morning comes back.
    ASSERT_TRUE(player.await("wait _1 dusk")) << player.out();
    player.next();
    pause(100);
    player.next();
    const bool dark = zektest::eventually([&] {
        const xgrab::Picture p = player.shot();
        for (int y = 0; y < static_cast<int>(p.height); y += 2)
            for (int x = 0; x < static_cast<int>(p.width); x += 2)
                if (!zektest::near(pixel(p, x, y), black, 3)) return false;
        if (const char* dir = std::getenv("MORIVA_SHOTS_DIR"))
            zektest::writePng(std::string(dir) + "/stage-curtain.png", p.pixels, p.width, p.height);
        return true;
    });
    EXPECT_TRUE(dark);
    ASSERT_TRUE(player.await("wait _2 morning")) << player.out();
    Rgba morning{};
    EXPECT_TRUE(zektest::eventually([&] {
        morning = pixel(player.shot(), 5, 5);
        return zektest::near(morning, day, 8);
    })) << morning;
    close(player);
}

TEST_F(StageInputTest, ACharacterFadesInThroughHalfTransparentFramesAndTheCameraEndsAtTheAskedView) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    startStory(player,
               "message(\"empty\")\n"
               "wait()\n"
               "local mia = model(\"mia\", \"test.mrv\", {fade = 4})\n"
               "mia:place(\"center\")\n"
               "message(\"fading in\")\n"
               "wait()\n"
               "camera{eye = {0, 40, 100}, seconds = 1}\n"
               "message(\"closer\")\n"
               "wait()\n",
               "empty");
    advance(player, "wait _1 fading in");
    // The sum of all the stage's light: about half of it in some frame of the fade, all of
    // it at the end.
    const auto light = [](const xgrab::Picture& p) {
        double sum = 0;
        for (int y = 0; y < static_cast<int>(p.height); ++y)
            for (int x = 0; x < static_cast<int>(p.width); ++x) {
                const Rgba c = pixel(p, x, y);
                sum += c.r + c.g + c.b;
            }
        return sum;
    };
    const std::vector<double> seen = sample(6000, [&] { return light(player.shot()); });
    // The model moves as it plays its motion: the whole is what the last frames show.
    const double whole = seen.back();
    ASSERT_GT(whole, 0);
    const bool half = std::any_of(seen.begin(), seen.end(), [&](double s) { return s > 0.3 * whole && s < 0.7 * whole; });
    EXPECT_TRUE(half);
    const Blob full = blobOf(player.shot("stage-faded-in"), black, 0, 600);

    advance(player, "wait _2 closer");
    // From 100 away instead of 150, the same model stands 1.5 times as tall, still centred.
    Blob closer;
    EXPECT_TRUE(zektest::eventually([&] {
        closer = blobOf(player.shot(), black, 0, 600);
        return std::abs((closer.bottom - closer.top) / double(full.bottom - full.top) - 1.5) < 0.05;
    })) << full.bottom - full.top << " then " << closer.bottom - closer.top;
    // Where it rests once the last of the glide has gone.
    pause(500);
    closer = blobOf(player.shot("stage-closer"), black, 0, 600);
    EXPECT_NEAR(closer.centreX, 400, 15);

    // Saved there and loaded after the restart, the replay puts the camera back.
    player.next();  // shows the message layer again
    pause(300);
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner " + player::saveFileName(0) + "にsaveしました")) << player.out();
    player.key("key", "Escape");
    pause(300);
    player.next();
    ASSERT_TRUE(player.await("wait _0 empty", 2)) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    // The model's top, above the message area, where it was before the save (give or take
    // what its motion moves it; from the default camera it would be 70 pixels lower).
    int top = 0;
    EXPECT_TRUE(zektest::eventually([&] {
        const xgrab::Picture p = player.shot();
        top = blobBetween(p, 250, 550).top;
        return std::abs(top - closer.top) <= 10;
    })) << top << " instead of " << closer.top;
    player.shot("stage-closer-loaded");
    close(player);
}

TEST_F(StageInputTest, AModelFarBackIsDrawnWholeAndOneOutsideTheViewIsAWarning) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    startStory(player,
               "local mia = model(\"mia\", \"test.mrv\")\n"
               "mia:place(0, 0, -1500)\n"
               "local ben = model(\"ben\", \"test.mrv\")\n"
               "ben:place(400)\n"
               "message(\"far\")\n"
               "wait()\n",
               "far");
    // 1650 away instead of 150: a little figure eleven times smaller than at the front.
    const Blob b = blobOf(player.shot("stage-far"), black, 0, 600);
    EXPECT_NEAR((b.bottom - b.top + 1) / (oneStageHeightInPixels * 150 / 1650), 1.0, 0.15) << b.bottom - b.top;
    EXPECT_NEAR(b.centreX, 400, 6);
    close(player, "story.lua:4: warning: model \"ben\" stands entirely outside the view\n");
}
