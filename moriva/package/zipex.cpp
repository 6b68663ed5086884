#include "package/zipex.h"

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "package/zipwriter.h"

namespace moriva {

namespace {

static_assert(std::endian::native == std::endian::little, "member words are stored in host order");

struct LibzipError {
    zip_error_t error;
    LibzipError() { zip_error_init(&error); }
    ~LibzipError() { zip_error_fini(&error); }
    LibzipError(const LibzipError&) = delete;
    LibzipError& operator=(const LibzipError&) = delete;
    std::string reason() { return zip_error_strerror(&error); }
};

// first, second, then the 32-bit values, little-endian.
template <class T>
std::vector<uint8_t> headedBytes(const std::vector<T>& words, uint32_t first, uint32_t second) {
    static_assert(sizeof(T) == 4);
    std::vector<uint8_t> bytes((words.size() + 2) * 4);
    std::memcpy(bytes.data(), &first, 4);
    std::memcpy(bytes.data() + 4, &second, 4);
    if (!words.empty()) std::memcpy(bytes.data() + 8, words.data(), words.size() * 4);
    return bytes;
}

// The largest texture a package member may hold, in pixels.
constexpr uint64_t kMaxTexturePixels = 4096ull * 4096ull;
// Deflate cannot expand a stream by more than about 1032 to 1 (a 258-byte match per two
// bits): a member that claims more than this of its compressed size claims a lie.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1024;

// A written member's bytes, read like an inflated one.
class MemoryReader {
public:
    explicit MemoryReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void read(void* into, uint64_t length) {
        std::memcpy(into, bytes_.data() + at_, length);
        at_ += length;
    }
    void finish() {}

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// A texture or vertex buffer member of size bytes: two header words, then first * second
// words, read into the result once. A member whose size disagrees with its header, or holds
// more than maxWords, is refused before its body is read.
template <class T, class Source>
std::vector<T> headedWords(Source& source, uint64_t size, const std::string& name, uint32_t& first,
                           uint32_t& second, uint64_t maxWords, const char* kind) {
    static_assert(sizeof(T) == 4);
    if (size < 8)
        throw Error(format("ZipArchiveEx member \"%s\" of %llu bytes has no header", name.c_str(),
                           static_cast<unsigned long long>(size)));
    if (size % 4 != 0)
        throw Error(format("ZipArchiveEx member \"%s\" of %llu bytes is not a whole number of words", name.c_str(),
                           static_cast<unsigned long long>(size)));
    const uint64_t count = (size - 8) / 4;
    if (count > maxWords)
        throw Error(format("ZipArchiveEx member \"%s\" of %llu bytes is larger than %s can be", name.c_str(),
                           static_cast<unsigned long long>(size), kind));
    uint32_t header[2];
    source.read(header, sizeof header);
    if (static_cast<uint64_t>(header[0]) * header[1] != count)
        throw Error(format("ZipArchiveEx member \"%s\" holds %llu words for %u x %u", name.c_str(),
                           static_cast<unsigned long long>(count), header[0], header[1]));
    std::vector<T> words(static_cast<size_t>(count));
    if (count != 0) source.read(words.data(), count * 4);
    source.finish();
    first = header[0];
    second = header[1];
    return words;
}

void checkName(const std::string& name) {
    if (name.find('\0') != std::string::npos) throw Error("ZipArchiveEx member name with a NUL character");
}

}  // namespace

struct ZipArchiveEx::Impl {
    mutable std::mutex mutex;

    // Built for writing: members in the order they were first added.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    std::unordered_map<std::string, size_t> index;

    // Parsed: the archive file's bytes and libzip's handle on them.
    std::vector<uint8_t> bytes;
    zip_t* zip = nullptr;

    ~Impl() {
        if (zip) zip_discard(zip);
    }

    // The libzip index of a member of a parsed archive, or -1.
    zip_int64_t locate(const std::string& name) const {
        if (name.find('\0') != std::string::npos) return -1;
        return zip_name_locate(zip, name.c_str(), ZIP_FL_ENC_RAW);
    }

    zip_stat_t stat(const std::string& name) const {
        const zip_int64_t i = locate(name);
        if (i < 0) throw Error(format("ZipArchiveEx member \"%s\" not found", name.c_str()));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
            throw Error(format("ZipArchiveEx member \"%s\": %s", name.c_str(), zip_strerror(zip)));
        return st;
    }

