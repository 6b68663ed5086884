// The player: plays a story until its window is closed. With a script argument
// (`player story.lua`) it plays that script in the script's folder; without one, the
// built-in test scenario in the working directory. The player's own data comes from its
// installation (or the build tree) where the story's folder has none of its own.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>

#include "error.h"
#include "files.h"
#include "folders.h"
#include "script.h"
#include "sdlttf.h"
#include "test.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc > 2) {
        std::fprintf(stderr, "usage: player [script.lua]\n");
        return 1;
    }
    moriva::setDataFolder(moriva::installedDataFolder());
    std::string name, text;
    if (argc == 2) {
        // A script that cannot be read or compiled fails before any window opens.
        name = argv[1];
        try {
            text = moriva::readFile(name);
            player::checkScript(name, text);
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
    // Process-wide, so it outlives the scenario's window, which renders text through it.
    zek::SdlTtfThread font;
    if (name.empty()) return player::play([] { return std::make_unique<player::Test>(); });
    return player::play([&] { return std::make_unique<player::Script>(name, text); });
}
