#include "package/zipwriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/files.h"
#include "base/parallel.h"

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
// A member whose bytes run past one piece is deflated in pieces of this size on several
// workers. Fixed, so that the bytes never depend on the thread count; above every member of
// the packages we have written so far, so that theirs stay as they were.
constexpr size_t kPieceSize = size_t{8} << 20;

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

// Pieces are deflated on a pool's threads, one after another on each: a thread makes its
// compressor (hundreds of kilobytes of tables) once.
libdeflate_compressor* threadCompressor() {
    thread_local const Compressor compressor;
    return compressor.c;
}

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

struct Buffer {
    std::unique_ptr<uint8_t, FreeBytes> bytes;
    size_t size = 0;
};

// One member deflated: the raw deflate stream in consecutive parts (one, or one a piece) and
// what the headers say of the member.
struct DeflatedBytes {
    std::vector<Buffer> parts;
    size_t size = 0;
    uint32_t crc = 0;
    uint64_t expandedSize = 0;
};

}  // namespace

struct DeflatedMember {
    DeflatedBytes bytes;
};

struct DeflatedArchive::Deflated {
    std::shared_ptr<const DeflatedMember> data;
    size_t headerEnd = 0;  // where this member's local header ends in headers_
    std::string name;
};

ZipMemberSource ZipMemberSource::ownedBytes(std::string name, std::vector<uint8_t> bytes) {
    ZipMemberSource source;
    source.name = std::move(name);
    source.owned = std::move(bytes);
    return source;
}

ZipMemberSource ZipMemberSource::deflatedAhead(std::string name, std::shared_ptr<const DeflatedMember> member) {
    ZipMemberSource source;
    source.name = std::move(name);
    source.deflated = std::move(member);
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
        for (const Buffer& part : m.data->bytes.parts)
            pieces.emplace_back(reinterpret_cast<const char*>(part.bytes.get()), part.size);
        at = m.headerEnd;
    }
    pieces.emplace_back(headers_.data() + at, headers_.size() - at);
    return pieces;
}

size_t DeflatedArchive::size() const {
    size_t total = headers_.size();
    for (const Deflated& m : members_) total += m.data->bytes.size;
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

Buffer allocate(size_t size) {
    Buffer out;
    out.bytes.reset(static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1))));
    if (!out.bytes) throw std::bad_alloc();
    return out;
}

void shrink(Buffer& buffer, size_t size) {
    buffer.size = size;
    if (void* shrunk = std::realloc(buffer.bytes.get(), std::max<size_t>(size, 1))) {
        (void)buffer.bytes.release();
        buffer.bytes.reset(static_cast<uint8_t*>(shrunk));
    }
}

// libdeflate_crc32 takes a null buffer for "start afresh", which an empty span may give.
uint32_t crcOf(uint32_t crc, std::span<const uint8_t> bytes) {
    return bytes.empty() ? crc : libdeflate_crc32(crc, bytes.data(), bytes.size());
}

// A member's work: the whole member, or one piece of a member that runs past one piece.
struct Task {
    size_t member;
    size_t piece;
};

size_t pieceCount(const ZipMemberSource& source) {
    const size_t size = source.rest().size();
    return size <= kPieceSize ? 1 : (size + kPieceSize - 1) / kPieceSize;
}

// The first part of a member's stream: its head as a stored block that does not end the
// stream, so that the body is deflated straight from where it lies instead of being copied
// behind the head; the body's stream begins on the byte boundary where a stored block ends.
size_t headBlockSize(const ZipMemberSource& source) {
    const size_t head = source.head.size();
    if (head > 0xffff) throw Error(format("ZipWriter member \"%s\": head of %zu bytes", source.name.c_str(), head));
    return head == 0 ? 0 : kStoredBlockHeader + head;
}

void putHeadBlock(uint8_t* p, const std::vector<uint8_t>& head) {
    const auto len = static_cast<uint16_t>(head.size());
    const uint16_t nlen = static_cast<uint16_t>(~len);
    const uint8_t block[kStoredBlockHeader] = {0, static_cast<uint8_t>(len & 0xff), static_cast<uint8_t>(len >> 8),
                                               static_cast<uint8_t>(nlen & 0xff), static_cast<uint8_t>(nlen >> 8)};
    std::memcpy(p, block, kStoredBlockHeader);
    std::memcpy(p + kStoredBlockHeader, head.data(), head.size());
}

