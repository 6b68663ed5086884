/*
 * Turns a tree of kept values into text and back, and reads or replaces the file that holds it.
 * For writing, append walks the tree recursively behind the header; for reading, Parser descends
 * the same grammar with one cursor over the text. Both sides sort table entries with keyBefore, so
 * the order in which entries were added does not show in the text. A failed parse throws; readKept
 * turns that into an empty table, while writeKept lets its own errors reach the caller.
 */
#include "persistent.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/error.h"
#include "base/files.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

constexpr std::string_view header = "moriva persistent 1\n";

// Keys in a fixed order (integers, then other numbers, then strings, each in their own
// order); keys are never booleans or tables.
bool keyBefore(const std::pair<Kept, Kept>& a, const std::pair<Kept, Kept>& b) {
    const auto& x = a.first.value;
    const auto& y = b.first.value;
    // The index follows the order of the variant's alternatives, so the integer 5 sorts before the
    // number 1.5, and the integer 1 and the number 1.0 are two different keys.
    if (x.index() != y.index()) return x.index() < y.index();
    if (const auto* i = std::get_if<int64_t>(&x)) return *i < std::get<int64_t>(y);
    if (const auto* n = std::get_if<double>(&x)) return *n < std::get<double>(y);
    if (const auto* s = std::get_if<std::string>(&x)) return *s < std::get<std::string>(y);
    return false;
}

void append(std::string& out, const Kept& kept) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Room for either conversion: an int64_t takes at most 20 characters and a double's
            // shortest hexadecimal form only a few more, so the to_chars results need no error
            // check.
            char number[64];
            if constexpr (std::is_same_v<T, bool>) {
                out += v ? 't' : 'f';
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out += 'i';
                out.append(number, std::to_chars(number, number + sizeof number, v).ptr);
                out += ';';
            } else if constexpr (std::is_same_v<T, double>) {
                out += 'n';
                // The hexadecimal form gives a finite double back exactly; 0.5 is written as
                // n1p-1;.
                out.append(number, std::to_chars(number, number + sizeof number, v, std::chars_format::hex).ptr);
                out += ';';
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The byte count goes first, so the bytes need no escaping even when they contain
                // ; or }.
                out += 's' + std::to_string(v.size()) + ':';
                out += v;
            } else {
                // Sorts a copy, as the caller's table is const. A table with "a" = true and 2 =
                // false becomes {i2;fs1:at}.
                KeptTable sorted = v;
                std::sort(sorted.begin(), sorted.end(), keyBefore);
                out += '{';
                for (const auto& [key, value] : sorted) {
                    append(out, key);
                    append(out, value);
                }
                out += '}';
            }
        },
        kept.value);
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Kept document() {
        if (!text_.starts_with(header)) fail("not persistent data");
        at_ = header.size();
        Kept root = value(0);
        if (!std::holds_alternative<KeptTable>(root.value)) fail("a table expected");
        // Accepts the single newline that keptText puts at the end, or nothing.
        if (at_ < text_.size() && text_.substr(at_) != "\n") fail("bytes after the data");
        return root;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw Error(format("persistent data: %s at byte %zu", what, at_));
    }
    char next() {
        if (at_ >= text_.size()) fail("the data ends early");
        return text_[at_++];
    }
    // The text up to `end`, past it.
    std::string_view upTo(char end) {
        const size_t to = text_.find(end, at_);
        if (to == std::string_view::npos) fail("the data ends early");
        const std::string_view part = text_.substr(at_, to - at_);
        at_ = to + 1;
        return part;
    }
    template <class T>
    T number(std::string_view digits, std::chars_format form = std::chars_format::general) {
        T n{};
        std::from_chars_result r;
        if constexpr (std::is_floating_point_v<T>)
            r = std::from_chars(digits.data(), digits.data() + digits.size(), n, form);
        else
            r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The digits must be used up to the last one, so i12x; fails, as does a value outside the
        // range of T.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) fail("a bad number");
        return n;
    }

    Kept value(size_t depth) {
        switch (next()) {
        case 't': return {true};
        case 'f': return {false};
        case 'i': return {number<int64_t>(upTo(';'))};
        case 'n': {
            const double n = number<double>(upTo(';'), std::chars_format::hex);
            // A NaN is neither before nor after another number, which would break the ordering
            // that sorting by keyBefore relies on.
            if (n != n) fail("not a number");
            return {n};
        }
        case 's': {
            const size_t length = number<size_t>(upTo(':'));
            // Compares with the bytes left instead of adding to at_, so a huge count cannot
            // overflow the sum.
            if (length > text_.size() - at_) fail("the data ends early");
            const std::string s(text_.substr(at_, length));
            at_ += length;
            return {s};
        }
        case '{': {
            // The outermost table has depth 0, so 16 nested tables pass and a 17th fails, which
            // also bounds the recursion.
            if (depth >= keptDepth) fail("tables nested too deep");
            KeptTable table;
            while (true) {
                if (at_ < text_.size() && text_[at_] == '}') {
                    ++at_;
                    // A table has each key once; a file that gives one twice is damaged
                    // (and would not write back as itself, the two in either order).
                    std::sort(table.begin(), table.end(), keyBefore);
                    for (size_t i = 1; i < table.size(); ++i)
                        if (!keyBefore(table[i - 1], table[i])) fail("a key given twice");
                    return {std::move(table)};
                }
                Kept key = value(depth + 1);
                if (std::holds_alternative<bool>(key.value) || std::holds_alternative<KeptTable>(key.value))
                    fail("a key that is neither a string nor a number");
                table.emplace_back(std::move(key), value(depth + 1));
            }
        }
        // next() has already stepped past the byte; stepping back makes the message name its
        // position.
        default: --at_; fail("an unknown value");
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::string keptText(const Kept& root) {
    std::string out(header);
    append(out, root);
    out += '\n';
    return out;
}

Kept parseKept(std::string_view text) { return Parser(text).document(); }

Kept readKept(const std::string& path, std::string& damaged) {
    if (!moriva::fileExists(path)) return {KeptTable{}};
    try {
        return parseKept(moriva::readFile(path, keptBytes));
    } catch (const std::exception& e) {
        static std::mutex mutex;
        static std::set<std::string> told;
        std::lock_guard lock(mutex);
        // Only the first failure for a path sets damaged; later ones leave the caller's string as
        // it was.
        if (told.insert(path).second)
            damaged = format("warning: %s cannot be read (%s); the story's persistent data starts empty", path.c_str(),
                             e.what());
        return {KeptTable{}};
    }
}

void writeKept(const std::string& path, const Kept& root) {
    const std::string text = keptText(root);
    // Checked before the disk is touched, so oversized data leaves the earlier file in place, and
    // the error comes even when the path is empty.
    if (text.size() > keptBytes)
        throw Error(format("persistent data of %zu bytes: it may hold at most %zu", text.size(), keptBytes));
    if (path.empty()) return;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code unmade;
    if (!folder.empty()) std::filesystem::create_directories(folder, unmade);
    moriva::writeFileReplacing(path, text);
}

}  // namespace player
