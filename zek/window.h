// The framework window: the window thread with its frame loop, and the recorded drawing
// that application code publishes to it.
//
// Threads and what crosses between them:
//  - The application thread constructs and destroys the `Window`, records commands,
//    commits, queries and builds the control tree. The window thread owns the SDL window,
//    the GL context and the layer stack (built and torn down inside `threadMain`), draws and
//    dispatches input.
//  - `pendingCommands_` belongs to the application thread alone. `commit` publishes it as
//    the display list by swapping one shared pointer under `listMutex_`; the window thread
//    copies that pointer at the start of a frame and so keeps its list alive while it
//    runs it.
//  - `terminableCommands_` is appended to by the application and rebuilt by the window
//    thread, both under `terminableMutex_`.
//  - `resources_` is the published layer stack. Forwarded calls (`width`, `height`,
//    `mouseX`, `mouseY`, `eachInput`, `setInputListener`, the byte total in `commit`) hold
//    `stackMutex_` shared while they use the stack; the window thread takes it exclusive to
//    withdraw the stack before tearing it down, so no caller ever uses a dead stack.
//  - Flags are atomics. The back-buffer copy is written before `backBufferReadRequested_`
//    is cleared (release) and read after the reader has seen it cleared (acquire).
//  - The scene (the control tree and the objects it draws) is shared with the
//    application: the window thread holds `sceneMutex()` around the root's draw and
//    collection, around the terminable commands and around every input code it hands to
//    the root; the application takes it for its own changes. It is never held while the
//    window thread waits at the suspend gate or between frames.
//  - The suspend gate: the window thread closes it on itself (`suspend`, from inside
//    input dispatch) and waits at it at the top of its next frame, holding no lock; the
//    application opens it (`resume`).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "thread.h"
#include "wr.h"

namespace zek {

class WrLayer7;

// The root of the control tree as the window thread sees it. The application supplies it
// (see `Window::createRootControl`); every call comes on the window thread with the scene
// mutex held.
class _RootControl {
public:
    virtual ~_RootControl() = default;
    // Draws the visible controls through the resource interface, every frame.
    virtual void draw() = 0;
    // The collection pass after each draw.
    virtual void collect() = 0;
    // One translated input code.
    virtual void input(int32_t code) = 0;
    // The resource interface; null once the window thread has ended.
    virtual void setResources(WrLayers* resources) = 0;
};

class Record;

// The byte limit "totalResourceSizeLimit" of init.rj's record 0; "_" may group its digits.
uint32_t totalResourceSizeLimit(const Record& init);

class Window : public Thread, public WindowResource {
public:
    // Frames start at least this far apart.
    static constexpr uint32_t frameMilliseconds = 16;

    // Reads "init.rj", starts the window thread and returns once its layer stack exists.
    Window();
    // Ends the frame loop after the current frame and waits until the stack is torn down.
    ~Window() override;

    void projection(const Matrix& m) override;
    void modelView(const Matrix& m) override;
    void depthTestWriting(bool test, bool write) override;
    void cullingEnableFront(bool enable, bool front) override;
    void setShaderFloat(const std::u32string& shader, const std::string& uniform, float value) override;
    void setShaderInt(const std::u32string& shader, const std::string& uniform, int32_t value) override;
    void setShaderVector(const std::u32string& shader, const std::string& uniform, const Vector& value) override;
    void setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                              const std::vector<Matrix>& matrices) override;
    void drawPcnt(const std::u32string& shader, const std::u32string& vertexBuffer, const std::u32string& texture0,
                  const std::u32string& texture1, const std::u32string& texture2,
                  const std::u32string& texture3) override;
    void drawPcntmw(const std::u32string& shader, const std::string& matrixIndexAttribute,
                    const std::string& weightAttribute, const std::u32string& vertexBuffer,
                    const std::u32string& texture0, const std::u32string& texture1, const std::u32string& texture2,
                    const std::u32string& texture3) override;
    void drawRectangle(const Vector& color) override;
    void drawTexture(const std::u32string& texture, const Vector& color) override;
    void drawText(const std::u32string& text, const Vector& color) override;
    uint32_t width() override;
    uint32_t height() override;
    float mouseX() override;
    float mouseY() override;
    int32_t eachInput(const InputCallback& callback) override;
    void setInputListener(InputListener listener) override;

    // The layer stack; fails with "Window base is null 37" while there is none.
    WrLayers& resources();

    void commit() override;
    void addTerminableCommand(std::shared_ptr<TerminableCommand> command) override;
    // The picture of the next frame that starts after this call, as the display list and
    // the terminable commands left it (before the control tree), row 0 at the top. A
    // suspended window thread serves it once resumed.
    std::vector<uint32_t> readBackBuffer() override;
    // The root of the control tree, made by `createRootControl` on first use; its input
    // handler becomes the input listener.
    _RootControl& rootControl();
    bool isOpen() const { return resources_.load(std::memory_order_acquire) != nullptr; }
    // True once the frame loop has ended because the user closed the window (the quit
    // event, "Window closed 105"), as against any other failure; set before the root
    // control loses its resource interface.
    bool closedByUser() const { return closedByUser_.load(std::memory_order_acquire); }

    // Whoever holds it must not wait for the window thread meanwhile (`readBackBuffer`,
    // the destructor): the window thread needs it to finish its frame.
    std::mutex& sceneMutex() { return sceneMutex_; }
    // Window thread: stop drawing and dispatching from the next frame until `resume`.
    void suspend() { suspendGate_.close(); }
    // Application thread: let a suspended window thread go on.
    void resume() { suspendGate_.open(); }

    // Ends the frame loop and waits for the window thread, as the destructor does. A
    // derived window whose controls refer to its own members calls this first in its
    // destructor, so the window thread is gone before those members are.
    void close();

protected:
    // Makes the root control; the application's window overrides it. The default fails.
    virtual std::unique_ptr<_RootControl> createRootControl(WrLayers& resources);
    int threadMain() override;

private:
    class Publication;
    // Frames a texture may go undrawn before it is released (about a second).
    static constexpr uint32_t unusedTextureFrames = 60;

    void frame(WrLayer7& stack);
    template <class Call>
    auto forward(Call call);
    template <class CommandType, class... Arguments>
    void record(Arguments&&... arguments);

    std::atomic<bool> closed_{false};
    std::atomic<bool> closedByUser_{false};
    std::atomic<WrLayer7*> resources_{nullptr};
    std::atomic<bool> started_{false};
    std::atomic<bool> resourceClearingRequested_{false};
    uint32_t totalResourceSizeLimit_ = 0;
    // Window thread: the resource total the frame after the last clearing ended with.
    uint32_t settledResourceTotal_ = 0;
    uint32_t lastFrameTicks_ = 0;

    using CommandList = std::vector<std::unique_ptr<Command>>;
    std::mutex listMutex_;
    std::shared_ptr<const CommandList> executingCommands_;
    CommandList pendingCommands_;

    std::mutex terminableMutex_;
    std::vector<std::shared_ptr<TerminableCommand>> terminableCommands_;

    std::vector<uint32_t> backBuffer_;
    std::atomic<bool> backBufferReadRequested_{false};

    std::mutex rootMutex_;  // serialises the first `rootControl` calls
    std::unique_ptr<_RootControl> rootOwner_;
    std::atomic<_RootControl*> root_{nullptr};

    std::shared_mutex stackMutex_;
    std::mutex sceneMutex_;
    Gate suspendGate_;
};

}  // namespace zek
