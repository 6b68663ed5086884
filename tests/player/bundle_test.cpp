// `player --bundle`, end to end: the sample story bundled, unpacked into a root file system
// that has only Debian's base system and the X and GL client libraries, and played there
// by its launcher on the test's X display, with real X input: to a wait, saved, quit,
// started again and loaded. The reader's data must live in the reader's data folder of
// that system, never in the story.
//
// The root is made once with debootstrap (the same release as this system) and kept in
// MORIVA_TEST_ROOT (/var/cache/moriva/testroot-<release> by default); where it cannot be
// made (not root, no debootstrap, no archive to fetch from) the test says so and is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "playerprocess.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using playertest::PlayerProcess;
using testing_support::runProgram;

std::string release() {
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VERSION_CODENAME=", 0) == 0) return line.substr(17);
    return {};
}

// The root, made when missing; empty with `why` set where it cannot be.
fs::path testRoot(std::string& why) {
    if (::geteuid() != 0) return why = "making a root file system needs root", fs::path();
    if (!fs::exists("/usr/sbin/debootstrap")) return why = "debootstrap is not installed", fs::path();
    const std::string codename = release();
    if (codename.empty()) return why = "/etc/os-release names no release", fs::path();
    const char* given = std::getenv("MORIVA_TEST_ROOT");
    const fs::path root = given != nullptr ? fs::path(given) : fs::path("/var/cache/moriva/testroot-" + codename);
    fs::create_directories(root.parent_path());
    // One test at a time makes it; the others wait and take it.
    const int lock = ::open((root.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return why = "cannot lock " + root.string(), fs::path();
    const fs::path made = root / ".made";
    if (!fs::exists(made)) {
        const fs::path partial = root.string() + ".partial";
        fs::remove_all(partial);
        fs::remove_all(root);
        const auto r = runProgram({"/usr/sbin/debootstrap", "--variant=minbase",
                                   "--include=xvfb,xauth,libgl1,libgl1-mesa-dri", codename, partial.string(),
                                   "http://deb.debian.org/debian"});
        if (r.status != 0) {
            fs::remove_all(partial);
            ::close(lock);
            return why = "debootstrap failed: " + r.err.substr(0, 400), fs::path();
        }
        fs::rename(partial, root);
        std::ofstream(made) << codename << "\n";
    }
    ::close(lock);
    return root;
}

// A bundle that cannot be made leaves nothing behind and says why.
TEST(BundleTest, RefusesAndMakesNothing) {
    const struct {
        const char* name;
        const char* storyRj;  // nullptr: none
        const char* script;
        const char* out;      // relative to the work folder
        const char* error;
    } cases[] = {
        {"no story.rj", nullptr, "message(\"Hi\") wait()\n", "out", "story.rj\" is missing"},
        {"a bad id", "id: a/b\nname: S\n", "message(\"Hi\") wait()\n", "out", "is not a plain name"},
        {"a fault", "id: s\nname: S\n", "background(\"nowhere.png\") message(\"Hi\") wait()\n", "out",
         "the bundle is not made: the check of \"story.lua\" found faults"},
        {"another story's id", "id: taken\nname: S\n", "message(\"Hi\") wait()\n", "out",
         "the id \"taken\" is the story \"Other\"'s already"},
        {"a place inside the story", "id: s\nname: S\n", "message(\"Hi\") wait()\n", "story/out",
         "lies inside the story's folder"},
        {"a place that exists", "id: s\nname: S\n", "message(\"Hi\") wait()\n", "story", "exists already"},
    };
    for (const auto& c : cases) {
        testing_support::TempDir work;
        const fs::path story = work.path() / "story";
        fs::create_directories(story);
        testing_support::writeFile((story / "story.lua").string(), c.script);
        if (c.storyRj) testing_support::writeFile((story / "story.rj").string(), c.storyRj);
        const fs::path data = work.path() / "data";
        fs::create_directories(data / "moriva" / "taken");
        testing_support::writeFile((data / "moriva" / "taken" / "story.rj").string(), "id: taken\nname: Other\n");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        const fs::path out = work.path() / c.out;
        const auto r = runProgram({PLAYER_PATH, "--bundle", story.string(), out.string()});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
        if (std::string(c.out) != "story") {
            EXPECT_FALSE(fs::exists(out)) << c.name;
        }
        EXPECT_FALSE(fs::exists(out.string() + ".tar.gz")) << c.name;
        EXPECT_FALSE(fs::exists(out.string() + ".partial")) << c.name;
    }
    ::unsetenv("XDG_DATA_HOME");
}

// A package older than the model and motion of its name is made again into the bundle
// (the author's own stays as it is), and one whose model does not convert makes no bundle.
TEST(BundleTest, APackageOlderThanItsModelIsConvertedAgain) {
    if (!playertest::stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    for (const bool converts : {true, false}) {
        SCOPED_TRACE(converts ? "the model converts" : "the model does not convert");
        testing_support::TempDir work;
        const fs::path story = work.path() / "story";
        fs::copy(playertest::stageDirectory(), story, fs::copy_options::recursive);
        fs::remove_all(story / "save");
        testing_support::writeFile((story / "story.rj").string(), "id: stale\nname: Stale\nscript: sample.lua\n");
        // An old package, then the model and motion it is made from, later.
        testing_support::writeFile((story / "test.mrv").string(), "an old package");
        fs::last_write_time(story / "test.mrv", fs::file_time_type::clock::now() - std::chrono::hours(1));
        const fs::path assets = fs::path(MORIVA_SOURCE_DIR) / "assets";
        for (const char* file : {"character_face.png", "character_shirt.png"}) fs::copy_file(assets / file, story / file);
        if (converts) fs::copy_file(assets / "character.mqo", story / "test.mqo");
        else testing_support::writeFile((story / "test.mqo").string(), "not a model");
        fs::copy_file(assets / "character.mkm", story / "test.mkm");
        ::setenv("XDG_DATA_HOME", (work.path() / "data").c_str(), 1);
        const fs::path out = work.path() / "out";
        const auto r = runProgram({PLAYER_PATH, "--bundle", story.string(), out.string()});
        ::unsetenv("XDG_DATA_HOME");
        EXPECT_NE(r.out.find("converting \"test.mqo/.mkm\" again: it is newer than its package"), std::string::npos)
            << r.out;
        EXPECT_EQ(testing_support::readFile((story / "test.mrv").string()), "an old package");
        if (converts) {
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(testing_support::readFile((out / "story" / "test.mrv").string()) ==
                        testing_support::readFile(playertest::stageDirectory() + "/test.mrv"));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("the bundle is not made: \"test.mqo\" does not convert: "), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
            EXPECT_FALSE(fs::exists(out.string() + ".partial"));
        }
    }
}

class BundleInputTest : public ::testing::Test {};

TEST_F(BundleInputTest, TheSampleStoryPlaysSavesAndLoadsInABareSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a bundle carries the main build's player";
#endif
    if (!playertest::stageHasModel()) GTEST_SKIP() << "the stage has no test.mrv";
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::string why;
    const fs::path root = testRoot(why);
    if (root.empty()) GTEST_SKIP() << "no root file system for the bundle: " << why;

    // The author's story folder: the sample story with its id, and saves of its own that
    // the bundle leaves out.
    testing_support::TempDir work;
    const fs::path story = work.path() / "sample";
    fs::copy(playertest::stageDirectory(), story, fs::copy_options::recursive);
    fs::remove_all(story / "save");
    fs::remove(story / "test.lua");
    testing_support::writeFile((story / "story.rj").string(),
                               "id: moriva-bundle-test\nname: Mia on the Hill\nversion: 1.2\nauthor: Moriva\n"
                               "script: sample.lua\n");
    fs::create_directories(story / "save");
    testing_support::writeFile((story / "save" / "_0000").string(), "an author's own save\n");
    const fs::path out = work.path() / "mia";
    ::setenv("XDG_DATA_HOME", (work.path() / "authordata").c_str(), 1);
    const auto made = runProgram({PLAYER_PATH, "--bundle", story.string(), out.string()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("sample.lua: 0 faults"), std::string::npos) << made.out;
    ASSERT_TRUE(fs::exists(out.string() + ".tar.gz"));
    EXPECT_FALSE(fs::exists(out / "story" / "save"));
    EXPECT_TRUE(fs::exists(out / "lib" / "libSDL-1.2.so.0"));
    EXPECT_FALSE(fs::exists(out / "lib" / "libGL.so.1"));
    EXPECT_FALSE(fs::exists(out / "lib" / "libc.so.6"));

    // Unpacked where a reader would, in the bare system; the reader's data starts empty.
    const std::string place = "/opt/moriva-bundle-test-" + std::to_string(::getpid());
    const fs::path unpacked = root / place.substr(1);
    const fs::path data = root / "root/.local/share/moriva/moriva-bundle-test";
    fs::remove_all(data);
    fs::create_directories(unpacked);
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{unpacked};
    const auto unpack = runProgram({"/usr/bin/tar", "-xzf", out.string() + ".tar.gz", "-C", unpacked.string()});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    // The display's socket and its key, as a reader's session has them.
    std::string xauthority;
    if (const char* key = std::getenv("XAUTHORITY"); key != nullptr && fs::exists(key)) {
        xauthority = place + "/Xauthority";
        fs::copy_file(key, root / xauthority.substr(1));
    }
    // The mounts live in a namespace of the run's own and go with it; every step execs
    // the next, so the player keeps the pid the test looks its window up by.
    const std::string launch =
        "mount --make-rprivate / && mount -t proc proc \"$1/proc\" && mount --bind /dev \"$1/dev\" && "
        "mkdir -p \"$1/tmp/.X11-unix\" && mount --bind /tmp/.X11-unix \"$1/tmp/.X11-unix\" && "
        "exec chroot \"$1\" /usr/bin/env -i HOME=/root DISPLAY=\"$2\" XAUTHORITY=\"$3\" MORIVA_TRACE=1 "
        "SDL_AUDIODRIVER=dummy \"$4/mia/play\"";
    const std::vector<std::string> arguments{"-m", "/bin/sh", "-c", launch, "sh", root.string(), display,
                                             xauthority, place};
    const std::string wait = "wait _2 Someone comes up the path.";

    PlayerProcess first(PlayerProcess::Empty{}, "/usr/bin/unshare");
    ASSERT_TRUE(first.start(arguments, "title")) << first.out() << first.err();
    // The story's name in the window's title bar.
    EXPECT_EQ(runProgram({"/usr/bin/xdotool", "getwindowname", first.windowId()}).out, "Mia on the Hill 1.2 (Moriva)\n");
    usleep(300000);  // the title's first frame
    first.clickTitle(0);
    ASSERT_TRUE(first.await("wait _0 A sunny morning on the hill.")) << first.out() << first.err();
    for (const char* line : {"page _1 1/3", "page _1 2/3", "page _1 3/3", wait.c_str()}) {
        first.next();
        ASSERT_TRUE(first.await(line)) << first.out();
    }
    first.key("key", "F5");
    ASSERT_TRUE(first.await("banner _0101にsaveしました"))
        << first.out() << first.err();
    const xgrab::Picture saved = first.shot("bundle-saved");
    first.requestClose();
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_TRUE(fs::exists(data / "_0101"));
    EXPECT_FALSE(fs::exists(unpacked / "mia" / "story" / "save"));

    PlayerProcess second(PlayerProcess::Empty{}, "/usr/bin/unshare");
    ASSERT_TRUE(second.start(arguments, "title")) << second.out() << second.err();
    usleep(300000);
    second.clickTitle(0);
    ASSERT_TRUE(second.await("wait _0 A sunny morning on the hill.")) << second.out();
    second.key("key", "F9");
    ASSERT_TRUE(second.await("banner loadしました")) << second.out() << second.err();
    ASSERT_TRUE(second.await(wait)) << second.out();
    // The message shows again once the load has drawn: the white of its glyphs, in words
    // between where the character stood when it was saved and where it stands now.
    const auto band = [](const xgrab::Picture& p) {
        std::vector<bool> glyphs;
        for (uint32_t y = 420; y < 450; ++y)
            for (uint32_t x = 250; x < 360; ++x) {
                const uint32_t c = p.pixels[y * p.width + x];
                glyphs.push_back((c & 0xff) > 200 && ((c >> 8) & 0xff) > 200 && ((c >> 16) & 0xff) > 200);
            }
        return glyphs;
    };
    const std::vector<bool> message = band(saved);
    ASSERT_GT(std::count(message.begin(), message.end(), true), 50);
    EXPECT_TRUE(zektest::eventually([&] { return band(second.shot()) == message; }));
    second.shot("bundle-loaded");
    second.requestClose();
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_FALSE(fs::exists(unpacked / "mia" / "story" / "save"));
    fs::remove_all(data);
}

}  // namespace
