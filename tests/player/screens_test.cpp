// The player's own screens end to end: the real `player` under Xvfb, real X input, its
// trace, its save directory and what its window (or, full screen, the whole screen) shows.
// The title, the preferences with their file, full screen, the save and load pages across
// two pages, and saves of a story that was edited afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "playerprocess.h"

using namespace playertest;
using zektest::Rgba;

namespace {

// Every test here moves the real X pointer and presses keys.
class ScreensInputTest : public ::testing::Test {};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A story of `count` waits, "Line 1." to "Line <count>.", with a title when asked.
std::string story(int count, bool withTitle, const std::string& first = "Line 1.") {
    std::string text = withTitle ? "title{background = \"test1.png\", caption = \"A Small Story\"}\n" : "";
    for (int i = 1; i <= count; ++i)
        text += "message(\"" + (i == 1 ? first : "Line " + std::to_string(i) + ".") + "\")\nwait()\n";
    return text;
}

std::string waitLine(int count, const std::string& text) { return "wait _" + std::to_string(count) + " " + text; }

// The preferences' rows, in window pixels: the sliders run from x 320 to 620.
constexpr int textSpeedY = 117, musicY = 252, fullScreenX = 380, fullScreenY = 432, englishX = 540,
              englishY = 478;

bool isBar(const Rgba& p) { return p.b > 180 && p.r < 120; }

// Pixels that differ by more than a little between two pictures of one size.
size_t differing(const xgrab::Picture& a, const xgrab::Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const uint32_t x = a.pixels[i], y = b.pixels[i];
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((x >> shift) & 0xff) - static_cast<int>((y >> shift) & 0xff)) > 24) {
                ++n;
                break;
            }
    }
    return n;
}

// The part of a screen picture that a centred window of the player's size covers.
xgrab::Picture centred(const xgrab::Picture& screen) {
    xgrab::Picture p;
    p.width = PlayerProcess::width;
    p.height = PlayerProcess::height;
    const uint32_t left = (screen.width - p.width) / 2, top = (screen.height - p.height) / 2;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) p.pixels.push_back(screen.pixels[(top + y) * screen.width + left + x]);
    return p;
}

}  // namespace

// Start, Continue (the newest save) and Quit; the title comes back whenever the story ends,
// and speaks the language the preferences choose.
TEST_F(ScreensInputTest, TheTitleStartsContinuesAndQuits) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), story(2, true));
    ASSERT_TRUE(player.start({"story.lua"}, "title")) << player.out() << player.err();
    const xgrab::Picture first = player.settled("title-ja-first");
    player.clickTitle(0);
    ASSERT_TRUE(player.await(waitLine(0, "Line 1."))) << player.out();
    player.next();
    ASSERT_TRUE(player.await(waitLine(1, "Line 2."))) << player.out();
    player.key("key", "F5");
    ASSERT_TRUE(player.await("banner save/_0101にsaveしました")) << player.out();
    player.next();
    ASSERT_TRUE(player.await("title", 2)) << player.out();
    const xgrab::Picture withSave = player.settled("title-ja");
    size_t continueShown = 0;  // the band of the Continue button, absent without a save
    for (int y = 282; y < 310; ++y)
        for (int x = 285; x < 515; ++x) continueShown += pixel(first, x, y) != pixel(withSave, x, y);
    EXPECT_GT(continueShown, 3000u);

    // The preferences from the title, switched to English: the title follows.
    player.clickTitle(3);
    ASSERT_TRUE(player.await("screen preferences")) << player.out();
    player.click(englishX, englishY);
    ASSERT_TRUE(player.await("screen preferences", 2)) << player.out();
    const size_t closed = player.occurrences("screen closed");
    player.key("key", "Escape");
    ASSERT_TRUE(player.await("screen closed", closed + 1)) << player.out();
    const xgrab::Picture english = player.settled("title-en");
    EXPECT_GT(differing(english, withSave), 2000u) << "the buttons' labels changed";

    player.clickTitle(1);  // continue
    ASSERT_TRUE(player.await("banner Loaded")) << player.out();
    EXPECT_TRUE(player.await(waitLine(1, "Line 2."), 2)) << player.out();
    player.next();
    ASSERT_TRUE(player.await("title", 3)) << player.out();
    player.settled();
    player.clickTitle(4);  // quit
    EXPECT_EQ(player.wait(), 0) << "quitting is closing the window";
}

