// `player --watch story.lua` under Xvfb: edits of the script, of a model's source and of a
// sound file while the story plays, each shown (or heard, on SDL's disk driver) at the wait
// the reader is at (or the nearest one left); packages converted into another shape, failed
// conversions, a folder deleted and made again, and a close during a conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "base/error.h"
#include "modelfixture.h"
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

// The strongly red pixels of a picture, the band of the banner left out.
int redPixels(const xgrab::Picture& p) {
    int n = 0;
    for (uint32_t y = 0; y < p.height; y += 2)
        for (uint32_t x = 0; x < p.width; x += 2) {
            if (y >= 280 && y < 320) continue;
            const zektest::Rgba q = pixel(p, static_cast<int>(x), static_cast<int>(y));
            n += q.r > 150 && q.g < 60 && q.b < 60;
        }
    return n;
}

// The names in a folder.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// A red surface of revolution: a zigzag profile of 8 192 edges turned in `segments` steps,
// both sides drawn; 64 segments make two million triangles from a file of 400 kB.
std::string lathe(int segments) {
    constexpr int edges = 8192;
    std::string text = std::string(testing_support::kMqoHeader) +
                       "Material 1 {\r\n\t\"paint\" col(1.000 0.000 0.000 1.000) dif(1.000) amb(0.600) emi(0.000) "
                       "spc(0.000) power(5.00)\r\n}\r\nObject \"lathe\" {\r\n\tvisible 15\r\n\tlathe 3\r\n"
                       "\tlathe_axis 1\r\n" +
                       moriva::format("\tlathe_seg %d\r\n\tvertex %d {\r\n", segments, edges + 1);
    for (int i = 0; i <= edges; ++i) text += moriva::format("\t\t%.4f %.4f 0.0000\r\n", 10.0 + 5 * (i % 2), i * 0.01);
    text += moriva::format("\t}\r\n\tface %d {\r\n", edges);
    for (int i = 0; i < edges; ++i) text += moriva::format("\t\t2 V(%d %d) M(0)\r\n", i, i + 1);
    return text + "\t}\r\n}\r\nEof\r\n";
}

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

// A syntax error of an edit shows on the error screen, whole and with its lines, for as
// long as the script does not compile; the edit that mends it brings the story back at the
// reader's wait by itself, and the close then ends the player as any close does.
TEST_F(WatchInputTest, ASyntaxErrorStaysOnTheErrorScreenUntilTheEditMendsIt) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), "message(\"first\")\nwait()\nmessage(\"second\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 second")) << player.out();
    testing_support::writeFile(player.file("story.lua"), "message(\"first\")\nwait()\nmessage(\"second\"\nwait()\n");
    const std::string fault = "story.lua:4: ')' expected (to close '(' at line 3) near 'wait'";
    ASSERT_TRUE(player.await("error " + fault)) << player.out() << player.err();
    // Still there long after a banner would have gone.
    pause(3000);
    const xgrab::Picture picture = player.shot("watch-syntax-error");
    int red = 0;
    for (int y = 100; y < 500; y += 4)
        for (int x = 20; x < 780; x += 4) {
            const zektest::Rgba p = pixel(picture, x, y);
            red += p.r >= 30 && p.r <= 50 && p.g < 15 && p.b < 20;
        }
    EXPECT_GT(red, 10000);
    testing_support::writeFile(player.file("story.lua"),
                               "message(\"first\")\nwait()\nmessage(\"second, mended\")\nwait()\n");
    EXPECT_TRUE(player.await("wait _1 second, mended")) << player.out() << player.err();
    EXPECT_EQ(player.occurrences("screen closed"), 1u) << player.out();
    EXPECT_NE(player.err().find(fault + "\n"), std::string::npos) << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(WatchInputTest, AnEditOfARequiredFileShowsAtTheReadersWait) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), "message(\"first\")\nwait()\nrequire \"chapter2\"\n");
    testing_support::writeFile(player.file("chapter2.lua"), "message(\"second\")\nwait()\nmessage(\"third\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 second")) << player.out();
    testing_support::writeFile(player.file("chapter2.lua"), "message(\"2nd\")\nwait()\nmessage(\"third\")\nwait()\n");
    EXPECT_TRUE(player.await("banner loadしました")) << player.out() << player.err();
    EXPECT_TRUE(player.await("wait _1 2nd")) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// The rig's package converted again into another shape, under a story that only puts it on
