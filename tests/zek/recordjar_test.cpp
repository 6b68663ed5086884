// The Record-JAR reader's rules, as "init.rj" and "input.rj" use them.
#include <gtest/gtest.h>

#include "base/error.h"
#include "recordjar.h"

using zek::RecordJar;

namespace {

TEST(RecordJar, FieldsAreTrimmedAroundTheColon) {
    // Blanks and tabs around the name and the value are dropped, and so is a trailing carriage
    // return, so lines ending in \r\n read the same.
    for (const char* text : {"width:640", "width : 640", "  width:   640  \r", "\twidth\t:\t640"}) {
        const RecordJar jar(text, "t");
        ASSERT_EQ(jar.size(), 1u) << text;
        EXPECT_EQ(jar.record(0).number("width"), 640u) << text;
    }
}

TEST(RecordJar, BackslashContinuesTheLine) {
    // The backslash, the line end and the next line's leading blanks vanish, so "640" and "0" join
    // to 6400. A blank before the backslash stays, which gives "a b".
    const RecordJar jar("width: 640\\\r\n   0\r\ncaption: a \\\n  b\n", "t");
    EXPECT_EQ(jar.record(0).number("width"), 6400u);
    EXPECT_EQ(jar.record(0).field("caption"), "a b");
}

TEST(RecordJar, PercentLinesSeparateRecords) {
    // The first separator closes an empty record 0 and its trailing text is ignored. "a: 1" is
    // record 1, the adjacent separators enclose the empty record 2, and the rest is record 3. The
    // blank line adds nothing.
    const RecordJar jar("%% comment\na: 1\n\n%%\n%%\nb: 2\na: 3\na: 4\n", "t");
    ASSERT_EQ(jar.size(), 4u);
    EXPECT_TRUE(jar.record(0).fields().empty()) << "a file that starts with %% has an empty record 0";
    EXPECT_EQ(jar.record(1).field("a"), "1");
    EXPECT_TRUE(jar.record(2).fields().empty());
    EXPECT_EQ(jar.record(3).field("a"), "3") << "the first of a repeated name counts";
    EXPECT_FALSE(jar.record(3).has("A")) << "names are case-sensitive";
}

TEST(RecordJar, ValuesKeepWhatFollowsTheFirstColon) {
    const RecordJar jar("font: /usr/share/a:b.ttf\ncaption:\n", "t");
    EXPECT_EQ(jar.record(0).field("font"), "/usr/share/a:b.ttf");
    // A name with nothing after its colon is present with an empty value, unlike a missing field,
    // which throws.
    EXPECT_EQ(jar.record(0).field("caption"), "");
}

TEST(RecordJar, MalformedTextIsAnErrorNamingTheLine) {
    // Lines count from 1, after the name given to the constructor. A bad continuation is reported
    // at the continuing line, here 2.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"a: 1\nx\n", "t:2: a line of one character"},
        {"a: 1\nno colon here\n", "t:2: a field line without \":\""},
        {"a: 1\\\n%% x\n", "t:2: a continued line begins with \"%%\""},
        {"a: 1\\", "t:1: the last line continues"},
    };
    for (const auto& c : cases) {
        try {
            RecordJar(c.text, "t");
            // Reached only if the constructor accepted the text; the loop then goes on to the next
            // case.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const moriva::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(RecordJar, MissingRecordsAndFieldsAreErrors) {
    const RecordJar jar("a: 1\n", "init.rj");
    // Records count from 0, so index 1 is already past the end of this jar.
    EXPECT_THROW(jar.record(1), moriva::Error);
    try {
        jar.record(0).field("width");
        FAIL();
    } catch (const moriva::Error& e) {
        EXPECT_STREQ(e.what(), "init.rj: no field \"width\"");
    }
    EXPECT_THROW(RecordJar::fromFile("no such file.rj"), moriva::Error);
}

TEST(RecordJar, NumbersAreUnsigned32BitDecimals) {
    EXPECT_EQ(zek::parseNumber("0"), 0u);
    EXPECT_EQ(zek::parseNumber("4294967295"), 4294967295u);
    EXPECT_EQ(zek::parseNumber("007"), 7u);
    // The whole text must be digits: empty text, signs, inner blanks and letters are refused.
    // 4294967296 is one past the 32-bit range, and the twenty nines would overflow 64 bits too.
    for (const char* bad : {"", "4294967296", "99999999999999999999", "-1", "+1", "1 2", "0x10", "12a"})
        EXPECT_THROW(zek::parseNumber(bad), moriva::Error) << bad;
}

}  // namespace
