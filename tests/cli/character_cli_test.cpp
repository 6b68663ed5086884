// The sample character of the stage: the committed sources are what tools/makecharacter
// makes, and the package the real converter makes of them holds every kind of member,
// binds every vertex to whole bone numbers, and, skinned the way the player skins it,
// shows the figure as modelled under rest keys and posed as each motion intends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../unit/rig.h"
#include "base/error.h"
#include "base/files.h"
#include "base/math.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "package/package.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "reading/toutf8fromsjis.h"
#include "support.h"

using moriva::Matrix;
using moriva::Vector;
using testing_support::TempDir;

namespace {

// MORIVA_SOURCE_DIR has to expand to a string literal, because it is joined to "/assets" by
// literal concatenation at compile time.
const std::string kAssets = MORIVA_SOURCE_DIR "/assets";

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads four bytes at `at` as a little-endian number: 0F 00 00 00 gives 15. The inner cast to
// uint8_t matters where char is signed: a byte such as 0x90 would otherwise widen to 0xFFFFFF90
// and its set bits would swamp the higher bytes. The caller must ensure that at + 4 lies within
// the string.
uint32_t word(const std::string& bytes, size_t at) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return w;
}

// n & (n - 1) clears the lowest set bit, so nothing remains when there was just one: 128 & 127 is
// 0, while 96 & 95 leaves 64. Zero would pass that test too and is ruled out first.
bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The committed model as the converter reads it.
moriva::Mqo committedModel() {
    // The file is Shift-JIS on disk. It is turned into UTF-8 before parsing, so names taken from
    // the parsed model compare equal to the UTF-8 literals in these tests.
    return moriva::Mqo(moriva::toUtf8FromSjis(moriva::readFile(kAssets + "/character.mqo")));
}

// One package cell's vertex buffer: planar floats (positions, colours, normals, texture
// coordinates, bone index pairs, weights).
struct Cell {
    // Both words come from the member's first 8 bytes; n is the vertex count, and the accessors
    // below derive their offsets from it.
    uint32_t sizeOfVertex = 0, n = 0;
    std::vector<float> f;

    // The 8-byte header is followed by floats up to the end of the member, which must therefore be
    // at least 8 bytes long, as the subtraction is unsigned. The bytes are copied rather than
    // pointed at, so the floats are properly aligned and the cell outlives the string it was read
    // from. The copy takes the host to be little-endian, like the data.
    explicit Cell(const std::string& member) : sizeOfVertex(word(member, 0)), n(word(member, 4)) {
        f.resize((member.size() - 8) / 4);
        std::memcpy(f.data(), member.data() + 8, f.size() * 4);
    }
    Vector position(size_t i) const { return {f[3 * i], f[3 * i + 1], f[3 * i + 2]}; }
    // Three position floats and four colour floats per vertex come before the normals, hence 7 *
    // n: with 576 vertices the normals start at float 4032. The other planes follow the same way,
    // at 10n, 12n and 14n, and the weights end at 15n, which agrees with the 15 floats per vertex
    // in the header.
    Vector normal(size_t i) const { return {f[7 * n + 3 * i], f[7 * n + 3 * i + 1], f[7 * n + 3 * i + 2]}; }
    Vector texCoord(size_t i) const { return {f[10 * n + 2 * i], f[10 * n + 2 * i + 1]}; }
    // `which` is 0 or 1, the two bones of a vertex. Bone numbers are stored as floats like the
    // rest of the buffer; whoever uses one as an index has to cast it.
    float bone(size_t i, int which) const { return f[12 * n + 2 * i + static_cast<size_t>(which)]; }
    // The share of bone 0 of the pair; bone 1 gets 1 minus this, so a single float per vertex is
    // enough.
    float weight(size_t i) const { return f[14 * n + i]; }
};

// The package of the committed character (or of the committed model with another motion),
// written by the real converter and read back with Python's zipfile.
struct Package {
    testing_support::ProgramResult result;
    // Filled by `convert` just when the converter exits with 0, so check `result.status` before
    // asking for a member.
    testing_support::ZipListing listing;

