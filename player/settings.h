// The reader's settings: text speed, auto mode, skip, volumes, full screen and the
// language of the player's own texts.
//
// One `Settings` value is the whole state. It starts from the defaults below, overridden
// by the optional fields of record 0 of "init.rj" (the story's own defaults); the
// preferences the reader saves are laid over that. Reading settings never fails a start:
// a field that does not read keeps its default and costs one warning line.
//
// Threads: a `Settings` is a plain value. Whoever shares one between threads copies it
// under their own lock; nothing here is global.
#pragma once

#include <string>
#include <vector>

namespace zek {
class Record;
}

namespace player {

struct Settings {
    // Characters a second at which a message appears; 0 shows it at once.
    double textSpeed = 0.0;
    // Seconds auto mode waits on a complete page before it moves on, plus a share per
    // character (see the reading code).
    double autoDelay = 1.5;
    // The skip mode skips only messages the reader has already seen.
    bool skipSeenOnly = true;
    // Each from 0 to 1; what is heard is master times the kind's own volume.
    double masterVolume = 1.0;
    double musicVolume = 1.0;
    double soundVolume = 1.0;
    double voiceVolume = 1.0;
    bool fullScreen = false;
    // "ja" or "en": the language of the player's own texts.
    std::string language = "ja";
};

// The fields of `record` laid over `base`: textSpeed, autoDelay, skipSeenOnly (0 or 1),
// masterVolume, musicVolume, soundVolume, voiceVolume, fullScreen (0 or 1), language.
// Fields it does not know are left for others; a value that does not read keeps the
// base's and adds one line to `warnings`.
Settings settingsFrom(const zek::Record& record, Settings base, std::vector<std::string>& warnings);

// The defaults with record 0 of "init.rj" in the working directory laid over them, when
// the file exists; warnings go to standard error.
Settings initialSettings();

// Where the reader's preferences are kept: "settings.rj" in the reader's folder
// ("save/settings.rj" by default), one record of the fields `settingsFrom` reads.
std::string preferencesFile();

// `initialSettings` with the reader's preferences laid over them. A value that does not
// read (or lies out of its range) keeps its initial setting alone, with one warning line
// on standard error; the other values are kept. A file that does not read at all is moved
// to `preferencesFile()` + ".bad" (replacing an earlier one) and the settings start from `initialSettings`, with one warning line.
Settings startSettings();

// Writes the preferences file (to a temporary file first, then renamed into place, making
// "save" when it is missing); a failure is an `Error`.
void storeSettings(const Settings& settings);

}  // namespace player
