// Whole-file reads: only regular files, and never more than their kind can hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "error.h"
#include "files.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;

TEST(Files, ReadsRegularFilesUpToTheirLimit) {
    TempDir dir;
    testing_support::writeFile(dir.file("ten"), "0123456789");
    testing_support::writeFile(dir.file("empty"), "");
    EXPECT_EQ(readFile(dir.file("ten")), "0123456789");
    EXPECT_EQ(readFile(dir.file("ten"), 10), "0123456789") << "exactly at the limit";
    EXPECT_EQ(readFileBytes(dir.file("ten"), 10), std::vector<uint8_t>({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(readFile(dir.file("empty"), 0), "");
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
        for (const bool bytes : {false, true}) {
            try {
                if (bytes) readFileBytes(c.path, c.limit);
                else readFile(c.path, c.limit);
                ADD_FAILURE() << c.path;
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
}
