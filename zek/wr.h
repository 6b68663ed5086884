// The window's resource interface and the command objects that record calls to it.
//
// `WindowResource` is what the scenario side calls on the window; `WrLayers` adds what
// only the window thread calls on the layer stack. Resource names (shaders, vertex
// buffers, textures, texts) are UTF-32 and compared code point by code point; uniform and
// attribute names are 8-bit strings handed to OpenGL as they are.
//
// Threads: a `Command` is built on the application thread with copies of its arguments and
// executed only on the window thread, against the layer stack it captured as `target`; it
// never touches the caller's buffers after recording. A `TerminableCommand` is created on
// the application thread and then run by the window thread once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/math.h"

namespace zek {

using moriva::Matrix;
using moriva::Vector;

class WrLayers;

class Command {
public:
    virtual ~Command() = default;
    virtual void execute() = 0;
};

class TerminableCommand {
public:
    virtual ~TerminableCommand() = default;
    virtual void execute(WrLayers& resources) = 0;
    virtual bool isAlive() = 0;
};

using InputCallback = std::function<int32_t(int32_t& code)>;
using InputListener = std::function<void(int32_t code)>;

class WindowResource {
public:
    virtual ~WindowResource() = default;

    virtual void commit() = 0;
    virtual void projection(const Matrix& m) = 0;
    virtual void modelView(const Matrix& m) = 0;
    virtual void depthTestWriting(bool test, bool write) = 0;
    virtual void cullingEnableFront(bool enable, bool front) = 0;
    virtual void setShaderFloat(const std::u32string& shader, const std::string& uniform, float value) = 0;
    virtual void setShaderInt(const std::u32string& shader, const std::string& uniform, int32_t value) = 0;
    virtual void setShaderVector(const std::u32string& shader, const std::string& uniform, const Vector& value) = 0;
    virtual void setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                                      const std::vector<Matrix>& matrices) = 0;
    virtual void drawPcnt(const std::u32string& shader, const std::u32string& vertexBuffer,
                          const std::u32string& texture0, const std::u32string& texture1,
                          const std::u32string& texture2, const std::u32string& texture3) = 0;
    virtual void drawPcntmw(const std::u32string& shader, const std::string& matrixIndexAttribute,
                            const std::string& weightAttribute, const std::u32string& vertexBuffer,
                            const std::u32string& texture0, const std::u32string& texture1,
                            const std::u32string& texture2, const std::u32string& texture3) = 0;
    virtual void drawRectangle(const Vector& color) = 0;
    virtual void drawTexture(const std::u32string& texture, const Vector& color) = 0;
    virtual void drawText(const std::u32string& text, const Vector& color) = 0;
    virtual uint32_t width() = 0;
    virtual uint32_t height() = 0;
    virtual int32_t eachInput(const InputCallback& callback) = 0;
    virtual void setInputListener(InputListener listener) = 0;
    virtual float mouseX() = 0;
    virtual float mouseY() = 0;
    virtual void addTerminableCommand(std::shared_ptr<TerminableCommand> command) = 0;
    virtual std::vector<uint32_t> readBackBuffer() = 0;
};

class WrLayers : public WindowResource {
public:
    // The picture's own size in pixels, loaded as `drawTexture` loads it (and failing as
    // that would).
    virtual void pictureSize(const std::u32string& picture, uint32_t& width, uint32_t& height) = 0;
    // `drawTexture` showing a part of the picture: `part.x`, `part.y` its top left corner
    // and `part.z`, `part.w` its width and height, in fractions of the picture's.
    virtual void drawTexturePart(const std::u32string& texture, const Vector& color, const Vector& part) = 0;
    // Swaps, clears and pumps the events; false once the window's quit event was seen.
    virtual bool update() = 0;
    // Bytes of textures and vertex buffers; read from any thread.
    virtual uint32_t totalResourceSize() = 0;
    // Drops textures, vertex buffers and the archive cache (the shaders stay).
    virtual void clearResources() = 0;
};

// The thirteen recorded calls. Each keeps the layer stack it was recorded for and copies of
// the arguments, and replays exactly that call.

class ProjectionCommand : public Command {
public:
    ProjectionCommand(WrLayers& target, const Matrix& matrix) : target(target), matrix(matrix) {}
    void execute() override { target.projection(matrix); }
    WrLayers& target;
    Matrix matrix;
};

class ModelViewCommand : public Command {
public:
    ModelViewCommand(WrLayers& target, const Matrix& matrix) : target(target), matrix(matrix) {}
    void execute() override { target.modelView(matrix); }
    WrLayers& target;
    Matrix matrix;
};

class DepthTestWritingCommand : public Command {
public:
    DepthTestWritingCommand(WrLayers& target, bool test, bool write) : target(target), test(test), write(write) {}
    void execute() override { target.depthTestWriting(test, write); }
    WrLayers& target;
    bool test, write;
};

