// The story's own text in the reader's language: the real player with the preferences set
// to English showing a story written in Japanese through its story.en.rj, the check's
// list of what is left to translate, and the translation file's own rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>

#include "playerprocess.h"
#include "support.h"

using namespace playertest;

namespace {

const char* const story =
    "message(\"どの扉にする？\", \"案内人\")\n"
    "local door = choice(\"赤\", \"青\")\n"
    "if door == 1 then\n  message(\"赤い扉を\\n開けた。\")\nelse\n  message(\"青い扉を開けた。\")\nend\nwait()\n";
// All but the blue door's branch.
const char* const english =
    "original: どの扉にする？\ntranslation: Which door?\n%%\n"
    "original: 案内人\ntranslation: Guide\n%%\n"
    "original: 赤\ntranslation: Red\n%%\n"
    "original: 青\ntranslation: Blue\n%%\n"
    "original: 赤い扉を\\n開けた。\ntranslation: You open\\nthe red door.\n";

void writeStory(PlayerProcess& player) {
    testing_support::writeFile(player.file("story.lua"), story);
    testing_support::writeFile(player.file("story.en.rj"), english);
}

}  // namespace

TEST(TranslationInputTest, TheReaderSeesTheStoryInTheLanguageOfThePreferences) {
    const struct {
        const char* settings;  // empty: none (Japanese)
        const char* choice;
        const char* wait;
    } cases[] = {
        {"language: en\n", "choice _0 Red Blue", "wait 0_0 You open\\nthe red door."},
        {"", "choice _0 赤 青", "wait 0_0 赤い扉を\\n開けた。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        PlayerProcess player;
        writeStory(player);
        std::filesystem::create_directories(player.file("save"));
        if (*c.settings != '\0') testing_support::writeFile(player.file("save/settings.rj"), c.settings);
        ASSERT_TRUE(player.start({"story.lua"}, c.choice)) << player.out() << player.err();
        // The first of two buttons, once the dialog is drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        player.shot(*c.settings != '\0' ? "translated-choice-en" : "translated-choice-ja");
        player.click(640, 165);
        ASSERT_TRUE(player.await(c.wait)) << player.out() << player.err();
        player.shot(*c.settings != '\0' ? "translated-en" : "translated-ja");
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}

TEST(TranslationTest, TheCheckListsWhatIsLeftToTranslateAndWritesItForATranslator) {
    PlayerProcess player;
    writeStory(player);
    player.launch({"--check", "--lang", "en", "--untranslated", "todo.en.rj", "story.lua"});
    EXPECT_EQ(player.wait(), 0);
    const std::string out = player.out();
    EXPECT_NE(out.find("story.lua: 0 faults, 0 warnings, 3 messages shown, 2 paths"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1), "not translated into en: \"青い扉を開けた。\"\n");
    EXPECT_EQ(testing_support::readFile(player.file("todo.en.rj")), "original: 青い扉を開けた。\ntranslation:\n%%\n");

    // Without a file every text is left; a language that is not a code is refused.
    player.launch({"--check", "--lang", "fr", "story.lua"});
    EXPECT_EQ(player.wait(), 0);
    EXPECT_NE(player.out().find("not translated into fr: \"赤い扉を\\n開けた。\"\n"), std::string::npos) << player.out();
    player.launch({"--check", "--lang", "../en", "story.lua"});
    EXPECT_EQ(player.wait(), 1);
    EXPECT_EQ(player.err(), "\"../en\" is not a language code (such as en or pt-BR)\n");
}
