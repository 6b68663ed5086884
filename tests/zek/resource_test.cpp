// Resources loaded by name through recorded draws: image files, package members (read
// through the archive cache) and their failures; and one frame of everything together.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "package/zipex.h"
#include "sdlttf.h"
#include "zekfixture.h"

using namespace zektest;
using moriva::Matrix;
using moriva::Vector;

namespace {

constexpr uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, clear = 0x00ffffffu;

// 4 x 4: the top row red, the bottom row green, the left half of the rows between blue and
// the right half transparent.
std::vector<uint32_t> testImage() {
    std::vector<uint32_t> pixels(16);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) pixels[y * 4 + x] = y == 0 ? red : y == 3 ? green : x < 2 ? blue : clear;
    return pixels;
}

// The unit rectangle as a package vertex buffer: 6 vertices, planar, with a vertex colour,
// and for 15 floats a vertex also matrix indices and weights.
std::vector<float> rectangle(uint32_t floatsPerVertex, const Vector& color) {
    const float positions[6][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0},
                                   {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},  {0.5f, -0.5f, 0}};
    const float texCoords[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    std::vector<float> f;
    for (const auto& p : positions) f.insert(f.end(), p, p + 3);
    for (int i = 0; i < 6; ++i) f.insert(f.end(), {color.x, color.y, color.z, color.w});
    for (int i = 0; i < 6; ++i) f.insert(f.end(), {0, 0, 1});
    for (const auto& t : texCoords) f.insert(f.end(), t, t + 2);
    if (floatsPerVertex >= 15) {
        for (int i = 0; i < 6; ++i) f.insert(f.end(), {1, 0});
        for (int i = 0; i < 6; ++i) f.push_back(1);
    }
    f.resize(6 * static_cast<size_t>(floatsPerVertex));
    return f;
}

