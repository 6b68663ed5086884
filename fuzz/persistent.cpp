// A story's persistent data as the player reads it at the start of every run: a table of
// strings, numbers, booleans and tables, or an `Error` for anything else. What reads back
// is written as the same text again once its entries are in their fixed order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "persistent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string once = player::keptText(player::parseKept(text));
        if (player::keptText(player::parseKept(once)) != once) __builtin_trap();
    } catch (const moriva::Error&) {
    }
    return 0;
}
