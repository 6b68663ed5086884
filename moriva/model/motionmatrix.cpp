/*
 * Evaluates keyed motions over a skeleton into three matrices per frame and bone, and packs them
 * as bytes. For each motion the rotation tracks are bound to bones and the key counts checked; a
 * table is then filled frame by frame from interpolated tracks, rest rotations and fixed bone
 * offsets. Vectors stand to the left of matrices, so the left factor of a product applies first.
 * Chaining joins a bone's matrices with the turns and offsets of its ancestors, which is why
 * parents must come before children.
 */
#include "model/motionmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/error.h"
#include "model/skeleton.h"
#include "reading/mkm.h"

namespace moriva {

namespace {

// The package holds each motion as one member of 192 bytes per frame and bone; a larger
// table than this comes from a broken end frame, not from a motion anyone animated.
constexpr size_t kMaxMotionBytes = size_t{1} << 30;
constexpr size_t kMatrix3Bytes = 3 * 16 * sizeof(float);

// Shifts put the low byte first whatever the byte order of the host: 18 becomes 12 00 00 00 in
// hex.
void appendWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

void appendMatrix(std::vector<uint8_t>& out, const Matrix& m) {
    for (const float f : m.m) {
        uint32_t word;
        std::memcpy(&word, &f, sizeof word);
        appendWord(out, word);
    }
}

// The 3x3 part alone: the rotation of a frame built with lookAtLH.
Matrix rotationPart(const Matrix& m) {
    Matrix r = m;
    // Elements 12 to 14 hold the translation, as vectors multiply from the left.
    r[12] = r[13] = r[14] = 0;
    return r;
}

// The unit quaternion q with rotation(q) = m, for a rotation matrix m, with w >= 0 (q and
// -q are the same rotation). Shepperd's method: divide by the largest of the four
// candidates for stability.
Vector quaternionOf(const Matrix& m) {
    const float trace = m[0] + m[5] + m[10];
    Vector q;
    // The divisor is at least 2 in each branch: a positive trace makes w more than 1/2, and
    // otherwise the largest diagonal entry picks a component of at least 1/2. A half turn about x
    // has the diagonal 1, -1, -1: the trace is -1, x is sqrt(4) / 2 = 1 and the rest is 0.
    if (trace > 0) {
        const float w = std::sqrt(trace + 1) / 2;
        q = Vector((m[6] - m[9]) / (4 * w), (m[8] - m[2]) / (4 * w), (m[1] - m[4]) / (4 * w), w);
    } else if (m[0] >= m[5] && m[0] >= m[10]) {
        const float x = std::sqrt(1 + m[0] - m[5] - m[10]) / 2;
        q = Vector(x, (m[1] + m[4]) / (4 * x), (m[2] + m[8]) / (4 * x), (m[6] - m[9]) / (4 * x));
    } else if (m[5] >= m[10]) {
        const float y = std::sqrt(1 - m[0] + m[5] - m[10]) / 2;
        q = Vector((m[1] + m[4]) / (4 * y), y, (m[6] + m[9]) / (4 * y), (m[8] - m[2]) / (4 * y));
    } else {
        const float z = std::sqrt(1 - m[0] - m[5] + m[10]) / 2;
        q = Vector((m[2] + m[8]) / (4 * z), (m[6] + m[9]) / (4 * z), z, (m[1] - m[4]) / (4 * z));
    }
    return q.w < 0 ? -q : q;
}

}  // namespace

// ---- Key frames

KeyFrameIndexer::KeyFrameIndexer(std::vector<int32_t> keyFrames, int32_t endframe)
    : keyFrames_(std::move(keyFrames)), endframe_(endframe) {
    // upperKey computes n - 1, which would wrap around for an empty list.
    if (keyFrames_.empty()) throw Error("a motion track without key frames");
}

// Counting gives an index because key frames are expected to ascend without repeats. For keys 0,
// 10, 20 and frame 15, two keys lie at or before it, so the lower key is 1; one lies at or after
// it, so upperKey gives 3 - 1 = 2. On a key, before the first or past the last, both give the same
// index.
size_t KeyFrameIndexer::lowerKey(int32_t frame) const {
    size_t atOrBefore = 0;
    for (const int32_t k : keyFrames_)
        if (k <= frame) ++atOrBefore;
    return atOrBefore == 0 ? 0 : atOrBefore - 1;
}

size_t KeyFrameIndexer::upperKey(int32_t frame) const {
    size_t atOrAfter = 0;
    for (const int32_t k : keyFrames_)
        if (k >= frame) ++atOrAfter;
    const size_t n = keyFrames_.size();
    return atOrAfter == 0 ? n - 1 : n - atOrAfter;
}

float KeyFrameIndexer::fraction(int32_t frame, size_t lo, size_t hi) const {
    // In 64 bits: frame numbers come from the file and may be anything.
    const int64_t done = int64_t{frame} - keyFrames_[lo];
    // Callers handle lo == hi first, which would make the span 0. Frame 15 between keys 10 and 20
    // gives 5 / 10 = 0.5.
    const int64_t span = int64_t{keyFrames_[hi]} - keyFrames_[lo];
    return static_cast<float>(done) / static_cast<float>(span);
}

LocationMotionMatrix::LocationMotionMatrix(std::vector<int32_t> keyFrames, int32_t endframe,
                                           std::vector<Vector> values)
    : KeyFrameIndexer(std::move(keyFrames), endframe), values_(std::move(values)) {}

Matrix LocationMotionMatrix::matrixAt(int32_t frame) const {
    const size_t lo = lowerKey(frame), hi = upperKey(frame);
    // The key frames come from a rotation track, so the number of values is a separate matter and
    // is tested before use.
    if (lo >= values_.size() || hi >= values_.size())
        throw Error(format("location track of %zu values has no key %zu", values_.size(), std::max(lo, hi)));
    if (lo == hi) return translation(values_[lo]);
    const float t = fraction(frame, lo, hi);
    return translation(values_[lo] * (1 - t) + values_[hi] * t);
}

QuaternionMotionMatrix::QuaternionMotionMatrix(std::vector<int32_t> keyFrames, int32_t endframe,
                                               std::vector<Vector> values)
    : KeyFrameIndexer(std::move(keyFrames), endframe), values_(std::move(values)) {}

Matrix QuaternionMotionMatrix::matrixAt(int32_t frame) const {
    const size_t lo = lowerKey(frame);
    size_t hi = upperKey(frame);
    if (lo >= values_.size()) throw Error(format("rotation track of %zu values has no key %zu", values_.size(), lo));
    if (lo == hi) return rotation(values_[lo]);
    // With one value fewer than there are key frames, the last stretch turns back toward the first
    // value.
    if (hi >= values_.size()) hi = 0;
    return rotation(slerp(values_[lo], values_[hi], fraction(frame, lo, hi)));
}

// ---- Bone frames

Matrix boneFrame(const _Bone& bone) { return lookAtLH(bone.head(), bone.tail(), bone.side() - bone.head()); }

Vector restRotation(const _Bone& bone, const _Bone* parent) {
    // A bone frame takes model space to bone space, so its inverse leads back to the model.
    // Multiplied by the parent's frame, it gives the bone's turn as seen from the parent; without
    // a parent the turn stays relative to the model.
    const Matrix toModel = rigidInverse(rotationPart(boneFrame(bone)));
    return quaternionOf(parent ? toModel * rotationPart(boneFrame(*parent)) : toModel);
}

Vector restRotation(const _Skeleton& skeleton, size_t bone) {
    if (bone >= skeleton.bones().size())
        throw Error(format("bone %zu outside %zu bones", bone, skeleton.bones().size()));
    const _Bone& b = *skeleton.bones()[bone];
    // A co-root is measured against the model even if it has a parent, matching BoneMotion, which
    // takes the root's turn out of it.
    return restRotation(b, isCoRoot(skeleton, bone) ? nullptr : skeleton.parentOf(b));
}

std::vector<long> parentIndices(const _Skeleton& skeleton) {
    const std::vector<const _Bone*>& bones = skeleton.bones();
    std::vector<long> parents;
    parents.reserve(bones.size());
    for (const _Bone* bone : bones) {
        const _Bone* parent = skeleton.parentOf(*bone);
        const long p = parent ? static_cast<long>(skeleton.indexOf(*parent)) : -1;
        parents.push_back(p);
    }
    return parents;
}

// ---- Bone chain

BoneChain::BoneChain(std::vector<long> parents) : parents_(std::move(parents)) {
    // chain reads the parent's result while computing the child, so each parent index must be
    // smaller than the bone's own, and bone 0 alone has none. Parents -1, 0, 1, 1 pass; -1, 2, 0
    // fail at bone 1.
    for (size_t b = 0; b < parents_.size(); ++b)
        if (parents_[b] >= static_cast<long>(b) || (parents_[b] < 0 && b != 0))
            throw Error(format("bone %zu does not come after its parent (%ld)", b, parents_[b]));
}

// For bone 2 under bone 1 under bone 0 the result is A2 * B2 * C2 * B1 * C1 * B0 * C0. The
// ancestors' A matrices stay out: A2 has already brought the vertex into bone 2's space, and each
// B * C leads one level up.
template <class Abc>
std::vector<Matrix> BoneChain::chain(Abc abc) const {
    // up[b] = B * C of b followed by up[parent of b]: everything that comes after A(b).
    std::vector<Matrix> up(parents_.size()), out(parents_.size());
    for (size_t b = 0; b < parents_.size(); ++b) {
        const Matrix3 m = abc(b);
        up[b] = m.b * m.c;
        if (parents_[b] >= 0) up[b] *= up[static_cast<size_t>(parents_[b])];
        out[b] = m.a * up[b];
    }
    return out;
}

std::vector<Matrix> BoneChain::matrices(const MotionMatrix& motion, uint32_t frame) const {
    if (motion.boneLength() != parents_.size())
        throw Error(format("a motion of %u bones for a skeleton of %zu", motion.boneLength(), parents_.size()));
    return chain([&](size_t b) {
        const auto bone = static_cast<uint32_t>(b);
        return Matrix3{motion.matrixA(frame, bone), motion.matrixB(frame, bone), motion.matrixC(frame, bone)};
    });
}

std::vector<Matrix> BoneChain::matrices(std::span<const Matrix3> frame) const {
    if (frame.size() != parents_.size())
        throw Error(format("a frame of %zu bones for a skeleton of %zu", frame.size(), parents_.size()));
    return chain([&](size_t b) { return frame[b]; });
}

// ---- Bone motion

namespace {

// Which rotation track turns each bone: by name when the names bind every track to a bone
// of its own, otherwise by position; -1 for a bone that holds its rest rotation.
std::vector<long> bindTracks(const _Skeleton& skeleton, const MkmMotion& motion) {
    const std::vector<const _Bone*>& bones = skeleton.bones();
    const std::vector<MkmQuaternionTrack>& tracks = motion.quaternionTracks;
    std::vector<long> byName(bones.size(), -1);
    bool named = true;
    for (size_t t = 0; t < tracks.size() && named; ++t) {
        size_t matches = 0, bone = 0;
        for (size_t b = 0; b < bones.size(); ++b)
            if (bones[b]->name() == tracks[t].name) {
                ++matches;
                bone = b;
            }
        // One track that matches no bone, several bones or a bone already taken drops the binding
        // by name for the whole motion.
        named = matches == 1 && byName[bone] < 0;
        if (named) byName[bone] = static_cast<long>(t);
    }
    if (named) return byName;
    // By position each bone needs a track; with 5 tracks and 3 bones, tracks 3 and 4 stay unbound.
    if (tracks.size() >= bones.size()) {
        std::vector<long> byPosition(bones.size());
        for (size_t b = 0; b < bones.size(); ++b) byPosition[b] = static_cast<long>(b);
        return byPosition;
    }
    // The first bone no track names tells the modeller most; when every bone has a track
    // of its name (the names bind twice), the first bone past the tracks by position.
    size_t missing = tracks.size();
    // There are fewer tracks than bones here, so missing is a valid bone index even if the loop
    // finds nothing.
    for (size_t b = 0; b < bones.size(); ++b)
        if (std::none_of(tracks.begin(), tracks.end(), [&](const MkmQuaternionTrack& t) {
                return t.name == bones[b]->name();
            })) {
            missing = b;
            break;
        }
    throw Error(format("motion \"%s\" has %zu rotation tracks for %zu bones, and none for bone %zu \"%s\"",
                       motion.name.c_str(), tracks.size(), bones.size(), missing, bones[missing]->name().c_str()));
}

std::vector<int32_t> keyFramesOf(const MkmMotion& motion, const std::vector<long>& trackOfBone) {
    const char* name = motion.name.c_str();
    if (motion.quaternionTracks.empty() || motion.quaternionTracks[0].keys.empty())
        throw Error(format("motion \"%s\": its first rotation track has no keys", name));
    const size_t keys = motion.quaternionTracks[0].keys.size();
    if (motion.vectorTrack.keys.size() < keys)
        throw Error(format("motion \"%s\": the location track has %zu keys, fewer than the %zu of the first "
                           "rotation track",
                           name, motion.vectorTrack.keys.size(), keys));
    // Unbound tracks are never evaluated, so their key counts do not matter.
    for (const long t : trackOfBone) {
        if (t < 0) continue;
        const MkmQuaternionTrack& track = motion.quaternionTracks[static_cast<size_t>(t)];
        if (track.keys.size() < keys)
            throw Error(format("motion \"%s\": rotation track %ld \"%s\" has %zu keys, fewer than the %zu of the "
                               "first one",
                               name, t, track.name.c_str(), track.keys.size(), keys));
    }
    const size_t bones = trackOfBone.size();
    const size_t frames = motion.endframe > 0 ? static_cast<size_t>(motion.endframe) : 0;
    // Dividing the limit avoids the overflow that multiplying frames, bones and bytes could cause.
    // Over 20 bones, 279620 frames still pass.
    if (bones != 0 && frames > kMaxMotionBytes / kMatrix3Bytes / bones)
        throw Error(format("motion \"%s\" of %d frames over %zu bones is too large to store", name, motion.endframe,
                           bones));
    std::vector<int32_t> frameNumbers;
    for (const MkmQuaternionKey& key : motion.quaternionTracks[0].keys) frameNumbers.push_back(key.frame);
    return frameNumbers;
}

LocationMotionMatrix locationOf(const MkmMotion& motion, std::vector<int32_t> keyFrames) {
    std::vector<Vector> values;
    for (const MkmVectorKey& key : motion.vectorTrack.keys) values.emplace_back(key.x, key.y, key.z);
    return LocationMotionMatrix(std::move(keyFrames), motion.endframe, std::move(values));
}

}  // namespace

// location_ is built from trackOfBone_, and members are initialised in the order of their
// declaration, so trackOfBone_ must be declared first.
BoneMotion::BoneMotion(const _Skeleton& skeleton, const MkmMotion& motion)
    : skeleton_(skeleton),
      trackOfBone_(bindTracks(skeleton, motion)),
      location_(locationOf(motion, keyFramesOf(motion, trackOfBone_))),
      frames_(motion.endframe > 0 ? static_cast<size_t>(motion.endframe) : 0),
      chain_(skeleton) {
    const std::vector<const _Bone*>& bones = skeleton.bones();
    for (const MkmQuaternionTrack& track : motion.quaternionTracks) {
        std::vector<Vector> values;
        for (const MkmQuaternionKey& key : track.keys) values.emplace_back(key.x, key.y, key.z, key.w);
        // One entry per track, bound or not, so that the numbers in trackOfBone_ index this list
        // directly. The key frames are those of the first track; the frame numbers of the others
        // are not used.
        rotations_.emplace_back(location_.keyFrames(), motion.endframe, std::move(values));
    }

    // A, the offsets of the non-root bones and the rotations of the bones held at rest are
    // the same in every frame.
    std::vector<Matrix> frames, offsets, rests;
    // A co-root's turn is multiplied by the inverse of the root's. When the chain later applies
    // the root's turn, the two cancel: the bone keeps its own orientation while its offset still
    // swings with the root.
    std::vector<bool> coRoots;
    for (size_t b = 0; b < bones.size(); ++b) {
        frames.push_back(boneFrame(*bones[b]));
        // The plain Matrix() here and in rests only keeps the lists aligned with the bone numbers;
        // the table never takes it.
        offsets.push_back(isRootBone(b) ? Matrix() : offsetMatrix(b));
        rests.push_back(trackOfBone_[b] < 0 ? rotation(restRotation(skeleton, b)) : Matrix());
        coRoots.push_back(isCoRoot(skeleton, b));
    }
    table_.reserve(frames_ * bones.size());
    for (size_t f = 0; f < frames_; ++f) {
        const int32_t frame = static_cast<int32_t>(f);
        const Matrix location = location_.matrixAt(frame);
        // Index of this frame's bone 0. Rows are whole frames in bone order, the layout getMatrix3
        // and boneMatrix rely on.
        const size_t first = table_.size();
        for (size_t b = 0; b < bones.size(); ++b) {
            const long track = trackOfBone_[b];
            Matrix turn = track < 0 ? rests[b] : rotations_[static_cast<size_t>(track)].matrixAt(frame);
            // The root (bone 0) is in the table already: its rotation is a pure rotation,
            // whose transpose undoes it.
            if (coRoots[b]) turn *= rigidInverse(table_[first].b);
            table_.push_back({frames[b], turn, isRootBone(b) ? location : offsets[b]});
        }
    }
}

void BoneMotion::checkBone(size_t bone) const {
    if (bone >= chain_.boneLength()) throw Error(format("bone %zu outside %zu bones", bone, chain_.boneLength()));
}

bool BoneMotion::isRootBone(size_t bone) const {
    checkBone(bone);
    return chain_.parents()[bone] < 0;
}

Matrix BoneMotion::offsetMatrix(size_t bone) const {
    if (isRootBone(bone)) throw Error(format("offsetMatrix: bone %zu is the root", bone));
    const std::vector<const _Bone*>& bones = skeleton_.bones();
    const auto parent = static_cast<size_t>(chain_.parents()[bone]);
    // The bone's head as seen in its parent's frame: the shift from the bone's space into the
    // parent's once the bone has turned.
    return translation(mul3(bones[bone]->head(), boneFrame(*bones[parent])));
}

Matrix3 BoneMotion::getMatrix3(size_t frame, size_t bone) const {
    checkBone(bone);
    if (frame >= frames_) throw Error(format("frame %zu outside %zu frames", frame, frames_));
    return table_[frame * chain_.boneLength() + bone];
}

Matrix BoneMotion::boneMatrix(size_t frame, size_t bone) const {
    checkBone(bone);
    if (frame >= frames_) throw Error(format("frame %zu outside %zu frames", frame, frames_));
    const size_t n = chain_.boneLength();
    // Chains the whole frame to return one matrix, so asking for each bone in turn repeats the
    // work; BoneChain::matrices gives them together.
    return chain_.matrices(std::span<const Matrix3>(table_).subspan(frame * n, n))[bone];
}

std::string toString(const BoneMotion& motion) {
    std::string text = toString(motion.skeleton()) + "\r\n";
    text += format("%d\r\n", motion.endframe());
    for (size_t i = 0; i < motion.keyFrames().size(); ++i)
        text += format(i == 0 ? "%d" : " %d", motion.keyFrames()[i]);
    // The first line end closes the line of key frames and the second leaves a blank one. After
    // the location values, whose lines are already closed, the same text leaves two.
    text += "\r\n\r\n";
    for (const Vector& v : motion.location().values()) text += format("%f %f %f\r\n", v.x, v.y, v.z);
    text += "\r\n\r\n";
    for (const QuaternionMotionMatrix& rotation : motion.rotations()) {
        for (const Vector& q : rotation.values()) text += format("%f %f %f %f\r\n", q.x, q.y, q.z, q.w);
        text += "\r\n";
    }
    return text;
}

// ---- Motion matrix table

MotionMatrixFormat::MotionMatrixFormat(size_t frames, size_t bones)
    : frames_(frames), bones_(bones), a_(frames * bones, zero()), b_(a_), c_(a_) {}

size_t MotionMatrixFormat::at(size_t frame, size_t bone) const {
    // Both numbers are tested because a bone number past the end could otherwise land in the next
    // frame's entries.
    if (frame >= frames_ || bone >= bones_)
        throw Error(format("motion matrix table: frame %zu bone %zu outside %zu frames of %zu bones", frame, bone,
                           frames_, bones_));
    return frame * bones_ + bone;
}

std::vector<uint8_t> MotionMatrixFormat::toBytes() const {
    static constexpr char tag[] = "MotionMatrixFormat";
    std::vector<uint8_t> out;
    // The header is 4 + 18 + 4 + 4 = 30 bytes: tag length, tag, frames, bones. Two frames of three
    // bones make 30 + 6 * 192 = 1182.
    out.reserve(30 + a_.size() * kMatrix3Bytes);
    appendWord(out, sizeof tag - 1);
    out.insert(out.end(), tag, tag + sizeof tag - 1);
    appendWord(out, static_cast<uint32_t>(frames_));
    appendWord(out, static_cast<uint32_t>(boneLength()));
    // The three lists are interleaved on output: A, B and C of one bone, then the next bone, frame
    // after frame.
    for (size_t i = 0; i < a_.size(); ++i) {
        appendMatrix(out, a_[i]);
        appendMatrix(out, b_[i]);
        appendMatrix(out, c_[i]);
    }
    return out;
}

std::vector<MotionMatrixFormat> evaluateMotions(const _Mkm& mkm, const _Skeleton& skeleton) {
    std::vector<MotionMatrixFormat> tables;
    for (const MkmMotion& motion : mkm.motions()) {
        const BoneMotion evaluated(skeleton, motion);
        // The reference holds until the next emplace_back, so it must not be kept beyond this
        // pass.
        MotionMatrixFormat& table = tables.emplace_back(evaluated.frameLength(), evaluated.boneLength());
        for (size_t f = 0; f < evaluated.frameLength(); ++f)
            for (size_t b = 0; b < evaluated.boneLength(); ++b) {
                const Matrix3 m = evaluated.getMatrix3(f, b);
                table.setMatrixA(f, b, m.a);
                table.setMatrixB(f, b, m.b);
                table.setMatrixC(f, b, m.c);
            }
    }
    return tables;
}

}  // namespace moriva
