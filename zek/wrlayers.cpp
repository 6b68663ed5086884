/*
 * Opens an SDL window from a configuration file, turns SDL events into input codes, caches named
 * textures, vertex buffers and shaders, and draws with them through OpenGL. The layers build on
 * one another: the window and its context must exist before input, GL state and resources are set
 * up. A draw in `WrLayer7` first loads what it names, then locks the textures, attaches the buffer
 * and the shader, draws, and undoes this in reverse. While something is locked or attached,
 * changing that cache throws. `update` ends a frame by swapping, clearing and pumping events.
 */
#include "wrlayers.h"

#include <GL/gl.h>

#include <bit>
#include <cstdio>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "openglarb.h"
#include "package/sdlimage.h"
#include "package/zipex.h"
#include "recordjar.h"
#include "sdlttf.h"

namespace zek {

using moriva::BufferedZipFile;
using moriva::Error;
using moriva::format;
using moriva::toUtf8;
using moriva::ZekError;

namespace {

// One stack per process: each flag is set by its layer's constructor and cleared by its
// destructor, both on the window thread.
std::atomic<bool> layer1Exists{false};
std::atomic<bool> layer3Exists{false};
// The translator lives beside the stack rather than in it: one per process. Written and
// read on the window thread only.
std::unique_ptr<InputEventTranslator> translator;

}  // namespace

// ---- WrLayer1: configuration and the SDL window

std::string& captionValue() {
    // A function-local static is built on first use, so a caption can be stored however early the
    // caller runs.
    static std::string caption;
    return caption;
}

// The value is read when `WrLayer1` is constructed; setting it later does not retitle a window
// already open.
void setWindowCaption(std::string caption) { captionValue() = std::move(caption); }

// Returns whether the window is in the requested mode afterwards, and false when there is no
// window yet.
bool setFullScreen(bool on) {
    SDL_Surface* surface = SDL_GetVideoSurface();
    if (surface == nullptr) return false;
    // SDL offers a toggle, not a setter: without this test, asking twice for full screen would
    // switch back to a window.
    if (((surface->flags & SDL_FULLSCREEN) != 0) == on) return true;
    // Toggling keeps the surface and its context, where a new video mode would not.
    return SDL_WM_ToggleFullScreen(surface) == 1;
}

WrLayer1::WrLayer1() {
    // `exchange` tests and sets in one step. This throw stands outside the `try`, so a refused
    // second stack does not clear the flag that belongs to the first.
    if (layer1Exists.exchange(true)) throw ZekError("WrLayer1", "", 25);
    try {
        const RecordJar init = RecordJar::fromFile(moriva::ownFile("init.rj"));
        const Record& record = init.record(0);
        const uint32_t width = record.number("width");
        const uint32_t height = record.number("height");
        // A caption set by the application wins; the record's field is looked up just when none
        // was set.
        const std::string caption = captionValue().empty() ? record.field("caption") : captionValue();
        SDL_Init(SDL_INIT_VIDEO);
        // SDL applies GL attributes when it creates the context, so they must be set before
        // `SDL_SetVideoMode`.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_SetVideoMode(static_cast<int>(width), static_cast<int>(height), 24, SDL_OPENGL);
        SDL_WM_SetCaption(caption.c_str(), nullptr);
        // The window is never resized, so its size is fixed here, where any thread may
        // read it later without touching SDL.
        if (const SDL_Surface* surface = SDL_GetVideoSurface()) {
            width_ = static_cast<uint32_t>(surface->w);
            height_ = static_cast<uint32_t>(surface->h);
        }
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the clean-up of
        // `~WrLayer1` is repeated here. Without it the flag would stay set and no later stack
        // could be built.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        layer1Exists.store(false);
        throw;
    }
}

// Only video: the application's sound outlives the window thread by a moment (it closes
// once this thread has been joined).
WrLayer1::~WrLayer1() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    layer1Exists.store(false);
}

void WrLayer1::swapBuffers() { SDL_GL_SwapBuffers(); }

// ---- WrLayer2: input

WrLayer2::WrLayer2() {
    // Needs the surface made by `WrLayer1`, so a video mode that could not be set surfaces here as
    // an exception. A translator that already exists means another stack is using it.
    if (translator || SDL_GetVideoSurface() == nullptr) throw ZekError("WrLayer2", "", 19);
    translator = std::make_unique<InputEventTranslator>(
        moriva::readFile(moriva::ownFile("input.rj"), moriva::fileLimit::configuration));
    // SDL reports joystick events just for opened devices; the first joystick is the one used, and
    // with none connected the window works without.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    if (SDL_NumJoysticks() != 0) joystick_ = SDL_JoystickOpen(0);
}

