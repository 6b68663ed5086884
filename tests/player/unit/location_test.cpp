/*
 * Checks the text form of a place in a story and the replay of a saved one. The text holds the
 * choices taken, an underscore and the number of steps since the last choice. It must survive
 * parsing and printing unchanged, because a saved place is compared with the current one to find
 * which choice to take next.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "location.h"

using namespace player;

TEST(Location, TextFormFollowsWaitsAndChoices) {
    Location l;
    EXPECT_EQ(l.toString(), "_0");
    l.next();
    l.next();
    EXPECT_EQ(l.toString(), "_2");
    // A choice starts the count again at 0.
    l.addChoice(2);
    EXPECT_EQ(l.toString(), "2_0");
    l.next();
    EXPECT_EQ(l.toString(), "2_1");
    EXPECT_EQ(l.count(), 1u);
    EXPECT_EQ(l.choices(), "2");
}

TEST(Location, ParseAndCompare) {
    struct Case {
        std::string text;
        std::string choices;
        uint32_t count;
    };
    for (const Case& c : {Case{"10_3", "10", 3}, Case{"_0", "", 0}, Case{"0_2", "0", 2},
                          Case{"1_4294967295", "1", 4294967295u}, Case{"(12)3_1", "(12)3", 1}}) {
        // The largest count is 4294967295, the end of 32 unsigned bits.
        const Location l(c.text);
        EXPECT_EQ(l.choices(), c.choices) << c.text;
        EXPECT_EQ(l.count(), c.count) << c.text;
        EXPECT_EQ(l.toString(), c.text);
    }
    Location a;
    a.addChoice(2);
    a.next();
    EXPECT_TRUE(a.equals(Location("2_1")));
    EXPECT_FALSE(a.equals(Location("2_2")));
}

// The count must be plain digits up to the end of the text: a sign, a trailing space or one more
// than 32 bits hold is refused.
TEST(Location, MalformedTextIsAnErrorNamingIt) {
    for (const std::string text : {"", "12", "1_", "1_x", "1_-1", "1_+1", "1_4294967296", "1_2 "}) {
        try {
            Location l(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const moriva::Error& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + text + "\""), std::string::npos) << e.what();
        }
    }
}

// The current choices must be a true beginning of the saved ones: "10" against "102" yields 2. An
// equal, longer or different path has no next choice.
TEST(Location, NextChoice) {
    const Location loaded("102_0");
    struct Case {
        std::string current;
        int expected;  // -1: fails with "nextChoice"
    };
    for (const Case& c : {Case{"1_0", 0}, Case{"_0", 1}, Case{"10_5", 2}, Case{"102_0", -1}, Case{"0_0", -1},
                          Case{"1020_0", -1}}) {
        const Location current(c.current);
        if (c.expected >= 0) {
            EXPECT_EQ(nextChoice(current, loaded), static_cast<uint32_t>(c.expected)) << c.current;
        } else {
            try {
                nextChoice(current, loaded);
                ADD_FAILURE() << c.current;
            } catch (const moriva::Error& e) {
                EXPECT_STREQ(e.what(), "nextChoice");
            }
        }
    }
}

TEST(Location, ChoicesOfTenOrMoreReplay) {
    Location saved;
    saved.addChoice(1);
    saved.addChoice(12);
    saved.addChoice(0);
    // Without the parentheses 1, 12, 0 would read back as 1, 1, 2, 0.
    EXPECT_EQ(saved.toString(), "1(12)0_0");
    Location current;
    EXPECT_EQ(nextChoice(current, saved), 1u);
    current.addChoice(1);
    EXPECT_EQ(nextChoice(current, saved), 12u);
    current.addChoice(12);
    EXPECT_EQ(nextChoice(current, saved), 0u);
    EXPECT_THROW(nextChoice(Location("1_0"), Location("1(x)_0")), moriva::Error);
    EXPECT_THROW(nextChoice(Location("1_0"), Location("1(12_0")), moriva::Error);
}
