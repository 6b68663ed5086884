// Whole-file reads and writes, the one place the system touches file contents by path.
// Paths are UTF-8. Errors are `Error`s that name the path and give the system's reason.
//
// Reads take only regular files: a FIFO would block the reader until someone writes to it,
// a device such as /dev/zero never ends, and a directory has no content. Every read has a
// size limit that fits the kind of file, so a file far larger than its kind can hold is
// refused by its size before any of it is read.
#pragma once

#include <cstdint>
#include <functional>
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
// A file's bytes in memory of their own that nothing filled before the read (a string or
// vector is zeroed first, a whole extra pass over a model of hundreds of megabytes), mapped
// in large pages where the system gives them. Moves only.
class FileContent {
public:
    FileContent() = default;
    FileContent(FileContent&& other) noexcept;
    FileContent& operator=(FileContent&& other) noexcept;
    ~FileContent();

    std::string_view view() const { return {data_, size_}; }
    size_t size() const { return size_; }

private:
    friend FileContent readFileContent(const std::string& path, uint64_t limit);
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
};
// The same read as readFile, with the same errors and limits.
FileContent readFileContent(const std::string& path, uint64_t limit = fileLimit::document);
std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit = fileLimit::document);
bool fileExists(const std::string& path);  // a regular file or anything else that exists
// Fails as a read would when the path names no regular file: for files that a library
// opens by name itself.
void requireRegularFile(const std::string& path);
// A file written whole under a temporary name beside its target (the target's name and six
// random characters) and renamed over the target by `commit`; one never committed is
// removed again. Several of them committed in turn make a group of files appear in an
// order of the caller's choosing, each one complete.
class PendingFile {
public:
    // Writes the bytes to the temporary file.
    PendingFile(const std::string& path, std::string_view bytes);
    // Writes the pieces one after the other, each from where it lies.
    PendingFile(const std::string& path, const std::vector<std::string_view>& pieces);
    // Hands the temporary file's name to a writer that writes the file itself by name;
    // false from it is a failure to write.
    PendingFile(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write);
    // Creates the temporary file and keeps it open for `append`, which writes pieces at its
    // end as they come; the first failure is thrown there, and `commit` closes the file.
    explicit PendingFile(const std::string& path);
    void append(const std::vector<std::string_view>& pieces);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void commit();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;  // while open for append
};

// Writes the bytes to a temporary file beside the target and renames it over the target,
// so a failed write never leaves a half-written file behind.
void writeFileReplacing(const std::string& path, std::string_view bytes);
// The same with the file's bytes given as consecutive pieces, each written from where it lies.
void writeFileReplacing(const std::string& path, const std::vector<std::string_view>& pieces);
inline void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An exclusive lock on a folder (an advisory `flock`) for as long as it lives, so that
// processes that read a file in it, change it and replace it take turns and none writes
// over what another has just written. A lock another process holds for more than a second
// (stopped in a debugger, say) is not waited for longer: the caller then goes on without
// it, as it does where the file system has no such locks.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace moriva
