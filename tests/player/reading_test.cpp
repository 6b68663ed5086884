// Reading a story in the real player, with real X input and the window's pictures: long
// messages in pages that stay inside the message box, line feeds, the speaker's name,
// choice labels too wide for their buttons, and messages far longer than any page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "playerprocess.h"
#include "unicode.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// Every test here moves the real X pointer, or runs beside those that do.
class ReadingInputTest : public ::testing::Test {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Pixel rectangles of the 800 x 600 window, [left, right) x [top, bottom).
struct Box {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
// The message box (-0.7, -0.8, 1.6, 0.5) and the save and load buttons beside it.
constexpr Box messageBox{120, 390, 760, 540};
constexpr Box buttons{40, 450, 120, 540};
// The reading modes' buttons on the box's top edge, at its right.
constexpr Box modeButtons{620, 360, 760, 390};

bool isText(const Rgba& p) { return p.r > 100 && p.g > 100 && p.b > 100; }

// Text pixels outside every allowed box, on a picture with no background (black).
int strayTextPixels(const xgrab::Picture& picture, std::initializer_list<Box> allowed) {
    int stray = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            if (!isText(pixel(picture, x, y))) continue;
            bool inside = false;
            for (const Box& b : allowed) inside = inside || b.contains(x, y);
            if (!inside) ++stray;
        }
    return stray;
}

int textPixels(const xgrab::Picture& picture, const Box& box) {
    int n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) n += isText(pixel(picture, x, y));
    return n;
}

std::string englishOf(size_t length) {
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog",
                                        "while", "three", "friends", "are", "together"};
    std::string text;
    for (size_t i = 0; text.size() < length; ++i) text += std::string(text.empty() ? "" : " ") + words[i % 14];
    return text.substr(0, length);
}

std::string japaneseOf(size_t length) {
    const std::u32string sentence = U"吾輩は猫である。名前はまだ無い。「どこで生れたか」とんと見当がつかぬ、";
    std::u32string text;
    while (text.size() < length) text += sentence;
    return moriva::toUtf8(text.substr(0, length));
}

// The number of pages of the message at `location`, from its first page's trace line.
size_t pageCount(const PlayerProcess& player, const std::string& location) {
    const std::string out = "\n" + player.out(), first = "\npage " + location + " 1/";
    const size_t at = out.find(first);
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + first.size()));
}

