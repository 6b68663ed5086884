// Bones from triangles, relations from coinciding points and lines, the depth-first order,
// the two package members and the player's rebuild from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/error.h"
#include "model/skeleton.h"
#include "rig.h"

using namespace moriva;
using testing_support::errorOf;
using testing_support::memberBytes;
using testing_support::addFace;
using testing_support::addVertex;
using testing_support::FakeMqo;

namespace {

// Compares the printed text, so two vectors count as equal when their coordinates agree to the
// digits toString prints, and a failure shows the coordinates themselves.
void expectVector(const Vector& actual, const Vector& expected) {
    EXPECT_EQ(toString(actual), toString(expected));
}

// A bone from its three roles, built the way the model gives them (corner order a, b, c).
Bone bone(const std::string& name, Vector head, Vector tail, Vector side) { return Bone(name, head, tail, side); }

// A chain of three bones along y, each tail the next head: root (0..10), middle (10..20),
// leaf (20..30); their side points sit at x = 1 beside each head.
std::vector<Bone> chain() {
    // The touching points are written with identical values because relations need exact
    // coincidence. Each bone is 10 long with its side point 1 from the head, so the roles can be
    // told from the lengths.
    return {bone("root", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0)),
            bone("middle", Vector(0, 10, 0), Vector(0, 20, 0), Vector(1, 10, 0)),
            bone("leaf", Vector(0, 20, 0), Vector(0, 30, 0), Vector(1, 20, 0))};
}

}  // namespace

// The roles are read from the triangle's edges. Head to side is 1, head to tail is 10 and side to
// tail is about 10.05, so the head is the corner opposite the longest edge, the tail the far end
// of the middle edge, and the side the far end of the shortest.
TEST(Bone, RolesComeFromEdgeLengthsWhateverTheCornerOrder) {
    const Vector h(0, 0, 0), t(0, 10, 0), s(1, 0, 0);
    // These are the six permutations of three corners, so no role can depend on a corner's
    // position in the list.
    const Vector orders[][3] = {{h, t, s}, {t, s, h}, {s, h, t}, {s, t, h}, {t, h, s}, {h, s, t}};
    for (const auto& o : orders) {
        const Bone b("b", o[0], o[1], o[2]);
        expectVector(b.head(), h);
        expectVector(b.tail(), t);
        expectVector(b.side(), s);
    }
    // The player's nine floats of a stored bone give the same roles back.
    const Bone stored(0, 0, 0, 0, 10, 0, 1, 0, 0);
    // The text holds the head, tail and side in that order with six decimals, and two spaces
    // between points. It carries no name, which lets later tests compare named and nameless
    // skeletons as text.
    EXPECT_EQ(toString(stored), "0.000000 0.000000 0.000000  0.000000 10.000000 0.000000  1.000000 0.000000 0.000000");
    EXPECT_EQ(stored.name(), "");
    EXPECT_EQ(stored.sourceName(), "");
}

// A "[]" in the material name becomes "[L]" or "[R]" by the sign of x at the first corner passed
// in, whichever role that corner turns out to have. The untouched material name stays available as
// sourceName.
TEST(Bone, MirroredNamesFollowTheFirstVertex) {
    struct Case {
        const char* material;
        float x;
        const char* name;
    };
    // Zero counts as left. NaN falls to the right because a comparison such as x >= 0 is false for
    // it. Every "[]" in a name is filled in, and a name without one is kept whatever its x.
    const Case cases[] = {
        {"arm[]", 2, "arm[L]"},  {"arm[]", -2, "arm[R]"},    {"arm[]", 0, "arm[L]"},
        {"arm[]", NAN, "arm[R]"}, {"[]a[]", 1, "[L]a[L]"}, {"hand", -1, "hand"},
    };
    for (const Case& c : cases) {
        // The first corner carries c.x and decides the name; the other two only complete the
        // triangle.
        const Bone b(c.material, Vector(c.x, 0, 0), Vector(c.x, 10, 0), Vector(c.x + 1, 0, 0));
        EXPECT_EQ(b.name(), c.name) << c.material << " " << c.x;
        EXPECT_EQ(b.sourceName(), c.material);
    }
}

