/*
 * Checks the Shift-JIS to UTF-8 conversion on short strings and one long one, including that
 * undecodable bytes become U+FFFD while the text after them survives.
 */
#include <gtest/gtest.h>

#include "reading/toutf8fromsjis.h"

using moriva::toUtf8FromSjis;

TEST(ToUtf8FromSjis, Table) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // After a bad trail byte only the lead is replaced: 81 20 78 gives U+FFFD, a space and x.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii unchanged", "Metasequoia Document\r\nFormat Text Ver 1.0\r\n", "Metasequoia Document\r\nFormat Text Ver 1.0\r\n"},
        {"katakana A", "\x83\x41", "\xE3\x82\xA2"},
        {"backslash stays (not yen)", "a\\b", "a\\b"},
        {"tilde stays (not overline)", "~", "~"},
        {"half-width katakana", "\xB1", "\xEF\xBD\xB1"},
        {"lone lead byte at the end", "a\x83", "a\xEF\xBF\xBD"},
        {"undecodable byte then text", "\x80z", "\xEF\xBF\xBDz"},
        {"lead byte with a bad trail byte", "\x81\x20x", "\xEF\xBF\xBD x"},
        {"kanji", "\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97"},
        {"embedded NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8FromSjis(c.input), c.expected) << c.name;
}

TEST(ToUtf8FromSjis, LongInputCrossesBufferBoundaries) {
    std::string input, expected;
    for (int i = 0; i < 5000; ++i) {
        input += "\x83\x41";
        expected += "\xE3\x82\xA2";
        // The lone byte goes in at i = 0, 777, up to 4662, seven times. Each shifts the following
        // pairs by one, so they start at both even and odd offsets.
        if (i % 777 == 0) {
            input += "\xFF";
            expected += "\xEF\xBF\xBD";
        }
    }
    EXPECT_EQ(toUtf8FromSjis(input), expected);
}
