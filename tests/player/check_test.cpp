// `player --check story.lua`, run as an author runs it: no window, every path of the
// story's choices, each fault named with the script's line, a summary, exit status 1 for
// any fault; and in the test process, what the check holds of the packages it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "check.h"
#include "modelfixture.h"
#include "package/zipex.h"
#include "playerprocess.h"
#include "soundwriter.h"
#include "zekfixture.h"

using namespace playertest;

namespace {

// Runs the story check on small scripts and compares the exit status and the printed report,
// mostly to the letter. A test writes its script and the files it names into the folder of a
// PlayerProcess; check() then launches that process with --check, waits for it and returns its
// status and output. Most tests are tables of a script and its expected report, with a new process
// for each row. The later ones read back the pictures the check leaves, or run a Checker inside
// the test process to watch its archive cache. Files must be in place before the launch.
class CheckTest : public ::testing::Test {};

// What is kept of a run once it has ended. The values are copies that outlive the PlayerProcess
// they came from, which the test that runs a story twice relies on.
struct Checked {
    int status;
    std::string out, err;
};

// The script is named relative to the process's own folder, so the caller must have written it
// there, unless the folder holds it from the start as with sample.lua. wait() comes before out()
// and err(), so both texts are read after the process has ended.
Checked check(PlayerProcess& player, const std::string& script) {
    player.launch({"--check", script});
    Checked c;
    c.status = player.wait();
    c.out = player.out();
    c.err = player.err();
    return c;
}

}  // namespace

// The two scripts come with the process's folder, so nothing is written first. Comparing the whole
// output with the one summary line means that a fault or warning line before it fails the test as
// well.
TEST_F(CheckTest, TheSampleStoriesAreCleanOnEveryPath) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const struct {
        const char* script;
        const char* summary;
    } cases[] = {
        {"sample.lua",
         "sample.lua: 0 faults, 0 warnings, 10 messages shown, 2 paths, 1 choice, 9 distinct waits, 10 files used\n"},
        {"test.lua",
         "test.lua: 0 faults, 0 warnings, 11 messages shown, 3 paths, 1 choice, 10 distinct waits, 4 files used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        PlayerProcess player;
        const Checked checked = check(player, c.script);
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.out, c.summary);
        EXPECT_EQ(checked.err, "");
        // Nothing of a window: no save folder, no trace.
        EXPECT_FALSE(std::filesystem::exists(player.file("save")));
    }
}