// Text speed and music volume set on the preferences screen are kept in the save
// directory and come back at the next start; a file that does not read starts with the
// defaults and one warning line.
TEST_F(ScreensInputTest, PreferencesPersistAcrossARestartAndADamagedFileGivesTheDefaults) {
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.key("key", "F2");
    ASSERT_TRUE(player.await("screen preferences")) << player.out();
    player.click(396, textSpeedY);  // a quarter of the way: slow text
    player.click(396, musicY);      // the music at a quarter
    // Both bars at a quarter, as soon as the page shows them (a slow build draws late).
    const auto quarters = [](PlayerProcess& p) {
        return zektest::eventually([&] {
            const xgrab::Picture shown = p.shot();
            return isBar(pixel(shown, 380, textSpeedY)) && !isBar(pixel(shown, 420, textSpeedY)) &&
                   isBar(pixel(shown, 380, musicY)) && !isBar(pixel(shown, 420, musicY));
        });
    };
    EXPECT_TRUE(quarters(player));
    player.settled("preferences-ja");
    const std::string file = testing_support::readFile(player.file("save/settings.rj"));
    EXPECT_NE(file.find("textSpeed: 58\n"), std::string::npos) << file;
    EXPECT_NE(file.find("musicVolume: 0.25"), std::string::npos) << file;
    player.click(0, 0, 3);  // the right button closes it
    EXPECT_FALSE(isBar(pixel(player.settled(), 380, textSpeedY))) << "closed";
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);

    PlayerProcess again;
    std::filesystem::create_directories(again.file("save"));
    std::filesystem::copy_file(player.file("save/settings.rj"), again.file("save/settings.rj"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(again.start()) << again.out() << again.err();
    again.key("key", "F2");
    ASSERT_TRUE(again.await("screen preferences")) << again.out();
    EXPECT_TRUE(quarters(again)) << "kept";
    again.requestClose();
    EXPECT_EQ(again.wait(), 0);
    EXPECT_EQ(again.err(), "waitInput\n");

    PlayerProcess damaged;
    std::filesystem::create_directories(damaged.file("save"));
    testing_support::writeFile(damaged.file("save/settings.rj"), "textSpeed: fast\nmusicVolume: 0.25\n\\");
    ASSERT_TRUE(damaged.start()) << damaged.out() << damaged.err();
    damaged.key("key", "F2");
    ASSERT_TRUE(damaged.await("screen preferences")) << damaged.out();
    EXPECT_TRUE(zektest::eventually([&] {
        const xgrab::Picture shown = damaged.shot();
        return isBar(pixel(shown, 600, textSpeedY)) && isBar(pixel(shown, 600, musicY));
    })) << "the defaults";
    damaged.requestClose();
    EXPECT_EQ(damaged.wait(), 0);
    const std::string err = damaged.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(err.rfind("save/settings.rj:3: ", 0), 0u) << err;
}

// The first change on the preferences page writes the file anew from what the start read
// of it: a value that does not read costs itself alone, with its warning, and a file that
// does not read at all is kept aside, byte for byte, before anything is written.
TEST_F(ScreensInputTest, APreferencesValueThatDoesNotReadCostsItselfAlone) {
    const struct {
        const char* what;
        const char* file;
        const char* warning;       // standard error before the close's line
        const char* written;       // the file after the music bar is set to a quarter
        const char* setAside;      // what save/settings.rj.bad holds (null: no such file)
    } cases[] = {
        {"a text speed out of range", "textSpeed: 20000\nmasterVolume: 0.25\nlanguage: en\n",
         "save/settings.rj: setting textSpeed: \"20000\" is not a number from 0 to 10000; it starts from its "
         "default\n",
         "textSpeed: 0\nautoDelay: 1.5\nskipSeenOnly: 1\nmasterVolume: 0.25\nmusicVolume: 0.25\nsoundVolume: 1\n"
         "voiceVolume: 1\nfullScreen: 0\nlanguage: en\n",
         nullptr},
        {"two values that do not read among good ones",
         "autoDelay: 3\nmasterVolume: loud\nfullScreen: 2\nvoiceVolume: 0.5\n",
         "save/settings.rj: setting masterVolume: \"loud\" is not a number from 0 to 1; it starts from its default\n"
         "save/settings.rj: setting fullScreen: \"2\" is not 0 or 1; it starts from its default\n",
         "textSpeed: 0\nautoDelay: 3\nskipSeenOnly: 1\nmasterVolume: 1\nmusicVolume: 0.25\nsoundVolume: 1\n"
         "voiceVolume: 0.5\nfullScreen: 0\nlanguage: ja\n",
         nullptr},
        {"a file that does not read", "textSpeed: 40\nmasterVolume: 0.25\n\\",
         "save/settings.rj:3: the last line continues; it is kept as save/settings.rj.bad and the preferences "
         "start from their defaults\n",
         "textSpeed: 0\nautoDelay: 1.5\nskipSeenOnly: 1\nmasterVolume: 1\nmusicVolume: 0.25\nsoundVolume: 1\n"
         "voiceVolume: 1\nfullScreen: 0\nlanguage: ja\n",
         "textSpeed: 40\nmasterVolume: 0.25\n\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerProcess player;
        std::filesystem::create_directories(player.file("save"));
        testing_support::writeFile(player.file("save/settings.rj"), c.file);
        ASSERT_TRUE(player.start()) << player.out() << player.err();
        player.key("key", "F2");
        ASSERT_TRUE(player.await("screen preferences")) << player.out();
        player.click(396, musicY);
        // The quarter as the click's pixel gives it, 0.2533…, read as 0.25.
        const auto written = [&] {
            std::string text = testing_support::readFile(player.file("save/settings.rj"));
            const std::string quarter = "musicVolume: 0.25";
            const size_t at = text.find(quarter);
            if (at != std::string::npos)
                text.erase(at + quarter.size(), text.find('\n', at) - at - quarter.size());
            return text;
        };
        EXPECT_TRUE(zektest::eventually([&] { return written().find("musicVolume: 0.25\n") != std::string::npos; }));
        EXPECT_EQ(written(), c.written);
        if (c.setAside != nullptr)
            EXPECT_EQ(testing_support::readFile(player.file("save/settings.rj.bad")), c.setAside);
        else
            EXPECT_FALSE(std::filesystem::exists(player.file("save/settings.rj.bad")));
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
        EXPECT_EQ(player.err(), std::string(c.warning) + "waitInput\n");
    }
}

// Full screen on and off from the preferences: the same picture, centred on the screen and
// then back in the window, textures and text intact.
TEST_F(ScreensInputTest, FullScreenOnAndOffKeepsThePicture) {
    PlayerProcess player;
    ASSERT_TRUE(player.start()) << player.out() << player.err();
    player.key("key", "F2");
    ASSERT_TRUE(player.await("screen preferences")) << player.out();
    const xgrab::Picture windowed = player.settled("fullscreen-before");
    player.click(fullScreenX, fullScreenY);
    xgrab::Picture screen;
    EXPECT_TRUE(zektest::eventually([&] {
        screen = player.screenShot("fullscreen-on");
        return screen.width > PlayerProcess::width && differing(centred(screen), windowed) < 3000;
    })) << "the page as it was, centred on the screen, but for the box's label";
    ASSERT_GT(screen.width, PlayerProcess::width);
    const uint32_t left = (screen.width - PlayerProcess::width) / 2, top = (screen.height - PlayerProcess::height) / 2;
    player.clickScreen(static_cast<int>(left) + fullScreenX, static_cast<int>(top) + fullScreenY);
    EXPECT_TRUE(zektest::eventually([&] { return differing(player.shot("fullscreen-off"), windowed) < 200; }))
        << "the same page in the window again";
    EXPECT_NE(testing_support::readFile(player.file("save/settings.rj")).find("fullScreen: 0\n"), std::string::npos);
    player.key("key", "Escape");
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// Twelve saves across two pages, each with its date and first line, then loaded back from
// the second page.
TEST_F(ScreensInputTest, TwelveSavesAcrossTwoPagesShowTheirDatesAndFirstLines) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), story(13, false));
    ASSERT_TRUE(player.start({"story.lua"}, waitLine(0, "Line 1."))) << player.out() << player.err();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(player.await(waitLine(i, "Line " + std::to_string(i + 1) + "."))) << player.out();
        player.clickSave();
        ASSERT_TRUE(player.await("screen save", i + 1)) << player.out();
        pause(300);  // the page's first frame
        if (i == 6) player.click(540, 561);  // "next" once: the page is kept from then on
        pause(300);
        player.clickSlot(i % 6);
        const std::string name = "save/_00" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_TRUE(player.await("banner " + name + "にsaveしました")) << player.out();
        if (i == 5) player.shot("save-page-1");
        if (i == 11) player.shot("save-page-2");
        player.key("key", "Escape");
        ASSERT_TRUE(player.await("screen closed", i + 1)) << player.out();
        player.next();
        const std::string record = testing_support::readFile(player.file(name));
        EXPECT_NE(record.find("message: Line " + std::to_string(i + 1) + ".\n"), std::string::npos) << record;
    }
    ASSERT_TRUE(player.await(waitLine(12, "Line 13."))) << player.out();
    player.clickLoad();
    ASSERT_TRUE(player.await("screen load")) << player.out();
    player.settled("load-page-2");
    player.click(76, 561);  // "previous"
    const xgrab::Picture page1 = player.settled("load-page-1");
    player.click(540, 561);
    player.settled();
    player.clickSlot(3);  // save 9
    ASSERT_TRUE(player.await("banner loadしました")) << player.out();
    EXPECT_TRUE(player.await(waitLine(9, "Line 10."), 2)) << player.out();
    // Every slot of the first page shows a thumbnail (the story's black stage with its
    // message area) at its left.
    for (int s = 0; s < 6; ++s) {
        const Rgba p = pixel(page1, s % 2 == 0 ? 60 : 452, 160 + 120 * (s / 2));
        EXPECT_LT(p.r + p.g + p.b, 120) << s;
    }
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
}

