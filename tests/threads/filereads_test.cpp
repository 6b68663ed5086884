// Whole-file reads of a file that another thread changes meanwhile: the read is spread over
// threads in pieces, and what it returns must still be bytes the file held at their places,
// from the start without a gap. Also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "support.h"

using namespace moriva;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The byte at each offset of every file here, so a byte read into the wrong place shows.
char patternAt(size_t i) { return static_cast<char>((i * 2654435761u) >> 13); }
std::string pattern(size_t from, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = patternAt(from + i);
    return bytes;
}
// With `zerosToo`, a zero byte stands for any: a read that meets a truncation in the page it
// copies may see the zeros the system puts there, one read or many alike.
bool isPatternPrefix(std::string_view read, bool zerosToo = false) {
    for (size_t i = 0; i < read.size(); ++i)
        if (read[i] != patternAt(i) && !(zerosToo && read[i] == 0)) return false;
    return true;
}

// Reads the file with both readers while `change` runs on a thread of its own.
template <class Change>
void readWhile(const std::string& path, Change change, size_t atLeast, size_t atMost, bool zerosToo) {
    for (const bool content : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            testing_support::writeFile(path, pattern(0, 24 * kMiB));
            std::thread changing(change);
            const std::string read = content ? std::string(readFileContent(path).view()) : readFile(path);
            changing.join();
            EXPECT_GE(read.size(), atLeast) << content << round;
            EXPECT_LE(read.size(), atMost) << content << round;
            EXPECT_TRUE(isPatternPrefix(read, zerosToo)) << content << round;
        }
    }
}

}  // namespace

TEST(FileReads, AFileThatGrowsIsReadOnToItsEnd) {
    testing_support::TempDir dir;
    const std::string path = dir.file("growing");
    readWhile(
        path,
        [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            for (size_t at = 24 * kMiB; at < 40 * kMiB; at += kMiB) {
                const std::string more = pattern(at, kMiB);
                ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            }
            ::close(fd);
        },
        24 * kMiB, 40 * kMiB, false);
}

TEST(FileReads, AFileThatShrinksIsReadAsFarAsItLasts) {
    testing_support::TempDir dir;
    const std::string path = dir.file("shrinking");
    readWhile(
        path,
        [&] {
            for (size_t size = 24 * kMiB; size > 0; size -= kMiB / 2)
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - kMiB / 2)), 0);
        },
        0, 24 * kMiB, true);
}

TEST(FileReads, AGrowingFileStaysWithinItsLimit) {
    testing_support::TempDir dir;
    const std::string path = dir.file("limited");
    testing_support::writeFile(path, pattern(0, 20 * kMiB));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Once the file holds more than the limit, a read of it fails by its size, whether it
    // sees that at the start or finds the bytes beyond while it reads.
    std::thread growing([&] {
        for (int i = 0; i < 8; ++i) {
            const std::string more = pattern(20 * kMiB + i * kMiB, kMiB);
            ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        }
    });
    std::string message;
    try {
        const FileContent read = readFileContent(path, 22 * kMiB);
        EXPECT_TRUE(isPatternPrefix(read.view()));
        EXPECT_LE(read.size(), 22 * kMiB);
    } catch (const Error& e) {
        message = e.what();
    }
    growing.join();
    ::close(fd);
    if (!message.empty()) {
        EXPECT_NE(message.find("more than the 23068672 a file of its kind holds"), std::string::npos) << message;
    }
    const std::string after = testing_support::errorOf([&] { (void)readFileContent(path, 22 * kMiB); });
    EXPECT_NE(after.find("29360128 bytes, more than the 23068672"), std::string::npos) << after;
}
