#include "reading/lexing.h"

#include <cassert>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moriva {

namespace {

double strtodOnCopy(std::string_view text) {
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

double toDoubleLikeAtof(std::string_view text) {
    if (text.empty()) return 0;
    // from_chars follows strtod except for leading white space, a '+' sign and the "0x"
    // prefix; those (never in a number token) go to strtod itself, as do results out of
    // range, where strtod's infinities and underflowed values are what atof gives.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    const size_t digits = text[0] == '-' ? 1 : 0;
    const bool hex = text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] | 0x20) == 'x';
    if (isWhiteSpace(first) || first == '+' || hex) return strtodOnCopy(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::invalid_argument) return 0;
    if (ec == std::errc::result_out_of_range) return strtodOnCopy(text);
    return value;
}

KeywordTable::KeywordTable(std::initializer_list<std::string_view> words, int32_t firstCode) {
    assert(words.size() < kSlots / 2);
    int32_t code = firstCode;
    for (const std::string_view word : words) {
        assert(!word.empty() && find(word) < 0);
        size_t slot = hash(word);
        while (slots_[slot].code >= 0) slot = (slot + 1) & (kSlots - 1);
        slots_[slot] = {word, code++};
    }
}

ScanRules::ScanRules(const KeywordTable& keywords, std::string_view singles, bool singleText,
                     const char* endOfInput, bool tolerant)
    : keywords_(keywords), singleText_(singleText), endOfInput_(endOfInput), tolerant_(tolerant) {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        uint8_t k = 0;
        if (isWhiteSpace(byte)) k |= kWhite | kWordEnd;
        if (isDigit(byte) || byte == '-') k |= kNumberStart;
        if (isDigit(byte) || byte == '.') k |= kNumberBody;
        if (byte == '"') k |= kQuote;
        if (byte == '(') k |= kWordEnd;
        classes_[static_cast<size_t>(c)] = k;
    }
    for (const char c : singles) classes_[static_cast<unsigned char>(c)] |= kSingle;
}

int32_t TokenScanner::nextOther() {
    decimal_.plain = false;
    const char* p = next_;
    text_ = std::string_view(p, 0);
    if (p == end_) {
        if (rules_.tolerant_) return kEndToken;
        throw Error(rules_.endOfInput_);
    }
    const char* const start = p;
    if (rules_.classes_[static_cast<unsigned char>(*p++)] & ScanRules::kQuote) {
        const char* const q = stringEnd(p);
        if (q == end_) {
            next_ = end_;
            throw Error("unterminated string");
        }
        text_ = std::string_view(p, static_cast<size_t>(q - p));
        next_ = pastClose(q);
        return kStringToken;
    }
    // So "V(" splits into V and "(", while "pos)" stays one (unknown) word.
    for (; p < end_ && !(rules_.classes_[static_cast<unsigned char>(*p)] & ScanRules::kWordEnd); ++p) {
    }
    next_ = p;
    if (p == end_ && !rules_.tolerant_) throw Error(rules_.endOfInput_);
    text_ = std::string_view(start, static_cast<size_t>(p - start));
    const int32_t code = rules_.keywords_.find(text_);
    if (code >= 0) return code;
    if (rules_.tolerant_) return kWordToken;
    throw Error("unknown token: " + std::string(text_));
}

// p at "e" or "E" after a number's digits: an exponent is an optional sign and at least one
// digit; anything else leaves the "e" to the next token.
const char* TokenScanner::exponentEnd(const char* p, bool& exponent) const {
    const char* q = p + 1;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || !isDigit(static_cast<unsigned char>(*q))) return p;
    while (q < end_ && isDigit(static_cast<unsigned char>(*q))) ++q;
    exponent = true;
    return q;
}

size_t TokenScanner::line() const {
    const char* at = text_.data() ? text_.data() : begin_;
    size_t line = 1;
    for (const char* p = begin_; p < at; ++p) line += *p == '\n';
    return line;
}

