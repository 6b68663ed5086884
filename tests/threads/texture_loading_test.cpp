// The textures of a model are read and decoded on several threads; what the step reports and
// keeps is that of reading one image after the other in grid order: the lines, the pixels in
// their cells, and the first failure. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../unit/fake_model.h"
#include "driver/texturing.h"
#include "support.h"

using namespace moriva;
using testing_support::errorOf;
using testing_support::TempDir;

namespace {

// A 24-bit BMP, rows bottom up and padded to four bytes, as SDL reads it.
void writeBmp(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    // Each row is rounded up to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16. The 54 bytes ahead of the pixels are the 14-byte file header and the 40-byte info
    // header.
    const uint32_t row = (width * 3 + 3) / 4 * 4, size = 54 + row * height;
    std::string b(54, '\0');
    // Writes the value lowest byte first, as BMP fields are stored, whatever the byte order of the
    // machine.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    // The height at offset 22 is positive, which tells a BMP reader that the rows run bottom up.
    put32(2, size), put32(10, 54), put32(14, 40), put32(18, width), put32(22, height);
    b[26] = 1, b[28] = 24;
    put32(34, row * height);
    // The test comes before the decrement, so y runs from height - 1 down to 0 and the unsigned
    // counter is not used after it wraps.
    for (uint32_t y = height; y-- > 0;) {
        std::string line(row, '\0');
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels hold red in the low byte and blue in the third, while BMP wants blue first.
            // Alpha is dropped, so only opaque pixels can compare equal after reading.
            const uint32_t p = pixels[size_t{y} * width + x];
            line[x * 3] = static_cast<char>(p >> 16), line[x * 3 + 1] = static_cast<char>(p >> 8),
            line[x * 3 + 2] = static_cast<char>(p);
        }
        b += line;
    }
    testing_support::writeFile(path, b);
}

// An opaque image of its own colours, in TGA or BMP by its number.
struct Image {
    std::string file;
    uint32_t width, height;
    // Top row first, one word a pixel.
    std::vector<uint32_t> pixels;
};

// The number settles format and size: 4 gives a TGA of 16 by 4, 5 a BMP of 32 by 8.
Image writeImage(const TempDir& dir, int n) {
    Image image{dir.file("t" + std::to_string(n) + (n % 2 ? ".bmp" : ".tga")), 8u << (n % 3), 4u << (n % 2), {}};
    image.pixels.resize(size_t{image.width} * image.height);
    // Blue comes from the image number, so an image put into another's cell shows. From 7 on, n *
    // 40 passes 255, but the bit that spills over lands in the alpha byte, which is already full:
    // 11 gives 440, leaving a blue of 184.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = 0xff000000u | static_cast<uint32_t>(n * 40) << 16 | static_cast<uint32_t>(i % 251) << 8 |
                          static_cast<uint32_t>(i % 7 * 30);
    if (n % 2)
        writeBmp(image.file, image.width, image.height, image.pixels);
    else
        testing_support::writeTga(image.file, image.width, image.height, image.pixels);
    return image;
}

struct Loaded {
    std::string out, error;
};

// The error is caught inside the capture, so the capture is ended on failure too and the lines
// printed before it are kept.
Loaded load(Blackboard& bb) {
    Loaded l;
    testing::internal::CaptureStdout();
    l.error = errorOf([&] { TextureLoader(bb).execute(); });
    l.out = testing::internal::GetCapturedStdout();
    return l;
}

}  // namespace

