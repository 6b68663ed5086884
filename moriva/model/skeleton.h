// Bone skeletons: built by the converter from the model's bone object, stored in the
// package as "skeleton_bones" and "skeleton_relations", rebuilt by the player from them.
// Bones are numbered in skeleton order (depth-first pre-order from the root); those numbers
// are the matrix indices of skinned vertices and the bone order of every motion.
//
// A bone is a triangle of the bone object: its head is the vertex opposite the longest edge,
// its tail the vertex opposite the shortest, its side the remaining vertex (the roll). A
// child hangs under a parent when the parent's tail is exactly the child's head, or when a
// two-point line of the bone object joins those two points; a bone left without a parent
// that starts exactly where the root starts hangs from the root (a co-root, see isCoRoot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/math.h"

namespace moriva {

class _Mqo;

// A stored skeleton keeps bone indices in single bytes.
constexpr size_t kMaxBones = 256;

class _Bone {
public:
    virtual ~_Bone() = default;
    virtual Vector head() const = 0;
    virtual Vector tail() const = 0;
    virtual Vector side() const = 0;
    // With "[]" resolved to "[L]" or "[R]"; empty in the player.
    virtual const std::string& name() const = 0;
    // As the model's material names it; empty in the player.
    virtual const std::string& sourceName() const = 0;
};

// "%f %f %f  %f %f %f  %f %f %f": head, tail, side. Two bones are equal when these are.
std::string toString(const _Bone& bone);
bool operator==(const _Bone& a, const _Bone& b);

class Bone : public _Bone {
public:
    // Converter: a triangle of the bone object in its corner order, named by its material.
    // "[]" in the name becomes "[L]" when a.x >= 0 and "[R]" otherwise.
    Bone(const std::string& materialName, const Vector& a, const Vector& b, const Vector& c);
    // Player: the nine coordinates of three points, no names.
    Bone(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz);

    Vector head() const override { return head_; }
    Vector tail() const override { return tail_; }
    Vector side() const override { return side_; }
    const std::string& name() const override { return name_; }
    const std::string& sourceName() const override { return sourceName_; }

private:
    Bone(const Vector& a, const Vector& b, const Vector& c);