WrLayer2::~WrLayer2() {
    // The joystick has to be closed while its subsystem is still running.
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    translator.reset();
}

// An empty listener is stored as a null pointer, which removes the current one and leaves
// `dispatch` a single test to make. The new object is built before the mutex is taken, to keep the
// locked part short.
void WrLayer2::setInputListener(InputListener listener) {
    auto stored = listener ? std::make_shared<const InputListener>(std::move(listener)) : nullptr;
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(stored);
}

// Hands one code to both consumers: the queue that `eachInput` drains and the listener. They are
// independent, so a code taken from the queue has also gone to the listener if one was set.
void WrLayer2::dispatch(int32_t code) {
    {
        std::lock_guard lock(inputMutex_);
        inputCodes_.push_back(code);
        // A queue nobody reads is dropped whole rather than grown without end.
        if (inputCodes_.size() > maximumQueueLength) inputCodes_.clear();
    }
    std::shared_ptr<const InputListener> listener;
    {
        std::lock_guard lock(listenerMutex_);
        // Copying the pointer keeps the listener alive while it runs, even if it is replaced
        // meanwhile. Calling it after the lock is released lets it call `setInputListener` itself
        // without a deadlock.
        listener = listener_;
    }
    if (listener) (*listener)(code);
}

// Works through SDL's queue until it meets an event that is neither mouse motion nor input, and
// returns true with that event in `event`. Motion and input are handled on the way and not
// reported; false means the queue is empty.
bool WrLayer2::pollNonInputEvent(SDL_Event& event) {
    while (SDL_PollEvent(&event) != 0) {
        ++eventCount_;
        if (event.type == SDL_MOUSEMOTION) {
            const float w = static_cast<float>(width());
            const float h = static_cast<float>(height());
            // Maps pixels to -1 .. 1 across the window. In a window 800 wide, x = 200 gives 200 /
            // 800 * 2 - 1 = -0.5.
            mouseX_.store(static_cast<float>(event.motion.x) / w * 2 - 1, std::memory_order_relaxed);
            // SDL counts y downwards, so the sign is turned to make the top edge 1. At a height of
            // 600, y = 150 gives -(0.25 * 2 - 1) = 0.5.
            mouseY_.store(-(static_cast<float>(event.motion.y) / h * 2 - 1), std::memory_order_relaxed);
            continue;
        }
        const std::optional<InputEvent> input = toInputEvent(event);
        if (!input) return true;
        const int32_t code = translator->translate(*input);
        // The translator answers -1 for input that has no code; such input is consumed without
        // reaching the queue or the listener.
        if (code != -1) dispatch(code);
    }
    return false;
}

// Removes the oldest code, or returns false and leaves `code` untouched when the queue is empty.
// The mutex is held for this one step, so `eachInput` runs its callback unlocked and new codes may
// arrive meanwhile.
bool WrLayer2::takeInput(int32_t& code) {
    std::lock_guard lock(inputMutex_);
    if (inputCodes_.empty()) return false;
    code = inputCodes_.front();
    inputCodes_.pop_front();
    return true;
}

// The code on which the callback stops is consumed too.
int32_t WrLayer2::eachInput(const InputCallback& callback) {
    int32_t code;
    while (takeInput(code))
        if (const int32_t result = callback(code); result != 0) return result;
    return 0;
}

// ---- WrLayer3: GL state

WrLayer3::WrLayer3() {
    // As in `WrLayer1`, a refused second instance must leave the first one's flag alone, so the
    // test stays outside the `try`.
    if (layer3Exists.exchange(true)) throw ZekError("WrLayer3", "", 13);
    try {
        arb::resolveExtensions();
    } catch (...) {
        layer3Exists.store(false);
        throw;
    }
    glEnable(GL_BLEND);
    // Ordinary transparency: a source alpha of 0.25 gives a quarter of the new colour and three
    // quarters of what was there. The result therefore depends on drawing order.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

WrLayer3::~WrLayer3() { layer3Exists.store(false); }

void WrLayer3::clear() {
    // `glClear` obeys the depth mask: if the last draw had turned depth writing off, the old
    // depths would survive into the next frame. It also means a frame starts with the depth test
    // on.
    depthTestWriting(true, true);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// `count` is a number of vertices, not of triangles: 6 draws two triangles. Vertices are taken
// from the start of the attached buffer.
void WrLayer3::drawTriangles(uint32_t count) { glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count)); }

// OpenGL reads sixteen floats column by column. The matrix mode stays on projection afterwards,
// which is why each loader selects its own mode first.
void WrLayer3::loadProjectionMatrix(const Matrix& m) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m.data());
}

void WrLayer3::loadModelViewMatrix(const Matrix& m) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m.data());
}

