// The line breaker on made-up widths: Latin one unit a character, Japanese (and the
// full-width forms) two, so a line of width 10 holds ten Latin or five Japanese
// characters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "linebreak.h"

namespace {

// One width for each character, in the order of the text. The breaker's own test decides which are
// two wide, so widths and break points agree on what counts as Japanese.
std::vector<int32_t> widthsOf(const std::u32string& text) {
    std::vector<int32_t> widths;
    for (const char32_t c : text) widths.push_back(zek::breaksAnywhere(c) ? 2 : 1);
    return widths;
}

// The result is turned into UTF-8 so that a failed comparison prints text that can be read.
std::vector<std::string> lines(const std::u32string& text, int32_t width = 10) {
    std::vector<std::string> out;
    for (const std::u32string& line : zek::breakLines(text, widthsOf(text), width)) out.push_back(moriva::toUtf8(line));
    return out;
}

using Lines = std::vector<std::string>;

struct Case {
    const char* what;
    std::u32string text;
    Lines expected;
};

// Where a break is forbidden, the line gives up more characters. In the row with the full stop,
// five characters fill all 10 units and the stop no longer fits; it may not begin a line, so the
// fifth character moves down with it. An opening bracket that would just fit at the end moves down
// for the same reason. "Hello you!!" is 11 wide and breaks at the space, as the marks belong to
// the word.
TEST(LineBreak, Table) {
    const Case cases[] = {
        {"empty", U"", {}},
        {"fits", U"the three", {"the three"}},
        {"breaks at the space, never inside a word", U"the three are together", {"the three", "are", "together"}},
        {"spaces at the break are dropped", U"one     two three", {"one", "two three"}},
        {"a word longer than the line breaks where it must", U"abcdefghijklmnopqrstuvwxy z",
         {"abcdefghij", "klmnopqrst", "uvwxy z"}},
        {"a long word after a short one", U"ab abcdefghijklmn", {"ab", "abcdefghij", "klmn"}},
        {"Japanese breaks between any two characters", U"あいうえおかきくけこさし", {"あいうえお", "かきくけこ", "さし"}},
        {"never before closing punctuation", U"あいうえお。か", {"あいうえ", "お。か"}},
        {"never before a closing bracket or the comma", U"あいうえ」、か", {"あいう", "え」、か"}},
        {"never after an opening bracket", U"あいうえ「おか", {"あいうえ", "「おか"}},
        {"Latin ! and ? stay with their word", U"Hello you!! And you?", {"Hello", "you!! And", "you?"}},
        {"mixed: a Latin word inside Japanese stays whole", U"今日はsunnyですね", {"今日は", "sunnyです", "ね"}},
        {"mixed: a space between the scripts", U"Mia 「こんにちは」", {"Mia 「こん", "にちは」"}},
        {"line feed starts a new line", U"one\ntwo", {"one", "two"}},
        {"carriage return and line feed", U"one\r\ntwo", {"one", "two"}},
        {"empty lines between line feeds stay", U"one\n\ntwo", {"one", "", "two"}},
        {"leading spaces after a line feed stay", U"one\n  two", {"one", "  two"}},
        {"a trailing line feed adds no line", U"one\n", {"one"}},
        {"line feeds only", U"\n\n", {}},
        {"a character wider than the line stands alone", U"あ", {"あ"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(c.text), c.expected) << c.what;
    // Width 1: every Japanese character alone on its line, even before a full stop.
    EXPECT_EQ(lines(U"あ。", 1), (Lines{"あ", "。"}));
}

// Checks the rules on a long mixed text instead of comparing fixed lines. It contains no line
// feeds, so an empty line could only come from a fault in the breaking.
TEST(LineBreak, NothingIsLostAndEveryLineFits) {
    std::u32string text;
    for (int i = 0; i < 200; ++i) text += i % 3 ? U"word, " : U"「日本語の文章。」";
    const std::vector<std::u32string> broken = zek::breakLines(text, widthsOf(text), 40);
    std::u32string joined, original;
    for (const std::u32string& line : broken) {
        const std::vector<int32_t> w = widthsOf(line);
        int32_t sum = 0;
        for (int32_t x : w) sum += x;
        EXPECT_LE(sum, 40) << moriva::toUtf8(line);
        EXPECT_FALSE(line.empty());
        EXPECT_FALSE(zek::isClosingPunctuation(line.front())) << moriva::toUtf8(line);
        EXPECT_FALSE(zek::isOpeningBracket(line.back())) << moriva::toUtf8(line);
        joined += line;
    }
    for (const char32_t c : text)
        if (c != U' ') original += c;
    // Spaces at a break are dropped, so both sides are compared without any. All other characters
    // must come back in their order.
    std::erase(joined, U' ');
    EXPECT_EQ(joined, original);
}

// Lines broken by their advances and measured as drawn: a line the measure finds too wide
// is broken again, earlier, and nothing else changes.
TEST(LineBreak, LinesThatMeasureWiderThanTheirAdvancesAreBrokenEarlier) {
    // Stands for drawing that is exactly as wide as the advances; the cases add to it.
    const auto sum = [](const std::u32string& t) {
        int32_t total = 0;
        for (const int32_t w : widthsOf(t)) total += w;
        return total;
    };
    // With two units added, "the three" measures 9 + 2 = 11 and is split, while "together" just
    // fits with 8 + 2 = 10. A line that is too wide is split within itself: in the second Japanese
    // case its last character stays alone and is not joined with the start of the next line. A
    // single character is accepted at any width, as it cannot be split further.
    const struct {
        const char* what;
        std::u32string text;
        std::function<int32_t(const std::u32string&)> measure;
        Lines expected;
    } cases[] = {
        {"as measured by the advances: as breakLines breaks", U"the three are together", sum,
         {"the three", "are", "together"}},
        {"two more when drawn (kerning, an overhang)", U"the three are together",
         [&](const std::u32string& t) { return sum(t) + 2; }, {"the", "three", "are", "together"}},
        {"Japanese half as wide again when drawn", U"あいうえおかきくけこ",
         [&](const std::u32string& t) { return 3 * static_cast<int32_t>(t.size()); },
         {"あい", "うえ", "お", "かき", "くけ", "こ"}},
        {"the closing punctuation still keeps its character", U"あいうえお。か",
         [&](const std::u32string& t) { return sum(t) + 3; }, {"あいう", "え", "お。か"}},
        {"one character wider than any line stands alone", U"abc",
         [](const std::u32string&) { return 1000; }, {"a", "b", "c"}},
        {"line feeds stay where they are", U"one two\nthree", [&](const std::u32string& t) { return sum(t) + 4; },
         {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        for (const std::u32string& line : zek::breakLinesToFit(c.text, 10, widthsOf, c.measure))
            out.push_back(moriva::toUtf8(line));
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

}  // namespace
