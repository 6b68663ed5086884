// Pieces shared by the tokenizers of the model and motion documents: the white-space set,
// keyword tables, and number conversion with the C library's atoi/atof rules.
//
// The documents are tens of megabytes of numbers, so the conversions work on the token text
// in place (std::from_chars) instead of going through a NUL-terminated copy and the locale.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace moriva {

// Space, tab, line feed, vertical tab, form feed and carriage return: the bytes the
// tokenizers skip between tokens, and the ones atoi/atof skip before a number.
constexpr bool isWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// atoi: optional white space, an optional sign, the leading digits; 0 when there are none.
// A value beyond the 32-bit range saturates (atoi leaves that case undefined).
int32_t toIntLikeAtoi(std::string_view text);

// atof: optional white space, then the longest prefix that strtod accepts; 0 when none.
double toDoubleLikeAtof(std::string_view text);

// A double narrowed to a 32-bit float, out-of-range magnitudes becoming infinities.
float toFloat32(double value);

// Words to token codes, numbered in list order from `firstCode`. Lookup is a small open
// hash: the parsers ask for a keyword once per word (V, M, UV on every face line).
class KeywordTable {
public:
    KeywordTable(std::initializer_list<std::string_view> words, int32_t firstCode);

    // The code of `word`, or -1 when it is not a keyword. Case-sensitive, whole word.
    int32_t find(std::string_view word) const {
        if (word.empty()) return -1;
        for (size_t slot = hash(word);; slot = (slot + 1) & (kSlots - 1)) {
            const Entry& e = slots_[slot];
            if (e.code < 0) return -1;
            if (e.word == word) return e.code;
        }
    }

private:
    static constexpr size_t kSlots = 256;  // a power of two, well above the 67 keywords
    struct Entry {
        std::string_view word;
        int32_t code = -1;
    };
    static size_t hash(std::string_view w) {
        const auto first = static_cast<unsigned char>(w.front());
        const auto last = static_cast<unsigned char>(w.back());
        return (w.size() * 37 + first * 7 + last * 131) & (kSlots - 1);
    }
    std::array<Entry, kSlots> slots_{};
};

// Token codes of the three kinds, the same in both documents; a single-character token is
// its character code, a keyword its table code.
inline constexpr int32_t kIntegerToken = 200;
inline constexpr int32_t kFloatToken = 201;
inline constexpr int32_t kStringToken = 202;

// The tokenizer both documents share, with one look-ahead byte over text the caller holds
// (token texts view into it). Per token: white space is skipped; a digit or "-" starts a
// number that takes every following digit and "." (FLOAT with a ".", else INTEGER); a
// double quote starts a string running to the next double quote (no escapes); a byte of
// `singles` is a token of its own; any other byte starts a word that runs to white space or
// "(" and must be a keyword. It never reads past the end: asking for a token after the last
// byte, or ending inside a word, fails with `endOfInput`; an unclosed string fails with
// "unterminated string".
class TokenScanner {
public:
    struct Rules {
        const KeywordTable& keywords;
        std::string_view singles;  // the single-character tokens
        bool singleText;           // whether such a token's text is its character (else empty)
        const char* endOfInput;    // the message when the input ends too early
    };

    TokenScanner(std::string_view input, const Rules& rules)
        : next_(input.data()), end_(input.data() + input.size()), rules_(rules) {}

    int32_t next();
    std::string_view text() const { return text_; }
    size_t remaining() const { return static_cast<size_t>(end_ - next_); }

private:
    const char* next_;  // the look-ahead byte, or end_
    const char* end_;
    const Rules& rules_;
    std::string_view text_;
};

}  // namespace moriva
