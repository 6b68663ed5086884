// The save files on disk: names, the newest save, writing the next one, the thumbnail.
#include <gtest/gtest.h>

#include <filesystem>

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

TEST_F(SaveFiles, NewestSaveIsReadFromTheSortedListing) {
    EXPECT_EQ(highestSaveIndex("x"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory("save")) << "made when missing";
    EXPECT_EQ(highestSaveIndex("x"), std::nullopt) << "empty";
    saves(0, 4);
    EXPECT_EQ(highestSaveIndex("x"), 4u);
    saves(10, 12);  // "_0010" sorts after "_0004.png"
    EXPECT_EQ(highestSaveIndex("x"), 12u);
}

TEST_F(SaveFiles, LoneEntryIsTheNewestSaveWhicheverFileItIs) {
    for (const char* entry : {"_0003", "_0003.png"}) {
        std::filesystem::remove_all("save");
        entries({entry});
        EXPECT_EQ(highestSaveIndex("x"), 3u) << entry;
    }
}

TEST_F(SaveFiles, AnythingElseBeforeTheLastEntryFailsWithTheGivenText) {
    const std::vector<std::vector<std::string>> listings = {
        {"_0001", "_0001.png", "notes.txt"},  // second to last: an image
        {"_0001", "_0001.png", "_01", "_01.png"},
        {"_0100", "_0100.png"},  // beyond the hundred slots
        {"notes"},
    };
    for (const auto& listing : listings) {
        std::filesystem::remove_all("save");
        entries(listing);
        EXPECT_EQ(errorOf([] { highestSaveIndex("loadできない"); }), "loadできない") << listing.front();
    }
}

TEST_F(SaveFiles, SaveWritesTheLocationTextAloneUnderTheNextIndex) {
    EXPECT_EQ(writeSave("10_3"), "save/_0000");
    EXPECT_EQ(testing_support::readFile("save/_0000"), "10_3");
    saves(0, 4);
    EXPECT_EQ(writeSave("_2"), "save/_0005");
    EXPECT_EQ(testing_support::readFile("save/_0005"), "_2");
}

TEST_F(SaveFiles, SaveFailsWhenTheHundredSlotsAreFull) {
    saves(99, 99);
    EXPECT_EQ(errorOf([] { writeSave("_0"); }), "saveできない");
    std::filesystem::remove_all("save");
    entries({"_0099.png"});  // a lone thumbnail of the last slot: no slot after it
    EXPECT_EQ(errorOf([] { writeSave("_0"); }), "saveできない");
    std::filesystem::remove_all("save");
    entries({"_0001", "_0001.png", "notes.txt"});
    EXPECT_EQ(errorOf([] { writeSave("_0"); }), "saveできない");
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
