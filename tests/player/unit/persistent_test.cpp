// The persistent data's file: its text of a table read back as written, and every other
// text refused with where it goes wrong.
#include <gtest/gtest.h>

#include "persistent.h"
#include "support.h"

// One nested table is written by keptText, compared byte for byte, then parsed and written again;
// the malformed texts go through parseKept alone, each for its exact message.
TEST(PersistentFile, TheFileIsReadBackAsWrittenAndAnythingElseIsRefused) {
    using player::Kept;
    using player::KeptTable;
    // Keys are listed out of written order, and one string holds a line feed and braces, which
    // only its length prefix (5) keeps from ending the table.
    const Kept data{KeptTable{{Kept{std::string("name")}, Kept{std::string("a\nb}{")}},
                              {Kept{int64_t{-3}}, Kept{true}},
                              {Kept{1.5}, Kept{KeptTable{{Kept{std::string("x")}, Kept{-0.25}}}}},
                              {Kept{std::string("no")}, Kept{false}}}};
    const std::string text = player::keptText(data);
    // Floats are hexadecimal with a binary exponent: 1.5 is 1.8p+0, as 8/16 is the half, and -0.25
    // is -1p-2.
    EXPECT_EQ(text, "moriva persistent 1\n{i-3;tn1.8p+0;{s1:xn-1p-2;}s4:names5:a\nb}{s2:nof}\n");
    EXPECT_EQ(player::keptText(player::parseKept(text)), text);
    // Offsets count from the header, whose 20 bytes put the outer brace at byte 20. A repeated key
    // is reported only past the closing brace: in {i1;ti1;f} that is byte 29, hence 30.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "persistent data: not persistent data at byte 0"},
        {"moriva persistent 2\n{}", "persistent data: not persistent data at byte 0"},
        {"moriva persistent 1\nt", "persistent data: a table expected at byte 21"},
        {"moriva persistent 1\n{s9:abc}", "persistent data: the data ends early at byte 24"},
        {"moriva persistent 1\n{tf}", "persistent data: a key that is neither a string nor a number at byte 22"},
        {"moriva persistent 1\n{i12x;t}", "persistent data: a bad number at byte 26"},
        {"moriva persistent 1\n{s1:an-nan;}", "persistent data: not a number at byte 31"},
        {"moriva persistent 1\n{}}", "persistent data: bytes after the data at byte 22"},
        {"moriva persistent 1\n{s1:a?}", "persistent data: an unknown value at byte 25"},
        // Each key once: a table that gives one twice would not write back as itself.
        {"moriva persistent 1\n{s1:ats1:af}", "persistent data: a key given twice at byte 32"},
        {"moriva persistent 1\n{i1;ti1;f}", "persistent data: a key given twice at byte 30"},
        {"moriva persistent 1\n{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{}}}}}"
         "}}}}}}}}}}}}}",
         "persistent data: tables nested too deep at byte 101"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        // Comparing the whole message pins the offset too, so a parser that stops elsewhere fails
        // here.
        EXPECT_EQ(testing_support::errorOf([&] { player::parseKept(c.text); }), c.error);
    }
}
