#include "seen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"

namespace player {

using moriva::Error;

namespace {

constexpr std::string_view header = "moriva seen 1\n";
// A key a line: 16 digits and the line feed.
constexpr size_t lineLength = 17;
// A million messages read is more than any story has; a bigger file is no seen file.
constexpr uint64_t fileLimit = header.size() + lineLength * (1u << 20);

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::unordered_set<uint64_t> parseSeen(std::string_view text) {
    if (text.substr(0, header.size()) != header) throw Error("no \"moriva seen 1\" line at the start");
    text.remove_prefix(header.size());
    // Whole lines only, which keeps at + 16 below in range; a header with nothing after it gives
    // an empty set.
    if (text.size() % lineLength != 0) throw Error("a line that is not 16 hexadecimal digits");
    std::unordered_set<uint64_t> keys;
    for (size_t at = 0; at < text.size(); at += lineLength) {
        uint64_t key = 0;
        for (size_t i = 0; i < 16; ++i) {
            const int d = hexDigit(text[at + i]);
            if (d < 0) throw Error(moriva::format("line %zu is not 16 hexadecimal digits", at / lineLength + 2));
            key = key << 4 | static_cast<uint64_t>(d);
        }
        if (text[at + 16] != '\n') throw Error(moriva::format("line %zu is not 16 hexadecimal digits", at / lineLength + 2));
        keys.insert(key);
    }
    return keys;
}

std::string seenText(const std::unordered_set<uint64_t>& keys) {
    // Sorted, so that the same set always makes the same file.
    std::vector<uint64_t> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text(header);
    for (const uint64_t key : sorted) text += moriva::format("%016llx\n", static_cast<unsigned long long>(key));
    return text;
}

uint64_t SeenSet::keyOf(const std::u32string& name, const std::u32string& text) {
    // FNV-1a over the UTF-8 of the name, a separator no text holds, and the text.
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&](std::string_view bytes) {
        for (const char c : bytes) {
            // Without the cast, a signed char above 0x7f would sign-extend into the upper hash
            // bits and change the key.
            hash ^= static_cast<uint8_t>(c);
            hash *= 0x100000001b3ull;
        }
    };
    add(moriva::toUtf8(name));
    // The explicit length keeps the zero byte; without it, "ab" + "c" and "a" + "bc" would share a
    // key.
    add(std::string_view("\0", 1));
    add(moriva::toUtf8(text));
    return hash;
}

std::string SeenSet::fileOf(const std::string& story) {
    return moriva::readerFile(std::filesystem::path(story).filename().string() + ".seen");
}

SeenSet::SeenSet(std::string path) : path_(std::move(path)) {
    if (!moriva::fileExists(path_)) return;
    try {
        keys_ = parseSeen(moriva::readFile(path_, fileLimit));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s is damaged (%s): nothing counts as seen\n", path_.c_str(), e.what());
        std::fflush(stderr);
        keys_.clear();
    }
}

void SeenSet::mergeFile() {
    if (!moriva::fileExists(path_)) return;
    try {
        keys_.merge(parseSeen(moriva::readFile(path_, fileLimit)));
    } catch (const std::exception&) {
        // A file that does not read is replaced whole and sound (its damage was reported
        // when the set was read); one that cannot be read fails the write that follows.
    }
}

void SeenSet::add(uint64_t key) {
    if (!keys_.insert(key).second || path_.empty()) return;
    try {
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        std::filesystem::create_directories(folder);
        // Another player on the same story may have written the file since this one read
        // it: what it holds now joins this set before the set replaces it, with the folder
        // locked from the read to the rename, so that neither loses what the other showed.
        const moriva::FolderLock lock(folder);
        mergeFile();
        moriva::writeFileReplacing(path_, seenText(keys_));
    } catch (const std::exception& e) {
        if (warned_) return;
        warned_ = true;
        std::fprintf(stderr, "%s cannot be written (%s): what is read now is not remembered\n", path_.c_str(),
                     e.what());
        std::fflush(stderr);
    }
}

}  // namespace player
