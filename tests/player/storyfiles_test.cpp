// Stories of several files and the hints an author gets: `player --check` and the player
// itself on stories whose files require each other, and on misspelt names.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "playerprocess.h"
#include "zekfixture.h"

using namespace playertest;

namespace {

// What one run of the check leaves behind: its exit status and the full text of both outputs.
struct Checked {
    int status;
    std::string out, err;
};

// Writes the story's files beside the stage's and checks `first`.
Checked check(PlayerProcess& player, const std::map<std::string, std::string>& files, const std::string& first) {
    // The files must be in place before the launch, as the check reads `first` and whatever it
    // requires while it runs. `first` is only a name, so it should be one of the keys of `files`.
    for (const auto& [name, text] : files) testing_support::writeFile(player.file(name), text);
    player.launch({"--check", first});
    Checked c;
    // The wait comes before the outputs are read, so that the report is complete.
    c.status = player.wait();
    c.out = player.out();
    c.err = player.err();
    return c;
}

// The first line of the check's report: the fault it found first.
std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

}  // namespace

TEST(StoryFilesTest, AMisspeltNameIsAnsweredWithTheNameItIsNear) {
    const struct {
        const char* what;
        const char* script;
        const char* fault;
    } cases[] = {
        {"a misspelt call", "mesage(\"hi\")\nwait()\n",
         "s.lua:1: attempt to call a nil value (global 'mesage'): did you mean `message`?"},
        {"two letters swapped", "message(\"hi\")\nwiat()\n",
         "s.lua:2: attempt to call a nil value (global 'wiat'): did you mean `wait`?"},
        {"the story's own function", "local function x() end\nfunction greet() message(\"hi\") end\ngreat()\nwait()\n",
         "s.lua:3: attempt to call a nil value (global 'great'): did you mean `greet`?"},
        {"a misspelt method", "local m = model(\"m\", \"test.mrv\")\nm:plya(1)\nwait()\n",
         "s.lua:2: attempt to call a nil value (method 'plya'): did you mean `play`?"},
        {"nothing near", "zzzzzz()\nwait()\n", "s.lua:1: attempt to call a nil value (global 'zzzzzz')"},
        {"an unknown place lists the places", "local m = model(\"m\", \"test.mrv\")\nm:place(\"centre\")\nwait()\n",
         "s.lua:2: no place \"centre\" (the places are farleft, left, center, right, farright)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        const Checked checked = check(player, {{"s.lua", c.script}}, "s.lua");
        // A fault gives status 1 and is reported on the standard output; the error output stays
        // empty.
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(firstLine(checked.out), c.fault);
        EXPECT_EQ(checked.err, "");
    }
}

// Scripts turn a wrong result into a fault by calling background("no.png") on a missing picture,
// so a case that expects a clean story fails. Where a file is loaded once, a.lua adds 1 to the
// global `loads` whenever it runs and b.lua hands on what require "a" returns: `a` and `b` must be
// the same table and `loads` must be 1, while a second run would make it 2.
TEST(StoryFilesTest, RequireLoadsTheStorysOwnFilesEachNamedInItsFaults) {
    const std::string main = "message(\"one\")\nwait()\nlocal chapter = require \"chapter2\"\nchapter.go()\n";
    const std::string chapter2 =
        "local M = {}\nfunction M.go()\n  message(\"two\")\n  wait()\n  background(\"nothere.png\")\nend\nreturn M\n";
    const struct {
        const char* what;
        // Keyed by file name. Each case holds s.lua, the one handed to the check; the others are
        // reached only through require.
        std::map<std::string, std::string> files;
        const char* fault;  // empty: clean
    } cases[] = {
        {"a fault in the second file", {{"s.lua", main}, {"chapter2.lua", chapter2}},
         "chapter2.lua:5: \"nothere.png\" is missing: put it in the story's folder (names are taken from there)"},
        {"a syntax error in the second file", {{"s.lua", main}, {"chapter2.lua", "local M = {}\nlocal = 2\n"}},
         "chapter2.lua:2: <name> expected near '='"},
        {"a misspelt call in the second file",
         {{"s.lua", main}, {"chapter2.lua", "return {go = function() mesage(\"x\") wait() end}\n"}},
         "chapter2.lua:1: attempt to call a nil value (global 'mesage'): did you mean `message`?"},
        {"a file loaded once, whatever requires it",
         {{"s.lua", "local a = require \"a\"\nlocal b = require \"b\"\nif a ~= b or loads ~= 1 then background(\"no.png\") "
                    "end\nmessage(\"x\")\nwait()\n"},
          {"a.lua", "loads = (loads or 0) + 1\nreturn {}\n"},
          {"b.lua", "return require \"a\"\n"}},
         ""},
        {"a file that returns nothing gives true",
         {{"s.lua", "if require \"quiet\" ~= true then background(\"no.png\") end\nwait()\n"},
          {"quiet.lua", "message(\"quiet\")\n"}},
         ""},
        {"two files that require each other",
         {{"s.lua", "require \"p\"\nwait()\n"}, {"p.lua", "require \"q\"\n"}, {"q.lua", "\nrequire \"p\"\n"}},
         "q.lua:2: require \"p\" again while it loads (two files require each other)"},
        {"a missing file", {{"s.lua", "message(\"x\")\nrequire \"chapter9\"\nwait()\n"}},
         "s.lua:2: \"chapter9.lua\" is missing: put it in the story's folder (names are taken from there)"},
        {"a path out of the folder", {{"s.lua", "require \"../s\"\nwait()\n"}},
         "s.lua:1: bad argument #1 to 'require' (\"../s\" is not a module name: write the file's name in the story's "
         "folder without \".lua\", as require \"chapter2\" for chapter2.lua)"},
        {"an absolute path", {{"s.lua", "require \"/etc/passwd\"\nwait()\n"}},
         "s.lua:1: bad argument #1 to 'require' (\"/etc/passwd\" is not a module name: write the file's name in the "
         "story's folder without \".lua\", as require \"chapter2\" for chapter2.lua)"},
        {"Lua's search path is not there", {{"s.lua", "if package or debug or io or os then background(\"no.png\") end\n"
                                                      "message(\"x\")\nwait()\n"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        const Checked checked = check(player, c.files, "s.lua");
        EXPECT_EQ(checked.err, "");
        if (*c.fault == '\0') {
            // A clean story is judged by its status, and the report is printed if that is wrong.
            EXPECT_EQ(checked.status, 0) << checked.out;
        } else {
            EXPECT_EQ(checked.status, 1);
            EXPECT_EQ(firstLine(checked.out), c.fault);
        }
    }
}
