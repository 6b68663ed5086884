// `player --watch story.lua` under Xvfb: edits of the script, of a model's source and of a
// sound file while the story plays, each shown (or heard, on SDL's disk driver) at the wait
// the reader is at (or the nearest one left).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "playerprocess.h"
#include "soundfixture.h"

using namespace playertest;

namespace {

// Moves the X pointer and clicks.
class WatchInputTest : public ::testing::Test {};

// A board of one colour facing the camera, both sides drawn, 60 wide and high.
std::string board(const char* colour) {
    return std::string(testing_support::kMqoHeader) + "Material 1 {\r\n\t\"paint\" col(" + colour +
           " 1.000) dif(1.000) amb(0.600) emi(0.000) spc(0.000) power(5.00)\r\n}\r\n"
           "Object \"board\" {\r\n\tvisible 15\r\n\tvertex 4 {\r\n\t\t-30.0000 10.0000 0.0000\r\n"
           "\t\t30.0000 10.0000 0.0000\r\n\t\t30.0000 70.0000 0.0000\r\n\t\t-30.0000 70.0000 0.0000\r\n\t}\r\n"
           "\tface 2 {\r\n\t\t4 V(0 1 2 3) M(0)\r\n\t\t4 V(3 2 1 0) M(0)\r\n\t}\r\n}\r\nEof\r\n";
}

const char* const threeWaits =
    "local b = model(\"b\", \"board.mrv\")\nb:place(0)\n"
    "message(\"first\")\nwait()\nmessage(\"second\")\nwait()\nmessage(\"third\")\nwait()\n";

// The board's pixels in the picture's middle: how many are mostly red, mostly blue. The
// band across the window's middle, where the banner shows for its frames, is left out.
struct Colours {
    int red = 0, blue = 0;
};
constexpr int boardSamples = 40 * 30;
Colours coloursOfTheBoard(const xgrab::Picture& p) {
    Colours c;
    for (int y = 220; y < 380; y += 4)
        for (int x = 320; x < 480; x += 4) {
            if (y >= 280 && y < 320) continue;
            const zektest::Rgba q = pixel(p, x, y);
            c.red += q.r > 100 && q.b < 40;
            c.blue += q.b > 100 && q.r < 40;
        }
    return c;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

TEST_F(WatchInputTest, EditsShowAtTheReadersWaitAndABrokenModelLeavesTheOldOneOnStage) {
    PlayerProcess player;
    testing_support::writeFile(player.file("board.mqo"), board("1.000 0.000 0.000"));
    const auto converted = testing_support::runProgram({TOMORIVA_PATH, "board.mqo"}, "\n", player.file(""));
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    testing_support::writeFile(player.file("story.lua"), threeWaits);
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 second")) << player.out();
    const int total = boardSamples;
    EXPECT_GT(coloursOfTheBoard(player.shot("watch-red")).red, total * 9 / 10);

    // A message's text: the new text shows at the same wait.
    std::string edited = threeWaits;
    edited.replace(edited.find("\"second\""), 8, "\"second, edited\"");
    testing_support::writeFile(player.file("story.lua"), edited);
    EXPECT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _1 second, edited")) << player.out();

    // The reader's wait goes: the nearest one before it shows.
    testing_support::writeFile(player.file("story.lua"),
                               "local b = model(\"b\", \"board.mrv\")\nb:place(0)\nmessage(\"first\")\nwait()\n");
    EXPECT_TRUE(player.await("banner loadしました", 2)) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _0 first", 2)) << player.out();

    // The model's colour: converted again, the new board replaces the old one.
    testing_support::writeFile(player.file("board.mqo"), board("0.000 0.000 1.000"));
    EXPECT_TRUE(player.await("banner loadしました", 3)) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _0 first", 3)) << player.out();
    // The replayed stage is drawn a few frames after its wait.
    zektest::eventually([&] { return coloursOfTheBoard(player.shot()).blue > total * 9 / 10; });
    const Colours blue = coloursOfTheBoard(player.shot("watch-blue"));
    EXPECT_GT(blue.blue, total * 9 / 10);
    EXPECT_EQ(blue.red, 0);

    // A broken model: the banner names the error, the old board stays.
    testing_support::writeFile(player.file("board.mqo"), "garbage\r\n");
    EXPECT_TRUE(player.await("banner board.mqo: unknown token: gar…")) << player.out() << player.err();
    pause(1500);
    EXPECT_GT(coloursOfTheBoard(player.shot("watch-broken")).blue, total * 9 / 10);
    EXPECT_EQ(player.occurrences("banner loadしました"), 3u);
    EXPECT_NE(player.err().find("watch: board.mqo: unknown token: garbage at line 1\n"), std::string::npos)
        << player.err();

    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// The music of the reader's wait, rewritten under the same name: the replay plays the new
// file, after the change's cross-fade, and the old one is gone.
TEST_F(WatchInputTest, AChangedMusicFileIsHeardAtTheReadersWait) {
    using namespace soundtest;
    // A full tone here is about 16 000, as in the sound tests.
    constexpr double present = 3000, absent = 300;
    PlayerProcess player;
    const std::string output = player.file("heard.raw");
    for (const auto& [name, value] : diskDriver(output, 2)) player.setEnvironment(name, value);
    ASSERT_TRUE(writeToneOgg(player.file("theme.ogg"), 440, 3));
    testing_support::writeFile(player.file("story.lua"),
                               "music(\"theme.ogg\")\nmessage(\"first\")\nwait()\nmessage(\"second\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    const size_t started = heardFrom(output, 0);
    ASSERT_TRUE(awaitFrames(output, started + 2 * second));
    EXPECT_GT(toneLevel(heard(output), started + second, second / 2, 440), present);

    ASSERT_TRUE(writeToneOgg(player.file("theme.ogg"), 660, 3));
    EXPECT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _0 first", 2)) << player.out();
    const size_t reloaded = framesWritten(output);
    ASSERT_TRUE(awaitFrames(output, reloaded + 3 * second));
    const std::vector<int16_t> samples = heard(output);
    const size_t settled = reloaded + second + 4 * buffer;
    EXPECT_GT(toneLevel(samples, settled, second, 660), present);
    EXPECT_LT(toneLevel(samples, settled, second, 440), absent);

    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// A story caught in an endless loop shows its fault and stays; the edit that mends it plays
// on from the reader's wait.
TEST_F(WatchInputTest, AnEditMendsAStoryCaughtInAnEndlessLoop) {
    PlayerProcess player;
    testing_support::writeFile(player.file("init.rj"), testing_support::readFile(player.file("init.rj")) +
                                                           "scriptInstructionLimit: 20_000_000\n");
    testing_support::writeFile(player.file("story.lua"), "message(\"first\")\nwait()\nwhile true do end\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    player.next();
    const std::string fault =
        "story.lua:3: the story runs on for 20000000 instructions without a wait or a choice (an endless loop?)\n";
    EXPECT_TRUE(zektest::eventually([&] { return player.err() == fault; })) << player.err();
    testing_support::writeFile(player.file("story.lua"), "message(\"first\")\nwait()\nmessage(\"mended\")\nwait()\n");
    EXPECT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _1 mended")) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}
