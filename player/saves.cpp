#include "saves.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "location.h"
#include "pngwriter.h"
#include "zek/recordjar.h"

namespace player {

namespace fs = std::filesystem;
using moriva::Error;
using moriva::format;

namespace {

constexpr uint32_t thumbnailSize = 256;
// A stray file younger than this may belong to a save another player in the same folder
// is writing right now.
constexpr auto strayAge = std::chrono::seconds(10);

std::string entryName(uint32_t index) { return format("_%04u", index); }
std::string inDirectory(const std::string& entry) { return moriva::readerFile(entry); }

// The slot index of an entry named "_NNNN" or "_NNNN.<anything>", and whether it is the
// record itself.
std::optional<uint32_t> slotOfEntry(const std::string& entry, bool& isRecord) {
    if (entry.size() < 5 || entry[0] != '_') return std::nullopt;
    uint32_t index = 0;
    for (size_t i = 1; i < 5; ++i) {
        if (entry[i] < '0' || entry[i] > '9') return std::nullopt;
        index = index * 10 + static_cast<uint32_t>(entry[i] - '0');
    }
    if (index >= slotCount) return std::nullopt;
    isRecord = entry.size() == 5;
    if (!isRecord && entry[5] != '.') return std::nullopt;
    return index;
}

// The generation of a thumbnail named "_NNNN.K.png"; 0 for "_NNNN.png" or anything else.
uint32_t generationOf(const std::string& picture) {
    const std::string entry = fs::path(picture).filename().string();
    const size_t dot = entry.find('.');
    const size_t last = entry.rfind(".png");
    if (dot == std::string::npos || last == std::string::npos || last <= dot + 1) return 0;
    uint32_t k = 0;
    for (size_t i = dot + 1; i < last; ++i) {
        if (entry[i] < '0' || entry[i] > '9' || k > 100000000) return 0;
        k = k * 10 + static_cast<uint32_t>(entry[i] - '0');
    }
    return k;
}

// A record value stays on its line, and a trailing backslash would continue it.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

std::string timeText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The page index of a record's "page" field, which counts from 1.
uint32_t pageOf(const std::string& text, const std::string& name) {
    uint32_t page = 0;
    bool digits = !text.empty() && text.size() <= 7;
    for (const char c : text) {
        if (c < '0' || c > '9') digits = false;
        else page = page * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!digits || page == 0 || page > maximumPage)
        throw Error(format("%s: page \"%s\" is not a page from 1 to %u", name.c_str(), oneLine(text.substr(0, 20)).c_str(),
                           maximumPage));
    return page - 1;
}

std::string modificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return timeText(status.st_mtime);
}

}  // namespace

std::string saveFileName(uint32_t index) { return inDirectory(entryName(index)); }

std::string shownSaveName(uint32_t index) {
    return fs::path(moriva::readerFolder()).is_absolute() ? entryName(index) : saveFileName(index);
}

StoryIdentity storyIdentity(const std::string& name, const std::string& text) {
    // FNV-1a: the digest only tells an edited story from the one a save was made in.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return {name, format("%016llx", static_cast<unsigned long long>(h))};
}

std::string localTimeNow() { return timeText(std::time(nullptr)); }

SaveInfo readSaveRecord(const std::string& text, uint32_t index) {
    const std::string name = saveFileName(index);
    SaveInfo info;
    if (text.find(':') == std::string::npos) {
        // An earlier player's save: the location alone, the thumbnail beside it.
        info.location = Location(text).toString();
        info.picture = name + ".png";
        return info;
    }
    const zek::RecordJar jar(text, name);
    const zek::Record& record = jar.record(0);
    info.location = Location(record.field("location")).toString();
    if (record.has("savedAt")) info.savedAt = record.field("savedAt");
    if (record.has("message")) info.firstLine = moriva::toUtf32(record.field("message"));
    if (record.has("story")) info.story.name = record.field("story");
    if (record.has("digest")) info.story.digest = record.field("digest");
    if (record.has("page")) info.page = pageOf(record.field("page"), name);
    const std::string picture = record.field("picture");
    bool isRecord = false;
    // A record names only a thumbnail of its own slot: nothing outside the directory.
    if (slotOfEntry(picture, isRecord) != index || isRecord || picture.find('/') != std::string::npos)
        throw Error(format("%s: picture \"%s\" is not one of the slot's", name.c_str(), picture.c_str()));
    info.picture = inDirectory(picture);
    return info;
}

