// The package writer: members deflated on a pool of threads and laid out in their order,
// read back by Python's zipfile, unzip and libzip; the same bytes for every thread count.
// Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/error.h"
#include "package/zipex.h"
#include "package/zipwriter.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;
using testing_support::errorOf;

namespace {

std::string asString(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Expected {
    std::string name;
    std::string data;
};

// Members of every shape a package has, and more of them than the pool has threads: the
// caller's words behind a header (a large smooth one, an empty one, noise that does not
// deflate), bytes made for the archive, an empty member, a UTF-8 name.
struct Members {
    std::vector<float> smooth;
    std::vector<uint32_t> noise, none;
    std::vector<ZipMemberSource> sources;
    std::vector<Expected> expected;

    Members() {
        for (int i = 0; i < 300000; ++i) smooth.push_back(static_cast<float>(i % 1000) * 0.25f);
        uint32_t x = 2463534242u;
        for (int i = 0; i < 70000; ++i) noise.push_back((x ^= x << 13, x ^= x >> 17, x ^= x << 5));
        add(ZipMemberSource::headedWords("vertex_buffer[0][0]", 12, 25000, smooth), 12, 25000, smooth);
        add(ZipMemberSource::headedWords("vertex_buffer[0][1]", 0, 0, none), 0, 0, none);
        add(ZipMemberSource::headedWords("texture[0][0]", 280, 250, noise), 280, 250, noise);
        sources.push_back(ZipMemberSource::ownedBytes("skeleton_relations", {1, 0, 2, 0}));
        expected.push_back({"skeleton_relations", std::string("\1\0\2\0", 4)});
        sources.push_back(ZipMemberSource::ownedBytes("nothing", {}));
        expected.push_back({"nothing", ""});
        sources.push_back(ZipMemberSource::ownedBytes("t\xc3\xa9xture", {'x'}));
        expected.push_back({"t\xc3\xa9xture", "x"});
        for (int n = 0; n < 30; ++n) {
            std::vector<uint8_t> bytes(4 + 192 * static_cast<size_t>(n), static_cast<uint8_t>(n));
            expected.push_back({"motion_matrix[" + std::to_string(n) + "]", asString(bytes)});
            sources.push_back(ZipMemberSource::ownedBytes(expected.back().name, std::move(bytes)));
        }
    }

    template <class T>
    void add(ZipMemberSource source, uint32_t first, uint32_t second, const std::vector<T>& words) {
        std::string data(8 + words.size() * 4, '\0');
        std::memcpy(data.data(), &first, 4);
        std::memcpy(data.data() + 4, &second, 4);
        if (!words.empty()) std::memcpy(data.data() + 8, words.data(), words.size() * 4);
        expected.push_back({source.name, std::move(data)});
        sources.push_back(std::move(source));
    }
};

}  // namespace

TEST(ZipWriter, EveryThreadCountWritesTheSameReadableArchive) {
    const Members members;
    TempDir dir;
    const std::vector<uint8_t> reference = deflateMembers(members.sources, 1).toBytes();
    for (const unsigned threads : {2u, 8u, 64u}) {
        const DeflatedArchive archive = deflateMembers(members.sources, threads);
        EXPECT_EQ(archive.toBytes(), reference) << threads << " threads";
        EXPECT_EQ(archive.size(), reference.size());
    }

    const std::string path = dir.file("p.mrv");
    deflateMembers(members.sources, 8).writeFile(path);
    EXPECT_EQ(testing_support::readFile(path), asString(reference));
    std::string output;
    EXPECT_TRUE(testing_support::unzipTestPasses(path, &output)) << output;
    const auto listing = testing_support::readZipWithPython(path);
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_EQ(listing.commentLength, 0u);
    ASSERT_EQ(listing.members.size(), members.expected.size());
    const ZipArchiveEx libzip(reference);
    for (size_t i = 0; i < listing.members.size(); ++i) {
        const auto& m = listing.members[i];
        const Expected& e = members.expected[i];
        EXPECT_EQ(m.name, e.name) << "members keep their order";
        EXPECT_EQ(m.compressType, 8) << e.name;
        EXPECT_EQ(m.centralExtra + m.localExtra, 0u) << e.name;
        EXPECT_EQ(m.data, e.data) << e.name;
        EXPECT_EQ(asString(libzip.getMember(e.name)), e.data) << e.name;
    }
    // Local headers carry the sizes and CRC themselves, so each member is followed directly by
    // the next header, never by a data descriptor; the central directory follows the last.
    auto u16 = [&](size_t at) { return static_cast<size_t>(reference[at] | reference[at + 1] << 8); };
    size_t at = 0, locals = 0;
    for (; u16(at) == 0x4b50 && u16(at + 2) == 0x0403; ++locals) {
        EXPECT_EQ(u16(at + 6) & 8, 0u) << "flags of member " << locals;
        at += 30 + u16(at + 26) + u16(at + 28) + (u16(at + 18) | u16(at + 20) << 16);
    }
    EXPECT_EQ(locals, members.expected.size());
    EXPECT_EQ(u16(at + 2), 0x0201u);
}

TEST(ZipWriter, EdgesAndErrors) {
    EXPECT_TRUE(DeflatedArchive().empty());
    const DeflatedArchive none = deflateMembers({}, 4);
    EXPECT_FALSE(none.empty());
    EXPECT_EQ(none.toBytes(), (std::vector<uint8_t>{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    struct Case {
        const char* what;
        std::vector<ZipMemberSource> members;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"a name twice", {}, "ZipWriter member \"a\" twice"});
    cases.back().members.push_back(ZipMemberSource::ownedBytes("a", {1}));
    cases.back().members.push_back(ZipMemberSource::ownedBytes("b", {2}));
    cases.back().members.push_back(ZipMemberSource::ownedBytes("a", {3}));
    // Found by a worker thread, reported by the caller.
    cases.push_back({"a head beyond one stored block", {}, "ZipWriter member \"big\": head of 65536 bytes"});
    for (int i = 0; i < 20; ++i) cases.back().members.push_back(ZipMemberSource::ownedBytes(std::to_string(i), {1}));
    cases.back().members.push_back(ZipMemberSource::ownedBytes("big", {}));
    cases.back().members.back().head.resize(65536);
    cases.push_back({"a name beyond 16 bits", {}, "ZipWriter: a member name of 65536 bytes"});
    cases.back().members.push_back(ZipMemberSource::ownedBytes(std::string(65536, 'n'), {}));
    for (const Case& c : cases)
        for (const unsigned threads : {1u, 8u})
            EXPECT_EQ(errorOf([&] { deflateMembers(c.members, threads); }), c.error) << c.what << ", " << threads;
}

// A member past one piece (8 MiB) is deflated in pieces on several workers and joined into one
// stream: the readers see one member with the right bytes and CRC, and the archive's bytes do
// not depend on the thread count. A member of exactly one piece is deflated whole, as before.
TEST(ZipWriter, LargeMembersDeflateInPiecesIntoOneStream) {
    constexpr size_t piece = size_t{8} << 20;
    struct Case {
        const char* what;
        size_t words;
    };
    const Case cases[] = {
        {"one piece exactly, with its head", (piece - 8) / 4},
        {"two pieces and a bit", (2 * piece + 12345 * 4) / 4},
        {"three whole pieces", 3 * piece / 4},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Runs of smooth values and of noise, so that the pieces end in blocks of every kind.
        std::vector<uint32_t> words(c.words);
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = (i / 50000) % 3 == 2 ? (x ^= x << 13, x ^= x >> 17, x ^= x << 5) : static_cast<uint32_t>(i % 977);
        std::vector<ZipMemberSource> sources;
        sources.push_back(ZipMemberSource::headedWords("vertex_buffer[0][0]", 15, static_cast<uint32_t>(c.words), words));
        sources.push_back(ZipMemberSource::ownedBytes("after", {7, 8, 9}));
        const std::vector<uint8_t> reference = deflateMembers(sources, 1).toBytes();
        for (const unsigned threads : {2u, 8u}) EXPECT_EQ(deflateMembers(sources, threads).toBytes(), reference) << c.what;

        const std::string path = dir.file("large.mrv");
        deflateMembers(sources, 8).writeFile(path);
        std::string output;
        EXPECT_TRUE(testing_support::unzipTestPasses(path, &output)) << c.what << output;
        std::string expected(8 + words.size() * 4, '\0');
        const uint32_t head[2] = {15, static_cast<uint32_t>(c.words)};
        std::memcpy(expected.data(), head, 8);
        std::memcpy(expected.data() + 8, words.data(), words.size() * 4);
        const auto listing = testing_support::readZipWithPython(path);
        ASSERT_TRUE(listing.ok) << listing.error;
        ASSERT_EQ(listing.members.size(), 2u);
        EXPECT_TRUE(listing.members[0].data == expected) << c.what;
        EXPECT_EQ(listing.members[1].data, "\7\10\11") << c.what;
        const ZipArchiveEx libzip(reference);
        EXPECT_TRUE(asString(libzip.getMember("vertex_buffer[0][0]")) == expected) << c.what;
    }
}

// Where a piece's stream ends inside a byte, the empty stored block that joins it to the
// next piece must begin on that very bit: members whose first piece ends in Huffman blocks
// of many lengths, so that every position of the end within its byte comes up.
TEST(ZipWriter, PiecesEndingAnywhereInAByteJoinTheirNeighbours) {
    constexpr size_t piece = size_t{8} << 20;
    TempDir dir;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        std::vector<uint32_t> words((piece + 64 * 1024) / 4);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint32_t>((i * (seed + 3)) % (977 + 13 * seed));
        std::vector<ZipMemberSource> sources;
        sources.push_back(ZipMemberSource::headedWords("vertex_buffer[0][0]", 15, static_cast<uint32_t>(words.size()), words));
        const std::string path = dir.file("pieces.mrv");
        deflateMembers(sources, 2).writeFile(path);
        const auto listing = testing_support::readZipWithPython(path);
        ASSERT_TRUE(listing.ok) << "seed " << seed << ": " << listing.error;
        ASSERT_EQ(listing.members.size(), 1u);
        EXPECT_EQ(listing.members[0].data.size(), 8 + words.size() * 4) << seed;
        EXPECT_EQ(std::memcmp(listing.members[0].data.data() + 8, words.data(), words.size() * 4), 0) << seed;
    }
}

// The converter writes the members its walk deflates while the rest are still being made;
// the file is the archive's own bytes whatever was put ahead, in whatever order, and an
// archive that does not begin with what was written is written anew.
TEST(StreamedArchive, TheFileHoldsTheArchivesBytesWhateverWasPutAhead) {
    TempDir dir;
    Members m;
    // The first three members deflated ahead, as the walk deflates them.
    std::vector<std::shared_ptr<const DeflatedMember>> ahead;
    std::vector<ZipMemberSource> sources;
    for (size_t i = 0; i < m.sources.size(); ++i) {
        if (i < 3) {
            MemberDeflation deflation(m.sources[i]);
            for (size_t k = 0; k < deflation.pieces(); ++k) deflation.deflatePiece(k);
            ahead.push_back(deflation.finish());
            sources.push_back(ZipMemberSource::deflatedAhead(m.sources[i].name, ahead.back()));
        } else {
            sources.push_back(m.sources[i]);
        }
    }
    const DeflatedArchive archive = deflateMembers(sources, 4);
    const std::vector<uint8_t> expected = archive.toBytes();
    MemberDeflation other(m.sources[1]);  // the same bytes, but not the archive's member
    for (size_t k = 0; k < other.pieces(); ++k) other.deflatePiece(k);
    const std::shared_ptr<const DeflatedMember> stranger = other.finish();

    const std::vector<std::string> order = {m.sources[0].name, m.sources[1].name, m.sources[2].name};
    struct Case {
        const char* name;
        std::vector<std::string> order;
        std::vector<std::pair<size_t, std::shared_ptr<const DeflatedMember>>> puts;  // by place in `order`
    } cases[] = {
        {"all, last first", order, {{2, ahead[2]}, {1, ahead[1]}, {0, ahead[0]}}},
        {"all, in order", order, {{0, ahead[0]}, {1, ahead[1]}, {2, ahead[2]}}},
        {"the first missing", order, {{1, ahead[1]}, {2, ahead[2]}}},
        {"none", order, {}},
        {"another order", {order[1], order[0], order[2]}, {{0, ahead[1]}, {1, ahead[0]}, {2, ahead[2]}}},
        {"another member", order, {{0, ahead[0]}, {1, stranger}, {2, ahead[2]}}},
        {"a name put twice, an unknown one", order, {{0, ahead[0]}, {0, stranger}, {1, ahead[1]}}},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("p.mrv");
        {
            StreamedArchive streamed(file, c.order);
            std::jthread putting([&] {
                for (const auto& [place, member] : c.puts) streamed.put(c.order[place], member);
                streamed.put("unknown", ahead[0]);
            });
            putting.join();
            streamed.finish(archive);
        }
        const std::string bytes = testing_support::readFile(file);
        EXPECT_TRUE(bytes == std::string(expected.begin(), expected.end())) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
        std::filesystem::remove(file);
    }
    // Never finished: no file, and no temporary one beside it.
    {
        StreamedArchive streamed(dir.file("q.mrv"), order);
        streamed.put(order[0], ahead[0]);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