// Each row gives a story and the full report it must produce. Where a fault lies behind choices,
// the report adds the options taken to reach it, numbered from 1. A fault that ends its path does
// not end the check: the other paths are still walked and counted, and the same fault at the same
// line is printed once with the number of further paths.
TEST_F(CheckTest, EachFaultIsNamedWithItsLineOnThePathThatMeetsIt) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const struct {
        const char* what;
        const char* script;
        const char* out;
    } cases[] = {
        {"a missing picture on the third branch only",
         "message(\"Which door?\")\nlocal door = choice(\"red\", \"green\", \"blue\")\nif door == 3 then\n"
         "  background(\"nothere.png\")\nend\nmessage(\"You step through.\")\nwait()\n",
         "s.lua:4: \"nothere.png\" is missing: put it in the story's folder (names are taken from there)\n"
         "    (after choosing 3)\n"
         "s.lua: 1 fault, 0 warnings, 2 messages shown, 3 paths, 1 choice, 1 distinct wait, 0 files used\n"},
        {"an out-of-range motion behind two choices",
         "local m = model(\"m\", \"test.mrv\")\nmessage(\"one\")\nlocal a = choice(\"a\", \"b\")\nwait()\n"
         "local b = choice(\"c\", \"d\")\nif a == 2 and b == 2 then\n  m:play(9)\nend\nwait()\n",
         "s.lua:7: model \"m\" has no motion 9 (it has 5)\n"
         "    (after choosing 2, 2)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 4 paths, 2 choices, 2 distinct waits, 1 file used\n"},
        {"a syntax error", "message(\"one\")\nwait()\nlocal = 3\n",
         "s.lua:3: <name> expected near '='\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 0 files used\n"},
        {"a story that never waits", "message(\"hello\")\nbackground(\"test0.png\")\n",
         "s.lua:2: the story ended without waiting for the reader\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"an endless loop of waits without a choice", "while true do\n  message(\"again\")\n  wait()\nend\n",
         "s.lua:3: this wait comes back with no choice between for as long as the check follows it (100000 waits "
         "and choices): a loop the reader cannot leave\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 1 path, 0 choices, 1 distinct wait, 0 files used\n"},
        {"a package that is not a package", "message(\"x\")\nwait()\nmodel(\"m\", \"fake.mrv\")\nwait()\n",
         "s.lua:3: model \"m\": \"fake.mrv\" is not a package the player can read (ZipArchiveEx: Not a zip archive)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 1 path, 0 choices, 1 distinct wait, 1 file used\n"},
        {"a picture that is not a picture", "background(\"bad.png\")\nwait()\n",
         "s.lua:1: background: \"bad.png\" cannot be read as a picture (SdlImage read:\"bad.png\" 38)\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"a title picture that is not a picture", "title{background = \"bad.png\"}\nmessage(\"x\")\nwait()\n",
         "s.lua:1: title: \"bad.png\" cannot be read as a picture (SdlImage read:\"bad.png\" 38)\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"a title picture no texture can hold", "title{background = \"wide.tga\"}\nmessage(\"x\")\nwait()\n",
         "s.lua:1: title: \"wide.tga\" is 2049 x 1 pixels; a picture's sides must be at most 2048\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"a name already on stage on the second branch",
         "local c = choice(\"a\", \"b\")\nmodel(\"m\", \"test.mrv\")\nif c == 2 then model(\"m\", \"test.mrv\") end\n"
         "message(\"x\")\nwait()\n",
         "s.lua:3: model \"m\" is already on stage (remove(\"m\") first)\n"
         "    (after choosing 2)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 2 paths, 1 choice, 1 distinct wait, 1 file used\n"},
        {"a place with no name", "local m = model(\"m\", \"test.mrv\", {height = 1})\nm:place(\"centre\")\nwait()\n",
         "s.lua:2: no place \"centre\" (the places are farleft, left, center, right, farright)\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"a loop that never reaches a wait", "message(\"x\")\nwait()\nwhile true do end\n",
         "s.lua:3: the story runs on for 20000000 instructions without a wait or a choice (an endless loop?)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 1 path, 0 choices, 1 distinct wait, 0 files used\n"},
        {"a picture outside the story's folder", "background(\"../etc.png\")\nwait()\n",
         "s.lua:1: \"../etc.png\" is outside the story's folder: a story reads only the files in its own folder, so "
         "name it from there, without \"..\", a leading \"/\" or a link leading out\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 0 files used\n"},
        {"a missing sound on one branch only",
         "message(\"Which way?\")\nlocal c = choice(\"left\", \"right\")\nif c == 2 then\n  sound(\"creak.wav\")\n"
         "end\nmessage(\"On.\")\nwait()\n",
         "s.lua:4: \"creak.wav\" is missing: put it in the story's folder (names are taken from there)\n"
         "    (after choosing 2)\n"
         "s.lua: 1 fault, 0 warnings, 2 messages shown, 2 paths, 1 choice, 1 distinct wait, 0 files used\n"},
        {"a text file named .ogg as music", "message(\"x\")\nwait()\nmusic(\"text.ogg\")\nwait()\n",
         "s.lua:3: text.ogg: not an Ogg Vorbis, WAV or FLAC file\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 1 path, 0 choices, 1 distinct wait, 1 file used\n"},
        {"a text file named .ogg as the title's music", "title{music = \"text.ogg\"}\nmessage(\"x\")\nwait()\n",
         "s.lua:1: text.ogg: not an Ogg Vorbis, WAV or FLAC file\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 1 path, 0 choices, 0 distinct waits, 1 file used\n"},
        {"an Ogg cut in its headers as a voice, behind a choice",
         "choice(\"a\", \"b\")\nvoice(\"cut.ogg\")\nmessage(\"y\")\nwait()\n",
         "s.lua:2: cut.ogg: not Ogg Vorbis\n"
         "    (after choosing 1, and on 1 more path)\n"
         "s.lua: 1 fault, 0 warnings, 0 messages shown, 2 paths, 1 choice, 0 distinct waits, 1 file used\n"},
        {"the same fault on two paths, and a loop the reader may leave",
         "while choice(\"again\", \"on\") == 1 do\n  message(\"round\")\n  wait()\nend\n"
         "local c = choice(\"x\", \"y\")\nlocal m = model(\"m\", \"test.mrv\")\nm:show(7)\nwait()\n",
         "s.lua:7: model \"m\" has no item 7 (it has 2)\n"
         "    (after choosing 1, 2, 1, and on 3 more paths)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 5 paths, 4 choices, 1 distinct wait, 1 file used\n"},
    };
    const std::vector<uint8_t> ogg = soundwriter::oggBytes(soundwriter::tone(440, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A check is repeatable: a second run, in a second copy, prints the same.
        std::vector<Checked> runs;
        for (int run = 0; run < 2; ++run) {
            PlayerProcess player;
            // Every row gets the same set of bad files, whether or not its script names them. The
            // report's count of files used covers what the story asked for, so the extra ones do
            // not change it.
            testing_support::writeFile(player.file("fake.mrv"), "not a zip");
            testing_support::writeFile(player.file("bad.png"), "not a png");
            testing_support::writeTga(player.file("wide.tga"), 2049, 1, std::vector<uint32_t>(2049, 0xff00ff00));
            testing_support::writeFile(player.file("text.ogg"), "just some words\n");
            // 200 bytes end inside the Ogg headers, so there is no complete stream to open;
            // half.ogg further down is cut in its audio instead, and plays.
            testing_support::writeFile(player.file("cut.ogg"), std::string(ogg.begin(), ogg.begin() + 200));
            testing_support::writeFile(player.file("s.lua"), c.script);
            runs.push_back(check(player, "s.lua"));
        }
        EXPECT_EQ(runs[0].status, 1);
        EXPECT_EQ(runs[0].out, c.out);
        EXPECT_EQ(runs[0].err, "");
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].status, 1);
    }
}

// A number that would turn a model's matrices into NaN, a size no picture can show and a
// camera with no view make a model vanish; each is an error at its line, the same in the
// player, whose story it ends, and in the check.
TEST_F(CheckTest, ANumberThatWouldMakeAModelVanishIsAnErrorAtItsLine) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const std::string model = "local m = model(\"m\", \"test.mrv\", {height = 1})\n";
    const struct {
        const char* what;
        std::string script;  // followed by a message and no wait: the end of the story
        int line;
        const char* error;
    } cases[] = {
        {"a turn by NaN", model + "m:turn(0/0)\n", 2, "bad argument #1 to 'turn' (a finite number expected, got nan)"},
        {"a turn by infinity", model + "m:turn(math.huge)\n", 2,
         "bad argument #1 to 'turn' (a finite number expected, got inf)"},
        {"a place at NaN", model + "m:place(0/0)\n", 2,
         "bad argument #1 to 'place' (a finite number expected, got nan)"},
        {"a place at minus infinity in y", model + "m:place(0, -math.huge)\n", 2,
         "bad argument #2 to 'place' (a finite number expected, got -inf)"},
        {"a place past the largest float", model + "m:place(1e300)\n", 2,
         "bad argument #1 to 'place' (1e+300 is too large a number)"},
        {"a glide to NaN", model + "m:move(0/0, 1)\n", 2,
         "bad argument #1 to 'move' (a finite number expected, got nan)"},
        {"a glide over NaN seconds", model + "m:move(20, 0/0)\n", 2,
         "bad argument #2 to 'move' (a finite number expected, got nan)"},
        {"a scale of zero", model + "m:scale(0)\n", 2,
         "bad argument #1 to 'scale' (a number from 0.001 to 1000 expected)"},
        {"an absurd scale", model + "m:scale(1e30)\n", 2,
         "bad argument #1 to 'scale' (a number from 0.001 to 1000 expected)"},
        {"a height below zero", "model(\"m\", \"test.mrv\", {height = -1})\n", 1,
         "option 'height' of 'model' must be a number from 0.001 to 1000"},
        {"a height of NaN", "model(\"m\", \"test.mrv\", {height = 0/0})\n", 1,
         "option 'height' of 'model' must be a number from 0.001 to 1000"},
        {"an absurd height", "model(\"m\", \"test.mrv\", {height = 1e30})\n", 1,
         "option 'height' of 'model' must be a number from 0.001 to 1000"},
        {"a height no pixel shows", "model(\"m\", \"test.mrv\", {height = 1e-30})\n", 1,
         "option 'height' of 'model' must be a number from 0.001 to 1000"},
        {"a camera whose eye is its target", model + "camera{eye = {0, 45, 10}, at = {0, 45, 10}}\n", 2,
         "camera: the eye is the point it looks at"},
        {"an eye moved onto the target it keeps", model + "camera{eye = {0, 40, 0}}\n", 2,
         "camera: the eye is the point it looks at"},
        {"a camera straight above its target", model + "camera{eye = {0, 200, 0}, at = {0, 40, 0}, seconds = 1}\n", 2,
         "camera: the eye is straight above or below the point it looks at, so the picture has no up"},
        {"an eye too far for the view", model + "camera{eye = {0, 40, 1e30}}\n", 2,
         "camera: the eye is too far from the point it looks at"},
        {"an eye at NaN", model + "camera{eye = {0/0, 40, 100}}\n", 2,
         "option 'eye' of 'camera' must be a point {x, y, z} of finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A number let through would carry the story past its line to an end without a wait, which
        // the check reports with a different first line, so the row would still fail.
        const std::string script = c.script + "message(\"x\")\n";
        const std::string fault = "bad.lua:" + std::to_string(c.line) + ": " + c.error + "\n";
        PlayerProcess player;
        testing_support::writeFile(player.file("bad.lua"), script);
        // The ordinary player first: it shows the error on a screen that has to be closed before
        // the process ends with status 1, and writes the fault to standard error.
        player.launch({"bad.lua"});
        EXPECT_EQ(player.closeErrorScreen(), 1);
        EXPECT_EQ(player.err(), fault);

        PlayerProcess checker;
        testing_support::writeFile(checker.file("bad.lua"), script);
        const Checked checked = check(checker, "bad.lua");
        EXPECT_EQ(checked.status, 1);
        // The check writes its faults to standard output, and the first line there must equal the
        // player's message. With no newline in the output find() gives npos, npos + 1 is 0, and
        // the empty string then compared does not match.
        EXPECT_EQ(checked.out.substr(0, checked.out.find('\n') + 1), fault);
        // The search starts at the newline that ends the fault line, so the summary may follow it
        // directly. The counts after "1 fault, " are left open.
        EXPECT_NE(checked.out.find("\nbad.lua: 1 fault, ", fault.size() - 1), std::string::npos) << checked.out;
    }
    // The ends of the ranges are sizes still.
    PlayerProcess player;
    // Heights and scales at both limits, 0.001 and 1000, in pairs whose product is 1. The camera
    // stands almost straight above its target: the 0.001 in x is what separates it from the eye at
    // {0, 200, 0} that is refused above.
    testing_support::writeFile(player.file("s.lua"),
                               "local m = model(\"m\", \"test.mrv\", {height = 0.001})\nm:scale(1000)\n"
                               "model(\"n\", \"test.mrv\", {height = 1000}):scale(0.001)\n"
                               "camera{eye = {0.001, 200, 0}, at = {0, 40, 0}}\nmessage(\"x\")\nwait()\n");
    const Checked bounds = check(player, "s.lua");
    EXPECT_EQ(bounds.status, 0) << bounds.out;
    EXPECT_EQ(bounds.out.rfind("s.lua: 0 faults, 0 warnings,", 0), 0u) << bounds.out;
}

// What the player plays is clean: an Ogg cut in its audio plays what is there, a file named
// twice is read once, and each kind of file in each call.
TEST_F(CheckTest, SoundFilesThePlayerPlaysAreClean) {
    PlayerProcess player;
    // A longer tone than the others, so that a cut at three quarters falls in the audio, past the
    // headers.
    const std::vector<uint8_t> ogg = soundwriter::oggBytes(soundwriter::tone(440, 5));
    testing_support::writeFile(player.file("half.ogg"), std::string(ogg.begin(), ogg.begin() + ogg.size() * 3 / 4));
    ASSERT_TRUE(soundwriter::writeOgg(player.file("theme.ogg"), soundwriter::tone(330, 1)));
    ASSERT_TRUE(soundwriter::writeWav(player.file("ding.wav"), soundwriter::tone(1000, 0.2)));
    // Six calls name a sound, but theme.ogg, half.ogg and ding.wav come twice each, so the summary
    // counts 3 files used. The music changes and the looped sound is stopped at once, which puts
    // those calls through the check too.
    testing_support::writeFile(player.file("s.lua"),
                               "title{music = \"theme.ogg\"}\nmusic(\"theme.ogg\")\nsound(\"ding.wav\")\n"
                               "voice(\"half.ogg\")\nmessage(\"one\")\nwait()\nmusic(\"half.ogg\")\n"
                               "sound(\"ding.wav\", {loop = true}):stop()\nmessage(\"two\")\nwait()\n");
    const Checked checked = check(player, "s.lua");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out,
              "s.lua: 0 faults, 0 warnings, 2 messages shown, 1 path, 0 choices, 2 distinct waits, 3 files used\n");
    EXPECT_EQ(checked.err, "");
}

// A wait that comes back alike many times is a loop only while it goes on coming back when
// the path runs out of steps; a year of days that pass alike ends, and is clean.
TEST_F(CheckTest, ALongRepeatThatEndsIsNoLoop) {
    const struct {
        const char* script;
        int status;
        // In the first row 365 passes through the same message and wait count as one of each, and
        // the spring message and its wait bring the totals to 2 messages and 2 distinct waits. The
        // second row has two paths that end in the same loop, so the fault is printed once with
        // "and on 1 more path".
        const char* out;
    } cases[] = {
        {"for day = 1, 365 do\n  message(\"Another day passes.\")\n  wait()\nend\nmessage(\"Spring.\")\nwait()\n", 0,
         "s.lua: 0 faults, 0 warnings, 2 messages shown, 1 path, 0 choices, 2 distinct waits, 0 files used\n"},
        // Found on the first path; the second ends at the same loop.
        {"choice(\"a\", \"b\")\nwhile true do\n  message(\"again\")\n  wait()\nend\n", 1,
         "s.lua:4: this wait comes back with no choice between for as long as the check follows it (100000 waits "
         "and choices): a loop the reader cannot leave\n"
         "    (after choosing 1, and on 1 more path)\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 2 paths, 1 choice, 1 distinct wait, 0 files used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        PlayerProcess player;
        testing_support::writeFile(player.file("s.lua"), c.script);
        const Checked checked = check(player, "s.lua");
        EXPECT_EQ(checked.status, c.status);
        EXPECT_EQ(checked.out, c.out);
    }
}

// Choices the reader can never leave are a fault at the choice's line, and once the story
// has no fault, the lines no path reaches are warnings by file and line range; a loop that
// counts its rounds, or one with a way out, is neither.
TEST_F(CheckTest, ChoicesNoReaderLeavesAndLinesNoPathReachesAreNamed) {
    const struct {
        const char* what;
        const char* script;
        // In the first row c can be 1 or 2 but the loop asks for 3, so "Out." is not reached: 1
        // message and 1 wait. In the counting rows the loop does end, at n == 3, yet the summary
        // shows 0 messages, because the counted paths stop where they return to the choice, before
        // "done".
        const char* out;
    } cases[] = {
        {"every option of the choice leads back to it",
         "message(\"In the hall.\")\nwait()\nrepeat\n  local c = choice(\"Look\", \"Wait\")\nuntil c == 3\n"
         "message(\"Out.\")\nwait()\n",
         "s.lua:4: a choice the reader cannot leave: every option leads back to it, and none to the story's end or a "
         "wait outside it\n"
         "s.lua: 1 fault, 0 warnings, 1 message shown, 2 paths, 1 choice, 1 distinct wait, 0 files used\n"},
        {"two choices that lead to each other, with a wait between, after a choice that leaves",
         "if choice(\"stay\", \"go\") == 2 then\n  message(\"Gone.\")\n  wait()\n  return\nend\n"
         "while true do\n  message(\"The yard.\")\n  wait()\n  choice(\"north\", \"south\")\n"
         "  message(\"The road.\")\n  choice(\"back\", \"on\")\nend\n",
         "s.lua:9: a choice the reader cannot leave: every option leads back to it, and none to the story's end or a "
         "wait outside it\n"
         "    (after choosing 1)\n"
         "s.lua: 1 fault, 0 warnings, 3 messages shown, 5 paths, 3 choices, 2 distinct waits, 0 files used\n"},
        // The walk ends each path where it comes back to the choice; only going round shows the
        // way out (and the lines after the loop are reached).
        {"a loop that counts its rounds ends",
         "local n = 0\nrepeat\n  n = n + 1\n  choice(\"a\", \"b\")\nuntil n == 3\nmessage(\"done\")\nwait()\n",
         "s.lua: 0 faults, 0 warnings, 0 messages shown, 2 paths, 1 choice, 0 distinct waits, 0 files used\n"},
        {"a loop that counts the rounds of its second option ends",
         "local n = 0\nrepeat\n  if choice(\"a\", \"b\") == 2 then n = n + 1 end\nuntil n == 3\nmessage(\"done\")\n"
         "wait()\n",
         "s.lua: 0 faults, 0 warnings, 0 messages shown, 2 paths, 1 choice, 0 distinct waits, 0 files used\n"},
        {"a hub with a way out",
         "repeat\n  message(\"Where to?\")\n  local c = choice(\"shop\", \"inn\", \"leave\")\n"
         "  if c == 1 then\n    message(\"The shop.\")\n    wait()\n  end\nuntil c == 3\nmessage(\"Bye.\")\nwait()\n",
         "s.lua: 0 faults, 0 warnings, 3 messages shown, 3 paths, 1 choice, 2 distinct waits, 0 files used\n"},
        {"lines after a return, in the chunk and in a function",
         "local function greet()\n  message(\"Hi.\")\n  wait()\n  do return end\n  message(\"never\")\n  wait()\n"
         "end\ngreet()\nif choice(\"a\", \"b\") then\n  message(\"End.\")\n  wait()\n  return\nend\n"
         "\n-- unreached too\nmessage(\"nor this\")\n",
         "s.lua:5-6: no path reaches these lines\n"
         "s.lua:16: no path reaches this line\n"
         "s.lua: 0 faults, 2 warnings, 2 messages shown, 2 paths, 1 choice, 2 distinct waits, 0 files used\n"},
        {"a branch no option takes",
         "local c = choice(\"a\", \"b\")\nif c == 3 then\n  message(\"three\")\n  wait()\nend\n"
         "message(\"x\")\nwait()\n",
         "s.lua:3-4: no path reaches these lines\n"
         "s.lua: 0 faults, 1 warning, 1 message shown, 2 paths, 1 choice, 1 distinct wait, 0 files used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        testing_support::writeFile(player.file("s.lua"), c.script);
        const Checked checked = check(player, "s.lua");
        // The expected status is derived from the expected text: 0 when its summary has "0
        // faults,", otherwise 1. Warnings leave it at 0, as in the row with "0 faults, 2
        // warnings".
        EXPECT_EQ(checked.status, std::string(c.out).find("s.lua: 0 faults,") == std::string::npos ? 1 : 0);
        EXPECT_EQ(checked.out, c.out);
        EXPECT_EQ(checked.err, "");
    }
}

// The stage is worked out as the window works it out, without drawing: a model placed
// where the camera cannot see it is a warning, printed once for every path that meets it,
// and the check stays clean.
TEST_F(CheckTest, AModelOutsideTheViewIsAWarningOnceAndNoFault) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    testing_support::writeFile(player.file("s.lua"),
                               "local c = choice(\"a\", \"b\")\nlocal m = model(\"m\", \"test.mrv\", {height = 1})\n"
                               "m:place(500, 0, 0)\nm:move(\"left\", 2)\ncamera{eye = {0, 40, 100}, seconds = 2}\n"
                               "transition{fade = 1}\nmessage(\"x\")\nwait()\n");
    const Checked checked = check(player, "s.lua");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out,
              "s.lua:3: warning: model \"m\" stands entirely outside the view\n"
              "s.lua: 0 faults, 1 warning, 1 message shown, 2 paths, 1 choice, 1 distinct wait, 1 file used\n");
    EXPECT_EQ(checked.err, "");
}

// Each bound stops the walk and says so; a long trail of choices is written short.
TEST_F(CheckTest, TheBoundsArePrintedWhenReached) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* script;
        // With --steps 20000 the day loop uses two steps a day, a wait and a choice, so 10000 days
        // fit; day 10001 shows its message and then fails at the wait, which gives 10001 messages,
        // 10000 choices and 10000 waits. With --steps 50 and no choices it is 51 messages and 50
        // waits in the same way. Behind 4000 choices the second path differs from the first in its
        // last choice alone, so its trail is 3999 times 1 and then 2.
        const char* out;
    } cases[] = {
        {"the paths: four two-way choices in a row, sixteen paths",
         {"--paths", "3"},
         "for i = 1, 4 do\n  message(\"step \" .. i)\n  choice(\"a\", \"b\")\nend\nwait()\n",
         "stopped after 3 paths: more are left (--paths raises the bound)\n"
         "s.lua: 0 faults, 0 warnings, 4 messages shown, 3 paths, 4 choices, 1 distinct wait, 0 files used\n"},
        // The day loop with a choice a day never ends: every path that branches off it would
        // run as long, so the walk stops with the first.
        {"the steps of a path: an endless day loop with a choice a day",
         {"--steps", "20000"},
         "local day = 0\nwhile true do\n  day = day + 1\n  message(\"Day \" .. day)\n  wait()\n"
         "  choice(\"Work\", \"Rest\")\nend\n",
         "s.lua:5: more than 20000 waits and choices on one path (an endless loop? --steps raises the bound)\n"
         "    (after choosing 1 ×10 000)\n"
         "stopped after 1 path: a path ran past 20000 waits and choices, and the paths that branch off it are "
         "left (--steps raises the bound)\n"
         "s.lua: 1 fault, 0 warnings, 10001 messages shown, 1 path, 10000 choices, 10000 distinct waits, 0 files "
         "used\n"},
        {"the steps of a path with no choice left: the fault alone",
         {"--steps", "50"},
         "for i = 1, 1000 do\n  message(\"page \" .. i)\n  wait()\nend\n",
         "s.lua:3: more than 50 waits and choices on one path (an endless loop? --steps raises the bound)\n"
         "s.lua: 1 fault, 0 warnings, 51 messages shown, 1 path, 0 choices, 50 distinct waits, 0 files used\n"},
        {"the walk's memory: long messages that differ",
         {"--memory", "1"},
         "for i = 1, 1000 do\n  message(string.rep(\"x\", 2000) .. i)\n  wait()\nend\nchoice(\"a\", \"b\")\nwait()\n",
         "stopped after 1 path: the walk keeps 1 MiB of the waits and choices it has seen (--memory raises the "
         "bound)\n"
         "s.lua: 0 faults, 0 warnings, 489 messages shown, 1 path, 0 choices, 489 distinct waits, 0 files used\n"},
        {"a fault behind four thousand choices",
         {"--paths", "2"},
         "for i = 1, 4000 do\n  message(\"q\" .. i)\n  if choice(\"a\", \"b\") == 2 and i == 4000 then "
         "background(\"nothere.png\") end\nend\nwait()\n",
         "s.lua:3: \"nothere.png\" is missing: put it in the story's folder (names are taken from there)\n"
         "    (after choosing 1 ×3 999, 2)\n"
         "stopped after 2 paths: more are left (--paths raises the bound)\n"
         "s.lua: 1 fault, 0 warnings, 4000 messages shown, 2 paths, 4000 choices, 1 distinct wait, 0 files used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        testing_support::writeFile(player.file("s.lua"), c.script);
        std::vector<std::string> arguments = {"--check"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("s.lua");
        player.launch(arguments);
        // Stopping at a bound is not a fault by itself: the rows for paths and memory expect 0.
        // The space in front of "0 faults," keeps a count such as 10 from matching.
        EXPECT_EQ(player.wait(), std::string(c.out).find(" 0 faults,") == std::string::npos ? 1 : 0);
        EXPECT_EQ(player.out(), c.out);
    }
    // Without a script's name the program prints its usage to standard error and ends with 1. The
    // text is compared whole, so a new option has to be added here too.
    PlayerProcess usage;
    usage.launch({"--check"});
    EXPECT_EQ(usage.wait(), 1);
    EXPECT_EQ(usage.err(),
              "usage: player [script.lua]\n"
              "       player --check [--paths N] [--steps N] [--memory MIB] [--shots DIR]\n"
              "                      [--lang LANGUAGE [--untranslated FILE]] script.lua\n"
              "       player --watch script.lua\n"
              "       player --bundle [--paths N] [--steps N] [--memory MIB] story-folder out-folder\n");
}

namespace {

// Notes at every wait how many archives the process's cache holds.
class CountingChecker : public player::Checker {
public:
    using Checker::Checker;
    // Called at the waits of the story, with the models of that moment still on stage. The base
    // version must be called as well, since it carries on the check; counting comes first so that
    // nothing it does to the run can change the number taken.
    void waitInput() override {
        mostOpen = std::max(mostOpen, moriva::BufferedZipFile::openArchives());
        Checker::waitInput();
    }
    size_t mostOpen = 0;
};

// Its test runs the checker in this process, because the archive cache is the process's own and
// the count of a launched player would be out of reach.
class CheckPackagesTest : public zektest::ZekTest {};

}  // namespace

// The check lets go of a package when the story takes its model off stage (or a run ends):
// many packages used one at a time cost one at a time. (It used to keep every package it
// had opened, and every model box it had taken off: two thousand links to one package,
// used in turn, took gigabytes.)
TEST_F(CheckPackagesTest, PackagesUsedInTurnAreLetGo) {
    // The cache is shared by the whole process, so archives left by an earlier test would raise
    // the counts below.
    moriva::BufferedZipFile::clearArchives();
    const std::string package = modeltest::writeStaticPackage(std::filesystem::current_path().string());
    constexpr int packages = 30;
    // Links give 30 names for one set of bytes without 30 copies. A hard link needs the same file
    // system as its target, and both are in the current folder.
    for (int i = 0; i < packages; ++i) std::filesystem::create_hard_link(package, "p" + std::to_string(i) + ".mrv");
    // p0 stays on stage throughout, while p1 to p29 come and go one at a time with a wait in
    // between. The choice at the end makes the checker walk a second path, so letting go is tried
    // across runs too.
    const player::Story story("s.lua", "local kept = model(\"kept\", \"p0.mrv\")\n"
                                       "for i = 1, " + std::to_string(packages - 1) + " do\n"
                                       "  model(\"m\", \"p\" .. i .. \".mrv\")\n  message(\"day \" .. i)\n  wait()\n"
                                       "  remove(\"m\")\nend\nchoice(\"a\", \"b\")\nwait()\n");
    {
        // The checker lives in a block of its own, as the last line of the test counts archives
        // after its destruction.
        CountingChecker checker(story, player::CheckLimits{});
        const player::CheckReport report = checker.check();
        EXPECT_EQ(report.faults.size(), 0u);
        EXPECT_EQ(report.paths, 2u);
        EXPECT_EQ(report.files.size(), static_cast<size_t>(packages));
        // The one kept on stage and the one shown with it.
        EXPECT_EQ(checker.mostOpen, 2u);
    }
    // With the checker gone even p0, which the story did not remove, must be closed.
    EXPECT_EQ(moriva::BufferedZipFile::openArchives(), 0u);
}

// With --shots the check also opens the window and keeps one picture of every distinct
// wait, reached down the choices of its place.
TEST_F(CheckTest, ShotsArePicturesOfEveryDistinctWait) {
    PlayerProcess player;
    testing_support::writeFile(player.file("s.lua"),
                               "background(\"test0.png\")\nmessage(\"Morning.\")\nwait()\n"
                               "local c = choice(\"Stay\", \"Go\")\nif c == 2 then background(\"test1.png\") end\n"
                               "message(c == 1 and \"Stay.\" or \"Go.\")\nwait()\n");
    player.launch({"--check", "--shots", "pictures", "s.lua"});
    EXPECT_EQ(player.wait(), 0) << player.err();
    EXPECT_EQ(player.out(),
              "s.lua: 0 faults, 0 warnings, 3 messages shown, 2 paths, 1 choice, 3 distinct waits, 2 files used\n"
              "3 pictures in " + player.file("pictures") + "\n");
    std::vector<std::string> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(player.file("pictures")))
        pictures.push_back(entry.path().filename().string());
    // Directory order is not fixed. In ASCII the digits sort before the underscore, so wait-_0.png
    // comes last although its wait is the first one reached.
    std::sort(pictures.begin(), pictures.end());
    // The part before the underscore holds the option chosen, counted from 0 here and not from 1
    // as in the report, and the part after it numbers the waits since. wait-1_0.png is the first
    // wait after the second option.
    EXPECT_EQ(pictures, (std::vector<std::string>{"wait-0_0.png", "wait-1_0.png", "wait-_0.png"}));
    // Each is the whole window; the two branches show their own backgrounds.
    std::string firstRows[2];
    for (int i = 0; i < 2; ++i) {
        const auto png = testing_support::runProgram(
            {"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py",
             player.file(i == 0 ? "pictures/wait-0_0.png" : "pictures/wait-1_0.png")});
        ASSERT_EQ(png.status, 0) << png.err;
        EXPECT_EQ(png.out.substr(0, png.out.find('\n')), "800 600");
        // The reader prints the size on a first line and then 8 characters a pixel, so 800 * 8 =
        // 6400 characters are the top row.
        firstRows[i] = png.out.substr(png.out.find('\n') + 1, 800 * 8);
    }
    // The top row lies above the message area, so the difference comes from the backgrounds and
    // not from the words "Stay." and "Go.".
    EXPECT_NE(firstRows[0], firstRows[1]);
}