// A bone is the child of another when its head lies on the other's tail, or when a line runs
// between those two points.
TEST(Skeleton, CoincidingPointsOrALineMakeTheRelation) {
    const Bone parent = bone("p", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0));
    const Bone child = bone("c", Vector(0, 10, 0), Vector(0, 20, 0), Vector(1, 10, 0));
    // The head is 0.001 away from the parent's tail. Even that small gap breaks the relation, so
    // coincidence has no tolerance of this size.
    const Bone moved = bone("c", Vector(0, 10.001f, 0), Vector(0, 20, 0), Vector(1, 10, 0));

    const Skeleton touching({parent, child}, {});
    ASSERT_EQ(touching.relations().size(), 1u);
    EXPECT_EQ(toString(*touching.relations()[0]), "PARENT_CHILD  " + toString(parent) + "  ----  " + toString(child));
    // parentOf answers with the skeleton's own bone object, hence the comparison of addresses; the
    // root has no parent and gives null.
    EXPECT_EQ(touching.parentOf(*touching.bones()[1]), touching.bones()[0]);
    EXPECT_EQ(touching.parentOf(*touching.bones()[0]), nullptr);
    // The bones passed here are the test's own objects, not the skeleton's, so the pair is matched
    // by content. The child may come first: the order of the two arguments does not matter.
    EXPECT_FALSE(touching.relationIsLine(child, parent));

    // The number in the message is the bone's position in the list handed in, since no depth-first
    // order exists when a bone cannot be reached.
    EXPECT_EQ(errorOf([&] { Skeleton({parent, moved}, {}); }), "bone error: no relation reaches bone 1 \"c\"");

    // A line joins the two points in either direction.
    for (const LineRelation& line : {LineRelation(Vector(0, 10, 0), Vector(0, 10.001f, 0)),
                                     LineRelation(Vector(0, 10.001f, 0), Vector(0, 10, 0))}) {
        // The line spans exactly the 0.001 gap that made the same two bones fail above.
        const Skeleton joined({parent, moved}, {line});
        ASSERT_EQ(joined.relations().size(), 1u);
        EXPECT_TRUE(joined.relations()[0]->isLine());
        // The kind and its two trailing spaces take 19 characters, so the cut leaves out both
        // bones' coordinates.
        EXPECT_EQ(toString(*joined.relations()[0]).substr(0, 19), "PARENT_LINE_CHILD  ");
        EXPECT_TRUE(joined.relationIsLine(moved, parent));
    }
}

// Bones are stored depth first from the root, so both listings give the same bone data. The
// relation bytes are parent and child index pairs into that stored order, but the pairs keep the
// order in which the listing yields them.
TEST(Skeleton, ChainsListedRootFirstAndLeafFirst) {
    struct Case {
        const char* name;
        std::vector<int> listing;  // positions in chain(), in the order given
        std::vector<uint8_t> relations;
    };
    // Leaf first lists the middle bone before the root, so the pair middle to leaf (1, 2) comes
    // ahead of root to middle (0, 1).
    const Case cases[] = {{"root first", {0, 1, 2}, {0, 1, 1, 2}}, {"leaf first", {2, 1, 0}, {1, 2, 0, 1}}};
    const std::vector<uint32_t> expectedBones = Skeleton(chain(), {}).bonesData();
    for (const Case& c : cases) {
        std::vector<Bone> bones;
        for (const int i : c.listing) bones.push_back(chain()[static_cast<size_t>(i)]);
        const Skeleton skeleton(bones, {});
        EXPECT_EQ(skeleton.bonesData(), expectedBones) << c.name;
        // Three bones of nine 32-bit floats each: 3 * 9 * 4 = 108 bytes.
        EXPECT_EQ(memberBytes(skeleton.bonesData()).size(), 108u);
        EXPECT_EQ(skeleton.relationsData(), c.relations) << c.name;
        EXPECT_EQ(skeleton.bones()[0]->name(), "root");
        EXPECT_EQ(&skeleton.root(), skeleton.bones()[0]);
        EXPECT_EQ(skeleton.parentIndex(2), 1u);
        EXPECT_EQ(skeleton.parentIndex(1), 0u);
        EXPECT_TRUE(skeleton.isRoot(0));
        EXPECT_FALSE(skeleton.isRoot(1));
    }
    // The first words: the root's head and tail as IEEE singles.
    const float ten = 10;
    uint32_t tenBits;
    // Copying the bytes gives the bit pattern of the float; a cast would give the integer 10
    // instead.
    std::memcpy(&tenBits, &ten, 4);
    // Words 0 to 2 are the head and 3 to 5 the tail, so the only non-zero one is word 4, the
    // tail's y.
    EXPECT_EQ(std::vector<uint32_t>(expectedBones.begin(), expectedBones.begin() + 6),
              (std::vector<uint32_t>{0, 0, 0, 0, tenBits, 0}));
}

