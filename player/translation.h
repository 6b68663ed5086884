// The story's own text in another language: `<story>.<language>.rj` beside the script
// (story.en.rj for story.lua in English) maps each original message, speaker's name and
// choice label to its translation, one record each:
//
//     original: Which door?
//     translation: どの扉？
//     %%
//
// In both fields "\n" stands for a line break and "\\" for a backslash; a text's
// surrounding blanks are not kept. A text the file lacks shows as the story gives it, and
// is noted, so that a check can list what is left to translate.
//
// Threads: made before the story runs; `of` may be called from the runs of several
// threads (a live reload's seek beside the window's run), so the notes are under a mutex.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace player {

class Translation {
public:
    // Parses a translation file's text; an `Error` naming `source` and the record for a
    // record without both fields or an original given twice.
    Translation(std::string_view text, const std::string& source);
    // The translation of `original`, or `original` itself (noted) when there is none.
    std::string of(const std::string& original) const;
    // The originals that had no translation, each once, in the order first met.
    std::vector<std::string> untranslated() const;
    size_t size() const { return texts_.size(); }

private:
    std::map<std::string, std::string> texts_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> missing_;
};

// "<story's folder>/<script name without .lua>.<language>.rj" for `script` (as given to
// the player) in the player's working directory (the story's folder).
std::string translationFile(const std::string& script, const std::string& language);
// The translation of the story into `language`: none (null) for the language a story is
// written in (empty) or without a file; an `Error` for a language that is not a plain code
// ("en", "pt-BR") or a file that cannot be read as a translation.
std::shared_ptr<const Translation> loadTranslation(const std::string& script, const std::string& language);
// The lines a check prints for what is not translated (each original quoted), and the
// file of records with empty translations for a translator.
void listUntranslated(const Translation& translation, const std::string& language, std::FILE* out);
std::string untranslatedRecords(const Translation& translation);

}  // namespace player