// A model the story removes just before a wait is not in that wait's picture (it is still
// drawn in the frame that follows its removal, until it is collected).
TEST_F(CheckTest, AShotShowsNoModelRemovedBeforeItsWait) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    // The second wait follows the removal with no choice between, so its picture is wait-_1.png.
    // No background is set, which leaves the column black where no model is drawn.
    testing_support::writeFile(player.file("s.lua"),
                               "model(\"m\", \"test.mrv\", {height = 1})\nmessage(\"here\")\nwait()\n"
                               "remove(\"m\", {fade = 1})\nmessage(\"gone\")\nwait()\n");
    player.launch({"--check", "--shots", "pictures", "s.lua"});
    ASSERT_EQ(player.wait(), 0) << player.err();
    // Lit pixels of the middle column above the message area, where the model stands.
    const auto lit = [&](const char* picture) {
        const auto png = testing_support::runProgram(
            {"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", player.file(picture)});
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda
        // returning int does not allow.
        EXPECT_EQ(png.status, 0) << png.err;
        const std::string hex = png.out.substr(png.out.find('\n') + 1);
        int count = 0;
        // Walks down column 400, the middle of 800, over rows 100 to 379. The first pixel looked
        // at starts at character (100 * 800 + 400) * 8 = 643200, and the first 6 of its 8
        // characters are compared with black.
        for (size_t y = 100; y < 380; ++y)
            if (hex.compare((y * 800 + 400) * 8, 6, "000000") != 0) ++count;
        return count;
    };
    // More than 100 of the 280 pixels must be lit while the model stands there; this shows that
    // the measure does see it, without which the 0 below would prove nothing.
    EXPECT_GT(lit("pictures/wait-_0.png"), 100);
    EXPECT_EQ(lit("pictures/wait-_1.png"), 0);
}