TEST_F(ReadingInputTest, LongMessagesPageWithinTheBoxAndANameBoxShows) {
    PlayerProcess player;
    const std::string english = englishOf(600), japanese = japaneseOf(300);
    testing_support::writeFile(player.file("long.lua"),
                               "message(\"" + english + "\")\nwait()\n"
                               "message(\"" + japanese + "\")\nwait()\n"
                               "message(\"one\\ntwo\\n\\nfour\")\nwait()\n"
                               "message(\"Hello there.\", \"Mia\")\nwait()\n");
    ASSERT_TRUE(player.start({"long.lua"}, "wait _0 " + english)) << player.out() << player.err();
    // Page after page: each stays inside the box, and only the last page's click moves on.
    const auto readPages = [&](const std::string& at, const std::string& name) {
        const size_t pages = pageCount(player, at);
        ASSERT_GT(pages, 1u) << player.out();
        for (size_t p = 1; p <= pages; ++p) {
            const std::string line = "page " + at + " " + std::to_string(p) + "/" + std::to_string(pages);
            ASSERT_TRUE(player.await(line)) << player.out();
            pause(250);
            const xgrab::Picture picture = player.shot(name + "-page" + std::to_string(p));
            EXPECT_EQ(strayTextPixels(picture, {messageBox, buttons, modeButtons}), 0) << line;
            EXPECT_GT(textPixels(picture, messageBox), 300) << line;
            player.next();
        }
    };
    readPages("_0", "english");
    ASSERT_TRUE(player.await("wait _1 " + japanese)) << player.out();
    readPages("_1", "japanese");

    // The line feeds: four rows, the third empty.
    ASSERT_TRUE(player.await("four")) << player.out();
    pause(250);
    const xgrab::Picture lines = player.shot("linefeeds");
    const int rowTop = 420, rowHeight = 30;  // line i spans y 420 + 30 i .. 450 + 30 i
    EXPECT_GT(textPixels(lines, {150, rowTop, 760, rowTop + rowHeight}), 50) << "one";
    EXPECT_GT(textPixels(lines, {150, rowTop + rowHeight, 760, rowTop + 2 * rowHeight}), 50) << "two";
    EXPECT_EQ(textPixels(lines, {150, rowTop + 2 * rowHeight, 760, rowTop + 3 * rowHeight}), 0) << "the empty line";
    EXPECT_EQ(player.occurrences("page _2 1/2"), 1u) << "four rows make two pages of three";
    EXPECT_EQ(strayTextPixels(lines, {messageBox, buttons, modeButtons}), 0);
    player.next();
    ASSERT_TRUE(player.await("page _2 2/2")) << player.out();
    player.next();

    // The name in its box on the panel's top edge, at the left.
    ASSERT_TRUE(player.await("wait _3 Hello there.")) << player.out();
    pause(250);
    const xgrab::Picture named = player.shot("name");
    const Box nameBox{120, 330, 400, 390};
    EXPECT_GT(textPixels(named, nameBox), 50) << "the name shows";
    EXPECT_EQ(strayTextPixels(named, {messageBox, buttons, modeButtons, nameBox}), 0);
    const Rgba name = pixel(named, 140, 360);
    EXPECT_TRUE(name.r < 40 && name.g < 40 && name.b < 40) << "the box's dark panel at its edge: " << name;
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// A label wider than its button used to end the font thread, and with it the player.
TEST_F(ReadingInputTest, ChoiceLabelsWiderThanTheirButtonsAreFittedAndWork) {
    PlayerProcess player;
    testing_support::writeFile(player.file("wide.lua"),
                               "message(\"ready\")\nwait()\n"
                               "local i = choice(\"Stay in the sun and wait a bit longer\", \"No\")\n"
                               "message(\"took \" .. i)\nwait()\n"
                               "local j = choice(\"" + japaneseOf(17) + "\", \"" + japaneseOf(40) + "\")\n"
                               "message(\"took \" .. j)\nwait()\n");
    ASSERT_TRUE(player.start({"wide.lua"}, "wait _0 ready")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("choice _1 Stay in the sun and wait a bit longer No")) << player.out() << player.err();
    pause(300);
    // The buttons span x 200 .. 600; every label stays inside.
    const Box options{200, 0, 600, 600};
    const xgrab::Picture english = player.shot("wide-english");
    EXPECT_EQ(strayTextPixels(english, {options, buttons, modeButtons, messageBox}), 0);
    EXPECT_GT(textPixels(english, {200, 150, 600, 180}), 200) << "the long label shows";
    player.click(400, 165);
    ASSERT_TRUE(player.await("wait 0_0 took 1")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("choice 0_1 " + japaneseOf(17) + " " + japaneseOf(40))) << player.out();
    pause(300);
    const xgrab::Picture japanese = player.shot("wide-japanese");
    EXPECT_EQ(strayTextPixels(japanese, {options, buttons, modeButtons, messageBox}), 0);
    EXPECT_GT(textPixels(japanese, {200, 270, 600, 300}), 200) << "the cut label shows";
    player.click(400, 285);
    ASSERT_TRUE(player.await("wait 01_0 took 2")) << player.out() << player.err();
    EXPECT_EQ(player.err(), "");
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// Splitting once cost the cube of the length: 12 800 characters took minutes, during which
// the window would not close.
TEST_F(ReadingInputTest, AHundredThousandCharacterMessageWaitsAtOnceAndTheWindowCloses) {
    PlayerProcess player;
    const std::string text = englishOf(100000);
    testing_support::writeFile(player.file("huge.lua"), "message(\"" + text + "\")\nwait()\nmessage(\"after\")\nwait()\n");
    ASSERT_TRUE(player.start({"huge.lua"}, "wait _0 " + text)) << player.err();
    // Some 1 300 pages of three lines, laid out once; a click shows the next.
    const size_t pages = pageCount(player, "_0");
    EXPECT_GT(pages, 1000u);
    player.next();
    EXPECT_TRUE(player.await("page _0 2/" + std::to_string(pages))) << player.err();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// The auto button, on the top edge of the message box at its right, left of "skip".
constexpr Box autoButton{628, 366, 692, 387};

// The button's background (its text left out) is yellow rather than grey.
bool yellowish(const xgrab::Picture& picture, const Box& box) {
    long r = 0, b = 0, n = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const Rgba p = pixel(picture, x, y);
            if (isText(p)) continue;
            r += p.r;
            b += p.b;
            ++n;
        }
    return n > 0 && r > b + 30 * n;
}

void appendInit(PlayerProcess& player, const std::string& fields) {
    testing_support::writeFile(player.file("init.rj"), testing_support::readFile(player.file("init.rj")) + fields);
}

TEST_F(ReadingInputTest, AtTwentyCharactersASecondAMessageRevealsAndAClickCompletesIt) {
    PlayerProcess player;
    appendInit(player, "textSpeed: 20\n");
    const std::string text = englishOf(70);
    testing_support::writeFile(player.file("speed.lua"),
                               "message(\"" + text + "\")\nwait()\nmessage(\"next\")\nwait()\n");
    ASSERT_TRUE(player.start({"speed.lua"}, "wait _0 " + text)) << player.err();
    pause(700);
    const int early = textPixels(player.shot("speed-partly"), messageBox);
    player.next();
    pause(300);
    const int whole = textPixels(player.shot("speed-whole"), messageBox);
    EXPECT_GT(early, 100) << "some of it after 0.7 s";
    EXPECT_LT(early * 3, whole) << "well under half of it: about 14 of 70 characters";
    // The click completed the message; the next one moves on.
    EXPECT_EQ(player.occurrences("wait _1 next"), 0u);
    pause(2000);
    EXPECT_EQ(textPixels(player.shot(), messageBox), whole) << "nothing more to reveal";
    player.next();
    EXPECT_TRUE(player.await("wait _1 next")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(ReadingInputTest, AutoModeReadsOnByItselfAndEveryChoiceWaitsForTheReader) {
    PlayerProcess player;
    appendInit(player, "autoDelay: 0.3\n");
    testing_support::writeFile(player.file("auto.lua"),
                               "message(\"one\")\nwait()\nmessage(\"two\")\nwait()\nmessage(\"three\")\nwait()\n"
                               "message(\"which?\")\nlocal i = choice(\"left\", \"right\")\n"
                               "message(\"took \" .. i)\nwait()\nmessage(\"after\")\nwait()\n");
    ASSERT_TRUE(player.start({"auto.lua"}, "wait _0 one")) << player.err();
    player.moveTo(400, 30);
    player.key("key", "a");
    ASSERT_TRUE(player.await("auto on")) << player.out();
    for (const char* line : {"wait _1 two", "wait _2 three", "choice _3 left right"})
        EXPECT_TRUE(player.await(line)) << player.out();
    pause(300);
    const xgrab::Picture atChoice = player.shot("auto-choice");
    // The auto button shows the mode: its background is the "on" yellow.
    EXPECT_TRUE(yellowish(atChoice, autoButton));
    pause(1500);
    EXPECT_EQ(player.occurrences("wait 0_0 took 1"), 0u) << "the choice waits: " << player.out();
    // The reader's pick ends auto mode.
    player.click(400, 165);
    EXPECT_TRUE(player.await("auto off")) << player.out();
    ASSERT_TRUE(player.await("wait 0_0 took 1")) << player.out();
    pause(1500);
    EXPECT_EQ(player.occurrences("wait 0_1 after"), 0u) << player.out();
    // The button turns it on again; a click on the message ends it and does nothing else.
    player.click(660, 376);
    ASSERT_TRUE(player.await("auto on", 2)) << player.out();
    EXPECT_TRUE(player.await("wait 0_1 after")) << player.out();
    player.next();
    EXPECT_TRUE(player.await("auto off", 2)) << player.out();
    pause(1000);
    EXPECT_EQ(player.occurrences("wait _0 one"), 1u) << "the story did not restart: " << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

TEST_F(ReadingInputTest, SkipModeSkipsOnlyWhatThisStoryShowedBeforeAndStopsAtTheFirstNewMessage) {
    const std::string story =
        "message(\"one\")\nwait()\nmessage(\"two\")\nwait()\nmessage(\"three\")\nwait()\n"
        "message(\"four\")\nwait()\n";
    PlayerProcess player;
    testing_support::writeFile(player.file("skip.lua"), story);
    {
        // A first run: nothing has been seen, so skip mode skips nothing.
        ASSERT_TRUE(player.start({"skip.lua"}, "wait _0 one")) << player.err();
        player.moveTo(400, 30);
        player.key("key", "s");
        ASSERT_TRUE(player.await("skip on")) << player.out();
        ASSERT_TRUE(player.await("skip off")) << player.out();
        pause(800);
        EXPECT_EQ(player.occurrences("wait _1 two"), 0u) << player.out();
        player.next();
        ASSERT_TRUE(player.await("wait _1 two")) << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
    EXPECT_TRUE(testing_support::readFile(player.file("save/skip.lua.seen")).starts_with("moriva seen 1\n"));
    // The second run passes "one" and "two", read before, and stops at "three".
    ASSERT_TRUE(player.start({"skip.lua"}, "wait _0 one")) << player.err();
    player.moveTo(400, 30);
    player.key("key", "s");
    ASSERT_TRUE(player.await("wait _2 three")) << player.out();
    EXPECT_TRUE(player.await("skip off")) << player.out();
    pause(800);
    EXPECT_EQ(player.occurrences("wait _3 four"), 0u) << player.out();
    player.next();
    EXPECT_TRUE(player.await("wait _3 four")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

}  // namespace
