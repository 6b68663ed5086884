// Pictures of any size end to end: the real `player` under Xvfb showing title pictures and
// backgrounds whose sides are not powers of two in each of init.rj's background fits, and
// the load page over save thumbnails that are missing, damaged or of another size. Real X
// input, the trace and the window's pictures (MORIVA_SHOTS_DIR keeps them).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "playerprocess.h"
#include "pngwriter.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// Every test here moves the real X pointer and presses keys.
class PicturesInputTest : public ::testing::Test {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

constexpr uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, yellow = 0xff00ffffu;
const Rgba redPixel{255, 0, 0, 255}, greenPixel{0, 255, 0, 255}, bluePixel{0, 0, 255, 255},
    yellowPixel{255, 255, 0, 255}, black{0, 0, 0, 255};

void writePicture(const std::string& path, uint32_t width, uint32_t height, uint32_t (*colourAt)(uint32_t, uint32_t)) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pixels.push_back(colourAt(x, y));
    if (writePngWriter(path.c_str(), pixels.data(), static_cast<int>(width), static_cast<int>(height)) != 0)
        throw std::runtime_error("cannot write " + path);
}

// The window's size, in quarters: red, green at the top, blue, yellow below.
void writeRoom(const std::string& path) {
    writePicture(path, 800, 600, [](uint32_t x, uint32_t y) { return y < 300 ? (x < 400 ? red : green) : (x < 400 ? blue : yellow); });
}

// Twice as wide as high: a red band over its first eighth, a blue one over its last, green
// between them.
void writeWide(const std::string& path) {
    writePicture(path, 1024, 512, [](uint32_t x, uint32_t) { return x < 128 ? red : x >= 896 ? blue : green; });
}

struct Expected {
    int x, y;
    Rgba colour;
};

void expectPixels(const xgrab::Picture& shot, const std::vector<Expected>& expected) {
    for (const Expected& e : expected)
        EXPECT_TRUE(zektest::near(pixel(shot, e.x, e.y), e.colour, 8))
            << "at " << e.x << ", " << e.y << ": " << pixel(shot, e.x, e.y) << ", not " << e.colour;
}

}  // namespace

// A title picture of the window's size is shown whole, and the story starts from it. (Its
// sides are no powers of two: the player used to end at once, the window thread gone.)
TEST_F(PicturesInputTest, AWindowSizedTitlePictureIsShownAndTheStoryStarts) {
    PlayerProcess player;
    writeRoom(player.file("room.png"));
    testing_support::writeFile(player.file("story.lua"),
                               "title{background = \"room.png\"}\nmessage(\"In the room.\")\nwait()\n");
    ASSERT_TRUE(player.start({"story.lua"}, "title")) << player.out() << player.err();
    // The title's buttons stand in the middle; its corners are the picture's.
    expectPixels(player.settled("title-room"),
                 {{60, 60, redPixel}, {740, 60, greenPixel}, {60, 560, bluePixel}, {740, 560, yellowPixel}});
    player.clickTitle(0);
    ASSERT_TRUE(player.await("wait _0 In the room.")) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), "waitInput\n");
}

