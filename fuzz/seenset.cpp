// A story's seen file as the player reads it at the start: the keys of the text, or an
// `Error` for anything else. What reads back is written as itself again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error.h"
#include "seen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto keys = player::parseSeen(text);
        if (player::parseSeen(player::seenText(keys)) != keys) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
