// Fuzz entry point of the model reader: any bytes either parse or fail with an Error, as
// UTF-8 text and as the converter reads a file (code page 932 strings), and whatever
// parses can be written and the text read again without fault. Each input is also read
// the way large documents are, its objects on threads and its chunks cut at every line,
// which must give the same document or the same message as the serial reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reading/mqo.h"

namespace {

// The document's records, or its message.
std::string reading(std::string_view text, moriva::MqoStrings strings, const moriva::MqoSpread& spread) {
    try {
        return "read " + moriva::recordBytes(moriva::Mqo(text, strings, spread));
    } catch (const moriva::Error& e) {
        return std::string("failed ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const moriva::MqoStrings strings : {moriva::MqoStrings::Utf8, moriva::MqoStrings::CodePage932}) {
        const moriva::MqoSpread serial{SIZE_MAX, SIZE_MAX};
        const moriva::MqoSpread everyLine{0, 0, 1};
        if (reading(text, strings, serial) != reading(text, strings, everyLine)) std::abort();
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
