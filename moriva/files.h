// Whole-file reads and writes, the one place the system touches file contents by path.
// Paths are UTF-8. Errors are `Error`s that name the path and give the system's reason.
//
// Reads take only regular files: a FIFO would block the reader until someone writes to it,
// a device such as /dev/zero never ends, and a directory has no content. Every read has a
// size limit that fits the kind of file, so a file far larger than its kind can hold is
// refused by its size before any of it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moriva {

// What a file of each kind can legitimately hold.
namespace fileLimit {
inline constexpr uint64_t location = 64u << 10;        // a save's location text
inline constexpr uint64_t configuration = 1u << 20;    // init.rj, input.rj, shader sources
inline constexpr uint64_t image = 256u << 20;          // textures, backgrounds, thumbnails
inline constexpr uint64_t document = 1ull << 30;       // models, motions and packages
}  // namespace fileLimit

std::string readFile(const std::string& path, uint64_t limit = fileLimit::document);
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit = fileLimit::document);
bool fileExists(const std::string& path);  // a regular file or anything else that exists
// Writes the bytes to a temporary file beside the target and renames it over the target,
// so a failed write never leaves a half-written file behind.
void writeFileReplacing(const std::string& path, std::string_view bytes);
inline void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace moriva
