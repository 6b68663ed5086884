// The real player in a copy of the stage, as a user runs it: real X input, its console
// output (the trace of waits, choices and banners), its save files and its window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "playerprocess.h"
#include "png.h"
#include "pngwriter.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// Tests that move the real X pointer or press keys run alone on the display.
class PlayerTest : public ::testing::Test {};
class PlayerInputTest : public PlayerTest {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The save button's middle, red at the rest alpha over the background.
bool saveButtonShown(const xgrab::Picture& p) {
    const Rgba seen = pixel(p, 80, 470);
    return seen.r > 80 && seen.g < 40 && seen.b < 40;
}

}  // namespace

TEST_F(PlayerTest, ClosingTheWindowEndsTheRunWithStatusZero) {
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_NE(player.out().find("zek.window.Window thread : Window closed 105\n"), std::string::npos) << player.out();
    EXPECT_EQ(player.err(), "waitInput\n");
}

TEST_F(PlayerInputTest, CtrlSkipsTheWaitsUpToTheChoiceWhichTurnsSkipModeOff) {
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.key("keydown", "Control_L");
    EXPECT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
    player.key("keyup", "Control_L");
    pause(200);
    EXPECT_EQ(player.lineCount(), 2u) << "the choice waits for the user: " << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(PlayerInputTest, RightButtonHidesTheMessageLayerAndThePressAfterOnlyShowsIt) {
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    EXPECT_TRUE(saveButtonShown(player.shot()));
    player.click(400, 30, 3);
    pause(200);
    EXPECT_FALSE(saveButtonShown(player.shot())) << "hidden";
    player.next();
    pause(200);
    EXPECT_TRUE(saveButtonShown(player.shot())) << "shown again";
    EXPECT_EQ(player.lineCount(), 1u) << "the wait goes on: " << player.out();
    player.next();
    EXPECT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(PlayerInputTest, SavingIntoAFullDirectoryEndsTheWindowThreadAndTheRun) {
    PlayerProcess player;
    std::filesystem::create_directories(player.file("save"));
    const uint32_t grey = 0xff808080u;
    for (int i = 0; i <= 99; ++i) {
        const std::string name = player.file(player::saveFileName(static_cast<uint32_t>(i)));
        testing_support::writeFile(name, "_0");
        writePngWriter((name + ".png").c_str(), &grey, 1, 1);
    }
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.clickSave();
    EXPECT_EQ(player.wait(), 1);
    EXPECT_NE(player.out().find("zek.window.Window thread : saveできない\n"), std::string::npos) << player.out();
    EXPECT_EQ(player.err(), "waitInput\n");
}
