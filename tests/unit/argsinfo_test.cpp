#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/error.h"
#include "driver/argsinfo.h"
#include "support.h"

using namespace moriva;
using testing_support::errorOf;

namespace {

}  // namespace

TEST(PathRules, ExtensionDirectoryJoin) {
    struct Case {
        std::string path, extension, directory;
    };
    const Case cases[] = {
        {"a.mqo", "mqo", ""},
        {"/m/a.MQO", "MQO", "/m"},
        {"dir.d/file", "", "dir.d"},           // a dot inside a directory name is no extension
        {"dir.d/file.mkm", "mkm", "dir.d"},
        {"/a.mqo", "mqo", "/"},                 // a file in the root keeps the root
        {"noext", "", ""},
        {"trailing.", "", ""},
        {"x/y/z.tar.mrv", "mrv", "x/y"},
        {"back\\slash.mqo", "mqo", ""},         // a backslash is an ordinary character here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extensionOf(c.path), c.extension) << c.path;
        EXPECT_EQ(directoryPart(c.path), c.directory) << c.path;
    }
    EXPECT_EQ(joinPath("", "a.bmp"), "a.bmp");
    EXPECT_EQ(joinPath("/m", "a.bmp"), "/m/a.bmp");
    EXPECT_EQ(joinPath("/m/", "a.bmp"), "/m/a.bmp");
    EXPECT_EQ(joinPath("/", "a.bmp"), "/a.bmp");
    EXPECT_EQ(joinPath("/m", "/abs/a.bmp"), "/abs/a.bmp");
    EXPECT_EQ(joinPath("rel", "sub/a.bmp"), "rel/sub/a.bmp");
}

