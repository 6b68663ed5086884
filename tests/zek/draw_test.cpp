// The drawing layer through recorded commands: text, images and package members loaded by
// name, the resource totals and the clearing over the limit.
#include "base/error.h"
#include "sdlttf.h"
#include "zekfixture.h"

using namespace zektest;
using moriva::Matrix;
using moriva::Vector;

namespace {

constexpr uint32_t textBytes = 512 * 32 * 4;
constexpr uint32_t rectangleBytes = 6 * 48;

class DrawTest : public ZekTest {
protected:
    zek::SdlTtfThread font;
};

// The text texture (512 x 32) drawn across the window's top: 256 x 16 pixels.
const Matrix topLine = placed(-1, 1 - 2.0f / 16, 2, 2.0f / 16);

TEST_F(DrawTest, TextIsWhiteWhereTheGlyphsAreAndTransparentElsewhere) {
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    window.drawRectangle(Vector(1, 0, 0, 1));
    place(window, topLine);
    window.drawText(U"■■■■", Vector(1, 1, 1, 1));
    window.drawText(U"■■■■", Vector(1, 1, 1, 1));
    window.commit();
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    // Each full-width square is about 31 texture pixels wide, 15 window pixels here.
    EXPECT_EQ(pixelAt(pixels, windowSize, 7, 8), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, windowSize, 200, 8), (Rgba{255, 0, 0, 255})) << "right of the text";
    EXPECT_EQ(pixelAt(pixels, windowSize, 7, 100), (Rgba{255, 0, 0, 255})) << "below the line";
    EXPECT_EQ(totalOf(window), textBytes + rectangleBytes) << "one texture for the same text drawn twice";
}

TEST_F(DrawTest, TextIsTintedByTheColour) {
    zek::Window window;
    place(window, topLine);
    window.drawText(U"■", Vector(0, 1, 0, 0.5f));
    window.commit();
    EXPECT_TRUE(near(pixelAt(window.readBackBuffer(), windowSize, 7, 8), (Rgba{0, 128, 0, 255})));
}

TEST_F(DrawTest, ATextureNameThatIsNoFileIsDrawnAsText) {
    zek::Window window;
    place(window, topLine);
    window.drawText(U"x", Vector(1, 1, 1, 1));  // makes the default texture shader and rectangle
    window.setShaderInt(U"defaultTextureShader", "texture0", 0);
    window.setShaderVector(U"defaultTextureShader", "color", Vector(0, 0, 1, 1));
    window.drawPcnt(U"defaultTextureShader", U"defaultRectangleVertex", U"■ no such file.png", U"", U"", U"");
    window.commit();
    EXPECT_EQ(pixelAt(window.readBackBuffer(), windowSize, 7, 8), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(totalOf(window), 2 * textBytes + rectangleBytes);
}

TEST_F(DrawTest, ResourcesOverTheLimitAreClearedBeforeTheNextFrame) {
    write("init.rj", "width: 256\nheight: 256\ncaption: x\ntotalResourceSizeLimit: 1_000\n");
    zek::Window window;
    place(window, topLine);
    window.drawText(U"A", Vector(1, 1, 1, 1));
    window.commit();
    window.readBackBuffer();
    EXPECT_EQ(totalOf(window), textBytes + rectangleBytes);
    testing::internal::CaptureStdout();
    window.commit();  // empty, but the total is over the limit
    EXPECT_TRUE(eventually([&] { return totalOf(window) == 0; }));
    window.readBackBuffer();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("resource clearing...ok\n", 0), 0u) << out;
    EXPECT_EQ(out.find("resource clearing", 1), std::string::npos) << "once";
}

