// What the error screen makes of a fault's text: the file and line it names, and the lines
// of the story's script around that line (only the script's: no other file is read).
#include <gtest/gtest.h>

#include "screens.h"

namespace {

using Around = std::vector<std::pair<uint32_t, std::string>>;

TEST(ErrorReport, NamesTheFileAndLineAndTheScriptsLinesAroundIt) {
    const std::string script = "a\nb\nc\nd\ne\nf\ng\nh\n";
    const struct {
        const char* what;
        std::string message;
        std::string script;
        std::string file;
        uint32_t line;
        Around around;
    } cases[] = {
        {"a line in the middle", "s.lua:5: boom", script, "s.lua", 5, {{2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}}},
        {"the first line", "s.lua:1: boom", script, "s.lua", 1, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
        {"the last line, the end of the file no line of its own", "s.lua:8: boom", script, "s.lua", 8,
         {{5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}}},
        {"a script without its last newline, carriage returns dropped", "s.lua:2: boom", "a\r\nb\r\nc", "s.lua", 2,
         {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"a line past the script's end", "s.lua:40: boom", script, "s.lua", 40, {}},
        {"another file: named, not shown", "other.lua:3: boom", script, "other.lua", 3, {}},
        {"no line", "not enough memory", script, "", 0, {}},
        {"a colon without a number", "s.lua: boom", script, "", 0, {}},
        {"line 0", "s.lua:0: boom", script, "", 0, {}},
        {"a number that runs on", "s.lua:99999999999999999999: boom", script, "", 0, {}},
        {"the place on the first line only", "boom\ns.lua:2: here", script, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the script's own name. Only a message that names this file gets
        // lines around it.
        const player::ErrorReport report = player::errorReport(c.message, "s.lua", c.script);
        // The text stays whole even when a place was found in it.
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(report.file, c.file);
        EXPECT_EQ(report.line, c.line);
        EXPECT_EQ(report.around, c.around);
    }
}

// The mark takes the place of the first blank, so the numbers stay in one column. Without a place
// only the message and a line feed remain.
TEST(ErrorReport, ItsTextMarksTheLine) {
    EXPECT_EQ(player::errorReport("s.lua:2: boom", "s.lua", "x = 1\ny()\n").text(),
              "s.lua:2: boom\n    1 | x = 1\n>   2 | y()\n");
    EXPECT_EQ(player::errorReport("not enough memory", "s.lua", "x = 1\n").text(), "not enough memory\n");
}

}  // namespace
