// The player: plays a story until its window is closed. With a script argument
// (`player story.lua`) it plays that script in the script's folder; without one, the
// built-in test scenario in the working directory. The player's own data comes from its
// installation (or the build tree) where the story's folder has none of its own.
//
// `player --check story.lua` walks every path of the story without a window and reports
// what is wrong on any of them (check.h); `player --watch story.lua` plays it and plays it
// again wherever the reader is when its files change (watch.h).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "error.h"
#include "files.h"
#include "folders.h"
#include "script.h"
#include "sdlttf.h"
#include "test.h"
#include "watch.h"

namespace {

constexpr const char* usage =
    "usage: player [script.lua]\n"
    "       player --check [--paths N] [--steps N] [--memory MIB] [--shots DIR] script.lua\n"
    "       player --watch script.lua\n";

struct Options {
    bool check = false;
    bool watch = false;
    player::CheckLimits limits;
    std::string shots;
    std::string script;
};

bool count(std::string_view text, uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--check") {
            options.check = true;
        } else if (a == "--watch") {
            options.watch = true;
        } else if (a == "--shots" && i + 1 < argc && options.shots.empty()) {
            // Named from where the player was started.
            options.shots = std::filesystem::absolute(argv[++i]).string();
        } else if ((a == "--paths" || a == "--steps" || a == "--memory") && i + 1 < argc) {
            uint32_t& bound = a == "--paths"   ? options.limits.paths
                              : a == "--steps" ? options.limits.steps
                                               : options.limits.memory;
            if (!count(argv[++i], bound)) return false;
        } else if (!a.starts_with("--") && options.script.empty()) {
            options.script = a;
        } else {
            return false;
        }
    }
    // A check or a watch needs a story, and they are two ways of running it.
    return !((options.check || options.watch) && options.script.empty()) && !(options.check && options.watch) &&
           (options.check || options.shots.empty());
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Past a file-size limit a save's write fails with EFBIG and shows "saveできない",
    // instead of the signal ending the player.
    std::signal(SIGXFSZ, SIG_IGN);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 1;
    }
    moriva::setDataFolder(moriva::installedDataFolder());
    const std::string& name = options.script;
    std::string text;
    if (!name.empty()) {
        try {
            text = moriva::readFile(name);
            // A script that cannot be compiled fails before any window opens; a check
            // reports it among its findings.
            if (!options.check) player::checkScript(name, text);
            // Every name the story gives is taken from its own folder.
            const std::string folder = std::filesystem::path(name).parent_path().string();
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                throw moriva::Error(
                    moriva::format("cannot change to \"%s\": %s", folder.c_str(), std::strerror(errno)));
        } catch (const moriva::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (options.check) {
        // The report owns standard output: the lines packages print as they load go nowhere.
        std::FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
        if (report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::fprintf(stderr, "cannot set standard output aside: %s\n", std::strerror(errno));
            return 1;
        }
        int status = 1;
        try {
            // The pictures of the waits show the messages: they need the font thread.
            std::optional<zek::SdlTtfThread> font;
            if (!options.shots.empty()) font.emplace();
            status = player::checkStory(player::Story(name, text), options.limits, report, options.shots);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        std::fclose(report);
        return status;
    }
    // Process-wide, so it outlives the scenario's window, which renders text through it.
    zek::SdlTtfThread font;
    if (name.empty()) return player::play([] { return std::make_unique<player::Test>(); });
    if (options.watch) return player::play([&] { return std::make_unique<player::LiveScript>(name, text); });
    return player::play([&] { return std::make_unique<player::Script>(name, text); });
}
