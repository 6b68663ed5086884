// Whole conversions of hand-built models through the driver, from the texture names to the
// package bytes: every progress line, and every member byte for byte, read back by Python's
// zipfile and unzip as well as by our own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/error.h"
#include "base/files.h"
#include "driver/packaging.h"
#include "driver/tomoriva.h"
#include "fake_model.h"
#include "package/zipex.h"
#include "rig.h"
#include "support.h"

using namespace moriva;
using fake::face;
using fake::material;
using fake::object;
using testing_support::TempDir;

namespace {

// What one run shows from outside: everything printed to standard output, and the what() text of
// the exception that stopped it.
struct Outcome {
    std::string out;
    std::string error;  // empty when the run ended normally
};

// Runs the whole driver on the caller's board, which is changed in place, so a test can look at
// bb.archive and the grids afterwards. An exception becomes data in the result instead of ending
// the test, since several tests expect one.
Outcome convert(Blackboard& bb) {
    Outcome run;
    testing::internal::CaptureStdout();
    try {
        runKnowledgeSources(bb);
    } catch (const std::exception& e) {
        // Swallowing the exception here lets control reach the end of the capture below.
        // Googletest allows one standard output capture at a time, so one left open would break
        // the next test that starts its own.
        run.error = e.what();
    }
    // After a throw this still returns the lines printed before it, which the sparse rows check in
    // Failures relies on.
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

// Copies the words in the host's byte order: on a little-endian machine 0x01020304 becomes the
// bytes 04 03 02 01. The emptiness check keeps memcpy from being given the null pointer that
// data() of an empty vector may return.
std::string bytesOf(const std::vector<uint32_t>& words) {
    std::string s(words.size() * 4, '\0');
    if (!words.empty()) std::memcpy(s.data(), words.data(), s.size());
    return s;
}

// The bit pattern of a float as a word, so 1.0f gives 0x3f800000. Copying with memcpy avoids the
// undefined behaviour of reading a float through a uint32_t pointer.
uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The member bytes of a vertex buffer: header, then the floats.
std::string vertexMember(uint32_t sizeOfVertex, const std::vector<float>& floats) {
    // The second header word is the vertex count: 72 floats at 12 per vertex give 6. A vertex size
    // of 0 gives a count of 0 and skips the division, which leaves just the eight zero bytes of an
    // empty buffer.
    std::vector<uint32_t> words = {sizeOfVertex, sizeOfVertex == 0 ? 0 : static_cast<uint32_t>(floats.size()) / sizeOfVertex};
    for (float f : floats) words.push_back(bits(f));
    return bytesOf(words);
}

// Width and height come first, then one word per pixel, unchanged. The caller has to pass w * h
// pixels, as the count is not checked here.
std::string textureMember(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    std::vector<uint32_t> words = {w, h};
    words.insert(words.end(), pixels.begin(), pixels.end());
    return bytesOf(words);
}

// Checks the archive against the expected members with Python's zipfile, unzip and our reader.
void expectPackage(const DeflatedArchive& archive, const std::map<std::string, std::string>& expected) {
    // The directory has to outlive both outside readers below, which open the package by its path.
    TempDir dir;
    const std::string path = dir.file("p.mrv");
    archive.writeFile(path);
    std::string output;
    // unzip calls an archive without members a failure ("zipfile is empty").
    if (!expected.empty()) {
        EXPECT_TRUE(testing_support::unzipTestPasses(path, &output)) << output;
    }
    const auto listing = testing_support::readZipWithPython(path);
    // A failed ASSERT returns from this helper only, and the calling test goes on. Without a
    // listing the checks below would just add misleading failures.
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_EQ(listing.commentLength, 0u);
    std::map<std::string, std::string> python;
    for (const auto& m : listing.members) {
        // Method 8 is deflate in the ZIP format. A member that was merely stored would show 0
        // here, even though its data read back correctly.
        EXPECT_EQ(m.compressType, 8) << m.name;
        EXPECT_EQ(m.centralExtra + m.localExtra, 0u) << m.name;
        python[m.name] = m.data;
    }
    // The map keeps one entry per name, so a repeated member name makes it smaller than the
    // listing.
    EXPECT_EQ(python.size(), listing.members.size()) << "a member name twice";
    for (const auto& [name, data] : expected) {
        // Stops before at(), which would throw for a name that is not in the package.
        ASSERT_TRUE(python.count(name)) << name;
        EXPECT_EQ(python.at(name), data) << name;
    }
    // Each expected name was found above, so equal counts mean that the package holds no member
    // beyond the expected ones.
    EXPECT_EQ(python.size(), expected.size());
    // Our own reader gets the bytes from memory, not from the file written above, so toBytes() is
    // checked along with writeFile().
    const ZipArchiveEx ours(archive.toBytes());
    for (const auto& [name, data] : expected) {
        const std::vector<uint8_t> bytes = ours.getMember(name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data) << name;
    }
}

// A unit square in the plane z = 0, with its corners counter-clockwise as seen from +z. Faces that
// take them in this order therefore have the normal (0, 0, 1) in the expected buffers.
const std::vector<Float3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

}  // namespace

TEST(Conversion, TexturedQuad) {
    TempDir dir;
    // The two pixels differ, so a swapped order would show in the texture member.
    const std::vector<uint32_t> pixels = {0xff0000ff, 0x8000ff00};
    testing_support::writeTga(dir.file("a.tga"), 2, 1, pixels);
    Blackboard bb = fake::board({material("a.tga", {0.5f, 0.25f, 1, 1})},
                                {object("quad", kSquare,
                                        {face({0, 1, 2, 3}, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}})})},
                                dir.path().string());
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    const std::string texture = dir.file("a.tga");
    EXPECT_EQ(run.out, testing_support::texturedQuadLines(texture));
    // The quad is cut along the diagonal V0 V2, so its four corners become six vertices. The
    // buffer is not interleaved: all positions come first, then all colors, normals and texture
    // coordinates. That makes 18 + 24 + 18 + 12 = 72 floats, or 3 + 4 + 3 + 2 = 12 per vertex.
    std::vector<float> floats = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};  // V0 V1 V2 V0 V2 V3
    // The material's color is repeated for each of the six vertices.
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {0.5f, 0.25f, 1, 1});
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {0, 0, 1});
    // The texture coordinates follow the same V0 V1 V2 V0 V2 V3 order as the positions and are
    // stored as the model gives them.
    floats.insert(floats.end(), {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
    expectPackage(bb.archive, {{"vertex_buffer[0][0]", vertexMember(12, floats)},
                               {"texture[0][0]", textureMember(2, 1, pixels)}});
}

TEST(Conversion, FlatNormalsEmptyBuffersAndWhiteTextures) {
    // Materials: a.tga (used), b.tga (missing file, unused), none, a.tga again (no new column).
    TempDir dir;
    testing_support::writeTga(dir.file("a.tga"), 1, 1, {0xff102030});
    // The four materials make three columns: a.tga, b.tga and one without a texture. The second
    // face has just two corners, yet it still takes up three vertices, which is why the position
    // length below is 18 and not 9.
    Blackboard bb = fake::board({material("a.tga"), material("b.tga"), material(""), material("a.tga")},
                                {object("tri", kSquare, {face({0, 1, 2}, 0), face({0, 1}, 0)})},
                                dir.path().string());
    // Has to be set before the run, as it selects the flat normal step in place of the smooth
    // normal one.
    bb.flatVertex = true;
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    const std::string a = dir.file("a.tga"), b = dir.file("b.tga");
    EXPECT_EQ(run.out,
              "texture file name extracting...\n"
              "textureFileName.length = 1;\n"
              "textureFileName[0].length = 3;\n"
              "textureFileName[0][0] = \"" + a + "\";\n"
              "textureFileName[0][1] = \"" + b + "\";\n"
              "ok\n"
              "texture loading...\n"
              "texture[0][0] width=1 height=1 \"" + a + "\"\n"
              "texture[0][1] width=1 height=1 \"" + b + "\"\n"
              "ok\n"
              "texture completing...\n"
              "texture[0][2] null texture\n"
              "ok\n"
              "position extracting...\n"
              "VertexBuffer[0][0] position floatLength=18\n"
              "ok\n"
              "color extracting...\n"
              "VertexBuffer[0][0] color floatLength=24\n"
              "ok\n"
              "flat normal extracting...\n"
              "VertexBuffer[0][0] flat normal floatLength=18\n"
              "ok\n"
              "tex coord extracting...\n"
              "VertexBuffer[0][0] tex coord floatLength=12\n"
              "ok\n"
              "vertex buffer completing...\n"
              "ok\n"
              "zip generating...ok\n");
    // The last three vertices are the two-corner face: V0, V1, and zeros for the corner it does
    // not have.
    std::vector<float> floats = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {1, 1, 1, 1});
    floats.insert(floats.end(), {0, 0, 1, 0, 0, 1, 0, 0, 1});
    // Calling the library's own normalize makes the expected bytes follow whatever it returns for
    // a zero vector, where a literal would have to assume that value.
    const Vector degenerate = normalize(Vector(0, 0, 0));  // the two-corner face's normal
    for (int i = 0; i < 3; ++i) floats.insert(floats.end(), {degenerate.x, degenerate.y, degenerate.z});
    // The faces carry no texture coordinates, so both floats of all six vertices are zero.
    floats.insert(floats.end(), 12, 0.0f);
    const std::string white = textureMember(1, 1, {0xffffffff});
    // Eight zero bytes are an empty buffer: a header with vertex size 0 and vertex count 0, and no
    // floats.
    expectPackage(bb.archive, {{"vertex_buffer[0][0]", vertexMember(12, floats)},
                               {"vertex_buffer[0][1]", std::string(8, '\0')},
                               {"vertex_buffer[0][2]", std::string(8, '\0')},
                               {"texture[0][0]", textureMember(1, 1, {0xff102030})},
                               {"texture[0][1]", white},
                               {"texture[0][2]", white}});
}

