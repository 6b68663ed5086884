/*
 * Reads and checks what a story declares about itself, and works out where its reader's data
 * belongs. `readStoryInfo` finds the file and passes its text to `parseStoryInfo`, which throws at
 * the first thing wrong, so a returned `StoryInfo` has a plain id, a name and a script.
 * `readerDataFolder` uses an id as the last part of a path without checking it again.
 * `adoptEarlierSaves` has to run before anything else creates the data folder, because it does
 * nothing once that folder exists. No state is kept between calls.
 */
#include "storyinfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "recordjar.h"

namespace player {

namespace fs = std::filesystem;
using moriva::Error;
using moriva::format;

// The id becomes a folder name, so '/' is not among the allowed characters, and refusing a leading
// '.' also rules out "." and "..". The explicit ranges keep the answer independent of the locale.
bool isPlainId(std::string_view id) {
    if (id.empty() || id.size() > 64 || id.front() == '.' || id.front() == '-') return false;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

StoryInfo parseStoryInfo(std::string_view text, const std::string& source) {
    const zek::RecordJar jar(text, source);
    if (jar.size() != 1) throw Error(format("%s: one record is expected, not %zu", source.c_str(), jar.size()));
    const zek::Record& record = jar.record(0);
    StoryInfo info;
    struct Field {
        const char* name;
        std::string StoryInfo::*value;
        bool required;
    };
    // One table drives the lookup, the storing and the check for missing fields, so a new field
    // needs a member and a row here. `script` is not required because it gets a default further
    // down.
    static constexpr Field fields[] = {{"id", &StoryInfo::id, true},
                                       {"name", &StoryInfo::name, true},
                                       {"version", &StoryInfo::version, false},
                                       {"author", &StoryInfo::author, false},
                                       {"script", &StoryInfo::script, false}};
    for (const auto& [name, value] : record.fields()) {
        const Field* known = nullptr;
        for (const Field& f : fields)
            if (name == f.name) known = &f;
        if (known == nullptr) throw Error(format("%s: unknown field \"%s\"", source.c_str(), name.c_str()));
        // A non-empty member means the field was already seen. This works only because empty
        // values are refused below and the script's default is filled in after the loop.
        if (!(info.*known->value).empty())
            throw Error(format("%s: the field \"%s\" is given twice", source.c_str(), name.c_str()));
        if (value.empty()) throw Error(format("%s: the field \"%s\" is empty", source.c_str(), name.c_str()));
        info.*known->value = value;
    }
    for (const Field& f : fields)
        if (f.required && (info.*f.value).empty())
            throw Error(format("%s: the field \"%s\" is missing", source.c_str(), f.name));
    if (!isPlainId(info.id))
        throw Error(format("%s: the id \"%s\" is not a plain name (1 to 64 letters, digits, '.', '_' or '-', "
                           "not starting with '.' or '-')",
                           source.c_str(), info.id.c_str()));
    if (info.script.empty()) info.script = "story.lua";
    const fs::path script(info.script);
    // "scenes/a.lua" fails for its parent path, and ".lua" alone fails because a name that only
    // starts with a dot has no extension.
    if (script.has_parent_path() || script.extension() != ".lua" || info.script.find('\0') != std::string::npos)
        throw Error(format("%s: the script \"%s\" is not a \".lua\" file of the story's folder", source.c_str(),
                           info.script.c_str()));
    return info;
}

std::optional<StoryInfo> readStoryInfo(const std::string& folder) {
    const std::string path = folder.empty() ? std::string(storyInfoFile) : folder + "/" + storyInfoFile;
    std::error_code error;
    // With the error code, a path that cannot be examined also counts as having no file; one that
    // exists but does not parse throws.
    if (!fs::exists(path, error)) return std::nullopt;
    return parseStoryInfo(moriva::readFile(path, moriva::fileLimit::configuration), path);
}

// Name "Demo", version "1.2" and author "Ann" give "Demo 1.2 (Ann)"; an empty part leaves out its
// space or parentheses too.
std::string storyCaption(const StoryInfo& info) {
    std::string caption = info.name;
    if (!info.version.empty()) caption += " " + info.version;
    if (!info.author.empty()) caption += " (" + info.author + ")";
    return caption;
}

std::string readerDataFolder(const std::string& id) {
    // An XDG variable that is not absolute is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty variable fails the '/' test as well and falls through to HOME.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/moriva/" + id;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/moriva/" + id;
    throw Error("neither XDG_DATA_HOME nor HOME names a folder for the reader's data");
}

bool adoptEarlierSaves(const std::string& storyFolder, const std::string& dataFolder, std::FILE* out) {
    std::error_code error;
    const fs::path earlier = fs::path(storyFolder.empty() ? "." : storyFolder) / "save";
    if (fs::exists(dataFolder, error) || !fs::is_directory(earlier, error) || fs::is_empty(earlier, error))
        return false;
    // Made whole beside its place and renamed, so that a run stopped half-way brings the
    // saves again next time rather than leaving half of them.
    const fs::path target(dataFolder);
    const fs::path partial = target.parent_path() / (target.filename().string() + ".adopting");
    // Clears what an interrupted run left behind, so that old files do not mix with the new copy.
    fs::remove_all(partial, error);
    fs::create_directories(partial, error);
    if (error)
        throw Error(format("cannot make \"%s\": %s", partial.string().c_str(), error.message().c_str()));
    fs::copy(earlier, partial, fs::copy_options::recursive, error);
    if (error) {
        fs::remove_all(partial, error);
        throw Error(format("cannot copy the saves of \"%s\" to \"%s\"", earlier.string().c_str(), dataFolder.c_str()));
    }
    fs::rename(partial, target, error);
    if (error) throw Error(format("cannot make \"%s\": %s", dataFolder.c_str(), error.message().c_str()));
    // The story's own copy goes where its folder lets it go; a read-only one stays, and is
    // not brought again: the data folder now exists.
    std::vector<fs::path> entries;
    // The paths are gathered first because deleting entries during the iteration could disturb it.
    // If the folder cannot be listed, nothing is deleted and the line printed says "copied".
    for (const fs::directory_entry& entry : fs::directory_iterator(earlier, error)) entries.push_back(entry.path());
    bool removed = !error;
    for (const fs::path& entry : entries) {
        std::error_code failed;
        fs::remove_all(entry, failed);
        if (failed) removed = false;
    }
    // Takes away the emptied folder itself; a failure here does not change the result.
    if (removed) fs::remove(earlier, error);
    std::fprintf(out, "%s the saves of \"%s\" to \"%s\"\n", removed ? "moved" : "copied", earlier.string().c_str(),
                 dataFolder.c_str());
    return true;
}

}  // namespace player
