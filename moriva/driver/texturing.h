// Steps that give every package cell its texture: the package shape and texture file per
// cell, the image loading, and the completion of cells without an image.
#pragma once

#include "board/blackboard.h"

namespace moriva {

// The largest texture side the converter writes; larger images are scaled down to it.
constexpr uint32_t kMaxTextureSide = 4096;

class TextureFileNameExtractor : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return bb.mqo && bb.textureFileName.empty(); }
    void execute() override;
};

class TextureLoader : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override { return !bb.textureFileName.empty() && bb.texture.empty(); }
    void execute() override;
};

class TextureCompletion : public BlackboardStep {
public:
    using BlackboardStep::BlackboardStep;
    bool canExecute() override;
    void execute() override;
};

}  // namespace moriva
