// The per-vertex extractors that fill the planar vertex buffers: positions, colours, flat
// or smooth normals and texture coordinates, each one walk of the mesh (meshwalk.h) per
// package cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "blackboard.h"
#include "math.h"
#include "meshwalk.h"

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

class SmoothNormalExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return !bb.flatVertex && hasBufferOfSize(bb, layout::normalAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;

private:
    // Vertex normals by object name (a later object of the same name replaces an earlier
    // one), and for each object index the list its name selects.
    std::unordered_map<std::string, std::vector<Vector>> normals_;
    std::vector<const std::vector<Vector>*> byObject_;
};

class TexCoordExtractor : public ElementExtractor {
public:
    using ElementExtractor::ElementExtractor;
    bool canExecute() override { return hasBufferOfSize(bb, layout::texCoordAt); }
    void execute() override;
    void element(const MqoIterator& corner, std::vector<float>& out) override;
};

}  // namespace moriva
