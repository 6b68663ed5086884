// Image files and surfaces into RGBA pixel words, through SDL_image and SDL's conversion.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/unicode.h"
#include "package/sdlimage.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;

namespace {

std::vector<uint32_t> read(const std::string& path, uint32_t& w, uint32_t& h) { return readImage(toUtf32(path), w, h); }

}  // namespace

TEST(SdlImage, TgaKeepsAlphaAndRowOrder) {
    TempDir dir;
    const std::vector<uint32_t> pixels = {0x11223344, 0x80ff0000, 0x0000ff00, 0xff0000ff, 0x00000000, 0xffffffff};
    testing_support::writeTga(dir.file("a.tga"), 3, 2, pixels);
    uint32_t w = 7, h = 7;
    EXPECT_EQ(read(dir.file("a.tga"), w, h), pixels);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    testing_support::writeTga(dir.file("one.tga"), 1, 1, {0x7f102030});
    EXPECT_EQ(read(dir.file("one.tga"), w, h), std::vector<uint32_t>{0x7f102030});
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
}

TEST(SdlImage, PalettisedAndTrueColourBmpComeBackOpaque) {
    TempDir dir;
    // 8-bit palettised, 2 x 2.
    SDL_Surface* indexed = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, 8, 0, 0, 0, 0);
    ASSERT_NE(indexed, nullptr);
    SDL_Color colours[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {10, 20, 30, 0}};
    SDL_SetColors(indexed, colours, 0, 3);
    auto* p = static_cast<uint8_t*>(indexed->pixels);
    p[0] = 0, p[1] = 1, p[indexed->pitch] = 2, p[indexed->pitch + 1] = 0;
    ASSERT_EQ(SDL_SaveBMP(indexed, dir.file("p.bmp").c_str()), 0);
    SDL_FreeSurface(indexed);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(read(dir.file("p.bmp"), w, h), (std::vector<uint32_t>{0xff0000ff, 0xff00ff00, 0xff1e140a, 0xff0000ff}));

    // 24-bit without alpha.
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 2, 24, 0xff0000, 0xff00, 0xff, 0);
    ASSERT_NE(rgb, nullptr);
    std::memcpy(rgb->pixels, "\x01\x02\x03", 3);  // little-endian word 0x030201: R 3, G 2, B 1
    std::memcpy(static_cast<uint8_t*>(rgb->pixels) + rgb->pitch, "\xff\x00\x80", 3);
    ASSERT_EQ(SDL_SaveBMP(rgb, dir.file("t.bmp").c_str()), 0);
    SDL_FreeSurface(rgb);
    EXPECT_EQ(read(dir.file("t.bmp"), w, h), (std::vector<uint32_t>{0xff010203, 0xffff0080}));
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 2u);
}

TEST(SdlImage, UnreadableFilesAreZekErrors) {
    TempDir dir;
    testing_support::writeFile(dir.file("broken.png"), "not an image at all");
    const std::string japanese = dir.file("\xe3\x83\x86\xe3\x82\xaf\xe3\x82\xb9\xe3\x83\x81\xe3\x83\xa3.tga");
    struct Case {
        std::string path;
    } cases[] = {{dir.file("broken.png")}, {dir.file("missing.bmp")}, {japanese}};
    for (const Case& c : cases) {
        uint32_t w = 5, h = 5;
        try {
            read(c.path, w, h);
            ADD_FAILURE() << c.path;
        } catch (const ZekError& e) {
            EXPECT_EQ(std::string(e.what()), "SdlImage read:\"" + c.path + "\" 38");
        }
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(h, 0u);
    }
    // The same Japanese name, once the file exists, is found by its UTF-8 name.
    testing_support::writeTga(japanese, 1, 1, {0xff00ff00});
    uint32_t w = 0, h = 0;
    EXPECT_EQ(read(japanese, w, h), std::vector<uint32_t>{0xff00ff00});
}

