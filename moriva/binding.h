// Skinning steps: bone indices and weights per vertex, and the per-frame bone matrices of
// every motion.
#pragma once

#include "blackboard.h"

namespace moriva {

class MatrixIndexExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.skeleton && hasBufferOfSize(bb, 12); }
    void execute() override;
};

class WeightExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return hasBufferOfSize(bb, 14); }
    void execute() override;
};

class MotionMatrixExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.mkm && bb.skeleton && bb.motionMatrix.empty(); }
    void execute() override;
};

}  // namespace moriva