TEST(Conversion, SubsetRowBlendsTexturesAndKeyShapes) {
    // Row 1 has key shapes at columns 0 and 3 only; 1 and 2 are blended at 1/3 and 1/2.
    TempDir dir;
    // The key textures differ in size. The blends below come out 2 by 1, the size of the first
    // key, with the single white pixel of the other spread over both of theirs.
    testing_support::writeTga(dir.file("k0.tga"), 2, 1, {0xff000000, 0xff000000});
    testing_support::writeTga(dir.file("k3.tga"), 1, 1, {0xffffffff});
    // The two shapes differ in z alone, 0 against 3, so the blended columns should lie at z = 1
    // and z = 2. The object for column 3 is listed first on the board, which shows that the cell
    // comes from the numbers in the name and not from the order of the objects.
    const std::vector<Float3> low = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    const std::vector<Float3> high = {{0, 0, 3}, {3, 0, 3}, {0, 3, 3}};
    Blackboard bb = fake::board({material("k0.tga"), material("k3.tga")},
                                {object("subset[1][3]:high", high, {face({0, 1, 2}, 1)}, 0),
                                 object("subset[1][0]:low", low, {face({0, 1, 2}, 0)}, 0)},
                                dir.path().string());
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    const std::string k0 = dir.file("k0.tga"), k3 = dir.file("k3.tga");
    // Column 3 makes row 1 four cells wide, but columns 1 and 2 have no file, so they get no name
    // line and no loading line. The blends form a chain: column 1 lies between columns 0 and 3 at
    // 1/(3 - 0), and column 2 then lies between the new column 1 and column 3 at 1/(3 - 1).
    // Textures and vertex buffers follow the same scheme.
    EXPECT_EQ(run.out,
              "texture file name extracting...\n"
              "textureFileName.length = 2;\n"
              "textureFileName[0].length = 2;\n"
              "textureFileName[0][0] = \"" + k0 + "\";\n"
              "textureFileName[0][1] = \"" + k3 + "\";\n"
              "textureFileName[1].length = 4;\n"
              "textureFileName[1][0] = \"" + k0 + "\";\n"
              "textureFileName[1][3] = \"" + k3 + "\";\n"
              "ok\n"
              "texture loading...\n"
              "texture[0][0] width=2 height=1 \"" + k0 + "\"\n"
              "texture[0][1] width=1 height=1 \"" + k3 + "\"\n"
              "texture[1][0] width=2 height=1 \"" + k0 + "\"\n"
              "texture[1][3] width=1 height=1 \"" + k3 + "\"\n"
              "ok\n"
              "texture completing...\n"
              "texture[1][1] width=2 height=1 lerp(texture[1][0], texture[1][3], 0.333333)\n"
              "texture[1][2] width=2 height=1 lerp(texture[1][1], texture[1][3], 0.500000)\n"
              "ok\n"
              "position extracting...\n"
              "VertexBuffer[1][0] position floatLength=9\n"
              "VertexBuffer[1][3] position floatLength=9\n"
              "ok\n"
              "color extracting...\n"
              "VertexBuffer[1][0] color floatLength=12\n"
              "VertexBuffer[1][3] color floatLength=12\n"
              "ok\n"
              "smooth normal extracting...\n"
              "VertexBuffer[1][0] smooth normal floatLength=9\n"
              "VertexBuffer[1][3] smooth normal floatLength=9\n"
              "ok\n"
              "tex coord extracting...\n"
              "VertexBuffer[1][0] tex coord floatLength=6\n"
              "VertexBuffer[1][3] tex coord floatLength=6\n"
              "ok\n"
              "vertex buffer completing...\n"
              "vertexBuffer[1][1] sizeOfVertex=12 vertexLength=3 lerp(vertexBuffer[1][0], vertexBuffer[1][3], "
              "0.333333)\n"
              "vertexBuffer[1][2] sizeOfVertex=12 vertexLength=3 lerp(vertexBuffer[1][1], vertexBuffer[1][3], "
              "0.500000)\n"
              "ok\n"
              "zip generating...ok\n");
    // The key shapes, and the blends between them: 1/3 of the way from 0 to 3, then half of
    // the way from there to 3.
    auto key = [](float z) {
        // Three vertices in the same block layout as the quad: 9 positions, 12 white color values,
        // 9 normal components and 6 zero texture coordinates, 36 floats in all.
        std::vector<float> f = {0, 0, z, 3, 0, z, 0, 3, z};
        for (int i = 0; i < 3; ++i) f.insert(f.end(), {1, 1, 1, 1});
        for (int i = 0; i < 3; ++i) f.insert(f.end(), {0, 0, 1});
        f.insert(f.end(), 6, 0.0f);
        return VertexBuffer(12, f);
    };
    // The expected blends go through the same lerp calls in the same order as the driver's,
    // because the members are compared bit for bit and a literal such as 2.0f could differ in its
    // last bit. The two checks below tie the results to plain numbers: data[2] is the z of the
    // first vertex.
    const VertexBuffer first = VertexBuffer::lerp(key(0), key(3), 1.0f / 3);
    const VertexBuffer second = VertexBuffer::lerp(first, key(3), 0.5f);
    EXPECT_NEAR(first.data[2], 1.0f, 1e-6);
    EXPECT_NEAR(second.data[2], 2.0f, 1e-6);
    const std::string empty(8, '\0');
    // Row 0 has a column for each material but no object, so its buffers are empty while its
    // textures are loaded as usual. In row 1 a third of 255 is 85, or 0x55, and halfway from there
    // to 255 is 170, or 0xaa.
    expectPackage(bb.archive, {{"vertex_buffer[0][0]", empty},
                               {"vertex_buffer[0][1]", empty},
                               {"vertex_buffer[1][0]", vertexMember(12, key(0).data)},
                               {"vertex_buffer[1][1]", vertexMember(12, first.data)},
                               {"vertex_buffer[1][2]", vertexMember(12, second.data)},
                               {"vertex_buffer[1][3]", vertexMember(12, key(3).data)},
                               {"texture[0][0]", textureMember(2, 1, {0xff000000, 0xff000000})},
                               {"texture[0][1]", textureMember(1, 1, {0xffffffff})},
                               {"texture[1][0]", textureMember(2, 1, {0xff000000, 0xff000000})},
                               {"texture[1][1]", textureMember(2, 1, {0xff555555, 0xff555555})},
                               {"texture[1][2]", textureMember(2, 1, {0xffaaaaaa, 0xffaaaaaa})},
                               {"texture[1][3]", textureMember(1, 1, {0xffffffff})}});
}

