// The window thread's resource layer stack. Each layer owns one kind of resource and
// builds on the one below:
//   WrLayer1  "init.rj", the SDL window with its GL context
//   WrLayer2  input: SDL events into input codes, the mouse, the joystick
//   WrLayer3  GL state: blending, clearing, matrices, depth and culling, back-buffer read
//   WrLayer4  textures          WrLayer5  vertex buffers          WrLayer6  shaders
//   WrLayer7  drawing: loads what a draw names, the default rectangle draws, `update`
// `WrLayer7` is the object the window thread builds; it completes `WrLayers`.
//
// Threads: the stack is built, used and destroyed on the window thread, which owns the
// GL context. The application thread reaches it only through the forwarded operations of
// the framework `Window`, which holds the stack alive meanwhile:
//  - `width`, `height`: fixed at window creation (plain fields written before the stack
//    is published);
//  - `mouseX`, `mouseY`: atomic floats the poll writes;
//  - `eachInput`, `takeInput`: the input code queue, under `inputMutex_`, which the poll
//    also holds while appending (never while calling the listener, nor while `eachInput`
//    runs its callback);
//  - `setInputListener`: the listener sits behind `listenerMutex_`; the poll copies it
//    out and calls the copy without any lock held;
//  - `totalResourceSize`: two atomic byte counters.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oglshader.h"
#include "ogltexture.h"
#include "oglvertexbuffer.h"
#include "sdlinput.h"
#include "wr.h"

namespace zek {

// The window's title in place of init.rj's caption (a story's own name), set by the program
// entry before the window thread starts; empty keeps the caption.
void setWindowCaption(std::string caption);

// Window thread: switches the window to full screen or back, keeping the GL context and
// every resource in it; false when the window system cannot.
bool setFullScreen(bool on);


class WrLayer1 : public WrLayers {
public:
    WrLayer1();
    WrLayer1(const WrLayer1&) = delete;
    WrLayer1& operator=(const WrLayer1&) = delete;
    uint32_t width() override { return width_; }
    uint32_t height() override { return height_; }
    virtual void swapBuffers();
    ~WrLayer1() override;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

class WrLayer2 : public WrLayer1 {
public:
    static constexpr uint32_t maximumQueueLength = 256;

    WrLayer2();
    ~WrLayer2() override;
    // Takes events until one that is not input comes out (true, the event left in `event`)
    // or none is left (false). Input on the way is translated, queued and handed to the
    // listener.
    virtual bool pollNonInputEvent(SDL_Event& event);
    float mouseX() override { return mouseX_.load(std::memory_order_relaxed); }
    float mouseY() override { return mouseY_.load(std::memory_order_relaxed); }
    void setInputListener(InputListener listener) override;
    int32_t eachInput(const InputCallback& callback) override;
    // Takes the oldest queued input code; false when the queue is empty.
    bool takeInput(int32_t& code);
    // Every SDL event taken so far, input or not (window thread): a frame that took any
    // may have something new to show.
    uint64_t eventCount() const { return eventCount_; }

private:
    void dispatch(int32_t code);

    uint64_t eventCount_ = 0;

    SDL_Joystick* joystick_ = nullptr;
    std::atomic<float> mouseX_{0};
    std::atomic<float> mouseY_{0};
    std::mutex listenerMutex_;
    std::shared_ptr<const InputListener> listener_;
    std::mutex inputMutex_;
    std::deque<int32_t> inputCodes_;
};

class WrLayer3 : public WrLayer2 {
public:
    WrLayer3();
    ~WrLayer3() override;
    virtual void clear();
    virtual void drawTriangles(uint32_t count);
    virtual void loadProjectionMatrix(const Matrix& m);
    virtual void loadModelViewMatrix(const Matrix& m);
    void projection(const Matrix& m) override { loadProjectionMatrix(m); }
    void modelView(const Matrix& m) override { loadModelViewMatrix(m); }
    void depthTestWriting(bool test, bool write) override;
    void cullingEnableFront(bool enable, bool front) override;
    // width x height pixels, row 0 the top row, alpha forced to 255.
    virtual std::vector<uint32_t> readBackBuffer(uint32_t width, uint32_t height);
    using WindowResource::readBackBuffer;
};

class WrLayer4 : public WrLayer3 {
public:
    static constexpr uint32_t textureUnits = 4;

