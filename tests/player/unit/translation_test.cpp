// A translation file's records: escapes, empty translations, the notes of what is missing,
// and the faults of a file that cannot be read.
#include <gtest/gtest.h>

#include "support.h"
#include "translation.h"

TEST(TranslationFile, AFileIsRecordsOfAnOriginalAndItsTranslation) {
    const player::Translation translation("original: a\\nb\ntranslation: c\\\\d\n%%\noriginal: e\ntranslation:\n",
                                          "s.en.rj");
    EXPECT_EQ(translation.of("a\nb"), "c\\d");
    // An empty translation is none yet.
    EXPECT_EQ(translation.of("e"), "e");
    EXPECT_EQ(translation.of("f"), "f");
    EXPECT_EQ(translation.of("e"), "e");
    EXPECT_EQ(translation.untranslated(), (std::vector<std::string>{"e", "f"}));
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"original: a\n", "s.en.rj: record 1 has no \"translation\""},
        {"translation: a\n%%\n", "s.en.rj: record 1 has no \"original\""},
        {"original: a\ntranslation: b\n%%\noriginal: a\ntranslation: c\n",
         "s.en.rj: record 2: \"a\" is translated twice"},
        {"original: a\\t\ntranslation: b\n", "s.en.rj: record 1: a \"\\\" that is neither \"\\n\" nor \"\\\\\""},
        {"original a\n", "s.en.rj:1: a field line without \":\""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(testing_support::errorOf([&] { player::Translation(c.text, "s.en.rj"); }), c.error);
    }
}
