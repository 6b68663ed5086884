// Story scripts in the real player, as a user runs them: `player story.lua` in a copy of
// the stage, real X input, the trace, the save files, the window's pictures and what the
// player reports when a script is wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "playerprocess.h"
#include "saves.h"
#include "soundfixture.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// Every test here moves the real X pointer, or runs beside those that do.
class ScriptInputTest : public ::testing::Test {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The error screen's dark red covers the window's middle.
bool errorScreenShows(const xgrab::Picture& picture) {
    int red = 0;
    for (int y = 100; y < 500; y += 4)
        for (int x = 20; x < 780; x += 4) {
            const Rgba p = pixel(picture, x, y);
            red += p.r >= 30 && p.r <= 50 && p.g < 15 && p.b < 20;
        }
    return red > 10000;
}

std::string savedBanner(uint32_t index) { return "banner " + player::saveFileName(index) + "にsaveしました"; }

// Waits until the banner of the last save has gone: the right half of its line, where
// neither the model nor the message area ever is, is black again.
void awaitNoBanner(PlayerProcess& player) {
    const bool gone = zektest::eventually([&] {
        const xgrab::Picture p = player.shot();
        for (int y = 285; y < 315; ++y)
            for (int x = 480; x < 660; ++x)
                if (pixel(p, x, y).g > 24) return false;
        return true;
    });
    EXPECT_TRUE(gone);
    pause(300);
}

// What one walk through the test scenario saw: the trace, the location quick-saved at each
// wait, and the window at the waits of steps 1, 5 and 8.
struct Walk {
    std::string trace;
    std::vector<std::string> saves;
    xgrab::Picture step1, step5, step8;
};

// The test scenario walked with the third option (no background: the model stands alone
// on black), saving at every wait.
Walk walkTheTestScenario(const std::vector<std::string>& arguments, const std::string& shotsPrefix) {
    static const char* const waits[] = {
        "wait _0 テスト開始", "wait 2_0 モデルの設定、左", "wait 2_1 中央",        "wait 2_2 右",
        "wait 2_3 跳ぶ",      "wait 2_4 playEffect",       "wait 2_5 visibleItem", "wait 2_6 playMorph",
        "wait 2_7 stopMorph", "wait 2_8 テスト終了"};
    Walk walk;
    PlayerProcess player;
    EXPECT_TRUE(player.start(arguments)) << player.out() << player.err();
    for (uint32_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(waits[i]);
        EXPECT_TRUE(player.await(waits[i])) << player.out() << player.err();
        if (i == 0 || i == 1 || i == 4) {
            awaitNoBanner(player);
            xgrab::Picture& picture = i == 0 ? walk.step1 : i == 1 ? walk.step5 : walk.step8;
            picture = player.shot(shotsPrefix + (i == 0 ? "-step1" : i == 1 ? "-step5" : "-step8"));
        }
        player.key("key", "F5");  // the quick save
        EXPECT_TRUE(player.await(savedBanner(player::quickSlot), i + 1)) << player.out();
        const std::string record = testing_support::readFile(player.file(player::saveFileName(player::quickSlot)));
        walk.saves.push_back(record.substr(10, record.find('\n') - 10));
        player.next();
        if (i == 0) {
            EXPECT_TRUE(player.await("choice _1 \"test0.png\" \"test1.png\" null")) << player.out();
            player.choose(2);
        }
    }
    EXPECT_TRUE(player.await("wait _0 テスト開始", 2)) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    walk.trace = player.out();
    return walk;
}

// Pixels that differ between two pictures of the same size.
size_t differingPixels(const xgrab::Picture& a, const xgrab::Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

// The picture with every pixel of the columns of `box` from its top down blacked out (the
// model goes on behind the message area, where the box does not see it), with a margin.
xgrab::Picture without(xgrab::Picture p, const Blob& box) {
    const int margin = 6;
    for (int y = std::max(0, box.top - margin); y < static_cast<int>(p.height); ++y)
        for (int x = std::max(0, box.left - margin); x < std::min<int>(p.width, box.right + margin); ++x)
            p.pixels[static_cast<size_t>(y) * p.width + static_cast<size_t>(x)] = 0;
    return p;
}

Blob unite(const Blob& a, const Blob& b) {
    Blob u = a;
    u.left = std::min(a.left, b.left);
    u.right = std::max(a.right, b.right);
    u.top = std::min(a.top, b.top);
    u.bottom = std::max(a.bottom, b.bottom);
    return u;
}

}  // namespace

TEST_F(ScriptInputTest, TheTestScriptWalksAsTheBuiltInScenarioDoes) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const Walk compiled = walkTheTestScenario({}, "builtin");
    const Walk script = walkTheTestScenario({"test.lua"}, "testlua");
    EXPECT_EQ(script.trace, compiled.trace);
    EXPECT_EQ(script.saves, compiled.saves);
    ASSERT_EQ(compiled.saves.size(), 10u);
    EXPECT_EQ(script.saves[4], "2_3");