    // The directory entry of a member that can be expanded, its recorded size plausible for
    // its compressed size, so that the size can be allocated before a byte is inflated.
    zip_stat_t expandable(const std::string& name) const {
        const zip_stat_t st = stat(name);
        if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            throw Error(format("ZipArchiveEx member \"%s\" uses compression method %d", name.c_str(),
                               static_cast<int>(st.comp_method)));
        if (st.encryption_method != ZIP_EM_NONE)
            throw Error(format("ZipArchiveEx member \"%s\" is encrypted", name.c_str()));
        const uint64_t most =
            st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size * kMaxDeflateRatio + kDeflateSlack;
        if (st.size > most)
            throw Error(format("ZipArchiveEx member \"%s\" claims %llu bytes from %llu compressed", name.c_str(),
                               static_cast<unsigned long long>(st.size),
                               static_cast<unsigned long long>(st.comp_size)));
        return st;
    }

    // Inflates a member straight into buffers its caller sized from the directory entry.
    class Reader {
    public:
        Reader(const Impl& archive, const std::string& name, const zip_stat_t& st) : name_(name) {
            file_ = zip_fopen_index(archive.zip, st.index, 0);
            if (!file_) throw Error(format("ZipArchiveEx member \"%s\": %s", name.c_str(), zip_strerror(archive.zip)));
        }
        ~Reader() { zip_fclose(file_); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        void read(void* into, uint64_t length) {
            auto* at = static_cast<uint8_t*>(into);
            while (length != 0) {
                const zip_int64_t n = zip_fread(file_, at, length);
                if (n < 0) fail();
                if (n == 0)
                    throw Error(format("ZipArchiveEx member \"%s\" ends before its recorded size", name_.c_str()));
                at += n;
                length -= static_cast<uint64_t>(n);
            }
        }
        // Reading past the last byte makes libzip check the data's CRC.
        void finish() {
            uint8_t extra;
            const zip_int64_t n = zip_fread(file_, &extra, 1);
            if (n < 0) fail();
            if (n != 0) throw Error(format("ZipArchiveEx member \"%s\" runs past its recorded size", name_.c_str()));
        }

    private:
        [[noreturn]] void fail() {
            throw Error(format("ZipArchiveEx member \"%s\": %s", name_.c_str(), zip_file_strerror(file_)));
        }
        zip_file_t* file_;
        std::string name_;
    };

    // The first length bytes of a member (all of it when length reaches past its end),
    // no more inflated than those.
    std::vector<uint8_t> expandHead(const std::string& name, size_t length) const {
        const zip_stat_t st = expandable(name);
        std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(st.size, length)));
        Reader reader(*this, name, st);
        reader.read(out.data(), out.size());
        if (out.size() == st.size) reader.finish();
        return out;
    }

    // A headed member, inflated from a parsed archive or read from a written one.
    template <class T>
    std::vector<T> headed(const std::string& name, uint32_t& first, uint32_t& second, uint64_t maxWords,
                          const char* kind) const {
        const std::lock_guard lock(mutex);
        if (zip) {
            const zip_stat_t st = expandable(name);
            Reader reader(*this, name, st);
            return headedWords<T>(reader, st.size, name, first, second, maxWords, kind);
        }
        const std::vector<uint8_t>& member = written(name);
        MemoryReader reader(member);
        return headedWords<T>(reader, member.size(), name, first, second, maxWords, kind);
    }

    const std::vector<uint8_t>& written(const std::string& name) const {
        const auto it = index.find(name);
        if (it == index.end()) throw Error(format("ZipArchiveEx member \"%s\" not found", name.c_str()));
        return members[it->second].second;
    }
};

ZipArchiveEx::ZipArchiveEx() : impl_(std::make_unique<Impl>()) {}

ZipArchiveEx::ZipArchiveEx(std::vector<uint8_t> archiveBytes) : impl_(std::make_unique<Impl>()) {
    // An empty file is no archive, even though libzip would open it as one without members.
    if (archiveBytes.empty()) throw Error("ZipArchiveEx: Not a zip archive (empty file)");
    impl_->bytes = std::move(archiveBytes);
    LibzipError error;
    zip_source_t* source = zip_source_buffer_create(impl_->bytes.data(), impl_->bytes.size(), 0, &error.error);
    if (source) {
        impl_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error.error);
        if (!impl_->zip) zip_source_free(source);
    }
    if (!impl_->zip) throw Error("ZipArchiveEx: " + error.reason());
}

ZipArchiveEx::~ZipArchiveEx() = default;
ZipArchiveEx::ZipArchiveEx(ZipArchiveEx&&) noexcept = default;
ZipArchiveEx& ZipArchiveEx::operator=(ZipArchiveEx&&) noexcept = default;