void WrLayer3::depthTestWriting(bool test, bool write) {
    if (test) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    // OpenGL writes no depth while the depth test is disabled, so `write` has an effect just
    // together with `test`.
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void WrLayer3::cullingEnableFront(bool enable, bool front) {
    if (enable) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    // `front` names the side that is dropped, not the one that is kept. It is recorded even with
    // culling disabled and takes effect once culling is enabled.
    glCullFace(front ? GL_FRONT : GL_BACK);
}

// Reads the frame drawn since the last `update`, so it has to be called before the next one, which
// swaps and clears. Returns `width * height` pixels, top row first.
std::vector<uint32_t> WrLayer3::readBackBuffer(uint32_t width, uint32_t height) {
    const size_t w = width, h = height;
    std::vector<uint32_t> read(w * h);
    glReadBuffer(GL_BACK);
    // Rows of four-byte pixels are multiples of 4 bytes long at any width, so this alignment adds
    // no padding and `read` is filled without gaps.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    // OpenGL delivers the bottom row first.
    std::vector<uint32_t> pixels(w * h);
    // With `h` = 3, output row 0 comes from row 2 of `read`. The OR sets the top byte, which on a
    // little-endian machine is alpha, so the image is opaque whatever alpha the drawing left
    // behind.
    for (size_t r = 0; r < h; ++r)
        for (size_t x = 0; x < w; ++x) pixels[r * w + x] = read[(h - 1 - r) * w + x] | 0xff000000u;
    return pixels;
}

// ---- WrLayer4: textures

namespace {

bool contextDrawsAnySide() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (version != nullptr && std::sscanf(version, "%d", &major) == 1 && major >= 2) return true;
    return arb::contextHasExtension("GL_ARB_texture_non_power_of_two");
}

}  // namespace

WrLayer4::WrLayer4() : anySide_(contextDrawsAnySide()) { arb::resolveExtensions(); }

WrLayer4::~WrLayer4() { clearTextures(); }

// Guards the cache between `lockTextures` and `unlockTextures`: removing a texture then would take
// it from under the draw that has it bound.
void WrLayer4::throwIfLocked() const {
    if (locked_) throw ZekError("WrLayer4", "lock is true", 203);
}

void WrLayer4::clearTextures() {
    // Unlocking first switches the texture units off and resets the flag, so the cache is usable
    // again even if a draw was broken off half way.
    if (locked_) unlockTextures();
    textures_.clear();
    totalTextureBytes_.store(0, std::memory_order_relaxed);
}

bool WrLayer4::hasTexture(const std::u32string& name) {
    throwIfLocked();
    return textures_.count(name) != 0;
}

// Stores a picture of `width * height` pixels under `name`. A name already present is left as it
// is and the new pixels are ignored, unlike `addPcnt` and `addShader`, which throw on a duplicate.
void WrLayer4::addTexture(const std::u32string& name, const std::vector<uint32_t>& pixels, uint32_t width,
                          uint32_t height) {
    const auto sideOk = [](uint32_t side) { return side != 0 && side <= maxTextureSide; };
    // The product is formed in 64 bits so that it cannot wrap around and match the pixel count by
    // accident.
    if (!sideOk(width) || !sideOk(height) || static_cast<uint64_t>(width) * height != pixels.size())
        throw ZekError("WrLayer4",
                       format("rgba.length=%d, width=%d, height=%d", static_cast<int>(pixels.size()),
                              static_cast<int>(width), static_cast<int>(height)),
                       223);
    throwIfLocked();
    if (textures_.count(name) != 0) return;
    std::unique_ptr<OglTexture> texture;
    uint32_t bytes = width * 4 * height;
    if (anySide_ || (isPowerOfTwo(width) && isPowerOfTwo(height))) {
        texture = std::make_unique<OglTexture>(pixels, width, height);
    } else {
        // The texture coordinates span the picture whatever its sides, so the resampled
        // texture draws as the picture would.
        const uint32_t w = std::bit_ceil(width), h = std::bit_ceil(height);
        texture = std::make_unique<OglTexture>(moriva::resampleImage(pixels, width, height, w, h), w, h);
        bytes = w * 4 * h;
    }
    // The entry keeps the picture's own sides, not the resampled ones, so `textureSize` still
    // answers 300 x 200 for the example above. `bytes` is kept so that a release subtracts exactly
    // what was added here.
    textures_.emplace(name, Entry{std::move(texture), bytes, frame_, width, height});
    totalTextureBytes_.fetch_add(bytes, std::memory_order_relaxed);
}

void WrLayer4::textureSize(const std::u32string& name, uint32_t& width, uint32_t& height) {
    const auto found = textures_.find(name);
    if (found == textures_.end()) throw ZekError("WrLayer4", format("not found %s texture", toUtf8(name).c_str()), 198);
    width = found->second.width;
    height = found->second.height;
}

