#include "window.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <SDL/SDL.h>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "history.h"
#include "linebreak.h"
#include "package/sdlimage.h"
#include "package/zipex.h"
#include "sdlttf.h"
#include "settings.h"
#include "trace.h"
#include "wrlayers.h"

namespace player {

using moriva::Error;
using moriva::toUtf8;

namespace {

const Vector modeOn{1, 0.8f, 0.2f, 1}, modeOff{0.5f, 0.5f, 0.5f, 1};
// Auto mode's pause on a page: the reader's delay and this much more for each character.
constexpr double autoSecondsPerCharacter = 0.02;

// The archive a member path lies in, read on the caller's thread, for the window to hold
// while its thread may load the member: the archive cache keeps only what somebody holds,
// and the window thread reads no file for what it has been given. None for a plain file,
// and none for an archive that cannot be read: the reading that needs it reports that.
std::shared_ptr<const moriva::ZipArchiveEx> archiveOf(const std::u32string& name) {
    if (!moriva::BufferedZipFile::isArchivePath(name)) return nullptr;
    try {
        return moriva::BufferedZipFile::openArchive(moriva::BufferedZipFile::splitArchivePath(name).first);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// How long a skipped wait lasts, and the pause that paces a script that ends at once.
void shortPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

// Found at the call, the mistake ends the story there rather than the window thread at its
// next frame.
void checkPicture(const char* call, const std::u32string& name) {
    const std::string file = toUtf8(name);
    uint32_t width = 0, height = 0;
    if (!moriva::BufferedZipFile::isArchivePath(name) && !moriva::fileExists(file))
        throw Error(moriva::format("%s: there is no picture \"%s\"", call, file.c_str()));
    try {
        if (moriva::BufferedZipFile::isArchivePath(name)) moriva::BufferedZipFile::readImage(name, width, height);
        else moriva::readImage(name, width, height);
    } catch (const std::exception& e) {
        throw Error(moriva::format("%s: \"%s\" cannot be read as a picture (%s)", call, file.c_str(), e.what()));
    }
    if (width > zek::maxTextureSide || height > zek::maxTextureSide)
        throw Error(moriva::format("%s: \"%s\" is %u x %u pixels; a picture's sides must be at most %u", call,
                                   file.c_str(), width, height, zek::maxTextureSide));
}

std::unique_ptr<Model> readPackage(const std::u32string& name, const std::u32string& packagePath, bool fresh) {
    try {
        return std::make_unique<Model>(packagePath, false, fresh);
    } catch (const std::exception& e) {
        throw Error(moriva::format("model \"%s\": \"%s\" is not a package the player can read (%s)",
                                   toUtf8(name).c_str(), toUtf8(packagePath).c_str(), e.what()));
    }
}

void alreadyOnStage(const std::u32string& name) {
    const std::string who = toUtf8(name);
    throw Error(moriva::format("model \"%s\" is already on stage (remove(\"%s\") first)", who.c_str(), who.c_str()));
}

// ---- View

View::View(Key key, std::shared_ptr<PngSaver> pngSaver, zek::Window& window, Settings settings,
           MessageLayout layout)
    : Control(key), pngSaver_(std::move(pngSaver)), window_(window), settings_(std::move(settings)),
      texts_(&textsFor(settings_.language)), layout_(layout) {}

void View::build() {
    background_ = make<Background>(*this);
    background_->fit = initialBackgroundFit();
    messageLayer_ = make<Control>(*this);
    textArea_ = make<TextArea>(*messageLayer_, layout_);
    const auto button = [this](const Rect& rect, const Vector& color, std::function<void()> onClick) {
        auto b = make<Button>(*messageLayer_);
        b->setRect(rect);
        b->textColor = {1, 1, 1, 1};
        b->backgroundColor = color;
        b->onClick = std::move(onClick);
        return b;
    };
    configButton_ = button({-0.9f, -0.4f, 0.2f, 0.1f}, {0, 0.6f, 0, 1}, [this] { openPreferences(); });
    saveButton_ = button({-0.9f, -0.6f, 0.2f, 0.1f}, {1, 0, 0, 1}, [this] { openSlots(SlotScreen::Mode::save); });
    loadButton_ = button({-0.9f, -0.8f, 0.2f, 0.1f}, {0, 0, 1, 1}, [this] { openSlots(SlotScreen::Mode::load); });
    // The reading modes' buttons stand in a row in the bottom margin of the message box,
    // at its right.
    const Rect& box = layout_.box;
    const auto modeButton = [&](size_t slot, std::function<void()> onClick) {
        constexpr float width = 0.16f, height = 0.07f, gap = 0.01f;
        return button({box.x + box.w - static_cast<float>(slot + 1) * (width + gap) - gap,
                       box.y + (std::min(layout_.margin, 0.1f) - height) / 2, width, height},
                      modeOff, std::move(onClick));
    };
    skipButton_ = modeButton(0, [this] { setSkipMode(!skipMode_); });
    autoButton_ = modeButton(1, [this] { setAuto(!auto_); });
    logButton_ = modeButton(2, [this] { openHistory(); });
    backButton_ = modeButton(3, [this] { rollBack(); });
    relabel();
}
void View::openHistory() {
    if (historyScreen_) return;
    // Reading on by itself under the history would hide what it reads.
    setAuto(false);
    const std::vector<HistoryEntry> entries(history_.begin(), history_.end());
    historyScreen_ = make<HistoryScreen>(
        *this, entries, [this] {
            historyScreen_.reset();
            trace("history closed");
        },
        voiceReplay_);
    trace(moriva::format("history %zu", entries.size()));
}

void View::rollBack() {
    // Only from a wait or a choice the reader is at, with one before it, and not while a
    // replay is under way.
    if (loaded_ || abort_ || !(waiting_ || choosing_) || stops_.size() < 2) return;
    const std::string target = stops_[stops_.size() - 2];
    trace("rollback " + target);
    // The same replay as a load: the story starts again and runs without waiting to the
    // place, so that everything on stage is as it was there.
    loaded_ = Location(target);
    loadedPage_ = 0;
    rollingBack_ = true;
    abort_ = true;
    window_.suspend();
}

void View::setAuto(bool on) {
    if (auto_ == on) return;
    auto_ = on;
    autoButton_->backgroundColor = on ? modeOn : modeOff;
    ++revision_;
    trace(on ? "auto on" : "auto off");
}

void View::setSkipMode(bool on) {
    if (skipMode_ == on) return;
    skipMode_ = on;
    skipButton_->backgroundColor = on ? modeOn : modeOff;
    ++revision_;
    trace(on ? "skip on" : "skip off");
}

void View::advance() {
    if (!textArea_->revealComplete()) textArea_->completeReveal();
    else if (!onLastPage()) showPage(messagePage_ + 1);
    else waiting_ = false;
    ++revision_;
}



void View::relabel() {
    configButton_->labelText = texts_->config;
    saveButton_->labelText = texts_->save;
    loadButton_->labelText = texts_->load;
    autoButton_->labelText = texts_->autoMode;
    skipButton_->labelText = texts_->skipMode;
    logButton_->labelText = texts_->history;
    backButton_->labelText = texts_->rollBack;
}

void View::input(int32_t code) {
    const bool shown = messageLayer_->isVisible();
    if (code == InputCode::skipOn) {
        skip_ = true;
        if (waiting_) textArea_->completeReveal();
    } else if (code == InputCode::skipOff) {
        skip_ = false;
    } else if (code == InputCode::historyUp) {
        openHistory();
    } else if (code == InputCode::rollBack) {
        rollBack();
    } else if (code == InputCode::autoMode) {
        setAuto(!auto_);
    } else if (code == InputCode::skipMode) {
        setSkipMode(!skipMode_);
    } else if (code == InputCode::quickSave) {
        quickSave();
    } else if (code == InputCode::quickLoad) {
        loadFrom(quickSlot);
    } else if (code == InputCode::preferences) {
        openPreferences();
    } else if (shown && auto_ && code == InputCode::press) {
        // The reader's click ends auto mode, and only that.
        setAuto(false);
    } else if (shown && waiting_ && code == InputCode::press) {
        // A click completes the page, the next shows the next page, and only the last
        // page's click ends the wait.
        advance();
    } else if (!shown && code == InputCode::press) {
        // Only shows the layer again: the wait goes on.
        messageLayer_->setVisible(true);
    } else if (code == InputCode::back) {
        messageLayer_->setVisible(!shown);
    }
}

void View::draw() {
    if (settings_.fullScreen == fullScreenApplied_) return;
    // A window system that refuses keeps the window as it is; the setting stays asked.
    if (zek::setFullScreen(settings_.fullScreen)) fullScreenApplied_ = settings_.fullScreen;
    else settings_.fullScreen = fullScreenApplied_;
}

void View::reset() {
    if (loaded_ && (!abort_ || replayFailed_)) {
        // A replay that has run through a whole run without reaching the loaded place
        // never will: back to where the reader was, replayed the same way, or, when they
        // were at the title or even that fails, the window back as the run left it.
        if (returnTo_ && !returning_) {
            loaded_ = std::move(returnTo_);
            loadedPage_ = returnToPage_;
            returnTo_.reset();
            returning_ = true;
        } else {
            replayEnded_ = true;
            loaded_.reset();
            returning_ = false;
            banner(texts_->placeGone);
            window_.resume();
        }
    }
    replayFailed_ = false;
    if (errorScreen_) errorScreen_->close();
    errorScreen_.reset();
    faulted_ = false;
    background_->show(U"", 0);
    setMessage({}, {}, {}, {});
    history_.clear();
    stops_.clear();
    skip_ = false;
    location_ = Location();
    abort_ = false;
}

void View::setMessage(const std::vector<std::u32string>& lines, const std::u32string& text,
                      const std::u32string& speaker, const Label& name, const std::u32string& voice) {
    if (!text.empty()) {
        history_.push_back({speaker, lines, voice});
        if (history_.size() > historyLength) history_.pop_front();
    }
    const size_t perPage = textArea_->lineCount();
    pages_.clear();
    for (size_t i = 0; i < lines.size(); i += perPage)
        pages_.emplace_back(lines.begin() + static_cast<ptrdiff_t>(i),
                            lines.begin() + static_cast<ptrdiff_t>(std::min(lines.size(), i + perPage)));
    text_ = text;
    messageKey_ = text.empty() ? std::optional<uint64_t>() : SeenSet::keyOf(speaker, text);
    textArea_->setName(name);
    showPage(0);
}

void View::showPage(size_t p) {
    messagePage_ = p;
    // A replay's pages are passed, not shown: the page it arrives at is shown once it is
    // there (`endReplay`).
    const bool replaying = loaded_ || abort_;
    // Skipping and replaying show the text at once.
    const double speed = skip_ || skipMode_ || replaying ? 0 : settings_.textSpeed;
    textArea_->setLines(p < pages_.size() ? pages_[p] : std::vector<std::u32string>(), speed);
    if (pages_.size() > 1 && !replaying)
        trace(moriva::format("page %s %zu/%zu", location_.toString().c_str(), p + 1, pages_.size()));
}



void View::endReplay() {
    replayEnded_ = true;
    loaded_.reset();
    returnTo_.reset();
    // The page the reader was on, now shown, whole as the replay's pages were.
    showPage(pages_.empty() ? 0 : std::min(loadedPage_, pages_.size() - 1));
    textArea_->completeReveal();
    loadedPage_ = 0;
    // A rollback arrives where the reader was a moment ago: nothing to announce.
    if (!rollingBack_ || returning_) banner(returning_ ? texts_->placeGone : texts_->loaded);
    rollingBack_ = false;
    returning_ = false;
    window_.resume();
}

void View::notifyReplayEnd() {
    if (!replayEnded_) return;
    replayEnded_ = false;
    if (onReplayEnd_) onReplayEnd_();
}

void View::replayFails() {
    replayFailed_ = true;
    abort_ = true;
}

void View::throwIfClosed() {
    if (currentResources() == nullptr) throw Error("waitInput");
}

void View::waitInput() {
    if (abort_) return;
    std::optional<uint64_t> key;
    {
        SceneLock lock(window_);
        stops_.push_back(location_.toString());
        if (loaded_) {
            if (!location_.equals(*loaded_)) {
                location_.next();
                return;
            }
            endReplay();
        }
        key = messageKey_;
    }
    notifyReplayEnd();
    // Skip mode passes what the reader has read before, and stops at the first message
    // that is new to them.
    currentSeen_ = key && seen_.contains(*key);
    if (key) seen_.add(*key);
    trace("wait " + location_.toString() + " " + toUtf8(text_));
    waiting_ = true;
    readPages([this] { return !waiting_; });
    if (abort_) {
        waiting_ = false;
        return;
    }
    SceneLock lock(window_);
    location_.next();
}

void View::holdFault(const ErrorReport& report) {
    {
        SceneLock lock(window_);
        showError(report);
    }
    // Until the window closes, or a load (or a reload of the story) starts a run again.
    window_.waitForInput([this] { return abort_.load() || !window_.isOpen(); });
    throwIfClosed();
}

void View::showError(const ErrorReport& report) {
    if (errorScreen_) errorScreen_->close();
    // Reading on by itself would go on under the screen once the story is back.
    setAuto(false);
    setSkipMode(false);
    faulted_ = true;
    const std::string story = std::filesystem::path(story_.name).stem().string();
    ErrorScreen::Actions actions;
    actions.reload = [this] {
        if (reloadStory) reloadStory();
    };
    actions.copy = [text = report.text(), story] {
        const std::string file = moriva::readerFile((story.empty() ? std::string("story") : story) + ".error.txt");
        try {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
            moriva::writeFileReplacing(file, text);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return moriva::toUtf32("not copied: " + file);
        }
        trace("copied " + file);
        return moriva::toUtf32("copied to " + file);
    };
    actions.quit = [this] { quit(); };
    errorScreen_ = make<ErrorScreen>(*this, *this, report, std::move(actions));
    open("error", errorScreen_);
}

template <class Done>
void View::readPages(Done done) {
    while (!done() && !abort_) {
        throwIfClosed();
        if (skipMode_ && !currentSeen_) {
            SceneLock lock(window_);
            if (settings_.skipSeenOnly) setSkipMode(false);
        }
        if (skip_ || skipMode_) {
            // Skipping still shows each page for a moment.
            shortPause();
            SceneLock lock(window_);
            if (skip_ || skipMode_) {
                textArea_->completeReveal();
                if (onLastPage()) waiting_ = false;
                else showPage(messagePage_ + 1);
            }
            continue;
        }
        const uint64_t revision = revision_;
        const auto changed = [&] { return done() || revision_ != revision || skip_ || skipMode_ || abort_ ||
                                          currentResources() == nullptr; };
        if (!auto_) {
            window_.waitForInput(changed);
        } else {
            // Auto mode: once the page is whole and its voice has ended, a pause that grows
            // with the page's length, then on as a click would.
            TextArea::Clock::time_point due;
            {
                SceneLock lock(window_);
                const auto pause = std::chrono::duration<double>(settings_.autoDelay + autoSecondsPerCharacter *
                                                                 static_cast<double>(textArea_->pageCharacters()));
                due = textArea_->revealEnds() + std::chrono::duration_cast<TextArea::Clock::duration>(pause);
            }
            if (voicePlaying_ && voicePlaying_()) {
                // Asked again a little later; the voice's end gives no signal of its own.
                window_.waitForInput(changed, TextArea::Clock::now() + std::chrono::milliseconds(50));
                continue;
            }
            if (TextArea::Clock::now() < due) {
                window_.waitForInput(changed, due);
                continue;
            }
            SceneLock lock(window_);
            if (auto_ && revision_ == revision) advance();
        }
    }
}

uint8_t View::choice(const std::vector<std::u32string>& options) {
    // The selection is one byte, and 255 of it means nothing chosen yet.
    if (options.empty() || options.size() >= ChoiceDialogBox::none)
        throw Error(moriva::format("choice: %zu options", options.size()));
    if (abort_) return 0;
    std::shared_ptr<ChoiceDialogBox> dialog;
    // Measured before the lock: the window thread needs the font thread too.
    std::vector<Label> labels;
    for (size_t i = 0; i < options.size(); ++i) {
        const Rect r = ButtonEx::rectOf(i, options.size());
        labels.push_back(fitLabel(options[i], r.w, r.h));
    }
    {
        SceneLock lock(window_);
        stops_.push_back(location_.toString());
        if (loaded_) {
            if (!location_.equals(*loaded_)) {
                std::optional<uint32_t> i;
                try {
                    i = nextChoice(location_, *loaded_);
                } catch (const Error&) {
                }
                // The saved run went another way here, or chose an option this choice no
                // longer offers: the story has changed under the save.
                if (!i || *i >= options.size()) {
                    replayFails();
                    return 0;
                }
                location_.addChoice(*i);
                return static_cast<uint8_t>(*i);
            }
            endReplay();
        }
    }
    // The message's pages come first: the reader reads them to the last, beside which the
    // options then stand.
    if (!onLastPage()) {
        currentSeen_ = false;
        waiting_ = true;
        readPages([this] { return onLastPage(); });
        waiting_ = false;
        if (abort_) return 0;
    }
    {
        SceneLock lock(window_);
        // Every choice waits for the reader: skipping stops here.
        skip_ = false;
        setSkipMode(false);
        textArea_->completeReveal();
        dialog = make<ChoiceDialogBox>(*messageLayer_, labels);
        // The automatic save keeps the place just before the choice.
        SaveInfo info{location_.toString(), localTimeNow(), textArea_->pageLine(0), story_, {},
                      static_cast<uint32_t>(messagePage_)};
        pngSaver_->capture([this, info](const std::vector<uint32_t>& thumbnail) {
            try {
                writeSlot(autoSlot, info, thumbnail);
            } catch (const std::exception&) {
                banner(texts_->cannotSave);
            }
        });
    }
    notifyReplayEnd();
    std::string offered;
    for (const std::u32string& option : options) offered += " " + toUtf8(option);
    trace("choice " + location_.toString() + offered);
    choosing_ = true;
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
    choosing_ = false;
    // Hidden too: until the next frame the detached options would still take the codes
    // that come (a key pressed with the mouse where an option was).
    dialog->setVisible(false);
    dialog->detach();
    dialog.reset();
    if (abort_) return 0;
    // The reader's own click on an option ends auto mode.
    setAuto(false);
    location_.addChoice(selected);
    return selected;
}

void View::title(const TitleInfo& info) {
    {
        SceneLock lock(window_);
        if (abort_ || loaded_) return;
        titleDone_ = false;
        titleInfo_ = info;
        titleScreen_ = make<TitleScreen>(*this, *this, info);
        screen_ = titleScreen_;
    }
    trace("title");
    while (!titleDone_ && !abort_) {
        throwIfClosed();
        window_.waitForInput([this] { return titleDone_ || abort_ || currentResources() == nullptr; });
    }
    SceneLock lock(window_);
    // Whatever the reader opened over the title goes with it.
    if (const std::shared_ptr<Screen> open = screen_.lock(); open && open != titleScreen_) open->close();
    // Closed, not only detached: the reader's next click is the story's.
    titleScreen_->close();
    titleScreen_.reset();
}

std::shared_ptr<Screen> View::screen() const { return screen_.lock(); }

void View::open(const char* name, std::shared_ptr<Screen> screen) {
    screen_ = std::move(screen);
    trace(std::string("screen ") + name);
}

void View::openSlots(SlotScreen::Mode mode) {
    if (mode == SlotScreen::Mode::load) {
        open("load", make<SlotScreen>(*this, *this, mode, std::vector<uint32_t>(), page_));
        return;
    }
    // The thumbnail shows the story as it stood, before the page covers it.
    pngSaver_->capture([this](const std::vector<uint32_t>& thumbnail) {
        open("save", make<SlotScreen>(*this, *this, SlotScreen::Mode::save, thumbnail, page_));
    });
}

void View::openPreferences() { open("preferences", make<PreferencesScreen>(*this, *this)); }

void View::saveInto(uint32_t slot, const std::vector<uint32_t>& thumbnail) {
    try {
        writeSlot(slot,
                  SaveInfo{location_.toString(), localTimeNow(), textArea_->pageLine(0), story_, {},
                           static_cast<uint32_t>(messagePage_)},
                  thumbnail);
    } catch (const std::exception&) {
        // A full disk or a directory that cannot be written to: the run goes on unsaved.
        banner(texts_->cannotSave);
        return;
    }
    banner(savedBanner(*texts_, moriva::toUtf32(shownSaveName(slot))));
}

void View::quickSave() {
    pngSaver_->capture([this](const std::vector<uint32_t>& thumbnail) { saveInto(quickSlot, thumbnail); });
}

void View::loadFrom(uint32_t slot) {
    std::optional<SaveInfo> info;
    try {
        info = readSlot(slot);
    } catch (const std::exception&) {
        banner(texts_->cannotLoad);
        return;
    }
    if (!info) {
        banner(slot == quickSlot ? texts_->noQuickSave : texts_->cannotLoad);
        return;
    }
    // A save of an earlier player names no story; one that names another is not this
    // story's to replay.
    if (!info->story.name.empty() && info->story.name != story_.name) {
        banner(texts_->otherStory);
        return;
    }
    replay(Location(info->location), info->page);
}

void View::replay(const Location& place, size_t page) {
    loaded_ = place;
    loadedPage_ = page;
    if (titleScreen_) {
        returnTo_.reset();
    } else {
        returnTo_ = location_;
        returnToPage_ = messagePage_;
    }
    returning_ = false;
    abort_ = true;
    // This thread stops at the top of its next frame; the script opens the gate again
    // once it has replayed to the loaded place.
    window_.suspend();
}

void View::changeSettings(const Settings& settings) {
    const bool newLanguage = settings.language != settings_.language;
    settings_ = settings;
    texts_ = &textsFor(settings_.language);
    relabel();
    // A waiting script takes the new speed and delay at once.
    ++revision_;
    if (newLanguage && titleScreen_) {
        // The title speaks the new language at once: made again in its place.
        titleScreen_->detach();
        titleScreen_ = make<TitleScreen>(*this, *this, titleInfo_);
        screen_ = titleScreen_;
    }
    try {
        storeSettings(settings_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (settingsApplied) settingsApplied(settings_);
}

void View::quit() {
    // As if the reader had closed the window.
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void View::banner(const std::u32string& text) { make<MessageBox>(*pngSaver_, text); }

// ---- Window

Window::Window() {
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    Settings settings = startSettings();
    // Opened before the screen can change a setting, so that every change reaches it.
    audio_ = std::make_unique<Audio>(settings);
    SceneLock lock(*this);
    auto pngSaver = make<PngSaver>(*root, *this);
    view_ = make<View>(*root, pngSaver, *this, std::move(settings), initialMessageLayout());
    view_->onReplayEnd([this] { audio_->resumeMusic(); });
    view_->settingsApplied = [this](const Settings& applied) { audio_->applyVolumes(applied); };
    view_->setVoicePlaying([this] { return audio_->voicePlaying(); });
    view_->setVoiceReplay([this](const std::u32string& file) { replayVoice(file); });
    cast_ = std::make_unique<Cast>(*root, true);
}

void Window::rememberSeen(const std::string& story) { view_->rememberSeen(SeenSet(SeenSet::fileOf(story))); }

void Window::setVoicePlaying(std::function<bool()> voicePlaying) { view_->setVoicePlaying(std::move(voicePlaying)); }

void Window::setStory(StoryIdentity story) {
    SceneLock lock(*this);
    view_->setStory(std::move(story));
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
        cast_->clear();
        if (curtain_) curtain_->detach();
        curtain_.reset();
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

std::vector<std::u32string> Window::layOut(const std::u32string& text) {
    zek::SdlTtfThread& font = zek::SdlTtfThread::instance();
    return zek::breakLinesToFit(
        text, view_->layout().wrapPixels(), [&](const std::u32string& t) { return font.advances(t); },
        [&](const std::u32string& t) { return font.width(t); });
}

void Window::message(const std::u32string& text, const std::u32string& name) {
    // Laid out before taking the lock: the window thread needs the font thread too.
    const MessageLayout& layout = view_->layout();
    const std::vector<std::u32string> lines = layOut(text);
    const Label label = name.empty() ? Label{} : fitLabel(name, layout.box.w * 0.5f, layout.lineHeight);
    messageVoice_ = std::move(nextVoiceFile_);
    nextVoiceFile_.clear();
    {
        SceneLock lock(*this);
        // The voice of the message joins it in the history.
        view_->setMessage(lines, text, name, label, messageVoice_);
    }
    if (const std::shared_ptr<Chunk> voice = std::move(nextVoice_); voice && heard() && !skipping())
        audio_->playVoice(voice);
}

void Window::showFault(const std::string& text, const std::string& scriptName, const std::string& script) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    view_->holdFault(errorReport(text, scriptName, script));
}

bool Window::skipping() const { return view_->skip() || view_->skipMode(); }

void Window::waitInput() {
    openCurtain();
    view_->waitInput();
    // The reader has moved on.
    audio_->stopVoice();
}

void Window::title(const TitleInfo& info) {
    if (!info.background.empty()) checkPicture("title", info.background);
    const bool theme = !info.music.empty() && heard();
    if (theme) music(info.music, 1.0, 0);
    view_->title(info);
    // A load from the title replays to the save, whose own music follows.
    if (theme && heard()) music(U"", 0, 0.5);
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
    const bool playing = heard() && !skipping();
    const std::shared_ptr<Chunk> chunk = audio_->load(toUtf8(file), playing);
    return playing ? audio_->sound(chunk, volume, loop) : 0;
}

void Window::voice(const std::u32string& file) {
    nextVoice_ = audio_->load(toUtf8(file), heard());
    nextVoiceFile_ = file;
}

void Window::replayVoice(const std::u32string& file) { audio_->playVoice(audio_->load(toUtf8(file))); }

uint8_t Window::choice(const std::vector<std::u32string>& options) {
    openCurtain();
    const uint8_t chosen = view_->choice(options);
    audio_->stopVoice();
    return chosen;
}

void Window::playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) {
    checkPicture("effect", texture);
    if (!effects_) effects_ = archiveOf(Effect::vertexBuffer);
    std::shared_ptr<RootControl> root = player::rootControl(*this);
    SceneLock lock(*this);
    // A replay shows nothing on its way, and effects are over before it would end.
    if (view_->fastForward()) return;
    make<EffectBox>(*root, texture, frameCount, rectMatrix(rect))->depth += 2.0f;
}

// ---- Stage direction

float Window::transitionSeconds(float seconds) const {
    return view_->fastForward() || view_->skip() ? 0 : seconds;
}

void Window::background(const std::u32string& fileName, float fadeSeconds) {
    std::shared_ptr<const moriva::ZipArchiveEx> archive = archiveOf(fileName);
    if (!fileName.empty()) checkPicture("background", fileName);
    SceneLock lock(*this);
    view_->setBackground(fileName, transitionSeconds(fadeSeconds));
    background_ = std::move(archive);
}

ModelBox& Window::addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                           float fadeSeconds) {
    if (cast_->contains(name)) alreadyOnStage(name);
    // Read before taking the lock: frames go on while the package loads.
    std::unique_ptr<Model> model = readPackage(name, packagePath);
    SceneLock lock(*this);
    return cast_->add(name, std::move(model), height, transitionSeconds(fadeSeconds));
}

void Window::removeModel(const std::u32string& name, float fadeSeconds) {
    if (!cast_->contains(name)) return;
    SceneLock lock(*this);
    cast_->remove(name, transitionSeconds(fadeSeconds));
}

void Window::transition(const Vector& colour, float seconds) {
    {
        std::shared_ptr<RootControl> root = player::rootControl(*this);
        SceneLock lock(*this);
        seconds = transitionSeconds(seconds);
        if (seconds <= 0) return;
        if (curtain_) curtain_->detach();
        curtain_ = make<Curtain>(*root, colour);
        curtain_->close(seconds / 2);
        curtainSeconds_ = seconds / 2;
    }
    // The picture goes before the story changes it; skipping or a load cut the wait short.
    for (;;) {
        {
            SceneLock lock(*this);
            if (curtain_->closed() || view_->fastForward() || view_->skip()) break;
        }
        if (!isOpen()) throw Error("waitInput");
        shortPause();
    }
}

void Window::openCurtain() {
    SceneLock lock(*this);
    if (!curtain_) return;
    curtain_->open(transitionSeconds(curtainSeconds_));
    curtain_.reset();
}

void Window::setCamera(const Camera& camera, float seconds) {
    SceneLock lock(*this);
    cast_->stage().setCamera(camera, transitionSeconds(seconds));
}

std::string Window::persistentFile() const { return moriva::readerFile("persistent.dat"); }

void Window::warning(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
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
    // A reader who quits from the error screen has still seen the story fail.
    const bool closedByUser = scenario && scenario->closedByUser() && !scenario->view().faulted();
    scenario.reset();
    return closedByUser ? 0 : 1;
}

}  // namespace player
