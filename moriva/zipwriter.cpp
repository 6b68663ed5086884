#include "zipwriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <unordered_set>

#include "error.h"
#include "files.h"

namespace moriva {

namespace {

static_assert(std::endian::native == std::endian::little, "member words are stored in host order");

// zlib's default trade of speed for size, which packages have always been written with.
constexpr int kDeflateLevel = 6;
// 1980-01-01 00:00, the first moment a ZIP directory can record.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;
// Version 2.0 (deflate) is all a reader needs; made on Unix, files readable and writable by all.
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;
constexpr uint32_t kUnixAttributes = 0100666u << 16;
constexpr uint16_t kUtf8Names = 1 << 11;
// A stored deflate block's own header: BFINAL 0 and BTYPE 00 in one byte, then LEN and NLEN.
constexpr size_t kStoredBlockHeader = 5;

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kDeflateLevel);
    Compressor() {
        if (!c) throw std::bad_alloc();
    }
    ~Compressor() { libdeflate_free_compressor(c); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

void put16(std::vector<char>& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::vector<char>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A size or offset of the 32-bit container; `what` names it in the error.
uint32_t fits32(uint64_t value, const std::string& what) {
    if (value > UINT32_MAX)
        throw Error(format("ZipWriter: %s of %llu bytes needs Zip64", what.c_str(),
                           static_cast<unsigned long long>(value)));
    return static_cast<uint32_t>(value);
}

bool isAscii(const std::string& name) {
    for (const char ch : name)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

// One member deflated: the raw deflate stream and what the headers say of the member.
struct DeflatedBytes {
    std::unique_ptr<uint8_t, FreeBytes> bytes;
    size_t size = 0;
    uint32_t crc = 0;
    uint64_t expandedSize = 0;
};

}  // namespace

struct DeflatedArchive::Deflated {
    DeflatedBytes data;
    size_t headerEnd = 0;  // where this member's local header ends in headers_
};

ZipMemberSource ZipMemberSource::ownedBytes(std::string name, std::vector<uint8_t> bytes) {
    ZipMemberSource source;
    source.name = std::move(name);
    source.owned = std::move(bytes);
    return source;
}

ZipMemberSource ZipMemberSource::headed(std::string name, uint32_t first, uint32_t second, const void* data,
                                        size_t size) {
    ZipMemberSource source;
    source.name = std::move(name);
    source.head.resize(8);
    std::memcpy(source.head.data(), &first, 4);
    std::memcpy(source.head.data() + 4, &second, 4);
    source.body = {static_cast<const uint8_t*>(data), size};
    return source;
}

DeflatedArchive::DeflatedArchive() = default;
DeflatedArchive::~DeflatedArchive() = default;
DeflatedArchive::DeflatedArchive(DeflatedArchive&&) noexcept = default;
DeflatedArchive& DeflatedArchive::operator=(DeflatedArchive&&) noexcept = default;

std::vector<std::string_view> DeflatedArchive::pieces() const {
    std::vector<std::string_view> pieces;
    if (headers_.empty()) return pieces;
    pieces.reserve(members_.size() * 2 + 1);
    size_t at = 0;
    for (const Deflated& m : members_) {
        pieces.emplace_back(headers_.data() + at, m.headerEnd - at);
        pieces.emplace_back(reinterpret_cast<const char*>(m.data.bytes.get()), m.data.size);
        at = m.headerEnd;
    }
    pieces.emplace_back(headers_.data() + at, headers_.size() - at);
    return pieces;
}

size_t DeflatedArchive::size() const {
    size_t total = headers_.size();
    for (const Deflated& m : members_) total += m.data.size;
    return total;
}

std::vector<uint8_t> DeflatedArchive::toBytes() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(size());
    for (const std::string_view piece : pieces()) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

void DeflatedArchive::writeFile(const std::string& path) const { writeFileReplacing(path, pieces()); }

namespace {

// One member as a raw deflate stream. The head goes first as a stored block that does not end
// the stream, so the body is deflated straight from where it lies instead of being copied
// behind the head; libdeflate's stream of the body begins on the byte boundary where a stored
// block ends, and closes the member. The buffer is sized for the worst case, then shrunk in
// place to what was used.
DeflatedBytes deflateMember(libdeflate_compressor* compressor, const ZipMemberSource& source) {
    const std::span<const uint8_t> body = source.rest();
    const size_t head = source.head.size();
    if (head > 0xffff) throw Error(format("ZipWriter member \"%s\": head of %zu bytes", source.name.c_str(), head));
    const size_t prefix = head == 0 ? 0 : kStoredBlockHeader + head;
    const size_t bound = prefix + libdeflate_deflate_compress_bound(compressor, body.size());
    DeflatedBytes out;
    out.bytes.reset(static_cast<uint8_t*>(std::malloc(bound)));
    if (!out.bytes) throw std::bad_alloc();
    uint8_t* p = out.bytes.get();
    if (head != 0) {
        const auto len = static_cast<uint16_t>(head);
        const uint16_t nlen = static_cast<uint16_t>(~len);
        const uint8_t block[kStoredBlockHeader] = {0, static_cast<uint8_t>(len & 0xff), static_cast<uint8_t>(len >> 8),
                                                   static_cast<uint8_t>(nlen & 0xff), static_cast<uint8_t>(nlen >> 8)};
        std::memcpy(p, block, kStoredBlockHeader);
        std::memcpy(p + kStoredBlockHeader, source.head.data(), head);
    }
    const size_t deflated =
        libdeflate_deflate_compress(compressor, body.data(), body.size(), p + prefix, bound - prefix);
    if (deflated == 0) throw Error(format("ZipWriter member \"%s\": deflate failed", source.name.c_str()));
    out.size = prefix + deflated;
    if (void* shrunk = std::realloc(out.bytes.get(), out.size)) {
        (void)out.bytes.release();
        out.bytes.reset(static_cast<uint8_t*>(shrunk));
    }
    // libdeflate_crc32 takes a null buffer for "start afresh", which an empty vector may give.
    if (head != 0) out.crc = libdeflate_crc32(out.crc, source.head.data(), head);
    if (!body.empty()) out.crc = libdeflate_crc32(out.crc, body.data(), body.size());
    out.expandedSize = head + body.size();
    return out;
}

// The fields a local header and a central directory entry share, from "version needed" to
// the extra field length.
void putCommon(std::vector<char>& out, const std::string& name, const DeflatedBytes& m) {
    put16(out, kVersionNeeded);
    put16(out, isAscii(name) ? 0 : kUtf8Names);
    put16(out, 8);  // deflate
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, m.crc);
    put32(out, fits32(m.size, "member \"" + name + "\" deflated"));
    put32(out, fits32(m.expandedSize, "member \"" + name + "\""));
    put16(out, static_cast<uint16_t>(name.size()));
    put16(out, 0);  // no extra field
}

}  // namespace

DeflatedArchive deflateMembers(const std::vector<ZipMemberSource>& members, unsigned threads) {
    if (members.size() > 0xffff) throw Error(format("ZipWriter: %zu members need Zip64", members.size()));
    std::unordered_set<std::string_view> names;
    for (const ZipMemberSource& m : members) {
        if (m.name.size() > 0xffff) throw Error(format("ZipWriter: a member name of %zu bytes", m.name.size()));
        if (!names.insert(m.name).second) throw Error(format("ZipWriter member \"%s\" twice", m.name.c_str()));
    }

    std::vector<DeflatedBytes> deflated(members.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;  // the first worker's error, set once `failed` is taken
    auto work = [&] {
        try {
            const Compressor compressor;
            while (!failed.load(std::memory_order_relaxed)) {
                const size_t i = next.fetch_add(1);
                if (i >= members.size()) break;
                deflated[i] = deflateMember(compressor.c, members[i]);
            }
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, members.size()));
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);

    DeflatedArchive archive;
    std::vector<char> directory;
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name;
        const DeflatedBytes& m = deflated[i];
        put32(directory, 0x02014b50);
        put16(directory, kVersionMadeBy);
        putCommon(directory, name, m);
        put16(directory, 0);  // no comment
        put16(directory, 0);  // disk 0
        put16(directory, 0);  // internal attributes
        put32(directory, kUnixAttributes);
        put32(directory, fits32(offset, "the archive before member \"" + name + "\""));
        directory.insert(directory.end(), name.begin(), name.end());

        std::vector<char>& local = archive.headers_;
        const size_t start = local.size();
        put32(local, 0x04034b50);
        putCommon(local, name, m);
        local.insert(local.end(), name.begin(), name.end());
        offset += (local.size() - start) + m.size;
        archive.members_.push_back({std::move(deflated[i]), local.size()});
    }
    const uint32_t directoryOffset = fits32(offset, "the archive before the central directory");
    const uint32_t directorySize = fits32(directory.size(), "the central directory");
    put32(directory, 0x06054b50);
    put16(directory, 0);  // this disk
    put16(directory, 0);  // the directory's disk
    put16(directory, static_cast<uint16_t>(members.size()));
    put16(directory, static_cast<uint16_t>(members.size()));
    put32(directory, directorySize);
    put32(directory, directoryOffset);
    put16(directory, 0);  // no comment
    archive.headers_.insert(archive.headers_.end(), directory.begin(), directory.end());
    return archive;
}

unsigned deflateThreads() {
    if (const char* text = std::getenv("MORIVA_DEFLATE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n > 0) return static_cast<unsigned>(std::min<long>(n, 1024));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace moriva
