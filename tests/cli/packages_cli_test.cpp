// Static packages written by the real converter from model files: the console lines, the
// archive as unzip, zipinfo and Python's zipfile see it, and the real-world corpus.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

#include "package/zipex.h"
#include "support.h"

using testing_support::runProgram;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A model of one quad whose material shows `tex`, written as the modeller writes it
// (the texture name in code page 932 bytes).
std::string quadModel(const std::string& tex, const std::string& objectName = "quad", int visible = 15) {
    return std::string(testing_support::kMqoHeader) +
           "Material 1 {\r\n"
           "\t\"mat1\" col(1.000 0.500 0.250 1.000) dif(0.800) tex(\"" + tex + "\")\r\n"
           "}\r\n"
           "Object \"" + objectName + "\" {\r\n"
           "\tvisible " + std::to_string(visible) + "\r\n"
           "\tvertex 4 {\r\n"
           "\t\t0.0000 0.0000 0.0000\r\n"
           "\t\t1.0000 0.0000 0.0000\r\n"
           "\t\t1.0000 1.0000 0.0000\r\n"
           "\t\t0.0000 1.0000 0.0000\r\n"
           "\t}\r\n"
           "\tface 1 {\r\n"
           "\t\t4 V(0 1 2 3) M(0) UV(0.00000 0.00000 1.00000 0.00000 1.00000 1.00000 0.00000 1.00000)\r\n"
           "\t}\r\n"
           "}\r\n"
           "Eof\r\n";
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    const std::string s = testing_support::readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string floatBytes(std::initializer_list<float> floats) {
    std::string s(floats.size() * 4, '\0');
    std::memcpy(s.data(), std::data(floats), s.size());
    return s;
}

std::string wordBytes(std::initializer_list<uint32_t> words) {
    std::string s(words.size() * 4, '\0');
    std::memcpy(s.data(), std::data(words), s.size());
    return s;
}

// Every member deflated without extra fields, as zipinfo and Python's zipfile see it, with
// the same bytes our reader gives; unzip finds no error.
void expectSoundPackage(const std::string& path) {
    const auto listing = testing_support::readZipWithPython(path);
    ASSERT_TRUE(listing.ok) << listing.error;
    const moriva::ZipArchiveEx ours(fileBytes(path));
    EXPECT_EQ(ours.memberNames().size(), listing.members.size());
    for (const auto& member : listing.members) {
        EXPECT_EQ(member.compressType, 8) << member.name;
        EXPECT_EQ(member.localExtra, 0u) << member.name;
        const std::vector<uint8_t> bytes = ours.getMember(member.name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), member.data) << member.name;
    }
    // unzip and zipinfo call an archive without members a failure ("zipfile is empty").
    if (listing.members.empty()) return;
    std::string output;
    EXPECT_TRUE(testing_support::unzipTestPasses(path, &output)) << output;
    const auto zipinfo = runProgram({"/usr/bin/zipinfo", "-v", path});
    EXPECT_EQ(zipinfo.status, 0) << zipinfo.err;
    size_t entries = 0, deflated = 0, noExtra = 0;
    for (size_t at = 0; (at = zipinfo.out.find("Central directory entry #", at)) != std::string::npos; ++at) ++entries;
    for (size_t at = 0; (at = zipinfo.out.find("compression method:                             deflated", at)) !=
                        std::string::npos;
         ++at)
        ++deflated;
    for (size_t at = 0; (at = zipinfo.out.find("length of extra field:                          0 bytes", at)) !=
                        std::string::npos;
         ++at)
        ++noExtra;
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(deflated, entries) << zipinfo.out;
    EXPECT_EQ(noExtra, entries) << zipinfo.out;
    EXPECT_NE(zipinfo.out.find("There is no zipfile comment."), std::string::npos);
}

