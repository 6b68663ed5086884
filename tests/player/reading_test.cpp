// Reading a story in the real player, with real X input and the window's pictures: long
// messages in pages that stay inside the message box, line feeds, the speaker's name,
// choice labels too wide for their buttons, and messages far longer than any page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/unicode.h"
#include "playerprocess.h"
#include "saves.h"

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
// The message box (-0.7, -0.8, 1.6, 0.5) and the config, save and load buttons beside it.
constexpr Box messageBox{120, 390, 760, 540};
constexpr Box buttons{40, 390, 120, 540};
// The reading modes' buttons in the box's bottom margin, at its right: back, log, auto, skip.
constexpr Box modeButtons{480, 510, 760, 540};
// The rows of text in the box.
constexpr Box textRows{150, 420, 760, 510};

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

void appendInit(PlayerProcess& player, const std::string& fields) {
    testing_support::writeFile(player.file("init.rj"), testing_support::readFile(player.file("init.rj")) + fields);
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
            EXPECT_GT(textPixels(picture, textRows), 300) << line;
            player.next();
        }
    };
    readPages("_0", "english");
    ASSERT_TRUE(player.await("wait _1 " + japanese)) << player.out();
    readPages("_1", "japanese");

    // The line feeds: four rows, the third empty; the trace keeps the wait on one line.
    ASSERT_TRUE(player.await("wait _2 one\\ntwo\\n\\nfour")) << player.out();
    EXPECT_EQ(player.occurrences("four"), 0u) << player.out();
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

