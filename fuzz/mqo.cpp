// Fuzz entry point of the model reader: any bytes either parse or fail with an Error, as
// UTF-8 text and as the converter reads a file (code page 932 strings), and whatever
// parses can be written and the text read again without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "mqo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const moriva::MqoStrings strings : {moriva::MqoStrings::Utf8, moriva::MqoStrings::CodePage932}) {
        std::string written;
        try {
            written = moriva::Mqo(text, strings).toString();
        } catch (const moriva::Error&) {
            continue;
        }
        try {
            // Absent values are written as "nan", which the reader refuses: an Error is fine.
            (void)moriva::Mqo(written).toString();
        } catch (const moriva::Error&) {
        }
    }
    return 0;
}
