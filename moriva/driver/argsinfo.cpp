/*
 * Picks the model, motion and package paths out of the command line by their extensions and makes
 * them usable from the program's directory. fromWorkingDirectory runs first, while the caller's
 * working directory is known, and rewrites the relative arguments that belong there. ArgsInfo then
 * keeps absolute paths and joins the remaining relative ones to the directory of argument 0.
 */
#include "driver/argsinfo.h"

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "base/files.h"

namespace moriva {

namespace {

// Only A to Z are folded, whatever the locale; texts of different length are unequal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::string extensionOf(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    // A dot in a directory name does not count: "v1.2/model" has no extension.
    if (path.find('/', dot) != std::string_view::npos) return {};
    return std::string(path.substr(dot + 1));
}

std::string directoryPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // A file in the root directory keeps the root: its directory is "/", not "".
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// An absolute name wins over the directory, and an empty directory leaves the name relative.
std::string joinPath(std::string_view directory, std::string_view name) {
    if (directory.empty() || isAbsolutePath(name)) return std::string(name);
    if (directory.back() == '/') return std::string(directory) + std::string(name);
    return std::string(directory) + "/" + std::string(name);
}

std::vector<std::string> fromWorkingDirectory(std::vector<std::string> arguments, const std::string& cwd,
                                              std::map<std::string, std::string>* alsoTried) {
    const auto here = [&](const std::string& argument) { return fileExists(joinPath(cwd, argument)); };
    // Beside the program, as ArgsInfo will look once the working directory is the
    // program's; a program found on the search path names no directory of its own, and
    // then only the working directory is looked in.
    const std::string program = arguments.empty() ? std::string() : directoryPart(arguments.front());
    const auto besideProgram = [&](const std::string& argument) {
        // Normalizing drops the detours: with cwd /w and program directory bin, ../a.mqo becomes
        // /w/a.mqo.
        return std::filesystem::path(joinPath(cwd, joinPath(program, argument))).lexically_normal().string();
    };
    // A model or motion argument resolved; true when the working directory holds it.
    const auto source = [&](std::string* argument) {
        if (!argument || isAbsolutePath(*argument)) return false;
        if (here(*argument)) {
            *argument = joinPath(cwd, *argument);
            return true;
        }
        const std::string beside = program.empty() ? std::string() : besideProgram(*argument);
        // Left relative, the argument is joined to the program's directory later by findArgument.
        if (!beside.empty() && fileExists(beside)) return false;
        *argument = joinPath(cwd, *argument);
        // The key is the path just rewritten, the one a failed load will report.
        if (alsoTried && !beside.empty()) (*alsoTried)[*argument] = beside;
        return false;
    };
    // The first argument of each kind is the one used; later ones stay as they are.
    const auto first = [&](std::string_view extension) -> std::string* {
        // Index 0 is the program itself and is not a candidate.
        for (size_t i = 1; i < arguments.size(); ++i)
            if (equalsIgnoringAsciiCase(extensionOf(arguments[i]), extension)) return &arguments[i];
        return nullptr;
    };
    const bool modelHere = source(first("mqo"));
    source(first("mkm"));
    // The package may not exist yet, so it follows a relative model found in the working
    // directory. Otherwise it is placed there only if such a file already exists, and else stays
    // relative to the program.
    if (std::string* package = first("mrv"); package && !isAbsolutePath(*package) && (modelHere || here(*package)))
        *package = joinPath(cwd, *package);
    return arguments;
}

// The first match wins; an empty result means no argument has this extension.
std::string ArgsInfo::findArgument(std::string_view extension) const {
    for (const std::string& argument : arguments_) {
        if (!equalsIgnoringAsciiCase(extensionOf(argument), extension)) continue;
        return isAbsolutePath(argument) ? argument : joinPath(programDirectory(), argument);
    }
    return {};
}

std::string ArgsInfo::mqoFileName() const {
    std::string path = findArgument("mqo");
    if (path.empty()) throw Error(kUsage);
    return path;
}

// A motion is optional, so its absence gives an empty path where a missing model throws.
std::string ArgsInfo::mkmFileName() const { return findArgument("mkm"); }

std::string ArgsInfo::morivaFileName() const {
    std::string path = findArgument("mrv");
    if (!path.empty()) return path;
    path = mqoFileName();
    // Without a package argument the model's path lends its name: /w/a.mqo gives /w/a.mrv. The dot
    // is sure to exist, since the model was found by its extension.
    return path.substr(0, path.rfind('.') + 1) + "mrv";
}

// The flag may stand anywhere but must match exactly, case included.
bool ArgsInfo::isFlatVertex() const {
    return std::find(arguments_.begin(), arguments_.end(), "-flatvertex") != arguments_.end();
}

std::string ArgsInfo::programDirectory() const {
    return arguments_.empty() ? std::string() : directoryPart(arguments_.front());
}

// Taken from the resolved path, so a relative model yields a directory under the program's own.
std::string ArgsInfo::mqoDirectory() const {
    const std::string path = findArgument("mqo");
    if (path.empty()) throw Error("mqo directory not found");
    return directoryPart(path);
}

}  // namespace moriva
