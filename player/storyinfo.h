// What a story says of itself in "story.rj" beside its script, and where its reader's data
// is kept.
//
// A story that has an id keeps its reader's data (saves, seen text, preferences) in
// "$XDG_DATA_HOME/moriva/<id>" ("~/.local/share/moriva/<id>" when XDG_DATA_HOME is unset
// or not absolute), never in its own folder, which for a shipped story may be read-only or
// shared. A story without "story.rj" keeps it in "save" in its folder, as it always did.
//
// Threads: read and decided by the program entry before any other thread starts.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace player {

struct StoryInfo {
    std::string id;       // a plain name: the reader's data folder and the bundle's id
    std::string name;     // shown in the window's title bar
    std::string version;  // optional
    std::string author;   // optional
    std::string script;   // the script a bundle plays, "story.lua" unless named
};

inline constexpr char storyInfoFile[] = "story.rj";

// An id is a plain name: 1 to 64 of a-z, A-Z, 0-9, '.', '_', '-', not starting with '.' or '-'.
bool isPlainId(std::string_view id);

// The fields of a "story.rj" text (one record: id and name required, version, author and
// script optional, script a plain file name ending in ".lua"); `source` names it in errors.
// Anything else is an `Error` that says what is wrong.
StoryInfo parseStoryInfo(std::string_view text, const std::string& source);

// The "story.rj" in `folder` ("" for the working directory), or none when there is none.
std::optional<StoryInfo> readStoryInfo(const std::string& folder);

// The window's title: the name, the version after it, the author in parentheses.
std::string storyCaption(const StoryInfo& info);

// "$XDG_DATA_HOME/moriva/<id>", or "$HOME/.local/share/moriva/<id>"; an `Error` when
// neither variable gives an absolute folder.
std::string readerDataFolder(const std::string& id);

// The reader's data of an earlier player in "<storyFolder>/save" brought to `dataFolder`
// once: when the data folder does not exist yet and the story's "save" does, its entries
// are moved there (copied where the story's folder does not let them go) and one line on
// `out` says so. Returns whether anything was brought.
bool adoptEarlierSaves(const std::string& storyFolder, const std::string& dataFolder, std::FILE* out);

}  // namespace player
