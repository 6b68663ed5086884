// The save slots on disk: names, records with their metadata, overwriting, deleting, the
// sweep of strays, the newest slot, saves of an earlier player, and the thumbnail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "base/error.h"
#include "png.h"
#include "saves.h"
#include "support.h"

using namespace player;
using testing_support::TempDir;

namespace {

// A fresh working directory for each test.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Slot paths are relative ("save/_0003"), so the working directory decides where they
        // land. It belongs to the whole process, hence the saved path.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    // Runs before dir_ is destroyed, so the process has left the temporary directory by then.
    void TearDown() override { std::filesystem::current_path(previous_); }

    TempDir dir_;
    std::filesystem::path previous_;
};

// The directory iterator gives no fixed order, so the names are sorted to compare with a literal
// list. It throws when there is no "save" folder.
std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("save")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The picture field stays empty: writeSlot picks the thumbnail's name, and readSlot gives it back.
SaveInfo info(const std::string& location, const std::u32string& line = U"はじめの行") {
    return SaveInfo{location, "2026-12-20 17:30:05", line, storyIdentity("story.lua", "message('a')"), {}};
}

// 65536 pixels, the full size of a thumbnail; writeSlot refuses a shorter array.
const std::vector<uint32_t> picture(256 * 256, 0xff0000ffu);

// Backdates a file beyond the age at which a stray is swept.
void age(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::minutes(5));
}

}  // namespace

TEST(SaveFileName, FourDigitsAfterAnUnderscore) {
    EXPECT_EQ(saveFileName(0), "save/_0000");
    EXPECT_EQ(saveFileName(3), "save/_0003");
    EXPECT_EQ(saveFileName(quickSlot), "save/_0101");
    EXPECT_EQ(pageCount * slotsPerPage, slotCount) << "the special slots end the last page";
}

TEST(StoryIdentity, TheDigestFollowsTheText) {
    // The name does not enter the digest, so a renamed story keeps it.
    EXPECT_EQ(storyIdentity("a.lua", "x").digest, storyIdentity("b.lua", "x").digest);
    EXPECT_NE(storyIdentity("a.lua", "x").digest, storyIdentity("a.lua", "y").digest);
    EXPECT_EQ(storyIdentity("a.lua", "x").digest.size(), 16u);
}

TEST_F(SaveFiles, ASaveKeepsItsPlaceTimeFirstLineAndStory) {
    writeSlot(3, info("10_3"), picture);
    const std::optional<SaveInfo> read = readSlot(3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->location, "10_3");
    EXPECT_EQ(read->savedAt, "2026-12-20 17:30:05");
    EXPECT_EQ(read->firstLine, U"はじめの行");
    EXPECT_EQ(read->story.name, "story.lua");
    // The name "x" differs from the saved "story.lua" on purpose, since the digest comes from the
    // text alone.
    EXPECT_EQ(read->story.digest, storyIdentity("x", "message('a')").digest);
    // The number before ".png" counts the slot's thumbnails: the first save gets 1, the next one
    // 2.
    EXPECT_EQ(read->picture, "save/_0003.1.png");
    // A PNG file has these three letters at bytes 1 to 3 of its signature.
    EXPECT_EQ(testing_support::readFile(read->picture).substr(1, 3), "PNG");
    EXPECT_EQ(listing(), (std::vector<std::string>{"_0003", "_0003.1.png"})) << "no temporary file is left";
    EXPECT_FALSE(readSlot(4)) << "an empty slot";
}

// The page the reader was on is kept, counted from 1 in the record; a record written
// before the page was kept is on the first page, and a page that is no page is an error.
TEST_F(SaveFiles, ASaveKeepsItsPageAndARecordWithoutOneIsOnTheFirst) {
    SaveInfo onPage = info("_4");
    onPage.page = 2;
    writeSlot(1, onPage, picture);
    EXPECT_NE(testing_support::readFile("save/_0001").find("\npage: 3\n"), std::string::npos);
    EXPECT_EQ(readSlot(1)->page, 2u);
    onPage.page = maximumPage;
    EXPECT_THROW(writeSlot(1, onPage, picture), moriva::Error);
    EXPECT_EQ(readSlot(1)->page, 2u) << "the slot as it was";

    const std::string before = "location: _4\npicture: _0001.1.png\n";
    EXPECT_EQ(readSaveRecord(before, 1).page, 0u);
    EXPECT_EQ(readSaveRecord("_4", 1).page, 0u) << "a bare location";
    EXPECT_EQ(readSaveRecord(before + "page: 1000000\n", 1).page, 999999u);
    for (const char* page : {"0", "-1", "2x", "", "1000001", "99999999999", "0x10"}) {
        EXPECT_EQ(testing_support::errorOf([&] { readSaveRecord(before + "page: " + page + "\n", 1); }),
                  "save/_0001: page \"" + std::string(page) + "\" is not a page from 1 to 1000000")
            << page;
    }
}