void WrLayer4::lockTextures(const std::u32string& texture0, const std::u32string& texture1,
                            const std::u32string& texture2, const std::u32string& texture3) {
    throwIfLocked();
    const std::u32string* names[textureUnits] = {&texture0, &texture1, &texture2, &texture3};
    // All names are checked before any GL state changes, so a missing texture throws with no unit
    // enabled and nothing locked. An empty name means that the unit is not used.
    for (const std::u32string* name : names)
        if (!name->empty() && textures_.count(*name) == 0)
            throw ZekError("WrLayer4", format("not found %s texture", toUtf8(*name).c_str()), 198);
    for (uint32_t unit = 0; unit < textureUnits; ++unit) {
        activateTextureUnit(unit);
        if (names[unit]->empty()) continue;
        glEnable(GL_TEXTURE_2D);
        Entry& entry = textures_.at(*names[unit]);
        entry.texture->bind();
        // Marks the texture as used in this frame, which protects it from `releaseTexturesUnder`
        // and restarts its count in `releaseUnusedTextures`.
        entry.lastUse = frame_;
    }
    locked_ = true;
}

// Drops textures not used for more than `frames` frames and then advances the frame counter, so it
// should be called once per frame. With `frames` = 2, a texture last used in frame 5 is kept in
// frame 7 (5 + 2 >= 7) and dropped in frame 8.
void WrLayer4::releaseUnusedTextures(uint32_t frames) {
    throwIfLocked();
    std::erase_if(textures_, [&](const auto& named) {
        const Entry& entry = named.second;
        if (entry.lastUse + frames >= frame_) return false;
        totalTextureBytes_.fetch_sub(entry.bytes, std::memory_order_relaxed);
        return true;
    });
    ++frame_;
}

void WrLayer4::releaseTexturesUnder(const std::u32string& prefix) {
    throwIfLocked();
    // The map is ordered by name, so names sharing a prefix lie next to each other: the walk
    // starts at the first candidate and stops at the first name without the prefix.
    for (auto it = textures_.lower_bound(prefix); it != textures_.end() && it->first.starts_with(prefix);) {
        // Textures used in the current frame stay, even under the prefix.
        if (it->second.lastUse == frame_) {
            ++it;
            continue;
        }
        totalTextureBytes_.fetch_sub(it->second.bytes, std::memory_order_relaxed);
        it = textures_.erase(it);
    }
}

void WrLayer4::unlockTextures() {
    // `glDisable` acts on the active unit alone, so each one is selected in turn; units that were
    // left unused are disabled again without harm.
    for (uint32_t unit = 0; unit < textureUnits; ++unit) {
        activateTextureUnit(unit);
        glDisable(GL_TEXTURE_2D);
    }
    locked_ = false;
}

void WrLayer4::activateTextureUnit(uint32_t index) {
    if (index >= textureUnits) throw ZekError("WrLayer4", "activeTexture", 192);
    // The unit constants are consecutive, so adding the index selects the unit: index 2 gives
    // `GL_TEXTURE2_ARB`.
    arb::glActiveTextureARB(GL_TEXTURE0_ARB + index);
}

// ---- WrLayer5: vertex buffers

WrLayer5::WrLayer5() { arb::resolveExtensions(); }

WrLayer5::~WrLayer5() { clearVertexBuffers(); }

void WrLayer5::throwIfAttached() const {
    if (attachedPcnt_ != nullptr || attachedPcntmw_ != nullptr) throw Error("lock is true");
}

void WrLayer5::clearVertexBuffers() {
    // The attached pointers refer to objects owned by the maps, so they must be dropped before the
    // maps are emptied.
    if (attachedPcnt_ != nullptr || attachedPcntmw_ != nullptr) detach();
    pcnt_.clear();
    pcntmw_.clear();
    lastUse_.clear();
    totalVertexBufferBytes_.store(0, std::memory_order_relaxed);
}

// A name is in at most one of the two maps, because both add methods refuse a duplicate. The
// `lastUse_` entry is left to the callers, which are iterating over that map. The 48 and 60 bytes
// per vertex must match those in `addPcnt` and `addPcntmw`, or the total drifts.
void WrLayer5::erase(const std::u32string& name) {
    if (const auto pcnt = pcnt_.find(name); pcnt != pcnt_.end()) {
        totalVertexBufferBytes_.fetch_sub(48 * pcnt->second->vertexLength(), std::memory_order_relaxed);
        pcnt_.erase(pcnt);
    } else if (const auto pcntmw = pcntmw_.find(name); pcntmw != pcntmw_.end()) {
        totalVertexBufferBytes_.fetch_sub(60 * pcntmw->second->vertexLength(), std::memory_order_relaxed);
        pcntmw_.erase(pcntmw);
    }
}

