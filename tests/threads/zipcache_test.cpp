// The process-wide archive cache used from two threads at once, as the player's
// application and window threads use it; also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "package/zipex.h"
#include "support.h"

using namespace moriva;

TEST(BufferedZipFile, ThreadsShareTheCache) {
    // The application thread opens packages and reads members while the window thread reads
    // and clears.
    BufferedZipFile::clearArchives();
    testing_support::TempDir dir;
    ZipArchiveEx zip;
    // 64 pixels of 8 by 8, the size the window thread expects back from every read.
    zip.addImage("texture[0][0]", std::vector<uint32_t>(64, 7), 8, 8);
    zip.addMember("motion_matrix[0]", std::vector<uint8_t>(4 + 192, 0));
    writeFileReplacing(dir.file("p.mrv"), zip.toBytes());
    // What follows the backslash after this path names the member inside the package.
    const std::u32string package = dir.path().u32string() + U"/p.mrv";
    // Both threads add to this count, so it is atomic; it is judged once, after the join.
    std::atomic<int> failures{0};
    std::thread window([&] {
        for (int i = 0; i < 200; ++i) {
            uint32_t w = 0, h = 0;
            if (BufferedZipFile::readImage(package + U"\\texture[0][0]", w, h).size() != 64) ++failures;
            // Clears on every tenth round, 20 times in all, so the other thread keeps meeting an
            // emptied cache.
            if (i % 10 == 0) BufferedZipFile::clearArchives();
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (!BufferedZipFile::exists(package + U"\\motion_matrix[0]")) ++failures;
        // The shared pointer returned here lives to the end of the expression, so the archive
        // stays valid while its member is read even if the window thread clears the cache
        // meanwhile. The size is the 4 + 192 bytes added above.
        if (BufferedZipFile::openArchive(package)->getMember("motion_matrix[0]").size() != 196) ++failures;
    }
    window.join();
    EXPECT_EQ(failures.load(), 0);
    BufferedZipFile::clearArchives();
}

TEST(BufferedZipFile, ThreadsOpeningOneArchiveAtOnceShareOneReading) {
    BufferedZipFile::clearArchives();
    testing_support::TempDir dir;
    ZipArchiveEx zip;
    zip.addMember("m", std::vector<uint8_t>(1 << 20, 3));
    writeFileReplacing(dir.file("p.mrv"), zip.toBytes());
    const std::u32string package = dir.path().u32string() + U"/p.mrv";
    // Sized before the threads start: each writes an element of its own, so no lock is needed and
    // no element moves.
    std::vector<std::shared_ptr<const ZipArchiveEx>> opened(8);
    std::vector<std::thread> threads;
    for (auto& archive : opened) threads.emplace_back([&] { archive = BufferedZipFile::openArchive(package); });
    for (auto& thread : threads) thread.join();
    // Compares the pointers, not the contents: two separate readings of the same file would fail
    // here.
    for (const auto& archive : opened) EXPECT_EQ(archive, opened[0]);
    BufferedZipFile::clearArchives();
}

TEST(BufferedZipFile, AFailedOpeningIsNotKept) {
    // Every thread that asked shares the failure; the next use reads the file again.
    BufferedZipFile::clearArchives();
    testing_support::TempDir dir;
    // No file stands at this path until the threads have finished.
    const std::u32string package = dir.path().u32string() + U"/late.mrv";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // An exception that left the thread's function would end the whole process, so it is
            // caught and counted here.
            try {
                BufferedZipFile::openArchive(package);
            } catch (const Error&) {
                ++failures;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 4);
    ZipArchiveEx zip;
    zip.addMember("m", {1, 2, 3});
    writeFileReplacing(dir.file("late.mrv"), zip.toBytes());
    // The cache is not cleared between the failures and this call, so a remembered failure would
    // show.
    EXPECT_TRUE(BufferedZipFile::exists(package + U"\\m"));
    BufferedZipFile::clearArchives();
}