    // Throws instead of returning an empty string, so a missing member fails the test with its
    // name. The reference points into `listing` and is good for as long as the Package is.
    const std::string& member(const std::string& name) const {
        const auto* m = listing.find(name);
        if (!m) throw moriva::Error("no member " + name);
        return m->data;
    }
    // Columns are taken from 0 up to the first number with no member, so a row that does not exist
    // comes back empty rather than as an error. The cells are decoded anew at each call.
    std::vector<Cell> row(int r) const {
        std::vector<Cell> cells;
        for (int c = 0; listing.find(cellName(r, c)); ++c) cells.emplace_back(member(cellName(r, c)));
        return cells;
    }
    static std::string cellName(int r, int c) {
        return "vertex_buffer[" + std::to_string(r) + "][" + std::to_string(c) + "]";
    }
    moriva::Skeleton skeleton() const {
        return moriva::Skeleton::fromMembers(bytesOf(member("skeleton_bones")), bytesOf(member("skeleton_relations")));
    }
    moriva::MotionMatrix motion(int n) const {
        return moriva::MotionMatrix(bytesOf(member("motion_matrix[" + std::to_string(n) + "]")), false);
    }
};

// Runs the converter on the committed model with the motion file given. A failed run is returned
// as it is, with an empty listing, so that the caller can assert on the status and print the
// program's output. The check by the independent readers is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
Package convert(const TempDir& dir, const std::string& motion) {
    Package p;
    const std::string package = dir.file("test.mrv");
    p.result = testing_support::runProgram({TOMORIVA_PATH, kAssets + "/character.mqo", motion, package}, "\n");
    if (p.result.status == 0) {
        p.listing = testing_support::readZipWithPython(package);
        EXPECT_EQ(testing_support::independentReadersFault(package), "");
    }
    return p;
}

// The skinning matrix of every bone at one frame, chained from the stored A, B and C by the
// chain the player uses.
std::vector<Matrix> boneMatrices(const moriva::MotionMatrix& motion, const moriva::Skeleton& skeleton, uint32_t frame) {
    return moriva::BoneChain(skeleton).matrices(motion, frame);
}

// A vertex where the skinned shader puts it: the first bone by the weight, the second by
// the rest.
Vector skinned(const Cell& cell, size_t i, const std::vector<Matrix>& bones) {
    const Vector p = cell.position(i);
    const float w = cell.weight(i);
    const auto first = static_cast<size_t>(cell.bone(i, 0)), second = static_cast<size_t>(cell.bone(i, 1));
    // With a weight of 0.75 the result is three quarters of where the first bone takes the point
    // and one quarter of where the second does. If both numbers name the same bone the weight
    // cancels out. `at` turns a bone number outside the skeleton into an exception instead of a
    // stray read.
    return moriva::mul3(p, bones.at(first)) * w + moriva::mul3(p, bones.at(second)) * (1 - w);
}

// The body (row 0) in one frame of a motion: every vertex with the bone it follows most.
struct Posed {
    // The three vectors run in parallel: index i is the same vertex in `rest`, `at` and `bone`.
    std::vector<Vector> rest, at;
    std::vector<size_t> bone;

    // The height of the lowest vertex, y pointing up. With no vertices the starting value 1e9
    // comes back, which fails the comparisons with the ground at 0.
    float lowest() const {
        float y = 1e9f;
        for (const Vector& v : at) y = std::min(y, v.y);
        return y;
    }
    // Looks just at the vertices that follow bone b most. A bone that leads no vertex gives 1e9,
    // which would satisfy a "foot is raised" check; the walk's first case, which wants both feet
    // near 0, is what shows that each foot has vertices.
    float lowestOf(size_t b) const {
        float y = 1e9f;
        for (size_t i = 0; i < at.size(); ++i)
            if (bone[i] == b) y = std::min(y, at[i].y);
        return y;
    }
    // The plain mean of the vertices that follow b most, so it leans towards the more finely
    // modelled parts. At least one vertex has to follow b, or the division is by zero.
    Vector centreOf(size_t b) const {
        Vector sum;
        float count = 0;
        for (size_t i = 0; i < at.size(); ++i)
            if (bone[i] == b) {
                sum += at[i];
                ++count;
            }
        return sum / count;
    }
    // The farthest distance between a vertex and its partner in `from`. The two must list the same
    // vertices in the same order, which holds for any two results of `pose` on one package, as it
    // walks the cells in a fixed order.
    float largestMove(const std::vector<Vector>& from) const {
        float d = 0;
        for (size_t i = 0; i < at.size(); ++i) d = std::max(d, moriva::distance(at[i], from[i]));
        return d;
    }
};