// Same rule and frame count as `releaseUnusedTextures`, but driven by `lastUse_`: a buffer without
// an entry there would not be found.
void WrLayer5::releaseUnusedVertexBuffers(uint32_t frames) {
    throwIfAttached();
    std::erase_if(lastUse_, [&](const auto& named) {
        if (named.second + frames >= frame_) return false;
        erase(named.first);
        return true;
    });
    ++frame_;
}

void WrLayer5::releaseVertexBuffersUnder(const std::u32string& prefix) {
    throwIfAttached();
    for (auto it = lastUse_.lower_bound(prefix); it != lastUse_.end() && it->first.starts_with(prefix);) {
        if (it->second == frame_) {
            ++it;
            continue;
        }
        // The buffer goes first, since `it->first` is the name being looked up and dies with the
        // entry on the next line.
        erase(it->first);
        it = lastUse_.erase(it);
    }
}

bool WrLayer5::hasVertexBuffer(const std::u32string& name) {
    throwIfAttached();
    return pcnt_.count(name) != 0 || pcntmw_.count(name) != 0;
}

void WrLayer5::addPcnt(const std::u32string& name, std::string_view data, uint32_t vertexLength) {
    throwIfAttached();
    if (hasVertexBuffer(name)) throw ZekError("WrLayer5", "addPcnt", 343);
    pcnt_.emplace(name, std::make_unique<OglPcntVertexBuffer>(data, vertexLength));
    used(name);
    // 48 bytes are twelve floats per vertex; the default rectangle with its 6 vertices adds 288.
    totalVertexBufferBytes_.fetch_add(48 * vertexLength, std::memory_order_relaxed);
}

void WrLayer5::addPcntmw(const std::u32string& name, std::string_view data, uint32_t vertexLength) {
    throwIfAttached();
    if (hasVertexBuffer(name)) throw ZekError("WrLayer5", "addPcntmw", 351);
    pcntmw_.emplace(name, std::make_unique<OglPcntmwVertexBuffer>(data, vertexLength));
    used(name);
    totalVertexBufferBytes_.fetch_add(60 * vertexLength, std::memory_order_relaxed);
}

void WrLayer5::throwIfMissing(const std::u32string& name) const {
    if (pcnt_.count(name) == 0 && pcntmw_.count(name) == 0)
        throw ZekError("WrLayer5", format("%s not found", toUtf8(name).c_str()), 405);
}

void WrLayer5::attachPcnt(const std::u32string& name) {
    throwIfAttached();
    // Separates a name that is unknown from one that exists in the other vertex layout, which the
    // lookup below reports with its own error.
    throwIfMissing(name);
    const auto found = pcnt_.find(name);
    if (found == pcnt_.end())
        throw ZekError("WrLayer5", format("not found \"%s\" in pcnt map", toUtf8(name).c_str()), 376);
    attachedPcnt_ = found->second.get();
    attachedPcnt_->attach();
    used(name);
}

// Attribute locations belong to one shader program, so they must come from the shader that will be
// attached for the draw, as `drawPcntmw` arranges.
void WrLayer5::attachPcntmw(const std::u32string& name, uint32_t matrixIndexLocation, uint32_t weightLocation) {
    throwIfAttached();
    throwIfMissing(name);
    const auto found = pcntmw_.find(name);
    if (found == pcntmw_.end()) throw ZekError("WrLayer5", "attach", 386);
    attachedPcntmw_ = found->second.get();
    attachedPcntmw_->attach(matrixIndexLocation, weightLocation);
    used(name);
}

// Detaching with nothing attached does nothing.
void WrLayer5::detach() {
    if (attachedPcnt_ != nullptr) attachedPcnt_->detach();
    else if (attachedPcntmw_ != nullptr) attachedPcntmw_->detach();
    attachedPcnt_ = nullptr;
    attachedPcntmw_ = nullptr;
}

// The length is a number of vertices, ready for `drawTriangles`; it throws when nothing is
// attached.
uint32_t WrLayer5::getAttachingVertexBufferLength() {
    if (attachedPcnt_ != nullptr) return attachedPcnt_->vertexLength();
    if (attachedPcntmw_ != nullptr) return attachedPcntmw_->vertexLength();
    throw ZekError("WrLayer5", "getAttachingVertexBufferLength", 410);
}

// ---- WrLayer6: shaders

WrLayer6::~WrLayer6() { clearShaders(); }

void WrLayer6::throwIfLocked() const {
    if (locked_) throw ZekError("WrLayer6", "lock is true", 275);
}