TEST(TextureLoader, ImagesReadOnSeveralThreadsKeepTheirCellsAndLines) {
    TempDir dir;
    std::vector<Image> images;
    for (int n = 0; n < 12; ++n) images.push_back(writeImage(dir, n));
    // Three rows with gaps, and a file that is not there (a white cell).
    Blackboard bb = fake::board({}, {}, dir.path().string());
    // The images stand in the grid in the order of their numbers, which the check below relies on
    // when it counts through them.
    bb.textureFileName = {{images[0].file, "", images[1].file, images[2].file, images[3].file},
                          {"", images[4].file, dir.file("missing.tga")},
                          {images[5].file, images[6].file, images[7].file, images[8].file, images[9].file,
                           images[10].file, images[11].file}};
    // The empty string stands for leaving the variable unset.
    for (const char* threads : {"1", "3", ""}) {
        SCOPED_TRACE(*threads ? threads : "every core");
        if (*threads)
            ::setenv("MORIVA_DEFLATE_THREADS", threads, 1);
        else
            ::unsetenv("MORIVA_DEFLATE_THREADS");
        // The variable is cleared straight after the load, before the first ASSERT, since a
        // failing ASSERT returns from the test and would leave the setting to later ones.
        const Loaded l = load(bb);
        ::unsetenv("MORIVA_DEFLATE_THREADS");
        ASSERT_EQ(l.error, "(no error)");
        std::string expected = "texture loading...\n";
        size_t next = 0;
        for (size_t r = 0; r < bb.textureFileName.size(); ++r)
            for (size_t c = 0; c < bb.textureFileName[r].size(); ++c) {
                const std::string& name = bb.textureFileName[r][c];
                if (name.empty()) {
                    // A gap gets neither a texture nor a line of output.
                    EXPECT_FALSE(bb.texture[r][c]) << r << "," << c;
                    continue;
                }
                const bool missing = name == dir.file("missing.tga");
                const Image white{name, 1, 1, {0xffffffffu}};
                // Only a file that exists moves `next` on; the missing one is expected as a single
                // white pixel under its own name.
                const Image& image = missing ? white : images[next++];
                expected += format("texture[%zu][%zu] width=%u height=%u \"%s\"\n", r, c, image.width, image.height,
                                   name.c_str());
                // Must hold before the lines below dereference the texture.
                ASSERT_TRUE(bb.texture[r][c]) << r << "," << c;
                EXPECT_EQ(bb.texture[r][c]->width, image.width) << r << "," << c;
                EXPECT_TRUE(bb.texture[r][c]->pixels == image.pixels) << r << "," << c;
            }
        EXPECT_EQ(l.out, expected + "ok\n");
    }
}

TEST(TextureLoader, TheFirstBadImageInGridOrderIsTheFailure) {
    TempDir dir;
    std::vector<std::string> files;
    for (int n = 0; n < 6; ++n) files.push_back(writeImage(dir, n).file);
    const std::string bad = dir.file("bad.tga"), worse = dir.file("worse.bmp");
    testing_support::writeFile(bad, std::string(40, '\x7f'));
    testing_support::writeFile(worse, "BM and nothing more");
    // In the second case both bad files are in the row: `worse` at place 2 must win over `bad` at
    // place 4 even if another thread meets `bad` sooner, and just the two images before it are
    // reported.
    struct Case {
        std::vector<std::string> row;
        size_t linesBefore;  // good images reported before the failure
        std::string failing;
    } cases[] = {
        {{bad, files[0], files[1], files[2]}, 0, bad},
        {{files[0], files[1], worse, files[2], bad, files[3]}, 2, worse},
        {{files[0], files[1], files[2], files[3], files[4], bad}, 5, bad},
    };
    for (const Case& c : cases) {
        Blackboard bb = fake::board({}, {}, dir.path().string());
        bb.textureFileName = {c.row};
        const Loaded l = load(bb);
        // The expected message comes from reading the failing file alone, so the test does not
        // depend on its wording.
        EXPECT_EQ(l.error, errorOf([&] { Texture(c.failing); })) << c.failing;
        size_t lines = 0;
        // Counts the reported lines by their common beginning, going on one character past each
        // find.
        for (size_t at = l.out.find("texture[0]["); at != std::string::npos; at = l.out.find("texture[0][", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.linesBefore) << l.out;
        EXPECT_EQ(l.out.find("\"" + c.failing + "\""), std::string::npos) << l.out;
    }
}
