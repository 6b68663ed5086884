// The process-wide archive cache used from two threads at once, as the player's
// application and window threads use it; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "files.h"
#include "support.h"
#include "zipex.h"

using namespace moriva;

TEST(BufferedZipFile, ThreadsShareTheCache) {
    // The application thread opens packages and reads members while the window thread reads
    // and clears.
    BufferedZipFile::clearArchives();
    testing_support::TempDir dir;
    ZipArchiveEx zip;
    zip.addImage("texture[0][0]", std::vector<uint32_t>(64, 7), 8, 8);
    zip.addMember("motion_matrix[0]", std::vector<uint8_t>(4 + 192, 0));
    writeFileReplacing(dir.file("p.mrv"), zip.toBytes());
    const std::u32string package = dir.path().u32string() + U"/p.mrv";
    std::atomic<int> failures{0};
    std::thread window([&] {
        for (int i = 0; i < 200; ++i) {
            uint32_t w = 0, h = 0;
            if (BufferedZipFile::readImage(package + U"\\texture[0][0]", w, h).size() != 64) ++failures;
            if (i % 10 == 0) BufferedZipFile::clearArchives();
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (!BufferedZipFile::exists(package + U"\\motion_matrix[0]")) ++failures;
        if (BufferedZipFile::openArchive(package)->getMember("motion_matrix[0]").size() != 196) ++failures;
    }
    window.join();
    EXPECT_EQ(failures.load(), 0);
    BufferedZipFile::clearArchives();
}