TEST(SdlImage, ToPixelsCopiesAnySurfaceAndLeavesItToTheCaller) {
    // A 16-bit surface with a padded pitch (3 pixels, 6 bytes, pitch 8).
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, 16, 0xf800, 0x07e0, 0x001f, 0);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x] =
                static_cast<uint16_t>(y == 0 ? 0xf800 : 0x001f);
    const std::vector<uint32_t> pixels = toPixels(s);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xff0000ff, 0xff0000ff, 0xff0000ff, 0xffff0000, 0xffff0000, 0xffff0000}));
    EXPECT_EQ(s->w, 3);  // still the caller's
    SDL_FreeSurface(s);
    EXPECT_THROW(toPixels(nullptr), ZekError);
}

// SDL's BMP reader and SDL_image's TGA reader take their header's word for the pixel data
// that follows: a file cut short used to come back as an image of memory never written.
// And no header may make the decoder allocate more than a texture can be.
TEST(SdlImage, ImagesCutShortOfTheirHeaderAreRefused) {
    TempDir dir;
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, 54, 54, 24, 0xff0000, 0xff00, 0xff, 0);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(SDL_SaveBMP(rgb, dir.file("whole.bmp").c_str()), 0);
    SDL_FreeSurface(rgb);
    const std::string bmp = testing_support::readFile(dir.file("whole.bmp"));
    testing_support::writeTga(dir.file("whole.tga"), 4, 4, std::vector<uint32_t>(16, 0xff00ff00));
    const std::string tga = testing_support::readFile(dir.file("whole.tga"));
    // A run-length TGA of 4 x 4: one packet repeats a pixel 16 times.
    std::string rle = tga.substr(0, 18);
    rle[2] = 10;
    rle += std::string("\x8f\x00\xff\x00\xff", 5);
    // 4097 x 4096 in packets of 128 repeated pixels: complete, but larger than a texture.
    std::string huge = rle.substr(0, 18);
    huge[12] = 1, huge[13] = 16, huge[14] = 0, huge[15] = 16;
    for (uint32_t packet = 0; packet < 4097u * 4096u / 128u; ++packet) huge += std::string("\xff\x00\xff\x00\xff", 5);
    // A PNG whose second chunk claims more data than follows: SDL_image's reader then hands
    // libpng nothing, and libpng read that chunk's header again for ever.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            std::string("\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 25) +
                            std::string("\x02\0\0\0sRGB\0", 9);
    // A run-length BMP of 2561 bits per pixel: SDL made a surface without a palette of it,
    // and its conversion read through the missing palette.
    std::string oddDepth = bmp;
    oddDepth[28] = 0x01, oddDepth[29] = 0x0a, oddDepth[30] = 2;
    const struct {
        std::string name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"chunk-past-the-end.png", png, false},
        {"odd-depth.bmp", oddDepth, false},
        {"whole.bmp", bmp, true},
        {"file-header.bmp", bmp.substr(0, 14), false},
        {"headers.bmp", bmp.substr(0, 54), false},
        {"half.bmp", bmp.substr(0, 54 + (bmp.size() - 54) / 2), false},
        {"one-byte-short.bmp", bmp.substr(0, bmp.size() - 1), false},
        {"whole.tga", tga, true},
        {"header.tga", tga.substr(0, 18), false},
        {"one-byte-short.tga", tga.substr(0, tga.size() - 1), false},
        {"rle.tga", rle, true},
        {"rle-packet-cut.tga", rle.substr(0, rle.size() - 1), false},
        {"rle-count-only.TGA", rle.substr(0, 19), false},
        {"larger-than-a-texture.tga", huge, false},
    };
    for (const auto& c : cases) {
        testing_support::writeFile(dir.file(c.name), c.bytes);
        uint32_t w = 9, h = 9;
        try {
            const std::vector<uint32_t> pixels = read(dir.file(c.name), w, h);
            EXPECT_TRUE(c.loads) << c.name << " loaded as " << w << " x " << h;
            EXPECT_EQ(pixels.size(), static_cast<size_t>(w) * h) << c.name;
        } catch (const ZekError& e) {
            EXPECT_FALSE(c.loads) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), "SdlImage read:\"" + dir.file(c.name) + "\" 38");
            EXPECT_EQ(w, 0u) << c.name;
        }
    }
}

