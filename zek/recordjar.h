// Record-JAR configuration files ("init.rj", "input.rj"): records of "name: value" fields
// separated by lines that begin with "%%".
//
// A `RecordJar` parses its whole text in the constructor and afterwards only answers
// queries; it keeps no link to the file. Every malformed line, missing record or field
// and every bad number is an `Error` naming the source and, for lines, the line number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zek {

// Unsigned 32-bit decimal: digits 0 to 9 only, at least one, at most 4294967295.
uint32_t parseNumber(std::string_view text);

class Record {
public:
    explicit Record(std::string source) : source_(std::move(source)) {}

    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    bool has(std::string_view name) const;
    // The first field of that name; a missing name is an error.
    const std::string& field(std::string_view name) const;
    uint32_t number(std::string_view name) const { return parseNumber(field(name)); }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

private:
    std::string source_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

class RecordJar {
public:
    // `source` names the text in error messages (usually the file name).
    RecordJar(std::string_view text, std::string source);
    // Reads and parses a file.
    static RecordJar fromFile(const std::string& path);

    size_t size() const { return records_.size(); }
    const Record& record(size_t index) const;
    const std::vector<Record>& records() const { return records_; }

private:
    std::string source_;
    std::vector<Record> records_;
};

}  // namespace zek
