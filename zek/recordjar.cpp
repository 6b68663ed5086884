/*
 * Parses "name: value" text into records in one pass and answers lookups from the stored copies.
 * The constructor splits the text into trimmed lines, joins continued ones, and collects fields in
 * a current record that each "%%" line moves into the list. Names and values are copied into
 * strings, so the text need not outlive the constructor.
 */
#include "recordjar.h"

#include "base/error.h"
#include "base/files.h"

namespace zek {

using moriva::Error;
using moriva::format;

namespace {

// Spelled out rather than using std::isspace, which depends on the locale and must not be given
// negative char values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) { return trimLeft(trimRight(s)); }

// The text split at line feeds, each line trimmed; index + 1 is the line number.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Using <= lets a text that ends in a line feed yield a final empty line, and an empty text
    // yield one empty line.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        lines.push_back(trim(text.substr(start, stop - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

uint32_t parseNumber(std::string_view text) {
    if (text.empty()) throw Error("number: empty value");
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw Error(format("number: \"%.*s\" is not an unsigned decimal", int(text.size()), text.data()));
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow: "4294967296" reaches
        // 429496729 after nine digits, then 4294967296, and is refused.
        if (value > 0xffffffffu) throw Error(format("number: \"%.*s\" is above 4294967295", int(text.size()), text.data()));
    }
    return static_cast<uint32_t>(value);
}

bool Record::has(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (n == name) return true;
    return false;
}

// The reference points into the record, and a later add may invalidate it.
const std::string& Record::field(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (n == name) return v;
    throw Error(format("%s: no field \"%.*s\"", source_.c_str(), int(name.size()), name.data()));
}

RecordJar::RecordJar(std::string_view text, std::string source) : source_(std::move(source)) {
    const std::vector<std::string_view> lines = splitLines(text);
    Record current(source_);
    bool pending = false;  // fields since the last "%%" line
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t number = i + 1;
        std::string line(lines[i]);
        // Lines are already trimmed, so blanks after the backslash do not hide it. Blanks before
        // it stay and the next line's indentation is gone: "a: one \" followed by "  two" gives
        // "a: one two".
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            if (i + 1 >= lines.size())
                throw Error(format("%s:%zu: the last line continues", source_.c_str(), number));
            ++i;
            if (lines[i].substr(0, 2) == "%%")
                throw Error(format("%s:%zu: a continued line begins with \"%%%%\"", source_.c_str(), i + 1));
            line += lines[i];
        }
        if (line.empty()) continue;
        if (line.size() == 1) throw Error(format("%s:%zu: a line of one character", source_.c_str(), number));
        if (line.compare(0, 2, "%%") == 0) {
            // Pushed even without fields, so a text that opens with "%%" has an empty record 0.
            records_.push_back(std::move(current));
            current = Record(source_);
            pending = false;
            continue;
        }
        // The first colon splits, so a value may contain more: "font: a:b" gives "font" and "a:b".
        const size_t colon = line.find(':');
        if (colon == std::string::npos) throw Error(format("%s:%zu: a field line without \":\"", source_.c_str(), number));
        const std::string_view view(line);
        current.add(std::string(trimRight(view.substr(0, colon))), std::string(trimLeft(view.substr(colon + 1))));
        pending = true;
    }
    // Fields after the last separator form a record, but a closing "%%" adds no empty one.
    if (pending) records_.push_back(std::move(current));
}

RecordJar RecordJar::fromFile(const std::string& path) {
    return RecordJar(moriva::readFile(path, moriva::fileLimit::configuration), path);
}

const Record& RecordJar::record(size_t index) const {
    if (index >= records_.size()) throw Error(format("%s: no record %zu", source_.c_str(), index));
    return records_[index];
}

}  // namespace zek
