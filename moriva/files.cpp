#include "files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "error.h"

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

// Reads at most limit bytes of a regular file into a string or byte vector.
template <class Bytes>
Bytes readRegular(const std::string& path, uint64_t limit) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer;
    // the flag changes nothing for the regular files that are read below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot read", path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        notRegular(path, st);
    }
    const auto tooLarge = [&](uint64_t size) {
        ::close(fd);
        throw Error(format("cannot read \"%s\": %llu bytes, more than the %llu a file of its kind holds",
                           path.c_str(), static_cast<unsigned long long>(size),
                           static_cast<unsigned long long>(limit)));
    };
    if (static_cast<uint64_t>(st.st_size) > limit) tooLarge(static_cast<uint64_t>(st.st_size));
    // The size is only what the file held when it was opened: the read is bounded itself.
    Bytes content(static_cast<size_t>(st.st_size), 0);
    size_t got = 0;
    for (;;) {
        ssize_t n;
        if (got < content.size()) {
            n = ::read(fd, content.data() + got, content.size() - got);
        } else {
            // A full buffer is most often the whole file: one byte read aside tells whether
            // more follows before the buffer grows.
            char probe;
            n = ::read(fd, &probe, 1);
            if (n > 0) {
                if (got >= limit) tooLarge(got + 1);
                content.resize(static_cast<size_t>(std::min<uint64_t>(limit, got + std::max<size_t>(got, 65536))));
                content[got] = static_cast<typename Bytes::value_type>(probe);
            }
        }
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail("cannot read", path, error);
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    content.resize(got);
    return content;
}

}  // namespace

std::string readFile(const std::string& path, uint64_t limit) { return readRegular<std::string>(path, limit); }

std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit) {
    return readRegular<std::vector<uint8_t>>(path, limit);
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

}  // namespace moriva