// Textures are kept only while something draws them: a text no longer drawn (a past
// message line) is released some sixty frames later, and drawn again it is made again.
TEST_F(DrawTest, TexturesNothingDrawsAnyMoreAreReleased) {
    zek::Window window;
    place(window, topLine);
    window.drawText(U"past", Vector(1, 1, 1, 1));
    window.drawText(U"kept", Vector(1, 1, 1, 1));
    window.commit();
    window.readBackBuffer();
    EXPECT_EQ(totalOf(window), 2 * textBytes + rectangleBytes);
    place(window, topLine);
    window.drawText(U"kept", Vector(1, 1, 1, 1));
    window.commit();
    // A window at rest draws no frames: each read of the back buffer asks for one.
    for (int frame = 0; frame < 200 && totalOf(window) != textBytes + rectangleBytes; ++frame)
        window.readBackBuffer();
    EXPECT_EQ(totalOf(window), textBytes + rectangleBytes);
    place(window, topLine);
    window.drawText(U"past", Vector(1, 1, 1, 1));
    window.commit();
    window.readBackBuffer();
    EXPECT_EQ(totalOf(window), 2 * textBytes + rectangleBytes) << "made again while the other is not yet released";
}

TEST_F(DrawTest, ClearedResourcesAreLoadedAgainByTheDisplayList) {
    write("init.rj", "width: 256\nheight: 256\ncaption: x\ntotalResourceSizeLimit: 100\n");
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    window.drawRectangle(Vector(0, 0, 1, 1));
    window.commit();
    window.readBackBuffer();
    testing::internal::CaptureStdout();
    place(window, placed(-1, -1, 2, 2));
    window.drawRectangle(Vector(0, 0, 1, 1));
    window.commit();  // 288 bytes > 100: cleared, then drawn again
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    EXPECT_EQ(pixelAt(pixels, windowSize, 128, 128), (Rgba{0, 0, 255, 255}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("resource clearing...ok\n"), std::string::npos);
    EXPECT_EQ(totalOf(window), rectangleBytes) << "the rectangle was made again";
}

// A picture whose sides are not powers of two is drawn whole over its rectangle, and any
// part of it over the whole rectangle.
TEST_F(DrawTest, APictureOfAnySideIsDrawnWholeOrInPart) {
    const uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, yellow = 0xff00ffffu,
                   cyan = 0xffffff00u, magenta = 0xffff00ffu;
    writePng(path("six.png"), {red, green, blue, yellow, cyan, magenta}, 3, 2);
    zek::Window window;
    onWindowThread(window, [](zek::WrLayer7& stack) {
        stack.projection(moriva::identity());
        stack.depthTestWriting(false, false);
        stack.modelView(placed(-1, -1, 2, 2));
        stack.drawTexture(U"six.png", Vector(1, 1, 1, 1));
        std::vector<uint32_t> pixels = stack.readBackBuffer(windowSize, windowSize);
        const struct {
            uint32_t x, y;
            Rgba colour;
        } cells[] = {{43, 64, {255, 0, 0, 255}},    {128, 64, {0, 255, 0, 255}},   {213, 64, {0, 0, 255, 255}},
                     {43, 192, {255, 255, 0, 255}}, {128, 192, {0, 255, 255, 255}}, {213, 192, {255, 0, 255, 255}}};
        for (const auto& c : cells)
            EXPECT_TRUE(near(pixelAt(pixels, windowSize, c.x, c.y), c.colour, 4))
                << c.x << ", " << c.y << ": " << pixelAt(pixels, windowSize, c.x, c.y);
        uint32_t width = 0, height = 0;
        stack.pictureSize(U"six.png", width, height);
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(height, 2u);
        // The middle of the lower row: cyan from edge to edge but for the filter's blend.
        stack.drawTexturePart(U"six.png", Vector(1, 1, 1, 1), Vector(1 / 3.0f, 0.5f, 1 / 3.0f, 0.5f));
        pixels = stack.readBackBuffer(windowSize, windowSize);
        EXPECT_TRUE(near(pixelAt(pixels, windowSize, 128, 128), (Rgba{0, 255, 255, 255}), 4))
            << pixelAt(pixels, windowSize, 128, 128);
    });
}

}  // namespace
