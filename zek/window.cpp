#include "window.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/error.h"
#include "base/folders.h"
#include "package/zipex.h"
#include "recordjar.h"
#include "wrlayers.h"

namespace zek {

using moriva::ZekError;

// Publishes the stack for the lifetime of the frame loop and withdraws it, waiting out
// every forwarded call, before the stack is torn down.
class Window::Publication {
public:
    Publication(Window& window, WrLayer7& stack) : window_(window) {
        window_.resources_.store(&stack, std::memory_order_release);
        window_.started_.store(true, std::memory_order_release);
        window_.notify();
    }
    ~Publication() {
        std::unique_lock lock(window_.stackMutex_);
        window_.resources_.store(nullptr, std::memory_order_release);
    }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

private:
    Window& window_;
};

uint32_t totalResourceSizeLimit(const Record& init) {
    std::string limit = init.field("totalResourceSizeLimit");
    limit.erase(std::remove(limit.begin(), limit.end(), '_'), limit.end());
    return parseNumber(limit);
}

Window::Window() {
    totalResourceSizeLimit_ = totalResourceSizeLimit(RecordJar::fromFile(moriva::ownFile("init.rj")).record(0));
    start();
    waitUntil([this] { return started_.load(std::memory_order_acquire); });
    if (!started_.load(std::memory_order_acquire)) {
        join();
        throw ZekError("Window", "initialize", 48);
    }
}

Window::~Window() { close(); }

void Window::close() {
    closed_.store(true, std::memory_order_release);
    // A suspended or resting window thread must see `closed_` too.
    suspendGate_.open();
    eventWait_.wake();
    join();
}

void Window::redraw() {
    frameRequested_.store(true, std::memory_order_release);
    eventWait_.wake();
}

void SceneMutex::unlock() {
    mutex_.unlock();
    window_.redraw();
}

WrLayers& Window::resources() {
    WrLayers* stack = resources_.load(std::memory_order_acquire);
    if (stack == nullptr) throw ZekError("Window", "base is null", 37);
    return *stack;
}

template <class Call>
auto Window::forward(Call call) {
    std::shared_lock lock(stackMutex_);
    resources();
    return call(*resources_.load(std::memory_order_acquire));
}

template <class CommandType, class... Arguments>
void Window::record(Arguments&&... arguments) {
    pendingCommands_.push_back(std::make_unique<CommandType>(resources(), std::forward<Arguments>(arguments)...));
}

void Window::projection(const Matrix& m) { record<ProjectionCommand>(m); }
void Window::modelView(const Matrix& m) { record<ModelViewCommand>(m); }
void Window::depthTestWriting(bool test, bool write) { record<DepthTestWritingCommand>(test, write); }
void Window::cullingEnableFront(bool enable, bool front) { record<CullingEnableFrontCommand>(enable, front); }

void Window::setShaderFloat(const std::u32string& shader, const std::string& uniform, float value) {
    record<SetShaderFloatCommand>(shader, uniform, value);
}

void Window::setShaderInt(const std::u32string& shader, const std::string& uniform, int32_t value) {
    record<SetShaderIntCommand>(shader, uniform, value);
}

void Window::setShaderVector(const std::u32string& shader, const std::string& uniform, const Vector& value) {
    record<SetShaderVectorCommand>(shader, uniform, value);
}

void Window::setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                                  const std::vector<Matrix>& matrices) {
    record<SetShaderMatrixArrayCommand>(shader, uniform, matrices);
}

void Window::drawPcnt(const std::u32string& shader, const std::u32string& vertexBuffer,
                      const std::u32string& texture0, const std::u32string& texture1,
                      const std::u32string& texture2, const std::u32string& texture3) {
    record<DrawPcntCommand>(shader, vertexBuffer, texture0, texture1, texture2, texture3);
}

void Window::drawPcntmw(const std::u32string& shader, const std::string& matrixIndexAttribute,
                        const std::string& weightAttribute, const std::u32string& vertexBuffer,
                        const std::u32string& texture0, const std::u32string& texture1,
                        const std::u32string& texture2, const std::u32string& texture3) {
    record<DrawPcntmwCommand>(shader, matrixIndexAttribute, weightAttribute, vertexBuffer, texture0, texture1,
                              texture2, texture3);
}

void Window::drawRectangle(const Vector& color) { record<DrawRectangleCommand>(color); }
void Window::drawTexture(const std::u32string& texture, const Vector& color) {
    record<DrawTextureCommand>(texture, color);
}
void Window::drawText(const std::u32string& text, const Vector& color) { record<DrawTextCommand>(text, color); }

uint32_t Window::width() {
    return forward([](WrLayer7& stack) { return stack.width(); });
}

