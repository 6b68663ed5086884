// The reading parts that need no window: the message area's layout and the background's
// fit from the configuration, and the seen-set file of a story.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "screen.h"
#include "seen.h"
#include "support.h"
#include "zek/recordjar.h"

using namespace player;

namespace {

TEST(MessageLayout, TheBoxAndItsMarginSetTheWrapWidthAndTheLinesOfAPage) {
    struct Case {
        const char* text;
        int32_t wrapPixels;
        size_t lines;
        float firstLineY;
        size_t warnings;
    };
    const Case cases[] = {
        // The default: 1.4 of a 1.6-wide line, three rows.
        {"width: 800\n", 448, 3, -0.5f, 0},
        {"messageBox: -1 -1 2 0.6\n", 512, 4, -0.6f, 0},  // wider than a line: all of it
        {"messageBox: -0.5 -0.8 0.8 0.5\nmessageMargin: 0.05\n", 224, 4, -0.45f, 0},
        {"messageBox: -0.7 -0.8 1.6\n", 448, 3, -0.5f, 1},      // three numbers
        {"messageBox: -0.7 -0.8 1.6 0.2\n", 448, 3, -0.5f, 1},  // no room for a line
        {"messageBox: 0.5 0.5 1 1\n", 448, 3, -0.5f, 1},        // past the window's edge
        {"messageMargin: 0.3\n", 448, 3, -0.5f, 1},
        {"messageMargin: -1\n", 448, 3, -0.5f, 1},
        {"messageBox: a b c d\nmessageMargin: x\n", 448, 3, -0.5f, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const MessageLayout layout = messageLayoutFrom(zek::RecordJar(c.text, "init.rj").record(0), warnings);
        EXPECT_EQ(layout.wrapPixels(), c.wrapPixels) << c.text;
        EXPECT_EQ(layout.linesPerPage(), c.lines) << c.text;
        EXPECT_NEAR(layout.lineRect(0).y, c.firstLineY, 1e-5) << c.text;
        EXPECT_EQ(warnings.size(), c.warnings) << c.text;
        // Every line stands inside the box.
        const Rect last = layout.lineRect(layout.linesPerPage() - 1);
        EXPECT_GE(last.y, layout.box.y) << c.text;
        EXPECT_LE(layout.lineRect(0).y + layout.lineRect(0).h, layout.box.y + layout.box.h) << c.text;
    }
}

// The message area hidden and shown again as the right button does it: the name box comes
// back only with a name to show, and a name given while the area is hidden waits for it.
TEST(TextArea, ShowingTheAreaAgainBringsBackTheNameBoxOnlyWithAName) {
    RootHook hook{RootControl::create(nullptr)};
    auto layer = make<Control>(*hook.root());
    auto area = make<TextArea>(*layer);
    const Label name{U"Mia", 0.08f, 60};
    const struct {
        const char* step;
        std::function<void()> act;
        bool nameBoxShown;
    } steps[] = {
        {"no name", [] {}, false},
        {"hidden", [&] { layer->setVisible(false); }, false},
        {"shown without a name", [&] { layer->setVisible(true); }, false},
        {"named", [&] { area->setName(name); }, true},
        {"named and hidden", [&] { layer->setVisible(false); }, false},
        {"named and shown", [&] { layer->setVisible(true); }, true},
        {"named while hidden", [&] { layer->setVisible(false); area->setName(Label{U"Ken", 0.08f, 60}); }, false},
        {"shown with the name", [&] { layer->setVisible(true); }, true},
        {"name taken away", [&] { area->setName(Label{}); }, false},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(area->nameBox()->isVisible(), step.nameBoxShown) << step.step;
        EXPECT_EQ(area->panel()->isVisible(), layer->isVisible()) << step.step;
    }
}

TEST(BackgroundFit, CoverUnlessTheConfigurationNamesAnotherFit) {
    const struct {
        const char* text;
        Fit fit;
        const char* warning;  // null: none
    } cases[] = {
        {"width: 800\n", Fit::cover, nullptr},
        {"backgroundFit: cover\n", Fit::cover, nullptr},
        {"backgroundFit: contain\n", Fit::contain, nullptr},
        {"backgroundFit: stretch\n", Fit::stretch, nullptr},
        {"backgroundFit: Contain\n", Fit::cover, "setting backgroundFit: \"Contain\" is not cover, contain or stretch"},
        {"backgroundFit: \n", Fit::cover, "setting backgroundFit: \"\" is not cover, contain or stretch"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(backgroundFitFrom(zek::RecordJar(c.text, "init.rj").record(0), warnings), c.fit) << c.text;
        EXPECT_EQ(warnings, c.warning != nullptr ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.text;
    }
}

class SeenFile : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    testing_support::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(SeenFile, KeysSurviveARunAndAnEditedLineLeavesTheOthersSeen) {
    const std::string path = SeenSet::fileOf("stories/sample.lua");
    EXPECT_EQ(path, "save/sample.lua.seen");
    const uint64_t hello = SeenSet::keyOf(U"Mia", U"Hello!"), bye = SeenSet::keyOf(U"", U"Bye.");
    EXPECT_NE(hello, SeenSet::keyOf(U"", U"Hello!")) << "the name is part of the key";
    EXPECT_NE(SeenSet::keyOf(U"ab", U"c"), SeenSet::keyOf(U"a", U"bc"));
    {
        // Missing: nothing seen, and no warning.
        testing::internal::CaptureStderr();
        SeenSet seen(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(seen.contains(hello));
        seen.add(hello);
        seen.add(bye);
        seen.add(hello);
        EXPECT_EQ(seen.size(), 2u);
    }
    const std::string text = testing_support::readFile(path);
    EXPECT_EQ(text.substr(0, 14), "moriva seen 1\n");
    EXPECT_EQ(text.size(), 14u + 2 * 17u);
    // The next run, after one line of the story was edited: the other line is still seen.
    SeenSet again(path);
    EXPECT_TRUE(again.contains(hello));
    EXPECT_TRUE(again.contains(bye));
    EXPECT_FALSE(again.contains(SeenSet::keyOf(U"Mia", U"Hello there!")));
    // Another story has a file of its own.
    EXPECT_FALSE(SeenSet(SeenSet::fileOf("test.lua")).contains(hello));
}

// Two players on one story, both started before either wrote: every message either showed
// stays seen, and each learns the other's.
TEST_F(SeenFile, TwoPlayersOnOneStoryKeepWhatEitherShowed) {
    const std::string path = SeenSet::fileOf("story.lua");
    SeenSet a(path), b(path);
    for (const uint64_t m : {1, 2, 3}) a.add(m);
    for (const uint64_t m : {1, 2}) b.add(m);
    EXPECT_EQ(parseSeen(testing_support::readFile(path)), (std::unordered_set<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(b.contains(3));
    a.add(4);
    EXPECT_EQ(SeenSet(path).size(), 4u);
}

// Two player processes reading on at once, each writing after every message: the folder's
// lock lets neither write over a file the other has just written.
TEST_F(SeenFile, TwoProcessesWritingAtOnceLoseNoKey) {
    const std::string path = SeenSet::fileOf("story.lua");
    constexpr uint64_t each = 300;
    std::vector<pid_t> children;
    for (uint64_t first : {uint64_t{0}, each}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SeenSet seen(path);
            for (uint64_t k = first; k < first + each; ++k) seen.add(k);
            _exit(seen.size() >= each ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(SeenSet(path).size(), 2 * each);
}

TEST_F(SeenFile, ADamagedFileCountsAsNothingSeenWithOneWarning) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "no \"moriva seen 1\" line at the start"},
        {"another format", "moriva seen 2\n", "no \"moriva seen 1\" line at the start"},
        {"cut in a line", "moriva seen 1\n0123456789abcdef\n0123", "a line that is not 16 hexadecimal digits"},
        {"not hexadecimal", "moriva seen 1\n0123456789abcdeg\n", "line 2 is not 16 hexadecimal digits"},
        {"upper case", "moriva seen 1\n0123456789abcdef\n0123456789ABCDEF\n", "line 3 is not 16 hexadecimal digits"},
        {"no line feed", "moriva seen 1\n0123456789abcdef 0123456789abcdef\n", "line 2 is not 16 hexadecimal digits"},
    };
    std::filesystem::create_directory("save");
    for (const Case& c : cases) {
        testing_support::writeFile("save/x.lua.seen", c.text);
        testing::internal::CaptureStderr();
        SeenSet seen("save/x.lua.seen");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("save/x.lua.seen is damaged (") + c.reason + "): nothing counts as seen\n")
            << c.what;
        EXPECT_EQ(seen.size(), 0u) << c.what;
        // Reading on rewrites it whole and sound.
        seen.add(1);
        EXPECT_EQ(testing_support::readFile("save/x.lua.seen"), "moriva seen 1\n0000000000000001\n") << c.what;
    }
    // A folder where the file should be: a warning, once, and the set goes on in memory.
    std::filesystem::remove("save/x.lua.seen");
    std::filesystem::create_directory("save/x.lua.seen");
    testing::internal::CaptureStderr();
    SeenSet seen("save/x.lua.seen");
    seen.add(1);
    seen.add(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot be written"), err.rfind("cannot be written")) << "once: " << err;
    EXPECT_TRUE(seen.contains(2));
}

}  // namespace