Posed pose(const Package& p, const moriva::Skeleton& skeleton, const moriva::MotionMatrix& motion, uint32_t frame) {
    const std::vector<Matrix> bones = boneMatrices(motion, skeleton, frame);
    Posed out;
    for (const Cell& cell : p.row(0))
        for (size_t i = 0; i < cell.n; ++i) {
            out.rest.push_back(cell.position(i));
            out.at.push_back(skinned(cell, i, bones));
            // The leading bone is the one with the larger share: a weight of 0.3 leaves 0.7 to the
            // second bone, so that one is taken. An even 0.5 goes to the first.
            const float w = cell.weight(i);
            out.bone.push_back(static_cast<size_t>(cell.bone(i, w >= 0.5f ? 0 : 1)));
        }
    return out;
}

// Converts the committed character once for the whole suite, since running the converter for each
// test would repeat the same work. The tests share the result and must leave it unchanged.
class CharacterPackage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory has to exist first: `convert` writes the package into it.
        dir_ = new TempDir;
        package_ = new Package(convert(*dir_, kAssets + "/character.mkm"));
    }
    static void TearDownTestSuite() {
        delete package_;
        delete dir_;
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests below can use the
        // package's members without checking the conversion again, and the message carries the
        // converter's own output.
        ASSERT_EQ(package_->result.status, 0) << package_->result.out << package_->result.err;
        ASSERT_TRUE(package_->listing.ok) << package_->listing.error;
    }

    // A bone's number by its name in the model (the package keeps no names; its bones are
    // in the same order, which ConvertsIntoEveryKindOfMember checks).
    static size_t boneNumber(const std::string& name) {
        // The model is read and parsed at each call, so look a number up once and keep it, outside
        // the loops over vertices and frames.
        const moriva::Skeleton skeleton(committedModel());
        for (size_t b = 0; b < skeleton.bones().size(); ++b)
            if (skeleton.bones()[b]->name() == name) return b;
        throw moriva::Error("no bone " + name);
    }

    static TempDir* dir_;
    static Package* package_;
};
TempDir* CharacterPackage::dir_ = nullptr;
Package* CharacterPackage::package_ = nullptr;

}  // namespace

