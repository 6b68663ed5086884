// The loading steps: whole files, decoded from code page 932, parsed onto the blackboard,
// with their progress lines.
#include <gtest/gtest.h>

#include "base/error.h"
#include "driver/loaders.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// "\x83\x41" is katakana A in code page 932; "\x8D\x9C" is the kanji for bone.
const std::string kSjisModel =
    "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n\tpos 0.0 0.0 1500.0\r\n\tlookat 0.0 0.0 0.0\r\n"
    "\thead -0.5236\r\n\tpich 0.5236\r\n\tortho 0\r\n\tzoom2 5.0\r\n\tamb 0.250 0.250 0.250\r\n}\r\n"
    "Material 1 {\r\n\t\"\x83\x41\" col(1.0 1.0 1.0 1.0) tex(\"\x83\x41\\a.bmp\")\r\n}\r\n"
    "Object \"\x8D\x9C\" {\r\n\tvertex 0 {\r\n\t}\r\n\tface 0 {\r\n\t}\r\n}\r\nEof\r\n";
// A hex escape in a C++ literal swallows every hex digit after it, so each code page 932 pair here
// is followed by a quote, which ends it.
const std::string kSjisMotion =
    "Mikoto Motion Ver 2\r\nMotion {\r\n\tname = \"\x83\x41\"\r\n\tendframe = 2\r\n\tloop = 0\r\n"
    "\tQuaternion {\r\n\t\tname = \"\x8D\x9C\"\r\n\t\tclass = \"Bone\"\r\n\t\tmember = \"rot\"\r\n"
    "\t\tcurve = \"linear\"\r\n\t\t0 (0.0 0.0 0.0 1.0)\r\n\t}\r\n}\r\nEof\r\n";

}  // namespace

// Raw bytes go to a file in the temporary directory, the path goes on the blackboard, and the
// loader leaves the parsed model in bb.mqo. The names then come back in UTF-8: 83 41 becomes
// U+30A2, which is E3 82 A2.
TEST(Loaders, ModelFromCodePage932) {
    TempDir dir;
    Blackboard bb;
    bb.mqoFileName = dir.file("a.mqo");
    writeFile(bb.mqoFileName, kSjisModel);
    MqoLoader loader(bb);
    ASSERT_TRUE(loader.canExecute());
    testing::internal::CaptureStdout();
    loader.execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"" + bb.mqoFileName + "\" loading...ok\n");
    ASSERT_TRUE(bb.mqo);
    EXPECT_EQ(bb.mqo->materials().at(0).name, "\xE3\x82\xA2");
    EXPECT_EQ(bb.mqo->materials().at(0).tex, "\xE3\x82\xA2\\a.bmp");  // the backslash stays one
    EXPECT_EQ(bb.mqo->objects().at(0).name, "\xE9\xAA\xA8");
    // The file name is still set, but the model is now there, so a second loader on the same board
    // has nothing to do.
    EXPECT_FALSE(MqoLoader(bb).canExecute());
}

TEST(Loaders, MotionFromCodePage932) {
    TempDir dir;
    Blackboard bb;
    bb.mkmFileName = dir.file("a.mkm");
    writeFile(bb.mkmFileName, kSjisMotion);
    MkmLoader loader(bb);
    ASSERT_TRUE(loader.canExecute());
    testing::internal::CaptureStdout();
    loader.execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"" + bb.mkmFileName + "\" loading...ok\n");
    ASSERT_TRUE(bb.mkm);
    EXPECT_EQ(bb.mkm->motions().at(0).name, "\xE3\x82\xA2");
    // The name of a nested track is decoded like the motion's own: 8D 9C becomes U+9AA8, bytes E9
    // AA A8.
    EXPECT_EQ(bb.mkm->motions().at(0).quaternionTracks.at(0).name, "\xE9\xAA\xA8");
    EXPECT_FALSE(MkmLoader(bb).canExecute());
}

TEST(Loaders, AFaultyDocumentLeavesTheFieldUnset) {
    TempDir dir;
    struct Case {
        const char* file;
        std::string content;
        // The whole text of the exception, since it is compared with EXPECT_STREQ and not searched
        // for a part.
        const char* message;
    };
    const Case cases[] = {
        {"bad.mqo", "Metasequoia Document\r\nFormat Text Ver 1.2\r\n", "version"},
        {"empty.mqo", "", "unexpected end of input at line 1"},
        // The message shows the word decoded, though the document is parsed undecoded.
        {"word.mqo", "Metasequoia Document\r\nFormat Text Ver 1.0\r\nScene {\r\n\tpos \x83\x41\r\n}\r\n",
         "unknown token: \xE3\x82\xA2 at line 4"},
        {"bad.mkm", "Mikoto Motion Ver 3\r\n", "not supported file"},
        {"empty.mkm", "", "unexpected end of input"},
    };
    for (const Case& c : cases) {
        // A new board for each case, so that a field set by one case cannot hide a result in the
        // next.
        Blackboard bb;
        const std::string path = dir.file(c.file);
        writeFile(path, c.content);
        const bool model = std::string(c.file).ends_with(".mqo");
        (model ? bb.mqoFileName : bb.mkmFileName) = path;
        testing::internal::CaptureStdout();
        try {
            if (model)
                MqoLoader(bb).execute();
            else
                MkmLoader(bb).execute();
            // Unlike FAIL, this does not leave the function, so the capture below is still ended
            // and the remaining cases still run.
            ADD_FAILURE() << c.file << " loaded";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.file;
        }
        // The file name is printed before parsing starts, and a failure leaves the line without
        // "ok" or a line break. The call also ends the capture, which must happen before the next
        // case starts another.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"" + path + "\" loading...") << c.file;
        EXPECT_FALSE(bb.mqo);
        EXPECT_FALSE(bb.mkm);
    }
}