void WrLayer6::clearShaders() {
    if (locked_) detachShader();
    shaders_.clear();
}

bool WrLayer6::hasShader(const std::u32string& name) {
    throwIfLocked();
    return shaders_.count(name) != 0;
}

void WrLayer6::addShader(const std::u32string& name, const std::string& vertexSource,
                         const std::string& fragmentSource) {
    throwIfLocked();
    if (shaders_.count(name) != 0) throw ZekError("WrLayer6", "addShader", 220);
    shaders_.emplace(name, std::make_unique<OglShader>(vertexSource, fragmentSource));
}

// Returns the cached shader, or builds it from the files `<name>.vert` and `<name>.frag`. A failed
// attempt stores nothing, so the next call tries again. It throws while a shader is attached,
// through `hasShader`.
OglShader& WrLayer6::load(const std::u32string& name) {
    if (!hasShader(name)) {
        const std::string path = toUtf8(name);
        // What went wrong underneath is not passed on: the name is what the caller knows.
        try {
            addShader(name, moriva::readFile(moriva::ownFile(path + ".vert"), moriva::fileLimit::configuration),
                      moriva::readFile(moriva::ownFile(path + ".frag"), moriva::fileLimit::configuration));
        } catch (const std::exception&) {
            throw ZekError("WrLayer6", format("%s not found", path.c_str()), 289);
        }
    }
    return *shaders_.at(name);
}

// Like the other setters, it loads the shader on first mention and is refused while one is
// attached, so uniforms have to be set before the draw call.
void WrLayer6::setShaderFloat(const std::u32string& shader, const std::string& uniform, float value) {
    throwIfLocked();
    load(shader).setFloat(uniform, value);
}

void WrLayer6::setShaderInt(const std::u32string& shader, const std::string& uniform, int32_t value) {
    throwIfLocked();
    load(shader).setInt(uniform, value);
}

void WrLayer6::setShaderVector(const std::u32string& shader, const std::string& uniform, float x, float y, float z,
                               float w) {
    throwIfLocked();
    load(shader).setVector(uniform, x, y, z, w);
}

void WrLayer6::setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                                    const std::vector<Matrix>& matrices) {
    throwIfLocked();
    load(shader).setMatrixArray(uniform, matrices);
}

int32_t WrLayer6::getAttributeLocation(const std::u32string& shader, const std::string& attribute) {
    throwIfLocked();
    return load(shader).getAttributeLocation(attribute);
}

void WrLayer6::attachShader(const std::u32string& name) {
    throwIfLocked();
    // Loading must come before the flag is set, because `load` throws once the layer is locked.
    load(name).use();
    locked_ = true;
}

// The program stays current until another one is used.
void WrLayer6::detachShader() {
    // Strict where `WrLayer5::detach` is lenient: detaching without an attached shader is an
    // error, so `clearShaders` tests the flag first.
    if (!locked_) throw ZekError("WrLayer6", "detach", 269);
    locked_ = false;
}

// ---- WrLayer7: drawing

namespace {

// These names are keys in the same caches as loaded resources. `ensureDefaultRectangle` has to
// register them before a draw, or the loaders would go looking for files of that name.
const std::u32string rectangleVertex = U"defaultRectangleVertex";
const std::u32string rectangleShader = U"defaultRectangleShader";
const std::u32string textureShader = U"defaultTextureShader";

const char* const rectangleVertexSource =
    "\n\tuniform vec4 color;\n\tvoid main()\n\t{\n\t\tgl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "\t\tgl_FrontColor = color;\n\t}\n\t";
const char* const rectangleFragmentSource = "\n\tvoid main()\n\t{\n\t\tgl_FragColor = gl_Color;\n\t}\n\t";
// `part`: the corner (x, y) and size (z, w) of the part of the texture the rectangle shows.
const char* const textureVertexSource =
    "\n\tuniform vec4 color;\n\tuniform vec4 part;\n\tvoid main()\n\t{\n"
    "\t\tgl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "\t\tgl_TexCoord[0] = vec4(part.xy + gl_MultiTexCoord0.xy * part.zw, 0.0, 1.0);\n"
    "\t\tgl_FrontColor = color;\n\t}\n\t";
// Corner (0, 0) and size (1, 1) leave the coordinates unchanged. A part of (0.5, 0, 0.5, 1) would
// map u from 0 .. 1 to 0.5 .. 1, the right half.
const Vector wholeTexture(0, 0, 1, 1);
const char* const textureFragmentSource =
    "\n\tuniform sampler2D texture0;\n\tvoid main()\n\t{\n\t\tgl_FragColor = texture2D(texture0, "
    "gl_TexCoord[0].xy) * gl_Color;\n\t}\n\t";