// Where the last block of a complete raw deflate stream begins and where it ends, in bits
// from its start. zlib's inflate stops at every block boundary when asked (Z_BLOCK) and
// tells how many bits of the last byte it took are left over; the output is thrown away.
// The end is taken where inflate stops right after the last block (64 and 128 together):
// at the stream's end it has already skipped the padding to the byte boundary, and a
// block put behind the padding would be read from the padding's bits.
struct LastBlock {
    uint64_t start = 0;
    uint64_t end = 0;
};

LastBlock findLastBlock(const uint8_t* stream, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    uint8_t sink[1 << 16];
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = static_cast<uInt>(size);
    LastBlock last;
    uint64_t boundary = 0;
    std::optional<uint64_t> lastEnd;
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int rc = inflate(&z, Z_BLOCK);
        const uint64_t at = uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7);
        if (rc == Z_STREAM_END) {
            if (!lastEnd) throw Error("ZipWriter: a deflated piece does not read back");
            last.start = boundary;
            last.end = *lastEnd;
            return last;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in > 0))
            throw Error("ZipWriter: a deflated piece does not read back");
        // At the end of a block (128) that is not the last one (64): the next block begins
        // here; at the end of the last one, the stream's bits end here.
        if ((z.data_type & 192) == 128) boundary = at;
        if ((z.data_type & 192) == 192) lastEnd = at;
    }
}

