// UTF-8 <-> UTF-32 for the player's resource names (archive paths, image files), which are
// UTF-32 strings compared code point by code point, while files are opened by UTF-8 name.
//
// Neither direction fails: a byte sequence that is not UTF-8 (overlong forms, surrogates,
// values above U+10FFFF, truncated sequences) becomes U+FFFD for its first byte and
// decoding goes on with the next byte; a code point that UTF-8 cannot carry becomes U+FFFD.
// Valid text survives the round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace moriva {

std::string toUtf8(std::u32string_view text);
std::u32string toUtf32(std::string_view utf8);

}  // namespace moriva