void writePackage(const std::string& path) {
    moriva::ZipArchiveEx archive;
    archive.addImage("texture[0][0]", testImage(), 4, 4);
    archive.addFloats("vertex_buffer[0][0]", rectangle(12, Vector(1, 1, 1, 1)), 12, 6);
    archive.addFloats("vertex_buffer[1][0]", rectangle(15, Vector(1, 1, 1, 1)), 15, 6);
    archive.addFloats("vertex_buffer[2][0]", rectangle(13, Vector(1, 1, 1, 1)), 13, 6);
    const std::vector<uint8_t> bytes = archive.toBytes();
    testing_support::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Texture times vertex colour; the skinned one moves every vertex by bone matrix m[index.x]
// weighted by weight.
const char* const plainVertex =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; gl_FrontColor = gl_Color;"
    " gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
const char* const plainFragment =
    "uniform sampler2D texture0;\n"
    "void main() { gl_FragColor = texture2D(texture0, gl_TexCoord[0].xy) * gl_Color; }\n";
const char* const skinVertex =
    "uniform mat4 bones[2];\nattribute vec2 index;\nattribute float weight;\n"
    "void main() { vec4 p = bones[int(index.x)] * gl_Vertex * weight;"
    " gl_Position = gl_ModelViewProjectionMatrix * p; gl_FrontColor = gl_Color;"
    " gl_TexCoord[0] = gl_MultiTexCoord0; }\n";

class ResourceTest : public ZekTest {
protected:
    void SetUp() override {
        ZekTest::SetUp();
        writePng(path("image.png"), testImage(), 4, 4);
        writePackage(path("model.mrv"));
        write("plain.vert", plainVertex);
        write("plain.frag", plainFragment);
        write("skin.vert", skinVertex);
        write("skin.frag", plainFragment);
    }
    zek::SdlTtfThread font;
};

// Linear filtering blends a little even at texel centres.
constexpr int filtered = 8;

// The 4 x 4 image drawn over the whole window, 64 pixels a texel, looked at in texel
// centres.
void expectTestImage(const std::vector<uint32_t>& pixels, const Rgba& background) {
    const struct {
        uint32_t x, y;
        Rgba colour;
    } texels[] = {{96, 32, {255, 0, 0, 255}}, {32, 96, {0, 0, 255, 255}}, {224, 160, background},
                  {160, 224, {0, 255, 0, 255}}};
    for (const auto& t : texels)
        EXPECT_TRUE(near(pixelAt(pixels, windowSize, t.x, t.y), t.colour, filtered))
            << t.x << ", " << t.y << ": " << pixelAt(pixels, windowSize, t.x, t.y) << " for " << t.colour;
}

TEST_F(ResourceTest, ImageFileIsDrawnTopRowFirst) {
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    window.drawRectangle(Vector(0.5f, 0.5f, 0.5f, 1));
    window.drawTexture(U"image.png", Vector(1, 1, 1, 1));
    window.commit();
    expectTestImage(window.readBackBuffer(), Rgba{128, 128, 128, 255});
    EXPECT_EQ(totalOf(window), 64u + 288u);
}

TEST_F(ResourceTest, PackageMembersAreDrawnThroughTheArchiveCache) {
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    window.setShaderInt(U"plain", "texture0", 0);
    window.drawPcnt(U"plain", U"model.mrv\\vertex_buffer[0][0]", U"model.mrv\\texture[0][0]", U"", U"", U"");
    window.commit();
    expectTestImage(window.readBackBuffer(), Rgba{0, 0, 0, 255});
    EXPECT_EQ(totalOf(window), 64u + 288u);
}

TEST_F(ResourceTest, SkinnedMembersBindTheirAttributes) {
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    // Bone 1 moves the rectangle half a unit to the right (before the window's placement).
    const std::vector<Matrix> bones{moriva::identity(), moriva::translation(0.5f, 0, 0)};
    window.setShaderMatrixArray(U"skin", "bones", bones);
    window.setShaderInt(U"skin", "texture0", 0);
    window.drawPcntmw(U"skin", "index", "weight", U"model.mrv\\vertex_buffer[1][0]", U"image.png", U"", U"", U"");
    window.commit();
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    EXPECT_EQ(pixelAt(pixels, windowSize, 64, 32), (Rgba{0, 0, 0, 255})) << "moved off the left half";
    EXPECT_TRUE(near(pixelAt(pixels, windowSize, 160, 32), (Rgba{255, 0, 0, 255}), filtered)) << "texel (0, 0) now here";
    EXPECT_EQ(totalOf(window), 64u + 360u);
}

TEST_F(ResourceTest, ResourceErrorsEndTheWindowThread) {
    writePng(path("huge.png"), std::vector<uint32_t>(2049, red), 2049, 1);
    // A FIFO used to block the window thread in its read, so that not even a close request
    // ended it.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder.png"));
    const struct {
        std::function<void(zek::Window&)> record;
        const char* message;
    } cases[] = {
        {[](zek::Window& w) { w.drawTexture(U"missing.png", Vector(1, 1, 1, 1)); }, "SdlImage read:\"missing.png\" 38"},
        {[](zek::Window& w) { w.drawTexture(U"pipe.png", Vector(1, 1, 1, 1)); }, "cannot read \"pipe.png\": a FIFO"},
        {[](zek::Window& w) { w.drawTexture(U"folder.png", Vector(1, 1, 1, 1)); },
         "cannot read \"folder.png\": a directory"},
        {[](zek::Window& w) { w.drawTexture(U"huge.png", Vector(1, 1, 1, 1)); },
         "WrLayer4 rgba.length=2049, width=2049, height=1 223"},
        {[](zek::Window& w) { w.drawPcnt(U"plain", U"model.mrv\\vertex_buffer[2][0]", U"", U"", U"", U""); },
         "WrLayer6 vertex size=13 161"},
        {[](zek::Window& w) { w.drawPcnt(U"plain", U"model.mrv\\vertex_buffer[1][0]", U"", U"", U"", U""); },
         "WrLayer5 not found \"model.mrv\\vertex_buffer[1][0]\" in pcnt map 376"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        {
            zek::Window window;
            place(window, placed(-1, -1, 2, 2));
            c.record(window);
            window.commit();
            EXPECT_TRUE(eventually([&] { return window.ended(); })) << c.message;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("zek.window.Window thread : ") + c.message + "\n");
    }
}

// One frame of a rectangle, an image and a line of Japanese text. With ZEK_SCREENSHOT set,
// the frame is also written there as a PNG.
TEST_F(ResourceTest, FrameWithRectangleImageAndText) {
    zek::Window window;
    place(window, placed(-1, -1, 2, 2));
    window.drawRectangle(Vector(0.15f, 0.2f, 0.35f, 1));
    place(window, placed(-0.8f, 0.1f, 0.7f, 0.7f));
    window.drawRectangle(Vector(1, 0.6f, 0, 1));
    place(window, placed(0.1f, 0.1f, 0.7f, 0.7f));
    window.drawTexture(U"image.png", Vector(1, 1, 1, 1));
    place(window, placed(-0.9f, -0.6f, 16 * 0.2f, 0.2f));
    window.drawText(U"こんにちは、世界", Vector(1, 1, 1, 1));
    window.commit();
    const std::vector<uint32_t> pixels = window.readBackBuffer();
    if (const char* file = std::getenv("ZEK_SCREENSHOT")) writePng(file, pixels, windowSize, windowSize);
    EXPECT_EQ(pixelAt(pixels, windowSize, 72, 72), (Rgba{255, 153, 0, 255})) << "the orange rectangle";
    // The image spans pixels 141 to 230 across and 26 to 115 down: 22.4 pixels a texel.
    EXPECT_TRUE(near(pixelAt(pixels, windowSize, 174, 37), (Rgba{255, 0, 0, 255}), 16)) << "the image's top row";
    EXPECT_TRUE(near(pixelAt(pixels, windowSize, 219, 70), (Rgba{38, 51, 89, 255}), 16)) << "its transparent texels";
    EXPECT_TRUE(near(pixelAt(pixels, windowSize, 2, 2), (Rgba{38, 51, 89, 255}))) << "the background";
    int bright = 0;
    for (uint32_t y = 180; y < 205; ++y)  // the text line
        for (uint32_t x = 0; x < windowSize; ++x) {
            const Rgba p = pixelAt(pixels, windowSize, x, y);
            bright += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(bright, 100) << "the text's glyphs";
}

}  // namespace
