#include "bundle.h"

#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "driver/argsinfo.h"
#include "sdlttf.h"
#include "storyinfo.h"
#include "driver/tomoriva.h"

extern char** environ;

namespace player {

namespace fs = std::filesystem;
using moriva::Error;
using moriva::format;

bool fromReadersSystem(std::string_view library) {
    static constexpr std::string_view system[] = {
        // The C library and the loader.
        "ld-linux", "linux-vdso", "libc.so", "libm.so", "libmvec.so", "libdl.so", "libpthread.so", "librt.so",
        "libresolv.so", "libutil.so", "libanl.so", "libnsl.so", "libBrokenLocale.so",
        // The compiler's runtime, which comes with the C library's generation.
        "libstdc++.so", "libgcc_s.so",
        // X and GL: the reader's own, matching their server and driver.
        "libGL.so", "libGLX", "libGLdispatch.so", "libOpenGL.so", "libEGL", "libGLES", "libglapi.so", "libX11.so",
        "libX11-xcb.so", "libxcb", "libXau.so", "libXdmcp.so", "libXext.so", "libdrm"};
    return std::any_of(std::begin(system), std::end(system),
                       [&](std::string_view prefix) { return library.starts_with(prefix); });
}

namespace {

// Every shared object the loader has mapped into this process, by the path it found.
std::vector<fs::path> loadedLibraries() {
    std::vector<fs::path> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            // The program itself has no name, the vDSO no file.
            if (name != nullptr && name[0] == '/') static_cast<std::vector<fs::path>*>(data)->emplace_back(name);
            return 0;
        },
        &found);
    return found;
}

void copyFile(const fs::path& from, const fs::path& to, fs::perms mode) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(to, mode, error);
    if (error)
        throw Error(format("cannot copy \"%s\" to \"%s\": %s", from.string().c_str(), to.string().c_str(),
                           error.message().c_str()));
}

constexpr fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read;
constexpr fs::perms runnable =
    readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// A folder copied as regular files and folders; a link is copied as what it leads to when
// that lies inside `root`, and left out with a line otherwise. `skip` leaves entries out.
void copyTree(const fs::path& from, const fs::path& to, const fs::path& root,
              const std::function<bool(const fs::path&)>& skip, std::FILE* report) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) throw Error(format("cannot make \"%s\": %s", to.string().c_str(), error.message().c_str()));
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) entries.push_back(entry);
    if (error) throw Error(format("cannot read \"%s\": %s", from.string().c_str(), error.message().c_str()));
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        if (skip(path)) continue;
        fs::path source = path;
        if (entry.is_symlink(error)) {
            const fs::path target = fs::weakly_canonical(path, error);
            const fs::path inside = target.lexically_relative(root);
            if (error || inside.empty() || *inside.begin() == ".." || !fs::exists(target, error)) {
                std::fprintf(report, "left out \"%s\": a link leading out of the story's folder\n",
                             path.string().c_str());
                continue;
            }
            source = target;
        }
        if (fs::is_directory(source, error))
            copyTree(source, to / path.filename(), root, skip, report);
        else if (fs::is_regular_file(source, error))
            copyFile(source, to / path.filename(), readable);
    }
}

// The Debian package each of `files` came from, by the lists dpkg keeps of every package's
// files; a file of no package is left out. Merged /usr makes "/lib/x" and "/usr/lib/x" one
// file, listed under either name.
std::map<fs::path, std::string> packagesOf(const std::vector<fs::path>& files) {
    std::map<std::string, fs::path> wanted;
    for (const fs::path& file : files) {
        std::error_code error;
        std::vector<std::string> names{file.string(), fs::weakly_canonical(file, error).string()};
        for (size_t i = 0, n = names.size(); i < n; ++i) {
            if (names[i].starts_with("/usr/")) names.push_back(names[i].substr(4));
            else names.push_back("/usr" + names[i]);
        }
        for (const std::string& name : names) wanted.emplace(name, file);
    }
    std::map<fs::path, std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/var/lib/dpkg/info", error)) {
        if (entry.path().extension() != ".list") continue;
        std::string text;
        try {
            text = moriva::readFile(entry.path().string(), moriva::fileLimit::configuration * 16);
        } catch (const Error&) {
            continue;
        }
        std::string package = entry.path().stem().string();
        package = package.substr(0, package.find(':'));
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = std::min(text.find('\n', at), text.size());
            if (const auto w = wanted.find(text.substr(at, end - at)); w != wanted.end())
                found.emplace(w->second, package);
            at = end + 1;
        }
    }
    return found;
}

