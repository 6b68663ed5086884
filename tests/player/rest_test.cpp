// A scenario window with nothing moving rests, and what the user sees stays current: the
// picture in the X window after a change of the script, after real input, and in a save's
// thumbnail.
#include <filesystem>
#include <future>
#include <string>

#include "scenariofixture.h"
#include "support.h"
#include "xgrab.h"

using namespace scenariotest;
using zektest::eventually;
using zektest::Rgba;

namespace {

// The rows of the first message line, right of the save and load buttons.
constexpr uint32_t lineTop = 176, lineBottom = 196, lineLeft = 64;

struct Pixels {
    uint32_t width = 0;
    std::vector<uint32_t> words;  // R | G << 8 | B << 16 | A << 24, rows from the top
    Rgba at(uint32_t x, uint32_t y) const { return zektest::pixelAt(words, width, x, y); }
};

Pixels onScreen(const std::string& windowId) {
    xgrab::Picture p = xgrab::grab(windowId);
    return {p.width, std::move(p.pixels)};
}

// A thumbnail file, read back by Python's PNG reader.
Pixels thumbnailFile(const std::string& path) {
    const auto png =
        testing_support::runProgram({"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", path});
    if (png.status != 0 || png.out.substr(0, 8) != "256 256\n") throw std::runtime_error("unreadable " + path);
    Pixels p{256, {}};
    for (size_t i = 8; i + 8 <= png.out.size(); i += 8) {
        const auto rgba = static_cast<uint32_t>(std::stoul(png.out.substr(i, 8), nullptr, 16));
        p.words.push_back(rgba >> 24 | ((rgba >> 16) & 0xff) << 8 | ((rgba >> 8) & 0xff) << 16 | (rgba & 0xff) << 24);
    }
    return p;
}

// Nearly white pixels of the first message line: its text.
int textPixels(const Pixels& p) {
    int n = 0;
    for (uint32_t y = lineTop; y < lineBottom; ++y)
        for (uint32_t x = lineLeft; x < p.width; ++x)
            if (const Rgba c = p.at(x, y); c.r > 200 && c.g > 200 && c.b > 200) ++n;
    return n;
}

bool sameLine(const Pixels& a, const Pixels& b) {
    for (uint32_t y = lineTop; y < lineBottom; ++y)
        for (uint32_t x = lineLeft; x < a.width; ++x)
            if (!zektest::near(a.at(x, y), b.at(x, y))) return false;
    return true;
}

bool rests(ScriptWindow& window) {
    return zektest::rests([&] { return window.probe().frame(); });
}

// Where a script waits for the test to let it go on.
struct Release {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    bool done = false;
    void now() {
        if (!done) promise.set_value();
        done = true;
    }
};

// Lets the script go before the window closes under it, however the test ends.
struct ReleaseAtTheEnd {
    Release& release;
    ~ReleaseAtTheEnd() { release.now(); }
};

}  // namespace

// Alone on the display like the input tests: another test's window could cover this one,
// and the picture is read from the screen.
TEST_F(ScenarioInputTest, AChangeOfTheScriptReachesTheScreenOfAWindowThatRests) {
    Release release;
    RunningScript waiting([go = release.future](ScriptWindow& w) {
        go.wait();
        w.message(U"休んでいる窓に届く");
        w.waitInput();
    });
    const ReleaseAtTheEnd releaseAtTheEnd{release};
    ScriptWindow& window = waiting.window();
    const std::string id = zektest::windowId();
    ASSERT_TRUE(rests(window)) << "the script is blocked and nothing moves";
    EXPECT_EQ(textPixels(onScreen(id)), 0);

    const uint64_t before = window.probe().frame();
    release.now();
    // Nothing here asks for a frame: the script's change alone wakes the window.
    EXPECT_TRUE(eventually([&] { return window.probe().frame() > before; }));
    EXPECT_TRUE(eventually([&] { return textPixels(onScreen(id)) > 50; })) << "the message is on the screen";
    EXPECT_TRUE(rests(window));
}

TEST_F(ScenarioInputTest, InputWakesARestingWindowAndTheThumbnailIsTheCurrentPicture) {
    RunningScript script([](ScriptWindow& w) {
        w.message(U"一つ目");
        w.waitInput();
        w.message(U"二つ目のメッセージ");
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(rests(script.window()));
    Pixels first;
    EXPECT_TRUE(eventually([&] {
        first = onScreen(pointer.id());
        return textPixels(first) > 20;
    })) << "the screen shows the first message";

    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("_1"));
    ASSERT_TRUE(rests(script.window()));
    Pixels second;
    EXPECT_TRUE(eventually([&] {
        second = onScreen(pointer.id());
        return !sameLine(first, second);
    })) << "the screen shows the second message";

    pointer.click(saveX, saveY);
    ASSERT_TRUE(eventually([&] { return script.inScene([](player::View& v) { return v.screen() != nullptr; }); }));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([] { return std::filesystem::exists("save/_0000"); }));
    // The window is 256 x 256, so the thumbnail is the frame itself, before the save page
    // covered it.
    EXPECT_TRUE(sameLine(thumbnailFile("save/_0000.1.png"), second)) << "the thumbnail shows the second message";
}