// A background of any size in each fit init.rj may name: cover (the default) fills the
// window and cuts off what stands out, contain shows it whole between bars, stretch
// squeezes it into the window. A picture of the window's shape looks the same in all.
TEST_F(PicturesInputTest, BackgroundsOfAnySizeFillTheWindowByTheirFit) {
    // Points away from the message box and the buttons.
    const std::vector<Expected> room = {
        {200, 100, redPixel}, {700, 100, greenPixel}, {200, 580, bluePixel}, {700, 580, yellowPixel}};
    const struct {
        const char* fit;  // null: the field is absent
        std::vector<Expected> wide;
    } cases[] = {
        // 1024 x 512 over 800 x 600: 683 of its columns show, neither band among them.
        {nullptr, {{400, 30, greenPixel}, {30, 200, greenPixel}, {770, 200, greenPixel}, {400, 580, greenPixel}}},
        {"cover", {{400, 30, greenPixel}, {30, 200, greenPixel}, {770, 200, greenPixel}, {400, 580, greenPixel}}},
        // 800 x 400 between bars of 100 rows; each band 100 columns wide.
        {"contain",
         {{400, 30, black}, {30, 200, redPixel}, {400, 200, greenPixel}, {770, 200, bluePixel}, {400, 580, black}}},
        {"stretch",
         {{400, 30, greenPixel}, {30, 200, redPixel}, {400, 200, greenPixel}, {770, 200, bluePixel},
          {400, 580, greenPixel}}},
    };
    for (const auto& c : cases) {
        const std::string fit = c.fit != nullptr ? c.fit : "default";
        SCOPED_TRACE(fit);
        PlayerProcess player;
        writeRoom(player.file("room.png"));
        writeWide(player.file("wide.png"));
        if (c.fit != nullptr) {
            const std::string init = testing_support::readFile(player.file("init.rj"));
            testing_support::writeFile(player.file("init.rj"), init + "backgroundFit: " + c.fit + "\n");
        }
        testing_support::writeFile(player.file("story.lua"),
                                   "background(\"room.png\")\nmessage(\"Room.\")\nwait()\n"
                                   "background(\"wide.png\")\nmessage(\"Wide.\")\nwait()\n");
        ASSERT_TRUE(player.start({"story.lua"}, "wait _0 Room.")) << player.out() << player.err();
        expectPixels(player.settled("background-room-" + fit), room);
        player.next();
        ASSERT_TRUE(player.await("wait _1 Wide.")) << player.out();
        expectPixels(player.settled("background-wide-" + fit), c.wide);
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
        EXPECT_EQ(player.err(), "waitInput\n") << "no warning about the setting";
    }
}

// A fit init.rj does not know is a warning, and the background covers the window.
TEST_F(PicturesInputTest, AnUnknownFitIsAWarningAndTheBackgroundCovers) {
    PlayerProcess player;
    writeWide(player.file("wide.png"));
    const std::string init = testing_support::readFile(player.file("init.rj"));
    testing_support::writeFile(player.file("init.rj"), init + "backgroundFit: fill\n");
    testing_support::writeFile(player.file("story.lua"), "background(\"wide.png\")\nmessage(\"Wide.\")\nwait()\n");
    ASSERT_TRUE(player.start({"story.lua"}, "wait _0 Wide.")) << player.out() << player.err();
    expectPixels(player.settled("background-wide-unknown"), {{400, 30, greenPixel}, {30, 200, greenPixel}});
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), "setting backgroundFit: \"fill\" is not cover, contain or stretch\nwaitInput\n");
}

// Where the context draws only sides that are powers of two (here OpenGL 1.5 without the
// extension that lifts the rule), pictures are resampled as they load and look the same:
// the quarters of the window-sized picture meet where they did.
TEST_F(PicturesInputTest, AnOlderContextDrawsPicturesOfAnySideResampled) {
    PlayerProcess player;
    player.setEnvironment("MESA_GL_VERSION_OVERRIDE", "1.5");
    player.setEnvironment("MESA_EXTENSION_OVERRIDE", "-GL_ARB_texture_non_power_of_two");
    writeRoom(player.file("room.png"));
    testing_support::writeFile(player.file("story.lua"), "background(\"room.png\")\nmessage(\"Room.\")\nwait()\n");
    ASSERT_TRUE(player.start({"story.lua"}, "wait _0 Room.")) << player.out() << player.err();
    expectPixels(player.settled("background-room-resampled"),
                 {{200, 100, redPixel}, {396, 100, redPixel}, {404, 100, greenPixel}, {700, 100, greenPixel},
                  {200, 296, redPixel}, {200, 304, bluePixel}, {700, 580, yellowPixel}});
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), "waitInput\n");
}

