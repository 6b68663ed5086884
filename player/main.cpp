// The player: plays a story until its window is closed. With a script argument
// (`player story.lua`) it plays that script in the script's folder; without one, the
// built-in test scenario in the working directory. The player's own data comes from its
// installation (or the build tree) where the story's folder has none of its own.
//
// `player --check story.lua` walks every path of the story without a window and reports
// what is wrong on any of them (check.h); `player --watch story.lua` plays it and plays it
// again wherever the reader is when its files change (watch.h); `player --bundle story/ OUT`
// makes the story into a folder a reader plays (bundle.h). A story with a "story.rj" shows
// its name in the window's title and keeps its reader's data apart from its folder
// (storyinfo.h).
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

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "bundle.h"
#include "check.h"
#include "script.h"
#include "sdlttf.h"
#include "storyinfo.h"
#include "test.h"
#include "watch.h"
#include "wrlayers.h"

namespace {

constexpr const char* usage =
    "usage: player [script.lua]\n"
    "       player --check [--paths N] [--steps N] [--memory MIB] [--shots DIR]\n"
    "                      [--lang LANGUAGE [--untranslated FILE]] script.lua\n"
    "       player --watch script.lua\n"
    "       player --bundle [--paths N] [--steps N] [--memory MIB] story-folder out-folder\n";

struct Options {
    bool check = false;
    bool watch = false;
    bool bundle = false;
    std::string out;
    player::CheckLimits limits;
    std::string shots;
    std::string script;
    // The check lists what is not translated into `language`, and writes it as the records
    // of a translation file to `untranslated`.
    std::string language;
    std::string untranslated;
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
        } else if (a == "--bundle") {
            options.bundle = true;
        } else if (a == "--shots" && i + 1 < argc && options.shots.empty()) {
            // Named from where the player was started.
            options.shots = std::filesystem::absolute(argv[++i]).string();
        } else if (a == "--lang" && i + 1 < argc && options.language.empty()) {
            options.language = argv[++i];
        } else if (a == "--untranslated" && i + 1 < argc && options.untranslated.empty()) {
            options.untranslated = std::filesystem::absolute(argv[++i]).string();
        } else if ((a == "--paths" || a == "--steps" || a == "--memory") && i + 1 < argc) {
            uint32_t& bound = a == "--paths"   ? options.limits.paths
                              : a == "--steps" ? options.limits.steps
                                               : options.limits.memory;
            if (!count(argv[++i], bound)) return false;
        } else if (!a.starts_with("--") && options.script.empty()) {
            options.script = a;
        } else if (!a.starts_with("--") && options.bundle && options.out.empty()) {
            options.out = a;
        } else {
            return false;
        }
    }
    if (options.bundle) return !options.check && !options.watch && options.shots.empty() && !options.out.empty();
    // A check or a watch needs a story, and they are two ways of running it.
    return !((options.check || options.watch) && options.script.empty()) && !(options.check && options.watch) &&
           (options.check || (options.shots.empty() && options.language.empty())) &&
           (options.untranslated.empty() || !options.language.empty());
}

// The translation a check with --lang shows the story through: the story's file, or none
// (everything then is left to translate).
std::shared_ptr<const player::Translation> checkedTranslation(player::Story& story, const std::string& language) {
    if (language.empty()) return nullptr;
    std::shared_ptr<const player::Translation> translation = player::loadTranslation(story.name(), language);
    if (!translation)
        translation =
            std::make_shared<const player::Translation>("", player::translationFile(story.name(), language));
    story.translate(translation);
    return translation;
}

// After the check's report, what it met that is not translated.
void listTranslation(const player::Translation& translation, const Options& translating, std::FILE* out) {
    player::listUntranslated(translation, translating.language, out);
    std::fflush(out);
    if (!translating.untranslated.empty())
        moriva::writeFileReplacing(translating.untranslated, player::untranslatedRecords(translation));
}

// The check of `player --check` on the story in the working directory: the report goes
// to `report`, while the lines packages print as they load go nowhere.
int checkOnly(const std::string& name, const std::string& text, const player::CheckLimits& limits,
              const std::string& shots, std::FILE* report, const Options& translating = {}) {
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    std::FILE* out = kept < 0 ? nullptr : ::fdopen(::dup(fileno(report)), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::fprintf(stderr, "cannot set standard output aside: %s\n", std::strerror(errno));
        return 1;
    }
    int status = 1;
    try {
        // The pictures of the waits show the messages: they need the font thread.
        std::optional<zek::SdlTtfThread> font;
        if (!shots.empty()) font.emplace();
        player::Story story(name, text);
        const std::shared_ptr<const player::Translation> translation = checkedTranslation(story, translating.language);
        status = player::checkStory(story, limits, out, shots);
        if (translation) listTranslation(*translation, translating, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::fclose(out);
    std::fflush(stdout);
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
    return status;
}

// A story that says who it is: its name in the window's title, its reader's data in the
// reader's own folder (brought there from the story's "save" of an earlier player once).
void settleStory() {
    const std::optional<player::StoryInfo> info = player::readStoryInfo("");
    if (!info) return;
    zek::setWindowCaption(player::storyCaption(*info));
    const std::string folder = player::readerDataFolder(info->id);
    player::adoptEarlierSaves("", folder, stderr);
    moriva::setReaderFolder(folder);
    // Which story the folder is kept for, so that another story of the same id is told.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string owner = folder + "/" + player::storyInfoFile;
    if (!moriva::fileExists(owner)) {
        try {
            moriva::writeFileReplacing(owner, moriva::readFile(player::storyInfoFile));
        } catch (const moriva::Error&) {
            // A folder that takes nothing fails again, and says so, at the first save.
        }
    }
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
    if (options.bundle) {
        try {
            player::bundleStory(options.script, options.out,
                                [&](const std::string& script, const std::string& text) {
                                    return checkOnly(script, text, options.limits, {}, stdout);
                                },
                                stdout);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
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
            if (!options.check) settleStory();
        } catch (const moriva::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (options.check) return checkOnly(name, text, options.limits, options.shots, stdout, options);
    // Process-wide, so it outlives the scenario's window, which renders text through it.
    zek::SdlTtfThread font;
    if (name.empty()) return player::play([] { return std::make_unique<player::Test>(); });
    if (options.watch) return player::play([&] { return std::make_unique<player::LiveScript>(name, text); });
    // Read again only at the reader's Reload on the error screen.
    return player::play([&] { return std::make_unique<player::LiveScript>(name, text, false); });
}
