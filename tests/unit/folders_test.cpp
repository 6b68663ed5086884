// Names a story gives are taken from its folder (the working directory) and never reach
// out of it; the player's own files come from the data folder where the story has none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "base/folders.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string outside(const std::string& name) {
    return "\"" + name +
           "\" is outside the story's folder: a story reads only the files in its own folder, so name it from "
           "there, without \"..\", a leading \"/\" or a link leading out";
}

// A story folder inside a temporary folder (which holds files beside the story's), made
// the working directory, and a data folder; both are put back afterwards.
class StoryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        previous_ = fs::current_path();
        fs::create_directories(root_.path() / "story" / "pictures");
        fs::create_directories(root_.path() / "data");
        writeFile(root_.file("secret.png"), "beside the story");
        writeFile(root_.file("story/own.png"), "the story's");
        writeFile(root_.file("story/pictures/a.png"), "the story's");
        writeFile(root_.file("story/toonbase.png"), "the story's own ramp");
        writeFile(root_.file("data/toonbase.png"), "the player's ramp");
        writeFile(root_.file("data/toon.vert"), "the player's shader");
        writeFile(root_.file("data/effect.zip"), "the player's archive");
        fs::create_symlink(root_.path() / "secret.png", root_.path() / "story" / "link.png");
        fs::create_symlink(root_.path(), root_.path() / "story" / "up");
        fs::create_symlink("pictures/a.png", root_.path() / "story" / "inside.png");
        fs::current_path(root_.path() / "story");
        setDataFolder(root_.file("data"));
    }
    void TearDown() override {
        setDataFolder({});
        std::filesystem::current_path(previous_);
    }
    std::string data(const std::string& name) const { return root_.file("data/" + name); }

    TempDir root_;
    std::filesystem::path previous_;
};

}  // namespace

TEST_F(StoryFolder, AStoryNameLeavingTheFolderIsAnErrorNamingIt) {
    const std::string absolute = root_.file("secret.png");
    for (const std::string& name : {std::string("../secret.png"), std::string("pictures/../../secret.png"), absolute,
                                    std::string("/etc/passwd"), std::string("link.png"), std::string("up/secret.png"),
                                    std::string("up/nothing.png"), std::string("../test.mrv\\texture[0][0]")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { storyFile(name); }), outside(name));
        EXPECT_EQ(errorOf([&] { existingStoryFile(name); }), outside(name));
    }
    EXPECT_EQ(errorOf([&] { storyFile(""); }), "a file name is empty: name a file in the story's folder");
    EXPECT_EQ(errorOf([&] { storyFile(std::string("own.png\0/etc", 12)); }), "a file name holds a NUL character");
}

TEST_F(StoryFolder, TheStorysFolderWinsAndThePlayersDataFillsIn) {
    const struct {
        std::string name, path;
    } cases[] = {
        {"own.png", "own.png"},
        {"pictures/a.png", "pictures/a.png"},
        {"./own.png", "./own.png"},
        {"inside.png", "inside.png"},  // a link that stays inside
        {"toonbase.png", "toonbase.png"},
        {"toon.vert", data("toon.vert")},
        {"effect.zip\\vertex_buffer", data("effect.zip") + "\\vertex_buffer"},
        {"missing.png", "missing.png"},  // for its reader to report
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storyFile(c.name), c.path);
        EXPECT_EQ(ownFile(c.name), c.path);
    }
    EXPECT_EQ(errorOf([] { existingStoryFile("missing.png"); }),
              "\"missing.png\" is missing: put it in the story's folder (names are taken from there)");
    EXPECT_EQ(existingStoryFile("toon.vert"), data("toon.vert"));
    // The player's own names are fixed; they need no confinement.
    EXPECT_EQ(ownFile("../secret.png"), "../secret.png");
    setDataFolder({});
    EXPECT_EQ(ownFile("toon.vert"), "toon.vert");
}
