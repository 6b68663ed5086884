// The trace's escaping: every event one line, and each escape read back one way only.
#include <gtest/gtest.h>

#include "trace.h"

namespace {

TEST(Trace, LineFeedsCarriageReturnsAndBackslashesAreEscaped) {
    const struct {
        const char* what;
        const char* line;
        const char* escaped;
    } cases[] = {
        {"plain text", "wait _0 テスト開始", "wait _0 テスト開始"},
        {"a line feed", "wait _1 The hill.\nYou sit down.", "wait _1 The hill.\\nYou sit down."},
        {"a carriage return and line feed", "a\r\nb", "a\\r\\nb"},
        {"a backslash", "C:\\stories", "C:\\\\stories"},
        {"a backslash and an n are no line feed", "\\n", "\\\\n"},
        {"line feeds at both ends", "\nmiddle\n", "\\nmiddle\\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(player::escapeTraceLine(c.line), c.escaped) << c.what;
}

}  // namespace
