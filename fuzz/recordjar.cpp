// Fuzz entry point for the Record-JAR reader ("init.rj", "input.rj") and the input
// mapping built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "recordjar.h"
#include "sdlinput.h"

// Runs the same bytes through two passes, first every field of every record and then one event
// translation, and returns 0 whether or not either throws an Error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const zek::RecordJar jar(text, "fuzz");
        for (const zek::Record& record : jar.records())
            for (const auto& [name, value] : record.fields()) {
                (void)record.field(name);
                // Caught per value, so that text which is not a number does not end the walk over
                // the remaining fields.
                try {
                    (void)zek::parseNumber(value);
                } catch (const moriva::Error&) {
                }
            }
    } catch (const moriva::Error&) {
    }
    // A try of its own, so text that failed in the first pass still reaches the translator.
    try {
        const zek::InputEventTranslator translator(text, "fuzz");
        (void)translator.translate({0, true, 1});
    } catch (const moriva::Error&) {
    }
    return 0;
}
