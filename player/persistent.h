// What a story keeps across plays (`persistent` in a script: endings seen, a gallery
// unlocked): strings, numbers, booleans and tables of those, kept in the reader's folder
// ("persistent.dat" beside the saves and settings) and written anew, by a write and a
// rename, at every change. Loads never roll it back: it is not part of a save.
//
// The file is text: a header line, then one value. A value is `t` or `f`, `i<integer>;`,
// `n<hexadecimal float>;`, `s<byte count>:<bytes>`, or a table `{` of keys and values `}`
// (a key is a string or a number). A table nests at most `keptDepth` deep, and the whole
// file is at most `keptBytes`.
//
// Threads: the application thread only (the script's calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace player {

inline constexpr size_t keptDepth = 16;
inline constexpr size_t keptBytes = 256u << 10;

struct Kept;
struct KeptEntry;

// The entries of a table, keys and values. Its special members are declared here and
// defined once the entry is whole: a Kept holds a table by value, and Kept itself must be
// complete before an entry (a pair of two of them) can be.
struct KeptTable : std::vector<KeptEntry> {
    using std::vector<KeptEntry>::vector;
    KeptTable();
    KeptTable(const KeptTable&);
    KeptTable(KeptTable&&) noexcept;
    KeptTable& operator=(const KeptTable&);
    KeptTable& operator=(KeptTable&&) noexcept;
    ~KeptTable();
};

struct Kept {
    std::variant<bool, int64_t, double, std::string, KeptTable> value;
};

struct KeptEntry : std::pair<Kept, Kept> {
    using std::pair<Kept, Kept>::pair;
};

inline KeptTable::KeptTable() = default;
inline KeptTable::KeptTable(const KeptTable&) = default;
inline KeptTable::KeptTable(KeptTable&&) noexcept = default;
inline KeptTable& KeptTable::operator=(const KeptTable&) = default;
inline KeptTable& KeptTable::operator=(KeptTable&&) noexcept = default;
inline KeptTable::~KeptTable() = default;

// The file's text of `root` (a table), its entries in a fixed order.
std::string keptText(const Kept& root);
// The value of a file's text; an `Error` "persistent data: <what> at byte <n>" for
// anything else.
Kept parseKept(std::string_view text);

// The story's persistent data from the reader's folder: an empty table when there is no
// file; a file that cannot be read as persistent data counts as empty too, and
// `damaged` gets the line to tell the author (once per file and process).
Kept readKept(const std::string& path, std::string& damaged);
// Writes the data by a write and a rename; an `Error` when the text passes `keptBytes`.
void writeKept(const std::string& path, const Kept& root);

}  // namespace player