void ZipArchiveEx::addMember(const std::string& name, std::vector<uint8_t> bytes) {
    checkName(name);
    const std::lock_guard lock(impl_->mutex);
    if (impl_->zip) throw Error(format("ZipArchiveEx member \"%s\": a parsed archive takes no members", name.c_str()));
    const auto [it, added] = impl_->index.emplace(name, impl_->members.size());
    if (added)
        impl_->members.emplace_back(name, std::move(bytes));
    else
        impl_->members[it->second].second = std::move(bytes);
}

void ZipArchiveEx::addImage(const std::string& name, const std::vector<uint32_t>& words, uint32_t first,
                            uint32_t second) {
    addMember(name, headedBytes(words, first, second));
}

void ZipArchiveEx::addImage(const std::u32string& name, const std::vector<uint32_t>& words, uint32_t first,
                            uint32_t second) {
    addImage(toUtf8(name), words, first, second);
}

std::vector<uint32_t> ZipArchiveEx::getImage(const std::string& name, uint32_t& first, uint32_t& second) const {
    return impl_->headed<uint32_t>(name, first, second, kMaxTexturePixels, "a texture");
}

std::vector<uint32_t> ZipArchiveEx::getImage(const std::u32string& name, uint32_t& first, uint32_t& second) const {
    return getImage(toUtf8(name), first, second);
}

void ZipArchiveEx::addFloats(const std::string& name, const std::vector<float>& floats, uint32_t first,
                             uint32_t second) {
    addMember(name, headedBytes(floats, first, second));
}

void ZipArchiveEx::addFloats(const std::u32string& name, const std::vector<float>& floats, uint32_t first,
                             uint32_t second) {
    addFloats(toUtf8(name), floats, first, second);
}

std::vector<float> ZipArchiveEx::getFloats(const std::string& name, uint32_t& first, uint32_t& second) const {
    return impl_->headed<float>(name, first, second, UINT64_MAX, "a vertex buffer");
}

std::vector<float> ZipArchiveEx::getFloats(const std::u32string& name, uint32_t& first, uint32_t& second) const {
    return getFloats(toUtf8(name), first, second);
}

bool ZipArchiveEx::hasMember(const std::string& name) const {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->zip) return impl_->locate(name) >= 0;
    return impl_->index.count(name) != 0;
}

std::vector<uint8_t> ZipArchiveEx::getMember(const std::string& name) const {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->zip) return impl_->expandHead(name, SIZE_MAX);
    return impl_->written(name);
}

std::vector<uint8_t> ZipArchiveEx::getMemberHead(const std::string& name, size_t length) const {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->zip) return impl_->expandHead(name, length);
    const std::vector<uint8_t>& bytes = impl_->written(name);
    return {bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(length, bytes.size()))};
}

uint32_t ZipArchiveEx::memberSize(const std::string& name) const {
    const std::lock_guard lock(impl_->mutex);
    const uint64_t size = impl_->zip ? impl_->stat(name).size : impl_->written(name).size();
    if (size > UINT32_MAX)
        throw Error(format("ZipArchiveEx member \"%s\" of %llu bytes is too large", name.c_str(),
                           static_cast<unsigned long long>(size)));
    return static_cast<uint32_t>(size);
}

