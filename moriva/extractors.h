// The mesh walk and the per-vertex extractors that fill the planar vertex buffers:
// positions, colours, flat or smooth normals and texture coordinates.
#pragma once

#include "blackboard.h"
#include "texturing.h"

namespace moriva {

class PositionExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override {
        return !bb.texture.empty() && !hasAbsentEntry(bb.texture) && bb.vertexBuffer.empty();
    }
    void execute() override;
};

class ColorExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return hasBufferOfSize(bb, 3); }
    void execute() override;
};

class FlatNormalExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.flatVertex && hasBufferOfSize(bb, 7); }
    void execute() override;
};

class SmoothNormalExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return !bb.flatVertex && hasBufferOfSize(bb, 7); }
    void execute() override;
};

class TexCoordExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return hasBufferOfSize(bb, 10); }
    void execute() override;
};

}  // namespace moriva