namespace {

// Plays the story to its second wait ("Two."), saves it in slot 0 from the save page and
// closes the player: the record names the thumbnail "_0000.1.png".
void saveAtTheSecondWait(PlayerProcess& player, const std::string& firstLine, bool title) {
    ASSERT_TRUE(player.start({"story.lua"}, title ? "title" : firstLine)) << player.out() << player.err();
    if (title) {
        pause(300);
        player.clickTitle(0);
        ASSERT_TRUE(player.await(firstLine)) << player.out();
    }
    player.next();
    ASSERT_TRUE(player.await("wait _1 Two.")) << player.out();
    pause(200);
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner save/_0000にsaveしました")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    const std::string record = testing_support::readFile(player.file("save/_0000"));
    ASSERT_NE(record.find("picture: _0000.1.png\n"), std::string::npos) << record;
}

const char* const threeWaits =
    "background(\"test0.png\")\nmessage(\"One.\")\nwait()\nmessage(\"Two.\")\nwait()\nmessage(\"Three.\")\nwait()\n";

}  // namespace

// A save whose thumbnail is missing, empty, cut off, a folder or of another size: the load
// page shows the slot (without its picture, or with it fitted into the slot), and the
// reader loads it. (The player used to end as the page opened, every time.)
TEST_F(PicturesInputTest, ASaveWithABadThumbnailStaysLoadable) {
    const struct {
        const char* what;
        void (*damage)(const std::string& thumbnail);
    } cases[] = {
        {"missing", [](const std::string& t) { std::filesystem::remove(t); }},
        {"empty", [](const std::string& t) { testing_support::writeFile(t, ""); }},
        {"cut",
         [](const std::string& t) {
             const std::string bytes = testing_support::readFile(t);
             ASSERT_GT(bytes.size(), 4000u);
             testing_support::writeFile(t, bytes.substr(0, 4000));
         }},
        {"folder",
         [](const std::string& t) {
             std::filesystem::remove(t);
             std::filesystem::create_directory(t);
         }},
        {"300x200", [](const std::string& t) { writePicture(t, 300, 200, [](uint32_t, uint32_t) { return red; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        testing_support::writeFile(player.file("story.lua"), threeWaits);
        saveAtTheSecondWait(player, "wait _0 One.", false);
        c.damage(player.file("save/_0000.1.png"));

        // Twice, as a reader who tries again would.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(player.start({"story.lua"}, "wait _0 One.")) << player.out() << player.err();
            pause(200);
            player.clickLoad();
            ASSERT_TRUE(player.await("screen load")) << player.out();
            const xgrab::Picture page = player.settled(std::string("load-thumbnail-") + c.what);
            // The slot's picture stands at its left: red where the thumbnail is red, a dim
            // grey where there is none.
            const Rgba shown = pixel(page, 72, 132);
            if (std::string(c.what) == "300x200")
                EXPECT_TRUE(zektest::near(shown, redPixel, 8)) << shown;
            else
                EXPECT_TRUE(zektest::near(shown, Rgba{64, 64, 71, 255}, 8)) << shown;
            player.clickSlot(0);
            ASSERT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
            ASSERT_TRUE(player.await("wait _1 Two.")) << player.out();
            player.requestClose();
            EXPECT_EQ(player.wait(), 0);
            EXPECT_EQ(player.err(), "waitInput\n");
        }
    }
}

// The title's Load and the save page show the slot over such a thumbnail as well.
TEST_F(PicturesInputTest, TheTitlesLoadAndTheSavePageShowASlotWithoutItsThumbnail) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), std::string("title{background = \"test1.png\"}\n") + threeWaits);
    saveAtTheSecondWait(player, "wait _0 One.", true);
    testing_support::writeFile(player.file("save/_0000.1.png"), "");

    ASSERT_TRUE(player.start({"story.lua"}, "title")) << player.out() << player.err();
    pause(300);
    player.clickTitle(2);
    ASSERT_TRUE(player.await("screen load")) << player.out();
    EXPECT_TRUE(zektest::near(pixel(player.settled("title-load-thumbnail-empty"), 72, 132), Rgba{64, 64, 71, 255}, 8));
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
    ASSERT_TRUE(player.await("wait _1 Two.")) << player.out();
    pause(200);
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    EXPECT_TRUE(zektest::near(pixel(player.settled("save-thumbnail-empty"), 72, 132), Rgba{64, 64, 71, 255}, 8));
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), "waitInput\n");
}