std::vector<std::string> ZipArchiveEx::memberNames() const {
    const std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    if (!impl_->zip) {
        for (const auto& member : impl_->members) names.push_back(member.first);
        return names;
    }
    const zip_int64_t count = zip_get_num_entries(impl_->zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(impl_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            names.emplace_back(name);
    return names;
}

std::vector<uint8_t> ZipArchiveEx::toBytes() const {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->zip) return impl_->bytes;
    // Deflated where the members lie, by the package writer.
    std::vector<ZipMemberSource> sources;
    sources.reserve(impl_->members.size());
    for (const auto& [name, data] : impl_->members) {
        ZipMemberSource source;
        source.name = name;
        source.body = data;
        sources.push_back(std::move(source));
    }
    return deflateMembers(sources, deflateThreads()).toBytes();
}

// ---- BufferedZipFile ------------------------------------------------------------------

namespace {

// An entry is an archive being read, then the archive as long as anybody holds it: the cache
// keeps no archive alive by itself, so a package leaves memory with its last user (a model
// off stage) and the next use reads the file again.
struct Cached {
    std::shared_future<std::shared_ptr<const ZipArchiveEx>> reading;  // valid while being read
    std::weak_ptr<const ZipArchiveEx> archive;                         // once read
};

// Guards the map only: no file is read and no member inflated while it is held. Whoever adds
// an entry reads the file, whoever finds it being read waits for that reading without the
// mutex, so a thread opening one large archive holds back only the other users of that same
// archive.
std::mutex cacheMutex;
std::map<std::u32string, std::shared_ptr<Cached>>& cache() {
    static std::map<std::u32string, std::shared_ptr<Cached>> archives;
    return archives;
}

// The archives whose last holder let go since the window last asked, while a window asks.
std::mutex letGoMutex;
bool letGoWanted = false;
std::vector<std::u32string> letGo;

void noteLetGo(const std::u32string& archive) {
    const std::lock_guard lock(letGoMutex);
    if (letGoWanted) letGo.push_back(archive);
}

// The archive of a member path, opened, and the member name.
std::pair<std::shared_ptr<const ZipArchiveEx>, std::string> memberOf(const std::u32string& path) {
    auto [archive, member] = BufferedZipFile::splitArchivePath(path);
    return {BufferedZipFile::openArchive(archive), toUtf8(member)};
}

}  // namespace

bool BufferedZipFile::isArchivePath(const std::u32string& path) {
    return path.find(U".zip\\") != std::u32string::npos || path.find(U".mrv\\") != std::u32string::npos;
}

std::pair<std::u32string, std::u32string> BufferedZipFile::splitArchivePath(const std::u32string& path) {
    const size_t slash = path.rfind(U'\\');
    if (slash == std::u32string::npos)
        throw Error(format("BufferedZipFile: \"%s\" names no archive member", toUtf8(path).c_str()));
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::shared_ptr<const ZipArchiveEx> BufferedZipFile::openArchive(const std::u32string& archive) {
    std::promise<std::shared_ptr<const ZipArchiveEx>> reading;
    std::shared_ptr<Cached> entry;
    std::shared_future<std::shared_ptr<const ZipArchiveEx>> wait;
    {
        const std::lock_guard lock(cacheMutex);
        std::shared_ptr<Cached>& cached = cache()[archive];
        if (cached && cached->reading.valid()) {
            wait = cached->reading;
        } else if (std::shared_ptr<const ZipArchiveEx> held = cached ? cached->archive.lock() : nullptr) {
            return held;
        } else {
            // Archives nobody holds any more leave the map as new ones come.
            std::erase_if(cache(), [&](const auto& named) {
                return named.second && !named.second->reading.valid() && named.second->archive.expired();
            });
            std::shared_ptr<Cached>& fresh = cache()[archive];
            fresh = std::make_shared<Cached>();
            fresh->reading = reading.get_future().share();
            entry = fresh;
        }
    }
    // Another thread's reading of this archive is waited for here, outside the lock.
    if (!entry) return wait.get();
    std::shared_ptr<const ZipArchiveEx> opened;
    try {
        auto parsed = std::make_unique<const ZipArchiveEx>(readFileBytes(ownFile(toUtf8(archive))));
        opened = std::shared_ptr<const ZipArchiveEx>(parsed.release(), [archive](const ZipArchiveEx* gone) {
            delete gone;
            noteLetGo(archive);
        });
    } catch (...) {
        // A failed opening is not kept: the next use tries the file again.
        {
            const std::lock_guard lock(cacheMutex);
            const auto it = cache().find(archive);
            if (it != cache().end() && it->second == entry) cache().erase(it);
        }
        reading.set_exception(std::current_exception());
        throw;
    }
    {
        const std::lock_guard lock(cacheMutex);
        entry->archive = opened;
        entry->reading = {};
    }
    reading.set_value(opened);
    return opened;
}

size_t BufferedZipFile::openArchives() {
    const std::lock_guard lock(cacheMutex);
    return static_cast<size_t>(std::count_if(cache().begin(), cache().end(), [](const auto& named) {
        return named.second->reading.valid() || !named.second->archive.expired();
    }));
}

std::vector<std::u32string> BufferedZipFile::takeLetGo() {
    const std::lock_guard lock(letGoMutex);
    letGoWanted = true;
    return std::exchange(letGo, {});
}

void BufferedZipFile::clearArchives() {
    // An archive still being read stays with the threads that wait for it, one held stays
    // with its holders.
    const std::lock_guard lock(cacheMutex);
    cache().clear();
}

std::vector<uint32_t> BufferedZipFile::readImage(const std::u32string& path, uint32_t& width, uint32_t& height) {
    const auto [archive, member] = memberOf(path);
    return archive->getImage(member, width, height);
}

std::vector<float> BufferedZipFile::readFloats(const std::u32string& path, uint32_t& sizeOfVertex,
                                               uint32_t& vertexLength) {
    const auto [archive, member] = memberOf(path);
    return archive->getFloats(member, sizeOfVertex, vertexLength);
}

bool BufferedZipFile::exists(const std::u32string& path) {
    const auto [archive, member] = memberOf(path);
    return archive->hasMember(member);
}

uint32_t BufferedZipFile::memberSize(const std::u32string& path) {
    const auto [archive, member] = memberOf(path);
    return archive->memberSize(member);
}

}  // namespace moriva