// The files a conversion left in a folder, sorted.
std::vector<std::string> filesIn(const TempDir& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Small model files that ask for tens of millions of faces: one profile of 8192 edges swept
// both ways in 1024 steps, or four grids of 128 x 128 quads refined four levels.
constexpr const char* kWhite = "Material 1 {\r\n\t\"white\" col(1.000 1.000 1.000 1.000)\r\n}\r\n";

std::string hostileLathe() {
    std::string m = std::string(testing_support::kMqoHeader) + kWhite + "Object \"profile\" {\r\n\tvisible 15\r\n\tlathe 3\r\n"
                    "\tlathe_axis 1\r\n\tlathe_seg 1024\r\n\tvertex 8193 {\r\n";
    for (int k = 0; k <= 8192; ++k) m += "\t\t" + std::to_string(1 + k % 7) + " " + std::to_string(k) + " 0\r\n";
    m += "\t}\r\n\tface 8192 {\r\n";
    for (int k = 0; k < 8192; ++k) m += "\t\t2 V(" + std::to_string(k) + " " + std::to_string(k + 1) + ") M(0)\r\n";
    return m + "\t}\r\n}\r\nEof\r\n";
}

std::string hostileGrids() {
    std::string m = std::string(testing_support::kMqoHeader) + kWhite;
    for (int g = 1; g <= 4; ++g) {
        m += "Object \"grid" + std::to_string(g) + "\" {\r\n\tvisible 15\r\n\tpatch 3\r\n\tsegment 16\r\n\tvertex 16641 {\r\n";
        for (int y = 0; y <= 128; ++y)
            for (int x = 0; x <= 128; ++x) m += "\t\t" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(g) + "\r\n";
        m += "\t}\r\n\tface 16384 {\r\n";
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const int v = y * 129 + x;
                m += "\t\t4 V(" + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 130) + " " +
                     std::to_string(v + 129) + ") M(0)\r\n";
            }
        m += "\t}\r\n}\r\n";
    }
    return m + "Eof\r\n";
}

}  // namespace

