/*
 * Keeps a run's position as a choice string and a wait count, converts it to and from text, and
 * finds the choice a longer saved position makes right after a shorter current one.
 */
#include "location.h"

#include <charconv>

#include "base/error.h"

namespace player {

using moriva::Error;

std::string Location::toString() const { return choices_ + "_" + std::to_string(count_); }

void Location::fromString(const std::string& text) {
    const size_t p = text.find('_');
    const std::string digits = p == std::string::npos ? std::string() : text.substr(p + 1);
    uint32_t count = 0;
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, count);
    // from_chars takes no sign or space and reports overflow; last != end refuses leftovers such
    // as "3x".
    if (p == std::string::npos || digits.empty() || error != std::errc() || last != end)
        throw Error("not a location: \"" + text + "\"");
    // Both fields change only after the check, so a bad text leaves them as they were.
    choices_ = text.substr(0, p);
    count_ = count;
}

void Location::addChoice(uint32_t choice) {
    choices_ += choice < 10 ? std::to_string(choice) : "(" + std::to_string(choice) + ")";
    count_ = 0;
}

uint32_t nextChoice(const _Location& current, const _Location& loaded) {
    const std::string a = loaded.choices();
    const std::string b = current.choices();
    if (a.size() <= b.size() || a.compare(0, b.size(), b) != 0) throw Error("nextChoice");
    const char c = a[b.size()];
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    // For current "1" and loaded "1(12)0", c is "(" and the digits before ")" give 12.
    const size_t close = a.find(')', b.size());
    uint32_t value = 0;
    if (c == '(' && close != std::string::npos) {
        const auto [last, error] = std::from_chars(a.data() + b.size() + 1, a.data() + close, value);
        if (error == std::errc() && last == a.data() + close) return value;
    }
    throw Error("nextChoice");
}

}  // namespace player