TEST(Skeleton, DepthFirstOrderVisitsChildrenInRelationOrder) {
    // root with two arms; the left arm has a hand hung on a line. Given hand first.
    const Bone root = bone("root", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0));
    const Bone left = bone("left", Vector(0, 10, 0), Vector(10, 10, 0), Vector(0, 11, 0));
    const Bone right = bone("right", Vector(0, 10, 0), Vector(-10, 10, 0), Vector(0, 11, 0));
    const Bone hand = bone("hand", Vector(12, 10, 0), Vector(15, 10, 0), Vector(12, 10.5f, 0));
    // The left arm ends at x = 10 and the hand starts at x = 12, so without this line the hand
    // would be out of reach.
    const Skeleton skeleton({hand, right, root, left}, {LineRelation(Vector(10, 10, 0), Vector(12, 10, 0))});
    std::vector<std::string> names;
    for (const _Bone* b : skeleton.bones()) names.push_back(b->name());
    // The right arm precedes the left because it was listed first, and the hand follows directly
    // on its parent, the left arm.
    EXPECT_EQ(names, (std::vector<std::string>{"root", "right", "left", "hand"}));
    EXPECT_EQ(skeleton.relationsData(), (std::vector<uint8_t>{0, 1, 0, 2, 2, 3}));
    EXPECT_EQ(skeleton.parentIndex(3), 2u);
    // The printed form is one line for each bone, a blank line, then one "parent child" index pair
    // per line, all ended by CR LF.
    EXPECT_EQ(toString(skeleton), toString(root) + "\r\n" + toString(right) + "\r\n" + toString(left) + "\r\n" +
                                      toString(hand) + "\r\n\r\n0 1\r\n0 2\r\n2 3\r\n");

    // The player rebuilds the same order and the same members from the stored ones.
    const Skeleton rebuilt = Skeleton::fromMembers(memberBytes(skeleton.bonesData()), skeleton.relationsData());
    EXPECT_EQ(rebuilt.bonesData(), skeleton.bonesData());
    EXPECT_EQ(rebuilt.relationsData(), skeleton.relationsData());
    // The members store no flag for lines. The rebuilt relation counts as one because the left
    // arm's tail and the hand's head do not coincide, while root and right arm touch.
    EXPECT_TRUE(rebuilt.relationIsLine(*rebuilt.bones()[2], *rebuilt.bones()[3]));
    EXPECT_FALSE(rebuilt.relationIsLine(*rebuilt.bones()[0], *rebuilt.bones()[1]));
    // Names are not part of the members, so a rebuilt bone has an empty one.
    EXPECT_EQ(rebuilt.bones()[0]->name(), "");
}

TEST(Skeleton, PlayerRebuildOfALeafFirstChainKeepsTheBoneOrder) {
    std::vector<Bone> bones = chain();
    // Swapping the ends of the chain lists it leaf, middle, root.
    std::swap(bones[0], bones[2]);
    const Skeleton stored(bones, {});
    const Skeleton rebuilt(stored.bonesData(), stored.relationsData());
    EXPECT_EQ(rebuilt.bonesData(), stored.bonesData());
    // Relations are found again in bone order, so the relation list itself may read
    // differently; the tree it describes is the same.
    EXPECT_EQ(rebuilt.relationsData(), (std::vector<uint8_t>{0, 1, 1, 2}));
    // Only the text before the blank line, the bones, is compared: the relation pairs after it are
    // in a different order in the two skeletons.
    EXPECT_EQ(toString(rebuilt).substr(0, toString(rebuilt).find("\r\n\r\n")),
              toString(stored).substr(0, toString(stored).find("\r\n\r\n")));
}

