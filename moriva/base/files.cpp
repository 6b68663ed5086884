#include "base/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/parallel.h"

namespace moriva {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw Error(format("%s \"%s\": %s", what, path.c_str(), std::strerror(error)));
}

[[noreturn]] void notRegular(const std::string& path, const struct stat& st) {
    const char* kind = S_ISDIR(st.st_mode)                         ? "a directory"
                       : S_ISFIFO(st.st_mode)                      ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "no regular file";
    throw Error(format("cannot read \"%s\": %s", path.c_str(), kind));
}

// A file of more than one piece is read by several threads at once, each taking whole
// pieces: the copy out of the page cache and the first touch of every page of the buffer
// (a fault each) are what a large read costs, and one core does them at a fraction of the
// machine's memory bandwidth.
constexpr size_t kSpreadPiece = size_t{8} << 20;
constexpr unsigned kSpreadThreads = 8;

// What pread gave for one piece: its bytes up to the file's end or to the first error.
struct PieceRead {
    size_t got = 0;
    int error = 0;
};

PieceRead readPiece(int fd, char* to, size_t size, uint64_t offset) {
    PieceRead r;
    while (r.got < size) {
        const ssize_t n = ::pread(fd, to + r.got, size - r.got, static_cast<off_t>(offset + r.got));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errno;
            break;
        }
        r.got += static_cast<size_t>(n);
    }
    return r;
}

// The first `size` bytes of the file into `to`, in pieces on several threads when the file
// is large. Returns how many bytes lie there from the start without a gap: a file that
// shrank while it was read ends at the first piece that came back short, as a serial read
// would have ended there; an error is the first one before that point.
PieceRead readSpread(int fd, char* to, size_t size) {
    const size_t pieces = (size + kSpreadPiece - 1) / kSpreadPiece;
    if (pieces < 2) return readPiece(fd, to, size, 0);
    std::vector<PieceRead> reads(pieces);
    forEachIndex(pieces, std::min(kSpreadThreads, std::thread::hardware_concurrency()), [&](size_t i) {
        const size_t at = i * kSpreadPiece;
        reads[i] = readPiece(fd, to + at, std::min(kSpreadPiece, size - at), at);
    });
    PieceRead whole;
    for (size_t i = 0; i < pieces; ++i) {
        whole.got += reads[i].got;
        if (reads[i].error != 0) {
            whole.error = reads[i].error;
            break;
        }
        if (reads[i].got < std::min(kSpreadPiece, size - i * kSpreadPiece)) break;
    }
    return whole;
}

// Reads at most limit bytes of a regular file into a buffer: a string, a byte vector or a
// FileContent, grown by `grow(buffer, size)` (which keeps what the buffer holds) and cut to
// what was read by `finish(buffer, size)`.
template <class Buffer, class Grow, class Finish>
Buffer readRegular(const std::string& path, uint64_t limit, Grow grow, Finish finish) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer;
    // the flag changes nothing for the regular files that are read below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("cannot open", path, errno);
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("cannot read", path, errno);
    if (!S_ISREG(st.st_mode)) notRegular(path, st);
    const auto tooLarge = [&](uint64_t size) {
        throw Error(format("cannot read \"%s\": %llu bytes, more than the %llu a file of its kind holds",
                           path.c_str(), static_cast<unsigned long long>(size),
                           static_cast<unsigned long long>(limit)));
    };
    if (static_cast<uint64_t>(st.st_size) > limit) tooLarge(static_cast<uint64_t>(st.st_size));
    Buffer content;
    size_t capacity = static_cast<size_t>(st.st_size);
    char* data = grow(content, capacity);
    // The size is only what the file held when it was opened: a file that shrank ends
    // early, and one that grew is read on below, bounded by the limit itself.
    const PieceRead first = readSpread(fd, data, capacity);
    if (first.error != 0) fail("cannot read", path, first.error);
    size_t got = first.got;
    if (got == capacity) {
        for (;;) {
            ssize_t n;
            if (got < capacity) {
                n = ::pread(fd, data + got, capacity - got, static_cast<off_t>(got));
            } else {
                // A full buffer is most often the whole file: one byte read aside tells
                // whether more follows before the buffer grows.
                char probe;
                n = ::pread(fd, &probe, 1, static_cast<off_t>(got));
                if (n > 0) {
                    if (got >= limit) tooLarge(got + 1);
                    capacity = static_cast<size_t>(std::min<uint64_t>(limit, got + std::max<size_t>(got, 65536)));
                    data = grow(content, capacity);
                    data[got] = probe;
                }
            }
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("cannot read", path, errno);
            }
            got += static_cast<size_t>(n);
        }
    }
    finish(content, got);
    return content;
}

