// Code page 932 (Shift-JIS as Windows writes it) to UTF-8.
//
// Model and motion files come from Japanese Windows tools and are always decoded from
// code page 932. Decoding never fails: a byte that starts no character of the code page
// becomes U+FFFD and decoding goes on with the next byte, so ASCII structure (keywords,
// line breaks, backslashes) always survives.
#pragma once

#include <string>
#include <string_view>

namespace moriva {

std::string toUtf8FromSjis(std::string_view bytes);

// Command-line arguments are in the platform's own multibyte encoding (the locale's
// codeset, UTF-8 on Linux); this turns one into UTF-8 with the same replacement rule.
// The caller sets the locale (setlocale(LC_ALL, "")) first.
std::string toUtf8FromLocale(std::string_view bytes);

}  // namespace moriva