TEST_F(SaveFiles, ALineThatWouldBreakTheRecordIsKeptOnItsLine) {
    writeSlot(0, info("_0", U"one\nmessage: two\\"), picture);
    // The line feed has become a space and the closing backslash is gone, so "message:" cannot
    // start a field of its own.
    EXPECT_EQ(readSlot(0)->firstLine, U"one message: two");
}

TEST_F(SaveFiles, OverwritingReplacesTheThumbnailUnderANewNameAndDropsTheOld) {
    writeSlot(0, info("_1"), picture);
    writeSlot(0, info("_2"), picture);
    EXPECT_EQ(readSlot(0)->location, "_2");
    // The first save's _0000.1.png is gone. The new name lets the old record and its thumbnail
    // stay a matching pair until the new record is in place.
    EXPECT_EQ(listing(), (std::vector<std::string>{"_0000", "_0000.2.png"}));
}

// A save cut off before its record is renamed into place leaves the old slot whole; the
// thumbnail it left is swept away once it is old enough not to be another player's.
TEST_F(SaveFiles, ACutOffSaveLeavesTheOldSlotWholeAndItsStraysAreSwept) {
    writeSlot(0, info("_1"), picture);
    std::filesystem::copy_file("save/_0000.1.png", "save/_0000.2.png");  // the new thumbnail
    testing_support::writeFile("save/_0000.Ab3dEf", "location: _2");    // the unrenamed record
    testing_support::writeFile("save/notes.txt", "the reader's own");
    // The record still names thumbnail 1, so the copied thumbnail 2 has no effect on what is read.
    EXPECT_EQ(readSlot(0)->location, "_1");
    EXPECT_EQ(readSlot(0)->picture, "save/_0000.1.png");
    // Called for its side effect: listing the slots is what sweeps strays.
    listSlots();
    // The five are the record, its thumbnail, the two strays and notes.txt.
    EXPECT_EQ(listing().size(), 5u) << "young strays stay: they may be a save being written";
    age("save/_0000.2.png");
    age("save/_0000.Ab3dEf");
    listSlots();
    EXPECT_EQ(listing(), (std::vector<std::string>{"_0000", "_0000.1.png", "notes.txt"}));
}

TEST_F(SaveFiles, ASaveThatCannotBeWrittenFailsAndLeavesTheSlotAsItWas) {
    writeSlot(0, info("_1"), picture);
    EXPECT_THROW(writeSlot(0, info("_2"), std::vector<uint32_t>(10)), moriva::Error) << "a short thumbnail";
    // A file cannot be renamed onto a directory, so this save fails at its last step, after the
    // picture was accepted. The final listing shows that no thumbnail of slot 1 stays behind.
    std::filesystem::create_directories("save/_0001/inside");  // the record cannot take its place
    EXPECT_THROW(writeSlot(1, info("_2"), picture), moriva::Error);
    EXPECT_EQ(readSlot(0)->location, "_1");
    EXPECT_EQ(listing(), (std::vector<std::string>{"_0000", "_0000.1.png", "_0001"}));
}

