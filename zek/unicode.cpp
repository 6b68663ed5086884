/*
 * Converts text between UTF-32 and UTF-8 without ever failing: whatever is not a valid code point
 * or sequence becomes U+FFFD. Both functions work in one pass and keep no state, and valid text
 * survives the round trip unchanged.
 */
#include "unicode.h"

namespace zek {

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            // U+20AC splits into 2, 0x02 and 0x2c, giving the bytes e2 82 ac.
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0, minimum = 0;
        if (b < 0x80) { length = 1; c = b; }
        else if ((b & 0xe0) == 0xc0) { length = 2; c = b & 0x1f; minimum = 0x80; }
        else if ((b & 0xf0) == 0xe0) { length = 3; c = b & 0x0f; minimum = 0x800; }
        else if ((b & 0xf8) == 0xf0) { length = 4; c = b & 0x07; minimum = 0x10000; }
        // The length stays 0 for a byte that cannot start a sequence; a sequence cut off by the
        // end of the text fails here too.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xc0) != 0x80) valid = false;
            c = (c << 6) | (t & 0x3f);
        }
        // The minimum rejects overlong forms: c0 80 decodes to 0, below 0x80.
        if (valid && (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))) valid = false;
        if (!valid) {
            out += U'\xfffd';
            // Only one byte is skipped, so a valid character after a broken sequence is kept: e2
            // 82 41 gives two U+FFFD and then "A".
            ++i;
        } else {
            out += c;
            i += length;
        }
    }
    return out;
}

}  // namespace zek