// Strings and byte vectors grow by resizing, which fills what they add.
template <class Bytes>
Bytes readResizable(const std::string& path, uint64_t limit) {
    return readRegular<Bytes>(
        path, limit,
        [](Bytes& b, size_t size) {
            b.resize(size);
            return reinterpret_cast<char*>(b.data());
        },
        [](Bytes& b, size_t size) { b.resize(size); });
}

}  // namespace

std::string readFile(const std::string& path, uint64_t limit) { return readResizable<std::string>(path, limit); }

std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit) {
    return readResizable<std::vector<uint8_t>>(path, limit);
}

FileContent::FileContent(FileContent&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileContent& FileContent::operator=(FileContent&& other) noexcept {
    if (this != &other) {
        FileContent gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

FileContent::~FileContent() {
    if (mapped_ != 0) ::munmap(data_, mapped_);
}

FileContent readFileContent(const std::string& path, uint64_t limit) {
    // Anonymous memory comes zeroed from the system on first touch, which the read itself
    // does; large pages cut the faults of a model's buffer from tens of thousands to a few
    // hundred. A growing file moves its mapping without copying.
    return readRegular<FileContent>(
        path, limit,
        [&path](FileContent& c, size_t size) {
            const size_t mapped = std::max<size_t>(size, 1);
            void* at = c.mapped_ == 0 ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                      : ::mremap(c.data_, c.mapped_, mapped, MREMAP_MAYMOVE);
            if (at == MAP_FAILED) fail("cannot read", path, errno);
            c.data_ = static_cast<char*>(at);
            c.mapped_ = mapped;
            if (mapped >= kSpreadPiece) ::madvise(at, mapped, MADV_HUGEPAGE);
            return c.data_;
        },
        [](FileContent& c, size_t size) { c.size_ = size; });
}

void requireRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot open", path, errno);
    if (!S_ISREG(st.st_mode)) notRegular(path, st);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// A new empty file beside path, open for writing, with the permissions of an ordinary file.
int createTemporary(const std::string& path, std::string& temporary) {
    temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail("cannot create", path, errno);
    // mkstemp creates the file private to its owner; the files written here are ordinary.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

}  // namespace

PendingFile::PendingFile(const std::string& path, std::string_view bytes)
    : PendingFile(path, std::vector<std::string_view>{bytes}) {}

namespace {

// Writes the pieces one after the other at the file's end: writev, at most IOV_MAX at a time;
// a short write resumes inside the piece it stopped in. 0, or the errno of the failure.
int writeAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string_view piece : pieces)
        if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    for (size_t first = 0; first < vectors.size();) {
        const int count = static_cast<int>(std::min<size_t>(vectors.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, vectors.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        while (first < vectors.size() && static_cast<size_t>(n) >= vectors[first].iov_len)
            n -= static_cast<ssize_t>(vectors[first++].iov_len);
        if (n > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + n;
            vectors[first].iov_len -= static_cast<size_t>(n);
        }
    }
    return 0;
}

}  // namespace

PendingFile::PendingFile(const std::string& path, const std::vector<std::string_view>& pieces) : path_(path) {
    const int fd = createTemporary(path, temporary_);
    if (const int error = writeAll(fd, pieces)) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        fail("cannot write", path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        fail("cannot write", path, error);
    }
}

PendingFile::PendingFile(const std::string& path) : path_(path) { fd_ = createTemporary(path, temporary_); }

void PendingFile::append(const std::vector<std::string_view>& pieces) {
    if (fd_ < 0) throw Error(format("cannot write \"%s\": the file is closed", path_.c_str()));
    if (const int error = writeAll(fd_, pieces)) {
        ::close(fd_);
        fd_ = -1;
        fail("cannot write", path_, error);
    }
}

PendingFile::PendingFile(const std::string& path, const std::function<bool(const std::string&)>& write)
    : path_(path) {
    ::close(createTemporary(path, temporary_));
    if (!write(temporary_)) {
        ::unlink(temporary_.c_str());
        throw Error(format("cannot write \"%s\"", path.c_str()));
    }
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PendingFile::commit() {
    if (fd_ >= 0) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail("cannot write", path_, errno);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail("cannot write", path_, errno);
    temporary_.clear();
}

void writeFileReplacing(const std::string& path, std::string_view bytes) { PendingFile(path, bytes).commit(); }

void writeFileReplacing(const std::string& path, const std::vector<std::string_view>& pieces) {
    PendingFile(path, pieces).commit();
}

FolderLock::FolderLock(const std::string& folder) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Held only for a read and a write of a small file: a second is far more than any
    // holder needs.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FolderLock::~FolderLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace moriva
