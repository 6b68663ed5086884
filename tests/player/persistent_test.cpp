// What a story keeps across plays: `persistent` in the real player, across a load and a
// restart, and its file's text read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "persistent.h"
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

TEST(PersistentTest, TheFileIsReadBackAsWrittenAndAnythingElseIsRefused) {
    using player::Kept;
    using player::KeptTable;
    const Kept data{KeptTable{{Kept{std::string("name")}, Kept{std::string("a\nb}{")}},
                              {Kept{int64_t{-3}}, Kept{true}},
                              {Kept{1.5}, Kept{KeptTable{{Kept{std::string("x")}, Kept{-0.25}}}}},
                              {Kept{std::string("no")}, Kept{false}}}};
    const std::string text = player::keptText(data);
    EXPECT_EQ(text, "moriva persistent 1\n{i-3;tn1.8p+0;{s1:xn-1p-2;}s4:names5:a\nb}{s2:nof}\n");
    EXPECT_EQ(player::keptText(player::parseKept(text)), text);
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "persistent data: not persistent data at byte 0"},
        {"moriva persistent 2\n{}", "persistent data: not persistent data at byte 0"},
        {"moriva persistent 1\nt", "persistent data: a table expected at byte 21"},
        {"moriva persistent 1\n{s9:abc}", "persistent data: the data ends early at byte 24"},
        {"moriva persistent 1\n{tf}", "persistent data: a key that is neither a string nor a number at byte 22"},
        {"moriva persistent 1\n{i12x;t}", "persistent data: a bad number at byte 26"},
        {"moriva persistent 1\n{s1:an-nan;}", "persistent data: not a number at byte 31"},
        {"moriva persistent 1\n{}}", "persistent data: bytes after the data at byte 22"},
        {"moriva persistent 1\n{s1:a?}", "persistent data: an unknown value at byte 25"},
        {"moriva persistent 1\n{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{}}}}}"
         "}}}}}}}}}}}}}",
         "persistent data: tables nested too deep at byte 101"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(testing_support::errorOf([&] { player::parseKept(c.text); }), c.error);
    }
}
