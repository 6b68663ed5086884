// The save files on disk: names, the newest save, writing the next one, the thumbnail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "error.h"
#include "png.h"
#include "support.h"

using namespace player;
using testing_support::TempDir;

namespace {

// A fresh working directory for each test.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    void entries(const std::vector<std::string>& names) {
        std::filesystem::create_directories("save");
        for (const std::string& name : names) testing_support::writeFile("save/" + name, "_0");
    }
    void saves(uint32_t first, uint32_t last) {
        for (uint32_t i = first; i <= last; ++i) {
            const std::string name = saveFileName(i).substr(5);
            entries({name, name + ".png"});
        }
    }

    TempDir dir_;
    std::filesystem::path previous_;
};

template <class Call>
std::string errorOf(Call call) {
    try {
        call();
    } catch (const moriva::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(SaveFileName, FourDigitsAfterAnUnderscore) {
    EXPECT_EQ(saveFileName(0), "save/_0000");
    EXPECT_EQ(saveFileName(3), "save/_0003");
    EXPECT_EQ(saveFileName(99), "save/_0099");
}

TEST_F(SaveFiles, NewestSaveIsTheHighestIndex) {
    EXPECT_EQ(highestSaveIndex(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory("save")) << "made when missing";
    EXPECT_EQ(highestSaveIndex(), std::nullopt) << "empty";
    saves(0, 4);
    EXPECT_EQ(highestSaveIndex(), 4u);
    saves(10, 12);
    EXPECT_EQ(highestSaveIndex(), 12u);
}

TEST_F(SaveFiles, LoneEntryIsTheNewestSaveWhicheverFileItIs) {
    for (const char* entry : {"_0003", "_0003.png"}) {
        std::filesystem::remove_all("save");
        entries({entry});
        EXPECT_EQ(highestSaveIndex(), 3u) << entry;
    }
}

// Anything in the directory that is not named like a save file is passed over: the
// temporary file a cut-off save leaves used to sort last and end every later save and load.
TEST_F(SaveFiles, OnlySaveFileNamesCount) {
    const struct {
        std::vector<std::string> listing;
        std::optional<uint32_t> highest;
    } cases[] = {
        {{"_0001", "_0001.png", "_0001.Xy7Qz9"}, 1},
        {{"_0001", "_0001.png", "notes.txt", "_0001.png.a1B2c3"}, 1},
        {{"_0001", "_0001.png", "_01", "_01.png", "_00012", "_0002.PNG", "0003", "_00a4", "_0005.pngx"}, 1},
        {{"_0003.png", "_0001"}, 3},
        {{"_0100", "_0100.png", "_9999"}, std::nullopt},  // beyond the hundred slots
        {{"notes"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all("save");
        entries(c.listing);
        EXPECT_EQ(highestSaveIndex(), c.highest) << c.listing.back();
        EXPECT_EQ(nextSaveName(), saveFileName(c.highest ? *c.highest + 1 : 0)) << c.listing.back();
    }
}

TEST_F(SaveFiles, ASaveWritesItsThumbnailAndLocationWholeAndNothingElse) {
    EXPECT_EQ(nextSaveName(), "save/_0000");
    writeSave("save/_0000", "10_3", std::vector<uint32_t>(256 * 256, 0xff0000ff));
    EXPECT_EQ(testing_support::readFile("save/_0000"), "10_3");
    EXPECT_EQ(testing_support::readFile("save/_0000.png").substr(1, 3), "PNG");
    std::vector<std::string> listing;
    for (const auto& entry : std::filesystem::directory_iterator("save")) listing.push_back(entry.path().filename());
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"_0000", "_0000.png"})) << "no temporary file is left";
    saves(1, 4);
    EXPECT_EQ(nextSaveName(), "save/_0005");
}

// Either file failing to be written leaves neither: a save is in the chooser whole or not
// at all, and the failure is reported rather than taken for a save.
TEST_F(SaveFiles, ASaveThatCannotBeWrittenLeavesNoFileAndFails) {
    const struct {
        const char* what;
        const char* blocking;  // a directory where a file of the save must go
        size_t thumbnailPixels;
    } cases[] = {
        {"the thumbnail cannot be written", nullptr, 0},
        {"the thumbnail cannot take its place", "_0000.png", 256 * 256},
        {"the location cannot take its place", "_0000", 256 * 256},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all("save");
        std::filesystem::create_directories("save");
        if (c.blocking) std::filesystem::create_directories(std::string("save/") + c.blocking + "/inside");
        EXPECT_NE(errorOf([&] { writeSave("save/_0000", "_1", std::vector<uint32_t>(c.thumbnailPixels)); }), "")
            << c.what;
        std::vector<std::string> listing;
        for (const auto& entry : std::filesystem::directory_iterator("save"))
            if (!std::filesystem::is_directory(entry.path())) listing.push_back(entry.path().filename());
        EXPECT_EQ(listing, std::vector<std::string>{}) << c.what;
    }
}

TEST_F(SaveFiles, SaveFailsWhenTheHundredSlotsAreFull) {
    saves(99, 99);
    EXPECT_EQ(errorOf([] { nextSaveName(); }), "saveできない");
    std::filesystem::remove_all("save");
    entries({"_0099.png"});  // a lone thumbnail of the last slot: no slot after it
    EXPECT_EQ(errorOf([] { nextSaveName(); }), "saveできない");
}

// A folder that cannot take a save is no error of the listing: it holds no saves, and the
// claim of a slot says that no save can be written (the window shows the failure banner
// then). These used to end the window thread with a std::filesystem error.
TEST_F(SaveFiles, AFolderThatCannotTakeASaveHoldsNoneAndGivesNoSlot) {
    const struct {
        const char* what;
        void (*make)();
    } cases[] = {
        {"\"save\" is a plain file", [] { testing_support::writeFile("save", "not a folder"); }},
        {"\"save\" is a link to nowhere", [] { std::filesystem::create_symlink("gone/save", "save"); }},
        {"the story folder has gone", [] {
             std::filesystem::create_directory("story");
             std::filesystem::current_path("story");
             std::filesystem::remove("../story");
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::current_path(dir_.path());
        std::filesystem::remove_all("save");
        c.make();
        std::optional<uint32_t> highest = 7;
        EXPECT_NO_THROW(highest = highestSaveIndex()) << c.what;
        EXPECT_EQ(highest, std::nullopt) << c.what;
        std::optional<std::string> slot = "unset";
        EXPECT_NO_THROW(slot = claimSaveSlot()) << c.what;
        EXPECT_EQ(slot, std::nullopt) << c.what;
    }
}

TEST_F(SaveFiles, AClaimedSlotStaysOutOfTheListingUntilItsSaveIsWholeAndIsGivenBackOnFailure) {
    saves(0, 1);
    const std::optional<std::string> claimed = claimSaveSlot();
    ASSERT_EQ(claimed, "save/_0002");
    EXPECT_FALSE(std::filesystem::exists("save/_0002")) << "no location yet: the chooser does not list it";
    EXPECT_EQ(claimSaveSlot(), "save/_0003") << "the claim holds its slot";
    releaseSaveSlot("save/_0003");
    writeSave(*claimed, "3_1", std::vector<uint32_t>(256 * 256, 0xff00ff00));
    EXPECT_EQ(testing_support::readFile("save/_0002"), "3_1");
    EXPECT_EQ(testing_support::readFile("save/_0002.png").substr(1, 3), "PNG");

    const std::optional<std::string> failing = claimSaveSlot();
    ASSERT_EQ(failing, "save/_0003");
    EXPECT_THROW(writeSave(*failing, "_1", {}), moriva::Error);  // no thumbnail to write
    EXPECT_FALSE(std::filesystem::exists("save/_0003.png")) << "the slot is given back";
    EXPECT_EQ(claimSaveSlot(), "save/_0003");
}

// Players saving into one folder at the same moment each get a slot of their own: every
// save is on disk, none written over another. (Two saves used to take the same slot, and
// the one renamed last replaced the other without a word.)
TEST_F(SaveFiles, PlayersSavingAtTheSameMomentEachGetTheirOwnSlot) {
    constexpr int players = 12;
    std::filesystem::create_directories("save");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < players; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(2);  // everyone starts when the pipe closes
            try {
                const std::optional<std::string> name = claimSaveSlot();
                if (!name) ::_exit(3);
                writeSave(*name, std::to_string(i) + "_0", std::vector<uint32_t>(256 * 256, 0xff000000u | i));
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::set<std::string> texts;
    for (uint32_t index = 0; index < players; ++index) {
        const std::string name = saveFileName(index);
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_EQ(testing_support::readFile(name + ".png").substr(1, 3), "PNG") << name;
        texts.insert(testing_support::readFile(name));
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(players)) << "each save has a slot of its own";
    EXPECT_EQ(highestSaveIndex(), players - 1u);
}

TEST(Thumbnail, SamplesTheNearestSourcePixel) {
    const uint32_t width = 800, height = 600;
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) picture[y * width + x] = y << 16 | x;
    const std::vector<uint32_t> pixels = thumbnail(picture, width, height);
    ASSERT_EQ(pixels.size(), 256u * 256u);
    for (uint32_t j : {0u, 1u, 100u, 255u})
        for (uint32_t i : {0u, 1u, 77u, 255u})
            EXPECT_EQ(pixels[j * 256 + i], ((600 * j) >> 8) << 16 | ((800 * i) >> 8)) << j << " " << i;
    EXPECT_THROW(thumbnail(std::vector<uint32_t>(10), width, height), moriva::Error);
}
