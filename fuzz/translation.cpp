// A story's translation file as the player reads it when the reader's language has one:
// the records of originals and translations, or an `Error` for anything else. What reads
// back answers each of its originals, and the records a check writes of what is missing
// read back as records with nothing translated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const player::Translation translation(text, "fuzz.en.rj");
        translation.of(std::string(text.substr(0, 16)));
        const player::Translation missing(player::untranslatedRecords(translation), "missing.en.rj");
        for (const std::string& original : translation.untranslated())
            if (missing.of(original) != original) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