TEST(Conversion, ModelWithoutMaterialsIsDrawnWhite) {
    // Faces without a material get an untextured column of their own, white.
    Blackboard bb = fake::board({}, {object("o", kSquare, {face({0, 1, 2})})});
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    // With no file there is no name line and no loading line, and the single column first shows up
    // when textures are completed. The vertex buffer completion step does not run at all, as the
    // only cell is already filled.
    EXPECT_EQ(run.out,
              "texture file name extracting...\n"
              "textureFileName.length = 1;\n"
              "textureFileName[0].length = 1;\n"
              "ok\n"
              "texture loading...\n"
              "ok\n"
              "texture completing...\n"
              "texture[0][0] null texture\n"
              "ok\n"
              "position extracting...\n"
              "VertexBuffer[0][0] position floatLength=9\n"
              "ok\n"
              "color extracting...\n"
              "VertexBuffer[0][0] color floatLength=12\n"
              "ok\n"
              "smooth normal extracting...\n"
              "VertexBuffer[0][0] smooth normal floatLength=9\n"
              "ok\n"
              "tex coord extracting...\n"
              "VertexBuffer[0][0] tex coord floatLength=6\n"
              "ok\n"
              "zip generating...ok\n");
    // One triangle of three vertices at 12 floats each, 36 in all, block after block.
    const std::vector<float> floats = {0, 0, 0, 1, 0, 0, 1, 1, 0,         // positions
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // white
                                       0, 0, 1, 0, 0, 1, 0, 0, 1,           // normals
                                       0, 0, 0, 0, 0, 0};                   // no UV
    expectPackage(bb.archive, {{"vertex_buffer[0][0]", vertexMember(12, floats)},
                               {"texture[0][0]", textureMember(1, 1, {0xffffffff})}});
}

