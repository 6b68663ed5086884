// What the reader has already seen of a story, kept across runs: the skip mode that skips
// only read text asks it.
//
// A message is known by a 64-bit key of its speaker's name and its text, so that editing
// one line of a script leaves every other line seen. The set of one story lives in the
// save directory as "<story>.seen": a first line "moriva seen 1", then one key a line in
// 16 lower-case hexadecimal digits. It is written whole under a temporary name and renamed
// over the old one, so it is never half-written; a file that does not read as this format
// counts as nothing seen, with one warning line. Several players may read one story at
// once: each write takes in what the file holds by then, so every message any of them
// showed stays seen.
//
// Threads: the application thread alone (the script's waits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace player {

// The keys of a seen file's text; fails with an `Error` that says what is wrong.
std::unordered_set<uint64_t> parseSeen(std::string_view text);
std::string seenText(const std::unordered_set<uint64_t>& keys);

class SeenSet {
public:
    // The key of a message.
    static uint64_t keyOf(const std::u32string& name, const std::u32string& text);
    // The file of a story, by the file name of its script (its folders left out).
    static std::string fileOf(const std::string& story);

    // No file: nothing is remembered (a story without a name).
    SeenSet() = default;
    // Reads the file when it exists; a damaged one is one warning line on standard error.
    explicit SeenSet(std::string path);

    bool contains(uint64_t key) const { return keys_.contains(key); }
    // Adds the key and, when it is new, writes the file: the set joined with what the file
    // holds by then (another player's keys, which this set then holds too). A file that
    // cannot be written costs one warning line, the first time; the set goes on in memory.
    void add(uint64_t key);
    size_t size() const { return keys_.size(); }

private:
    // The keys of the file as it is now joined to the set; a file that does not read adds
    // nothing.
    void mergeFile();

    std::string path_;
    std::unordered_set<uint64_t> keys_;
    bool warned_ = false;
};

}  // namespace player
