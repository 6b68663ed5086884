// Hand-built model and motion documents for the skeleton, anchor, binding and motion tests:
// the records are filled in code, so each test shows exactly the geometry it relies on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "fake_model.h"
#include "model/motionmatrix.h"
#include "model/skeleton.h"
#include "reading/mkm.h"
#include "reading/mqo.h"
#include "support.h"

namespace testing_support {

// The converter's fake model with builders that return what they add.
struct FakeMqo : fake::Mqo {
    // Adds a material and returns its index.
    int32_t material(const std::string& name) {
        moriva::MqoMaterial m;
        m.name = name;
        materials_.push_back(m);
        return static_cast<int32_t>(materials_.size()) - 1;
    }
    moriva::MqoObject& object(const std::string& name) {
        objects_.push_back(fake::object(name, {}, {}));
        return objects_.back();
    }
};

struct FakeMkm : moriva::_Mkm {
    const std::vector<moriva::MkmMotion>& motions() const override { return motions_; }
    std::vector<moriva::MkmMotion> motions_;
};

// 32-bit words as a package member holds them, little-endian.
inline std::vector<uint8_t> memberBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return bytes;
}

// A skeleton without bones whose other operations fail: fakes derive from it and
// override only what their test uses (the package writer needs just the two members).
struct StubSkeleton : moriva::_Skeleton {
    const std::vector<const moriva::_Bone*>& bones() const override { return bones_; }
    const std::vector<const moriva::_BoneRelation*>& relations() const override { return relations_; }
    bool relationIsLine(const moriva::_Bone&, const moriva::_Bone&) const override { fail(); }
    const moriva::_Bone& root() const override { fail(); }
    const moriva::_Bone* parentOf(const moriva::_Bone&) const override { fail(); }
    size_t indexOf(const moriva::_Bone&) const override { fail(); }
    std::vector<uint32_t> bonesData() const override { return {}; }
    std::vector<uint8_t> relationsData() const override { return {}; }
    bool isRoot(size_t index) const override { return index == 0; }
    size_t parentIndex(size_t) const override { fail(); }

    [[noreturn]] static void fail() { throw moriva::Error("not part of this fake skeleton"); }
    std::vector<const moriva::_Bone*> bones_;
    std::vector<const moriva::_BoneRelation*> relations_;
};

// Appends a vertex and returns its index.
inline int32_t addVertex(moriva::MqoObject& object, float x, float y, float z) {
    object.vertex.push_back({x, y, z});
    return static_cast<int32_t>(object.vertex.size()) - 1;
}

inline void addFace(moriva::MqoObject& object, std::vector<int32_t> corners, int32_t material) {
    object.face.push_back(fake::face(std::move(corners), material));
}

// A closed axis-aligned box of six quads from lo to hi, all faces of one material.
inline void addBox(moriva::MqoObject& object, const moriva::Float3& lo, const moriva::Float3& hi, int32_t material) {
    int32_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = addVertex(object, i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) addFace(object, {v[q[0]], v[q[1]], v[q[2]], v[q[3]]}, material);
}

// A motion of `endframe` frames whose tracks all have keys at `frames`; the location track
// takes `locations`, rotation track b takes rotations[b].
inline moriva::MkmMotion motion(const std::string& name, int32_t endframe, const std::vector<int32_t>& frames,
                                const std::vector<moriva::Float3>& locations,
                                const std::vector<std::vector<moriva::Float4>>& rotations) {
    moriva::MkmMotion m;
    m.name = name;
    m.endframe = endframe;
    for (size_t k = 0; k < locations.size(); ++k)
        m.vectorTrack.keys.push_back({frames[k], locations[k].x, locations[k].y, locations[k].z});
    for (const auto& track : rotations) {
        moriva::MkmQuaternionTrack t;
        for (size_t k = 0; k < track.size(); ++k)
            t.keys.push_back({frames[k], track[k].x, track[k].y, track[k].z, track[k].w});
        m.quaternionTracks.push_back(t);
    }
    return m;
}

// A motion of two frames that holds every bone in its rest pose: each rotation key is the
// bone's restRotation, the location the root's head.
inline moriva::MkmMotion restMotion(const moriva::_Skeleton& skeleton) {
    const moriva::Vector head = skeleton.root().head();
    std::vector<std::vector<moriva::Float4>> rotations;
    for (size_t b = 0; b < skeleton.bones().size(); ++b) {
        const moriva::Vector q = moriva::restRotation(skeleton, b);
        rotations.push_back({{q.x, q.y, q.z, q.w}, {q.x, q.y, q.z, q.w}});
    }
    return motion("rest", 2, {0, 1}, {{head.x, head.y, head.z}, {head.x, head.y, head.z}}, rotations);
}

}  // namespace testing_support