// One piece of a member (or the whole member) deflated with libdeflate. A piece that is not
// the member's last must leave its stream open: its last block loses its final bit, and an
// empty stored block after it (a sync flush) brings the stream to a byte boundary, where the
// next piece's stream begins. libdeflate cannot end a stream open itself, and zlib, which can,
// deflates at a third of its speed; finding the last block by inflating costs a tenth of the
// deflate.
Buffer deflateOnePiece(libdeflate_compressor* compressor, const ZipMemberSource& source, size_t piece, uint32_t& crc) {
    faultPoint("deflate");
    const std::span<const uint8_t> rest = source.rest();
    const bool split = rest.size() > kPieceSize;
    const std::span<const uint8_t> body =
        split ? rest.subspan(piece * kPieceSize, std::min(kPieceSize, rest.size() - piece * kPieceSize)) : rest;
    const bool last = !split || (piece + 1) * kPieceSize >= rest.size();
    const size_t prefix = piece == 0 ? headBlockSize(source) : 0;
    // The open end may need up to a byte of padding and the four bytes of LEN and NLEN.
    const size_t bound = prefix + libdeflate_deflate_compress_bound(compressor, body.size()) + 8;
    Buffer out = allocate(bound);
    uint8_t* p = out.bytes.get();
    if (prefix != 0) putHeadBlock(p, source.head);
    const size_t deflated = libdeflate_deflate_compress(compressor, body.data(), body.size(), p + prefix, bound - prefix);
    if (deflated == 0) throw Error(format("ZipWriter member \"%s\": deflate failed", source.name.c_str()));
    size_t size = prefix + deflated;
    if (!last) {
        uint8_t* s = p + prefix;
        const LastBlock block = findLastBlock(s, deflated);
        s[block.start / 8] &= static_cast<uint8_t>(~(1u << (block.start % 8)));
        // An empty stored block: three zero bits where the stream ended, zeros to the byte
        // boundary, then LEN 0 and NLEN 0xffff.
        const uint64_t end = block.end;
        const size_t aligned = (end + 3 + 7) / 8;
        if (aligned > deflated) s[deflated] = 0;
        for (uint64_t bit = end; bit < aligned * 8; ++bit) s[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
        const uint8_t flush[4] = {0, 0, 0xff, 0xff};
        std::memcpy(s + aligned, flush, 4);
        size = prefix + aligned + 4;
    }
    shrink(out, size);
    crc = crcOf(piece == 0 ? crcOf(0, source.head) : 0, body);
    return out;
}

// A member's deflated pieces as one member: the CRC-32 of the whole combined from the pieces'.
DeflatedBytes joined(const ZipMemberSource& source, std::vector<Buffer> parts, const std::vector<uint32_t>& crcs) {
    DeflatedBytes m;
    const size_t rest = source.rest().size();
    m.crc = crcs[0];
    for (size_t k = 1; k < crcs.size(); ++k)
        m.crc = static_cast<uint32_t>(
            crc32_combine(m.crc, crcs[k], static_cast<z_off_t>(std::min(kPieceSize, rest - k * kPieceSize))));
    m.parts = std::move(parts);
    for (const Buffer& part : m.parts) m.size += part.size;
    m.expandedSize = source.head.size() + rest;
    return m;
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

void putLocalHeader(std::vector<char>& out, const std::string& name, const DeflatedBytes& m) {
    put32(out, 0x04034b50);
    putCommon(out, name, m);
    out.insert(out.end(), name.begin(), name.end());
}

}  // namespace

DeflatedArchive deflateMembers(const std::vector<ZipMemberSource>& members, unsigned threads) {
    if (members.size() > 0xffff) throw Error(format("ZipWriter: %zu members need Zip64", members.size()));
    std::unordered_set<std::string_view> names;
    for (const ZipMemberSource& m : members) {
        if (m.name.size() > 0xffff) throw Error(format("ZipWriter: a member name of %zu bytes", m.name.size()));
        if (!names.insert(m.name).second) throw Error(format("ZipWriter member \"%s\" twice", m.name.c_str()));
    }

    // Every piece is a task; the members' pieces are taken in order, so the big members that
    // come first in a package start first and the small ones fill in behind.
    // Members deflated ahead are taken as they are.
    std::vector<Task> tasks;
    std::vector<std::vector<Buffer>> parts(members.size());
    std::vector<std::vector<uint32_t>> crcs(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].deflated) continue;
        const size_t count = pieceCount(members[i]);
        parts[i].resize(count);
        crcs[i].resize(count);
        for (size_t k = 0; k < count; ++k) tasks.push_back({i, k});
    }
    forEachIndex(tasks.size(), threads, [&](size_t t) {
        const Task& task = tasks[t];
        parts[task.member][task.piece] =
            deflateOnePiece(threadCompressor(), members[task.member], task.piece, crcs[task.member][task.piece]);
    });
    std::vector<std::shared_ptr<const DeflatedMember>> deflated(members.size());
    for (size_t i = 0; i < members.size(); ++i)
        deflated[i] = members[i].deflated ? members[i].deflated
                                          : std::make_shared<const DeflatedMember>(
                                                DeflatedMember{joined(members[i], std::move(parts[i]), crcs[i])});

    DeflatedArchive archive;
    std::vector<char> directory;
    uint64_t offset = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name;
        const DeflatedBytes& m = deflated[i]->bytes;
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
        putLocalHeader(local, name, m);
        offset += (local.size() - start) + m.size;
        archive.members_.push_back({std::move(deflated[i]), local.size(), name});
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

struct StreamedArchive::State {
    std::string path;
    PendingFile file;
    std::vector<std::string> order;
    std::unordered_map<std::string, size_t> place;  // of each name in `order`
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const DeflatedMember>> members;  // by place, as they are put
    size_t written = 0;   // the members written, all those before the first one not yet put
    bool stopping = false;
    std::exception_ptr failure;
    std::jthread writer;

    State(const std::string& path_, std::vector<std::string> order_)
        : path(path_), file(path_), order(std::move(order_)), members(order.size()) {
        for (size_t i = 0; i < order.size(); ++i) place.emplace(order[i], i);
    }