TEST_F(SaveFiles, DeletingEmptiesTheSlotAndRemovesBothFiles) {
    writeSlot(5, info("_1"), picture);
    deleteSlot(5);
    deleteSlot(6);  // already empty
    EXPECT_FALSE(readSlot(5));
    // Only the files go: the "save" folder itself remains, or listing() would throw.
    EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(SaveFiles, AnEarlierPlayersSaveReadsWithItsThumbnailBesideIt) {
    std::filesystem::create_directories("save");
    // The older form is the bare location with no field names, and its thumbnail has no number.
    testing_support::writeFile("save/_0002", "10_3");
    testing_support::writeFile("save/_0002.png", "png");
    const std::optional<SaveInfo> read = readSlot(2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->location, "10_3");
    EXPECT_EQ(read->picture, "save/_0002.png");
    EXPECT_EQ(read->story.name, "");
    // The record holds no time, so one is made in the same 19-character form as "2026-12-20
    // 17:30:05".
    EXPECT_EQ(read->savedAt.size(), 19u) << "the file's time";
    // Made old enough to be swept, so that its survival below is not owed to its youth.
    age("save/_0002.png");
    listSlots();
    EXPECT_EQ(listing(), (std::vector<std::string>{"_0002", "_0002.png"})) << "its thumbnail is no stray";
}

TEST_F(SaveFiles, ADamagedRecordIsAnErrorAndListsAsAnEmptySlot) {
    std::filesystem::create_directories("save");
    // In turn: a malformed location, no picture, a picture outside the folder, the picture of
    // another slot, and bare text that is no location.
    const char* records[] = {"location: nowhere\npicture: _0000.1.png\n", "location: _1\n",
                             "location: _1\npicture: ../../etc/passwd\n", "location: _1\npicture: _0001.1.png\n",
                             "not a location"};
    for (const char* record : records) {
        testing_support::writeFile("save/_0000", record);
        EXPECT_THROW(readSlot(0), moriva::Error) << record;
        // The same record that makes readSlot throw only empties its entry here, so one damaged
        // slot does not stop the listing.
        EXPECT_FALSE(listSlots()[0]) << record;
    }
    writeSlot(0, info("_1"), picture);
    EXPECT_EQ(readSlot(0)->location, "_1") << "a save replaces it";
}

TEST_F(SaveFiles, TheNewestSlotIsTheLastWritten) {
    // No "save" folder exists yet, and that counts as having no saves.
    EXPECT_EQ(newestSlot(), std::nullopt);
    writeSlot(7, info("_1"), picture);
    writeSlot(2, info("_1"), picture);
    // The two saves may fall within the clock's resolution, so slot 7 is set three seconds back.
    // The answer then rests on the files' times, not on slot numbers or luck.
    std::filesystem::last_write_time("save/_0007",
                                     std::filesystem::last_write_time("save/_0002") - std::chrono::seconds(3));
    EXPECT_EQ(newestSlot(), 2u);
    writeSlot(autoSlot, info("_1"), picture);
    EXPECT_EQ(newestSlot(), autoSlot);
}

// Two hundred saves and deletions in random slots: the directory holds exactly the slots
// that are in use, each with its one thumbnail, and nothing else.
TEST_F(SaveFiles, TwoHundredSavesAndDeletionsLeaveExactlyTheSlotsInUse) {
    // A fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::mt19937 random(23);
    std::vector<bool> used(slotCount);
    for (int step = 0; step < 200; ++step) {
        // Just 12 slots for 200 steps, so that slots are overwritten, emptied and filled again
        // many times. About one step in three deletes, at times from a slot that is already empty.
        const uint32_t slot = random() % 12;
        if (random() % 3 == 0) {
            deleteSlot(slot);
            used[slot] = false;
        } else {
            writeSlot(slot, info("_" + std::to_string(step)), picture);
            used[slot] = true;
        }
    }
    const std::vector<std::optional<SaveInfo>> slots = listSlots();
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < slotCount; ++i) {
        EXPECT_EQ(slots[i].has_value(), used[i]) << i;
        if (!used[i]) continue;
        // Cuts off the five characters of "save/", as listing() gives bare file names.
        expected.push_back(saveFileName(i).substr(5));
        expected.push_back(slots[i]->picture.substr(5));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
}

// A folder that cannot take a save is no error of the listing: it holds no saves, and a
// save into it fails with an `Error` (the window shows the failure banner then). Both used
// to fail with a std::filesystem error, which ended the window thread.
TEST_F(SaveFiles, AFolderThatCannotTakeASaveListsNoneAndASaveIntoItIsAnError) {
    const struct {
        const char* what;
        void (*make)();
    } cases[] = {
        {"\"save\" is a plain file", [] { testing_support::writeFile("save", "not a folder"); }},
        {"\"save\" is a link to nowhere", [] { std::filesystem::create_symlink("gone/save", "save"); }},
        {"the story folder has gone", [] {
             // Leaves the process inside a directory that no longer exists, where relative paths
             // lead nowhere.
             std::filesystem::create_directory("story");
             std::filesystem::current_path("story");
             std::filesystem::remove("../story");
         }},
    };
    for (const auto& c : cases) {
        // The order matters: a case may have moved the working directory, and "save" is relative
        // to it. Where "save" is a link, remove_all takes the link itself and does not follow it.
        std::filesystem::current_path(dir_.path());
        std::filesystem::remove_all("save");
        c.make();
        std::vector<std::optional<SaveInfo>> slots;
        EXPECT_NO_THROW(slots = listSlots()) << c.what;
        // Even then the list has an entry for each slot, all of them empty.
        EXPECT_EQ(std::count(slots.begin(), slots.end(), std::nullopt), static_cast<long>(slotCount)) << c.what;
        // The picture has its full size, so the error can only come from the folder.
        EXPECT_THROW(writeSlot(0, SaveInfo{"_1", "", U"", {}, {}}, std::vector<uint32_t>(256 * 256)), moriva::Error)
            << c.what;
    }
    std::filesystem::current_path(dir_.path());
}

TEST(Thumbnail, SamplesTheNearestSourcePixel) {
    const uint32_t width = 800, height = 600;
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
    // Each pixel holds its own position, y in the upper 16 bits and x in the lower, so a sampled
    // value tells where it was taken from.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) picture[y * width + x] = y << 16 | x;
    const std::vector<uint32_t> pixels = thumbnail(picture, width, height);
    ASSERT_EQ(pixels.size(), 256u * 256u);
    // Target pixel (i, j) takes source column 800 * i / 256 and row 600 * j / 256, both rounded
    // down. For i = 77 that is 61600 / 256, column 240; for j = 100 it is 60000 / 256, row 234.
    // The last target column, 255, takes column 796, inside the 800.
    for (uint32_t j : {0u, 1u, 100u, 255u})
        for (uint32_t i : {0u, 1u, 77u, 255u})
            EXPECT_EQ(pixels[j * 256 + i], ((600 * j) >> 8) << 16 | ((800 * i) >> 8)) << j << " " << i;
    // Ten pixels do not match 800 by 600, so the size is checked before sampling.
    EXPECT_THROW(thumbnail(std::vector<uint32_t>(10), width, height), moriva::Error);
}
