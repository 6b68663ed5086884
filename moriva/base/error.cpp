/*
 * Builds message texts from C formats and throws the errors made from them.
 */
#include "base/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace moriva {

namespace {

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    // The first pass uses a copy because vsnprintf consumes its argument list and a long text
    // needs a second pass. 255 characters still fit beside the terminator; 256 go to the larger
    // buffer.
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

void faultPoint(std::string_view place) {
    const char* named = std::getenv("MORIVA_FAULT");
    // An unset variable gives null, which must not reach the comparison.
    if (named != nullptr && named == place) throw Error("fault at " + std::string(place));
}

ZekError::ZekError(std::string_view className, std::string_view text, int number)
    : Error(std::string(className) + " " + std::string(text) + " " + std::to_string(number)) {}

}  // namespace moriva