TEST(Skeleton, BonesStartingWhereTheRootStartsHangFromIt) {
    // Hips and spine start at one point; the hips come first and are the root, the spine
    // becomes the hips' last child. The thigh is the hips' child by its tail.
    const Bone spine = bone("spine", Vector(0, 0, 0), Vector(0, 10, 0), Vector(0, 0, 1));
    const Bone hips = bone("hips", Vector(0, 0, 0), Vector(0, -5, 0), Vector(0, 0, 1));
    const Bone thigh = bone("thigh", Vector(0, -5, 0), Vector(3, -15, 0), Vector(0, -5, 1));
    const Bone neck = bone("neck", Vector(0, 10, 0), Vector(0, 13, 0), Vector(0, 10, 1));
    // The root is found by climbing from the first bone listed. That is the thigh, whose parent is
    // the hips, so the hips become the root although the spine is listed before them.
    const Skeleton skeleton({thigh, spine, neck, hips}, {});
    std::vector<std::string> names;
    for (const _Bone* b : skeleton.bones()) names.push_back(b->name());
    EXPECT_EQ(names, (std::vector<std::string>{"hips", "thigh", "spine", "neck"}));
    // The pairs are spine to neck, hips to thigh and last hips to spine. The last one comes from
    // the shared starting point and is added after the ordinary relations, which puts the spine
    // behind the thigh.
    EXPECT_EQ(skeleton.relationsData(), (std::vector<uint8_t>{2, 3, 0, 1, 0, 2}));
    // The two heads coincide, so this relation is not a line even though the spine does not start
    // at the hips' tail.
    EXPECT_FALSE(skeleton.relationIsLine(hips, spine));
    // The player's rebuild keeps that order.
    EXPECT_EQ(Skeleton(skeleton.bonesData(), skeleton.relationsData()).bonesData(), skeleton.bonesData());

    // A bone that starts anywhere else still has no parent. (One that starts where a
    // non-root bone starts shares that bone's parent anyway.)
    const Bone stray = bone("stray", Vector(0, 0.5f, 0), Vector(5, 10, 0), Vector(0, 0.5f, 1));
    EXPECT_EQ(errorOf([&] { Skeleton({hips, thigh, stray}, {}); }), "bone error: no relation reaches bone 2 \"stray\"");
}

// Triangles become bones named by their material and two-cornered faces become lines. The faces
// are deliberately mixed, with a line before the root it starts from, so nothing may rely on their
// order.
TEST(Skeleton, FromTheModelsBoneObject) {
    FakeMqo mqo;
    const int32_t arm = mqo.material("arm[]");
    const int32_t body = mqo.material("body");
    mqo.object("sdef:skin");
    mqo.object("bone");  // too short a name for a bone object ("bone:" is the prefix)
    // The reference is used after another object is added below, so FakeMqo has to keep earlier
    // objects in place.
    auto& bones = mqo.object("bone:human");
    mqo.object("bone:second");  // only the first bone object counts
    const int32_t o = addVertex(bones, 0, 0, 0), t = addVertex(bones, 0, 10, 0), s = addVertex(bones, 1, 0, 0);
    const int32_t r0 = addVertex(bones, -1, 10, 0), r1 = addVertex(bones, -6, 10, 0), r2 = addVertex(bones, -1, 11, 0);
    const int32_t l0 = addVertex(bones, 2, 10, 0), l1 = addVertex(bones, 7, 10, 0), l2 = addVertex(bones, 2, 11, 0);
    addFace(bones, {r0, r1, r2}, arm);     // right arm, its head at x = -1
    addFace(bones, {t, r0}, 0);            // line root tail -> right arm head
    addFace(bones, {o, t, s}, body);       // root
    addFace(bones, {o, t, s, r0}, body);   // a quad: ignored
    // The first corner, x = 7, only picks the suffix. The head is still l0, since the edge lengths
    // are 5 to l1 and 1 to l2.
    addFace(bones, {l1, l0, l2}, arm);     // left arm, first vertex x = 7
    addFace(bones, {l0, t}, 0);            // line, reversed

    const Skeleton skeleton(mqo);
    ASSERT_EQ(skeleton.bones().size(), 3u);
    EXPECT_EQ(skeleton.bones()[0]->name(), "body");
    EXPECT_EQ(skeleton.bones()[1]->name(), "arm[R]");
    EXPECT_EQ(skeleton.bones()[2]->name(), "arm[L]");
    EXPECT_EQ(skeleton.bones()[2]->sourceName(), "arm[]");
    expectVector(skeleton.bones()[2]->head(), Vector(2, 10, 0));
    EXPECT_EQ(skeleton.relationsData(), (std::vector<uint8_t>{0, 1, 0, 2}));
    EXPECT_TRUE(skeleton.relations()[1]->isLine());
}