    // Before the model comes on stage, the pictures are the same to the pixel.
    EXPECT_EQ(differingPixels(script.step1, compiled.step1), 0u);
    // With the model on stage, its motion has run for a time that differs from one run to
    // the other (the idle motion at step 5, the jump and its landing at step 8), so the
    // model itself may stand in another phase: everything around it is the same to the
    // pixel, and the model stands in the same place.
    const Rgba black{0, 0, 0, 255};
    for (const auto& [name, a, b] :
         {std::tuple{"step 5", &script.step5, &compiled.step5}, std::tuple{"step 8", &script.step8, &compiled.step8}}) {
        SCOPED_TRACE(name);
        const Blob modelA = blobOf(*a, black, 0, 380), modelB = blobOf(*b, black, 0, 380);
        EXPECT_GT(modelA.count, 500);
        EXPECT_NEAR(modelA.centreX, modelB.centreX, 6);
        EXPECT_NEAR(modelA.bottom, modelB.bottom, 30);
        const Blob both = unite(modelA, modelB);
        EXPECT_EQ(differingPixels(without(*a, both), without(*b, both)), 0u);
    }
}

TEST_F(ScriptInputTest, ASaveInTheSampleStoryAfterItsChoiceLoadsBackToTheSameBranch) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const std::string morning = "wait _0 A sunny morning on the hill.",
                      spark = "wait 1_1 A spark flies up into the night.";
    PlayerProcess player;
    ASSERT_TRUE(player.start({"sample.lua"}, "title")) << player.out() << player.err();
    // From the title up to the choice, which is offered by the buttons at y = 0.4 and 0.0.
    const auto toTheChoice = [&](size_t run) {
        ASSERT_TRUE(player.await("title", run)) << player.out();
        pause(300);  // the title's first frame
        player.clickTitle(0);  // start
        ASSERT_TRUE(player.await(morning, run)) << player.out();
        // The long message's three pages, a click each.
        for (const char* page : {"page _1 1/3", "page _1 2/3", "page _1 3/3"}) {
            player.next();
            ASSERT_TRUE(player.await(page, run)) << player.out();
        }
        player.next();
        ASSERT_TRUE(player.await("wait _2 Someone comes up the path.", run)) << player.out();
        player.next();
        ASSERT_TRUE(player.await("choice _3 Stay in the sun Wait for the stars", run)) << player.out();
    };
    // The first branch, through to the restart.
    toTheChoice(1);
    player.click(640, 165);
    for (const char* line : {"wait 0_0 Then I need my hat.", "wait 0_1 She jumps for joy.",
                             "wait 0_2 See you tomorrow!", "wait 0_3 The end."}) {
        ASSERT_TRUE(player.await(line)) << player.out() << player.err();
        player.next();
    }
    // The second branch, saved at its second wait.
    toTheChoice(2);
    player.click(640, 285);
    ASSERT_TRUE(player.await("wait 1_0 The sun goes down and the stars come out.")) << player.out();
    player.next();
    ASSERT_TRUE(player.await(spark)) << player.out();
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await(savedBanner(0))) << player.out();
    player.key("key", "Escape");
    const std::string record = testing_support::readFile(player.file(player::saveFileName(0)));
    EXPECT_NE(record.find("location: 1_1\nsavedAt: "), std::string::npos) << record;
    // The first line of the message as the message area shows it.
    EXPECT_NE(record.find("message: A spark flies up into the\nstory: sample.lua\n"), std::string::npos)
        << record;

    // On to the end and the restart, which shows the title again.
    for (const char* line : {"wait 1_2 See you tomorrow!", "wait 1_3 The end."}) {
        player.next();
        ASSERT_TRUE(player.await(line)) << player.out();
    }
    player.next();
    ASSERT_TRUE(player.await("title", 3)) << player.out();
    pause(300);
    player.clickTitle(0);
    ASSERT_TRUE(player.await(morning, 3)) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    EXPECT_TRUE(player.await(spark, 2)) << player.out();
    pause(300);
    // The night sky of the second branch is back.
    const Rgba corner = pixel(player.shot("sample-loaded"), 5, 5);
    EXPECT_TRUE(corner.b < 90 && corner.r < 60 && corner.b > corner.g) << corner;
    // And the story goes on in that branch.
    player.next();
    EXPECT_TRUE(player.await("wait 1_2 See you tomorrow!", 2)) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(ScriptInputTest, TheSandboxHasNoWayOutAndEveryRunDrawsTheSameNumbers) {
    const std::string script = R"lua(
local seen = {}
for _, name in ipairs{"io", "os", "package", "debug", "require", "dofile", "loadfile"} do
  seen[#seen + 1] = name .. "=" .. type(_G[name])
end
local ok, why = load(string.dump(function() end))
seen[#seen + 1] = tostring(ok) .. " (" .. why .. ")"
seen[#seen + 1] = tostring(math.random(1000000)) .. "," .. tostring(math.random(1000000))
message(table.concat(seen, " "))
wait()
)lua";
    const std::string prefix =
        "wait _0 io=nil os=nil package=nil debug=nil require=function dofile=nil loadfile=nil "
        "nil (attempt to load a binary chunk (mode is 't')) ";
    // The script's first trace line, once it has come.
    const auto firstLine = [&](const PlayerProcess& player) {
        const std::string out = player.out();
        const size_t at = out.find(prefix);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    std::string first;
    for (int process = 0; process < 2; ++process) {
        SCOPED_TRACE(process);
        PlayerProcess player;
        testing_support::writeFile(player.file("sandbox.lua"), script);
        player.launch({"sandbox.lua"});
        ASSERT_TRUE(zektest::eventually([&] { return !firstLine(player).empty(); })) << player.out() << player.err();
        // Another process draws the same numbers too.
        if (process == 0) first = firstLine(player);
        EXPECT_EQ(firstLine(player), first);
        ASSERT_TRUE(player.findWindow());
        // The message takes two pages, a click each; the next run of the script starts from
        // the same seed.
        ASSERT_TRUE(player.await("page _0 1/2")) << player.out();
        player.next();
        ASSERT_TRUE(player.await("page _0 2/2")) << player.out();
        player.next();
        EXPECT_TRUE(player.await(first, 2)) << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}

namespace {

const char* const kStuckAfterTheClose = "the script did not stop within a second of the window's close\n";

struct BadScript {
    const char* what;
    const char* text;  // written to bad.lua; null: no such file
    // The script waits once (with this message) before it goes wrong, and the test ends
    // that wait; a script that never ends the test closes instead (`closed`).
    const char* firstWait;
    bool closed;
    const char* stderrText;
    int status;
    bool beforeTheWindow;  // fails before the window opens: nothing on standard output
};

}  // namespace

TEST_F(ScriptInputTest, ABadScriptIsReportedWithItsLineAndEndsThePlayerWithStatus1) {
    const bool model = stageHasModel();
    const BadScript cases[] = {
        {"no such file", nullptr, nullptr, false, "cannot open \"bad.lua\": No such file or directory\n", 1, true},
        {"syntax error", "message(\"one\")\nwait()\nlocal = 3\n", nullptr, false,
         "bad.lua:3: <name> expected near '='\n", 1, true},
        {"wrong argument type", "message(\"one\")\nmessage({})\n", nullptr, false,
         "bad.lua:2: bad argument #1 to 'message' (string expected, got table)\n", 1, false},
        {"io", "message(\"one\")\nwait()\nio.open(\"x\", \"w\")\n", "one", false,
         "bad.lua:3: attempt to index a nil value (global 'io')\n", 1, false},
        {"os", "local t = os.time()\n", nullptr, false, "bad.lua:1: attempt to index a nil value (global 'os')\n", 1,
         false},
        {"require of a library", "\nrequire(\"io\")\n", nullptr, false,
         "bad.lua:2: \"io.lua\" is missing: put it in the story's folder (names are taken from there)\n", 1, false},
        {"a choice without options", "message(\"one\")\nlocal i = choice()\n", nullptr, false,
         "bad.lua:2: choice: 0 options\n", 1, false},
        {"a model not on stage", "local m = model(\"m\", \"test.mrv\")\nremove(\"m\")\nm:play(0)\n", nullptr, false,
         "bad.lua:3: no model \"m\" on stage\n", 1, false},
        {"an unknown model name", "remove(\"nobody\")\n", nullptr, false, "bad.lua:1: no model \"nobody\" on stage\n",
         1, false},
        {"a motion the package does not have", "local m = model(\"m\", \"test.mrv\")\nm:play(5)\n", nullptr, false,
         "bad.lua:2: model \"m\" has no motion 5 (it has 5)\n", 1, false},
        {"a queued motion the package does not have", "local m = model(\"m\", \"test.mrv\")\nm:queue(7)\n", nullptr,
         false, "bad.lua:2: model \"m\" has no motion 7 (it has 5)\n", 1, false},
        {"a morph the package does not have", "local m = model(\"m\", \"test.mrv\")\nm:morph(1, 0.4, 0.5)\n", nullptr,
         false, "bad.lua:2: model \"m\" has no morph 1 (it has 1)\n", 1, false},
        {"a method called with a dot", "local m = model(\"m\", \"test.mrv\")\nm.play(0)\n", nullptr, false,
         "bad.lua:2: calling 'play' on number, not on a model (write model:play(...))\n", 1, false},
        {"a negative motion", "local m = model(\"m\", \"test.mrv\")\nm:play(-1)\n", nullptr, false,
         "bad.lua:2: bad argument #1 to 'play' (-1 is out of range)\n", 1, false},
        {"an item the package does not have", "local m = model(\"m\", \"test.mrv\")\nm:show(7)\n", nullptr, false,
         "bad.lua:2: model \"m\" has no item 7 (it has 2)\n", 1, false},
        {"a name already on stage", "model(\"m\", \"test.mrv\")\nmodel(\"m\", \"test.mrv\")\n", nullptr, false,
         "bad.lua:2: model \"m\" is already on stage (remove(\"m\") first)\n", 1, false},
        {"a missing package", "model(\"kai\", \"kai.mrv\")\n", nullptr, false,
         "bad.lua:1: \"kai.mrv\" is missing: put it in the story's folder (names are taken from there)\n", 1, false},
        {"a damaged package", "model(\"kai\", \"broken.mrv\")\n", nullptr, false,
         "bad.lua:1: model \"kai\": \"broken.mrv\" is not a package the player can read (ZipArchiveEx: Not a zip "
         "archive)\n",
         1, false},
        {"a missing background", "message(\"one\")\nwait()\nbackground(\"forest.png\")\n", "one", false,
         "bad.lua:3: \"forest.png\" is missing: put it in the story's folder (names are taken from there)\n", 1, false},
        {"an undecodable background", "background(\"broken.png\")\n", nullptr, false,
         "bad.lua:1: background: \"broken.png\" cannot be read as a picture (SdlImage read:\"broken.png\" 38)\n", 1,
         false},
        {"a background no texture can hold", "background(\"wide.tga\")\n", nullptr, false,
         "bad.lua:1: background: \"wide.tga\" is 2049 x 1 pixels; a picture's sides must be at most 2048\n", 1,
         false},
        // The title's picture is shown by the window thread, where a fault would end the
        // window rather than the story.
        {"an undecodable title picture", "title{background = \"broken.png\"}\n", nullptr, false,
         "bad.lua:1: title: \"broken.png\" cannot be read as a picture (SdlImage read:\"broken.png\" 38)\n", 1,
         false},
        {"a title picture no texture can hold", "title{background = \"wide.tga\"}\n", nullptr, false,
         "bad.lua:1: title: \"wide.tga\" is 2049 x 1 pixels; a picture's sides must be at most 2048\n", 1, false},
        {"a missing effect", "effect(\"spark.png\", 4, 0, 0, 0.5, 0.5)\n", nullptr, false,
         "bad.lua:1: \"spark.png\" is missing: put it in the story's folder (names are taken from there)\n", 1, false},
        {"an undecodable effect", "effect(\"broken.png\", 4, 0, 0, 0.5, 0.5)\n", nullptr, false,
         "bad.lua:1: effect: \"broken.png\" cannot be read as a picture (SdlImage read:\"broken.png\" 38)\n", 1,
         false},
        {"a story that never waits", "message(\"one\")\nbackground(\"test0.png\")\n", nullptr, false,
         "bad.lua:2: the story ended without waiting for the reader\n", 1, false},
        {"an option the call does not know", "model(\"m\", \"test.mrv\", {heigth = 1})\n", nullptr, false,
         "bad.lua:1: 'model' has no option 'heigth' (it knows height, fade)\n", 1, false},
        {"options that are no table", "background(\"test0.png\", 1)\n", nullptr, false,
         "bad.lua:1: bad argument #2 to 'background' (table of options expected, got number)\n", 1, false},
        {"a place with no name", "local m = model(\"m\", \"test.mrv\")\nm:place(\"centre\")\n", nullptr, false,
         "bad.lua:2: no place \"centre\" (the places are farleft, left, center, right, farright)\n", 1, false},
        {"a move back in time", "local m = model(\"m\", \"test.mrv\")\nm:move(\"left\", -1)\n", nullptr, false,
         "bad.lua:2: bad argument #2 to 'move' (seconds from 0 expected)\n", 1, false},
        {"a colour a transition does not know", "transition{color = \"red\"}\n", nullptr, false,
         "bad.lua:1: no colour \"red\" (a transition knows black and white)\n", 1, false},
        {"a camera point of two numbers", "camera{eye = {1, 2}}\n", nullptr, false,
         "bad.lua:1: option 'eye' of 'camera' must be a point {x, y, z}\n", 1, false},
        {"a transition that would never end", "transition{fade = 1e9}\n", nullptr, false,
         "bad.lua:1: option 'fade' of 'transition' must be a number from 0 to 600\n", 1, false},
        // The sound calls read their options as the stage's calls do.
        {"a sound option the call does not know", "music(\"day.ogg\", {fdae = 1})\n", nullptr, false,
         "bad.lua:1: 'music' has no option 'fdae' (it knows fade, volume)\n", 1, false},
        {"a volume above 1", "music(\"day.ogg\", {volume = 2})\n", nullptr, false,
         "bad.lua:1: option 'volume' of 'music' must be a number from 0 to 1\n", 1, false},
        {"a loop that is no boolean", "sound(\"click.wav\", {loop = 1})\n", nullptr, false,
         "bad.lua:1: option 'loop' of 'sound' must be true or false\n", 1, false},
        {"an endless loop", "message(\"spin\")\nwait()\nwhile true do end\n", "spin", true, "waitInput\n", 0, false},
        {"an endless loop that catches errors",
         "message(\"spin\")\nwait()\nwhile true do pcall(function() while true do end end) end\n", "spin", true,
         "waitInput\n", 0, false},
        // Stuck where the instruction count is not looked at: the process ends a second
        // after the window (these used to run on for good).
        {"a pattern that backtracks for ages",
         "message(\"spin\")\nwait()\nstring.find(string.rep(\"a\", 60), string.rep(\"a-\", 60) .. \"b\")\n", "spin",
         true, kStuckAfterTheClose, 0, false},
        {"a finalizer that loops",
         "message(\"spin\")\nwait()\nsetmetatable({}, {__gc = function() while true do end end})\ncollectgarbage()\n",
         "spin", true, kStuckAfterTheClose, 0, false},
        {"an error handler that loops", "message(\"spin\")\nwait()\nxpcall(error, function() while true do end end)\n",
         "spin", true, kStuckAfterTheClose, 0, false},
    };
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.what);
        if (!model && c.text != nullptr && std::string(c.text).find("test.mrv") != std::string::npos) continue;
        PlayerProcess player;
        if (c.text != nullptr) testing_support::writeFile(player.file("bad.lua"), c.text);
        // Files that are not what their names say.
        testing_support::writeFile(player.file("broken.png"), "not a picture");
        testing_support::writeFile(player.file("broken.mrv"), "not a package");
        testing_support::writeTga(player.file("wide.tga"), 2049, 1, std::vector<uint32_t>(2049, 0xff00ff00));
        if (c.firstWait != nullptr) {
            ASSERT_TRUE(player.start({"bad.lua"}, std::string("wait _0 ") + c.firstWait)) << player.err();
            player.next();
            if (c.closed) {
                pause(300);
                player.requestClose();
            }
        } else {
            player.launch({"bad.lua"});
        }
        if (!c.beforeTheWindow && !c.closed) {
            // The fault's screen stays until the reader closes the window.
            const std::string fault = c.stderrText;
            EXPECT_TRUE(player.await("error " + fault.substr(0, fault.size() - 1))) << player.out() << player.err();
            ASSERT_TRUE(player.findWindow());
            player.requestClose();
        }
        EXPECT_EQ(player.wait(), c.status);
        EXPECT_EQ(player.err(), c.stderrText);
        if (c.beforeTheWindow) {
            EXPECT_EQ(player.out(), "");
        }
    }
}

// A story that loops without a wait used to freeze the window without a word: past its
// instruction bound (init.rj's "scriptInstructionLimit") the fault shows on the error screen
// and on standard error with the line the script is at, as the checker words it, the
// window still takes input, and its close ends the player with status 1.
TEST_F(ScriptInputTest, AStoryThatRunsOnWithoutWaitingShowsItsFaultUntilTheWindowCloses) {
    const std::string fault = " the story runs on for 20000000 instructions without a wait or a choice (an endless loop?)";
    const struct {
        const char* what;
        const char* text;
        const char* where;
    } cases[] = {
        {"an endless loop", "message(\"spin\")\nwait()\nwhile true do end\n", "spin.lua:3:"},
        {"an endless loop that catches errors",
         "message(\"spin\")\nwait()\nwhile true do\n  pcall(function() while true do end end)\nend\n", "spin.lua:4:"},
        {"a loop in a function", "local function spin()\n  local n = 0\n  repeat n = n + 1 until false\nend\n"
                                  "message(\"spin\")\nwait()\nspin()\n", "spin.lua:3:"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        testing_support::writeFile(player.file("init.rj"), testing_support::readFile(player.file("init.rj")) +
                                                               "scriptInstructionLimit: 20_000_000\n");
        testing_support::writeFile(player.file("spin.lua"), c.text);
        ASSERT_TRUE(player.start({"spin.lua"}, "wait _0 spin")) << player.err();
        player.next();
        EXPECT_TRUE(player.await(std::string("error ") + c.where + fault)) << player.out() << player.err();
        pause(300);
        EXPECT_TRUE(errorScreenShows(player.shot("runaway-" + std::to_string(i + 1))));
        // Clicks on the screen end nothing.
        player.next();
        player.next();
        pause(300);
        EXPECT_EQ(player.occurrences(std::string("error ") + c.where + fault), 1u) << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 1);
        EXPECT_EQ(player.err(), c.where + fault + "\n") << "told once";
    }
}

// A fault of the story keeps the window, on a screen that tells the message, the file and
// line and the lines around it. Copy writes that text into the reader's folder; Reload reads
// the script again and plays on from the reader's wait once it is mended, or shows what it
// meets now; Quit ends the player with status 1, the message on standard error as before.
TEST_F(ScriptInputTest, AScriptErrorShowsTheErrorScreenWhoseReloadBringsTheStoryBack) {
    PlayerProcess player;
    const std::string broken = "message(\"first\")\nwait()\nlocal n = nil\nn()\nwait()\n";
    testing_support::writeFile(player.file("story.lua"), broken);
    ASSERT_TRUE(player.start({"story.lua"}, "wait _0 first")) << player.err();
    player.next();
    const std::string fault = "story.lua:4: attempt to call a nil value (local 'n')";
    ASSERT_TRUE(player.await("error " + fault)) << player.out() << player.err();
    pause(300);
    EXPECT_TRUE(errorScreenShows(player.shot("error-screen")));

    player.click(380, 565);  // Copy
    ASSERT_TRUE(player.await("copied save/story.error.txt")) << player.out();
    pause(300);
    EXPECT_TRUE(errorScreenShows(player.shot("error-copied")));
    EXPECT_EQ(testing_support::readFile(player.file("save/story.error.txt")),
              fault + "\n    1 | message(\"first\")\n    2 | wait()\n    3 | local n = nil\n>   4 | n()\n"
                      "    5 | wait()\n");

    // Reload with nothing mended: the same fault, told again.
    player.click(132, 565);
    EXPECT_TRUE(player.await("error " + fault, 2)) << player.out();
    // Mended: the story is back at the reader's place, the error screen gone.
    testing_support::writeFile(player.file("story.lua"),
                               "message(\"first\")\nwait()\nmessage(\"mended\")\nwait()\nmessage(nil)\n");
    player.click(132, 565);
    EXPECT_TRUE(player.await("wait _1 mended")) << player.out() << player.err();
    pause(300);
    const xgrab::Picture back = player.shot("error-reloaded");
    EXPECT_FALSE(errorScreenShows(back));

    // A fault further on; Quit ends the player with status 1.
    player.next();
    const std::string ended = "story.lua:5: bad argument #1 to 'message' (string expected, got nil)";
    ASSERT_TRUE(player.await("error " + ended)) << player.out() << player.err();
    player.click(628, 565);  // Quit
    EXPECT_EQ(player.wait(), 1);
    EXPECT_EQ(player.err(), fault + "\n" + fault + "\n" + ended + "\n");
}

// The bound is on the instructions between two waits: a story busy for a while before each
// of its messages, longer than the bound in all, plays on.
TEST_F(ScriptInputTest, AStoryBusyForAWhileBeforeEachMessagePlaysOn) {
    PlayerProcess player;
    testing_support::writeFile(player.file("init.rj"), testing_support::readFile(player.file("init.rj")) +
                                                           "scriptInstructionLimit: 10_000_000\n");
    // Some six million instructions before each wait.
    testing_support::writeFile(player.file("busy.lua"),
                               "for i = 1, 3 do\n  local n = 0\n  for k = 1, 3000000 do n = n + k end\n"
                               "  message(\"busy \" .. i)\n  wait()\nend\n");
    ASSERT_TRUE(player.start({"busy.lua"}, "wait _0 busy 1")) << player.err();
    for (const char* next : {"wait _1 busy 2", "wait _2 busy 3"}) {
        player.next();
        EXPECT_TRUE(player.await(next)) << player.out() << player.err();
    }
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), "waitInput\n");
}

