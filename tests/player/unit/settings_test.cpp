/*
 * Each row's text is parsed as a record and laid over a default Settings, then four fields and the
 * number of warnings are compared; the row's text is printed when a check fails.
 */
#include <gtest/gtest.h>

#include "settings.h"
#include "zek/recordjar.h"

using namespace player;

TEST(Settings, FieldsLayOverTheBaseAndBadValuesKeepIt) {
    struct Case {
        const char* text;
        double textSpeed;
        double musicVolume;
        bool fullScreen;
        const char* language;
        size_t warnings;
    };
    // A rejected value leaves the default and adds one warning. The fourth row repeats
    // musicVolume: the expected 1.0 with two warnings means that 0.5 must not replace the rejected
    // nan.
    const Case cases[] = {
        {"width: 800\n", 0.0, 1.0, false, "ja", 0},
        {"textSpeed: 40\nmusicVolume: 0.25\nfullScreen: 1\nlanguage: en\n", 40.0, 0.25, true, "en", 0},
        {"textSpeed: fast\nmusicVolume: 2\nfullScreen: yes\nlanguage: fr\n", 0.0, 1.0, false, "ja", 4},
        {"textSpeed: 1e999\nmusicVolume: nan\nmusicVolume: 0.5\n", 0.0, 1.0, false, "ja", 2},
        {"textSpeed: 12abc\nmusicVolume: -0.1\n", 0.0, 1.0, false, "ja", 2},
    };
    for (const Case& c : cases) {
        const zek::RecordJar jar(c.text, "test.rj");
        std::vector<std::string> warnings;
        const Settings s = settingsFrom(jar.record(0), Settings{}, warnings);
        EXPECT_EQ(s.textSpeed, c.textSpeed) << c.text;
        EXPECT_EQ(s.musicVolume, c.musicVolume) << c.text;
        EXPECT_EQ(s.fullScreen, c.fullScreen) << c.text;
        EXPECT_EQ(s.language, c.language) << c.text;
        EXPECT_EQ(warnings.size(), c.warnings) << c.text;
    }
}