TEST(Conversion, Failures) {
    TempDir dir;
    // The file exists but has no valid image behind its first two letters. That makes it a
    // decoding error that stops the run, unlike a missing file, which is drawn white.
    testing_support::writeFile(dir.file("bad.bmp"), "BM but not really an image");
    const std::vector<Float3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Without faces the object still claims its cell by its name but supplies no key shape there.
    // The two completion failures below depend on that difference.
    auto subset = [&](const std::string& name, bool withFaces = true) {
        return object(name, tri, withFaces ? std::vector<MqoFace>{face({0, 1, 2})} : std::vector<MqoFace>{}, 0);
    };
    // Its name holds no subset numbers, so its geometry goes to cell (0, 0).
    const MqoObject base = object("base", tri, {face({0, 1, 2})});
    struct Case {
        const char* name;
        std::vector<MqoMaterial> materials;
        std::vector<MqoObject> objects;
        // Compared as a whole with the exception's text; an empty string means that the run has to
        // end normally.
        std::string error;
    } cases[] = {
        // With visible geometry in cell (0, 0), the completion step stays ready for ever.
        {"rows 1 and 3 but not 2", {material("")}, {base, subset("subset[1][0]:a"), subset("subset[3][0]:b")}, "loop?"},
        {"column 0 of a row without an object", {material("")}, {base, subset("subset[1][1]:a")}, "loop?"},
        // Without it, cell (0, 0) becomes an empty buffer, which is the first present one, so
        // nothing is ready any more and the run ends without a package.
        {"sparse rows, no row 0 geometry", {material("")}, {subset("subset[1][0]:a"), subset("subset[3][0]:b")}, ""},
        {"no key after the last present one",
         {material("")},
         {base, subset("subset[1][0]:a"), subset("subset[1][1]:b"), subset("subset[1][2]:c", false)},
         "VertexBufferCompletion"},
        {"no key before an absent one",
         {material("")},
         {base, subset("subset[1][0]:a", false), subset("subset[1][2]:b")},
         "VertexBufferCompletion"},
        {"a texture file that cannot be decoded",
         {material("bad.bmp")},
         {base},
         "SdlImage read:\"" + dir.file("bad.bmp") + "\" 38"},
        {"empty subset number", {material("")}, {subset("subset[][0]:a")}, "SubsetName \"subset[][0]:a\": empty number"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh board, because a run leaves its results in the one it was given.
        Blackboard bb = fake::board(c.materials, c.objects, dir.path().string());
        const Outcome run = convert(bb);
        EXPECT_EQ(run.error, c.error) << c.name;
        // This holds for the case that ends without an error too: no package is written unless
        // every step before it is done.
        EXPECT_TRUE(bb.archive.empty()) << c.name;
    }
    // The sparse rows: row 2 is one column wide, white, and never gets a buffer.
    Blackboard bb = fake::board({material("")}, {base, subset("subset[1][0]:a"), subset("subset[3][0]:b")});
    // The same model as the first case, so this run also stops with an exception. The board keeps
    // what the steps before it produced, and that is what the checks below look at.
    const Outcome run = convert(bb);
    EXPECT_NE(run.out.find("textureFileName[2].length = 1;\n"), std::string::npos);
    EXPECT_NE(run.out.find("texture[2][0] null texture\n"), std::string::npos);
    // Row 3 is the highest one named, so there are four rows. ASSERT is needed here because the
    // next line indexes row 2.
    ASSERT_EQ(bb.vertexBuffer.size(), 4u);
    EXPECT_FALSE(bb.vertexBuffer[2][0]);
}

TEST(Conversion, ShiftJisTextureNameFindsTheUtf8File) {
    // The model text was decoded from code page 932, so its texture names are UTF-8, and so
    // is the file name on disk.
    TempDir dir;
    // The name is spelled as UTF-8 bytes, three for each character, so it does not depend on the
    // encoding of the source file. The last hexadecimal escape ends at the dot, which is not a
    // hexadecimal digit.
    const std::string name = "\xe3\x83\x86\xe3\x82\xaf\xe3\x82\xb9\xe3\x83\x81\xe3\x83\xa3.tga";  // テクスチャ.tga
    // Four different values in two rows, so a flipped or mirrored image would be noticed when it
    // is read back.
    testing_support::writeTga(dir.file(name), 2, 2, {1, 2, 3, 4});
    Blackboard bb = fake::board({material(name)}, {object("o", kSquare, {face({0, 1, 2})})}, dir.path().string());
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    EXPECT_NE(run.out.find("texture[0][0] width=2 height=2 \"" + dir.file(name) + "\"\n"), std::string::npos) << run.out;
    uint32_t w = 0, h = 0;
    // getImage returns the pixels and sets w and h. The parentheses around the expected vector
    // keep the macro from taking the commas in its braces as argument separators.
    EXPECT_EQ(ZipArchiveEx(bb.archive.toBytes()).getImage("texture[0][0]", w, h), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(Conversion, TextureNameWithADirectoryPart) {
    // Windows tools separate directories with '\'; the file is found beside the model by the
    // path as given, and its column takes the faces of that material.
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    testing_support::writeTga(dir.file("sub/b.tga"), 2, 2, {1, 2, 3, 4});
    // The material's name has a backslash, while the paths expected below have a forward slash.
    Blackboard bb = fake::board({material("sub\\b.tga")}, {object("o", kSquare, {face({0, 1, 2})})},
                                dir.path().string());
    const Outcome run = convert(bb);
    EXPECT_EQ(run.error, "");
    EXPECT_NE(run.out.find("textureFileName[0][0] = \"" + dir.file("sub/b.tga") + "\";\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("texture[0][0] width=2 height=2 \"" + dir.file("sub/b.tga") + "\"\n"), std::string::npos);
    // The 8-byte header plus 3 vertices of 12 floats at 4 bytes each, 152 bytes in all. Had the
    // face not been matched to this column, the buffer would be empty and just 8 bytes long.
    EXPECT_EQ(ZipArchiveEx(bb.archive.toBytes()).memberSize("vertex_buffer[0][0]"), 8u + 3 * 12 * 4);
}

// A texture file that is not there leaves its cells white, as it always has, and the author
// is told on standard error: one line for every file, naming the material and every path
// looked at. A name with spaces around it (`tex(" body.bmp")`) is looked for trimmed too,
// and found so it shares the column of that name.
TEST(Conversion, MissingTexturesAreWhiteAndNamedOnce) {
    TempDir dir;
    testing_support::writeTga(dir.file("a.tga"), 2, 2, {1, 2, 3, 4});
    // The fake material is built here from its texture alone, so the name that the warnings quote
    // is set afterwards.
    const auto named = [](std::string name, std::string tex) {
        MqoMaterial m = material(std::move(tex));
        m.name = std::move(name);
        return m;
    };
    const std::vector<MqoMaterial> materials = {
        named("spaced", " a.tga"),      named("plain", "a.tga"),   named("gone", "gone.tga"),
        named("gone too", "gone.tga"),  named("far", "C:\\x\\far.tga"), named("spaced, gone", " lost.tga "),
    };
    // One face for each material, all on the same triangle, so the size of a column's buffer tells
    // how many materials share it.
    std::vector<MqoFace> faces;
    for (int32_t m = 0; m < static_cast<int32_t>(materials.size()); ++m) faces.push_back(face({0, 1, 2}, m));
    // The object in row 1 uses gone.tga again. That file is now named by two materials and needed
    // in two rows, and still has to be reported once.
    Blackboard bb = fake::board(materials,
                                {object("o", kSquare, faces), object("subset[1][0]:k", kSquare, {face({0, 1, 2}, 2)})},
                                dir.path().string());
    // Googletest captures the two streams separately, so this can stay open while convert captures
    // standard output.
    testing::internal::CaptureStderr();
    const Outcome run = convert(bb);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.error, "") << run.out;
    const std::string d = dir.path().string();
    // The first material that names a file is the one quoted, so "gone too" does not appear. For
    // the path with a drive letter, the place reported is its last part beside the model. The name
    // with spaces lists both paths tried, as given and then trimmed, and " a.tga" gives no warning
    // because its trimmed form was found.
    EXPECT_EQ(err, "warning: material \"gone\": no texture file \"" + d + "/gone.tga\", drawn white\n"
                   "warning: material \"far\": no texture file \"" + d + "/far.tga\", drawn white\n"
                   "warning: material \"spaced, gone\": no texture file \"" + d + "/ lost.tga \" nor \"" + d +
                       "/lost.tga\", drawn white\n");
    // Six materials make four columns. A name found after trimming is kept in its trimmed form,
    // which is how the first two materials come to share column 0, while one that is not found
    // keeps its spaces.
    EXPECT_EQ(bb.textureFileName, (Grid<std::string>{{d + "/a.tga", d + "/gone.tga", d + "/far.tga", d + "/ lost.tga "},
                                                     {d + "/gone.tga"}}));
    // Both materials of a.tga draw with it; the missing files' cells are white.
    const ZipArchiveEx package(bb.archive.toBytes());
    // Two faces of 3 vertices, 12 floats each, after the 8-byte header: 296 bytes.
    EXPECT_EQ(package.memberSize("vertex_buffer[0][0]"), 8u + 2 * 3 * 12 * 4);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(package.getImage("texture[0][0]", w, h), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The cell of a missing file holds a single white pixel, in row 0 and in row 1 alike.
    for (const char* white : {"texture[0][1]", "texture[0][3]", "texture[1][0]"})
        EXPECT_EQ(package.getImage(white, w, h), (std::vector<uint32_t>{0xffffffff})) << white;
}

namespace {

// The least skeleton data that can be told apart in the package: bones are given as 32-bit words
// and relations as single bytes, so the two members are built differently.
struct TwoBones : testing_support::StubSkeleton {
    std::vector<uint32_t> bonesData() const override { return {0x3f800000, 0x01020304}; }
    std::vector<uint8_t> relationsData() const override { return {0, 1}; }
};

}  // namespace

// Calls the last step by itself on a board filled by hand, without the driver, so no model or
// texture file is needed to reach the skeleton and motion members.
TEST(Conversion, ZipGeneratorWritesSkeletonAndMotionMembers) {
    Blackboard bb;
    bb.texture = {{Texture::nullTexture()}};
    // A single vertex of 15 floats, which also shows that the generator writes the buffer's own
    // vertex size and not a fixed 12.
    bb.vertexBuffer = {{VertexBuffer(15, std::vector<float>(15, 0.5f))}};
    bb.skeleton = std::make_unique<TwoBones>();
    MotionMatrix first(2, 1), second(2, 3);
    // Gives one entry values of its own, so that the members of the two motions differ in content
    // as well as in length.
    first.set(1, 0, identity(), translation(1, 2, 3), zero());
    bb.motionMatrix = {first, second};
    testing::internal::CaptureStdout();
    ZipGenerator(bb).execute();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "zip generating...ok\n");
    auto asString = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    std::vector<float> floats(15, 0.5f);
    // The relations begin with a zero byte, so the length has to be passed: without it the string
    // would end before its first character. The motion members are compared with toBytes() itself,
    // which shows that they are stored unchanged but not that their layout is right.
    expectPackage(bb.archive, {{"vertex_buffer[0][0]", vertexMember(15, floats)},
                               {"texture[0][0]", textureMember(1, 1, {0xffffffff})},
                               {"skeleton_bones", bytesOf({0x3f800000, 0x01020304})},
                               {"skeleton_relations", std::string("\0\1", 2)},
                               {"motion_matrix[0]", asString(first.toBytes())},
                               {"motion_matrix[1]", asString(second.toBytes())}});
    // Checks the length against plain numbers: 4 bytes, then 192 for each of the 3 * 2 entries,
    // 1156 in all.
    EXPECT_EQ(second.toBytes().size(), 4u + 3 * 2 * 192);
}