namespace {

// A GIF of one image: a global table of two colours (white, then red) and the image's LZW
// data, here one pixel of colour 0. `width` and `height` are the image's, as its
// descriptor claims them.
std::string gif(uint16_t width, uint16_t height, const std::string& data = std::string("\x02\x02\x44\x01\x00", 5)) {
    const auto le = [](uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
    return "GIF89a" + le(width) + le(height) + std::string("\x80\x00\x00\xff\xff\xff\xff\x00\x00", 9) +
           std::string("!\xf9\x04\x00\x00\x00\x00\x00", 8) + "," + le(0) + le(0) + le(width) + le(height) +
           std::string(1, '\0') + data + ";";
}

std::string xpm(int width, int height) {
    std::string rows;
    for (int y = 0; y < std::min(height, 4); ++y) rows += ",\n\"" + std::string(std::min(width, 4), 'a') + "\"";
    return "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(width) + " " + std::to_string(height) +
           " 1 1\",\n\"a c #ff0000\"" + rows + "\n};\n";
}

}  // namespace

// Only formats whose headers are checked reach a decoder; every other format SDL_image
// knows is refused by its name, GIF among them (its decoder went round for ever on damaged
// image data). (A GIF or XPM 20 000 pixels wide used to end either program, and a GIF of
// 35 bytes claiming 5000 x 5000 was decoded into 200 MB.)
TEST(SdlImage, FormatsWhoseHeadersAreNotCheckedAreRefusedByName) {
    TempDir dir;
    const std::string small = gif(1, 1);
    const std::string pcx = std::string("\x0a\x05\x01\x08", 4) + std::string(124, '\0');
    const struct {
        std::string name;
        std::string bytes;
        const char* refusal;  // "": the undecodable file's error; else the format named
    } cases[] = {
        {"small.gif", small, "GIF"},
        {"small-named.png", small, "GIF"},  // told by its signature, not by its name
        {"small-named.tga", small, ""},     // a TGA by its name, and no TGA
        {"wide.gif", gif(20000, 1), "GIF"},
        {"huge-from-35-bytes.gif", gif(5000, 5000), "GIF"},
        {"lzw-code-size-0.gif", gif(321, 256, std::string("\x00\x02\x02\x44\x01\x00", 6)), "GIF"},
        {"image-data-cut-off.gif", small.substr(0, small.size() - 2), "GIF"},
        {"small.xpm", xpm(2, 2), "XPM"},
        {"wide.xpm", xpm(20000, 1), "XPM"},
        {"wide-named.tga", xpm(20000, 1), ""},
        {"image.pcx", pcx, "PCX"},
        {"image.pnm", "P6\n20000 1\n255\n" + std::string(60000, '\x7f'), "PNM"},
    };
    for (const auto& c : cases) {
        testing_support::writeFile(dir.file(c.name), c.bytes);
        uint32_t w = 9, h = 9;
        try {
            read(dir.file(c.name), w, h);
            ADD_FAILURE() << c.name << " loaded as " << w << " x " << h;
        } catch (const ZekError& e) {
            const std::string named = std::string(c.refusal).empty()
                                          ? ""
                                          : std::string(" (") + c.refusal + " is not read: use PNG, JPEG, BMP or TGA)";
            EXPECT_EQ(std::string(e.what()), "SdlImage read:\"" + dir.file(c.name) + "\"" + named + " 38");
            EXPECT_EQ(w, 0u) << c.name;
        }
    }
}

// A FIFO would block the reader until someone wrote to it; a device never ends.
TEST(SdlImage, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    uint32_t w = 0, h = 0;
    for (const std::string& path : {dir.file("pipe.png"), std::string("/dev/zero")}) {
        try {
            read(path, w, h);
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("cannot read \"" + path + "\": a ", 0), 0u) << e.what();
        }
    }
}
