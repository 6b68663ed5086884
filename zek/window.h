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
//  - Resting: a frame whose picture the next one would only repeat is not followed by
//    another; the window thread waits in `rest` (holding no lock) until the window
//    system has news or another thread calls `redraw`. `frameRequested_` says that the
//    picture may have changed since the current frame began; `redraw` sets it and wakes
//    the rest. Releasing the scene mutex from outside the window thread is such a change,
//    and so are `commit`, `addTerminableCommand` and `readBackBuffer`.
//  - Input reaching the application: after every input code the window thread hands to
//    the root, and when it ends, it wakes whoever waits in `waitForInput`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "eventwait.h"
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
    // After the collection: whether the next frame would differ from this one with
    // nothing changed from outside (something moves, counts down or is still being
    // collected). A root that cannot tell keeps the window drawing every frame.
    virtual bool moves() { return true; }
};

class Window;

// The scene's mutex. The application changes the scene only while holding it, so its
// release is where the window thread learns that the picture may have changed: an unlock
// asks the window for a frame. The window thread itself takes the plain mutex.
class SceneMutex {
public:
    explicit SceneMutex(Window& window) : window_(window) {}
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock();
    std::mutex& plain() { return mutex_; }

private:
    Window& window_;
    std::mutex mutex_;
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
    SceneMutex& sceneMutex() { return sceneMutex_; }
    // Any thread: the picture may no longer be the one shown; the window thread draws a
    // frame as soon as the frame pacing lets it, even when it rests.
    void redraw();
    // Application thread: blocks, holding no lock, until `done()` holds or the window
    // thread has ended. `done` is asked again after every input code the window thread
    // has handed to the root control and once it has let go of the root, so it may test
    // anything input dispatch changes (atomics); it runs under the thread object's mutex.
    template <class Predicate>
    void waitForInput(Predicate done) {
        waitUntil(done);
    }
    // The same, but no later than `deadline`.
    template <class Predicate, class TimePoint>
    void waitForInput(Predicate done, TimePoint deadline) {
        waitUntil(done, deadline);
    }
    // Any thread: `waitForInput` callers ask their condition again, for a change made
    // outside input dispatch.
    void wakeWaiters() { notify(); }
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
    // Drawn frames a texture or vertex buffer may go undrawn in before it is released.
    static constexpr uint32_t unusedResourceFrames = 60;

    // Draws one frame and paces it; true when the next frame has something new to show.
    bool frame(WrLayer7& stack);
    // The phases of a frame, in their order. Those that answer a bool say whether the next
    // frame has something new to show.
    // Clears the resources when a clearing was asked for; true when it did.
    bool clearResourcesIfAsked(WrLayer7& stack);
    // Runs the committed display list; false when nothing was ever committed.
    bool replayDisplayList();
    // Drops the ended terminable commands and runs the live ones (scene mutex held).
    bool runTerminableCommands(WrLayer7& stack);
    void serveBackBufferRead(WrLayer7& stack);
    // Draws the control tree and runs its collection pass (scene mutex held).
    bool drawControlTree();
    // Releases the textures nothing drew for a while and asks for a clearing when a window
    // without a display list has grown past the limit.
    bool settleResources(WrLayer7& stack, bool cleared, bool replayed);
    // Swaps and pumps the events; true when input arrived.
    bool takeInput(WrLayer7& stack);
    // Sleeps out the rest of the frame's time.
    void pace();
    // Waits until there is something new to show: holding no lock, pumping events.
    void rest(WrLayer7& stack);
    // A frame asked for from outside, a back-buffer read or the end of the loop.
    bool somethingAsked() const;
    // The user closed the window: "Window closed 105".
    [[noreturn]] void closedByQuit();
    template <class Call>
    auto forward(Call call);
    template <class CommandType, class... Arguments>
    void record(Arguments&&... arguments);

    // First, so that they outlive everything that may ask for a frame as it goes.
    std::atomic<bool> frameRequested_{false};
    EventWait eventWait_;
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
    SceneMutex sceneMutex_{*this};
    Gate suspendGate_;
};

}  // namespace zek
