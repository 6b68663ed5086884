/*
 * Writes small images to disk and judges them from outside: a Python script reads the file back
 * and prints its size and pixel bytes, which must equal the array in memory. Writes that fail must
 * report it and leave the directory empty.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "pngwriter.h"
#include "support.h"

using testing_support::runProgram;
using testing_support::TempDir;

namespace {

// Lists each pixel's bytes from the lowest up, so 0x80ffffff becomes "ffffff80", with the alpha
// last.
std::string hexOf(const std::vector<uint32_t>& pixels) {
    std::string hex;
    char byte[3];
    for (uint32_t p : pixels)
        for (int k = 0; k < 4; ++k) {
            std::snprintf(byte, sizeof byte, "%02x", (p >> (8 * k)) & 0xff);
            hex += byte;
        }
    return hex;
}

}  // namespace

TEST(PngWriter, AnIndependentReaderSeesTheSamePixels) {
    TempDir dir;
    // Red, green, blue and half-transparent white; a second row of varied greys.
    std::vector<uint32_t> pixels = {0xff0000ff, 0xff00ff00, 0xffff0000, 0x80ffffff,
                                    0xff101010, 0xff404040, 0xff808080, 0x00000000};
    const std::string file = dir.file("out.png");
    ASSERT_EQ(writePngWriter(file.c_str(), pixels.data(), 4, 2), 0);
    const auto r = runProgram({"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 2\n" + hexOf(pixels) + "\n");
}

TEST(PngWriter, FailuresLeaveNoFile) {
    TempDir dir;
    const uint32_t pixel = 0xffffffff;
    // Three ways to fail: a folder that does not exist, a width of 0, and no pixels.
    EXPECT_NE(writePngWriter(dir.file("missing/out.png").c_str(), &pixel, 1, 1), 0);
    EXPECT_NE(writePngWriter(dir.file("a.png").c_str(), &pixel, 0, 1), 0);
    EXPECT_NE(writePngWriter(dir.file("b.png").c_str(), nullptr, 1, 1), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