// SIGTERM ends the player as a close does, even with its script stuck.
TEST_F(ScriptInputTest, SigtermEndsAPlayerWhoseScriptIsStuck) {
    PlayerProcess player;
    testing_support::writeFile(player.file("stuck.lua"),
                               "message(\"spin\")\nwait()\nstring.find(string.rep(\"a\", 60), string.rep(\"a-\", 60) .. \"b\")\n");
    ASSERT_TRUE(player.start({"stuck.lua"}, "wait _0 spin")) << player.err();
    player.next();
    pause(300);
    player.signal(SIGTERM);
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err(), kStuckAfterTheClose);
}

// A script's memory has a budget (init.rj's "scriptMemoryLimit"): past it the run ends
// with the script's name and line, even when the script catches the error. (A growing
// table used to take all the memory of the machine.)
TEST_F(ScriptInputTest, AScriptPastItsMemoryBudgetEndsWithItsLine) {
    const struct {
        const char* what;
        const char* text;
        const char* stderrText;
    } cases[] = {
        {"a table that grows", "message(\"grow\")\nlocal t = {}\nfor i = 1, math.huge do\n  t[i] = i .. \"\"\nend\n",
         "grow.lua:4: not enough memory\n"},
        {"a string that doubles", "local s = \"x\"\nwhile true do s = s .. s end\n", "grow.lua:2: not enough memory\n"},
        {"growth that catches the error",
         "local t = {}\nwhile true do\n  pcall(function() while true do t[#t + 1] = {} end end)\nend\n",
         "grow.lua:3: not enough memory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        std::string init = testing_support::readFile(player.file("init.rj"));
        testing_support::writeFile(player.file("init.rj"), init + "scriptMemoryLimit: 16_777_216\n");
        testing_support::writeFile(player.file("grow.lua"), c.text);
        player.launch({"grow.lua"});
        const std::string fault = c.stderrText;
        EXPECT_TRUE(player.await("error " + fault.substr(0, fault.size() - 1))) << player.out() << player.err();
        ASSERT_TRUE(player.findWindow());
        player.requestClose();
        EXPECT_EQ(player.wait(), 1);
        EXPECT_EQ(player.err(), c.stderrText);
    }
}

// Lua orders a table's keys by a hash whose seed, and the addresses it shows, differ from
// process to process; a story that walked a table replayed another way after a load. The
// sandbox walks keys in one order (numbers, strings, false and true, then tables, functions
// and handles as the run made them) and numbers objects in the order the run shows them,
// the same in every process.
TEST_F(ScriptInputTest, TablesAreWalkedInOneOrderAndObjectsShownAlikeInEveryProcess) {
    const std::string script = R"lua(
local t = {}
for _, w in ipairs{"the book", "the flower", "a key", "an apple", "zebra", "mango", "x", "y", "z", "quill", "ink"} do
  t[w] = true
end
t[3] = 1; t[1.5] = 1; t[-2] = 1; t[true] = 1; t[false] = 1
local keys = {}
for k in pairs(t) do keys[#keys + 1] = tostring(k) end
local steps, k = 0, next(t)
while k ~= nil do steps = steps + 1; k = next(t, k) end
local a, f = {}, function() end
local ok, why = pcall(string.format, "%p", a)
-- Tables and functions as keys, put in the other way round: walked in the order made.
local made, byObject, seen = {}, {}, {}
for i = 1, 12 do made[i] = i % 3 == 0 and sound("tick.wav") or i % 3 == 1 and {} or function() return i end end
for i = 12, 1, -1 do byObject[made[i]] = i end
for _, v in pairs(byObject) do seen[#seen + 1] = v end
message(table.concat(keys, ",") .. " " .. steps .. " " .. tostring(a) .. " " .. tostring(f) .. " " .. tostring(a) ..
        " " .. string.format("%s", {}) .. " " .. tostring(ok) .. " " .. table.concat(seen, ","))
wait()
)lua";
    const std::string expected =
        "wait _0 -2,1.5,3,a key,an apple,ink,mango,quill,the book,the flower,x,y,z,zebra,false,true 16 "
        "table: 1 function: 2 table: 1 table: 3 false 1,2,3,4,5,6,7,8,9,10,11,12";
    for (int process = 0; process < 2; ++process) {
        SCOPED_TRACE(process);
        PlayerProcess player;
        testing_support::writeFile(player.file("order.lua"), script);
        ASSERT_TRUE(soundtest::writeToneWav(player.file("tick.wav"), 1000, 0.1));
        player.launch({"order.lua"});
        EXPECT_TRUE(player.await(expected)) << player.out() << player.err();
        ASSERT_TRUE(player.findWindow());
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}

// A load asked while the script asks its choice again and again: every choice answers at
// once while the load waits for the run to end, so the run is ended for it. (It used to
// loop for ever with the window suspended.)
TEST_F(ScriptInputTest, ALoadDuringAChoiceThatRepeatsReplaysToTheSave) {
    PlayerProcess player;
    testing_support::writeFile(player.file("again.lua"),
                               "message(\"one\")\nwait()\nwhile choice(\"again\", \"on\") == 1 do end\n"
                               "message(\"two\")\nwait()\n");
    ASSERT_TRUE(player.start({"again.lua"}, "wait _0 one")) << player.err();
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await(savedBanner(0))) << player.out();
    player.key("key", "Escape");
    awaitNoBanner(player);
    player.next();
    ASSERT_TRUE(player.await("choice _1 again on")) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    EXPECT_TRUE(player.await("banner loadしました")) << player.out();
    EXPECT_TRUE(player.await("wait _0 one", 2)) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}