    Vector head_, tail_, side_;
    std::string name_, sourceName_;
};

// "[]" in a name stands for a mirrored pair: every "[]" becomes "[L]" for x >= 0 and "[R]"
// otherwise (a NaN x too).
std::string resolveMirrorName(const std::string& name, float x);

// The midpoint of head and tail, which the vertex binding measures distances to.
Vector midpoint(const _Bone& bone);

class _BoneRelation {
public:
    virtual ~_BoneRelation() = default;
    virtual const _Bone& parentBone() const = 0;
    virtual const _Bone& childBone() const = 0;
    // True when a line of the bone object made the relation, false for coinciding points.
    virtual bool isLine() const = 0;
};

// "PARENT_CHILD" or "PARENT_LINE_CHILD", "  ", the parent, "  ----  ", the child.
std::string toString(const _BoneRelation& relation);

class BoneRelation : public _BoneRelation {
public:
    BoneRelation(const _Bone& parent, const _Bone& child, bool isLine)
        : parent_(&parent), child_(&child), isLine_(isLine) {}
    const _Bone& parentBone() const override { return *parent_; }
    const _Bone& childBone() const override { return *child_; }
    bool isLine() const override { return isLine_; }

private:
    const _Bone* parent_;
    const _Bone* child_;
    bool isLine_;
};

class _LineRelation {
public:
    virtual ~_LineRelation() = default;
    virtual Vector start() const = 0;
    virtual Vector end() const = 0;
    // True when the line runs from p to q or from q to p (exact equality).
    virtual bool joins(const Vector& p, const Vector& q) const = 0;
};

class LineRelation : public _LineRelation {
public:
    LineRelation(const Vector& start, const Vector& end) : start_(start), end_(end) {}
    Vector start() const override { return start_; }
    Vector end() const override { return end_; }
    bool joins(const Vector& p, const Vector& q) const override {
        return (start_ == p && end_ == q) || (start_ == q && end_ == p);
    }

private:
    Vector start_, end_;
};

class _Skeleton {
public:
    virtual ~_Skeleton() = default;
    // The bones in skeleton order; index 0 is the root.
    virtual const std::vector<const _Bone*>& bones() const = 0;
    // The relations in the order they were found (not skeleton order).
    virtual const std::vector<const _BoneRelation*>& relations() const = 0;
    // The line flag of the relation between two bones (either way round; bone equality);
    // an error when they are not related.
    virtual bool relationIsLine(const _Bone& a, const _Bone& b) const = 0;
    virtual const _Bone& root() const = 0;
    // The parent of this very bone, or nullptr for the root.
    virtual const _Bone* parentOf(const _Bone& bone) const = 0;
    // The position of this very bone; an error for a bone of another skeleton.
    virtual size_t indexOf(const _Bone& bone) const = 0;
    // The package members: nine floats per bone (head, tail, side) as 32-bit words, and two
    // bytes per relation (parent index, child index).
    virtual std::vector<uint32_t> bonesData() const = 0;
    virtual std::vector<uint8_t> relationsData() const = 0;
    virtual bool isRoot(size_t index) const = 0;
    // The parent's index of a bone that is not the root; an error for the root.
    virtual size_t parentIndex(size_t index) const = 0;
};

// A child of the root that starts exactly where the root starts (a co-root: the spine of
// a body whose hips are the root, hung from the root because nothing else relates them).
// It keeps its place in the tree, but motions key it as a second root, relative to the
// model's axes rather than to the root's frame.
bool isCoRoot(const _Skeleton& skeleton, size_t index);

// One line per bone, an empty line, one "parent child" line per relation; CR LF endings.
std::string toString(const _Skeleton& skeleton);

class Skeleton : public _Skeleton {
public:
    // Converter: from the first object named "bone:...": its triangles are the bones, its
    // two-point faces the lines.
    explicit Skeleton(const _Mqo& mqo);
    // Finds the relations of the bones (in the given order), orders them depth-first from
    // the root and checks that they form one tree.
    Skeleton(std::vector<Bone> bones, std::vector<LineRelation> lines);
    // Player: from the members, bones as 32-bit words (nine per bone) and relations as
    // byte pairs. Malformed members are errors.
    Skeleton(const std::vector<uint32_t>& bonesData, const std::vector<uint8_t>& relationsData);
    // Player: from the member bytes as the archive gives them (little-endian words).
    static Skeleton fromMembers(const std::vector<uint8_t>& bonesMember, const std::vector<uint8_t>& relationsMember);

    Skeleton(Skeleton&&) = default;
    Skeleton& operator=(Skeleton&&) = default;

    const std::vector<const _Bone*>& bones() const override { return order_; }
    const std::vector<const _BoneRelation*>& relations() const override { return relationList_; }
    bool relationIsLine(const _Bone& a, const _Bone& b) const override;
    const _Bone& root() const override;
    const _Bone* parentOf(const _Bone& bone) const override;
    size_t indexOf(const _Bone& bone) const override;
    std::vector<uint32_t> bonesData() const override;
    std::vector<uint8_t> relationsData() const override;
    bool isRoot(size_t index) const override { return index == 0; }
    size_t parentIndex(size_t index) const override;

private:
    struct Parts {
        std::vector<Bone> bones;
        std::vector<LineRelation> lines;
    };
    explicit Skeleton(Parts parts) : Skeleton(std::move(parts.bones), std::move(parts.lines)) {}
    static Parts partsOf(const _Mqo& mqo);
    static Parts partsOf(const std::vector<uint32_t>& bonesData, const std::vector<uint8_t>& relationsData);

    void findRelations(const std::vector<LineRelation>& lines);
    // Rigs often start several bones at one point (the hips and the spine of a body): a
    // bone without a parent that starts exactly where the root starts hangs from the root,
    // after the root's other children. Nothing else would relate the two.
    void hangFromTheRoot();
    void order();

    // Owned storage: bones in the order given to the constructor, relations as found.
    std::vector<std::unique_ptr<Bone>> owned_;
    std::vector<std::unique_ptr<BoneRelation>> ownedRelations_;
    std::vector<const _Bone*> order_;
    std::vector<const _BoneRelation*> relationList_;
};

}  // namespace moriva
