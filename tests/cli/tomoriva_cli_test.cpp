// The converter's console behaviour, run as its own process.
#include <gtest/gtest.h>

#include "support.h"

using testing_support::runProgram;
using testing_support::TempDir;

TEST(TomorivaCli, NoArgumentsPrintsUsageAndFailureLines) {
    const auto r = runProgram({TOMORIVA_PATH}, "any line\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tomoriva mqoFileName [mkmFileName] [mmzFileName] [morivaFileName] [-flatvertex]\n");
    EXPECT_EQ(r.out, "---- failed ----\nend of process\n");
}

TEST(TomorivaCli, FailureWaitsForOneLineEvenWithoutInput) {
    const auto r = runProgram({TOMORIVA_PATH});  // standard input at its end at once
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "---- failed ----\nend of process\n");
}

TEST(TomorivaCli, MissingModelFileNamesThePath) {
    TempDir dir;
    const std::string model = dir.file("missing.mqo");
    const auto r = runProgram({TOMORIVA_PATH, model}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(model), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "\"" + model + "\" loading...---- failed ----\nend of process\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.mrv")));
}

TEST(TomorivaCli, RelativeModelResolvesAgainstTheWorkingDirectoryWhenThereElseTheProgramDirectory) {
    // The program is started from another working directory with a relative path. A model
    // name the caller's directory holds is taken from there (`cd model && tomoriva
    // model.mqo`); one it does not hold is looked up beside the program, as it always was,
    // and one neither place holds is reported where the caller looked for it, with the
    // program's folder named as tried too (it used to name only the program's folder).
    TempDir caller;
    testing_support::writeFile(caller.file("here.mqo"), "not a model");
    const std::filesystem::path program(TOMORIVA_PATH);
    const std::string relativeProgram = std::filesystem::relative(program, caller.path()).string();
    const std::string nowhere = std::filesystem::weakly_canonical(caller.path() / "nowhere.mqo").string();
    const struct {
        std::string argument;
        std::filesystem::path resolved;
        std::string error;  // its beginning
    } cases[] = {
        {"here.mqo", std::filesystem::weakly_canonical(caller.path() / "here.mqo"), "unknown token: not at line 1\n"},
        {"nowhere.mqo", nowhere,
         "cannot open \"" + nowhere + "\": No such file or directory (the program's folder was tried too: \"" +
             (program.parent_path() / "nowhere.mqo").lexically_normal().string() + "\")\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto r = runProgram({relativeProgram, c.argument}, "\n", caller.path().string());
        EXPECT_EQ(r.status, 1);
        // The progress line names the resolved path.
        ASSERT_EQ(r.out.rfind("\"", 0), 0u) << r.out;
        const std::string printed = r.out.substr(1, r.out.find('"', 1) - 1);
        EXPECT_EQ(std::filesystem::weakly_canonical(printed), c.resolved) << r.out;
        EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
    }
}

// The converter where an author stands: the sample character's model, motion and
// textures in one folder, converted by their plain names from there.
TEST(TomorivaCli, AModelInTheWorkingDirectoryIsConvertedBesideIt) {
    TempDir folder;
    for (const char* name : {"character.mqo", "character.mkm", "character_face.png", "character_shirt.png"})
        std::filesystem::copy_file(std::string(MORIVA_SOURCE_DIR "/assets/") + name, folder.file(name));
    const auto r = runProgram({TOMORIVA_PATH, "character.mqo", "character.mkm"}, "\n", folder.path().string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("created \"" + folder.path().string() + "/character.mrv\""), std::string::npos) << r.out;
    EXPECT_EQ(testing_support::independentReadersFault(folder.file("character.mrv")), "");
}

TEST(TomorivaCli, ModelWithASyntaxErrorReportsIt) {
    // The projection flag written as a float where the reader needs an integer.
    TempDir dir;
    const std::string model = dir.file("broken.mqo");
    testing_support::writeFile(model,
                               "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n"
                               "\tpos 0.0000 0.0000 1500.0000\r\n\tlookat 0.0000 0.0000 0.0000\r\n\thead 0.0\r\n"
                               "\tpich 0.5236\r\n\tortho 0.0\r\n\tzoom2 5.0000\r\n\tamb 0.250 0.250 0.250\r\n}\r\nEof\r\n");
    const auto r = runProgram({TOMORIVA_PATH, model}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "syntax error: 0.0 at line 9\n");
    EXPECT_EQ(r.out, "\"" + model + "\" loading...---- failed ----\nend of process\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("broken.mrv")));
}

TEST(TomorivaCli, MotionWithASyntaxErrorReportsIt) {
    // The model loads; the motion's version is written 2.0 where an integer is needed.
    TempDir dir;
    const std::string model = dir.file("a.mqo");
    const std::string motion = dir.file("a.mkm");
    testing_support::writeFile(model,
                               "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n"
                               "\tpos 0.0000 0.0000 1500.0000\r\n\tlookat 0.0000 0.0000 0.0000\r\n\thead 0.0\r\n"
                               "\tpich 0.5236\r\n\tortho 0\r\n\tzoom2 5.0000\r\n\tamb 0.250 0.250 0.250\r\n}\r\nEof\r\n");
    testing_support::writeFile(motion, "Mikoto Motion Ver 2.0\r\nEof\r\n");
    const auto r = runProgram({TOMORIVA_PATH, model, motion}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "syntax error: 200 2.0\n");
    EXPECT_EQ(r.out, "\"" + model + "\" loading...ok\n\"" + motion + "\" loading...---- failed ----\nend of process\n");
}