TEST(Skeleton, ModelsThatGiveNoSkeleton) {
    struct Case {
        const char* name;
        std::function<void(FakeMqo&)> build;
        const char* error;
    };
    const Case cases[] = {
        {"no bone object", [](FakeMqo& m) { m.object("bones"); },
         "the model has no bone object (an object named \"bone:...\")"},
        {"lines only",
         [](FakeMqo& m) {
             auto& b = m.object("bone:x");
             // There is no material in this model, yet the error is about the absent triangle: a
             // line's material index is not checked.
             addFace(b, {addVertex(b, 0, 0, 0), addVertex(b, 1, 0, 0)}, 0);
         },
         "bone object \"bone:x\" has no triangle, so the skeleton has no bones"},
        {"vertex index past the list",
         [](FakeMqo& m) {
             // With a material present, the vertex index is the only thing wrong with the face.
             m.material("a");
             auto& b = m.object("bone:x");
             // Two vertices make 0 and 1 the valid indices, so 2 is the first one past the end.
             addFace(b, {addVertex(b, 0, 0, 0), addVertex(b, 0, 1, 0), 2}, 0);
         },
         "bone object \"bone:x\": face 0 uses vertex 2 of 2"},
        {"negative vertex index of a line",
         [](FakeMqo& m) {
             auto& b = m.object("bone:x");
             addFace(b, {-1, addVertex(b, 0, 1, 0)}, 0);
         },
         "bone object \"bone:x\": face 0 uses vertex -1 of 1"},
        {"material index past the list",
         [](FakeMqo& m) {
             auto& b = m.object("bone:x");
             // The vertices are all valid here; material 0 fails because the model has no
             // materials at all.
             addFace(b, {addVertex(b, 0, 0, 0), addVertex(b, 0, 1, 0), addVertex(b, 1, 0, 0)}, 0);
         },
         "bone object \"bone:x\": face 0 uses material 0 of 0"},
    };
    for (const Case& c : cases) {
        FakeMqo mqo;
        c.build(mqo);
        // The braces matter: Skeleton(mqo); as a statement would declare a new variable called mqo
        // instead of building a skeleton from the model.
        EXPECT_EQ(errorOf([&] { Skeleton{mqo}; }), c.error) << c.name;
    }
}