TEST(PackagesCli, QuadModelWritesASoundPackage) {
    TempDir dir;
    testing_support::writeTga(dir.file("a.tga"), 2, 1, {0xff0000ff, 0x80ffffff});
    writeFile(dir.file("quad.mqo"), quadModel("a.tga"));
    const auto r = runProgram({TOMORIVA_PATH, dir.file("quad.mqo")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string texture = dir.file("a.tga");
    EXPECT_EQ(r.out,
              "\"" + dir.file("quad.mqo") + "\" loading...ok\n" + testing_support::texturedQuadLines(texture) +
                  "created \"" + dir.file("quad.mrv") + "\"\n");
    const std::string package = dir.file("quad.mrv");
    expectSoundPackage(package);

    const auto listing = testing_support::readZipWithPython(package);
    ASSERT_EQ(listing.members.size(), 2u);
    const auto* vb = listing.find("vertex_buffer[0][0]");
    const auto* tx = listing.find("texture[0][0]");
    ASSERT_TRUE(vb && tx);
    EXPECT_EQ(tx->data, wordBytes({2, 1, 0xff0000ff, 0x80ffffff}));
    const std::string colour = floatBytes({1, 0.5f, 0.25f, 1});
    std::string colours, normals;
    for (int i = 0; i < 6; ++i) colours += colour, normals += floatBytes({0, 0, 1});
    EXPECT_EQ(vb->data, wordBytes({12, 6}) +
                            floatBytes({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}) + colours + normals +
                            floatBytes({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}));
}

// An object the model hides is left out of the package as the modelling tool leaves it out
// of its view, and a line on standard error says so; a hidden subset object is taken into
// its row all the same and needs no word.
TEST(PackagesCli, AHiddenObjectIsLeftOutWithAWarning) {
    const struct {
        const char* what;
        std::string name;
        int visible;
        uint32_t corners;  // row 0's, the visible "body" beside the part
        bool subsetRow;    // the package has row 1
        bool told;
    } cases[] = {
        {"a hidden part", "head", 0, 6, false, true},
        {"a shown part", "head", 15, 12, false, false},
        {"a hidden subset object", "subset[1][0]:key", 0, 6, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string body = quadModel("", "body");
        const std::string part = quadModel("", c.name, c.visible);
        writeFile(dir.file("m.mqo"), body.substr(0, body.rfind("Eof")) + part.substr(part.find("Object ")));
        const auto r = runProgram({TOMORIVA_PATH, dir.file("m.mqo")});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, c.told ? "warning: object \"head\" is hidden in the model (visible 0) and left out\n" : "");
        const auto listing = testing_support::readZipWithPython(dir.file("m.mrv"));
        const auto* vb = listing.find("vertex_buffer[0][0]");
        ASSERT_TRUE(vb);
        EXPECT_EQ(vb->data.substr(0, 8), wordBytes({12, c.corners}));
        EXPECT_EQ(listing.find("vertex_buffer[1][0]") != nullptr, c.subsetRow);
    }
}

TEST(PackagesCli, ShiftJisTextureNameFindsTheUtf8File) {
    TempDir dir;
    // テクスチャ.tga: code page 932 in the model, UTF-8 on disk.
    const std::string sjis = "\x83\x65\x83\x4e\x83\x58\x83\x60\x83\x83.tga";
    const std::string utf8 = "\xe3\x83\x86\xe3\x82\xaf\xe3\x82\xb9\xe3\x83\x81\xe3\x83\xa3.tga";
    testing_support::writeTga(dir.file(utf8), 2, 2, {1, 2, 3, 4});
    writeFile(dir.file("m.mqo"), quadModel(sjis));
    const auto r = runProgram({TOMORIVA_PATH, dir.file("m.mqo"), "-flatvertex"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("texture[0][0] width=2 height=2 \"" + dir.file(utf8) + "\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("flat normal extracting...\n"), std::string::npos);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(moriva::ZipArchiveEx(fileBytes(dir.file("m.mrv"))).getImage("texture[0][0]", w, h),
              (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(PackagesCli, FailuresReportAndWriteNothing) {
    TempDir dir;
    writeFile(dir.file("bad.bmp"), "not an image");
    struct Case {
        const char* name;
        std::string model;
        std::string error;
    } cases[] = {
        {"undecodable texture", quadModel("bad.bmp"), "SdlImage read:\"" + dir.file("bad.bmp") + "\" 38"},
        // Row 0 has geometry, and row 1 has no column 0: completion stays ready.
        {"subset row without column 0",
         [] {
             std::string m = quadModel("", "subset[1][1]:key");
             const std::string object = m.substr(m.find("Object"), m.find("Eof") - m.find("Object"));
             std::string base = object;
             base.replace(base.find("subset[1][1]:key"), 16, "base");
             return m.substr(0, m.find("Object")) + base + object + "Eof\r\n";
         }(),
         "loop?"},
        // Stopped before their geometry is made, instead of spending gigabytes on a member
        // too large for the package.
        {"lathe past the shaping bound", hostileLathe(),
         "object \"profile\": its shape passes the model's bound of 16777216 triangles"},
        {"subdivision past the shaping bound", hostileGrids(),
         "object \"grid3\": its shape passes the model's bound of 16777216 triangles"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("m.mqo"), c.model);
        const auto r = runProgram({TOMORIVA_PATH, dir.file("m.mqo")}, "\n");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.error + "\n") << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("---- failed ----\nend of process\n"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("m.mrv"))) << c.name;
    }
}

// Under a file-size limit (ulimit -f) the package cannot be written: the converter reports
// it, leaves the old package as it was and no temporary file beside it. (SIGXFSZ used to
// end it in the middle of the write, the temporary file left behind.)
TEST(PackagesCli, APackagePastTheFileSizeLimitFailsCleanly) {
    TempDir dir;
    std::vector<uint32_t> noise(64 * 64);
    uint32_t x = 1;
    for (uint32_t& pixel : noise) pixel = x = x * 1664525u + 1013904223u;  // does not deflate to nothing
    testing_support::writeTga(dir.file("a.tga"), 64, 64, noise);
    writeFile(dir.file("m.mqo"), quadModel("a.tga"));
    writeFile(dir.file("m.mrv"), "the old package");
    // The converter starts with the signal's default action, as from a shell.
    const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto r = runProgram({TOMORIVA_PATH, dir.file("m.mqo")}, "\n");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "cannot write \"" + dir.file("m.mrv") + "\": File too large\n") << r.out;
    EXPECT_NE(r.out.find("---- failed ----\nend of process\n"), std::string::npos) << r.out;
    EXPECT_EQ(testing_support::readFile(dir.file("m.mrv")), "the old package");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.tga", "m.mqo", "m.mrv"})) << "no temporary file is left";
}

// A failure on any of the converter's threads ends the conversion as one on its main thread
// does: the message, the failure lines, exit status 1, the old package as it was and no
// temporary file. The walk's own failures are taken back by the steps, which then do its
// work one by one: the package comes out the same. (A failure on the package file's writer
// thread, such as a member too large for the container, used to end the process with
// SIGABRT and leave the temporary file; so did one finishing a member on the walk's
// threads.)
TEST(PackagesCli, AFailureOnAnyThreadEndsTheConversionCleanly) {
    const auto model = [](const TempDir& dir) {
        testing_support::writeTga(dir.file("a.tga"), 2, 2, {1, 2, 3, 4});
        writeFile(dir.file("m.mqo"), quadModel("a.tga"));
    };
    std::string fresh;
    {
        TempDir dir;
        model(dir);
        ASSERT_EQ(runProgram({TOMORIVA_PATH, dir.file("m.mqo")}, "\n").status, 0);
        fresh = testing_support::readFile(dir.file("m.mrv"));
    }
    const struct {
        const char* place;  // where the fault is made
        bool fails;
    } cases[] = {
        {"writer", true},   // the thread writing the package file as its members are done
        {"deflate", true},  // the walk's threads, then the pool deflating the members
        {"texture", true},  // the pool reading the images
        {"walk", false},    // finishing a cell's member on one of the walk's threads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        TempDir dir;
        model(dir);
        writeFile(dir.file("m.mrv"), "the old package");
        ::setenv("MORIVA_FAULT", c.place, 1);
        const auto r = runProgram({TOMORIVA_PATH, dir.file("m.mqo")}, "\n");
        ::unsetenv("MORIVA_FAULT");
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.tga", "m.mqo", "m.mrv"})) << "no temporary file is left";
        if (!c.fails) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(testing_support::readFile(dir.file("m.mrv")) == fresh);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, std::string("fault at ") + c.place + "\n") << r.out;
        EXPECT_NE(r.out.find("---- failed ----\nend of process\n"), std::string::npos) << r.out;
        EXPECT_EQ(testing_support::readFile(dir.file("m.mrv")), "the old package");
    }
}

TEST(PackagesCli, SamePackageForEveryThreadCount) {
    // The sample character with its motions: cells, textures, skeleton and motion members;
    // and without them, static, its cells deflated during the walk. The pool size is the
    // environment's; unset, every core deflates.
    TempDir dir;
    const std::string assets = MORIVA_SOURCE_DIR "/assets";
    for (const bool skinned : {true, false}) {
        std::string reference;
        for (const char* threads : {"1", "2", "8", "64", ""}) {
            if (*threads)
                ::setenv("MORIVA_DEFLATE_THREADS", threads, 1);
            else
                ::unsetenv("MORIVA_DEFLATE_THREADS");
            const std::string package = dir.file(std::string(skinned ? "s" : "t") + threads + ".mrv");
            std::vector<std::string> arguments = {TOMORIVA_PATH, assets + "/character.mqo"};
            if (skinned) arguments.push_back(assets + "/character.mkm");
            arguments.push_back(package);
            const auto r = runProgram(arguments, "\n");
            ::unsetenv("MORIVA_DEFLATE_THREADS");
            ASSERT_EQ(r.status, 0) << threads << "\n" << r.out << r.err;
            const std::string bytes = testing_support::readFile(package);
            if (reference.empty()) {
                reference = bytes;
                expectSoundPackage(package);
                const moriva::ZipArchiveEx archive(fileBytes(package));
                EXPECT_EQ(archive.hasMember("skeleton_bones") && archive.hasMember("motion_matrix[0]"), skinned);
            }
            EXPECT_TRUE(bytes == reference) << "MORIVA_DEFLATE_THREADS=" << threads << (skinned ? "" : ", static");
        }
    }
}

// Real models whose materials name files that are not beside them: each missing file is
// named once on standard error with its material, and its cells stay white. night's
// `tex(" body.bmp")` finds body.bmp trimmed, and draws with it. The tank's hidden object is
// named before them, as the model is read.
TEST(PackagesCli, RealModelsNameTheirMissingTextures) {
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    const struct {
        const char* model;
        std::vector<std::pair<std::string, std::string>> missing;  // material, file
        std::vector<std::string> hidden;
    } cases[] = {
        {"mqo/RealTrainModUnofficial__127mmTank.mqo", {{"mat1", "127mmArtillery.png"}}, {"obj1"}},
        {"models/mqo_openGL_maid/maid.mqo", {{"wood", "tex_maid_mop2.tga"}, {"tex_kao", "tex_maid_kao.tga"}}, {}},
        {"models/webgl-metasequoia_soldier/heisi.mqo", {{"face", "face_ao.bmp"}, {"body", "body_sensi.bmp"}}, {}},
        {"models/secondfps_night/night.mqo", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::filesystem::path source = corpus / c.model;
        TempDir copy;
        for (const auto& sibling : std::filesystem::directory_iterator(source.parent_path()))
            if (sibling.is_regular_file()) std::filesystem::copy_file(sibling.path(), copy.path() / sibling.path().filename());
        const auto r = runProgram({TOMORIVA_PATH, (copy.path() / source.filename()).string()}, "\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string expected;
        for (const std::string& object : c.hidden)
            expected += "warning: object \"" + object + "\" is hidden in the model (visible 0) and left out\n";
        for (const auto& [material, file] : c.missing)
            expected += "warning: material \"" + material + "\": no texture file \"" + copy.file(file) + "\", drawn white\n";
        EXPECT_EQ(r.err, expected);
        // No cell is left to the name with its spaces.
        EXPECT_EQ(r.out.find("/ body.bmp"), std::string::npos) << r.out;
    }
}

TEST(PackagesCli, RealWorldCorpus) {
    // Every model converts, or fails with one of the system's messages; nothing crashes. The
    // corpus is read-only: each model is converted from a copy of its folder.
    const std::filesystem::path corpus = testing_support::realWorldDirectory();
    if (corpus.empty()) GTEST_SKIP() << "no real-world corpus";
    // The system's failure messages, whole or by their fixed beginning.
    auto known = [](const std::string& line) {
        for (const char* whole : {"version", "a", "loop?", "failed", "VertexBufferCompletion", "toFacevIndex"})
            if (line == std::string(whole) + "\n") return true;
        for (const char* start : {"unknown token: ", "syntax error: ", "SdlImage read:\"", "SubsetName", "object \""})
            if (line.rfind(start, 0) == 0 && line.find('\n') == line.size() - 1) return true;
        return false;
    };
    std::map<std::string, std::string> outcomes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".mqo") continue;
        TempDir copy;
        for (const auto& sibling : std::filesystem::directory_iterator(entry.path().parent_path()))
            if (sibling.is_regular_file()) std::filesystem::copy_file(sibling.path(), copy.path() / sibling.path().filename());
        const std::string model = (copy.path() / entry.path().filename()).string();
        const auto r = runProgram({TOMORIVA_PATH, model}, "\n");
        const std::string name = std::filesystem::relative(entry.path(), corpus).string();
        ASSERT_TRUE(r.status == 0 || r.status == 1) << name << " crashed\n" << r.out << r.err;
        if (r.status == 0) {
            std::string package = model;
            package.replace(package.size() - 3, 3, "mrv");
            expectSoundPackage(package);
            const moriva::ZipArchiveEx archive(fileBytes(package));
            outcomes[name] = "created, " + std::to_string(archive.memberNames().size()) + " members";
        } else {
            // The failure is the last line; any before it are warnings of missing textures.
            const size_t last = r.err.rfind('\n', r.err.size() - 2) + 1;
            EXPECT_TRUE(known(r.err.substr(last))) << name << ": " << r.err;
            for (size_t at = 0; at < last; at = r.err.find('\n', at) + 1)
                EXPECT_EQ(r.err.compare(at, 18, "warning: material "), 0) << name << ": " << r.err;
            outcomes[name] = r.err.substr(last, r.err.size() - last - 1);
        }
    }
    for (const auto& [name, outcome] : outcomes) std::printf("%-60s %s\n", name.c_str(), outcome.c_str());
}
