// "init.rj" and "input.rj" as the window takes them: the fields of init.rj's record 0 that
// the window, its first layer and the font thread read, and the input mapping with the
// translation of events of every device. The input holds init.rj, a NUL byte, input.rj
// (without a NUL byte both files get the whole input). Bad input must end in an Error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "recordjar.h"
#include "sdlinput.h"
#include "zek/window.h"

namespace {

void applyInit(std::string_view text) {
    const zek::RecordJar init(text, "init.rj");
    const zek::Record& record = init.record(0);
    (void)zek::totalResourceSizeLimit(record);
    (void)record.number("width");
    (void)record.number("height");
    (void)record.field("caption");
    if (record.has("font")) (void)record.field("font");
}

void applyInput(std::string_view text) {
    const zek::InputEventTranslator translator(text, "input.rj");
    for (int32_t device = 0; device < 3; ++device)
        for (const bool state : {false, true})
            for (const uint32_t code : {0u, 1u, 3u, 4u, 13u, 27u, 32u, 306u, 4294967295u})
                (void)translator.translate({device, state, code});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    const std::string_view init = nul == std::string_view::npos ? all : all.substr(0, nul);
    const std::string_view input = nul == std::string_view::npos ? all : all.substr(nul + 1);
    try {
        applyInit(init);
    } catch (const moriva::Error&) {
    }
    try {
        applyInput(input);
    } catch (const moriva::Error&) {
    }
    return 0;
}
