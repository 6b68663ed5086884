// The two steps that close a conversion: completing the cells without geometry and
// writing the package archive.
#pragma once

#include "board/blackboard.h"

namespace moriva {

class VertexBufferCompletion : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override;
    void execute() override;
};

class ZipGenerator : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override;
    void execute() override;
};

}  // namespace moriva
