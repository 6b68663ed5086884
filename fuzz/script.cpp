// The text of a story script as the player compiles it before it opens the window: any
// bytes must either compile or fail with an `Error`, never crash the interpreter (binary
// chunks are refused).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        player::checkScript("fuzz.lua", text);
    } catch (const moriva::Error&) {
    }
    return 0;
}
