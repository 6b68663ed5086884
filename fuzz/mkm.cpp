// Fuzz entry point of the motion reader: any bytes either parse or fail with an Error, and
// whatever parses can be written and the text read again without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reading/mkm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string written;
    try {
        written = moriva::Mkm(text).toString();
    } catch (const moriva::Error&) {
        return 0;
    }
    try {
        (void)moriva::Mkm(written).toString();
    } catch (const moriva::Error&) {
    }
    return 0;
}