// "font: <path>" in place of a record's font line, or first when it has none.
std::string withFont(const std::string& text, const std::string& font) {
    std::string result;
    bool replaced = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!replaced && line.starts_with("font:")) {
            result += "font: " + font + "\n";
            replaced = true;
        } else {
            result += line + "\n";
        }
        at = end + 1;
    }
    return replaced ? result : "font: " + font + "\n" + result;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0)
        throw Error(format("cannot run %s: %s", argv[0], std::strerror(error)));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error(format("%s failed", argv[0]));
}

// Removes a half-made bundle unless it is kept.
class Unfinished {
public:
    explicit Unfinished(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
    ~Unfinished() {
        if (kept_) return;
        std::error_code ignored;
        for (const fs::path& p : paths_) fs::remove_all(p, ignored);
    }
    void keep() { kept_ = true; }

private:
    std::vector<fs::path> paths_;
    bool kept_ = false;
};

// A package with a model of its name beside it ("mia.mrv", "mia.mqo", and "mia.mkm" when
// there is one) that is older than either is converted again, from the author's files
// into the copy, as the live reload would have done.
void convertStalePackages(const fs::path& story, const fs::path& copy, std::FILE* report) {
    std::error_code error;
    std::vector<fs::path> packages;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(story, error))
        if (entry.path().extension() == ".mrv" && entry.is_regular_file(error)) packages.push_back(entry.path());
    std::sort(packages.begin(), packages.end());
    for (const fs::path& mrv : packages) {
        fs::path mqo = mrv, mkm = mrv;
        mqo.replace_extension(".mqo");
        mkm.replace_extension(".mkm");
        if (!fs::is_regular_file(mqo, error)) continue;
        const auto made = fs::last_write_time(mrv, error);
        const bool motion = fs::is_regular_file(mkm, error);
        if (fs::last_write_time(mqo, error) <= made && !(motion && fs::last_write_time(mkm, error) > made)) continue;
        const fs::path into = copy / mrv.lexically_relative(story);
        std::fprintf(report, "converting \"%s\" again: it is newer than its package\n",
                     mrv.lexically_relative(story).replace_extension(motion ? ".mqo/.mkm" : ".mqo").c_str());
        std::fflush(report);
        std::vector<std::string> arguments{"tomoriva", mqo.string()};
        if (motion) arguments.push_back(mkm.string());
        arguments.push_back(into.string());
        try {
            moriva::ToMoriva converter{moriva::ArgsInfo(arguments)};
            converter.run();
            converter.writePackage(into.string());
        } catch (const std::exception& e) {
            throw Error(format("the bundle is not made: \"%s\" does not convert: %s",
                               mqo.lexically_relative(story).c_str(), e.what()));
        }
        std::fflush(stdout);
    }
}

uintmax_t sizeOf(const fs::path& folder) {
    uintmax_t total = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    return total;
}

}  // namespace

