// Archives with the package member kinds, read back by our reader and by Python's zipfile
// and unzip; and the process-wide archive cache addressed by member paths.
#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "base/files.h"
#include "package/zipex.h"
#include "support.h"

using namespace moriva;
using testing_support::TempDir;

namespace {

std::string asString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> asBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string words(std::initializer_list<uint32_t> values) {
    std::string bytes;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    return bytes;
}

uint32_t bitsOf(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::string expectError(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no Error";
    return {};
}

// Writes an archive with Python's zipfile: members (name, data hex, compression constant).
void pythonZip(const std::string& path, const std::vector<std::tuple<std::string, std::string, std::string>>& members) {
    std::string script = "import zipfile, sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
    for (const auto& [name, hex, method] : members)
        script += "    z.writestr(zipfile.ZipInfo('" + name + "'), bytes.fromhex('" + hex + "'), zipfile." + method +
                  ")\n";
    const auto r = testing_support::runProgram({"/usr/bin/python3", "-c", script, path});
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

}  // namespace

TEST(ZipArchiveEx, MemberLayoutsAndIndependentReaders) {
    ZipArchiveEx zip;
    zip.addFloats("vertex_buffer[0][0]", {}, 0, 0);
    zip.addFloats("vertex_buffer[1][2]", {1.5f, -2.0f, 0.25f}, 3, 1);
    zip.addImage(U"texture[0][0]", {0x04030201u, 0xffffffffu}, 2, 1);
    zip.addMember("skeleton_relations", {});
    zip.addMember("other", asBytes("replaced"));
    zip.addMember("other", asBytes("abc"));  // same name: replaced, not doubled
    const std::vector<uint8_t> bytes = zip.toBytes();

    const std::map<std::string, std::string> expected = {
        {"vertex_buffer[0][0]", words({0, 0})},
        {"vertex_buffer[1][2]", words({3, 1, bitsOf(1.5f), bitsOf(-2.0f), bitsOf(0.25f)})},
        {"texture[0][0]", words({2, 1, 0x04030201u, 0xffffffffu})},
        {"skeleton_relations", ""},
        {"other", "abc"},
    };

    // Our reader.
    const ZipArchiveEx read(bytes);
    EXPECT_EQ(read.memberNames(), (std::vector<std::string>{"vertex_buffer[0][0]", "vertex_buffer[1][2]",
                                                            "texture[0][0]", "skeleton_relations", "other"}));
    for (const auto& [name, data] : expected) {
        EXPECT_TRUE(read.hasMember(name));
        EXPECT_EQ(asString(read.getMember(name)), data) << name;
        EXPECT_EQ(read.memberSize(name), data.size()) << name;
    }
    uint32_t first = 9, second = 9;
    EXPECT_EQ(read.getFloats("vertex_buffer[1][2]", first, second), (std::vector<float>{1.5f, -2.0f, 0.25f}));
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(read.getImage(U"texture[0][0]", first, second), (std::vector<uint32_t>{0x04030201u, 0xffffffffu}));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 1u);
    EXPECT_TRUE(read.getFloats("vertex_buffer[0][0]", first, second).empty());
    EXPECT_EQ(first, 0u);
    EXPECT_FALSE(read.hasMember("Other"));
    EXPECT_EQ(read.toBytes(), bytes);

    // Python's zipfile and unzip, from the file.
    TempDir dir;
    writeFileReplacing(dir.file("a.zip"), bytes);
    std::string output;
    EXPECT_TRUE(testing_support::unzipTestPasses(dir.file("a.zip"), &output)) << output;
    const auto listing = testing_support::readZipWithPython(dir.file("a.zip"));
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_EQ(listing.commentLength, 0u);
    ASSERT_EQ(listing.members.size(), expected.size());
    for (const auto& member : listing.members) {
        EXPECT_EQ(member.compressType, 8) << member.name;
        EXPECT_EQ(member.centralExtra, 0u) << member.name;
        EXPECT_EQ(member.localExtra, 0u) << member.name;
        ASSERT_TRUE(expected.count(member.name)) << member.name;
        EXPECT_EQ(member.data, expected.at(member.name)) << member.name;
    }

    // The same members give the same bytes.
    ZipArchiveEx again;
    for (const std::string& name : read.memberNames()) again.addMember(name, read.getMember(name));
    EXPECT_EQ(again.toBytes(), bytes);
}

TEST(ZipArchiveEx, EmptyArchiveIsAValidZip) {
    const std::vector<uint8_t> bytes = ZipArchiveEx().toBytes();
    EXPECT_EQ(bytes.size(), 22u);
    EXPECT_TRUE(ZipArchiveEx(bytes).memberNames().empty());
    TempDir dir;
    writeFileReplacing(dir.file("e.zip"), bytes);
    const auto listing = testing_support::readZipWithPython(dir.file("e.zip"));
    EXPECT_TRUE(listing.ok) << listing.error;
    EXPECT_TRUE(listing.members.empty());
}

TEST(ZipArchiveEx, BadMembersAreErrorsNotReadsOutside) {
    ZipArchiveEx zip;
    zip.addMember("short", asBytes("1234567"));
    zip.addMember("ragged", asBytes(words({1, 1, 5}) + "x"));
    zip.addMember("too few words", asBytes(words({2, 2, 7})));
    zip.addMember("too many words", asBytes(words({1, 1, 7, 8})));
    zip.addMember("forged product", asBytes(words({0x10000, 0x10000})));
    const ZipArchiveEx read(zip.toBytes());
    uint32_t a = 0, b = 0;
    struct Case {
        const char* member;
        const char* message;
    } cases[] = {
        {"missing", "ZipArchiveEx member \"missing\" not found"},
        {"short", "ZipArchiveEx member \"short\" of 7 bytes has no header"},
        {"ragged", "ZipArchiveEx member \"ragged\" of 13 bytes is not a whole number of words"},
        {"too few words", "ZipArchiveEx member \"too few words\" holds 1 words for 2 x 2"},
        {"too many words", "ZipArchiveEx member \"too many words\" holds 2 words for 1 x 1"},
        {"forged product", "ZipArchiveEx member \"forged product\" holds 0 words for 65536 x 65536"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expectError([&] { read.getImage(c.member, a, b); }), c.message);
        EXPECT_EQ(expectError([&] { read.getFloats(c.member, a, b); }), c.message);
    }
    EXPECT_EQ(expectError([&] { read.getMember("missing"); }), "ZipArchiveEx member \"missing\" not found");
    EXPECT_EQ(expectError([&] { read.memberSize("missing"); }), "ZipArchiveEx member \"missing\" not found");
    EXPECT_FALSE(read.hasMember(std::string("short\0x", 7)));
    // The same checks hold before the archive is written.
    EXPECT_THROW(zip.getImage("ragged", a, b), Error);
    EXPECT_THROW(ZipArchiveEx(read.toBytes()).addMember("x", {}), Error);
}

// The recorded size of a member is what it is inflated into, so a member is judged by that
// size before any of it is inflated: a texture larger than any texture can be, and a size
// deflate could not reach from the compressed bytes, are refused by name.
TEST(ZipArchiveEx, MembersLargerThanTheyCanBeAreRefusedBeforeInflating) {
    ZipArchiveEx zip;
    // 4096 x 4097 zero pixels: 64 MiB that deflate to some 64 KiB.
    zip.addImage("texture[0][0]", std::vector<uint32_t>(4096u * 4097u), 4096, 4097);
    zip.addMember("m", std::vector<uint8_t>(1000, 'a'));
    const ZipArchiveEx bomb(zip.toBytes());
    uint32_t w = 0, h = 0;
    EXPECT_EQ(expectError([&] { bomb.getImage("texture[0][0]", w, h); }),
              "ZipArchiveEx member \"texture[0][0]\" of 67125256 bytes is larger than a texture can be");
    EXPECT_EQ(w, 0u);

    // The same member with its expanded size forged in both headers; and stored, where the
    // expanded size is the stored one.
    const auto forged = [](std::vector<uint8_t> bytes, uint32_t size) {
        for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
            if (bytes[at] != 'P' || bytes[at + 1] != 'K') continue;
            const size_t field = bytes[at + 2] == 3 && bytes[at + 3] == 4   ? at + 22
                                 : bytes[at + 2] == 1 && bytes[at + 3] == 2 ? at + 24
                                                                            : 0;
            if (field != 0) std::memcpy(&bytes[field], &size, 4);
        }
        return bytes;
    };
    ZipArchiveEx small;
    small.addMember("m", std::vector<uint8_t>(1000, 'a'));
    const std::vector<uint8_t> smallBytes = small.toBytes();
    uint32_t compressed;
    std::memcpy(&compressed, &smallBytes[18], 4);
    TempDir dir;
    pythonZip(dir.file("stored.zip"), {{"m", hex(std::string(16, 'a')), "ZIP_STORED"}});
    const struct {
        std::vector<uint8_t> archive;
        std::string message;
    } cases[] = {
        {forged(smallBytes, 0x7fffffff),
         "ZipArchiveEx member \"m\" claims 2147483647 bytes from " + std::to_string(compressed) + " compressed"},
        {forged(asBytes(testing_support::readFile(dir.file("stored.zip"))), 17),
         "ZipArchiveEx member \"m\" claims 17 bytes from 16 compressed"},
    };
    for (const auto& c : cases) {
        const ZipArchiveEx read(c.archive);
        EXPECT_EQ(expectError([&] { read.getMember("m"); }), c.message);
        EXPECT_EQ(expectError([&] { read.getMemberHead("m", 4); }), c.message);
    }