TEST(CharacterSources, EqualAFreshGeneration) {
#ifndef MAKECHARACTER_PATH
    // Without the generator the comparison is reported as skipped, not as passed.
    GTEST_SKIP() << "the generator is not built (it needs the PNG writer library)";
#else
    TempDir dir;
    const auto r = testing_support::runProgram({MAKECHARACTER_PATH, dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print the contents of both
    // files, two of which are binary images, when they differ.
    for (const char* name : {"character.mqo", "character.mkm", "character_face.png", "character_shirt.png"})
        EXPECT_TRUE(moriva::readFile(dir.file(name)) == moriva::readFile(kAssets + "/" + name))
            << name << " differs from a fresh generation: run makecharacter assets";
#endif
}

TEST(CharacterSources, TexturesArePowersOfTwoAndNamesAreShiftJis) {
    for (const char* name : {"character_face.png", "character_shirt.png"}) {
        const std::string png = moriva::readFile(kAssets + "/" + name);
        // A PNG's header keeps the width at byte 16 and the height at byte 20, four bytes each, so
        // the file has to reach byte 24 before they can be read.
        ASSERT_GT(png.size(), 24u);
        // PNG stores its numbers with the high byte first, the reverse of the package members that
        // `word` reads: 00 00 01 00 is 256 here.
        auto bigEndian = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 |
                   static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8 | static_cast<uint8_t>(png[at + 3]);
        };
        EXPECT_TRUE(isPowerOfTwo(bigEndian(16)) && isPowerOfTwo(bigEndian(20))) << name;
    }
    // "頭" in code page 932 is 93 AA; the file holds no UTF-8 for it (E9 A0 AD).
    const std::string model = moriva::readFile(kAssets + "/character.mqo");
    EXPECT_NE(model.find("\"sdef:\x93\xaa\""), std::string::npos);
    EXPECT_EQ(model.find("\xe9\xa0\xad"), std::string::npos);
    EXPECT_NE(committedModel().objects().size(), 0u);
}

TEST_F(CharacterPackage, ConvertsIntoEveryKindOfMember) {
    const std::string& out = package_->result.out;
    EXPECT_NE(out.find("skeleton generating...ok\n"), std::string::npos) << out;
    // The whole block is matched as one string, so the order of the motions and the absence of
    // other output between them are checked along with the numbers.
    EXPECT_NE(out.find("motion matrix list extracting...\n"
                       "motionMatrix[0] boneLength=17 frameLength90\n"
                       "motionMatrix[1] boneLength=17 frameLength60\n"
                       "motionMatrix[2] boneLength=17 frameLength60\n"
                       "motionMatrix[3] boneLength=17 frameLength40\n"
                       "motionMatrix[4] boneLength=17 frameLength60\n"
                       "ok\n"),
              std::string::npos)
        << out;
    // The blink has keys at 0, 3, 4 and 7; the converter blends the frames between.
    const struct {
        // Each blended frame starts from the frame just before it, itself possibly a blend, and
        // goes towards the next key. Frame 1 lies 1/3 of the way from key 0 to key 3; frame 2 then
        // lies half of the way from frame 1 to key 3, which makes 1/3 + 2/3 * 1/2 = 2/3 of the
        // whole. Frames 5 and 6 repeat this between keys 4 and 7.
        int column, from, to;
        const char* t;
    } blends[] = {{1, 0, 3, "0.333333"}, {2, 1, 3, "0.500000"}, {5, 4, 7, "0.333333"}, {6, 5, 7, "0.500000"}};
    for (const auto& b : blends) {
        const std::string line = moriva::format(
            "vertexBuffer[2][%d] sizeOfVertex=15 vertexLength=576 lerp(vertexBuffer[2][%d], vertexBuffer[2][%d], %s)\n",
            b.column, b.from, b.to, b.t);
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }

    // Row 0: face, shirt, everything untextured; row 1: hat and flower; row 2: 8 blink frames.
    std::vector<std::string> expected;
    const int columns[] = {3, 2, 8};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < columns[r]; ++c) {
            // A texture is expected beside each vertex buffer, the untextured cell [0][2]
            // included. That makes 13 cells and 26 members, and 33 with the two skeleton members
            // and the five motions.
            expected.push_back(Package::cellName(r, c));
            expected.push_back("texture[" + std::to_string(r) + "][" + std::to_string(c) + "]");
        }
    expected.insert(expected.end(), {"skeleton_bones", "skeleton_relations"});
    // The same lengths that the converter printed above, compared further down with the stored
    // matrices.
    const int frames[] = {90, 60, 60, 40, 60};
    for (int n = 0; n < 5; ++n) expected.push_back("motion_matrix[" + std::to_string(n) + "]");
    std::vector<std::string> names;
    for (const auto& m : package_->listing.members) names.push_back(m.name);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    // Comparing the sorted lists as wholes catches a surplus or doubled member as well as a
    // missing one.
    EXPECT_EQ(names, expected);

    for (const auto& m : package_->listing.members) {
        // Method 8 is deflate in the zip format; a member that was merely stored would have 0.
        EXPECT_EQ(m.compressType, 8) << m.name;
        // A texture member begins with its two sides as little-endian words, and both must be
        // powers of two.
        if (m.name.rfind("texture", 0) == 0) {
            EXPECT_TRUE(isPowerOfTwo(word(m.data, 0)) && isPowerOfTwo(word(m.data, 4))) << m.name;
        }
        if (m.name.rfind("vertex_buffer", 0) == 0) {
            // 15 floats per vertex: 3 position, 4 colour, 3 normal, 2 texture coordinates, 2 bone
            // numbers and 1 weight. The offsets in `Cell` rest on this layout.
            EXPECT_EQ(word(m.data, 0), 15u) << m.name;
        }
    }
    EXPECT_EQ(word(package_->member("texture[0][0]"), 0), 256u);
    EXPECT_EQ(word(package_->member("texture[0][1]"), 0), 128u);
    // Every frame of the blink has the same vertex count.
    for (const Cell& cell : package_->row(2)) EXPECT_EQ(cell.n, 576u);

    // 17 bones in the order of the model's skeleton, 16 relations.
    const moriva::Skeleton model(committedModel());
    // Equal bytes mean the same bones in the same order, and this is what lets `boneNumber` look a
    // name up in the model and use the number on the package's vertices.
    EXPECT_EQ(bytesOf(package_->member("skeleton_bones")), testing_support::memberBytes(model.bonesData()));
    // Two bytes per relation, 32 in all. 17 bones hanging from a single root need 16 links.
    EXPECT_EQ(package_->member("skeleton_relations").size(), 16u * 2);
    for (int n = 0; n < 5; ++n) {
        const moriva::MotionMatrix motion = package_->motion(n);
        EXPECT_EQ(motion.boneLength(), 17u);
        EXPECT_EQ(motion.frameLength(), static_cast<uint32_t>(frames[n]));
    }
}

