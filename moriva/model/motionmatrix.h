// Motion evaluation: key-frame interpolation of a motion's tracks into three matrices per
// bone and frame (A, B, C), the table that holds them, and the chain that turns them into
// skinning matrices.
//
// For frame f and bone b (row vectors, X * Y applies X first):
//   A = boneFrame(b): model coordinates into the bone's own frame (origin at its head);
//   B = the rotation of the bone's rotation track at f (see BoneMotion for how tracks find
//       their bones; a bone without a track holds its rest rotation);
//   C = for the root, the location track at f; otherwise the bone's head in its parent's
//       frame, as a translation.
// The skinning matrix chains A * B * C of the bone with B * C of every ancestor up to the
// root (`BoneChain`, which both programs use on the stored matrices).
//
// A co-root (isCoRoot) is keyed like a root, relative to the model's axes: its stored B is
// rotation(key) * transpose(B of the root at f), which cancels the root's rotation in the
// chain, and its offset from the root's head is zero, so it turns about the root's head by
// its own key and moves with the root's location.
//
// Every track takes its key frames from the first rotation track, key by key; frames
// before the first key or after the last hold that key's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/math.h"
#include "package/package.h"

namespace moriva {

class _Bone;
class _Skeleton;
class _Mkm;
struct MkmMotion;

// The matrices of one bone in one frame.
struct Matrix3 {
    Matrix a, b, c;
};

class _KeyFrameIndexer {
public:
    virtual ~_KeyFrameIndexer() = default;
    virtual int32_t endframe() const = 0;
    // The last key at or before the frame (key 0 before all keys).
    virtual size_t lowerKey(int32_t frame) const = 0;
    // The first key at or after the frame (the last key after all keys).
    virtual size_t upperKey(int32_t frame) const = 0;
};

class KeyFrameIndexer : public virtual _KeyFrameIndexer {
public:
    // The key frames are expected ascending; an empty list is an error.
    KeyFrameIndexer(std::vector<int32_t> keyFrames, int32_t endframe);

    int32_t endframe() const override { return endframe_; }
    size_t lowerKey(int32_t frame) const override;
    size_t upperKey(int32_t frame) const override;
    const std::vector<int32_t>& keyFrames() const { return keyFrames_; }

protected:
    // Where the frame lies between the frames of keys lo and hi (0 at lo, 1 at hi).
    float fraction(int32_t frame, size_t lo, size_t hi) const;

private:
    std::vector<int32_t> keyFrames_;
    int32_t endframe_;
};

class _MotionMatrix : public virtual _KeyFrameIndexer {
public:
    virtual Matrix matrixAt(int32_t frame) const = 0;
};

// The location track: a translation interpolated linearly between keys.
class LocationMotionMatrix : public KeyFrameIndexer, public _MotionMatrix {
public:
    // One value (x, y, z, 0) per key; fewer values than keys are an error when used.
    LocationMotionMatrix(std::vector<int32_t> keyFrames, int32_t endframe, std::vector<Vector> values);
    Matrix matrixAt(int32_t frame) const override;
    const std::vector<Vector>& values() const { return values_; }

private:
    std::vector<Vector> values_;
};

// A rotation track: quaternions (x, y, z, w) interpolated with slerp between keys.
class QuaternionMotionMatrix : public KeyFrameIndexer, public _MotionMatrix {
public:
    // One value per key. An upper key past this track's values falls back to value 0;
    // any other key past them is an error.
    QuaternionMotionMatrix(std::vector<int32_t> keyFrames, int32_t endframe, std::vector<Vector> values);
    Matrix matrixAt(int32_t frame) const override;
    const std::vector<Vector>& values() const { return values_; }

private:
    std::vector<Vector> values_;
};

// lookAtLH(head, tail, side - head): the bone's frame has its origin at the head, its z axis
// along the bone and its y axis towards the side point. The side is taken relative to the
// head, so a bone's roll does not depend on where the bone lies in the model.
Matrix boneFrame(const _Bone& bone);

// The rotation key that holds a bone in its rest pose: the rotation from the bone's frame
// into its parent's frame, or into the model's axes for the root (parent nullptr).
//
// With R(x) the rotation part of boneFrame(x) (columns: side axis s, up axis u, forward
// axis f of bone x, so that its transpose carries bone coordinates to model coordinates),
// the key is the quaternion of R(bone)^T * R(parent) (R(root's parent) = identity): its
// matrix entry (i, j) is the dot product of axis i of the bone with axis j of the parent.
// A motion whose rotation keys are these and whose location is the root's head leaves
// every vertex where it is: boneMatrix(f, b) = identity for every bone. (By induction from
// the root, the chain B * C up from a bone b is R(b)^T * translation(head of b), and
// A(b) = translation(-head of b) * R(b).) A bone whose side point lies on its own axis
// line has no frame and gives NaN. The key is a unit quaternion with w >= 0. A co-root's
// rest key is taken into the model's axes, as the root's is.
Vector restRotation(const _Bone& bone, const _Bone* parent);
Vector restRotation(const _Skeleton& skeleton, size_t bone);

// The parent's index of every bone in skeleton order, -1 for the root; parents come before
// their children (an error otherwise).
std::vector<long> parentIndices(const _Skeleton& skeleton);

// Skinning matrices from stored A, B, C: for bone b, A * B * C of b followed by B * C of
// each ancestor up to the root. Bones come parent-first, so one pass over a frame forms
// each bone's B * C * (its parent's chain) once and every child reuses it.
class BoneChain {
public:
    // Parent indices as parentIndices gives them.
    explicit BoneChain(std::vector<long> parents);
    explicit BoneChain(const _Skeleton& skeleton) : BoneChain(parentIndices(skeleton)) {}

