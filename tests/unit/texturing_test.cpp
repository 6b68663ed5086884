// Texture files as models name them, and textures the player can always draw.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/texturing.h"
#include "fake_model.h"
#include "support.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::TempDir;

namespace {

const std::vector<Float3> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

std::string quietly(const std::function<void()>& step) {
    testing::internal::CaptureStdout();
    step();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TextureFileNameExtractor, NamesWithADirectoryAreFoundBesideTheModel) {
    // model/ holds the model; textures lie beside it, in a folder of it, or one level up.
    TempDir dir;
    const std::filesystem::path model = dir.path() / "model";
    std::filesystem::create_directories(model / "sub");
    std::filesystem::create_directories(dir.path() / "tex");
    for (const char* file : {"model/sub/b.tga", "model/c.tga", "model/d.tga", "tex/e.tga"})
        testing_support::writeTga(dir.file(file), 1, 1, {0xff0000ff});
    struct Case {
        const char* tex;
        std::string file;
    } cases[] = {
        {"sub\\b.tga", "model/sub/b.tga"},      // the path as given
        {"sub\\c.tga", "model/c.tga"},          // not there: the base name beside the model
        {"C:\\work\\Models\\d.tga", "model/d.tga"},  // another machine's drive
        {"..\\tex\\e.tga", "model/../tex/e.tga"},    // relative, up and down again
        {"missing\\f.tga", "model/f.tga"},      // nowhere: the base name, drawn white
    };
    for (const Case& c : cases) {
        Blackboard bb = fake::board({material(c.tex)}, {object("o", kTriangle, {face({0, 1, 2})})}, model.string());
        quietly([&] { TextureFileNameExtractor(bb).execute(); });
        ASSERT_EQ(bb.textureFileName.size(), 1u) << c.tex;
        EXPECT_EQ(bb.textureFileName[0], std::vector<std::string>{dir.file(c.file)}) << c.tex;
    }
}

TEST(TextureLoader, EveryTextureHasSidesThePlayerCanDraw) {
    TempDir dir;
    struct Case {
        uint32_t width, height;
        uint32_t drawnWidth, drawnHeight;
    } cases[] = {
        {4, 8, 4, 8},        // powers of two stay as they are
        {1, 1, 1, 1},        //
        {3, 5, 4, 8},        // up to the next powers of two
        {640, 480, 1024, 512},
        {5000, 2, 4096, 2},  // larger than a GL texture may be: scaled down
    };
    for (const Case& c : cases) {
        // Columns of black and white, opaque.
        std::vector<uint32_t> pixels(size_t{c.width} * c.height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % c.width) % 2 ? 0xffffffff : 0xff000000;
        const std::string file = dir.file("t.tga");
        testing_support::writeTga(file, c.width, c.height, pixels);
        Blackboard bb = fake::board({material("t.tga")}, {object("o", kTriangle, {face({0, 1, 2})})}, dir.path().string());
        bb.textureFileName = {{file}};
        const std::string out = quietly([&] { TextureLoader(bb).execute(); });
        const Texture& texture = *bb.texture.at(0).at(0);
        EXPECT_EQ(texture.width, c.drawnWidth) << c.width << "x" << c.height;
        EXPECT_EQ(texture.height, c.drawnHeight) << c.width << "x" << c.height;
        ASSERT_EQ(texture.pixels.size(), size_t{texture.width} * texture.height);
        const bool resampled = c.width != c.drawnWidth || c.height != c.drawnHeight;
        EXPECT_EQ(out.find(format("texture[0][0] resampled to width=%u height=%u\n", c.drawnWidth, c.drawnHeight)) !=
                      std::string::npos,
                  resampled)
            << out;
        if (!resampled || c.width == 1) continue;
        // A filter, not the nearest pixel: greys between the columns, and still opaque.
        bool grey = false;
        for (const uint32_t p : texture.pixels) {
            const uint32_t red = p & 0xff;
            grey = grey || (red > 8 && red < 247);
            EXPECT_EQ(p >> 24, 0xffu);
            EXPECT_EQ(red, (p >> 8) & 0xff);
        }
        EXPECT_TRUE(grey) << c.width << "x" << c.height;
    }
}
