// Number conversion of the document tokenizers checked against the C library itself, and
// the shared scanner's token boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "reading/lexing.h"

using namespace moriva;

namespace {

// Compares the stored bytes, so 0.0 and -0.0 count as different although == calls them equal. This
// is what lets the tests below notice a lost minus sign in "-0.0" or "-".
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The expected values come from atoi at run time, so the table holds inputs only. Parsing stops at
// the first byte that can't continue the number: "12.5" gives 12, and "+-5" gives 0 because a
// second sign isn't a digit.
TEST(Lexing, IntegersFollowAtoi) {
    const char* texts[] = {"0",  "7",     "-7",   "007",  "-",     "",     "12.5", "1.2.3", "-0",
                           "3x", " 42",   "\t-9", "+5",   "+-5",   "--5",  "-+5",  "x12",   "2147483647",
                           "-2147483648", "\"5", "1-2"};
    for (const char* t : texts) EXPECT_EQ(toIntLikeAtoi(t), std::atoi(t)) << '"' << t << '"';
}

// The limits are written out instead of asking atoi, whose behaviour is undefined once the value
// doesn't fit an int. The short texts lie one past each end of the range; the long ones would
// overflow a 64-bit accumulator too.
TEST(Lexing, IntegersBeyondTheRangeSaturate) {
    EXPECT_EQ(toIntLikeAtoi("2147483648"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(toIntLikeAtoi("99999999999999999999999"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(toIntLikeAtoi("-2147483649"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(toIntLikeAtoi("-99999999999999999999999"), std::numeric_limits<int32_t>::min());
}

TEST(Lexing, FloatsFollowAtof) {
    // Extremes of the exponent range: this one is 1e-401, far below the smallest double, and the
    // next is about 1e400, above the largest (about 1.8e308).
    const std::string manyDigits = "0." + std::string(400, '0') + "1";
    const std::string huge = std::string(400, '9') + ".5";
    const std::string minusHuge = "-" + huge;
    const char* texts[] = {"0.0",  "1.0",   "-1.5",  "1.2.3",   "-.",     "-.5",      "5.",       "-",
                           "",     "0",     "-0.0",  "1..2",    "3.14159265358979323846",   "0.1",
                           "123456.789", "-0.000001", "1e5", "  2.5", "+2.5", "+-2.5", "0x10", "-0x1p4",
                           "inf",  "nan",   "x1.5",  "1.0)",    manyDigits.c_str(),         huge.c_str(),
                           minusHuge.c_str()};
    for (const char* t : texts) {
        const double expected = std::atof(t);
        const double got = toDoubleLikeAtof(t);
        // NaN is checked by kind, not by bits, since its sign and payload may differ between two
        // conversions that are both right.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << t;
        else
            EXPECT_TRUE(sameBits(got, expected)) << '"' << t << "\" gave " << got << ", atof " << expected;
    }
}

TEST(Lexing, NumberTokensConvertLikeAtof) {
    // Number tokens take the scanner's own conversion; random texts in the documents' form
    // around the 15-digit limit of its exact path, and the odd forms a number token can take.
    const KeywordTable keywords({"x"}, 203);
    const ScanRules rules(keywords, "", false, "end");
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<std::string> texts = {"0.0", "-0.0", "5.", "-", "-.", "-.5", "1.2.3", "1..2", "007", "0.1",
                                      "123456789012345.", "1234567890123456.", "0.123456789012345",
                                      "0.1234567890123456", "99999999999999999999999.9", "-1.5", "3", "1.0000"};
    // One to nine digits before the point and none to nine after give up to 18 digits, on both
    // sides of the 15-digit limit. About one text in eight has no point; its two digit runs then
    // join into one long integer.
    for (int i = 0; i < 20000; ++i) {
        std::string t = random() % 4 == 0 ? "-" : "";
        const int before = 1 + static_cast<int>(random() % 9), after = static_cast<int>(random() % 10);
        for (int k = 0; k < before; ++k) t += static_cast<char>('0' + random() % 10);
        if (random() % 8 != 0) t += '.';
        for (int k = 0; k < after; ++k) t += static_cast<char>('0' + random() % 10);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        // The space ends the token and must not become part of it, which the comparison with
        // text() confirms.
        const std::string input = t + " ";
        TokenScanner scanner(input, rules);
        const int32_t code = scanner.next();
        // Only a point makes a float token: "-" alone is expected as an integer token, "-." as a
        // float token, and "1.2.3" as a single token with the value 1.2.
        ASSERT_EQ(code, t.find('.') == std::string::npos ? kIntegerToken : kFloatToken) << t;
        ASSERT_EQ(scanner.text(), t);
        ASSERT_TRUE(sameBits(scanner.toDouble(), std::atof(t.c_str())))
            << '"' << t << "\" gave " << scanner.toDouble() << ", atof " << std::atof(t.c_str());
    }
}

TEST(Lexing, NarrowingToFloat) {
    EXPECT_EQ(toFloat32(1.5), 1.5f);
    EXPECT_EQ(toFloat32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat32(-1e300), -std::numeric_limits<float>::infinity());
    // Just above the largest float but less than half a step beyond it (1e-9 against about 3e-8,
    // relative), so rounding to nearest comes back to the maximum, not infinity.
    EXPECT_EQ(toFloat32(static_cast<double>(std::numeric_limits<float>::max()) * (1 + 1e-9)),
              std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(toFloat32(std::nan(""))));
}

TEST(Lexing, KeywordTableNumbersInListOrder) {
    // A code is the first number plus the place in the list, so "betas" at index 3 gets 303. "b",
    // "beta" and "betas" are prefixes of one another, which a lookup that compared only part of a
    // word would mix up.
    const KeywordTable table({"alpha", "beta", "b", "betas"}, 300);
    EXPECT_EQ(table.find("alpha"), 300);
    EXPECT_EQ(table.find("beta"), 301);
    EXPECT_EQ(table.find("b"), 302);
    EXPECT_EQ(table.find("betas"), 303);
    for (const char* other : {"", "Alpha", "bet", "alphab", "c"}) EXPECT_EQ(table.find(other), -1) << other;
}

TEST(Lexing, ScannerStopsAtTheEndOfTheInput) {
    const KeywordTable keywords({"end"}, 203);
    const ScanRules rules(keywords, "{}", true, "ran out");
    struct Case {
        const char* name;
        std::string input;
        int tokensBefore;  // tokens read successfully before the failure
        const char* message;
    };
    // A word needs a byte after it to be complete, a number doesn't: "end" fails with no token
    // read, while "12" gives one token first. "endless" is looked up whole, not matched by its
    // start "end". The NUL case passes its length because a plain literal would be cut at the NUL;
    // its null message means only the token count is checked.
    const Case cases[] = {
        {"empty", "", 0, "ran out"},
        {"only white space", " \t\r\n\v\f", 0, "ran out"},
        {"word at the very end", "end", 0, "ran out"},
        {"word then line break, then nothing", "end\n", 1, "ran out"},
        {"number at the very end is complete", "12", 1, "ran out"},
        {"unclosed string", "{ \"abc", 1, "unterminated string"},
        {"quote as the last byte", "\"", 0, "unterminated string"},
        {"unknown word", "endless ", 0, "unknown token: endless"},
        {"a NUL byte is a word byte", std::string("e\0d ", 4), 0, nullptr},
    };
    for (const Case& c : cases) {
        // The input is copied into an exactly sized heap block, so reading past its end
        // is caught by AddressSanitizer.
        const std::unique_ptr<char[]> bytes(new char[c.input.size()]);
        std::memcpy(bytes.get(), c.input.data(), c.input.size());
        TokenScanner scanner(std::string_view(bytes.get(), c.input.size()), rules);
        int read = 0;
        try {
            // The loop ends only by an exception, so each case must run into an Error. The count
            // goes up after next() returns, which leaves the failing call out.
            for (;; ++read) scanner.next();
        } catch (const Error& e) {
            EXPECT_EQ(read, c.tokensBefore) << c.name;
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message) << c.name;
            }
        }
    }
}

// The skips pass over runs of plain bytes many at a time: wherever a quote, a bracket, a
// line end or a two-byte character falls (at, before or across each 16-byte step, and in
// the last bytes of the text), they end where a walk byte by byte ends.
TEST(Lexing, SkipsEndWhereTheTextSays) {
    const KeywordTable keywords({"end"}, 203);
    const ScanRules rules(keywords, "{}()", false, "ran out", true);
    struct Case {
        const char* name;
        bool group;        // skipGroup from a "(", else skipLine
        std::string text;  // after the plain bytes put before it
        std::string rest;  // what follows where the skip ends ("" at the end of the text)
        const char* message = nullptr;
    };
    // skipLine leaves the byte it stops at unread, a line end or a closing brace with no opener,
    // while skipGroup consumes its closing bracket. In "{ \x9F} \xE0{ \xFC} } x }rest" the first
    // three braces after the opener are second bytes of characters, the next closes the block, and
    // the last has no opener, so "}rest" remains.
    const Case cases[] = {
        {"a plain line", false, "abc def 1.5 -2\r\nrest", "\nrest"},
        {"a block over lines", false, "abc { x \n y {\n} z } w\nrest", "\nrest"},
        {"a string with a brace and a line end", false, "abc \"q}\n{\" z\nrest", "\nrest"},
        {"a brace as a second byte", false, "abc \x81} x\nrest", "\nrest"},
        {"a brace as a second byte inside a block", false, "{ \x9F} \xE0{ \xFC} } x }rest", "}rest"},
        {"a single-byte character before a brace", false, "abc \xA0} x", "} x"},
        {"bytes from 0x80 that start no character", false, "\x80}\xFD}\xFF}", "}\xFD}\xFF}"},
        {"a lead byte as the last byte", false, "abc \x81", ""},
        {"the outer block's brace stays", false, "a b c } d", "} d"},
        {"the end of the text in a line", false, "abc def", ""},
        {"a long run then a quote", false, std::string(70, 'x') + "\"{\" y\n", "\n"},
        {"an unclosed block", false, "abc { \"}\" x", "", "ran out"},
        {"an unclosed string", false, "abc \"open }\n", "", "unterminated string"},
        {"a group with strings and characters", true, "( a ( b ) \"c)\" \x81) ) rest", " rest"},
        {"a group over lines", true, "(\n1 2\n3)", ""},
        {"an unclosed group", true, "( a ( b )", "", "ran out"},
    };
    for (const Case& c : cases) {
        // Forty-one offsets move each special byte through every position of a 16-byte step, more
        // than twice over.
        for (size_t plain = 0; plain <= 40; ++plain) {
            // A group is padded with spaces so that "(" is still the first token; a line can start
            // with a word.
            const std::string input = (c.group ? std::string(plain, ' ') : std::string(plain, 'p')) + c.text;
            // An exactly sized heap block: AddressSanitizer sees any read past the end.
            const std::unique_ptr<char[]> bytes(new char[input.size()]);
            std::memcpy(bytes.get(), input.data(), input.size());
            TokenScanner scanner(std::string_view(bytes.get(), input.size()), rules);
            std::string message = "(no error)";
            try {
                if (c.group) scanner.skipGroup();
                else scanner.skipLine();
            } catch (const Error& e) {
                message = e.what();
            }
            EXPECT_EQ(message, c.message ? c.message : "(no error)") << c.name << ", " << plain;
            if (c.message) continue;
            // Built from pointer and length, as the heap block has no terminating NUL.
            EXPECT_EQ(std::string(scanner.mark().next, scanner.remaining()), c.rest) << c.name << ", " << plain;
        }
    }
}