    size_t boneLength() const { return parents_.size(); }
    const std::vector<long>& parents() const { return parents_; }
    // One frame of a package's motion record; its bone count must be the chain's.
    std::vector<Matrix> matrices(const MotionMatrix& motion, uint32_t frame) const;
    // One frame given as A, B, C per bone.
    std::vector<Matrix> matrices(std::span<const Matrix3> frame) const;

private:
    template <class Abc>
    std::vector<Matrix> chain(Abc abc) const;

    std::vector<long> parents_;
};

class _BoneMotion {
public:
    virtual ~_BoneMotion() = default;
    virtual Matrix3 getMatrix3(size_t frame, size_t bone) const = 0;
    // The skinning matrix: a vertex in model coordinates times it is the animated vertex.
    virtual Matrix boneMatrix(size_t frame, size_t bone) const = 0;
};

// One motion evaluated against a skeleton, every frame 0 .. endframe - 1 at construction.
// Refers to the skeleton without owning it.
//
// Rotation tracks find their bones by name when every track's name is the name of exactly
// one bone and no two tracks name the same bone; a bone that no track names then holds its
// rest rotation in every frame. Otherwise track b turns bone b in skeleton order.
class BoneMotion : public _BoneMotion {
public:
    // Rejects, naming the motion, what cannot be evaluated: tracks that bind neither by
    // name nor by position (fewer tracks than bones; the message names the first bone
    // without a track), a first rotation track without keys, a location track or a used
    // rotation track with fewer keys than the first rotation track, a table too large to
    // store.
    BoneMotion(const _Skeleton& skeleton, const MkmMotion& motion);

    Matrix3 getMatrix3(size_t frame, size_t bone) const override;
    Matrix boneMatrix(size_t frame, size_t bone) const override;
    // translation(mul3(head of the bone, boneFrame(its parent))); an error for the root.
    Matrix offsetMatrix(size_t bone) const;
    bool isRootBone(size_t bone) const;

    size_t frameLength() const { return frames_; }
    size_t boneLength() const { return chain_.boneLength(); }
    int32_t endframe() const { return location_.endframe(); }
    const std::vector<int32_t>& keyFrames() const { return location_.keyFrames(); }
    const LocationMotionMatrix& location() const { return location_; }
    const std::vector<QuaternionMotionMatrix>& rotations() const { return rotations_; }
    const _Skeleton& skeleton() const { return skeleton_; }
    // The rotation track that turns each bone (an index into rotations()), -1 for a bone
    // held at rest.
    const std::vector<long>& trackOfBone() const { return trackOfBone_; }

private:
    void checkBone(size_t bone) const;

    const _Skeleton& skeleton_;
    std::vector<long> trackOfBone_;
    LocationMotionMatrix location_;
    std::vector<QuaternionMotionMatrix> rotations_;
    size_t frames_ = 0;
    std::vector<Matrix3> table_;  // frame-major
    BoneChain chain_;  // also the parent index per bone, -1 for the root
};

// Diagnostics: bones, relations, end frame, key frames, location and rotation values.
std::string toString(const BoneMotion& motion);

class _MotionMatrixFormat {
public:
    virtual ~_MotionMatrixFormat() = default;
};

// A, B and C of every frame and bone; new entries are zero matrices. Indices outside the
// table are errors.
class MotionMatrixFormat : public _MotionMatrixFormat {
public:
    MotionMatrixFormat(size_t frames, size_t bones);

    size_t frameLength() const { return frames_; }
    // 0 for a table without frames.
    size_t boneLength() const { return frames_ == 0 ? 0 : bones_; }
    // Tag length 18 and "MotionMatrixFormat", frame and bone counts (uint32), then A, B, C
    // of each frame and bone as 16 floats each; little-endian.
    std::vector<uint8_t> toBytes() const;

    Matrix matrixA(size_t frame, size_t bone) const { return a_[at(frame, bone)]; }
    Matrix matrixB(size_t frame, size_t bone) const { return b_[at(frame, bone)]; }
    Matrix matrixC(size_t frame, size_t bone) const { return c_[at(frame, bone)]; }
    void setMatrixA(size_t frame, size_t bone, const Matrix& m) { a_[at(frame, bone)] = m; }
    void setMatrixB(size_t frame, size_t bone, const Matrix& m) { b_[at(frame, bone)] = m; }
    void setMatrixC(size_t frame, size_t bone, const Matrix& m) { c_[at(frame, bone)] = m; }

private:
    size_t at(size_t frame, size_t bone) const;

    size_t frames_, bones_;
    std::vector<Matrix> a_, b_, c_;
};

// One table per motion of the document, in document order.
std::vector<MotionMatrixFormat> evaluateMotions(const _Mkm& mkm, const _Skeleton& skeleton);

}  // namespace moriva
