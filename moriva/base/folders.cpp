/*
 * Turns a name into the path to open, trying the working directory first and the data folder
 * second. A name is split into the file on disk and an archive member, the file alone is looked
 * up, and the member is put back on the result. Names from a story pass confine before that
 * lookup, while ownFile skips it. The two folders are process-wide values that the setters
 * replace.
 */
#include "base/folders.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/files.h"

namespace moriva {

namespace fs = std::filesystem;

namespace {

// Being local to the function, the string is built on first use, whatever the order in which other
// static objects start.
std::string& dataFolderValue() {
    static std::string folder;
    return folder;
}

std::string& readerFolderValue() {
    static std::string folder = "save";
    return folder;
}

// The archive a member path names ("a/b.mrv" of "a/b.mrv\texture[0][0]") and the rest
// ("\texture[0][0]"); a plain file name is all file.
std::pair<std::string, std::string> splitMember(const std::string& name) {
    for (const char* suffix : {".zip\\", ".mrv\\"}) {
        const size_t at = name.find(suffix);
        // The 4 keeps the extension with the file and leaves the backslash to the member:
        // "effect.zip\vertex_buffer" splits at 6 into "effect.zip" and "\vertex_buffer".
        if (at != std::string::npos) return {name.substr(0, at + 4), name.substr(at + 4)};
    }
    return {name, std::string()};
}

std::string resolved(const std::string& file, const std::string& member) {
    const std::string& data = dataFolderValue();
    // Only the file is tested for existence, so an archive found here wins even if it lacks the
    // member.
    if (data.empty() || fileExists(file)) return file + member;
    const std::string candidate = data + "/" + file;
    return fileExists(candidate) ? candidate + member : file + member;
}

[[noreturn]] void outside(const std::string& name) {
    throw Error(format("\"%s\" is outside the story's folder: a story reads only the files in its own folder, "
                       "so name it from there, without \"..\", a leading \"/\" or a link leading out",
                       name.c_str()));
}

// Fails unless the file lies inside the working directory, links followed.
void confine(const std::string& name, const std::string& file) {
    if (file.empty()) throw Error("a file name is empty: name a file in the story's folder");
    // System calls end a path at the first NUL, so the file opened would differ from the name
    // checked here.
    if (file.find('\0') != std::string::npos) throw Error("a file name holds a NUL character");
    if (file.front() == '/') outside(name);
    // Refuses the step wherever it stands, even in "a/../b", which would end up inside the folder.
    for (const auto& step : fs::path(file))
        if (step == "..") outside(name);
    std::error_code error;
    const fs::path folder = fs::canonical(fs::current_path(error), error);
    if (error) throw Error(format("cannot find the story's folder: %s", error.message().c_str()));
    // The weak form accepts a file that does not exist yet, so a missing file is not an error
    // here.
    const fs::path target = fs::weakly_canonical(folder / file, error);
    if (error) throw Error(format("cannot open \"%s\": %s", name.c_str(), error.message().c_str()));
    // Compared step by step, not as text: from "/s/a", the target "/s/ab/x" becomes "../ab/x" and
    // is refused.
    const fs::path inside = target.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..") outside(name);
}

}  // namespace

void setDataFolder(std::string folder) { dataFolderValue() = std::move(folder); }

const std::string& dataFolder() { return dataFolderValue(); }

void setReaderFolder(std::string folder) { readerFolderValue() = std::move(folder); }

const std::string& readerFolder() { return readerFolderValue(); }

std::string readerFile(const std::string& entry) { return readerFolderValue() + "/" + entry; }

std::string installedDataFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // "/opt/m/bin/player" leads to "/opt/m/share/moriva".
    const fs::path data = program.parent_path().parent_path() / "share" / "moriva";
    return fs::is_directory(data, error) ? data.string() : std::string();
}

std::string ownFile(const std::string& name) {
    const auto [file, member] = splitMember(name);
    return resolved(file, member);
}

std::string storyFile(const std::string& name) {
    const auto [file, member] = splitMember(name);
    // Must come before resolved, which may put the data folder in front, and an absolute path
    // would be refused.
    confine(name, file);
    return resolved(file, member);
}

std::string existingStoryFile(const std::string& name) {
    std::string path = storyFile(name);
    // storyFile returns a missing file's name unchanged, so existence is tested again here,
    // without the member.
    if (!fileExists(splitMember(path).first))
        throw Error(format("\"%s\" is missing: put it in the story's folder (names are taken from there)",
                           name.c_str()));
    return path;
}

}  // namespace moriva