    // The head of a member is as much of it as asked for, all of a shorter one.
    EXPECT_EQ(asString(bomb.getMemberHead("m", 3)), "aaa");
    EXPECT_EQ(bomb.getMemberHead("m", 5000).size(), 1000u);
    EXPECT_EQ(asString(zip.getMemberHead("m", 2)), "aa");
}

TEST(ZipArchiveEx, ForeignArchives) {
    TempDir dir;
    // Stored members are read as well as deflated ones.
    pythonZip(dir.file("stored.zip"), {{"texture[0][0]", hex(words({1, 1, 0x11223344})), "ZIP_STORED"},
                                       {"d", "0102", "ZIP_DEFLATED"}});
    const ZipArchiveEx stored(asBytes(testing_support::readFile(dir.file("stored.zip"))));
    uint32_t w = 0, h = 0;
    EXPECT_EQ(stored.getImage("texture[0][0]", w, h), std::vector<uint32_t>{0x11223344});
    EXPECT_EQ(asString(stored.getMember("d")), "\x01\x02");

    // Other compression methods cannot be expanded.
    pythonZip(dir.file("bzip2.zip"), {{"m", "00112233", "ZIP_BZIP2"}});
    const ZipArchiveEx bzip2(asBytes(testing_support::readFile(dir.file("bzip2.zip"))));
    EXPECT_TRUE(bzip2.hasMember("m"));
    EXPECT_EQ(bzip2.memberSize("m"), 4u);
    EXPECT_EQ(expectError([&] { bzip2.getMember("m"); }), "ZipArchiveEx member \"m\" uses compression method 12");

    // Damaged data: a flipped byte inside the deflated stream fails the CRC or the inflate.
    ZipArchiveEx zip;
    zip.addMember("m", std::vector<uint8_t>(1000, 'a'));
    std::vector<uint8_t> bytes = zip.toBytes();
    bytes[30 + 1 + 2] ^= 0x55;  // past the 30-byte local header and the one-letter name
    const std::string message = expectError([&] { ZipArchiveEx(bytes).getMember("m"); });
    EXPECT_EQ(message.rfind("ZipArchiveEx member \"m\": ", 0), 0u) << message;

    // Not an archive at all.
    EXPECT_EQ(expectError([] { ZipArchiveEx(asBytes("not a zip archive, just text")); }),
              "ZipArchiveEx: Not a zip archive");
    EXPECT_EQ(expectError([] { ZipArchiveEx(std::vector<uint8_t>{}); }), "ZipArchiveEx: Not a zip archive (empty file)");
    std::vector<uint8_t> truncated = ZipArchiveEx(bytes).toBytes();
    truncated.resize(truncated.size() - 5);
    EXPECT_THROW(ZipArchiveEx{truncated}, Error);
}

