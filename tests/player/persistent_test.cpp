// What a story keeps across plays: `persistent` in the real player, across a load and a
// restart, and its file's text read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "playerprocess.h"
#include "saves.h"
#include "support.h"

using namespace playertest;

namespace {

std::string savedBanner(uint32_t index) { return "banner " + player::saveFileName(index) + "にsaveしました"; }

// The story counts its plays in a file of its own that the first requires, past a wait
// that a save is taken at.
void writeStory(PlayerProcess& player) {
    testing_support::writeFile(player.file("s.lua"),
                               "message(\"plays \" .. (persistent.plays or 0))\nwait()\nrequire \"chapter2\"\n");
    testing_support::writeFile(player.file("chapter2.lua"),
                               "message(\"in chapter two\")\nwait()\n"
                               "persistent.plays = (persistent.plays or 0) + 1\n"
                               "persistent.endings = persistent.endings or {}\n"
                               "persistent.endings[#persistent.endings + 1] = \"ending\" .. persistent.plays\n"
                               "message(\"now \" .. persistent.plays .. \" \" .. #persistent.endings)\nwait()\n"
                               "message(\"the end\")\nwait()\n");
}

}  // namespace

TEST(PersistentInputTest, TheDataSurvivesALoadAndARestart) {
    PlayerProcess player;
    writeStory(player);
    ASSERT_TRUE(player.start({"s.lua"}, "wait _0 plays 0")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 in chapter two")) << player.out();
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await(savedBanner(0))) << player.out();
    player.key("key", "Escape");
    ASSERT_TRUE(player.await("screen closed")) << player.out();
    // The page's last frame, before the click meant for the story's wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.next();
    ASSERT_TRUE(player.await("wait _2 now 1 1")) << player.out();
    // The save was taken before the play was counted; loading it leaves the count as it is.
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    ASSERT_TRUE(player.await("wait _1 in chapter two", 2)) << player.out();
    player.next();
    ASSERT_TRUE(player.await("wait _2 now 2 2")) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    EXPECT_EQ(player.err().find("warning"), std::string::npos) << player.err();
    EXPECT_EQ(testing_support::readFile(player.file("save/persistent.dat")),
              "moriva persistent 1\n{s7:endings{i1;s7:ending1i2;s7:ending2}s5:playsi2;}\n");

    // A new play starts from what the last one kept.
    ASSERT_TRUE(player.start({"s.lua"}, "wait _0 plays 2")) << player.out() << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);

    // A damaged file is read as empty, with one warning, and written anew at the next change.
    testing_support::writeFile(player.file("save/persistent.dat"), "moriva persistent 1\n{s7:endings{i1;s9");
    ASSERT_TRUE(player.start({"s.lua"}, "wait _0 plays 0")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 in chapter two")) << player.out();
    player.next();
    ASSERT_TRUE(player.await("wait _2 now 1 1")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    // Told once, though every run of the story reads the file.
    const std::string warning =
        "warning: save/persistent.dat cannot be read (persistent data: the data ends early at byte 36); the story's "
        "persistent data starts empty\n";
    EXPECT_EQ(player.err().substr(0, warning.size()), warning);
    EXPECT_EQ(player.err().find("warning", 1), std::string::npos) << player.err();
    EXPECT_EQ(testing_support::readFile(player.file("save/persistent.dat")),
              "moriva persistent 1\n{s7:endings{i1;s7:ending1}s5:playsi1;}\n");
}

TEST(PersistentTest, WhatItCannotKeepIsAnErrorAtItsLineAndChangesNothing) {
    const struct {
        const char* what;
        const char* script;
        const char* fault;  // empty: clean
    } cases[] = {
        {"a function", "message(\"x\")\npersistent.f = print\nwait()\n",
         "s.lua:2: persistent keeps strings, numbers, booleans and tables of those, not a function"},
        {"a function deep in a table", "persistent.t = {1, {f = print}}\nwait()\n",
         "s.lua:1: persistent keeps strings, numbers, booleans and tables of those, not a function"},
        {"a table that holds itself", "local t = {}\nt.t = t\npersistent.t = t\nwait()\n",
         "s.lua:3: persistent tables nest at most 16 deep (a table that holds itself?)"},
        {"a table as a key", "persistent[{}] = 1\nwait()\n", "s.lua:1: persistent keys are strings and numbers, not a table"},
        {"a write past the size", "persistent.a = string.rep(\"x\", 300000)\nwait()\n",
         "s.lua:1: persistent data of 300035 bytes: it may hold at most 262144"},
        {"a refused write leaves the data as it was",
         "persistent.a = 1\npcall(function() persistent.a = string.rep(\"x\", 300000) end)\n"
         "if persistent.a ~= 1 then background(\"no.png\") end\nmessage(\"x\")\nwait()\n",
         ""},
        {"nested tables are written, walked and counted through persistent",
         "persistent.g = {}\npersistent.g.x = 2\npersistent.g[1] = 3\nlocal n = 0\n"
         "for k, v in pairs(persistent.g) do n = n + v end\n"
         "if n ~= 5 or #persistent.g ~= 1 or persistent.g.x ~= 2 then background(\"no.png\") end\nwait()\n",
         ""},
        {"a table stored is copied in",
         "local t = {}\npersistent.t = t\nt.x = 1\nif persistent.t.x ~= nil then background(\"no.png\") end\nwait()\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        testing_support::writeFile(player.file("s.lua"), c.script);
        player.launch({"--check", "s.lua"});
        const int status = player.wait();
        const std::string out = player.out();
        if (*c.fault == '\0') {
            EXPECT_EQ(status, 0) << out;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(out.substr(0, out.find('\n')), c.fault);
        }
        // A check keeps nothing.
        EXPECT_FALSE(std::filesystem::exists(player.file("save"))) << c.script;
    }
}