uint32_t Window::height() {
    return forward([](WrLayer7& stack) { return stack.height(); });
}

float Window::mouseX() {
    return forward([](WrLayer7& stack) { return stack.mouseX(); });
}

float Window::mouseY() {
    return forward([](WrLayer7& stack) { return stack.mouseY(); });
}

// The callback runs without any lock, so it may call back into the window.
int32_t Window::eachInput(const InputCallback& callback) {
    for (;;) {
        int32_t code = 0;
        if (!forward([&](WrLayer7& stack) { return stack.takeInput(code); })) return 0;
        if (const int32_t result = callback(code); result != 0) return result;
    }
}

void Window::setInputListener(InputListener listener) {
    forward([&](WrLayer7& stack) { stack.setInputListener(std::move(listener)); });
}

void Window::commit() {
    const uint32_t total = forward([](WrLayer7& stack) { return stack.totalResourceSize(); });
    if (total > totalResourceSizeLimit_) resourceClearingRequested_.store(true, std::memory_order_release);
    // The old list is replaced in the same step as the new one is published, so the window
    // thread never sees an empty list in between.
    auto list = std::make_shared<const CommandList>(std::move(pendingCommands_));
    pendingCommands_.clear();
    {
        std::lock_guard lock(listMutex_);
        executingCommands_.swap(list);
    }
    redraw();
    // `list` now holds the old display list; it goes here, on the application thread,
    // unless the window thread is still running it.
    // A scenario that commits in a loop would publish lists far faster than frames show
    // them and keep a core busy doing it: a millisecond's pause per commit throttles such a
    // loop to what the window can take and lets the window thread at the list mutex.
    SDL_Delay(1);
}

void Window::addTerminableCommand(std::shared_ptr<TerminableCommand> command) {
    {
        std::lock_guard lock(terminableMutex_);
        terminableCommands_.push_back(std::move(command));
    }
    redraw();
}

std::vector<uint32_t> Window::readBackBuffer() {
    resources();
    backBufferReadRequested_.store(true, std::memory_order_release);
    redraw();
    waitUntil([this] {
        return !backBufferReadRequested_.load(std::memory_order_acquire) || !isOpen();
    });
    if (backBufferReadRequested_.load(std::memory_order_acquire)) {
        backBufferReadRequested_.store(false, std::memory_order_relaxed);
        throw ZekError("Window", "base is null", 37);
    }
    return backBuffer_;
}

std::unique_ptr<_RootControl> Window::createRootControl(WrLayers&) {
    throw moriva::Error("Window: this window makes no root control");
}

_RootControl& Window::rootControl() {
    std::lock_guard lock(rootMutex_);
    if (_RootControl* root = root_.load(std::memory_order_acquire)) return *root;
    rootOwner_ = createRootControl(resources());
    root_.store(rootOwner_.get(), std::memory_order_release);
    setInputListener([this](int32_t code) {
        {
            std::lock_guard scene(sceneMutex_.plain());
            root_.load(std::memory_order_acquire)->input(code);
        }
        notify();
    });
    return *rootOwner_;
}

