// Steps that bring the source documents onto the blackboard: the model, the motion and,
// when a motion is given, the skeleton built from the model's bone object.
#pragma once

#include <string>
#include <vector>

#include "board/blackboard.h"

namespace moriva {

// The model as the modelling tool draws it, made real on the blackboard right after the
// document is read: lathe objects swept, mirror copies and joins, then subdivision surfaces
// refined (their refinements kept for the skin binding). Returns the progress lines the
// steps have for the user.
std::vector<std::string> shapeAsDrawn(Blackboard& bb);

class MqoLoader : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return !bb.mqoFileName.empty() && !bb.mqo && !bb.mqoReleased; }
    void execute() override;
};

class MkmLoader : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return !bb.mkmFileName.empty() && !bb.mkm; }
    void execute() override;
};

class SkeletonGenerator : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.mqo && bb.mkm && !bb.skeleton; }
    void execute() override;
};

}  // namespace moriva
