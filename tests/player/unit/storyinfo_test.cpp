// What a story says of itself ("story.rj"), where its reader's data goes, and the saves of
// an earlier player brought there once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/folders.h"
#include "saves.h"
#include "storyinfo.h"
#include "support.h"

using namespace player;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

// Gives the message of the moriva::Error that parsing throws, or an empty string when the text is
// accepted. The expected messages are all non-empty, so a bad text that slips through still fails
// its comparison.
std::string errorOf(const std::string& text) {
    try {
        parseStoryInfo(text, "story.rj");
    } catch (const moriva::Error& e) {
        return e.what();
    }
    return {};
}

TEST(StoryInfo, ReadsItsFieldsAndTitle) {
    const StoryInfo full =
        parseStoryInfo("id: mia-1\nname: Mia on the Hill\nversion: 1.2\nauthor: Ana\nscript: sample.lua\n", "s");
    EXPECT_EQ(full.id, "mia-1");
    EXPECT_EQ(full.script, "sample.lua");
    EXPECT_EQ(storyCaption(full), "Mia on the Hill 1.2 (Ana)");
    // With only the two required fields, the script falls back to "story.lua" and the caption is
    // the bare name, with no stray space or empty brackets for the absent version and author.
    const StoryInfo least = parseStoryInfo("id: x\nname: X\n", "s");
    EXPECT_EQ(least.script, "story.lua");
    EXPECT_EQ(storyCaption(least), "X");
}

TEST(StoryInfo, RefusesWhatIsNotOne) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"name: X\n", "story.rj: the field \"id\" is missing"},
        {"id: x\n", "story.rj: the field \"name\" is missing"},
        {"id: x\nname: X\nname: Y\n", "story.rj: the field \"name\" is given twice"},
        {"id: x\nname: X\ncolour: red\n", "story.rj: unknown field \"colour\""},
        {"id: x\nname: X\n%%\nid: y\nname: Y\n", "story.rj: one record is expected, not 2"},
        {"id: ../x\nname: X\n", "story.rj: the id \"../x\" is not a plain name (1 to 64 letters, digits, '.', '_' "
                                "or '-', not starting with '.' or '-')"},
        {"id: x\nname: X\nscript: ../a.lua\n",
         "story.rj: the script \"../a.lua\" is not a \".lua\" file of the story's folder"},
        {"id: x\nname: X\nscript: a.txt\n", "story.rj: the script \"a.txt\" is not a \".lua\" file of the story's folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;
    // The two sides of the length limit: 64 characters must pass and 65 must not.
    const std::string longest(64, 'a'), tooLong(65, 'a');
    // Each id breaks one rule: empty, leading dot, leading hyphen, a space, a slash, letters
    // outside ASCII, and one character too many.
    for (const std::string& id : {std::string(), std::string(".hidden"), std::string("-x"), std::string("a b"),
                                  std::string("a/b"), std::string("日本"), tooLong})
        EXPECT_FALSE(isPlainId(id)) << id;
    for (const std::string& id : {std::string("a"), std::string("Mia_on.the-Hill2"), longest})
        EXPECT_TRUE(isPlainId(id)) << id;
}

// The environment of the process, set for a test and put back.
class Environment {
public:
    // A null value unsets the variable. The old value is copied into a string before the change,
    // because setenv or unsetenv may invalidate the pointer getenv returned. The name is kept as a
    // bare pointer, so it must outlive the object; the callers pass literals.
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Environment() {
        // An empty old_ means the variable was not set before, which differs from set to an empty
        // string, so it is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StoryInfo, TheReadersDataFolderFollowsXdg) {
    {
        Environment xdg("XDG_DATA_HOME", "/data/here"), home("HOME", "/home/ana");
        EXPECT_EQ(readerDataFolder("mia"), "/data/here/moriva/mia");
    }
    {
        // Unset, or not absolute: the default under the home folder.
        Environment xdg("XDG_DATA_HOME", "relative/data"), home("HOME", "/home/ana");
        EXPECT_EQ(readerDataFolder("mia"), "/home/ana/.local/share/moriva/mia");
    }
    // With neither variable set there is nothing to build a path from, so an error is expected.
    Environment xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
    EXPECT_THROW(readerDataFolder("mia"), moriva::Error);
}

TEST(StoryInfo, EarlierSavesAreBroughtOnce) {
    const TempDir dir;
    // Neither the data folder nor its parents exist yet; the adoption has to create them.
    const fs::path story = dir.path() / "story", data = dir.path() / "data" / "moriva" / "mia";
    fs::create_directories(story / "save");
    testing_support::writeFile((story / "save" / "_0000").string(), "record");
    testing_support::writeFile((story / "save" / "settings.rj").string(), "language: en\n");
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(adoptEarlierSaves(story.string(), data.string(), out));
    EXPECT_EQ(testing_support::readFile((data / "_0000").string()), "record");
    EXPECT_TRUE(fs::exists(data / "settings.rj"));
    EXPECT_FALSE(fs::exists(story / "save"));
    // The message was written through this same stream, so the position must go back to the start
    // before reading.
    std::rewind(out);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line), "moved the saves of \"" + (story / "save").string() + "\" to \"" + data.string() + "\"\n");
    std::fclose(out);
    // Once: a story's "save" made later stays where it is.
    fs::create_directories(story / "save");
    testing_support::writeFile((story / "save" / "_0001").string(), "later");
    // The data folder now exists from the first call, and the second call must report that nothing
    // was adopted.
    EXPECT_FALSE(adoptEarlierSaves(story.string(), data.string(), stderr));
    EXPECT_FALSE(fs::exists(data / "_0001"));
}

TEST(StoryInfo, ASavesFolderThatCannotBeEmptiedIsCopied) {
    // Root ignores the permission bits, so mode 0555 would not block the move and the copying path
    // would go untested.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const TempDir dir;
    const fs::path story = dir.path() / "story", data = dir.path() / "data";
    fs::create_directories(story / "save");
    testing_support::writeFile((story / "save" / "_0000").string(), "record");
    ::chmod((story / "save").c_str(), 0555);
    // Mode 0555 lets the files be read but not removed. EXPECT rather than ASSERT lets the test go
    // on after a failure, so the write permission is still put back.
    EXPECT_TRUE(adoptEarlierSaves(story.string(), data.string(), stderr));
    ::chmod((story / "save").c_str(), 0755);
    EXPECT_TRUE(fs::exists(data / "_0000"));
    EXPECT_TRUE(fs::exists(story / "save" / "_0000"));
}

TEST(StoryInfo, SlotsLiveInTheReadersFolder) {
    const TempDir dir;
    // The reader folder is state of the whole process, so it is set back to "save" below; the
    // checks between are EXPECTs, which cannot return early and skip that.
    moriva::setReaderFolder((dir.path() / "reader").string());
    EXPECT_EQ(saveFileName(3), (dir.path() / "reader" / "_0003").string());
    // The reader is told the slot, not where their data lies.
    EXPECT_EQ(shownSaveName(3), "_0003");
    moriva::setReaderFolder("save");
    EXPECT_EQ(shownSaveName(3), "save/_0003");
}

}  // namespace