void bundleStory(const std::string& storyFolder, const std::string& out,
                 const std::function<int(const std::string& script, const std::string& text)>& check,
                 std::FILE* report) {
    std::error_code error;
    const fs::path story = fs::canonical(storyFolder, error);
    if (error || !fs::is_directory(story, error))
        throw Error(format("\"%s\" is not a story's folder", storyFolder.c_str()));
    const fs::path target = fs::weakly_canonical(fs::absolute(out), error);
    if (error || target.filename().empty()) throw Error(format("\"%s\" cannot be a bundle's folder", out.c_str()));
    const fs::path archive = target.string() + ".tar.gz";
    for (const fs::path& p : {target, archive})
        if (fs::exists(fs::symlink_status(p, error)))
            throw Error(format("\"%s\" exists already: a bundle is made anew, name another place", p.string().c_str()));
    const fs::path within = target.lexically_relative(story);
    if (!within.empty() && *within.begin() != "..")
        throw Error(format("\"%s\" lies inside the story's folder", out.c_str()));

    const std::optional<StoryInfo> info = readStoryInfo(story.string());
    if (!info)
        throw Error(format("\"%s/%s\" is missing: a bundled story says its id and name there (\"id: my-story\", "
                           "\"name: My Story\"; version, author and script may follow)",
                           story.string().c_str(), storyInfoFile));
    // A reader's data is kept by the story's id: one that another story of this machine
    // has already used would mix their saves.
    if (const std::optional<StoryInfo> other = readStoryInfo(readerDataFolder(info->id));
        other && other->name != info->name)
        throw Error(format("the id \"%s\" is the story \"%s\"'s already: give this story an id of its own",
                           info->id.c_str(), other->name.c_str()));
    const std::string data = moriva::dataFolder();
    if (data.empty()) throw Error("the player's own data folder is missing: run the player from its installation");

    const fs::path partial = target.string() + ".partial";
    fs::remove_all(partial, error);
    Unfinished unfinished({partial, target, archive, archive.string() + ".partial"});
    // The story as the author has it, without its saves, its packages made again where the
    // model or motion beside one is newer; checked there, as the reader will have it.
    const fs::path copy = partial / "story";
    copyTree(story, copy, story, [&](const fs::path& p) { return p == story / "save" || p == partial || p == target; },
             report);
    convertStalePackages(story, copy, report);
    if (::chdir(copy.c_str()) != 0)
        throw Error(format("cannot change to \"%s\": %s", copy.string().c_str(), std::strerror(errno)));
    const std::string text = moriva::readFile(info->script);
    std::fprintf(report, "checking \"%s\"...\n", info->script.c_str());
    std::fflush(report);
    if (check(info->script, text) != 0)
        throw Error(format("the bundle is not made: the check of \"%s\" found faults (reported above)",
                           info->script.c_str()));
    // Asked here, in the story's folder, as the player asks it there.
    const fs::path font = zek::chooseFontPath();
    if (font.empty() || !fs::is_regular_file(font, error))
        throw Error("no font to draw with: name one in init.rj (font: …) or install fonts-ipafont-gothic");

    copyFile("/proc/self/exe", partial / "bin" / "player", runnable);
    std::vector<fs::path> libraries;
    for (const fs::path& library : loadedLibraries()) {
        if (fromReadersSystem(library.filename().string())) continue;
        copyFile(library, partial / "lib" / library.filename(), readable);
        libraries.push_back(library);
    }
    const fs::path share = partial / "share" / "moriva";
    copyTree(data, share, fs::canonical(data), [](const fs::path&) { return false; }, report);
    // The font: carried with the story when it lies in the story's folder, else among the
    // player's data, where "fonts/<file>" names it for every init.rj that has no font of
    // the story's own.
    const fs::path fontInside = fs::weakly_canonical(fs::absolute(font)).lexically_relative(fs::canonical(copy));
    const bool storyFont = !fontInside.empty() && *fontInside.begin() != "..";
    const std::string carried = "fonts/" + fs::canonical(font).filename().string();
    if (!storyFont) {
        copyFile(font, share / carried, readable);
        const fs::path init = share / "init.rj";
        moriva::writeFileReplacing(init.string(), withFont(moriva::readFile(init.string()), carried));
    }
    // The story's own configuration, when it has one, is the one the player reads: it
    // names the carried font too, in place of any font of the author's system.
    if (const fs::path init = copy / "init.rj"; !storyFont && fs::exists(init, error))
        moriva::writeFileReplacing(init.string(), withFont(moriva::readFile(init.string()), carried));
    std::vector<fs::path> licensed = libraries;
    if (!storyFont) licensed.push_back(font);
    std::set<std::string> packages;
    for (const auto& [file, package] : packagesOf(licensed)) packages.insert(package);
    for (const std::string& package : packages) {
        const fs::path copyright = fs::path("/usr/share/doc") / package / "copyright";
        if (fs::is_regular_file(copyright, error))
            copyFile(copyright, share / "licences" / (package + ".copyright"), readable);
    }
    moriva::writeFileReplacing((partial / "play").string(),
                               "#!/bin/sh\n"
                               "# Plays " + info->name + " with the player and the libraries beside this file.\n"
                               "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
                               "LD_LIBRARY_PATH=\"$here/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\"\n"
                               "export LD_LIBRARY_PATH\n"
                               "exec \"$here/bin/player\" \"$here/story/\"" + shellQuoted(info->script) + " \"$@\"\n");
    fs::permissions(partial / "play", runnable, error);

    fs::rename(partial, target, error);
    if (error) throw Error(format("cannot make \"%s\": %s", target.string().c_str(), error.message().c_str()));
    const std::string packing = archive.string() + ".partial";
    run({"tar", "-czf", packing, "-C", target.parent_path().string(), target.filename().string()});
    fs::rename(packing, archive, error);
    if (error) throw Error(format("cannot make \"%s\": %s", archive.string().c_str(), error.message().c_str()));
    unfinished.keep();
    std::fprintf(report, "bundled \"%s\" into \"%s\" (%zu libraries, %ju bytes) and \"%s\" (%ju bytes)\n",
                 storyCaption(*info).c_str(), target.string().c_str(), libraries.size(), sizeOf(target),
                 archive.string().c_str(), static_cast<uintmax_t>(fs::file_size(archive, error)));
}

}  // namespace player
