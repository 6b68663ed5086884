// Whole-file reads and writes, the one place the system touches file contents by path.
// Paths are UTF-8. Errors are `Error`s that name the path and give the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moriva {

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);  // a regular file or anything else that exists
// Writes the bytes to a temporary file beside the target and renames it over the target,
// so a failed write never leaves a half-written file behind.
void writeFileReplacing(const std::string& path, std::string_view bytes);
// The same with the file's bytes given as consecutive pieces, each written from where it lies.
void writeFileReplacing(const std::string& path, const std::vector<std::string_view>& pieces);
inline void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace moriva