// Two triangles spanning -0.5 .. 0.5 at z = 0, white, texture row 0 at the top edge.
std::string rectangleVertices() {
    const float positions[6][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0},
                                   {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},  {0.5f, -0.5f, 0}};
    const float texCoords[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Attributes are stored as whole blocks, not interleaved by vertex: 18 position floats, 24
    // colour floats, 18 zeros and 12 texture coordinates. That makes 72 floats or 288 bytes, the
    // 48 per vertex that `addPcnt` counts.
    std::vector<float> floats;
    for (const auto& p : positions) floats.insert(floats.end(), p, p + 3);
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    for (int i = 0; i < 6; ++i) floats.insert(floats.end(), {0.0f, 0.0f, 0.0f});
    for (const auto& t : texCoords) floats.insert(floats.end(), t, t + 2);
    return std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float));
}

}  // namespace

void WrLayer7::commit() { throw ZekError("WrLayer6", "呼ぶな", 26); }

// Terminable commands belong to the framework window, never to the stack.
void WrLayer7::addTerminableCommand(std::shared_ptr<TerminableCommand>) { throw ZekError("WrLayer6", "呼ぶな", 26); }

// Names that are archive paths are read from the archive, others as files resolved by `ownFile`.
// The picture is decoded just when the cache lacks it, so after a release the next use reads it
// again.
void WrLayer7::loadImageTexture(const std::u32string& name) {
    if (hasTexture(name)) return;
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = BufferedZipFile::isArchivePath(name)
                                             ? BufferedZipFile::readImage(name, width, height)
                                             : moriva::readImage(moriva::toUtf32(moriva::ownFile(toUtf8(name))), width, height);
    addTexture(name, pixels, width, height);
}

void WrLayer7::createTextTexture(const std::u32string& text) {
    if (hasTexture(text)) return;
    // The text itself is the cache key. The rendering must hold exactly `textWidth * textHeight`
    // pixels, or `addTexture` throws.
    addTexture(text, SdlTtfThread::instance().render(text), textWidth, textHeight);
}

// Decides what a texture name given to `drawPcnt` or `drawPcntmw` means: an archive path or an
// existing file is a picture, anything else is text to be rendered.
void WrLayer7::loadTexture(const std::u32string& name) {
    if (BufferedZipFile::isArchivePath(name) || moriva::fileExists(moriva::ownFile(toUtf8(name)))) loadImageTexture(name);
    else createTextTexture(name);
}

void WrLayer7::setShaderVector(const std::u32string& shader, const std::string& uniform, const Vector& value) {
    WrLayer6::setShaderVector(shader, uniform, value.x, value.y, value.z, value.w);
}

void WrLayer7::setShaderMatrixArray(const std::u32string& shader, const std::string& uniform,
                                    const std::vector<Matrix>& matrices) {
    // The qualification is needed: without it the method would call itself without end.
    WrLayer6::setShaderMatrixArray(shader, uniform, matrices);
}

void WrLayer7::clearResources() {
    clearTextures();
    clearVertexBuffers();
    BufferedZipFile::clearArchives();
}

uint32_t WrLayer7::totalResourceSize() { return totalTextureBytes() + totalVertexBufferBytes(); }

// Vertex buffers come from archives alone. The number of floats per vertex read from the data
// selects the layout, and a number matching neither layout throws.
void WrLayer7::loadVertexBuffer(const std::u32string& name) {
    if (hasVertexBuffer(name)) return;
    if (!BufferedZipFile::isArchivePath(name)) throw ZekError("WrLayer6", "vertexBuffer read error", 147);
    uint32_t floatsPerVertex = 0, vertexLength = 0;
    const std::vector<float> floats = BufferedZipFile::readFloats(name, floatsPerVertex, vertexLength);
    // A view into `floats`, valid until this function returns.
    const std::string_view bytes(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float));
    if (floatsPerVertex == static_cast<uint32_t>(moriva::layout::skinnedVertex)) addPcntmw(name, bytes, vertexLength);
    else if (floatsPerVertex == static_cast<uint32_t>(moriva::layout::staticVertex)) addPcnt(name, bytes, vertexLength);
    else throw ZekError("WrLayer6", format("vertex size=%d", static_cast<int>(floatsPerVertex)), 161);
}

void WrLayer7::drawPcnt(const std::u32string& shader, const std::u32string& vertexBuffer,
                        const std::u32string& texture0, const std::u32string& texture1,
                        const std::u32string& texture2, const std::u32string& texture3) {
    // Everything is loaded before `lockTextures`, since both `hasTexture` and `addTexture` throw
    // once the textures are locked.
    for (const std::u32string* name : {&texture0, &texture1, &texture2, &texture3})
        if (!name->empty() && !hasTexture(*name)) loadTexture(*name);
    loadVertexBuffer(vertexBuffer);
    lockTextures(texture0, texture1, texture2, texture3);
    attachPcnt(vertexBuffer);
    // From here on the shader layer is locked too, so its uniforms must have been set by the
    // caller.
    attachShader(shader);
    drawTriangles(getAttachingVertexBufferLength());
    detachShader();
    detach();
    unlockTextures();
}

