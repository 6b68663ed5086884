// The per-vertex extractors that fill the planar vertex buffers: positions, colours, flat
// or smooth normals and texture coordinates, each one walk of the mesh (meshwalk.h) per
// package cell.
#pragma once

#include <cstdint>
#include <vector>

#include "base/math.h"
#include "board/blackboard.h"
#include "walk/meshwalk.h"

namespace moriva {

class PositionExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override {
        return !bb.texture.empty() && !hasAbsentEntry(bb.texture) && bb.vertexBuffer.empty();
    }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;
};

class ColorExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return hasBufferOfSize(bb, layout::colourAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;
};

class FlatNormalExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return bb.flatVertex && hasBufferOfSize(bb, layout::normalAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;
};

// The normals of every face corner of one object by the smoothing rule the modelling tool
// draws with: a corner's normal averages the normals of the faces around its vertex whose
// angle to its own face's normal is at most the object's smoothing angle (`facet`, the
// tool's 59.5 degrees where the document gives none). Faces pointing apart by more than the
// angle, such as the two sides of a sheet drawn on shared vertices, never mix; an object
// drawn flat (`shading` 0) gives each corner its face's normal. A face without a normal of
// its own (two corners, or no area) takes the average of every face around the vertex and
// adds nothing to them; a vertex with no such face gets NaN.
//
// The cost is linear in the corners: a vertex whose faces all lie within half the angle of
// their mean (the usual case inside a smooth surface) gives all its corners that mean,
// found as a plain average; only the other vertices compare their own faces pairwise.
class CornerNormals {
public:
    explicit CornerNormals(const MqoObject& object);

    bool flat() const { return flat_; }
    // The normal of slot `slot` (an index into the face's V list) of face `face`, whose
    // vertex there is `vertex`.
    Vector at(int32_t face, int slot, int32_t vertex) const {
        const auto v = static_cast<size_t>(vertex);
        if (!split_[v]) return mean_[v];
        for (uint32_t k = first_[v]; k < first_[v + 1]; ++k)
            if (uses_[k].face == static_cast<uint32_t>(face) && uses_[k].slot == static_cast<uint32_t>(slot))
                return Vector(uses_[k].x, uses_[k].y, uses_[k].z);
        return mean_[v];
    }

private:
    // One face's use of a split vertex, with the normal of that corner.
    struct Use {
        uint32_t face;
        uint32_t slot;
        float x, y, z;
    };
    bool flat_ = false;
    std::vector<Vector> mean_;     // per vertex, the normalised sum of its faces' normals
    std::vector<char> split_;      // per vertex, whether its faces reach beyond half the angle
    std::vector<uint32_t> first_;  // per vertex, where its uses begin (split vertices only)
    std::vector<Use> uses_;
};

// The smoothing angle in degrees that an object's faces are mixed within.
float smoothingAngle(const MqoObject& object);

class SmoothNormalExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return !bb.flatVertex && hasBufferOfSize(bb, layout::normalAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;

private:
    std::vector<CornerNormals> byObject_;  // by object index
};

class TexCoordExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return hasBufferOfSize(bb, layout::texCoordAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;
};

}  // namespace moriva
