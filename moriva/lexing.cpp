#include "lexing.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "error.h"

namespace moriva {

int32_t toIntLikeAtoi(std::string_view text) {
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

float toFloat32(double value) {
    // Narrowing rounds to nearest; magnitudes from half an ulp above FLT_MAX round to
    // infinity, which the conversion itself is not required to do.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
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

int32_t TokenScanner::next() {
    text_ = {};
    const char* p = next_;
    while (p < end_ && isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
    next_ = p;
    if (p == end_) throw Error(rules_.endOfInput);
    const char* const start = p;
    const unsigned char c = static_cast<unsigned char>(*p++);

    if (isDigit(c) || c == '-') {
        bool hasPoint = false;
        for (; p < end_; ++p) {
            if (*p == '.')
                hasPoint = true;
            else if (!isDigit(static_cast<unsigned char>(*p)))
                break;
        }
        next_ = p;
        text_ = std::string_view(start, static_cast<size_t>(p - start));
        return hasPoint ? kFloatToken : kIntegerToken;
    }
    if (c == '"') {
        const void* close = std::memchr(p, '"', static_cast<size_t>(end_ - p));
        if (close == nullptr) {
            next_ = end_;
            throw Error("unterminated string");
        }
        const char* const q = static_cast<const char*>(close);
        text_ = std::string_view(p, static_cast<size_t>(q - p));
        next_ = q + 1;
        return kStringToken;
    }
    if (rules_.singles.find(static_cast<char>(c)) != std::string_view::npos) {
        next_ = p;
        if (rules_.singleText) text_ = std::string_view(start, 1);
        return c;
    }
    // So "V(" splits into V and "(", while "pos)" stays one (unknown) word.
    for (;; ++p) {
        if (p == end_) {
            next_ = p;
            throw Error(rules_.endOfInput);
        }
        if (isWhiteSpace(static_cast<unsigned char>(*p)) || *p == '(') break;
    }
    next_ = p;
    text_ = std::string_view(start, static_cast<size_t>(p - start));
    const int32_t code = rules_.keywords.find(text_);
    if (code < 0) throw Error("unknown token: " + std::string(text_));
    return code;
}

}  // namespace moriva
