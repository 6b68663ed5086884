// The real player in a copy of the stage, as a user runs it: real X input, its console
// output (the trace of waits, choices and banners), its save files and its window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "playerprocess.h"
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

TEST_F(PlayerTest, ATerminationSignalEndsARestingRunAsAClose) {
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        PlayerProcess player;
        ASSERT_TRUE(player.start()) << player.out() << player.err();
        pause(300);  // long enough for the window to rest at its first wait
        player.signal(number);
        EXPECT_EQ(player.wait(), 0);
        EXPECT_EQ(player.err(), "waitInput\n");
    }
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
    // The first wait may be printed before its first frame reaches the screen.
    EXPECT_TRUE(zektest::eventually([&] { return saveButtonShown(player.shot()); }));
    player.click(400, 30, 3);
    EXPECT_TRUE(zektest::eventually([&] { return !saveButtonShown(player.shot()); })) << "hidden";
    player.next();
    EXPECT_TRUE(zektest::eventually([&] { return saveButtonShown(player.shot()); })) << "shown again";
    EXPECT_EQ(player.lineCount(), 1u) << "the wait goes on: " << player.out();
    player.next();
    EXPECT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

namespace {

// The waits of one run after the choice, as the trace prints them.
const char* const kWaitsAfterTheChoice[] = {"モデルの設定、左", "中央", "右", "跳ぶ", "playEffect",
                                           "visibleItem", "playMorph", "stopMorph", "テスト終了"};

std::string waitLine(int option, int count, const std::string& text) {
    return "wait " + std::to_string(option) + "_" + std::to_string(count) + " " + text;
}

}  // namespace

TEST_F(PlayerInputTest, EachOptionOfTheChoiceRunsTheWholeScenarioAndRestarts) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    for (int option = 0; option < 3; ++option) {
        SCOPED_TRACE(option);
        PlayerProcess player;
        ASSERT_TRUE(player.start()) << player.out() << player.err();
        player.next();
        ASSERT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
        player.choose(option);
        ASSERT_TRUE(player.await(waitLine(option, 0, kWaitsAfterTheChoice[0]))) << player.out() << player.err();
        pause(300);
        // The background: the day sky, the night sky, or none at all.
        const Rgba corner = pixel(player.shot(), 5, 5);
        const bool expected[3] = {corner.b > 150 && corner.b > corner.r,
                                  corner.b < 90 && corner.r < 60 && corner.b > corner.g,
                                  corner.r < 8 && corner.g < 8 && corner.b < 8};
        EXPECT_TRUE(expected[option]) << corner;

        // Over a black background the stage above the message area shows only the model
        // (and the effect): what is lit there at each wait. Moving pictures are watched
        // until they show what is expected (a second at most), so a slow machine that
        // draws fewer frames in the time still passes.
        const Rgba black{0, 0, 0, 255};
        auto look = [&] { return blobOf(player.shot(), black, 0, 380); };
        auto watch = [&](const std::function<bool(const Blob&)>& expected) {
            Blob b = look();
            for (int i = 0; i < 20 && !expected(b); ++i) {
                pause(50);
                b = look();
            }
            return b;
        };
        Blob seen[9];
        for (int count = 0; count < 9; ++count) {
            ASSERT_TRUE(player.await(waitLine(option, count, kWaitsAfterTheChoice[count]))) << player.out();
            if (option == 2) {
                if (count == 3) {  // mid-jump the whole figure rises above where it stood at step 6
                    seen[3] = watch([&](const Blob& b) { return b.top < seen[1].top - 8; });
                } else if (count == 4) {  // the effect lights the square up and right of the centre
                    seen[4] = watch([](const Blob& b) { return b.right > 520; });
                } else if (count == 5) {  // the effect runs out at its own frame rate
                    seen[5] = watch([](const Blob& b) { return b.right < 500; });
                } else {
                    pause(300);
                    seen[count] = look();
                }
            }
            player.next();
        }
        if (option == 2) {
            for (int count = 0; count < 8; ++count) EXPECT_GT(seen[count].count, 500) << count;
            // Left, centre and right at steps 5, 6 and 7.
            EXPECT_LT(seen[0].centreX, 330);
            EXPECT_NEAR(seen[1].centreX, 400, 40);
            EXPECT_GT(seen[2].centreX, 470);
            EXPECT_LT(seen[3].top, seen[1].top - 8);
            EXPECT_GT(seen[4].right, 520);
            // The centred model alone stays left of that square.
            EXPECT_LT(seen[5].right, 500);
            // The hat of step 10 rises above the head it leaves bare again at step 12.
            EXPECT_LT(seen[5].top, seen[7].top - 3);
            // The model is removed before the last message.
            EXPECT_LT(seen[8].count, 100);
        }
        // After the last wait the scenario starts again from its first message.
        EXPECT_TRUE(player.await("wait _0 テスト開始", 2)) << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}

TEST_F(PlayerInputTest, ASaveAtTheRightHandPositionLoadsBackByReplay) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
    player.choose(0);
    for (int count = 0; count < 2; ++count) {
        ASSERT_TRUE(player.await(waitLine(0, count, kWaitsAfterTheChoice[count]))) << player.out();
        player.next();
    }
    ASSERT_TRUE(player.await(waitLine(0, 2, "右"))) << player.out();
    pause(200);
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner save/_0000にsaveしました")) << player.out();
    player.key("key", "Escape");  // back to the wait
    // The waits of steps 5 and 6 have ended; the wait in progress is not counted yet.
    const std::string record = testing_support::readFile(player.file("save/_0000"));
    EXPECT_NE(record.find("location: 0_2\n"), std::string::npos) << record;
    const auto png = testing_support::runProgram(
        {"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", player.file("save/_0000.1.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out.substr(0, png.out.find('\n')), "256 256");

    // Play on to the restart, then load the save from the chooser.
    for (int count = 2; count < 9; ++count) {
        ASSERT_TRUE(player.await(waitLine(0, count, kWaitsAfterTheChoice[count]))) << player.out();
        player.next();
    }
    ASSERT_TRUE(player.await("wait _0 テスト開始", 2)) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    // The replay passes every wait and takes the saved choice without any input, then
    // stops at the saved wait with the banner.
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    EXPECT_TRUE(player.await(waitLine(0, 2, "右"), 2)) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(PlayerInputTest, AMissingPackageEndsTheRunAtTheModelStep) {
    PlayerProcess player;
    std::filesystem::remove(player.file("test.mrv"));
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
    player.choose(0);
    EXPECT_EQ(player.wait(), 1);
    // Worded as a story's `model` call words it: the built-in scenario sets its model as a
    // story does.
    EXPECT_EQ(player.err(),
              "model \"test\": \"test.mrv\" is not a package the player can read (file name?test.mrv)\n");
}