void WrLayer7::drawPcntmw(const std::u32string& shader, const std::string& matrixIndexAttribute,
                          const std::string& weightAttribute, const std::u32string& vertexBuffer,
                          const std::u32string& texture0, const std::u32string& texture1,
                          const std::u32string& texture2, const std::u32string& texture3) {
    for (const std::u32string* name : {&texture0, &texture1, &texture2, &texture3})
        if (!name->empty() && !hasTexture(*name)) loadTexture(*name);
    loadVertexBuffer(vertexBuffer);
    // Asked for before `attachShader`, as `getAttributeLocation` throws while a shader is
    // attached. This call also loads the shader if it is not cached yet.
    const auto matrixIndexLocation = static_cast<uint32_t>(getAttributeLocation(shader, matrixIndexAttribute));
    const auto weightLocation = static_cast<uint32_t>(getAttributeLocation(shader, weightAttribute));
    lockTextures(texture0, texture1, texture2, texture3);
    attachPcntmw(vertexBuffer, matrixIndexLocation, weightLocation);
    attachShader(shader);
    drawTriangles(getAttachingVertexBufferLength());
    detachShader();
    detach();
    unlockTextures();
}

// Checked on each default draw because the two parts live differently: `clearResources` and the
// release methods can drop the rectangle's buffer, while the shader stays.
void WrLayer7::ensureDefaultRectangle(const std::u32string& shader) {
    if (!hasShader(shader)) {
        if (shader == rectangleShader) addShader(shader, rectangleVertexSource, rectangleFragmentSource);
        else addShader(shader, textureVertexSource, textureFragmentSource);
    }
    if (!hasVertexBuffer(rectangleVertex)) addPcnt(rectangleVertex, rectangleVertices(), 6);
}

void WrLayer7::drawRectangle(const Vector& color) {
    ensureDefaultRectangle(rectangleShader);
    setShaderVector(rectangleShader, "color", color);
    drawPcnt(rectangleShader, rectangleVertex, U"", U"", U"", U"");
}

void WrLayer7::drawTexture(const std::u32string& texture, const Vector& color) {
    drawTexturePart(texture, color, wholeTexture);
}

void WrLayer7::drawTexturePart(const std::u32string& texture, const Vector& color, const Vector& part) {
    ensureDefaultRectangle(textureShader);
    // Loaded here as a picture, so a name without a file is not rendered as text, as `drawPcnt`
    // alone would do.
    loadImageTexture(texture);
    // The sampler takes a unit number: 0 is the unit to which `drawPcnt` binds its first texture.
    setShaderInt(textureShader, "texture0", 0);
    setShaderVector(textureShader, "color", color);
    setShaderVector(textureShader, "part", part);
    drawPcnt(textureShader, rectangleVertex, texture, U"", U"", U"");
}

// Loads the picture into the cache if needed, so asking for the size also prepares the later draw.
void WrLayer7::pictureSize(const std::u32string& picture, uint32_t& width, uint32_t& height) {
    loadImageTexture(picture);
    textureSize(picture, width, height);
}

void WrLayer7::drawText(const std::u32string& text, const Vector& color) {
    ensureDefaultRectangle(textureShader);
    createTextTexture(text);
    setShaderInt(textureShader, "texture0", 0);
    setShaderVector(textureShader, "color", color);
    // A uniform keeps its value between draws, so the part left by an earlier `drawTexturePart`
    // has to be reset or the text would be cropped.
    setShaderVector(textureShader, "part", wholeTexture);
    drawPcnt(textureShader, rectangleVertex, text, U"", U"", U"");
}

std::vector<uint32_t> WrLayer7::readBackBuffer() { return readBackBuffer(width(), height()); }

// The swap shows what was drawn since the last call; the clear then prepares the new back buffer,
// whose contents are undefined after a swap.
bool WrLayer7::update() {
    swapBuffers();
    clear();
    return pumpEvents();
}

// Input is dispatched inside `pollNonInputEvent`; of the events that come back, just the quit
// event matters and the others are discarded. On quit, events behind it stay in SDL's queue.
bool WrLayer7::pumpEvents() {
    SDL_Event event;
    while (pollNonInputEvent(event))
        if (event.type == SDL_QUIT) return false;
    return true;
}

}  // namespace zek
