/*
 * Turns the text of a document into numbers and token codes. ScanRules folds the character tests
 * into one class byte per character value, and TokenScanner::nextOther uses those bytes to cut a
 * quoted string or a word out of the input, looking the word up in the KeywordTable. Token texts
 * are views into the input, which must outlive them.
 */
#include "lexing.h"

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"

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
    // The size test keeps a lone "0" or "-" from being read past its end, and | 0x20 folds X into
    // x. In "-0x1F" digits is 1 and the x sits at index 2.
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
    // Under half full, a probe soon meets an empty slot, which is what ends the search in find.
    assert(words.size() < kSlots / 2);
    int32_t code = firstCode;
    for (const std::string_view word : words) {
        assert(!word.empty() && find(word) < 0);
        size_t slot = hash(word);
        while (slots_[slot].code >= 0) slot = (slot + 1) & (kSlots - 1);
        // Only the view is stored, so the characters must outlive the table. A negative code marks
        // a free slot, so firstCode must not be negative; from 10, the third word gets 12.
        slots_[slot] = {word, code++};
    }
}

ScanRules::ScanRules(const KeywordTable& keywords, std::string_view singles, bool singleText,
                     const char* endOfInput)
    : keywords_(keywords), singleText_(singleText), endOfInput_(endOfInput) {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        uint8_t k = 0;
        if (isWhiteSpace(byte)) k |= kWhite | kWordEnd;
        if (isDigit(byte) || byte == '-') k |= kNumberStart;
        // The minus is missing here: it can open a number but not continue one.
        if (isDigit(byte) || byte == '.') k |= kNumberBody;
        if (byte == '"') k |= kQuote;
        if (byte == '(') k |= kWordEnd;
        classes_[static_cast<size_t>(c)] = k;
    }
    for (const char c : singles) classes_[static_cast<unsigned char>(c)] |= kSingle;
}

int32_t TokenScanner::nextOther() {
    text_ = {};
    decimal_.plain = false;
    const char* p = next_;
    if (p == end_) throw Error(rules_.endOfInput_);
    const char* const start = p;
    // The first byte is consumed whatever its class, so a word is never empty.
    if (rules_.classes_[static_cast<unsigned char>(*p++)] & ScanRules::kQuote) {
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
    // So "V(" splits into V and "(", while "pos)" stays one (unknown) word.
    for (; p < end_ && !(rules_.classes_[static_cast<unsigned char>(*p)] & ScanRules::kWordEnd); ++p) {
    }
    next_ = p;
    // A word needs a byte after it: even a valid keyword fails here when it ends the input.
    if (p == end_) throw Error(rules_.endOfInput_);
    text_ = std::string_view(start, static_cast<size_t>(p - start));
    const int32_t code = rules_.keywords_.find(text_);
    if (code < 0) throw Error("unknown token: " + std::string(text_));
    return code;
}

}  // namespace moriva