// `skinned` casts the bone numbers to an index, which cuts off any fraction: a 2.5 left by
// blending two frames would quietly become bone 2. The checks are ASSERTs so that a broken buffer
// stops at its first bad vertex instead of reporting thousands.
TEST_F(CharacterPackage, EveryVertexIsBoundToWholeBoneNumbers) {
    const size_t head = boneNumber("頭");
    for (int r = 0; r < 3; ++r)
        for (const Cell& cell : package_->row(r))
            for (size_t i = 0; i < cell.n; ++i) {
                for (int which = 0; which < 2; ++which) {
                    const float b = cell.bone(i, which);
                    ASSERT_TRUE(b == std::floor(b) && b >= 0 && b < 17) << "row " << r << " vertex " << i << ": " << b;
                }
                // Within 0 and 1 neither bone's share, w or 1 - w, can be negative.
                const float w = cell.weight(i);
                ASSERT_TRUE(w >= 0 && w <= 1) << "row " << r << " vertex " << i << ": weight " << w;
                const Vector n = cell.normal(i);
                ASSERT_NEAR(moriva::length(n), 1, 1e-4) << "row " << r << " vertex " << i;
                const Vector uv = cell.texCoord(i);
                ASSERT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) << "row " << r << " vertex " << i;
                // The items and the eyelids go with the head (blended frames too).
                if (r > 0) {
                    ASSERT_TRUE(cell.bone(i, 0) == head && cell.bone(i, 1) == head) << "row " << r;
                }
            }
}

TEST_F(CharacterPackage, TracksFollowTheSkeletonAndShareTheirKeyFrames) {
    const moriva::Skeleton skeleton(committedModel());
    const moriva::Mkm mkm(moriva::toUtf8FromSjis(moriva::readFile(kAssets + "/character.mkm")));
    const char* names[] = {"待機", "手を振る", "足踏み", "ジャンプ", "着地"};
    // Fatal, since the loop below indexes the motions by number.
    ASSERT_EQ(mkm.motions().size(), 5u);
    for (size_t n = 0; n < 5; ++n) {
        const moriva::MkmMotion& m = mkm.motions()[n];
        EXPECT_EQ(m.name, names[n]);
        EXPECT_TRUE(m.endframe >= 30 && m.endframe <= 90) << m.name;
        // Fatal for the same reason: the tracks are matched with the skeleton's bones by index
        // further down.
        ASSERT_EQ(m.quaternionTracks.size(), skeleton.bones().size()) << m.name;
        // The first bone's key frames serve as the pattern; the location track and the other
        // bones' tracks are held to the same frames in the same order.
        std::vector<int32_t> keyFrames;
        for (const auto& k : m.quaternionTracks[0].keys) keyFrames.push_back(k.frame);
        // Generic because the location track and the rotation tracks differ in type; both have
        // `keys` with a `frame`.
        auto framesOf = [](const auto& track) {
            std::vector<int32_t> frames;
            for (const auto& k : track.keys) frames.push_back(k.frame);
            return frames;
        };
        EXPECT_EQ(framesOf(m.vectorTrack), keyFrames) << m.name;
        for (size_t b = 0; b < m.quaternionTracks.size(); ++b) {
            EXPECT_EQ(m.quaternionTracks[b].name, skeleton.bones()[b]->name()) << m.name << " track " << b;
            EXPECT_EQ(framesOf(m.quaternionTracks[b]), keyFrames) << m.name << " track " << b;
        }
    }
}

