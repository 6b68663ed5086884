// The player: plays a story in the working directory until its window is closed. With a
// script argument (`player story.lua`) it plays that script; without one, the built-in
// test scenario.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "error.h"
#include "files.h"
#include "script.h"
#include "sdlttf.h"
#include "test.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Past a file-size limit a save's write fails with EFBIG and shows "saveできない",
    // instead of the signal ending the player.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 2) {
        std::fprintf(stderr, "usage: player [script.lua]\n");
        return 1;
    }
    std::string name, text;
    if (argc == 2) {
        // A script that cannot be read or compiled fails before any window opens.
        name = argv[1];
        try {
            text = moriva::readFile(name);
            player::checkScript(name, text);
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