// A trace line is one line: a line feed or carriage return of a message or an option is
// written "\n" or "\r", and a backslash of the text "\\", so that "\n" in a trace is
// always a line feed. (A message of two lines used to trace as two lines.)
TEST_F(ReadingInputTest, EveryTraceLineIsOneLineWithLineFeedsAndBackslashesEscaped) {
    const struct {
        const char* what;
        const char* lua;    // the script's statement
        const char* trace;  // the line it traces
    } cases[] = {
        {"a line feed", "message(\"The hill is quiet.\\nYou sit down.\")\nwait()\n",
         "wait _0 The hill is quiet.\\nYou sit down."},
        {"a carriage return and line feed", "message(\"One.\\r\\nTwo.\")\nwait()\n", "wait _1 One.\\r\\nTwo."},
        {"a backslash before an n", "message(\"C:\\\\new\")\nwait()\n", "wait _2 C:\\\\new"},
        {"a line feed in an option", "message(\"Which?\")\nchoice(\"up\\nhill\", \"down\", \"back\")\n",
         "choice _3 up\\nhill down back"},
    };
    PlayerProcess player;
    std::string story;
    for (const auto& c : cases) story += c.lua;
    testing_support::writeFile(player.file("trace.lua"), story + "message(\"End.\")\nwait()\n");
    ASSERT_TRUE(player.start({"trace.lua"}, cases[0].trace)) << player.out() << player.err();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(player.await(c.trace)) << player.out();
        if (std::string(c.trace).starts_with("choice")) player.choose(0);
        else player.next();
    }
    ASSERT_TRUE(player.await("wait 0_0 End.")) << player.out();
    for (const char* part : {"You sit down.", "Two.", "hill down back"})
        EXPECT_EQ(player.out().find(std::string("\n") + part), std::string::npos) << part << " on a line of its own";
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// Any font SDL_ttf opens draws. A proportional gothic named in init.rj used to end the
// player at its first message: its "g" and "(" reach below its own line height, so the
// line's texture could not hold them and the window thread died with the request. Its lines
// also draw a little wider than their advances add up to, which a box as wide as the text
// texture brings to the edge.
TEST_F(ReadingInputTest, AProportionalFontFromInitDrawsEveryMessage) {
    const std::string english = "The hill (quiet, grey) is empty tonight; the wind goes by along the old path.";
    const struct {
        const char* what;
        const char* fields;
        std::string text;
        Box rows;  // where the message's rows are
    } cases[] = {
        {"the default box", "", english, textRows},
        {"a box whose lines fill the text texture", "messageBox: -0.7 -0.9 1.7 0.5\nmessageMargin: 0.05\n",
         english + " " + japaneseOf(40), {130, 435, 800, 560}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        appendInit(player, std::string("font: /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf\n") + c.fields);
        testing_support::writeFile(player.file("font.lua"), "message(\"" + c.text + "\")\nwait()\n");
        ASSERT_TRUE(player.start({"font.lua"}, "wait _0 " + c.text)) << player.out() << player.err();
        pause(250);
        const xgrab::Picture picture = player.shot(std::string("proportional-") + (c.fields[0] ? "wide" : "default"));
        EXPECT_GT(textPixels(picture, c.rows), 1500) << "the message shows";
        player.requestClose();
        EXPECT_EQ(player.wait(), 0) << player.out() << player.err();
        EXPECT_EQ(player.out().find("Window thread : SdlTtf"), std::string::npos) << player.out();
        EXPECT_EQ(player.err(), "waitInput\n") << "the close ended the wait, nothing else";
    }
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
    // Two options stand right of the stage's middle, x 480 .. 784; every label stays inside.
    const Box options{480, 0, 785, 600};
    const xgrab::Picture english = player.shot("wide-english");
    EXPECT_EQ(strayTextPixels(english, {options, buttons, modeButtons, messageBox}), 0);
    EXPECT_GT(textPixels(english, {480, 150, 785, 180}), 200) << "the long label shows";
    player.click(640, 165);
    ASSERT_TRUE(player.await("wait 0_0 took 1")) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await("choice 0_1 " + japaneseOf(17) + " " + japaneseOf(40))) << player.out();
    pause(300);
    const xgrab::Picture japanese = player.shot("wide-japanese");
    EXPECT_EQ(strayTextPixels(japanese, {options, buttons, modeButtons, messageBox}), 0);
    EXPECT_GT(textPixels(japanese, {480, 270, 785, 300}), 200) << "the cut label shows";
    player.click(640, 285);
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

// The auto button, left of "skip".
constexpr Box autoButton{622, 517, 682, 534};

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

TEST_F(ReadingInputTest, AtTwentyCharactersASecondAMessageRevealsAndAClickCompletesIt) {
    PlayerProcess player;
    appendInit(player, "textSpeed: 20\n");
    const std::string text = englishOf(70);
    testing_support::writeFile(player.file("speed.lua"),
                               "message(\"" + text + "\")\nwait()\nmessage(\"next\")\nwait()\n");
    ASSERT_TRUE(player.start({"speed.lua"}, "wait _0 " + text)) << player.err();
    pause(700);
    const int early = textPixels(player.shot("speed-partly"), textRows);
    player.next();
    pause(300);
    const int whole = textPixels(player.shot("speed-whole"), textRows);
    EXPECT_GT(early, 100) << "some of it after 0.7 s";
    EXPECT_LT(early * 3, whole) << "well under half of it: about 14 of 70 characters";
    // The click completed the message; the next one moves on.
    EXPECT_EQ(player.occurrences("wait _1 next"), 0u);
    pause(2000);
    EXPECT_EQ(textPixels(player.shot(), textRows), whole) << "nothing more to reveal";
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
    player.click(640, 165);
    EXPECT_TRUE(player.await("auto off")) << player.out();
    ASSERT_TRUE(player.await("wait 0_0 took 1")) << player.out();
    pause(1500);
    EXPECT_EQ(player.occurrences("wait 0_1 after"), 0u) << player.out();
    // The button turns it on again; a click on the message ends it and does nothing else.
    player.click(652, 526);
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

// Pixels of the name colour (a light yellow) and of white text in history row i (row 0
// at the top, 24 pixels a row from y 45).
struct RowPixels {
    int name = 0, text = 0;
};
RowPixels historyRow(const xgrab::Picture& picture, int i) {
    RowPixels n;
    for (int y = 45 + 24 * i + 2; y < 45 + 24 * (i + 1) - 2; ++y)
        for (int x = 80; x < 720; ++x) {
            const Rgba p = pixel(picture, x, y);
            if (p.r > 180 && p.g > 160 && p.b < 170) ++n.name;
            else if (p.r > 180 && p.g > 180 && p.b > 180) ++n.text;
        }
    return n;
}

TEST_F(ReadingInputTest, TheHistoryListsTheLastMessagesWithTheirNamesAfterALoad) {
    PlayerProcess player;
    testing_support::writeFile(player.file("log.lua"),
                               "message(\"Good morning.\", \"Mia\")\nwait()\nmessage(\"The sun is up.\")\nwait()\n"
                               "message(\"Shall we go?\", \"Ken\")\nwait()\nmessage(\"They go.\")\nwait()\n");
    ASSERT_TRUE(player.start({"log.lua"}, "wait _0 Good morning.")) << player.err();
    player.next();
    ASSERT_TRUE(player.await("wait _1 The sun is up.")) << player.out();
    player.next();
    ASSERT_TRUE(player.await("wait _2 Shall we go?")) << player.out();
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner " + player::saveFileName(0) + "にsaveしました")) << player.out();
    player.key("key", "Escape");
    ASSERT_TRUE(player.await("screen closed")) << player.out();
    player.next();
    ASSERT_TRUE(player.await("wait _3 They go.")) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    ASSERT_TRUE(player.await("wait _2 Shall we go?", 2)) << player.out();
    pause(800);
    // The wheel up opens the history: the three messages the load replayed, names first.
    player.moveTo(400, 300);
    player.key("click", "4");
    ASSERT_TRUE(player.await("history 3")) << player.out();
    pause(300);
    const xgrab::Picture log = player.shot("history");
    // Mia, Good morning., -, The sun is up., -, Ken, Shall we go?
    const bool names[] = {true, false, false, false, false, true, false};
    const bool text[] = {false, true, false, true, false, false, true};
    for (int i = 0; i < 7; ++i) {
        const RowPixels row = historyRow(log, i);
        EXPECT_EQ(row.name > 30, names[i]) << "row " << i << ": " << row.name;
        EXPECT_EQ(row.text > 30, text[i]) << "row " << i << ": " << row.text;
    }
    EXPECT_EQ(historyRow(log, 7).text + historyRow(log, 7).name, 0) << "nothing after the newest";
    // A click in it leaves the story where it is; the wheel down at the end closes it.
    player.click(400, 300);
    player.key("click", "5");
    ASSERT_TRUE(player.await("history closed")) << player.out();
    // Page Up opens it too, Escape closes it.
    player.key("key", "Prior");
    ASSERT_TRUE(player.await("history 3", 2)) << player.out();
    player.key("key", "Escape");
    ASSERT_TRUE(player.await("history closed", 2)) << player.out();
    EXPECT_EQ(player.occurrences("wait _3 They go."), 1u) << "the wait went on: " << player.out();
    player.next();
    EXPECT_TRUE(player.await("wait _3 They go.", 2)) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

const char* const branchingStory = R"lua(background("test0.png")
message("one")
wait()
local mia = model("mia", "test.mrv")
mia:place(-60)
mia:play(2)
message("two")
wait()
message("three")
wait()
if choice("day", "night") == 1 then
  mia:place(60)
  message("sunny")
  wait()
  message("warm")
  wait()
  message("noon")
  wait()
else
  background("test1.png")
  mia:place(0)
  mia:play(0)
  message("stars")
  wait()
end
message("end")
wait()
)lua";

// What the night branch shows at its first wait: the trace from the choice on, and the
// picture (the night sky, the model in the middle).
struct NightBranch {
    std::string trace;
    Rgba sky;
    Blob model;
};

NightBranch nightOf(PlayerProcess& player, const std::string& fromLine) {
    NightBranch night;
    EXPECT_TRUE(player.await("wait 1_0 stars")) << player.out();
    pause(600);
    const xgrab::Picture picture = player.shot();
    night.sky = pixel(picture, 5, 5);
    // Against the night sky's own colour at the model's height, left of the message box.
    night.model = blobOf(picture, pixel(picture, 5, 200), 100, 360, 60);
    const std::string out = player.out();
    night.trace = out.substr(out.rfind(fromLine));
    return night;
}

TEST_F(ReadingInputTest, FiveRollbacksAndTheOtherChoicePlayTheOtherBranchAsAFreshPlayDoes) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    // A fresh play of the night branch.
    NightBranch fresh;
    {
        PlayerProcess player;
        testing_support::writeFile(player.file("branch.lua"), branchingStory);
        ASSERT_TRUE(player.start({"branch.lua"}, "wait _0 one")) << player.err();
        for (const char* line : {"wait _1 two", "wait _2 three", "choice _3 day night"}) {
            player.next();
            ASSERT_TRUE(player.await(line)) << player.out();
        }
        pause(300);
        player.click(640, 285);
        fresh = nightOf(player, "choice _3 day night");
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
    // The day branch to its last wait, then back five times: noon, warm, sunny, the choice,
    // three, two.
    PlayerProcess player;
    testing_support::writeFile(player.file("branch.lua"), branchingStory);
    ASSERT_TRUE(player.start({"branch.lua"}, "wait _0 one")) << player.err();
    for (const char* line : {"wait _1 two", "wait _2 three", "choice _3 day night"}) {
        player.next();
        ASSERT_TRUE(player.await(line)) << player.out();
    }
    pause(300);
    player.click(640, 165);
    for (const char* line : {"wait 0_0 sunny", "wait 0_1 warm", "wait 0_2 noon"}) {
        ASSERT_TRUE(player.await(line)) << player.out();
        if (std::string(line) != "wait 0_2 noon") player.next();
    }
    player.moveTo(400, 30);
    const std::pair<const char*, const char*> back[] = {{"0_1", "wait 0_1 warm"},
                                                        {"0_0", "wait 0_0 sunny"},
                                                        {"_3", "choice _3 day night"},
                                                        {"_2", "wait _2 three"},
                                                        {"_1", "wait _1 two"}};
    for (const auto& [place, line] : back) {
        player.key("key", "BackSpace");
        ASSERT_TRUE(player.await(std::string("rollback ") + place)) << player.out();
        // Each arrives at its place a second time; the replay on the way traces nothing.
        ASSERT_TRUE(player.await(line, 2)) << player.out();
        pause(200);
    }
    EXPECT_EQ(player.occurrences("banner loadしました"), 0u) << "no load banner for a rollback";
    // On from "two": the story plays on normally, and this time the night.
    player.next();
    ASSERT_TRUE(player.await("wait _2 three", 3)) << player.out();
    player.next();
    ASSERT_TRUE(player.await("choice _3 day night", 3)) << player.out();
    pause(300);
    player.click(640, 285);
    const NightBranch rolled = nightOf(player, "choice _3 day night");
    player.shot("rollback-night");
    EXPECT_EQ(rolled.trace, fresh.trace);
    EXPECT_EQ(rolled.sky, fresh.sky);
    EXPECT_TRUE(rolled.sky.b < 90 && rolled.sky.r < 60 && rolled.sky.b > rolled.sky.g) << rolled.sky;
    EXPECT_GT(rolled.model.count, 500);
    EXPECT_NEAR(rolled.model.centreX, fresh.model.centreX, 6) << "one model, in the middle";
    EXPECT_NEAR(rolled.model.left, fresh.model.left, 10);
    EXPECT_NEAR(rolled.model.right, fresh.model.right, 10);
    // The save a reader makes here holds the same place a fresh play would.
    player.clickSave();
    ASSERT_TRUE(player.await("screen save")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner " + player::saveFileName(0) + "にsaveしました")) << player.out();
    const std::string record = testing_support::readFile(player.file(player::saveFileName(0)));
    EXPECT_NE(record.find("location: 1_0\n"), std::string::npos) << record;
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// The save button's middle, red at the rest alpha: the message area is shown.
bool messageAreaShown(const xgrab::Picture& p) {
    const Rgba seen = pixel(p, 80, 470);
    return seen.r > 80 && seen.g < 40 && seen.b < 40;
}

}  // namespace

// The right button hides the message area and a click brings it back as it was: the name
// box only where there is a name, nothing else in its place, the text whole from the first
// picture on.
TEST_F(ReadingInputTest, HidingAndShowingTheMessageAreaBringsBackTheSamePicture) {
    const struct {
        const char* name;
        const char* init;
        const char* story;
        const char* wait;
    } cases[] = {
        {"plain", "", "message(\"Nobody speaks.\")\nwait()\n", "wait _0 Nobody speaks."},
        {"named", "", "message(\"Hello there.\", \"Mia\")\nwait()\n", "wait _0 Hello there."},
        {"revealed", "textSpeed: 20\n", "message(\"Slowly, one by one.\")\nwait()\n", "wait _0 Slowly, one by one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerProcess player;
        appendInit(player, c.init);
        testing_support::writeFile(player.file("area.lua"), c.story);
        ASSERT_TRUE(player.start({"area.lua"}, c.wait)) << player.out() << player.err();
        player.moveTo(400, 30);
        const xgrab::Picture before = player.settled();  // the text whole
        player.shot(std::string("area-") + c.name + "-before");
        ASSERT_TRUE(messageAreaShown(before));
        player.click(400, 30, 3);
        EXPECT_TRUE(zektest::eventually([&] { return !messageAreaShown(player.shot()); })) << "hidden";
        const xgrab::Picture hidden = player.settled();
        player.shot(std::string("area-") + c.name + "-hidden");
        EXPECT_EQ(textPixels(hidden, textRows), 0);
        player.next();
        xgrab::Picture first;
        EXPECT_TRUE(zektest::eventually([&] {
            first = player.shot();
            return messageAreaShown(first);
        })) << "shown again";
        EXPECT_EQ(textPixels(first, textRows), textPixels(before, textRows)) << "the text is whole at once";
        const xgrab::Picture after = player.settled();
        player.shot(std::string("area-") + c.name + "-after");
        EXPECT_TRUE(after.pixels == before.pixels) << "the same picture";
        EXPECT_EQ(player.lineCount(), 1u) << "the wait goes on: " << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}

// A save keeps the page of the message the reader was on, and a load shows that page; the
// replays of a load and of a rollback trace only the page they arrive at, not the pages
// they pass. A save of an earlier player, which knows no page, loads at the first.
TEST_F(ReadingInputTest, ASaveOnASecondPageLoadsBackThereAndReplaysTraceOnlyWhatTheyShow) {
    PlayerProcess player;
    const std::string english = englishOf(600);
    testing_support::writeFile(player.file("pages.lua"), "message(\"" + english +
                                                             "\")\nwait()\nmessage(\"Short one.\")\nwait()\n"
                                                             "message(\"Short two.\")\nwait()\n");
    ASSERT_TRUE(player.start({"pages.lua"}, "wait _0 " + english)) << player.out() << player.err();
    const size_t pages = pageCount(player, "_0");
    ASSERT_GT(pages, 2u) << player.out();
    const auto pageLine = [&](size_t p) { return "page _0 " + std::to_string(p) + "/" + std::to_string(pages); };
    player.next();
    ASSERT_TRUE(player.await(pageLine(2))) << player.out();
    const xgrab::Picture second = player.settled();
    player.shot("saved-page-2");
    player.key("key", "F5");
    ASSERT_TRUE(player.await("banner " + player::saveFileName(player::quickSlot) + "にsaveしました")) << player.out();
    const std::string record = testing_support::readFile(player.file(player::saveFileName(player::quickSlot)));
    EXPECT_NE(record.find("\npage: 2\n"), std::string::npos) << record;
    for (size_t p = 2; p <= pages; ++p) player.next();
    ASSERT_TRUE(player.await("wait _1 Short one.")) << player.out();
    player.next();
    ASSERT_TRUE(player.await("wait _2 Short two.")) << player.out();

    // Back to the wait before: the replay passes the long message unseen.
    player.key("key", "BackSpace");
    ASSERT_TRUE(player.await("rollback _1")) << player.out();
    ASSERT_TRUE(player.await("wait _1 Short one.", 2)) << player.out();
    EXPECT_EQ(player.occurrences(pageLine(1)), 1u) << player.out();

    // The quick load arrives at the second page, and the click after it shows the third.
    player.key("key", "F9");
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    ASSERT_TRUE(player.await("wait _0 " + english, 2)) << player.out();
    EXPECT_EQ(player.occurrences(pageLine(1)), 1u) << player.out();
    EXPECT_EQ(player.occurrences(pageLine(2)), 2u) << player.out();
    const xgrab::Picture loaded = player.settled();
    player.shot("loaded-page-2");
    int differingText = 0;
    for (int y = textRows.top; y < textRows.bottom; ++y)
        for (int x = textRows.left; x < textRows.right; ++x) differingText += pixel(loaded, x, y) != pixel(second, x, y);
    EXPECT_EQ(differingText, 0) << "the second page's text";
    player.next();
    EXPECT_TRUE(player.await(pageLine(3), 2)) << player.out();

    // An earlier player's save: the location alone, its thumbnail beside it.
    testing_support::writeFile(player.file(player::saveFileName(0)), "_0");
    testing_support::writeFile(player.file(player::saveFileName(0) + ".png"),
                               testing_support::readFile(player.file(player::readSaveRecord(record, player::quickSlot).picture)));
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.clickSlot(0);
    ASSERT_TRUE(player.await("banner loadしました", 2)) << player.out();
    ASSERT_TRUE(player.await("wait _0 " + english, 3)) << player.out();
    EXPECT_EQ(player.occurrences(pageLine(1)), 2u) << player.out();
    EXPECT_EQ(player.occurrences(pageLine(2)), 2u) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}