// A save of a story that was edited afterwards: loaded when the story still has its wait,
// and otherwise a banner, with the reader left where they were.
TEST_F(ScreensInputTest, SavesOfAnEditedStoryLoadWhileTheirWaitIsThere) {
    PlayerProcess player;
    testing_support::writeFile(player.file("story.lua"), story(3, false));
    ASSERT_TRUE(player.start({"story.lua"}, waitLine(0, "Line 1."))) << player.out() << player.err();
    player.next();
    ASSERT_TRUE(player.await(waitLine(1, "Line 2."))) << player.out();
    player.key("key", "F5");
    ASSERT_TRUE(player.await("banner save/_0101にsaveしました")) << player.out();
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);

    PlayerProcess edited;
    std::filesystem::copy(player.file("save"), edited.file("save"), std::filesystem::copy_options::recursive);
    testing_support::writeFile(edited.file("story.lua"), "background(\"test1.png\")\n" + story(4, false, "Line one."));
    ASSERT_TRUE(edited.start({"story.lua"}, waitLine(0, "Line one."))) << edited.out() << edited.err();
    edited.key("key", "F9");
    ASSERT_TRUE(edited.await("banner loadしました")) << edited.out();
    EXPECT_TRUE(edited.await(waitLine(1, "Line 2."))) << edited.out();
    edited.requestClose();
    EXPECT_EQ(edited.wait(), 0);

    PlayerProcess shortened;
    std::filesystem::copy(player.file("save"), shortened.file("save"), std::filesystem::copy_options::recursive);
    testing_support::writeFile(shortened.file("story.lua"), story(1, false));
    ASSERT_TRUE(shortened.start({"story.lua"}, waitLine(0, "Line 1."))) << shortened.out() << shortened.err();
    shortened.key("key", "F9");
    ASSERT_TRUE(shortened.await("banner loadできない")) << shortened.out();
    pause(200);
    EXPECT_EQ(shortened.occurrences(waitLine(0, "Line 1.")), 2u) << "back at the wait the reader was at";
    shortened.next();
    EXPECT_TRUE(shortened.await(waitLine(0, "Line 1."), 3)) << "and on from there";
    shortened.requestClose();
    EXPECT_EQ(shortened.wait(), 0);
}

