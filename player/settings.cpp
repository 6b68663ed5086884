/*
 * Builds the player's settings from layers and writes them back as text. `startSettings` begins
 * with the defaults of `Settings`, lays init.rj's record 0 over them, then the preferences file's
 * record over that. Both layers go through `settingsFrom`, which replaces only the fields whose
 * text passes its check and collects a warning for each one refused. `storeSettings` writes the
 * same preferences file, so the names it prints must stay those `settingsFrom` looks up.
 */
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "zek/recordjar.h"

namespace player {

using moriva::format;

namespace {

// A finite decimal between `low` and `high`, written whole (strtod must take every byte).
bool readNumber(const std::string& text, double low, double high, double& out) {
    // strtod takes nothing from an empty text and leaves `end` at its start, which is also its
    // end, so the test below would let it through as 0.
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success; a stale value would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // "0.5x" fails on `end`, "1e999" on errno, and "nan" on isfinite; a NaN would slip past the
    // range test, since both its comparisons are false.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    if (value < low || value > high) return false;
    // Written only after every check, so a refused text leaves the caller's value standing;
    // `settingsFrom` relies on this.
    out = value;
    return true;
}

bool readFlag(const std::string& text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

}  // namespace

Settings settingsFrom(const zek::Record& record, Settings base, std::vector<std::string>& warnings) {
    struct Number {
        const char* name;
        double Settings::*field;
        double low, high;
    };
    // The bounds are inclusive: a volume of "1" is taken, "1.01" is refused with a warning.
    static constexpr Number numbers[] = {
        {"textSpeed", &Settings::textSpeed, 0.0, 10000.0},       {"autoDelay", &Settings::autoDelay, 0.0, 60.0},
        {"masterVolume", &Settings::masterVolume, 0.0, 1.0},     {"musicVolume", &Settings::musicVolume, 0.0, 1.0},
        {"soundVolume", &Settings::soundVolume, 0.0, 1.0},       {"voiceVolume", &Settings::voiceVolume, 0.0, 1.0},
    };
    struct Flag {
        const char* name;
        bool Settings::*field;
    };
    static constexpr Flag flags[] = {{"skipSeenOnly", &Settings::skipSeenOnly}, {"fullScreen", &Settings::fullScreen}};

    for (const Number& n : numbers) {
        if (!record.has(n.name)) continue;
        // The member pointer lets the reader write straight into `base`: with 0.8 there and "1.5"
        // in the record, masterVolume stays 0.8 and one warning is added.
        if (!readNumber(record.field(n.name), n.low, n.high, base.*n.field))
            warnings.push_back(format("setting %s: \"%s\" is not a number from %g to %g", n.name,
                                      record.field(n.name).c_str(), n.low, n.high));
    }
    for (const Flag& f : flags) {
        if (!record.has(f.name)) continue;
        if (!readFlag(record.field(f.name), base.*f.field))
            warnings.push_back(format("setting %s: \"%s\" is not 0 or 1", f.name, record.field(f.name).c_str()));
    }
    if (record.has("language")) {
        const std::string& language = record.field("language");
        if (language == "ja" || language == "en")
            base.language = language;
        else
            warnings.push_back(format("setting language: \"%s\" is not ja or en", language.c_str()));
    }
    return base;
}

Settings initialSettings() {
    Settings settings;
    const std::string path = moriva::ownFile("init.rj");
    if (!moriva::fileExists(path)) return settings;
    std::vector<std::string> warnings;
    try {
        const zek::RecordJar init = zek::RecordJar::fromFile(path);
        // A file without records leaves the defaults, as does a reading that throws, since the
        // assignment then never happens.
        if (init.size() > 0) settings = settingsFrom(init.record(0), settings, warnings);
    } catch (const std::exception& e) {
        // The window's own reading of the file reports what is wrong with it.
        warnings.push_back(format("settings: %s", e.what()));
    }
    for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
    return settings;
}

std::string preferencesFile() { return moriva::readerFile("settings.rj"); }


Settings startSettings() {
    const Settings initial = initialSettings();
    if (!moriva::fileExists(preferencesFile())) return initial;
    std::vector<std::string> warnings;
    Settings settings = initial;
    try {
        const zek::RecordJar jar = zek::RecordJar::fromFile(preferencesFile());
        settings = settingsFrom(jar.record(0), initial, warnings);
    } catch (const std::exception& e) {
        // Nothing of it reads: it is kept aside, so that the next change does not write
        // over what the reader may still want back. (The reading's own message names the file.)
        std::error_code failed;
        // The error_code form of rename reports failure without throwing, so a failed move still
        // ends in a message and usable settings.
        const std::string setAside = preferencesFile() + ".bad";
        std::filesystem::rename(preferencesFile(), setAside, failed);
        if (failed)
            std::fprintf(stderr, "%s; the preferences start from their defaults (it cannot be set aside: %s)\n",
                         e.what(), failed.message().c_str());
        else
            std::fprintf(stderr, "%s; it is kept as %s and the preferences start from their defaults\n", e.what(),
                         setAside.c_str());
        return initial;
    }
    // One value that does not read costs that value alone.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "%s: %s; it starts from its default\n", preferencesFile().c_str(), w.c_str());
    // A refused value here falls back to what `initial` holds, init.rj's value if it gave a good
    // one.
    return settings;
}

void storeSettings(const Settings& settings) {
    std::filesystem::create_directories(std::filesystem::path(preferencesFile()).parent_path());
    // Seventeen significant digits bring a double back exactly. Every setting is written, changed
    // or not, so from then on these values override init.rj's.
    const std::string text = format(
        "textSpeed: %.17g\nautoDelay: %.17g\nskipSeenOnly: %d\nmasterVolume: %.17g\nmusicVolume: %.17g\n"
        "soundVolume: %.17g\nvoiceVolume: %.17g\nfullScreen: %d\nlanguage: %s\n",
        settings.textSpeed, settings.autoDelay, settings.skipSeenOnly ? 1 : 0, settings.masterVolume,
        settings.musicVolume, settings.soundVolume, settings.voiceVolume, settings.fullScreen ? 1 : 0,
        settings.language.c_str());
    moriva::writeFileReplacing(preferencesFile(), text);
}

}  // namespace player
