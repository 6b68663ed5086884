// Pieces shared by the tokenizers of the model and motion documents: the white-space set,
// keyword tables, number conversion with the C library's atoi/atof rules, and the scanner.
//
// The documents are tens of megabytes of numbers. Conversions work on the token text in
// place, without a NUL-terminated copy or the locale; the scanner and the common number
// forms are inline so the parsers' inner loops stay free of calls.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace moriva {

// Space, tab, line feed, vertical tab, form feed and carriage return: the bytes the
// tokenizers skip between tokens, and the ones atoi/atof skip before a number.
constexpr bool isWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// atoi: optional white space, an optional sign, the leading digits; 0 when there are none.
// A value beyond the 32-bit range saturates (atoi leaves that case undefined).
inline int32_t toIntLikeAtoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isWhiteSpace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr int64_t kLimit = int64_t{1} << 31;  // |INT32_MIN|; beyond it the value saturates
    int64_t value = 0;
    for (; i < text.size() && isDigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value < kLimit ? value : kLimit - 1);
}

// atof: optional white space, then the longest prefix that strtod accepts; 0 when none.
// (Number tokens take TokenScanner::toDouble, which is faster for them.)
double toDoubleLikeAtof(std::string_view text);

// A double narrowed to a 32-bit float, out-of-range magnitudes becoming infinities.
inline float toFloat32(double value) {
    // Narrowing rounds to nearest; magnitudes from half an ulp above FLT_MAX round to
    // infinity, which the conversion itself is not required to do.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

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
            if (sameWord(e.word, word)) return e.code;
        }
    }