namespace {

// Each page's own dark blue, right of its title and above its back button.
bool pageShown(const xgrab::Picture& p) {
    const Rgba c = pixel(p, 600, 12);
    return std::abs(c.r - 10) < 6 && std::abs(c.g - 13) < 6 && std::abs(c.b - 36) < 6;
}

// The save button's middle, red at the rest alpha: the message area is shown.
bool messageAreaShown(const xgrab::Picture& p) {
    const Rgba seen = pixel(p, 80, 470);
    return seen.r > 80 && seen.g < 40 && seen.b < 40;
}

// How a page is opened: a click at (x, y), or F2 where x is negative.
struct Opening {
    const char* name;
    bool fromTitle;
    int x, y;
    const char* trace;
};

const Opening openings[] = {
    {"save-click", false, 80, 465, "screen save"},
    {"load-click", false, 80, 525, "screen load"},
    {"config-click", false, 80, 405, "screen preferences"},
    {"f2", false, -1, 0, "screen preferences"},
    {"title-preferences", true, 400, 248 + 48 * 3, "screen preferences"},
    {"title-load", true, 400, 248 + 48 * 2, "screen load"},
};

}  // namespace

// A page shows in the frame after it opens, with the pointer left where it was and the
// button or key still held, over everything it covers (the title too); the first Escape or
// right click, even before anybody saw the page, closes it and does nothing else.
TEST_F(ScreensInputTest, APageShowsAtOnceAndOneEscapeOrRightClickClosesItAlone) {
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        PlayerProcess player;
        testing_support::writeFile(player.file("story.lua"), story(2, o.fromTitle));
        ASSERT_TRUE(player.start({"story.lua"}, o.fromTitle ? "title" : waitLine(0, "Line 1.")))
            << player.out() << player.err();
        // The pointer stays where the page was opened from, and the picture before it is
        // the one to come back to.
        if (o.x >= 0) player.moveTo(o.x, o.y);
        const xgrab::Picture before = player.settled();
        // Looked at, then closed by Escape; then closed right away, before anybody looked, by
        // Escape and by the right button where the pointer stands.
        for (const char* closing : {"look", "escape", "right"}) {
            SCOPED_TRACE(closing);
            const size_t opened = player.occurrences(o.trace), closed = player.occurrences("screen closed");
            // Held down: its release, a second event, would wake a resting window.
            if (o.x >= 0) zektest::xdotool({"mousedown", "1"});
            else player.key("keydown", "F2");
            ASSERT_TRUE(player.await(o.trace, opened + 1)) << player.out();
            if (std::string(closing) == "look") {
                EXPECT_TRUE(zektest::eventually([&] { return pageShown(player.shot()); })) << "the page is drawn";
                player.shot(std::string("page-") + o.name);
                player.key("key", "Escape");
            } else if (std::string(closing) == "escape") {
                player.key("key", "Escape");
            } else {
                zektest::xdotool({"click", "3"});
            }
            const bool closedNow = player.await("screen closed", closed + 1);
            if (o.x >= 0) zektest::xdotool({"mouseup", "1"});
            else player.key("keyup", "F2");
            if (!closedNow) {
                // The other openings still have their say.
                ADD_FAILURE() << "the page stays open: " << player.out();
                break;
            }
            const xgrab::Picture after = player.settled(std::string("closed-") + o.name + "-" + closing);
            EXPECT_FALSE(pageShown(after));
            EXPECT_EQ(differing(after, before), 0u) << "the story as it was, its message area shown";
            if (!o.fromTitle) {
                EXPECT_TRUE(messageAreaShown(after));
            }
        }
        EXPECT_EQ(player.occurrences("screen closed"), 3u) << player.out();
        player.requestClose();
        EXPECT_EQ(player.wait(), 0);
    }
}
