#include "window.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "error.h"
#include "files.h"
#include "sdlttf.h"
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
    if (loaded_ && !abort_) missReplay();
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
    loaded_.reset();
    readerPlace_.reset();
    make<MessageBox>(*this, reached && !loadMissed_ ? U"loadしました" : U"loadできない");
    loadMissed_ = false;
    window_.resume();
}

void View::missReplay() {
    if (loadMissed_ || !readerPlace_) {
        endReplay(false);
        return;
    }
    loadMissed_ = true;
    loaded_ = std::move(readerPlace_);
    readerPlace_.reset();
    abort_ = true;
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
                std::optional<uint32_t> i;
                try {
                    i = nextChoice(location_, *loaded_);
                } catch (const Error&) {
                }
                // A saved choice this choice does not offer, or none: the save belongs to
                // another run.
                if (i && *i < options.size()) {
                    location_.addChoice(*i);
                    return static_cast<uint8_t>(*i);
                }
                missReplay();
                if (abort_) return 0;
            } else {
                endReplay(true);
            }
        }
        skip_ = false;
        dialog = make<ChoiceDialogBox>(*messageLayer_, options);
    }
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

void View::save() {
    // A folder that cannot take the save (read-only, "save" a plain file) fails as a full
    // disk does: with the banner, and the run goes on.
    if (std::optional<std::string> name = claimSaveSlot())
        pngSaver_->save(std::move(*name), location_.toString());
    else
        make<MessageBox>(*pngSaver_, U"saveできない");
}

void View::load(const std::u32string& fileName) {
    try {
        loaded_ = Location(moriva::readFile(toUtf8(fileName), moriva::fileLimit::location));
    } catch (const Error&) {
        // Gone since the chooser listed it, or no location: the reader stays where they are.
        make<MessageBox>(*this, U"loadできない");
        return;
    }
    readerPlace_ = location_;
    loadMissed_ = false;
    abort_ = true;
    // This thread stops at the top of its next frame; the script opens the gate again
    // once it has replayed to the loaded place.
    window_.suspend();
}

// ---- Window

Window::Window() {
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    SceneLock lock(*this);
    auto pngSaver = make<PngSaver>(*root, *this);
    view_ = make<View>(*root, pngSaver, *this);
}

Window::~Window() { close(); }

std::unique_ptr<zek::_RootControl> Window::createRootControl(zek::WrLayers& resources) {
    return hookRoot(resources);
}

void Window::reset() {
    {
        SceneLock lock(*this);
        view_->reset();
        // A new run starts with an empty stage: a box left there would stand beside the
        // one the run makes again, and the boxes of every restart would pile up.
        for (const auto& [name, box] : models_) box->detach();
        models_.clear();
    }
    shortPause();
}

void Window::message(const std::u32string& text) {
    // Split before taking the lock: the window thread needs the font thread too.
    const std::vector<std::u32string> lines = zek::SdlTtfThread::instance().splitLines(text);
    SceneLock lock(*this);
    view_->setLines(lines, text);
}

void Window::waitInput() { view_->waitInput(); }

void Window::background(const std::u32string& fileName) {
    SceneLock lock(*this);
    view_->setBackground(fileName);
}

uint8_t Window::choice(const std::vector<std::u32string>& options) { return view_->choice(options); }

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

namespace {

// Watches, on a thread of its own, for the window's end, and ends the process when the
// application thread has not come back from the script within the grace time after it.
class CloseWatch {
public:
    static constexpr std::chrono::milliseconds grace{1000};

    explicit CloseWatch(Window& window) : window_(window), thread_([this] { watch(); }) {}
    ~CloseWatch() {
        {
            std::lock_guard lock(mutex_);
            returned_.store(true);
        }
        returnedChanged_.notify_all();
        window_.wakeWaiters();
        thread_.join();
    }

private:
    void watch() {
        // Sleeps until the window thread has ended (or the program entry is done).
        window_.waitForInput([this] { return returned_.load(); });
        std::unique_lock lock(mutex_);
        if (returnedChanged_.wait_for(lock, grace, [this] { return returned_.load(); })) return;
        std::fprintf(stderr, "the script did not stop within a second of the window's close\n");
        std::fflush(nullptr);
        std::_Exit(window_.closedByUser() ? 0 : 1);
    }

    Window& window_;
    std::mutex mutex_;
    std::condition_variable returnedChanged_;
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

}  // namespace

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
        const CloseWatch watch(*scenario);
        // SIGTERM and SIGINT close the window from whichever thread takes them; this one
        // leaves them to the others. A thread busy in the interpreter may not get to a
        // handler (under ThreadSanitizer a handler waits for the thread's next call into
        // the C library, which a pattern search that backtracks for ages never makes).
        sigset_t closing;
        sigemptyset(&closing);
        sigaddset(&closing, SIGTERM);
        sigaddset(&closing, SIGINT);
        pthread_sigmask(SIG_BLOCK, &closing, nullptr);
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