// stage: its motions dropped (a skinned package becomes a static one) and added back. The
// stage is made anew from the new package at the reader's wait, the rig drawn each time.
// A story the new package no longer carries (it plays a motion that is gone) keeps the old
// package on stage and says why in a banner.
TEST_F(WatchInputTest, APackageConvertedIntoAnotherShapeReloadsOrStaysWithABanner) {
    PlayerProcess player;
    testing_support::writeFile(player.file("rig.mqo"), modeltest::rigModelText());
    testing_support::writeFile(player.file("rig.mkm"), modeltest::rigMotionText());
    const auto converted =
        testing_support::runProgram({TOMORIVA_PATH, "rig.mqo", "rig.mkm"}, "\n", player.file(""));
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    const std::string onStage = "local r = model(\"r\", \"rig.mrv\")\nr:place(0)\n";
    testing_support::writeFile(player.file("story.lua"), onStage + "message(\"first\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    zektest::eventually([&] { return redPixels(player.shot()) > 100; });
    EXPECT_GT(redPixels(player.shot("watch-rig")), 100);

    const auto dropTheMotions = [&] {
        std::filesystem::remove(player.file("rig.mkm"));
        testing_support::writeFile(player.file("rig.mqo"), modeltest::rigModelText());
    };
    const auto addTheMotions = [&] { testing_support::writeFile(player.file("rig.mkm"), modeltest::rigMotionText()); };
    const auto playMotion2 = [&] {
        testing_support::writeFile(player.file("story.lua"), onStage + "r:play(2)\nmessage(\"first\")\nwait()\n");
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string line;  // what the player says
        size_t times;      // the line's count once it has
    };
    const Step steps[] = {
        {"the motions dropped", dropTheMotions, "banner loadしました", 1},
        {"the motions added", addTheMotions, "banner loadしました", 2},
        {"a story that plays motion 2", playMotion2, "banner loadしました", 3},
        {"the motions dropped under it", dropTheMotions, "banner story.lua:3: model \"r\" has no…", 1},
        {"the motions back", addTheMotions, "banner loadしました", 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(player.await(step.line, step.times)) << player.out() << player.err();
        EXPECT_TRUE(player.await("wait _0 first", step.times + 1)) << player.out();
        // The replayed stage is drawn a few frames after its wait.
        zektest::eventually([&] { return redPixels(player.shot()) > 100; });
        EXPECT_GT(redPixels(player.shot(std::string("watch-rig-") + std::to_string(&step - steps))), 100);
    }

    player.requestClose();
    EXPECT_EQ(player.wait(), 0) << player.out() << player.err();
}

// A conversion that fails: the banner names the file at fault and its error, the package
// keeps its bytes and no file is left beside it, and the story is watched on.
TEST_F(WatchInputTest, AFailedConversionNamesItsFileAndLeavesThePackageAsItWas) {
    PlayerProcess player;
    testing_support::writeFile(player.file("rig.mqo"), modeltest::rigModelText());
    testing_support::writeFile(player.file("rig.mkm"), modeltest::rigMotionText());
    const auto converted =
        testing_support::runProgram({TOMORIVA_PATH, "rig.mqo", "rig.mkm"}, "\n", player.file(""));
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    testing_support::writeFile(player.file("story.lua"),
                               "local r = model(\"r\", \"rig.mrv\")\nr:place(0)\nmessage(\"first\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    const std::string package = testing_support::readFile(player.file("rig.mrv"));
    const std::set<std::string> files = filesIn(player.file(""));

    struct Case {
        const char* file;
        std::string text;
        const char* banner;
        const char* error;  // in full, on standard error
    };
    const Case cases[] = {
        {"rig.mkm", "Mikoto Motion Ver 2\r\nbroken\r\n", "banner rig.mkm: unknown token: broken",
         "watch: rig.mkm: unknown token: broken\n"},
        {"rig.mqo", "garbage\r\n", "banner rig.mqo: unknown token: garba…", "watch: rig.mqo: unknown token: garbage at line 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::writeFile(player.file(c.file), c.text);
        EXPECT_TRUE(player.await(c.banner)) << player.out() << player.err();
        EXPECT_NE(player.err().find(c.error), std::string::npos) << player.err();
        EXPECT_TRUE(testing_support::readFile(player.file("rig.mrv")) == package);
        EXPECT_EQ(filesIn(player.file("")), files);
        EXPECT_GT(redPixels(player.shot()), 100);
    }
    // Mended, both are converted again.
    testing_support::writeFile(player.file("rig.mqo"), modeltest::rigModelText());
    testing_support::writeFile(player.file("rig.mkm"), modeltest::rigMotionText());
    EXPECT_TRUE(player.await("banner loadしました")) << player.out() << player.err();

    player.requestClose();
    EXPECT_EQ(player.wait(), 0) << player.out() << player.err();
}

// A folder of the story's files deleted and made again is watched again: a picture written
// into it then, or before the watch came back, replays as any change does.
TEST_F(WatchInputTest, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    PlayerProcess player;
    const std::string folder = player.file("bg");
    const auto picture = [&](uint32_t abgr) {
        testing_support::writeTga(folder + "/a.tga", 4, 4, std::vector<uint32_t>(16, abgr));
    };
    std::filesystem::create_directory(folder);
    picture(0xffff0000);
    testing_support::writeFile(player.file("story.lua"), "background(\"bg/a.tga\")\nmessage(\"first\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    const auto corner = [&] { return pixel(player.shot(), 40, 40); };
    zektest::eventually([&] { return corner().b > 200; });
    EXPECT_GT(corner().b, 200);
    // The watch takes up the folder of a file once the story has used it.
    pause(500);

    struct Case {
        const char* what;
        int settle;  // milliseconds between making the folder and writing the picture
        uint32_t abgr;
    };
    const Case cases[] = {{"written at once", 0, 0xff0000ff}, {"written after the watch is back", 1000, 0xff00ff00}};
    size_t reloads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        pause(c.settle);
        picture(c.abgr);
        EXPECT_TRUE(player.await("banner loadしました", ++reloads)) << player.out() << player.err();
        const zektest::Rgba wanted{static_cast<int>(c.abgr & 0xff), static_cast<int>(c.abgr >> 8 & 0xff),
                                   static_cast<int>(c.abgr >> 16 & 0xff), 255};
        zektest::eventually([&] {
            const zektest::Rgba q = corner();
            return std::abs(q.r - wanted.r) < 40 && std::abs(q.g - wanted.g) < 40 && std::abs(q.b - wanted.b) < 40;
        });
        const zektest::Rgba q = corner();
        EXPECT_NEAR(q.r, wanted.r, 40);
        EXPECT_NEAR(q.g, wanted.g, 40);
        EXPECT_NEAR(q.b, wanted.b, 40);
    }

    player.requestClose();
    EXPECT_EQ(player.wait(), 0) << player.out() << player.err();
}

// A close while a large model converts gives the conversion up: the player ends, the
// conversion says it was cancelled, and the package and its folder are as they were.
TEST_F(WatchInputTest, AClosedWindowGivesUpTheConversionAndLeavesNoFile) {
    PlayerProcess player;
    testing_support::writeFile(player.file("big.mqo"), board("1.000 0.000 0.000"));
    const auto converted = testing_support::runProgram({TOMORIVA_PATH, "big.mqo"}, "\n", player.file(""));
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    testing_support::writeFile(player.file("story.lua"),
                               "local b = model(\"b\", \"big.mrv\")\nb:place(0)\nmessage(\"first\")\nwait()\n");
    ASSERT_TRUE(player.start({"--watch", "story.lua"}, "wait _0 first")) << player.out() << player.err();
    const std::string package = testing_support::readFile(player.file("big.mrv"));
    const std::set<std::string> files = filesIn(player.file(""));

    testing_support::writeFile(player.file("big.mqo"), lathe(64));
    // The model is read in a moment; its two million triangles then take a while.
    ASSERT_TRUE(player.await("\"" + player.file("big.mqo") + "\" loading...ok")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0) << player.err();
    EXPECT_EQ(player.occurrences("---- cancelled ----"), 1u) << player.out();
    EXPECT_EQ(player.occurrences("banner loadしました"), 0u) << player.out();
    EXPECT_TRUE(testing_support::readFile(player.file("big.mrv")) == package);
    EXPECT_EQ(filesIn(player.file("")), files);
}