TEST(Skeleton, BoneListsThatAreNoTree) {
    const Bone a = bone("a", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0));
    const Bone b = bone("b", Vector(0, 10, 0), Vector(0, 0, 0), Vector(1, 10, 0));  // back to a's head
    const Bone c = bone("c", Vector(50, 0, 0), Vector(50, 10, 0), Vector(51, 0, 0));
    const Bone d = bone("d", Vector(0, 10, 0), Vector(0, 20, 0), Vector(1, 10, 0));
    const Bone e = bone("e", Vector(0, 10.5f, 0), Vector(0, 20, 0), Vector(1, 10.5f, 0));
    const Bone far = bone("far", Vector(50, 10, 0), Vector(50, 20, 0), Vector(51, 10, 0));  // c's child
    const LineRelation aToE(Vector(0, 10, 0), Vector(0, 10.5f, 0));
    std::vector<Bone> tooMany;
    // Indices are stored in one byte, 0 to 255, so 256 bones fit and this list has one too many.
    for (int i = 0; i < 257; ++i)
        tooMany.push_back(bone("n", Vector(0, float(i), 0), Vector(0, float(i + 1), 0), Vector(1, float(i), 0)));
    struct Case {
        const char* name;
        std::vector<Bone> bones;
        std::vector<LineRelation> lines;
        const char* error;
    };
    // Whichever bone is listed first settles the root. With c first, c and far form the tree and a
    // and d are left over, although they are related to each other.
    const Case cases[] = {
        {"a bone out of reach", {a, d, c}, {}, "bone error: no relation reaches bone 2 \"c\""},
        {"every bone out of reach is named", {c, a, d, far}, {},
         "bone error: no relation reaches bone 1 \"a\", bone 2 \"d\""},
        {"a cycle above bone 0", {a, b, c}, {}, "the bone relations form a cycle"},
        // Two lines make e a child of a twice; with c out of reach the number of bones
        // visited would still match.
        {"a bone reached twice", {a, e, c}, {aToE, aToE}, "bone error"},
        {"no bones", {}, {}, "the skeleton has no bones"},
        {"more than a byte can number", tooMany, {}, "a skeleton of 257 bones has more than 256"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { Skeleton(c.bones, c.lines); }), c.error) << c.name;

    const Skeleton skeleton({a, d}, {});
    // This bone equals a in name and in all three points, yet indexOf refuses it, because it looks
    // for the skeleton's own object and not for an equal one.
    const Bone stranger = bone("a", Vector(0, 0, 0), Vector(0, 10, 0), Vector(1, 0, 0));
    EXPECT_EQ(errorOf([&] { skeleton.indexOf(stranger); }), "indexOf: the bone is not in this skeleton");
    EXPECT_EQ(errorOf([&] { skeleton.relationIsLine(a, c); }), "relationIsLine: the bones are not related");
    EXPECT_EQ(errorOf([&] { skeleton.parentIndex(0); }), "parentIndex: bone 0 is the root");
    // Bones 0 and 1 exist, so index 2 fails the range check before any parent is looked up.
    EXPECT_EQ(errorOf([&] { skeleton.parentIndex(2); }), "bone 2 outside 2 bones");
}

TEST(Skeleton, MalformedMembersAreRejected) {
    const Skeleton three(chain(), {});
    const std::vector<uint32_t> words = three.bonesData();
    std::vector<uint32_t> manyWords;
    // The same nine words, the root's, are repeated 257 times; only the count matters for this
    // case.
    for (int i = 0; i < 257; ++i) manyWords.insert(manyWords.end(), words.begin(), words.begin() + 9);
    struct Case {
        const char* name;
        std::vector<uint8_t> bones;
        std::vector<uint8_t> relations;
        const char* error;
    };
    // Each case passes the checks of the ones before it on the same member: 16 bytes are whole
    // words but not a whole bone of 36. A tree of three bones has exactly two relations, so three
    // are too many. The repeated pair has the right count, but reaches bone 2 twice and bone 1
    // never.
    const Case cases[] = {
        {"a partial word", {0, 0, 0}, {}, "skeleton_bones of 3 bytes is not a whole number of 32-bit words"},
        {"a partial bone", memberBytes({1, 2, 3, 4}), {},
         "skeleton_bones of 16 bytes is not a whole number of bones of 36 bytes"},
        {"no bones", {}, {}, "the skeleton has no bones"},
        {"a relation without bones", {}, {0, 0}, "skeleton_relations holds 1 relations for 0 bones"},
        {"too many bones", memberBytes(manyWords), {}, "skeleton_bones holds 257 bones, more than 256"},
        {"an odd relation byte", memberBytes(words), {0, 1, 1}, "skeleton_relations of 3 bytes is not a whole number "
                                                           "of index pairs"},
        {"an index past the bones", memberBytes(words), {0, 1, 1, 3}, "skeleton_relations names bone 3 of 3"},
        {"more relations than a tree has", memberBytes(words), {0, 1, 1, 2, 0, 2},
         "skeleton_relations holds 3 relations for 3 bones"},
        {"a relation twice", memberBytes(words), {0, 2, 0, 2}, "bone error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { Skeleton::fromMembers(c.bones, c.relations); }), c.error) << c.name;
}
