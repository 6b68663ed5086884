// UTF-8 <-> UTF-32 for resource names and on-screen texts. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace zek {

std::string toUtf8(std::u32string_view text);
// Malformed sequences become U+FFFD, one per offending byte, so any bytes convert.
std::u32string toUtf32(std::string_view text);

}  // namespace zek
