#include "window.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "error.h"
#include "files.h"
#include "sdlttf.h"
#include "settings.h"
#include "unicode.h"

namespace player {

using moriva::Error;
using moriva::toUtf8;

namespace {

// How long a skipped wait lasts, and the pause that paces a script that ends at once.
void shortPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

// ---- View

View::View(Key key, std::shared_ptr<PngSaver> pngSaver, zek::Window& window)
    : Control(key), pngSaver_(std::move(pngSaver)), window_(window) {}

void View::build() {
    background_ = make<Background>(*this);
    messageLayer_ = make<Control>(*this);
    textArea_ = make<TextArea>(*messageLayer_);
    saveButton_ = make<SaveButton>(*messageLayer_, [this] { save(); });
    loadButton_ = make<LoadButton>(*messageLayer_, [this](const std::u32string& fileName) { load(fileName); });
}

void View::input(int32_t code) {
    if (code == InputCode::skipOn) {
        skip_ = true;
    } else if (code == InputCode::skipOff) {
        skip_ = false;
    } else if (const bool shown = messageLayer_->isVisible(); shown && waiting_ && code == InputCode::press) {
        waiting_ = false;
    } else if (!shown && code == InputCode::press) {
        // Only shows the layer again: the wait goes on.
        messageLayer_->setVisible(true);
    } else if (code == InputCode::back) {
        messageLayer_->setVisible(!shown);
    }
}

void View::reset() {
    // A replay that has run through a whole run without reaching the loaded place never
    // will: give the window back instead of replaying for ever.
    if (loaded_ && !abort_) endReplay(false);
    background_->image.clear();
    textArea_->setLines({});
    text_.clear();
    skip_ = false;
    location_ = Location();
    abort_ = false;
}

void View::setLines(const std::vector<std::u32string>& lines, const std::u32string& text) {
    textArea_->setLines(lines);
    text_ = text;
}

void View::endReplay(bool reached) {
    replayEnded_ = true;
    loaded_.reset();
    make<MessageBox>(*this, reached ? U"loadしました" : U"loadできない");
    window_.resume();
}

void View::notifyReplayEnd() {
    if (!replayEnded_) return;
    replayEnded_ = false;
    if (onReplayEnd_) onReplayEnd_();
}

void View::throwIfClosed() {
    if (currentResources() == nullptr) throw Error("waitInput");
}

void View::waitInput() {
    if (abort_) return;
    {
        SceneLock lock(window_);
        if (loaded_) {
            if (!location_.equals(*loaded_)) {
                location_.next();
                return;
            }
            endReplay(true);
        }
    }
    notifyReplayEnd();
    trace("wait " + location_.toString() + " " + toUtf8(text_));
    waiting_ = true;
    do {
        throwIfClosed();
        // Skip mode still shows each message for a moment.
        if (skip_)
            shortPause();
        else
            window_.waitForInput([this] { return !waiting_ || skip_ || abort_ || currentResources() == nullptr; });
        if (abort_) {
            waiting_ = false;
            return;
        }
        if (skip_) waiting_ = false;
    } while (waiting_);
    SceneLock lock(window_);
    location_.next();
}

uint8_t View::choice(const std::vector<std::u32string>& options) {
    // The selection is one byte, and 255 of it means nothing chosen yet.
    if (options.empty() || options.size() >= ChoiceDialogBox::none)
        throw Error(moriva::format("choice: %zu options", options.size()));
    if (abort_) return 0;
    std::shared_ptr<ChoiceDialogBox> dialog;
    {
        SceneLock lock(window_);
        if (loaded_) {
            if (!location_.equals(*loaded_)) {
                const uint32_t i = nextChoice(location_, *loaded_);
                // A saved choice this choice does not offer: the save belongs to another run.
                if (i >= options.size()) throw Error("nextChoice");
                location_.addChoice(i);
                return static_cast<uint8_t>(i);
            }
            endReplay(true);
        }
        skip_ = false;
        dialog = make<ChoiceDialogBox>(*messageLayer_, options);
    }
    notifyReplayEnd();
    std::string offered;
    for (const std::u32string& option : options) offered += " " + toUtf8(option);
    trace("choice " + location_.toString() + offered);
    uint8_t selected = ChoiceDialogBox::none;
    for (;;) {
        selected = dialog->selection;
        if (selected != ChoiceDialogBox::none) break;
        throwIfClosed();
        if (abort_) break;
        window_.waitForInput([&] {
            return dialog->selection != ChoiceDialogBox::none || abort_ || currentResources() == nullptr;
        });
    }
    SceneLock lock(window_);
    dialog->detach();
    dialog.reset();
    if (abort_) return 0;
    location_.addChoice(selected);
    return selected;
}

void View::save() { pngSaver_->save(nextSaveName(), location_.toString()); }

void View::load(const std::u32string& fileName) {
    loaded_ = Location(moriva::readFile(toUtf8(fileName), moriva::fileLimit::location));
    abort_ = true;
    // This thread stops at the top of its next frame; the script opens the gate again
    // once it has replayed to the loaded place.
    window_.suspend();
}

// ---- Window

Window::Window() {
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    {
        SceneLock lock(*this);
        auto pngSaver = make<PngSaver>(*root, *this);
        view_ = make<View>(*root, pngSaver, *this);
    }
    audio_ = std::make_unique<Audio>(initialSettings());
    view_->onReplayEnd([this] { audio_->resumeMusic(); });
}

Window::~Window() { close(); }

std::unique_ptr<zek::_RootControl> Window::createRootControl(zek::WrLayers& resources) {
    return hookRoot(resources);
}

void Window::reset() {
    bool replaying = false;
    {
        SceneLock lock(*this);
        view_->reset();
        replaying = view_->loaded().has_value();
        // The boxes stay on stage: only the names go.
        models_.clear();
    }
    view_->notifyReplayEnd();
    nextVoice_.reset();
    nextVoiceFile_.clear();
    // A load starts the story again: what the abandoned run was playing stops.
    if (replaying) {
        audio_->stopSounds();
        audio_->stopVoice();
    }
    shortPause();
}

void Window::message(const std::u32string& text) {
    // Split before taking the lock: the window thread needs the font thread too.
    const std::vector<std::u32string> lines = zek::SdlTtfThread::instance().splitLines(text);
    {
        SceneLock lock(*this);
        view_->setLines(lines, text);
    }
    messageVoice_ = std::move(nextVoiceFile_);
    nextVoiceFile_.clear();
    if (const std::shared_ptr<Chunk> voice = std::move(nextVoice_); voice && heard() && !view_->skip())
        audio_->playVoice(voice);
}

void Window::waitInput() {
    view_->waitInput();
    // The reader has moved on.
    audio_->stopVoice();
}

bool Window::heard() {
    // The plain mutex: reading asks for no frame.
    std::lock_guard lock(sceneMutex().plain());
    return !view_->fastForward();
}

void Window::music(const std::u32string& file, double volume, double fade) {
    if (file.empty())
        audio_->stopMusic(fade, heard());
    else
        audio_->music(toUtf8(file), volume, fade, heard());
}

uint64_t Window::sound(const std::u32string& file, double volume, bool loop) {
    // Only checked when it will not be heard: a replay passes many.
    const bool playing = heard() && !view_->skip();
    const std::shared_ptr<Chunk> chunk = audio_->load(toUtf8(file), playing);
    return playing ? audio_->sound(chunk, volume, loop) : 0;
}

void Window::voice(const std::u32string& file) {
    nextVoice_ = audio_->load(toUtf8(file), heard());
    nextVoiceFile_ = file;
}

void Window::replayVoice(const std::u32string& file) { audio_->playVoice(audio_->load(toUtf8(file))); }

void Window::background(const std::u32string& fileName) {
    SceneLock lock(*this);
    view_->setBackground(fileName);
}

uint8_t Window::choice(const std::vector<std::u32string>& options) {
    const uint8_t chosen = view_->choice(options);
    audio_->stopVoice();
    return chosen;
}

void Window::setModel(const std::u32string& name, const std::u32string& packagePath) {
    if (models_.contains(name)) return;
    // Read before taking the lock: frames go on while the package loads.
    auto model = std::make_unique<Model>(packagePath, false);
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    SceneLock lock(*this);
    models_.emplace(name, make<ModelBox>(*root, std::move(model)));
}

void Window::removeModel(const std::u32string& name) {
    const auto found = models_.find(name);
    if (found == models_.end()) return;
    SceneLock lock(*this);
    found->second->detach();
    models_.erase(found);
}

void Window::playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) {
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    SceneLock lock(*this);
    // A replay shows nothing on its way, and effects are over before it would end.
    if (view_->fastForward()) return;
    make<EffectBox>(*root, texture, frameCount, rectMatrix(rect))->depth += 2.0f;
}

void runScenario(Window& window) {
    while (window.isOpen()) {
        window.reset();
        window.run();
    }
}

int play(const std::function<std::unique_ptr<Window>()>& makeScenario) {
    std::unique_ptr<Window> scenario;
    try {
        scenario = makeScenario();
        runScenario(*scenario);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
        std::fflush(stderr);
    }
    const bool closedByUser = scenario && scenario->closedByUser();
    scenario.reset();
    return closedByUser ? 0 : 1;
}

}  // namespace player
