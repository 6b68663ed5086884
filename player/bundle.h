// `player --bundle story/ OUT`: a story made into a folder a reader unpacks and plays with
// one command, on a Linux system that has its C library, an X server and its GL driver and
// nothing of Moriva's.
//
// OUT holds `play` (the launcher: the player with its libraries, on the story's script),
// `bin/player` (this very program), `lib/` (every shared library the player has loaded
// that the reader's system cannot be counted on for), `share/moriva/` (the player's own
// data, the font it draws with, and the licences of the font and the libraries as their
// packages give them) and `story/` (the story's folder as the author has it, without its
// saves, a package older than the model or motion of its name beside it converted again);
// OUT.tar.gz packs OUT. The story needs a "story.rj" (storyinfo.h) and must pass
// the check of `player --check`; otherwise nothing is made.
//
// The player does this itself rather than a script beside it because it alone knows what
// it has loaded, where its data and its font come from, and how its check judges a story.
// The dynamic loader's own list of what it loaded (dl_iterate_phdr) gives the libraries:
// taken before any window opens, it holds exactly what the loader resolved for the program.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace player {

// Whether a library (by its file name, "libGL.so.1") comes from the reader's own system and
// so stays out of a bundle: the C library and the loader, the compiler's runtime every
// such system has, and the X and GL client libraries, which must match the reader's
// X server and graphics driver.
bool fromReadersSystem(std::string_view library);

// Makes the bundle; `check` runs the story's check in the working directory (the story's
// folder, where this moves) and returns its exit status. Progress and the outcome go to
// `out`; a failure is an `Error`, and leaves neither OUT nor OUT.tar.gz behind.
void bundleStory(const std::string& storyFolder, const std::string& out,
                 const std::function<int(const std::string& script, const std::string& text)>& check,
                 std::FILE* report);

}  // namespace player
