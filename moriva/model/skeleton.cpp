/*
 * Builds a tree of bones from a model's triangles and lines or from two stored byte arrays, and
 * writes such a tree back into the stored form. Both sources are first reduced to the same parts,
 * bones plus joining lines, and one constructor turns these into the tree. It links tails to
 * heads, hangs loose bones that start at the root's head from the root, then sorts parents before
 * children; each step relies on the one before. Bones and relations are owned through pointers,
 * and most lookups compare addresses. Indices are positions in the sorted order, which both stored
 * arrays share.
 */
#include "model/skeleton.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/error.h"
#include "reading/mqo.h"

namespace moriva {

namespace {

Vector vectorOf(const Float3& p) { return Vector(p.x, p.y, p.z); }

// Copies the bits instead of converting the number, so 0x3F800000 becomes 1.0. memcpy keeps this
// within the aliasing rules, which a pointer cast would break.
float floatOf(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

uint32_t wordOf(float f) {
    uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

}  // namespace

// ---- Bone

std::string toString(const _Bone& bone) {
    const Vector h = bone.head(), t = bone.tail(), s = bone.side();
    return format("%f %f %f  %f %f %f  %f %f %f", h.x, h.y, h.z, t.x, t.y, t.z, s.x, s.y, s.z);
}

bool operator==(const _Bone& a, const _Bone& b) { return toString(a) == toString(b); }

// Replaces every "[]" by the side tag, with x = 0 counting as left: "arm[]" becomes "arm[R]" for x
// = -1.5 and "arm[L]" for x = 0. A name without "[]" comes back unchanged.
std::string resolveMirrorName(const std::string& name, float x) {
    const std::string side = x >= 0 ? "[L]" : "[R]";
    std::string resolved = name;
    for (size_t at = resolved.find("[]"); at != std::string::npos; at = resolved.find("[]", at + side.size()))
        resolved.replace(at, 2, side);
    return resolved;
}

Vector midpoint(const _Bone& bone) { return (bone.head() + bone.tail()) / 2; }

// The edge lengths alone decide the roles, so with three different lengths the order of the
// corners does not matter. For a = (0,0,0), b = (4,0,0), c = (0,1,0) the edges are ab = 4, ac = 1
// and bc = about 4.12. The head is opposite bc, so a; the tail is opposite ac, so b; c is left as
// the side. The bone thus runs along the edge of middle length.
Bone::Bone(const Vector& a, const Vector& b, const Vector& c) {
    const float lab = distance(a, b), lac = distance(a, c), lbc = distance(b, c);
    // Both are copies of one of the three lengths, so the exact float comparisons below are bound
    // to find their edge.
    float longest = lab, shortest = lab;
    for (const float l : {lac, lbc}) {
        if (l > longest) longest = l;
        if (l < shortest) shortest = l;
    }
    // Each role is the vertex opposite its edge; ties go to the earlier edge.
    head_ = lab == longest ? c : lac == longest ? b : a;
    tail_ = lab == shortest ? c : lac == shortest ? b : a;
    // Stays in force when no corner differs from both head and tail, as when two corners coincide.
    side_ = c;
    for (const Vector* p : {&a, &b, &c})
        if (!(*p == head_) && !(*p == tail_)) {
            side_ = *p;
            break;
        }
}

Bone::Bone(const std::string& materialName, const Vector& a, const Vector& b, const Vector& c) : Bone(a, b, c) {
    sourceName_ = materialName;
    // One mirrored material names both sides; the side is that of the face's first vertex.
    name_ = resolveMirrorName(materialName, a.x);
}

// Takes the points in stored order, but the roles are worked out again from the edge lengths. No
// name is set here, since the stored form has none.
Bone::Bone(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz)
    : Bone(Vector(ax, ay, az), Vector(bx, by, bz), Vector(cx, cy, cz)) {}

// ---- Relations

std::string toString(const _BoneRelation& relation) {
    return std::string(relation.isLine() ? "PARENT_LINE_CHILD" : "PARENT_CHILD") + "  " +
           toString(relation.parentBone()) + "  ----  " + toString(relation.childBone());
}

// ---- Skeleton

Skeleton::Parts Skeleton::partsOf(const _Mqo& mqo) {
    // The first object with the prefix wins; later ones are ignored.
    const MqoObject* boneObject = nullptr;
    for (const MqoObject& object : mqo.objects())
        if (object.name.starts_with("bone:")) {
            boneObject = &object;
            break;
        }
    if (!boneObject) throw Error("the model has no bone object (an object named \"bone:...\")");

    const std::vector<MqoMaterial>& materials = mqo.materials();
    const std::vector<Float3>& vertices = boneObject->vertex;
    Parts parts;
    for (size_t f = 0; f < boneObject->face.size(); ++f) {
        const MqoFace& face = boneObject->face[f];
        // Two corners make a joining line and three make a bone; faces of any other size are
        // skipped before their indices are checked.
        if (face.V.size() != 2 && face.V.size() != 3) continue;
        for (const int32_t v : face.V)
            if (v < 0 || static_cast<size_t>(v) >= vertices.size())
                throw Error(format("bone object \"%s\": face %zu uses vertex %d of %zu", boneObject->name.c_str(), f, v,
                                   vertices.size()));
        const Vector a = vectorOf(vertices[static_cast<size_t>(face.V[0])]);
        const Vector b = vectorOf(vertices[static_cast<size_t>(face.V[1])]);
        // Lines leave before the material check, because only a triangle needs a material, for its
        // name.
        if (face.V.size() == 2) {
            parts.lines.emplace_back(a, b);
            continue;
        }
        if (face.M < 0 || static_cast<size_t>(face.M) >= materials.size())
            throw Error(format("bone object \"%s\": face %zu uses material %d of %zu", boneObject->name.c_str(), f,
                               face.M, materials.size()));
        parts.bones.emplace_back(materials[static_cast<size_t>(face.M)].name, a, b,
                                 vectorOf(vertices[static_cast<size_t>(face.V[2])]));
    }
    if (parts.bones.empty())
        throw Error(format("bone object \"%s\" has no triangle, so the skeleton has no bones", boneObject->name.c_str()));
    return parts;
}

Skeleton::Parts Skeleton::partsOf(const std::vector<uint32_t>& bonesData, const std::vector<uint8_t>& relationsData) {
    if (bonesData.size() % 9 != 0)
        throw Error(format("skeleton_bones of %zu bytes is not a whole number of bones of 36 bytes",
                           bonesData.size() * 4));
    // Nine words per bone: 27 words are 3 bones, which may have at most 2 relations, or 4 bytes.
    // With no bones and no relations these checks pass, and the constructor then refuses the empty
    // skeleton.
    const size_t count = bonesData.size() / 9;
    if (count > kMaxBones) throw Error(format("skeleton_bones holds %zu bones, more than %zu", count, kMaxBones));
    if (relationsData.size() % 2 != 0)
        throw Error(format("skeleton_relations of %zu bytes is not a whole number of index pairs",
                           relationsData.size()));
    // A tree of n bones has n - 1 relations, and the converter stores no others.
    if (relationsData.size() / 2 >= std::max<size_t>(count, 1))
        throw Error(format("skeleton_relations holds %zu relations for %zu bones", relationsData.size() / 2, count));

    Parts parts;
    for (size_t i = 0; i < count; ++i) {
        float f[9];
        for (size_t k = 0; k < 9; ++k) f[k] = floatOf(bonesData[9 * i + k]);
        parts.bones.emplace_back(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    }
    // The line flag is not stored: every relation becomes a line from the parent's tail to
    // the child's head, and coinciding points still make plain relations.
    for (size_t i = 0; i < relationsData.size(); i += 2) {
        // The bytes index the bones in the order they were stored, so all bones have to be built
        // before the first line is made.
        const uint8_t parent = relationsData[i], child = relationsData[i + 1];
        if (parent >= count || child >= count)
            throw Error(format("skeleton_relations names bone %u of %zu", parent >= count ? parent : child, count));
        parts.lines.emplace_back(parts.bones[parent].tail(), parts.bones[child].head());
    }
    return parts;
}

Skeleton::Skeleton(const _Mqo& mqo) : Skeleton(partsOf(mqo)) {}

Skeleton::Skeleton(const std::vector<uint32_t>& bonesData, const std::vector<uint8_t>& relationsData)
    : Skeleton(partsOf(bonesData, relationsData)) {}

Skeleton Skeleton::fromMembers(const std::vector<uint8_t>& bonesMember, const std::vector<uint8_t>& relationsMember) {
    if (bonesMember.size() % 4 != 0)
        throw Error(format("skeleton_bones of %zu bytes is not a whole number of 32-bit words", bonesMember.size()));
    std::vector<uint32_t> words(bonesMember.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &bonesMember[4 * i];
        // Assembles little-endian words whatever the byte order of the host: 00 00 80 3F gives
        // 0x3F800000. The casts come before the shifts so that a high top byte is not shifted into
        // the sign of an int.
        words[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                   static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    return Skeleton(words, relationsMember);
}

Skeleton::Skeleton(std::vector<Bone> bones, std::vector<LineRelation> lines) {
    if (bones.empty()) throw Error("the skeleton has no bones");
    if (bones.size() > kMaxBones)
        throw Error(format("a skeleton of %zu bones has more than %zu", bones.size(), kMaxBones));
    // Each bone gets its own allocation before any pointer to it is taken, because relations and
    // the order refer to bones by address.
    for (Bone& bone : bones) owned_.push_back(std::make_unique<Bone>(std::move(bone)));
    // A provisional order as given. The search for the root starts from its first entry, so it
    // must be filled before the root is asked for.
    for (const auto& bone : owned_) order_.push_back(bone.get());
    findRelations(lines);
    hangFromTheRoot();
    order();
}

// Tries every ordered pair of bones and relates them when the tail of one meets the head of the
// other, directly or through a line. Meeting points take precedence: lines are consulted only when
// the points differ.
void Skeleton::findRelations(const std::vector<LineRelation>& lines) {
    for (const auto& parent : owned_) {
        const Vector tail = parent->tail();
        // Only the lines with an end at this tail can join it to a head.
        std::vector<const LineRelation*> touching;
        for (const LineRelation& line : lines)
            if (line.start() == tail || line.end() == tail) touching.push_back(&line);
        for (const auto& child : owned_) {
            if (child == parent) continue;
            const Vector head = child->head();
            if (tail == head) {
                ownedRelations_.push_back(std::make_unique<BoneRelation>(*parent, *child, false));
            } else {
                for (const LineRelation* line : touching)
                    if (line->joins(tail, head))
                        ownedRelations_.push_back(std::make_unique<BoneRelation>(*parent, *child, true));
            }
            // A tree has one relation less than bones; with more, some bone would be
            // reached twice from the root.
            if (ownedRelations_.size() >= owned_.size()) throw Error("bone error");
        }
    }
    // Parent lookups read this list, so until it is filled every bone seems to have no parent.
    for (const auto& relation : ownedRelations_) relationList_.push_back(relation.get());
}

// Adopts bones that have no parent but start at the root's head, which tail-to-head matching
// cannot attach. A parentless bone elsewhere is left alone and is reported when the tree is
// ordered.
void Skeleton::hangFromTheRoot() {
    // Stays the root throughout the loop, since it is never taken as a child.
    const _Bone& top = root();
    for (const auto& bone : owned_) {
        if (bone.get() == &top || parentOf(*bone) || !(bone->head() == top.head())) continue;
        ownedRelations_.push_back(std::make_unique<BoneRelation>(top, *bone, false));
        relationList_.push_back(ownedRelations_.back().get());
        if (ownedRelations_.size() >= owned_.size()) throw Error("bone error");
    }
}

// Walks depth first from the root, siblings in the order of the relation list. Relations 0-1, 0-2
// and 1-3 give the order 0, 1, 3, 2, so the bone given as 3 ends up with index 2.
void Skeleton::order() {
    const _Bone& top = root();
    std::vector<const _Bone*> visited;
    visited.reserve(owned_.size());
    const std::function<void(const _Bone&)> visit = [&](const _Bone& bone) {
        // A bone reached twice means the relations are no tree (and would not end).
        for (const _Bone* seen : visited)
            if (seen == &bone) throw Error("bone error");
        visited.push_back(&bone);
        for (const _BoneRelation* relation : relationList_)
            if (&relation->parentBone() == &bone) visit(relation->childBone());
    };
    visit(top);
    if (visited.size() != owned_.size()) {
        // Every visited bone is distinct, so some bone lies out of reach: name them all
        // (numbered as given), which is what the modeller has to join to the rest.
        std::string unreached;
        for (size_t i = 0; i < owned_.size(); ++i) {
            if (std::find(visited.begin(), visited.end(), owned_[i].get()) != visited.end()) continue;
            if (!unreached.empty()) unreached += ", ";
            const std::string& name = owned_[i]->name();
            unreached += format("bone %zu", i) + (name.empty() ? "" : " \"" + name + "\"");
        }
        throw Error("bone error: no relation reaches " + unreached);
    }
    // Replaced only after every bone was reached. From here on the root is at index 0 and each
    // parent's index is lower than its child's.
    order_ = std::move(visited);
}

// Climbs from the first bone in the order. Before sorting this finds the top of whichever tree
// holds the first given bone; afterwards it stops at once.
const _Bone& Skeleton::root() const {
    const _Bone* bone = order_.front();
    for (size_t steps = 0;; ++steps) {
        const _Bone* parent = parentOf(*bone);
        if (!parent) return *bone;
        // A chain of n bones allows at most n - 1 climbs, so an nth climb that still finds a
        // parent has repeated a bone.
        if (steps == order_.size()) throw Error("the bone relations form a cycle");
        bone = parent;
    }
}

const _Bone* Skeleton::parentOf(const _Bone& bone) const {
    for (const _BoneRelation* relation : relationList_)
        if (&relation->childBone() == &bone) return &relation->parentBone();
    return nullptr;
}

// Compares addresses, so a copy of a bone is refused even if its coordinates match.
size_t Skeleton::indexOf(const _Bone& bone) const {
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == &bone) return i;
    throw Error("indexOf: the bone is not in this skeleton");
}

// Accepts the two bones in either order and matches them by printed coordinates, unlike the
// address lookups above. The first matching relation answers.
bool Skeleton::relationIsLine(const _Bone& a, const _Bone& b) const {
    for (const _BoneRelation* relation : relationList_)
        if ((relation->parentBone() == a && relation->childBone() == b) ||
            (relation->parentBone() == b && relation->childBone() == a))
            return relation->isLine();
    throw Error("relationIsLine: the bones are not related");
}

size_t Skeleton::parentIndex(size_t index) const {
    if (index >= order_.size()) throw Error(format("bone %zu outside %zu bones", index, order_.size()));
    const _Bone* parent = parentOf(*order_[index]);
    if (!parent) throw Error(format("parentIndex: bone %zu is the root", index));
    return indexOf(*parent);
}

// Writes head, tail and side of each bone, nine words in all, in sorted order.
std::vector<uint32_t> Skeleton::bonesData() const {
    std::vector<uint32_t> words;
    words.reserve(order_.size() * 9);
    for (const _Bone* bone : order_)
        for (const Vector& p : {bone->head(), bone->tail(), bone->side()})
            for (const float f : {p.x, p.y, p.z}) words.push_back(wordOf(f));
    return words;
}

// Pairs of parent and child, numbered as the bones are written by bonesData, so the two results
// belong together. Two joined bones give the bytes 0, 1.
std::vector<uint8_t> Skeleton::relationsData() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(relationList_.size() * 2);
    // At most 256 bones, so every index fits its byte.
    for (const _BoneRelation* relation : relationList_) {
        bytes.push_back(static_cast<uint8_t>(indexOf(relation->parentBone())));
        bytes.push_back(static_cast<uint8_t>(indexOf(relation->childBone())));
    }
    return bytes;
}

// True for a child of the root whose head coincides with the root's, however the relation arose.
// The root itself and an index out of range give false instead of an error.
bool isCoRoot(const _Skeleton& skeleton, size_t index) {
    const std::vector<const _Bone*>& bones = skeleton.bones();
    if (index == 0 || index >= bones.size()) return false;
    return skeleton.parentOf(*bones[index]) == bones[0] && bones[index]->head() == bones[0]->head();
}

std::string toString(const _Skeleton& skeleton) {
    std::string text;
    for (const _Bone* bone : skeleton.bones()) text += toString(*bone) + "\r\n";
    text += "\r\n";
    for (const _BoneRelation* relation : skeleton.relations())
        text += format("%zu %zu\r\n", skeleton.indexOf(relation->parentBone()), skeleton.indexOf(relation->childBone()));
    return text;
}

}  // namespace moriva
