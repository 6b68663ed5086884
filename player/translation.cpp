/*
 * Loads a story's translations into a map and answers lookups from it, falling back to the
 * original text. `loadTranslation` checks the language code, derives the file name from the
 * script's and hands the file's text to the constructor, which unescapes both fields of a record
 * before storing them. The map is not changed after that, so `of` reads it without the lock;
 * `mutex_` guards just the notes of missing texts, which the two listing functions escape again
 * for output.
 */
#include "translation.h"

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "recordjar.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

// A field's value as text: "\n" a line break, "\\" a backslash.
std::string unescaped(const std::string& value, const std::string& source, size_t record) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
        } else if (i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
            // `++i` steps over the escaped character, so that it is not read again: `\\n` gives a
            // backslash and an "n", not a line break.
            text += value[++i] == 'n' ? '\n' : '\\';
        } else {
            throw Error(format("%s: record %zu: a \"\\\" that is neither \"\\n\" nor \"\\\\\"", source.c_str(), record));
        }
    }
    return text;
}

std::string escaped(const std::string& text) {
    std::string value;
    for (char c : text) {
        if (c == '\n')
            value += "\\n";
        else if (c == '\\')
            value += "\\\\";
        else
            value += c;
    }
    return value;
}

bool plainLanguage(const std::string& language) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto letter = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z'); };
    const size_t dash = language.find('-');
    const std::string base = language.substr(0, dash);
    // Without a dash `base` is the whole string. "pt-BR" and "zh-Hant" pass; "EN", "en-" and
    // "en-US-x" fail, the last because its second dash lands in `region`. A slash or dot fails
    // too, so none gets into the file name.
    if (base.size() < 2 || base.size() > 3 || !std::all_of(base.begin(), base.end(), lower)) return false;
    if (dash == std::string::npos) return true;
    const std::string region = language.substr(dash + 1);
    return region.size() >= 2 && region.size() <= 4 && std::all_of(region.begin(), region.end(), letter);
}

}  // namespace

Translation::Translation(std::string_view text, const std::string& source) {
    const zek::RecordJar jar(text, source);
    for (size_t i = 0; i < jar.size(); ++i) {
        const zek::Record& record = jar.record(i);
        // Skipped records still count, so `i + 1` in the errors is the record's place in the jar.
        if (record.fields().empty()) continue;
        for (const char* field : {"original", "translation"})
            if (!record.has(field))
                throw Error(format("%s: record %zu has no \"%s\"", source.c_str(), i + 1, field));
        std::string original = unescaped(record.field("original"), source, i + 1);
        // Duplicates are compared after unescaping. The message takes the field from the record
        // because `original` has been moved from.
        if (!texts_.emplace(std::move(original), unescaped(record.field("translation"), source, i + 1)).second)
            throw Error(format("%s: record %zu: \"%s\" is translated twice", source.c_str(), i + 1,
                               record.field("original").c_str()));
    }
}

std::string Translation::of(const std::string& original) const {
    const auto found = texts_.find(original);
    // An empty translation counts as none, so a file filled from `untranslatedRecords` loads while
    // its blanks still show and list as untranslated.
    if (found != texts_.end() && !found->second.empty()) return found->second;
    std::lock_guard lock(mutex_);
    if (std::find(missing_.begin(), missing_.end(), original) == missing_.end()) missing_.push_back(original);
    return original;
}

std::vector<std::string> Translation::untranslated() const {
    std::lock_guard lock(mutex_);
    return missing_;
}

std::string translationFile(const std::string& script, const std::string& language) {
    // Drops the folder and the last extension only: "tales/story.lua" with "en" gives
    // "story.en.rj".
    return std::filesystem::path(script).filename().replace_extension().string() + "." + language + ".rj";
}

std::shared_ptr<const Translation> loadTranslation(const std::string& script, const std::string& language) {
    if (language.empty()) return nullptr;
    if (!plainLanguage(language))
        throw Error(format("\"%s\" is not a language code (such as en or pt-BR)", language.c_str()));
    const std::string file = translationFile(script, language);
    // Only the story's folder holds its translations.
    if (moriva::storyFile(file) != file || !moriva::fileExists(file)) return nullptr;
    return std::make_shared<const Translation>(moriva::readFile(file, moriva::fileLimit::document), file);
}

void listUntranslated(const Translation& translation, const std::string& language, std::FILE* out) {
    for (const std::string& text : translation.untranslated())
        std::fprintf(out, "not translated into %s: \"%s\"\n", language.c_str(), escaped(text).c_str());
}

std::string untranslatedRecords(const Translation& translation) {
    std::string records;
    for (const std::string& text : translation.untranslated())
        records += "original: " + escaped(text) + "\ntranslation:\n%%\n";
    return records;
}

}  // namespace player
