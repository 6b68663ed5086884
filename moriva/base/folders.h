// Where the player finds a file by its name: a story lives in a folder of its own (the
// working directory, once the player has moved into the story's folder), and the player's
// own data (configuration, shaders, toon ramp, effect archive) comes from the installation
// or the build tree wherever the story's folder lacks it; the folder wins where it has a
// file.
//
// A story comes from anywhere, so the names it gives are confined to its folder: an
// absolute name, a ".." step or a link leading out is an `Error` that names the path.
// The player's own names are fixed and need no such check.
//
// The reader's own data of a story (saves, seen text, preferences) is kept in the reader's
// folder: "save" in the story's folder unless the program entry names another (a story
// with an id keeps it in the reader's data, storyinfo.h).
//
// Threads: the data and reader folders are set once by the program entry before any other
// thread starts, and only read afterwards.
#pragma once

#include <string>

namespace moriva {

// The data folder, empty for none (the default: then only the working directory counts).
void setDataFolder(std::string folder);
const std::string& dataFolder();

// "<the running program's folder>/../share/moriva" when that folder exists, else empty:
// the same place in the build tree (build/bin beside build/share) as in an installation.
std::string installedDataFolder();

// The reader's folder ("save" unless set) and a file in it.
void setReaderFolder(std::string folder);
const std::string& readerFolder();
std::string readerFile(const std::string& entry);

// A file of the player's own: the name itself when the working directory has it (or no
// data folder has it), else the data folder's file. An archive member path
// ("effect.zip\vertex_buffer") is looked up by its archive.
std::string ownFile(const std::string& name);

// A file a story names (a picture, a package or a member of one, a sound): relative, with
// no ".." step and no link leading out of the story's folder, else an `Error`
// "\"<name>\" is outside the story's folder ...". Resolved as `ownFile` resolves; a
// file that exists nowhere comes back as the name, for its reader to report.
std::string storyFile(const std::string& name);

// The same, for a file that must exist: a missing one is an `Error`
// "\"<name>\" is missing ...".
std::string existingStoryFile(const std::string& name);

}  // namespace moriva
