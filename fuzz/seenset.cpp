// A story's seen file as the player reads it at the start, and again before each write
// to join another player's keys: the keys of the text, or an `Error` for anything else.
// What reads back is written as itself again, and joined to other keys as their union.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "base/error.h"
#include "seen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto keys = player::parseSeen(text);
        if (player::parseSeen(player::seenText(keys)) != keys) __builtin_trap();
        std::unordered_set<uint64_t> joined{0, 0xffffffffffffffffull};
        joined.insert(keys.begin(), keys.end());
        if (player::parseSeen(player::seenText(joined)) != joined) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
