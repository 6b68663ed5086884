// Whole-file reads: only regular files, and never more than their kind can hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "base/error.h"
#include "base/files.h"
#include "support.h"

using namespace moriva;
using testing_support::errorOf;
using testing_support::TempDir;

TEST(Files, ReadsRegularFilesUpToTheirLimit) {
    TempDir dir;
    testing_support::writeFile(dir.file("ten"), "0123456789");
    testing_support::writeFile(dir.file("empty"), "");
    EXPECT_EQ(readFile(dir.file("ten")), "0123456789");
    EXPECT_EQ(readFile(dir.file("ten"), 10), "0123456789") << "exactly at the limit";
    EXPECT_EQ(readFileBytes(dir.file("ten"), 10), std::vector<uint8_t>({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(readFile(dir.file("empty"), 0), "");
    EXPECT_EQ(readFileContent(dir.file("ten"), 10).view(), "0123456789");
    EXPECT_EQ(readFileContent(dir.file("empty"), 0).view(), "");
    // A file whose size says nothing (the kernel's files give 0) is read to its end.
    const std::string cmdline = readFile("/proc/self/cmdline");
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(readFileContent("/proc/self/cmdline").view(), cmdline);
}

// Large files are read in pieces on several threads: every byte lands in its place, whether
// the file ends on a piece's boundary, just before or just after it.
TEST(Files, LargeFilesReadWholeInPieces) {
    TempDir dir;
    constexpr size_t kPiece = size_t{8} << 20;
    std::mt19937 random(28);
    for (const size_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 3 * kPiece + 12345}) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        const std::string path = dir.file("big");
        testing_support::writeFile(path, bytes);
        EXPECT_TRUE(readFile(path) == bytes) << size;
        EXPECT_TRUE(readFileContent(path).view() == bytes) << size;
        const std::vector<uint8_t> asBytes = readFileBytes(path);
        EXPECT_TRUE(asBytes.size() == size && std::memcmp(asBytes.data(), bytes.data(), size) == 0) << size;
        FileContent moved = readFileContent(path);
        FileContent other = std::move(moved);
        EXPECT_EQ(moved.size(), 0u);
        EXPECT_EQ(other.size(), size);
        EXPECT_EQ(errorOf([&] { (void)readFileContent(path, size - 1); }),
                  "cannot read \"" + path + "\": " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(size - 1) + " a file of its kind holds");
    }
}

// Each of these used to be read as if it were a file: the FIFO blocked the reader until a
// writer came, /dev/zero grew the content until memory ran out.
TEST(Files, RefusesWhatIsNoRegularFileOrTooLargeNamingIt) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    testing_support::writeFile(dir.file("eleven"), "0123456789a");
    const struct {
        std::string path;
        uint64_t limit;
        std::string message;
    } cases[] = {
        {dir.file("pipe"), fileLimit::document, "cannot read \"" + dir.file("pipe") + "\": a FIFO"},
        {"/dev/zero", fileLimit::document, "cannot read \"/dev/zero\": a device"},
        {dir.file("folder"), fileLimit::document, "cannot read \"" + dir.file("folder") + "\": a directory"},
        {dir.file("eleven"), 10,
         "cannot read \"" + dir.file("eleven") + "\": 11 bytes, more than the 10 a file of its kind holds"},
        {dir.file("missing"), fileLimit::document,
         "cannot open \"" + dir.file("missing") + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { (void)readFile(c.path, c.limit); }), c.message);
        EXPECT_EQ(errorOf([&] { (void)readFileBytes(c.path, c.limit); }), c.message);
        EXPECT_EQ(errorOf([&] { (void)readFileContent(c.path, c.limit); }), c.message);
    }
}