TEST(BufferedZipFile, ArchivePathTest) {
    const std::pair<std::u32string, bool> cases[] = {
        {U"a.mrv\\texture[1][0]", true},
        {U"dir/a.zip\\vertex_buffer", true},
        {U"a.ZIP\\m", false},          // case-sensitive
        {U"a.mrv", false},             // no member
        {U"a.mrvx\\m", false},         // the extension must end right before the backslash
        {U"x.mrv\\y.zip\\m", true},    // found anywhere
        {U"\u30e2\u30c7\u30eb.mrv\\m", true},
        {U"", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(BufferedZipFile::isArchivePath(path), expected);

    EXPECT_EQ(BufferedZipFile::splitArchivePath(U"x.mrv\\y.zip\\m"),
              (std::pair<std::u32string, std::u32string>{U"x.mrv\\y.zip", U"m"}));
    EXPECT_EQ(BufferedZipFile::splitArchivePath(U"a.mrv\\"), (std::pair<std::u32string, std::u32string>{U"a.mrv", U""}));
    EXPECT_EQ(expectError([] { BufferedZipFile::splitArchivePath(U"/tmp/a.mrv"); }),
              "BufferedZipFile: \"/tmp/a.mrv\" names no archive member");
    EXPECT_THROW(BufferedZipFile::exists(U"no backslash"), Error);
}

// The cache keeps an archive while somebody holds it, and only then: the next use of one let
// go reads the file again, and the window learns which archives went.
TEST(BufferedZipFile, KeepsAnArchiveWhileItIsHeld) {
    BufferedZipFile::clearArchives();
    BufferedZipFile::takeLetGo();
    TempDir dir;
    const std::string file = dir.file("p.mrv");
    const std::u32string package = dir.path().u32string() + U"/p.mrv";
    ZipArchiveEx zip;
    zip.addMember("m", {1, 2, 3});
    writeFileReplacing(file, zip.toBytes());

    auto held = BufferedZipFile::openArchive(package);
    EXPECT_EQ(BufferedZipFile::openArchives(), 1u);
    // Held: a use by path reads what is in memory, not the changed file.
    ZipArchiveEx changed;
    changed.addMember("n", {4});
    writeFileReplacing(file, changed.toBytes());
    EXPECT_TRUE(BufferedZipFile::exists(package + U"\\m"));
    EXPECT_EQ(BufferedZipFile::takeLetGo(), std::vector<std::u32string>{});
    // Let go: gone from the cache, noted once, and read afresh at the next use.
    held.reset();
    EXPECT_EQ(BufferedZipFile::openArchives(), 0u);
    EXPECT_EQ(BufferedZipFile::takeLetGo(), std::vector<std::u32string>{package});
    EXPECT_EQ(BufferedZipFile::takeLetGo(), std::vector<std::u32string>{});
    EXPECT_TRUE(BufferedZipFile::exists(package + U"\\n"));  // its temporary archive went at once
    EXPECT_EQ(BufferedZipFile::openArchives(), 0u);
    EXPECT_EQ(BufferedZipFile::takeLetGo(), std::vector<std::u32string>{package});
    BufferedZipFile::clearArchives();
}

TEST(BufferedZipFile, ReadsThroughTheCache) {
    BufferedZipFile::clearArchives();
    TempDir dir;
    const std::string file = dir.file("\xe3\x83\xa2.mrv");  // a non-ASCII package name
    const std::u32string package = U"" + std::u32string(dir.path().u32string()) + U"/\u30e2.mrv";
    ZipArchiveEx zip;
    zip.addImage("texture[1][0]", {1, 2, 3, 4, 5, 6}, 3, 2);
    zip.addFloats("vertex_buffer[0][0]", {}, 0, 0);
    zip.addFloats("vertex_buffer[1][0]", {1, 2, 3}, 3, 1);
    writeFileReplacing(file, zip.toBytes());

    uint32_t w = 0, h = 0;
    EXPECT_EQ(BufferedZipFile::readImage(package + U"\\texture[1][0]", w, h), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(BufferedZipFile::readFloats(package + U"\\vertex_buffer[1][0]", w, h), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(BufferedZipFile::memberSize(package + U"\\vertex_buffer[0][0]"), 8u);
    EXPECT_TRUE(BufferedZipFile::exists(package + U"\\vertex_buffer[0][0]"));
    EXPECT_FALSE(BufferedZipFile::exists(package + U"\\skeleton_bones"));
    EXPECT_THROW(BufferedZipFile::memberSize(package + U"\\skeleton_bones"), Error);
    const auto held = BufferedZipFile::openArchive(package);
    EXPECT_EQ(held, BufferedZipFile::openArchive(package));  // one entry, one file read

    // The file changes: the cache keeps what it read until it is cleared.
    ZipArchiveEx changed;
    changed.addMember("skeleton_bones", {0, 0, 0, 0});
    writeFileReplacing(file, changed.toBytes());
    EXPECT_FALSE(BufferedZipFile::exists(package + U"\\skeleton_bones"));
    // The same file under another text is another entry, read afresh.
    EXPECT_TRUE(BufferedZipFile::exists(dir.path().u32string() + U"/./\u30e2.mrv\\skeleton_bones"));
    BufferedZipFile::clearArchives();
    EXPECT_TRUE(BufferedZipFile::exists(package + U"\\skeleton_bones"));
    // An archive handed out before the clearing stays readable.
    EXPECT_EQ(held->memberSize("vertex_buffer[1][0]"), 20u);

    // A missing archive file is an error, not a missing member; so is a file that is no archive.
    const std::string missing = expectError([&] { BufferedZipFile::exists(dir.path().u32string() + U"/none.mrv\\m"); });
    EXPECT_NE(missing.find("none.mrv"), std::string::npos) << missing;
    testing_support::writeFile(dir.file("text.zip"), "hello");
    EXPECT_EQ(expectError([&] { BufferedZipFile::exists(dir.path().u32string() + U"/text.zip\\m"); }),
              "ZipArchiveEx: Not a zip archive");
    BufferedZipFile::clearArchives();
}