TEST(CharacterRestKeys, LeaveEveryVertexWhereItWasModelled) {
    // The committed model with a motion of rest keys (each bone's rotation into its
    // parent's frame, the root's location its head): skinned, nothing moves.
    TempDir dir;
    const moriva::Skeleton skeleton(committedModel());
    moriva::MkmMotion rest = testing_support::restMotion(skeleton);
    // The writer puts the tracks in the order of their indices.
    for (size_t b = 0; b < rest.quaternionTracks.size(); ++b)
        rest.quaternionTracks[b].index = static_cast<int32_t>(b + 1);
    // The rest motion goes through a real file, so the test covers the motion writer and the
    // converter's reader as well as the skinning.
    moriva::writeFileReplacing(dir.file("rest.mkm"), moriva::toString(moriva::Mkm({rest})));
    const Package p = convert(dir, dir.file("rest.mkm"));
    ASSERT_EQ(p.result.status, 0) << p.result.out << p.result.err;
    ASSERT_TRUE(p.listing.ok) << p.listing.error;
    // Taken from the package, not from the model in memory, so the bones and the motion both have
    // been through the converter.
    const moriva::Skeleton stored = p.skeleton();
    const moriva::MotionMatrix motion = p.motion(0);
    for (uint32_t frame = 0; frame < motion.frameLength(); ++frame) {
        const std::vector<Matrix> bones = boneMatrices(motion, stored, frame);
        // Counts the vertices checked in this frame. `row` returns nothing for a row that is
        // missing, and the loops would then pass without comparing anything; the lower bound of
        // 20000 rules that out.
        size_t count = 0;
        for (int r = 0; r < 3; ++r)
            for (const Cell& cell : p.row(r))
                for (size_t i = 0; i < cell.n; ++i, ++count)
                    ASSERT_LT(moriva::distance(skinned(cell, i, bones), cell.position(i)), 1e-3f)
                        << "row " << r << " vertex " << i << " frame " << frame;
        EXPECT_GT(count, 20000u);
    }
}