TEST(ArgsInfo, LookupsTable) {
    struct Case {
        std::vector<std::string> args;
        std::string mqo, mkm, mrv, mqoDirectory;
        bool flat;
    };
    const Case cases[] = {
        // A relative model resolves against the program directory; default package beside it.
        {{"/opt/bin/tomoriva", "a.mqo"}, "/opt/bin/a.mqo", "", "/opt/bin/a.mrv", "/opt/bin", false},
        // Absolute paths are used unchanged; the upper-case package extension still matches.
        {{"/opt/bin/tomoriva", "/m/a.MQO", "/out/P.MRV"}, "/m/a.MQO", "", "/out/P.MRV", "/m", false},
        // Default package name replaces the text after the last dot, case kept elsewhere.
        {{"/opt/bin/tomoriva", "/m/a.MQO"}, "/m/a.MQO", "", "/m/a.mrv", "/m", false},
        // The first model wins; the motion is found by extension anywhere on the line.
        {{"/p/t", "x.mkm", "a.MQO", "b.mqo", "-flatvertex"}, "/p/a.MQO", "/p/x.mkm", "/p/a.mrv", "/p", true},
        // The option is case-sensitive and must be the whole argument.
        {{"/p/t", "a.mqo", "-FlatVertex", "--flatvertex"}, "/p/a.mqo", "", "/p/a.mrv", "/p", false},
        // A program path without directory part: relative arguments stay as given.
        {{"tomoriva", "m/a.mqo", "q.mkm"}, "m/a.mqo", "q.mkm", "m/a.mrv", "m", false},
        // Other extensions and the mmz file are ignored.
        {{"/p/t", "a.mmz", "a.txt", "a.mqo"}, "/p/a.mqo", "", "/p/a.mrv", "/p", false},
        // A dot in a directory name is no extension.
        {{"/p/t", "x.mqo/file", "/m/y.mqo"}, "/m/y.mqo", "", "/m/y.mrv", "/m", false},
    };
    for (const Case& c : cases) {
        const ArgsInfo args(c.args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(args.mqoFileName(), c.mqo);
        EXPECT_EQ(args.mkmFileName(), c.mkm);
        EXPECT_EQ(args.morivaFileName(), c.mrv);
        EXPECT_EQ(args.mqoDirectory(), c.mqoDirectory);
        EXPECT_EQ(args.isFlatVertex(), c.flat);
    }
}

TEST(ArgsInfo, ProgramPathTakesPart) {
    // Argument 0 is examined like the others.
    const ArgsInfo args({"/p/model.mqo", "other.mqo"});
    EXPECT_EQ(args.mqoFileName(), "/p/model.mqo");
    EXPECT_EQ(args.programDirectory(), "/p");
}

TEST(ArgsInfo, Failures) {
    const ArgsInfo none({"/p/tomoriva", "a.mkm"});
    EXPECT_EQ(errorOf([&] { none.mqoFileName(); }), kUsage);
    EXPECT_EQ(errorOf([&] { none.morivaFileName(); }), kUsage);
    EXPECT_EQ(errorOf([&] { none.mqoDirectory(); }), "mqo directory not found");
    EXPECT_EQ(none.mkmFileName(), "/p/a.mkm");
    EXPECT_EQ(ArgsInfo({}).programDirectory(), "");
}

// Where an author stands: relative paths that name files in the working directory are
// taken from there; the rest keep resolving against the program's directory, unless that
// holds no such model or motion either: the name is then the working directory's, and the
// path beside the program is kept for the failure to name.
TEST(PathRules, FilesInTheWorkingDirectoryAreTakenFromThere) {
    testing_support::TempDir cwd;
    for (const char* name : {"here.mqo", "here.mkm", "old.mrv", "sub/deep.mqo", "bin/away.mqo", "bin/away.mkm"}) {
        std::filesystem::create_directories(std::filesystem::path(cwd.file(name)).parent_path());
        testing_support::writeFile(cwd.file(name), "");
    }
    const std::string c = cwd.path().string();
    struct Case {
        std::vector<std::string> arguments, expected;
        std::map<std::string, std::string> alsoTried = {};
    };
    const Case cases[] = {
        // The model, and the package beside it, from the working directory.
        {{"bin/tomoriva", "here.mqo"}, {"bin/tomoriva", c + "/here.mqo"}},
        {{"bin/tomoriva", "here.mqo", "out.mrv"}, {"bin/tomoriva", c + "/here.mqo", c + "/out.mrv"}},
        {{"bin/tomoriva", "sub/deep.mqo", "here.mkm"}, {"bin/tomoriva", c + "/sub/deep.mqo", c + "/here.mkm"}},
        // A model beside the program: its package goes there too, unless the working
        // directory already holds that package.
        {{"bin/tomoriva", "away.mqo", "out.mrv"}, {"bin/tomoriva", "away.mqo", "out.mrv"}},
        {{"bin/tomoriva", "away.mqo", "old.mrv"}, {"bin/tomoriva", "away.mqo", c + "/old.mrv"}},
        {{"bin/tomoriva", "away.mqo", "here.mkm", "x.mmz"}, {"bin/tomoriva", "away.mqo", c + "/here.mkm", "x.mmz"}},
        {{"bin/tomoriva", "here.mqo", "away.mkm"}, {"bin/tomoriva", c + "/here.mqo", "away.mkm"}},
        // In neither place: the working directory's, the program's folder tried too.
        {{"bin/tomoriva", "nowhere.mqo", "out.mrv"},
         {"bin/tomoriva", c + "/nowhere.mqo", "out.mrv"},
         {{c + "/nowhere.mqo", c + "/bin/nowhere.mqo"}}},
        {{"../" + cwd.path().filename().string() + "/bin/tomoriva", "away.mqo", "sub/none.mkm"},
         {"../" + cwd.path().filename().string() + "/bin/tomoriva", "away.mqo", c + "/sub/none.mkm"},
         {{c + "/sub/none.mkm", c + "/bin/sub/none.mkm"}}},
        // A program found on the search path looks in the working directory alone.
        {{"tomoriva", "nowhere.mqo"}, {"tomoriva", c + "/nowhere.mqo"}},
        // Absolute paths, options and later arguments of a kind stay as they are.
        {{"bin/tomoriva", "/m/a.mqo", "-flatvertex"}, {"bin/tomoriva", "/m/a.mqo", "-flatvertex"}},
        {{"bin/tomoriva", "away.mqo", "here.mqo"}, {"bin/tomoriva", "away.mqo", "here.mqo"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments[0] + " " + k.arguments[1]);
        std::map<std::string, std::string> alsoTried;
        EXPECT_EQ(fromWorkingDirectory(k.arguments, c, &alsoTried), k.expected);
        EXPECT_EQ(alsoTried, k.alsoTried);
    }
}