int TokenScanner::peek() const {
    const char* p = next_;
    while (p < end_ && isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
    return p < end_ ? static_cast<unsigned char>(*p) : -1;
}

// Where the string whose text starts at p ends: its closing quote, or end_. Text edited
// outside the modelling tool may close a string with the typographic quote U+201D in UTF-8
// (E2 80 9D); tolerant rules take it as the close when white space or ")" follows, where in
// code page 932 text those bytes cannot stand (9D would start a character that a space or
// ")" cannot end).
const char* TokenScanner::stringEnd(const char* p) const {
    const void* found = std::memchr(p, '"', static_cast<size_t>(end_ - p));
    const char* const close = found ? static_cast<const char*>(found) : end_;
    if (!rules_.tolerant_) return close;
    for (const char* q = p; q + 2 < close; ++q) {
        q = static_cast<const char*>(std::memchr(q, '\xE2', static_cast<size_t>(close - 2 - q)));
        if (q == nullptr) break;
        if (q[1] == '\x80' && q[2] == '\x9D' &&
            (q + 3 == end_ || isWhiteSpace(static_cast<unsigned char>(q[3])) || q[3] == ')'))
            return q;
    }
    return close;
}

const char* TokenScanner::pastString(const char* p) const {
    const char* const q = stringEnd(p + 1);
    if (q == end_) throw Error("unterminated string");
    return pastClose(q);
}

namespace {

// The first byte from p on that is a, b, c, d or any byte from 0x80 (which may start a
// two-byte character), or end. The skips pass over an object's megabytes of numbers this
// way, 16 bytes at a time, and look at single bytes only where one of those stands: every
// byte passed is a character of its own that they would have stepped over one by one.
const char* plainRunEnd(const char* p, const char* end, char a, char b, char c, char d) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, vc), _mm_cmpeq_epi8(bytes, vd)),
                                      bytes));  // the top bit: a byte from 0x80
        if (const int mask = _mm_movemask_epi8(hit); mask != 0)
            return p + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c || *p == d || static_cast<unsigned char>(*p) >= 0x80) return p;
    return end;
}

}  // namespace

const char* TokenScanner::pastBracketed(const char* p, char open, char close) const {
    size_t depth = 0;
    while ((p = plainRunEnd(p, end_, '"', open, close, close)) < end_) {
        if (*p == '"') {
            p = pastString(p);
            continue;
        }
        if (*p == open) ++depth;
        if (*p == close && --depth == 0) return p + 1;
        p = pastCharacter(p);
    }
    throw Error(rules_.endOfInput_);
}

void TokenScanner::skipGroup() {
    const char* p = next_;
    while (p < end_ && isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
    assert(p < end_ && *p == '(');
    next_ = pastBracketed(p, '(', ')');
}

void TokenScanner::skipLine() {
    const char* p = next_;
    while ((p = plainRunEnd(p, end_, '\n', '}', '"', '{')) < end_ && *p != '\n' && *p != '}') {
        if (*p == '"')
            p = pastString(p);
        else if (*p == '{')
            p = pastBracketed(p, '{', '}');
        else
            p = pastCharacter(p);
    }
    next_ = p;
}

const char* TokenScanner::closingBrace() const {
    assert(text_.data() != nullptr && text_.data() < end_ && *text_.data() == '{');
    try {
        return pastBracketed(text_.data(), '{', '}') - 1;
    } catch (const Error&) {
        return nullptr;
    }
}

std::string_view TokenScanner::takeBinary(size_t size) {
    const void* lineEnd = std::memchr(next_, '\n', static_cast<size_t>(end_ - next_));
    const char* p = lineEnd ? static_cast<const char*>(lineEnd) + 1 : end_;
    if (static_cast<size_t>(end_ - p) < size) {
        next_ = end_;
        throw Error(rules_.endOfInput_);
    }
    next_ = p + size;
    text_ = std::string_view(p, 0);
    return {p, size};
}

}  // namespace moriva