std::optional<SaveInfo> readSlot(uint32_t index) {
    const std::string name = saveFileName(index);
    if (!moriva::fileExists(name)) return std::nullopt;
    SaveInfo info = readSaveRecord(moriva::readFile(name, moriva::fileLimit::location), index);
    if (info.savedAt.empty()) info.savedAt = modificationTime(name);
    return info;
}

void writeSlot(uint32_t index, SaveInfo info, const std::vector<uint32_t>& thumbnail) {
    if (index >= slotCount) throw Error("saveできない");
    if (thumbnail.size() != static_cast<size_t>(thumbnailSize) * thumbnailSize)
        throw Error(format("thumbnail of %zu pixels", thumbnail.size()));
    // A folder that cannot take the directory (read-only, "save" a plain file) fails
    // below, as any write does, with an `Error`.
    std::error_code unmade;
    if (!fs::exists(moriva::readerFolder(), unmade)) fs::create_directories(moriva::readerFolder(), unmade);
    std::optional<SaveInfo> old;
    try {
        old = readSlot(index);
    } catch (const Error&) {
        // A damaged record is simply replaced.
    }
    const uint32_t generation = old ? generationOf(old->picture) + 1 : 1;
    const std::string picture = format("%s.%u.png", entryName(index).c_str(), generation);
    info.picture = inDirectory(picture);
    if (info.page >= maximumPage) throw Error(format("page %u of a message", info.page + 1));
    const std::string record = format(
        "location: %s\nsavedAt: %s\nmessage: %s\nstory: %s\ndigest: %s\npicture: %s\npage: %u\n", info.location.c_str(),
        info.savedAt.c_str(), oneLine(moriva::toUtf8(info.firstLine)).c_str(), oneLine(info.story.name).c_str(),
        info.story.digest.c_str(), picture.c_str(), info.page + 1);

    moriva::PendingFile pendingImage(info.picture, [&](const std::string& temporary) {
        return writePngWriter(temporary.c_str(), thumbnail.data(), static_cast<int>(thumbnailSize),
                              static_cast<int>(thumbnailSize)) == 0;
    });
    moriva::PendingFile pendingRecord(saveFileName(index), record);
    pendingImage.commit();
    try {
        pendingRecord.commit();
    } catch (const Error&) {
        std::error_code ignored;
        fs::remove(info.picture, ignored);
        throw;
    }
    if (old && old->picture != info.picture) {
        std::error_code ignored;
        fs::remove(old->picture, ignored);
    }
}

void deleteSlot(uint32_t index) {
    std::optional<SaveInfo> old;
    try {
        old = readSlot(index);
    } catch (const Error&) {
    }
    std::error_code ignored;
    // The record goes first: from then on the slot is empty, whatever is left of it.
    fs::remove(saveFileName(index), ignored);
    if (old) fs::remove(old->picture, ignored);
}

std::vector<std::optional<SaveInfo>> listSlots() {
    std::vector<std::optional<SaveInfo>> slots(slotCount);
    // Nothing here may throw: a story folder the reader cannot write to has no saves.
    std::error_code unmade;
    if (!fs::exists(moriva::readerFolder(), unmade)) {
        fs::create_directories(moriva::readerFolder(), unmade);
        return slots;
    }
    for (uint32_t i = 0; i < slotCount; ++i) {
        try {
            slots[i] = readSlot(i);
        } catch (const Error&) {
            // An unreadable record shows as an empty slot, which a save may overwrite.
        }
    }
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(moriva::readerFolder(), error)) {
        const std::string name = entry.path().filename().string();
        bool isRecord = false;
        const std::optional<uint32_t> slot = slotOfEntry(name, isRecord);
        if (!slot || isRecord || !entry.is_regular_file(error)) continue;
        if (slots[*slot] && slots[*slot]->picture == inDirectory(name)) continue;
        if (now - entry.last_write_time(error) < strayAge) continue;
        fs::remove(entry.path(), error);
    }
    return slots;
}

std::optional<uint32_t> newestSlot() {
    std::optional<uint32_t> newest;
    fs::file_time_type newestTime{};
    for (uint32_t i = 0; i < slotCount; ++i) {
        std::error_code error;
        const auto written = fs::last_write_time(saveFileName(i), error);
        if (error) continue;
        if (!newest || written > newestTime) {
            newest = i;
            newestTime = written;
        }
    }
    return newest;
}

}  // namespace player