int Window::threadMain() {
    std::optional<std::string> failure;
    try {
        WrLayer7 stack;
        Publication published(*this, stack);
        stack.update();
        lastFrameTicks_ = SDL_GetTicks();
        for (;;) {
            // The safe point: no lock held, the previous frame complete.
            suspendGate_.wait();
            if (closed_.load(std::memory_order_acquire)) break;
            if (!frame(stack)) rest(stack);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (failure) {
        std::printf("zek.window.Window thread : %s\n", failure->c_str());
        std::fflush(stdout);
    }
    if (_RootControl* root = root_.load(std::memory_order_acquire)) {
        std::lock_guard scene(sceneMutex_.plain());
        root->setResources(nullptr);
    }
    notify();
    return 0;
}

bool Window::frame(WrLayer7& stack) {
    // A change from here on may miss this frame's picture: it asks for the next one.
    frameRequested_.exchange(false, std::memory_order_acq_rel);
    // Only a read asked for before this frame began is served in it, so the copy always
    // shows a display list committed before the request.
    const bool readRequested = backBufferReadRequested_.load(std::memory_order_acquire);

    const bool cleared = clearResourcesIfAsked(stack);
    const bool replayed = replayDisplayList();
    bool moves = runTerminableCommands(stack);
    if (readRequested) serveBackBufferRead(stack);
    if (drawControlTree()) moves = true;
    if (settleResources(stack, cleared, replayed)) moves = true;
    if (takeInput(stack)) moves = true;
    pace();
    return moves || somethingAsked();
}

bool Window::clearResourcesIfAsked(WrLayer7& stack) {
    if (!resourceClearingRequested_.load(std::memory_order_acquire)) return false;
    std::printf("resource clearing...");
    stack.clearResources();
    resourceClearingRequested_.store(false, std::memory_order_release);
    std::printf("ok\n");
    std::fflush(stdout);
    return true;
}

bool Window::replayDisplayList() {
    std::shared_ptr<const CommandList> list;
    {
        std::lock_guard lock(listMutex_);
        list = executingCommands_;
    }
    if (!list) return false;
    for (const auto& command : *list) command->execute();
    return true;
}

bool Window::runTerminableCommands(WrLayer7& stack) {
    std::lock_guard scene(sceneMutex_.plain());
    std::vector<std::shared_ptr<TerminableCommand>> alive;
    {
        std::lock_guard lock(terminableMutex_);
        std::erase_if(terminableCommands_, [](const auto& command) { return !command->isAlive(); });
        alive = terminableCommands_;
    }
    for (const auto& command : alive) command->execute(stack);
    // A live terminable command draws a new state every frame.
    return !alive.empty();
}

void Window::serveBackBufferRead(WrLayer7& stack) {
    std::printf("back buffer reading...");
    backBuffer_ = stack.readBackBuffer();
    std::printf("ok\n");
    std::fflush(stdout);
    backBufferReadRequested_.store(false, std::memory_order_release);
    notify();
}

bool Window::drawControlTree() {
    _RootControl* root = root_.load(std::memory_order_acquire);
    if (root == nullptr) return false;
    std::lock_guard scene(sceneMutex_.plain());
    root->draw();
    root->collect();
    return root->moves();
}

bool Window::settleResources(WrLayer7& stack, bool cleared, bool replayed) {
    // What was made of a package's members goes with the package's last holder (a model
    // gone from the stage), unless this frame drew it; what nothing drew for a while (the
    // lines of past messages, the thumbnails of a closed chooser, a model's hidden cells) is
    // given back too. Whatever names it again loads it again, from the archive its holder
    // keeps.
    for (const std::u32string& archive : moriva::BufferedZipFile::takeLetGo()) {
        stack.releaseTexturesUnder(archive + U"\\");
        stack.releaseVertexBuffersUnder(archive + U"\\");
    }
    stack.releaseUnusedTextures(unusedResourceFrames);
    stack.releaseUnusedVertexBuffers(unusedResourceFrames);
    // A window drawn through its control tree alone never commits, so its frames measure
    // the total against the limit themselves: a clearing is asked for once the total is over
    // the limit and has grown since the frame after the last clearing, which reloaded what
    // is in use; a tree that needs more than the limit is thus not cleared every frame.
    if (!replayed) {
        const uint32_t total = stack.totalResourceSize();
        if (cleared) settledResourceTotal_ = total;
        else if (total > totalResourceSizeLimit_ && total > settledResourceTotal_)
            resourceClearingRequested_.store(true, std::memory_order_release);
    }
    // A clearing asked for is carried out by the next frame, not left to the next change.
    return resourceClearingRequested_.load(std::memory_order_acquire);
}

bool Window::takeInput(WrLayer7& stack) {
    // Input taken here reaches the scene after it was drawn: the next frame shows it.
    const uint64_t events = stack.eventCount();
    if (!stack.update()) closedByQuit();
    return stack.eventCount() != events;
}

void Window::pace() {
    // Sleep out the rest of the frame in one go rather than in 1 ms steps (each wake-up
    // costs CPU), but sleep at least once, so the thread never spins.
    uint32_t elapsed = SDL_GetTicks() - lastFrameTicks_;
    do {
        SDL_Delay(elapsed + 1 < frameMilliseconds ? frameMilliseconds - elapsed : 1);
        elapsed = SDL_GetTicks() - lastFrameTicks_;
    } while (elapsed < frameMilliseconds);
    lastFrameTicks_ = SDL_GetTicks();
}

bool Window::somethingAsked() const {
    return frameRequested_.load(std::memory_order_acquire) || closed_.load(std::memory_order_acquire) ||
           backBufferReadRequested_.load(std::memory_order_acquire);
}

void Window::closedByQuit() {
    closedByUser_.store(true, std::memory_order_release);
    throw ZekError("Window", "closed", 105);
}

void Window::rest(WrLayer7& stack) {
    for (;;) {
        if (somethingAsked()) return;
        const uint64_t events = stack.eventCount();
        if (!stack.pumpEvents()) closedByQuit();
        // Input, an expose, the pointer crossing the window: the next frame shows them.
        if (stack.eventCount() != events) return;
        eventWait_.wait(frameMilliseconds);
    }
}

}  // namespace zek
