// The player's working directory as the build assembles it from assets/: the two
// configuration files read as the window reads them, and the pictures of the test scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/unicode.h"
#include "control.h"
#include "package/sdlimage.h"
#include "recordjar.h"
#include "sdlinput.h"

using player::InputCode;

namespace {

const std::string kAssets = MORIVA_SOURCE_DIR "/assets";

bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
Picture picture(const std::string& name) {
    Picture p;
    p.pixels = moriva::readImage(moriva::toUtf32(kAssets + "/" + name), p.width, p.height);
    return p;
}

// The mean of one colour channel (0 red, 8 green, 16 blue, 24 alpha) over a picture's columns
// x0 .. x1 - 1.
double mean(const Picture& p, int shift, uint32_t x0, uint32_t x1) {
    double sum = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += (p.pixels[y * p.width + x] >> shift) & 0xff;
    return sum / (static_cast<double>(p.height) * (x1 - x0));
}

}  // namespace

TEST(Stage, InitRjOpensAnEightHundredBySixHundredWindow) {
    const zek::RecordJar init = zek::RecordJar::fromFile(kAssets + "/init.rj");
    const zek::Record& r = init.record(0);
    EXPECT_EQ(r.number("width"), 800u);
    EXPECT_EQ(r.number("height"), 600u);
    EXPECT_NE(r.field("caption").find("Moriva"), std::string::npos);
    std::string limit = r.field("totalResourceSizeLimit");
    limit.erase(std::remove(limit.begin(), limit.end(), '_'), limit.end());
    // Room for both backgrounds as RGBA and the character's textures and buffers beside them.
    EXPECT_GE(zek::parseNumber(limit), 2u * 1024 * 1024 * 4 + 8u * 1024 * 1024);
}

TEST(Stage, InputRjMapsTheScenarioControls) {
    const zek::InputEventTranslator input(moriva::readFile(kAssets + "/input.rj"));
    constexpr int32_t mouse = zek::mouseDevice, keyboard = zek::keyboardDevice, joystick = zek::joystickDevice;
    const struct {
        const char* what;
        zek::InputEvent event;
        int32_t code;
    } cases[] = {
        {"left button pressed", {mouse, true, 1}, InputCode::press},
        {"left button released", {mouse, false, 1}, InputCode::release},
        {"right button", {mouse, true, 3}, InputCode::back},
        {"Return", {keyboard, true, 13}, InputCode::press},
        {"space", {keyboard, true, 32}, InputCode::press},
        {"left Ctrl pressed", {keyboard, true, 306}, InputCode::skipOn},
        {"left Ctrl released", {keyboard, false, 306}, InputCode::skipOff},
        {"right Ctrl pressed", {keyboard, true, 305}, InputCode::skipOn},
        {"right Ctrl released", {keyboard, false, 305}, InputCode::skipOff},
        {"Escape", {keyboard, true, 27}, InputCode::back},
        {"first joystick button (codes 0 to 3 are the stick)", {joystick, true, 4}, InputCode::press},
        {"Return released means nothing", {keyboard, false, 13}, -1},
        {"the stick means nothing", {joystick, true, 0}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(input.translate(c.event), c.code) << c.what;
}

TEST(Stage, TwoDifferentBackgroundsAndAStripOfFourEffectFrames) {
    const Picture day = picture("test0.png"), night = picture("test1.png");
    // The window's shape (800 x 600): a background that covers the window shows all of it.
    for (const Picture* p : {&day, &night}) EXPECT_EQ(p->width * 3, p->height * 4) << p->width << " x " << p->height;
    // A bright day and a dark night: clearly different scenes.
    const double dayLight = mean(day, 0, 0, day.width) + mean(day, 8, 0, day.width) + mean(day, 16, 0, day.width);
    const double nightLight =
        mean(night, 0, 0, night.width) + mean(night, 8, 0, night.width) + mean(night, 16, 0, night.width);
    EXPECT_GT(dayLight, 2 * nightLight);

    const Picture effect = picture("effect.png");
    EXPECT_TRUE(isPowerOfTwo(effect.width) && isPowerOfTwo(effect.height));
    ASSERT_EQ(effect.width, 4 * effect.height) << "four square frames side by side";
    // Each frame shows something, over a transparent ground, and no two frames are alike.
    std::vector<double> cover;
    for (uint32_t k = 0; k < 4; ++k) {
        cover.push_back(mean(effect, 24, k * effect.height, (k + 1) * effect.height));
        EXPECT_GT(cover.back(), 5) << "frame " << k;
        EXPECT_LT(cover.back(), 200) << "frame " << k;
    }
    for (uint32_t k = 1; k < 4; ++k) EXPECT_NE(cover[k], cover[k - 1]);
}