class CullingEnableFrontCommand : public Command {
public:
    CullingEnableFrontCommand(WrLayers& target, bool enable, bool front) : target(target), enable(enable), front(front) {}
    void execute() override { target.cullingEnableFront(enable, front); }
    WrLayers& target;
    bool enable, front;
};

class SetShaderFloatCommand : public Command {
public:
    SetShaderFloatCommand(WrLayers& target, std::u32string shader, std::string uniform, float value)
        : target(target), shader(std::move(shader)), uniform(std::move(uniform)), value(value) {}
    void execute() override { target.setShaderFloat(shader, uniform, value); }
    WrLayers& target;
    std::u32string shader;
    std::string uniform;
    float value;
};

class SetShaderIntCommand : public Command {
public:
    SetShaderIntCommand(WrLayers& target, std::u32string shader, std::string uniform, int32_t value)
        : target(target), shader(std::move(shader)), uniform(std::move(uniform)), value(value) {}
    void execute() override { target.setShaderInt(shader, uniform, value); }
    WrLayers& target;
    std::u32string shader;
    std::string uniform;
    int32_t value;
};

class SetShaderVectorCommand : public Command {
public:
    SetShaderVectorCommand(WrLayers& target, std::u32string shader, std::string uniform, const Vector& value)
        : target(target), shader(std::move(shader)), uniform(std::move(uniform)), value(value) {}
    void execute() override { target.setShaderVector(shader, uniform, value); }
    WrLayers& target;
    std::u32string shader;
    std::string uniform;
    Vector value;
};

class SetShaderMatrixArrayCommand : public Command {
public:
    SetShaderMatrixArrayCommand(WrLayers& target, std::u32string shader, std::string uniform,
                                std::vector<Matrix> matrices)
        : target(target), shader(std::move(shader)), uniform(std::move(uniform)), matrices(std::move(matrices)) {}
    void execute() override { target.setShaderMatrixArray(shader, uniform, matrices); }
    WrLayers& target;
    std::u32string shader;
    std::string uniform;
    std::vector<Matrix> matrices;
};

class DrawPcntCommand : public Command {
public:
    DrawPcntCommand(WrLayers& target, std::u32string shader, std::u32string vertexBuffer, std::u32string texture0,
                    std::u32string texture1, std::u32string texture2, std::u32string texture3)
        : target(target), shader(std::move(shader)), vertexBuffer(std::move(vertexBuffer)),
          texture0(std::move(texture0)), texture1(std::move(texture1)), texture2(std::move(texture2)),
          texture3(std::move(texture3)) {}
    void execute() override { target.drawPcnt(shader, vertexBuffer, texture0, texture1, texture2, texture3); }
    WrLayers& target;
    std::u32string shader, vertexBuffer, texture0, texture1, texture2, texture3;
};

class DrawPcntmwCommand : public Command {
public:
    DrawPcntmwCommand(WrLayers& target, std::u32string shader, std::string matrixIndexAttribute,
                      std::string weightAttribute, std::u32string vertexBuffer, std::u32string texture0,
                      std::u32string texture1, std::u32string texture2, std::u32string texture3)
        : target(target), shader(std::move(shader)), matrixIndexAttribute(std::move(matrixIndexAttribute)),
          weightAttribute(std::move(weightAttribute)), vertexBuffer(std::move(vertexBuffer)),
          texture0(std::move(texture0)), texture1(std::move(texture1)), texture2(std::move(texture2)),
          texture3(std::move(texture3)) {}
    void execute() override {
        target.drawPcntmw(shader, matrixIndexAttribute, weightAttribute, vertexBuffer, texture0, texture1, texture2,
                          texture3);
    }
    WrLayers& target;
    std::u32string shader;
    std::string matrixIndexAttribute, weightAttribute;
    std::u32string vertexBuffer, texture0, texture1, texture2, texture3;
};

class DrawRectangleCommand : public Command {
public:
    DrawRectangleCommand(WrLayers& target, const Vector& color) : target(target), color(color) {}
    void execute() override { target.drawRectangle(color); }
    WrLayers& target;
    Vector color;
};

class DrawTextureCommand : public Command {
public:
    DrawTextureCommand(WrLayers& target, std::u32string texture, const Vector& color)
        : target(target), texture(std::move(texture)), color(color) {}
    void execute() override { target.drawTexture(texture, color); }
    WrLayers& target;
    std::u32string texture;
    Vector color;
};

class DrawTextCommand : public Command {
public:
    DrawTextCommand(WrLayers& target, std::u32string text, const Vector& color)
        : target(target), text(std::move(text)), color(color) {}
    void execute() override { target.drawText(text, color); }
    WrLayers& target;
    std::u32string text;
    Vector color;
};

}  // namespace zek