    void write() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || (written < members.size() && members[written]); });
            if (written == members.size() || !members[written]) return;
            const std::shared_ptr<const DeflatedMember> member = members[written];
            lock.unlock();
            // Whatever fails here (a member too large for the container, the file, memory)
            // goes to `finish`: nothing may leave this thread's body.
            try {
                faultPoint("writer");
                std::vector<char> header;
                putLocalHeader(header, order[written], member->bytes);
                std::vector<std::string_view> pieces{{header.data(), header.size()}};
                for (const Buffer& part : member->bytes.parts)
                    pieces.emplace_back(reinterpret_cast<const char*>(part.bytes.get()), part.size);
                file.append(pieces);
            } catch (...) {
                lock.lock();
                failure = std::current_exception();
                // The members still to come are not written: let them go as they are put.
                for (std::shared_ptr<const DeflatedMember>& held : members) held.reset();
                return;
            }
            lock.lock();
            ++written;
        }
    }
};

StreamedArchive::StreamedArchive(const std::string& path, std::vector<std::string> order)
    : state_(std::make_unique<State>(path, std::move(order))) {
    state_->writer = std::jthread([this] { state_->write(); });
}

StreamedArchive::~StreamedArchive() {
    if (!state_ || !state_->writer.joinable()) return;
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->writer.join();
}

void StreamedArchive::put(const std::string& name, std::shared_ptr<const DeflatedMember> member) {
    {
        const std::lock_guard lock(state_->mutex);
        const auto found = state_->place.find(name);
        if (found == state_->place.end() || state_->members[found->second] || state_->failure) return;
        state_->members[found->second] = std::move(member);
    }
    state_->changed.notify_all();
}

void StreamedArchive::finish(const DeflatedArchive& archive) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->writer.join();
    if (state_->failure) std::rethrow_exception(state_->failure);
    // What was written must be where the archive has it.
    const size_t written = state_->written;
    bool prefix = written <= archive.members_.size();
    for (size_t i = 0; prefix && i < written; ++i)
        prefix = archive.members_[i].name == state_->order[i] && archive.members_[i].data == state_->members[i];
    if (!prefix) {
        const std::string path = state_->path;
        state_.reset();  // its file goes
        archive.writeFile(path);
        return;
    }
    const std::vector<std::string_view> pieces = archive.pieces();
    size_t first = 0;
    for (size_t i = 0; i < written; ++i) first += 1 + archive.members_[i].data->bytes.parts.size();
    state_->file.append(std::vector<std::string_view>(pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end()));
    state_->file.commit();
}

struct MemberDeflation::State {
    ZipMemberSource source;
    std::vector<Buffer> parts;
    std::vector<uint32_t> crcs;
};

MemberDeflation::MemberDeflation(ZipMemberSource source) : state_(std::make_unique<State>()) {
    state_->source = std::move(source);
    headBlockSize(state_->source);  // a head too long fails here, as it would in the archive
    const size_t count = pieceCount(state_->source);
    state_->parts.resize(count);
    state_->crcs.resize(count);
}

MemberDeflation::~MemberDeflation() = default;
MemberDeflation::MemberDeflation(MemberDeflation&&) noexcept = default;
MemberDeflation& MemberDeflation::operator=(MemberDeflation&&) noexcept = default;

size_t MemberDeflation::pieces() const { return state_->parts.size(); }

const std::string& MemberDeflation::name() const { return state_->source.name; }

std::pair<size_t, size_t> MemberDeflation::pieceBytes(size_t piece) const {
    const size_t size = state_->source.rest().size();
    return {std::min(size, piece * kPieceSize), std::min(size, (piece + 1) * kPieceSize)};
}

std::pair<size_t, size_t> MemberDeflation::piecesOf(size_t from, size_t to) const {
    if (from >= to) return {0, 0};
    return {std::min(from / kPieceSize, pieces() - 1), std::min((to - 1) / kPieceSize, pieces() - 1) + 1};
}

void MemberDeflation::deflatePiece(size_t piece) {
    state_->parts.at(piece) = deflateOnePiece(threadCompressor(), state_->source, piece, state_->crcs[piece]);
}

std::shared_ptr<const DeflatedMember> MemberDeflation::finish() {
    for (const Buffer& part : state_->parts)
        if (!part.bytes) throw Error(format("ZipWriter member \"%s\": a piece was not deflated", state_->source.name.c_str()));
    return std::make_shared<const DeflatedMember>(
        DeflatedMember{joined(state_->source, std::move(state_->parts), state_->crcs)});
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