private:
    static constexpr size_t kSlots = 256;  // a power of two, well above the 67 keywords
    struct Entry {
        std::string_view word;
        int32_t code = -1;
    };
    // Keywords are a few bytes long: an inline loop beats a call to memcmp.
    static bool sameWord(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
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
// With tolerant rules only: a word outside the keyword table, and the end of the input.
inline constexpr int32_t kWordToken = -2;
inline constexpr int32_t kEndToken = -1;

// What a tokenizer makes of the bytes: which stand alone as tokens, and the messages.
class ScanRules {
public:
    // `singles`: the single-character tokens; `singleText`: whether such a token's text is
    // its character (else empty); `endOfInput`: the message when the input ends too early.
    // `tolerant` rules leave the decisions to the parser, which skips what it does not use:
    // a word outside the table is the token kWordToken, the end of the input is kEndToken
    // (a word may end the input), and a number may carry an exponent ("1.5e-05", "2E+03").
    ScanRules(const KeywordTable& keywords, std::string_view singles, bool singleText, const char* endOfInput,
              bool tolerant = false);

private:
    friend class TokenScanner;
    enum : uint8_t { kWhite = 1, kNumberStart = 2, kNumberBody = 4, kQuote = 8, kSingle = 16, kWordEnd = 32 };
    const KeywordTable& keywords_;
    const bool singleText_;
    const char* const endOfInput_;
    const bool tolerant_;
    std::array<uint8_t, 256> classes_{};
};

// The tokenizer both documents share, with one look-ahead byte over text the caller holds
// (token texts view into it). Per token: white space is skipped; a digit or "-" starts a
// number that takes every following digit and "." (FLOAT with a ".", else INTEGER); a
// double quote starts a string running to the next double quote (no escapes); a byte of
// the rules' singles is a token of its own; any other byte starts a word that runs to white
// space or "(" and must be a keyword. It never reads past the end: asking for a token after
// the last byte, or ending inside a word, fails with the rules' end-of-input message; an
// unclosed string fails with "unterminated string".
class TokenScanner {
public:
    TokenScanner(std::string_view input, const ScanRules& rules)
        : begin_(input.data()), next_(input.data()), end_(input.data() + input.size()), rules_(rules),
          text_(input.data(), 0) {}
    TokenScanner(const char* input, const ScanRules& rules) : TokenScanner(std::string_view(input), rules) {}
    TokenScanner(std::string&&, const ScanRules&) = delete;  // the tokens would view a temporary

    int32_t next() {
        const char* p = next_;
        while (p < end_ && (rules_.classes_[static_cast<unsigned char>(*p)] & ScanRules::kWhite)) ++p;
        if (p < end_ && (rules_.classes_[static_cast<unsigned char>(*p)] & ScanRules::kNumberStart)) {
            // The digits are gathered on the way, for toDouble.
            const char* const start = p;
            Decimal d;
            d.negative = *p == '-';
            if (!d.negative) {
                d.mantissa = static_cast<uint64_t>(*p - '0');
                d.digits = 1;
            }
            for (++p; p < end_; ++p) {
                const unsigned digit = static_cast<unsigned char>(*p) - '0';
                if (digit < 10) {
                    d.mantissa = d.mantissa * 10 + digit;  // wraps beyond 19 digits; unused then
                    ++d.digits;
                    d.fraction += d.fraction >= 0;
                } else if (*p == '.') {
                    d.plain &= d.fraction < 0;
                    if (d.fraction < 0) d.fraction = 0;
                } else {
                    break;
                }
            }
            bool exponent = false;
            if (p < end_ && (*p | 0x20) == 'e' && rules_.tolerant_) p = exponentEnd(p, exponent);
            d.plain &= !exponent;
            next_ = p;
            text_ = std::string_view(start, static_cast<size_t>(p - start));
            decimal_ = d;
            return d.fraction >= 0 || exponent ? kFloatToken : kIntegerToken;
        }
        if (p < end_ && (rules_.classes_[static_cast<unsigned char>(*p)] & ScanRules::kSingle)) {
            // Brackets are a third of the tokens of a model.
            next_ = p + 1;
            text_ = std::string_view(p, rules_.singleText_ ? 1 : 0);
            decimal_.plain = false;
            return static_cast<unsigned char>(*p);
        }
        next_ = p;
        return nextOther();
    }

    // The current token's text by atof's rules. For the form the documents are full of, an
    // optional "-" and at most 15 digits around one ".", the digits as an integer (exact below
    // 2^53) divided by an exact power of ten is one correctly rounded operation: strtod's
    // result to the last bit, without a second pass over the text.
    double toDouble() const {
        constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const Decimal& d = decimal_;
        if (!d.plain || d.digits == 0 || d.digits > 15) return toDoubleLikeAtof(text_);
        const double value = static_cast<double>(d.mantissa) / kPowersOfTen[d.fraction > 0 ? d.fraction : 0];
        return d.negative ? -value : value;
    }
    std::string_view text() const { return text_; }
    size_t remaining() const { return static_cast<size_t>(end_ - next_); }

    // The line the current token stands on, counted from 1. Only failures ask, so the
    // line is counted then.
    size_t line() const;

    // What a parser that skips the parts it does not use needs. The skips respect quoted
    // strings and never split a two-byte code page 932 character, whose second byte may be
    // a brace or a parenthesis; they fail with the end-of-input message where the text ends
    // inside the part.
    //   peek: the first byte after white space that the next token would start with, or -1.
    //   skipGroup: from the look-ahead "(", everything up to and with its matching ")".
    //   skipLine: the rest of the current line with any "{" ... "}" block opened on it (to
    //     its matching "}", however many lines on); a "}" that closes an outer block stays.
    //   takeBinary: after the rest of the current line, the next `size` bytes as they are.
    //   closingBrace: with a "{" as the current token, the "}" that matches it, or nullptr
    //     where the text ends first (or inside a string); nothing is consumed.
    int peek() const;
    void skipGroup();
    void skipLine();
    std::string_view takeBinary(size_t size);
    const char* closingBrace() const;

    // The scanner's place, to read ahead and come back.
    struct Mark {
        const char* next;
        std::string_view text;
    };
    Mark mark() const { return {next_, text_}; }
    void reset(const Mark& m) {
        next_ = m.next;
        text_ = m.text;
        decimal_.plain = false;
    }

private:
    int32_t nextOther();  // strings, words and the end of the input
    const char* exponentEnd(const char* p, bool& exponent) const;
    // Past one character at p: two bytes for a lead byte of code page 932 with a byte after it.
    const char* pastCharacter(const char* p) const {
        const auto c = static_cast<unsigned char>(*p);
        return p + ((((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc)) && p + 1 < end_) ? 2 : 1);
    }
    const char* stringEnd(const char* p) const;
    // q at a string's close that stringEnd found: past the plain or the typographic quote.
    static const char* pastClose(const char* q) { return q + (*q == '"' ? 1 : 3); }
    const char* pastString(const char* p) const;  // p at the opening quote
    // p at `open`: past the `close` that matches it, strings and nesting respected.
    const char* pastBracketed(const char* p, char open, char close) const;

    // The digits of the current number token; not plain for any other token.
    struct Decimal {
        uint64_t mantissa = 0;
        int digits = 0;
        int fraction = -1;  // digits after the point; -1 without a point
        bool negative = false;
        bool plain = true;  // at most one point
    };

    const char* begin_;
    const char* next_;  // the look-ahead byte, or end_
    const char* end_;
    const ScanRules& rules_;
    std::string_view text_;
    Decimal decimal_;
};

}  // namespace moriva
