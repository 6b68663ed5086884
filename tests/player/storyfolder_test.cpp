// A story in a folder of its own: the player reads the story's files from the script's
// folder and its own data (configuration, shaders, toon ramp) from its installation or the
// build tree, and a story never reads outside its folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "playerprocess.h"

using namespace playertest;

namespace fs = std::filesystem;

namespace {

// Only runs the player and reads its trace; no X input.
class StoryFolderTest : public ::testing::Test {};
// Moves the X pointer (it looks the window up and focuses it).
class StoryFolderInputTest : public ::testing::Test {};

std::string outside(const std::string& line, const std::string& name) {
    return "story/s.lua:" + line + ": \"" + name +
           "\" is outside the story's folder: a story reads only the files in its own folder, so name it from "
           "there, without \"..\", a leading \"/\" or a link leading out\n";
}

}  // namespace

TEST_F(StoryFolderTest, AStoryReadsOnlyInsideItsOwnFolder) {
    const bool model = stageHasModel();
    const std::string elsewhere = stageDirectory() + "/test0.png";
    const struct {
        const char* what;
        std::string script;
        std::string err;
    } cases[] = {
        {"a picture one step up", "message(\"x\")\nbackground(\"../test0.png\")\n", outside("2", "../test0.png")},
        {"a picture by its absolute path", "background(\"" + elsewhere + "\")\n", outside("1", elsewhere)},
        {"a package one step up", "model(\"m\", \"../test.mrv\")\n", outside("1", "../test.mrv")},
        {"an effect from the system", "effect(\"/etc/passwd\", 4, 0, 0, 0.5, 0.5)\n", outside("1", "/etc/passwd")},
        {"a link leading out", "background(\"link.png\")\n", outside("1", "link.png")},
        {"a step out and back in", "background(\"../story/own.png\")\n", outside("1", "../story/own.png")},
        {"a missing picture", "background(\"nothing.png\")\n",
         "story/s.lua:1: \"nothing.png\" is missing: put it in the story's folder (names are taken from there)\n"},
        {"a missing package", "model(\"m\", \"nobody.mrv\")\n",
         "story/s.lua:1: \"nobody.mrv\" is missing: put it in the story's folder (names are taken from there)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!model && c.script.find(".mrv") != std::string::npos) continue;
        PlayerProcess player;
        fs::create_directory(player.file("story"));
        fs::copy_file(player.file("test1.png"), player.file("story/own.png"));
        fs::create_symlink(player.file("test0.png"), player.file("story/link.png"));
        testing_support::writeFile(player.file("story/s.lua"), c.script);
        player.launch({"story/s.lua"});
        EXPECT_EQ(player.closeErrorScreen(), 1);
        EXPECT_EQ(player.err(), c.err);
    }
}

// Started from another folder, the story reads its picture, its package and its saves in
// its own folder, and the player's data from the build tree: the story's folder holds
// nothing else.
TEST_F(StoryFolderTest, AStoryInAnotherFolderReadsItsOwnFiles) {
    if (!stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    PlayerProcess player;
    fs::create_directory(player.file("story"));
    fs::rename(player.file("test1.png"), player.file("story/own.png"));
    fs::rename(player.file("test.mrv"), player.file("story/mia.mrv"));
    testing_support::writeFile(player.file("story/s.lua"),
                               "background(\"own.png\")\nlocal mia = model(\"mia\", \"mia.mrv\")\n"
                               "message(\"mine\")\nwait()\n");
    player.launch({"story/s.lua"});
    EXPECT_TRUE(player.await("wait _0 mine")) << player.out() << player.err();
    player.signal(SIGTERM);
    EXPECT_EQ(player.wait(), 0) << player.err();
    EXPECT_EQ(player.err(), "waitInput\n");
}

// The whole way of a new author: install, convert a model in its own folder, write a
// story beside one picture and the package, play it from outside the build tree.
TEST_F(StoryFolderInputTest, AFreshFolderPlaysAfterInstall) {
    testing_support::TempDir prefix, models;
    const auto installed =
        testing_support::runProgram({"/usr/bin/cmake", "--install", MORIVA_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    for (const char* file : {"bin/tomoriva", "bin/player", "bin/viewmodel", "lib/libClassLib.so", "share/moriva/init.rj",
                             "share/moriva/input.rj", "share/moriva/toonbase.png", "share/moriva/toon.vert",
                             "share/moriva/smesh_toon.frag", "share/moriva/effect.zip"})
        EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;

    // The converter, run where the model is.
    for (const char* name : {"character.mqo", "character.mkm", "character_face.png", "character_shirt.png"})
        fs::copy_file(std::string(MORIVA_SOURCE_DIR "/assets/") + name, models.file(name));
    const auto converted = testing_support::runProgram(
        {prefix.file("bin/tomoriva"), "character.mqo", "character.mkm"}, "\n", models.path().string());
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;

    PlayerProcess player(PlayerProcess::Empty{}, prefix.file("bin/player"));
    fs::copy_file(models.file("character.mrv"), player.file("mia.mrv"));
    fs::copy_file(stageDirectory() + "/test0.png", player.file("room.png"));
    testing_support::writeFile(player.file("story.lua"),
                               "background(\"room.png\")\nlocal mia = model(\"mia\", \"mia.mrv\")\nmia:place(0)\n"
                               "mia:play(1)\nmessage(\"Hello from a folder of its own\")\nwait()\n");
    ASSERT_TRUE(player.start({"story.lua"}, "wait _0 Hello from a folder of its own")) << player.out() << player.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const xgrab::Picture picture = player.shot("fresh-folder");
    // The picture fills the corner, and the model stands in the middle above the message
    // area, where the picture alone would show its own colour.
    const zektest::Rgba corner = pixel(picture, 20, 20);
    EXPECT_GT(int(corner.r) + corner.g + corner.b, 60);
    const Blob mia = blobOf(picture, corner, 60, 330, 40);
    EXPECT_GT(mia.count, 2000);
    EXPECT_NEAR(mia.centreX, 400, 60);
    player.requestClose();
    EXPECT_EQ(player.wait(), 0);
    // The closed window ends the story at its wait, as always.
    EXPECT_EQ(player.err(), "waitInput\n");
}