    WrLayer4();
    ~WrLayer4() override;
    virtual void clearTextures();
    virtual bool hasTexture(const std::u32string& name);
    // Sides from 1 to maxTextureSide. Where the context draws only sides that are powers
    // of two, the picture is resampled to the next ones up; its own size stays its size.
    virtual void addTexture(const std::u32string& name, const std::vector<uint32_t>& pixels, uint32_t width,
                            uint32_t height);
    // The size the named texture was added with; throws as `lockTextures` does for a name
    // it does not hold.
    virtual void textureSize(const std::u32string& name, uint32_t& width, uint32_t& height);
    // OpenGL 2.0 and later, and older contexts with GL_ARB_texture_non_power_of_two, draw
    // textures of any side.
    bool drawsAnySide() const { return anySide_; }
    // Binds the named textures (an empty name is none) to units 0 to 3 and locks the map.
    virtual void lockTextures(const std::u32string& texture0, const std::u32string& texture1,
                              const std::u32string& texture2, const std::u32string& texture3);
    virtual void unlockTextures();
    virtual void activateTextureUnit(uint32_t index);
    virtual uint32_t totalTextureBytes() { return totalTextureBytes_.load(std::memory_order_relaxed); }
    // Ends a frame: deletes every texture that no lock has bound in the last `frames`
    // frames (added ones count as bound when added). Whatever names one again loads it
    // again.
    virtual void releaseUnusedTextures(uint32_t frames);
    // Deletes the textures whose names begin with `prefix` that this frame has not bound.
    virtual void releaseTexturesUnder(const std::u32string& prefix);

private:
    void throwIfLocked() const;

    struct Entry {
        std::unique_ptr<OglTexture> texture;
        uint32_t bytes;
        uint64_t lastUse;  // the frame of the last lock that bound it
        uint32_t width, height;  // as added, before any resampling
    };
    std::map<std::u32string, Entry> textures_;
    uint64_t frame_ = 0;
    bool locked_ = false;
    bool anySide_ = false;
    std::atomic<uint32_t> totalTextureBytes_{0};
};

class WrLayer5 : public WrLayer4 {
public:
    WrLayer5();
    ~WrLayer5() override;
    virtual void clearVertexBuffers();
    virtual bool hasVertexBuffer(const std::u32string& name);
    // `data` holds `vertexLength` vertices in the planar layout (48 or 60 bytes a vertex).
    virtual void addPcnt(const std::u32string& name, std::string_view data, uint32_t vertexLength);
    virtual void addPcntmw(const std::u32string& name, std::string_view data, uint32_t vertexLength);
    virtual void attachPcnt(const std::u32string& name);
    virtual void attachPcntmw(const std::u32string& name, uint32_t matrixIndexLocation, uint32_t weightLocation);
    virtual void detach();
    virtual uint32_t getAttachingVertexBufferLength();
    virtual uint32_t totalVertexBufferBytes() { return totalVertexBufferBytes_.load(std::memory_order_relaxed); }
    // Ends a frame: deletes every vertex buffer not attached in the last `frames` frames
    // (added ones count as attached when added), as the textures' release does. Whatever
    // names one again loads it again.
    virtual void releaseUnusedVertexBuffers(uint32_t frames);
    // Deletes the vertex buffers whose names begin with `prefix` that this frame has not
    // attached.
    virtual void releaseVertexBuffersUnder(const std::u32string& prefix);

private:
    void throwIfAttached() const;
    void throwIfMissing(const std::u32string& name) const;
    void used(const std::u32string& name) { lastUse_[name] = frame_; }
    void erase(const std::u32string& name);

