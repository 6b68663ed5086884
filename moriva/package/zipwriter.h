// The ZIP writer of packages: members deflated independently on a bounded pool of threads,
// then laid out in their given order in a standard PKWARE container.
//
// Every member is deflated (method 8) with libdeflate at one fixed level, so the bytes of an
// archive depend only on its members, never on the number of threads or the machine. The
// container holds no extra fields, no data descriptors (the sizes and CRC-32 are known before
// a header is written) and no archive comment; every member carries the same time stamp,
// 1980-01-01 00:00. No Zip64: a member or an archive beyond the 32-bit sizes and offsets, or
// more than 65535 members, is an Error rather than a damaged file.
//
// A member's bytes are read from where they lie: a short head held by the source (the two
// header words of a vertex buffer or texture) and a body that either points at the caller's
// data, which must stay alive and unchanged until `deflateMembers` returns, or is owned by
// the source. The deflated result is kept per member and written out piece by piece, never
// gathered into one buffer on the way to a file.
//
// Threads: `deflateMembers` starts its workers and joins them before it returns. Each worker
// takes the next member index from one atomic counter, owns its own compressor, and writes
// only the result slot of the members it took; the slots are read by the calling thread
// after the join. Everything else is read-only while the workers run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moriva {

// A member's bytes deflated ahead of its archive (MemberDeflation): exactly what
// `deflateMembers` would make of the same source.
struct DeflatedMember;

// One member to be written: its name and its bytes, the head followed by the rest, or the
// bytes deflated ahead.
struct ZipMemberSource {
    std::string name;               // UTF-8, at most 65535 bytes
    std::vector<uint8_t> head;      // the member's first bytes, at most 65535
    std::span<const uint8_t> body;  // the rest, where it lies; ignored when `owned` is not empty
    std::vector<uint8_t> owned;     // the rest, made for the archive
    // When set, the member as deflated ahead; head, body and owned are not looked at.
    std::shared_ptr<const DeflatedMember> deflated;

    std::span<const uint8_t> rest() const { return owned.empty() ? body : std::span<const uint8_t>(owned); }

    // A member of two 32-bit header words and the caller's 32-bit values, all little-endian.
    template <class T>
    static ZipMemberSource headedWords(std::string name, uint32_t first, uint32_t second,
                                       const std::vector<T>& words) {
        return headedWords(std::move(name), first, second, std::span<const T>(words));
    }
    template <class T>
    static ZipMemberSource headedWords(std::string name, uint32_t first, uint32_t second, std::span<const T> words) {
        static_assert(sizeof(T) == 4);
        return headed(std::move(name), first, second, words.data(), words.size() * 4);
    }
    // A member whose bytes are made for the archive and handed over.
    static ZipMemberSource ownedBytes(std::string name, std::vector<uint8_t> bytes);
    // A member deflated ahead, under its name.
    static ZipMemberSource deflatedAhead(std::string name, std::shared_ptr<const DeflatedMember> member);

private:
    static ZipMemberSource headed(std::string name, uint32_t first, uint32_t second, const void* data, size_t size);
};

// A finished archive: the deflated members with their headers, ready to be written out.
// Default-constructed it is no archive at all (`empty`); an archive without members is not
// empty (it is its end record).
class DeflatedArchive {
public:
    DeflatedArchive();
    ~DeflatedArchive();
    DeflatedArchive(DeflatedArchive&&) noexcept;
    DeflatedArchive& operator=(DeflatedArchive&&) noexcept;

    bool empty() const { return headers_.empty(); }
    // The archive file's bytes as consecutive pieces: per member its local header and its
    // deflated bytes, then the central directory with the end record.
    std::vector<std::string_view> pieces() const;
    size_t size() const;
    std::vector<uint8_t> toBytes() const;
    // Writes the pieces to a temporary file beside path and renames it over path.
    void writeFile(const std::string& path) const;

private:
    friend DeflatedArchive deflateMembers(const std::vector<ZipMemberSource>& members, unsigned threads);
    friend class StreamedArchive;
    struct Deflated;
    std::vector<Deflated> members_;
    // Every local header back to back, then the central directory and the end record.
    std::vector<char> headers_;
};

// An archive written to its file while its members are still being made, so that the writing
// is done by the time the last member is: members deflated ahead are `put` as they are done,
// in any order, and a thread of its own writes each one (local header and deflated bytes)
// once every member before it in `order` is written. `finish` takes the finished archive,
// writes the rest of it behind what was written and renames the file over the path: the
// bytes of DeflatedArchive::writeFile. An archive that does not begin with the members
// written (other members, or another order) is written anew, whole. A failure to write is
// thrown by `finish`, the file removed; an archive never finished leaves no file.
class StreamedArchive {
public:
    StreamedArchive(const std::string& path, std::vector<std::string> order);
    ~StreamedArchive();
    StreamedArchive(const StreamedArchive&) = delete;
    StreamedArchive& operator=(const StreamedArchive&) = delete;

    // Members of names outside `order`, or put twice, are not written ahead.
    void put(const std::string& name, std::shared_ptr<const DeflatedMember> member);
    void finish(const DeflatedArchive& archive);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One member deflated ahead of its archive, piece by piece on the caller's threads, so that a
// writer that finishes its members one after another can release each one's bytes as soon
// as they are deflated instead of holding them all until the archive is made. The pieces are
// those `deflateMembers` cuts, so the bytes are the same. The source's bytes must stay alive
// and unchanged until `finish`.
class MemberDeflation {
public:
    explicit MemberDeflation(ZipMemberSource source);
    ~MemberDeflation();
    MemberDeflation(MemberDeflation&&) noexcept;
    MemberDeflation& operator=(MemberDeflation&&) noexcept;

    size_t pieces() const;
    const std::string& name() const;  // the member's
    // Where the pieces lie in the source's bytes after its head: the bytes of one piece
    // [first, second), and the pieces that hold any of the bytes [from, to) (first, and one
    // past the last). A writer that fills the bytes out of order can deflate each piece as
    // soon as its own bytes are written.
    std::pair<size_t, size_t> pieceBytes(size_t piece) const;
    std::pair<size_t, size_t> piecesOf(size_t from, size_t to) const;
    // Deflates one piece (below `pieces`); different pieces may be deflated on different
    // threads at once, each piece once.
    void deflatePiece(size_t piece);
    // After every piece: the member's deflated bytes.
    std::shared_ptr<const DeflatedMember> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The archive of the members in their order, deflated on at most `threads` threads (at least
// one, never more than there are members). Two members of one name are an Error.
DeflatedArchive deflateMembers(const std::vector<ZipMemberSource>& members, unsigned threads);

// The pool size for package writing: MORIVA_DEFLATE_THREADS when it is a positive number,
// otherwise every core the machine has.
unsigned deflateThreads();

}  // namespace moriva