TEST_F(CharacterPackage, MotionsPoseTheFigureAsIntended) {
    const moriva::Skeleton skeleton = package_->skeleton();
    std::vector<moriva::MotionMatrix> motions;
    for (int n = 0; n < 5; ++n) motions.push_back(package_->motion(n));
    // Skins the whole body at each call, reading the cells from the package again, so a pose
    // needed more than once is worth keeping, as `rest` is.
    auto at = [&](int n, uint32_t frame) { return pose(*package_, skeleton, motions[static_cast<size_t>(n)], frame); };
    const Posed rest = at(0, 0);  // the idle starts in the rest pose (checked below)
    const Vector hipsAtRest = skeleton.bones()[0]->head();
    // Where the first bone's head is in a frame, found by moving its rest position with that
    // bone's matrix. The jump and landing cases compare its height with the rest height to tell
    // how deep the crouch is.
    auto hips = [&](int n, uint32_t frame) {
        return moriva::mul3(hipsAtRest, boneMatrices(motions[static_cast<size_t>(n)], skeleton, frame)[0]);
    };
    const size_t leftFoot = boneNumber("足[L]"), rightFoot = boneNumber("足[R]");
    const size_t leftHand = boneNumber("手[L]"), rightHand = boneNumber("手[R]");
    // How far the lowest vertex may be from the floor, in model units, at the frames picked below.
    constexpr float kGround = 0.05f;

    // One moment of one motion and what has to hold there. The checks capture this test's locals
    // by reference, which is sound as long as the cases stay inside the test.
    struct Case {
        const char* what;
        int motion;
        uint32_t frame;
        std::function<void(const Posed&)> check;
    };
    const std::vector<Case> cases = {
        {"idle starts as modelled", 0, 0, [&](const Posed& p) { EXPECT_LT(p.largestMove(p.rest), 1e-3f); }},
        {"idle breathes in, feet down", 0, 45,
         [&](const Posed& p) {
             // A figure that stood still would pass the floor check on its own, so some vertex
             // must have moved by more than half a unit.
             EXPECT_GT(p.largestMove(p.rest), 0.5f);
             EXPECT_NEAR(p.lowest(), 0, kGround);
         }},
        {"wave: right hand up beside the head, left hand down", 1, 0,
         [&](const Posed& p) {
             // The figure's right side is at negative x, so "beside the head" means less than -12,
             // and swinging further out in the next case means a smaller x still.
             const Vector right = p.centreOf(rightHand), left = p.centreOf(leftHand);
             EXPECT_GT(right.y, 62) << "head centre at 66";
             EXPECT_LT(right.x, -12) << "beside the head (half width 12)";
             EXPECT_LT(left.y, 35);
             EXPECT_NEAR(p.lowest(), 0, kGround);
         }},
        {"wave: the hand swings out and back", 1, 10,
         [&](const Posed& p) { EXPECT_LT(p.centreOf(rightHand).x, at(1, 0).centreOf(rightHand).x - 3); }},
        {"walk starts with both feet down", 2, 0,
         [&](const Posed& p) {
             EXPECT_NEAR(p.lowestOf(leftFoot), 0, kGround);
             EXPECT_NEAR(p.lowestOf(rightFoot), 0, kGround);
         }},
        {"walk: left knee up, right foot down", 2, 15,
         [&](const Posed& p) {
             // Checking the feet apart matters here: `lowest` alone would be satisfied by the
             // standing foot and say nothing of the raised one.
             EXPECT_GT(p.lowestOf(leftFoot), 3);
             EXPECT_NEAR(p.lowestOf(rightFoot), 0, kGround);
         }},
        {"walk: right knee up", 2, 45, [&](const Posed& p) { EXPECT_GT(p.lowestOf(rightFoot), 3); }},
        {"jump starts crouching, feet down", 3, 0,
         [&](const Posed& p) {
             // The hips must already be a little below rest at frame 0; the deep crouch at frame
             // 10 asks for more than 5 units.
             EXPECT_LT(hips(3, 0).y, hipsAtRest.y - 0.5f);
             EXPECT_NEAR(p.lowest(), 0, kGround);
         }},
        {"jump: deep crouch", 3, 10,
         [&](const Posed& p) {
             EXPECT_LT(hips(3, 10).y, hipsAtRest.y - 5);
             EXPECT_NEAR(p.lowest(), 0, kGround);
         }},
        {"jump: on the toes", 3, 16, [&](const Posed& p) { EXPECT_NEAR(p.lowest(), 0, kGround); }},
        {"jump ends high in the air", 3, 39, [&](const Posed& p) { EXPECT_GT(p.lowest(), 15); }},
        {"landing starts where the jump ends", 4, 0,
         [&](const Posed& p) {
             // The jump has 40 frames, so 39 is its last. The landing's first frame must match it
             // vertex by vertex, or the figure would jerk when one motion follows the other.
             EXPECT_GT(p.lowest(), 15);
             EXPECT_LT(p.largestMove(at(3, 39).at), 1e-3f);
         }},
        {"landing: toes reach the ground", 4, 12, [&](const Posed& p) { EXPECT_NEAR(p.lowest(), 0, kGround); }},
        {"landing: crouch", 4, 18,
         [&](const Posed& p) {
             EXPECT_LT(hips(4, 18).y, hipsAtRest.y - 5);
             EXPECT_NEAR(p.lowest(), 0, kGround);
         }},
        {"landing ends standing as modelled", 4, 59,
         [&](const Posed& p) { EXPECT_LT(p.largestMove(rest.rest), 1e-3f); }},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure inside its check, which would otherwise show
        // just the line of the lambda.
        SCOPED_TRACE(c.what);
        c.check(at(c.motion, c.frame));
    }

    // Between their keys the grounded motions neither sink into the floor nor float off it.
    for (int n : {0, 1, 2}) {
        for (uint32_t frame = 0; frame < motions[static_cast<size_t>(n)].frameLength(); ++frame) {
            const float lowest = at(n, frame).lowest();
            // The bound of 0.3 is wider than kGround because it has to hold in all 210 frames of
            // the three motions, not just at picked ones. An EXPECT in the loop lists each frame
            // that fails.
            EXPECT_TRUE(lowest > -0.3f && lowest < 0.3f) << "motion " << n << " frame " << frame << ": " << lowest;
        }
    }
}