    // The frame of each buffer's last attachment.
    std::map<std::u32string, uint64_t> lastUse_;
    uint64_t frame_ = 0;

    std::map<std::u32string, std::unique_ptr<OglPcntVertexBuffer>> pcnt_;
    std::map<std::u32string, std::unique_ptr<OglPcntmwVertexBuffer>> pcntmw_;
    OglPcntVertexBuffer* attachedPcnt_ = nullptr;
    OglPcntmwVertexBuffer* attachedPcntmw_ = nullptr;
    std::atomic<uint32_t> totalVertexBufferBytes_{0};
};

class WrLayer6 : public WrLayer5 {
public:
    WrLayer6() = default;
    ~WrLayer6() override;
    virtual void clearShaders();
    virtual bool hasShader(const std::u32string& name);
    virtual void addShader(const std::u32string& name, const std::string& vertexSource,
                           const std::string& fragmentSource);
    void setShaderFloat(const std::u32string& shader, const std::string& uniform, float value) override;
    void setShaderInt(const std::u32string& shader, const std::string& uniform, int32_t value) override;
    virtual void setShaderVector(const std::u32string& shader, const std::string& uniform, float x, float y, float z,
                                 float w);
    void setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                              const std::vector<Matrix>& matrices) override;
    virtual int32_t getAttributeLocation(const std::u32string& shader, const std::string& attribute);
    virtual void attachShader(const std::u32string& name);
    virtual void detachShader();
    using WindowResource::setShaderVector;

private:
    void throwIfLocked() const;
    // The program of that name, read from "<name>.vert" and "<name>.frag" on first use.
    OglShader& load(const std::u32string& name);

    std::map<std::u32string, std::unique_ptr<OglShader>> shaders_;
    bool locked_ = false;
};

class WrLayer7 : public WrLayer6 {
public:
    // The size every text texture has.
    static constexpr uint32_t textWidth = 512;
    static constexpr uint32_t textHeight = 32;

    WrLayer7() = default;

    void commit() override;
    virtual void loadImageTexture(const std::u32string& name);
    virtual void createTextTexture(const std::u32string& text);
    void setShaderVector(const std::u32string& shader, const std::string& uniform, const Vector& value) override;
    void setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                              const std::vector<Matrix>& matrices) override;
    void clearResources() override;
    void drawPcnt(const std::u32string& shader, const std::u32string& vertexBuffer, const std::u32string& texture0,
                  const std::u32string& texture1, const std::u32string& texture2,
                  const std::u32string& texture3) override;
    void drawPcntmw(const std::u32string& shader, const std::string& matrixIndexAttribute,
                    const std::string& weightAttribute, const std::u32string& vertexBuffer,
                    const std::u32string& texture0, const std::u32string& texture1, const std::u32string& texture2,
                    const std::u32string& texture3) override;
    uint32_t totalResourceSize() override;
    virtual void loadVertexBuffer(const std::u32string& name);
    void drawRectangle(const Vector& color) override;
    void drawTexture(const std::u32string& texture, const Vector& color) override;
    void drawTexturePart(const std::u32string& texture, const Vector& color, const Vector& part) override;
    void pictureSize(const std::u32string& picture, uint32_t& width, uint32_t& height) override;
    void drawText(const std::u32string& text, const Vector& color) override;
    void addTerminableCommand(std::shared_ptr<TerminableCommand> command) override;
    std::vector<uint32_t> readBackBuffer() override;
    // Swaps, clears and pumps the events.
    bool update() override;
    // Takes every pending event, handing input on; false once the quit event was seen.
    virtual bool pumpEvents();

    using WrLayer6::setShaderVector;
    using WrLayer3::readBackBuffer;

private:
    // A texture by name: an archive member or an existing file is an image, anything else
    // is the text to render.
    void loadTexture(const std::u32string& name);
    void ensureDefaultRectangle(const std::u32string& shader);
};

}  // namespace zek
