// The scenario window: the API a scenario script is written against, the view that puts
// the screen's parts (screen.h) together with the save and load buttons, and the
// program's loop.
//
// Threads, and who owns what:
//  - The application thread runs the program entry and the script: `run` and every
//    `_Window` operation. It changes the control tree and the fields the window thread
//    reads (texts, the background, the location, the loaded location, the models' boxes)
//    only under a `SceneLock`, and never holds that lock while it sleeps or waits for
//    the window thread. `waitInput` and `choice` sleep in the window's `waitForInput`,
//    which wakes them after every input code the window thread dispatches and when it
//    ends; a skipped wait lasts 10 ms.
//  - The window thread draws the tree and dispatches input to it with the scene mutex
//    held: `View::input`, the save and load handlers, the dialogs' buttons, the banners.
//  - Crossing: waiting, skip, abort and a dialog's selection are atomics (set on the
//    window thread during input dispatch, read by the waiting script). The current and
//    the loaded location are guarded by the scene mutex: the window thread reads the
//    current one when saving and sets the loaded one when loading; the application
//    thread advances the one and drops the other.
//  - A load suspends the window thread (it closes the framework's gate on itself); the
//    script then replays alone, without waiting, to the loaded location, and the
//    application thread opens the gate there.
#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio.h"
#include "cast.h"
#include "effect.h"
#include "history.h"
#include "location.h"
#include "png.h"
#include "saves.h"
#include "screen.h"
#include "screens.h"
#include "seen.h"
#include "settings.h"
#include "stage.h"
#include "texts.h"
#include "zek/window.h"

namespace player {

// The lines of the story's files its runs hold and reach (script.h).
struct Coverage;

// The operations a scenario script calls; `run` is the script.
class _Window {
public:
    virtual ~_Window() = default;
    virtual void run() = 0;
    // Starts a run afresh: empty screen and stage, new location.
    virtual void reset() = 0;
    // Shows the text in the message area, a page at a time, with the speaker's name above
    // it (none when empty).
    virtual void message(const std::u32string& text, const std::u32string& name) = 0;
    void message(const std::u32string& text) { message(text, {}); }
    virtual void waitInput() = 0;
    // An empty name shows no picture.
    void background(const std::u32string& fileName) { background(fileName, 0); }
    virtual uint8_t choice(const std::vector<std::u32string>& options) = 0;
    // A model in its own units, at once; a name already on stage keeps its model.
    void setModel(const std::u32string& name, const std::u32string& packagePath) {
        if (!models().contains(name)) addModel(name, packagePath, 0, 0);
    }
    void removeModel(const std::u32string& name) { removeModel(name, 0); }
    virtual ModelMap& models() = 0;
    virtual void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) = 0;
    // The title screen, shown until the reader starts the story.
    virtual void title(const TitleInfo& info) = 0;
    // Sound (the window's own say how it is heard): an empty music name stops the music.
    virtual void music(const std::u32string& file, double volume, double fade) = 0;
    virtual uint64_t sound(const std::u32string& file, double volume, bool loop) = 0;
    virtual void stopSound(uint64_t handle, double fade) = 0;
    virtual void voice(const std::u32string& file) = 0;
    // Whether the story goes on: false once the window has gone (or a check has ended the
    // path it walks).
    virtual bool playing() const = 0;
    // Whether a load has thrown the rest of this run away (the next run replays to it).
    virtual bool abandoned() const { return false; }
    // The instructions a run may spend between two waits or choices before it is taken
    // for an endless loop; none: the story's own bound (init.rj, see script.h).
    virtual std::optional<uint64_t> instructionLimit() const { return std::nullopt; }
    // Where a run records the lines it holds and reaches; none: nothing is recorded (a
    // line hook costs every line).
    virtual Coverage* coverage() { return nullptr; }
    // Held around every change a script makes to a model box (the scene lock).
    virtual void lockScene() = 0;
    virtual void unlockScene() = 0;

    // ---- Stage direction, the stories' calls. A story's mistakes are `Error`s worded for
    // its author, raised by the call that makes them (checked alike by the window and the
    // checker: `checkPicture`, `readPackage`).

    // How long a transition of `seconds` runs: not at all while skipping or replaying,
    // which go straight to its end (nor in a check). Scene lock held.
    virtual float transitionSeconds(float seconds) const = 0;
    // The picture dissolves from the one shown over `fadeSeconds`; a picture that cannot
    // be shown (undecodable, sides no texture can have) is an `Error`.
    virtual void background(const std::u32string& fileName, float fadeSeconds) = 0;
    // A model under a new name, `height` stage heights tall (0: in its own units), fading
    // in over `fadeSeconds`; a name already on stage or an unreadable package is an `Error`.
    virtual ModelBox& addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                               float fadeSeconds) = 0;
    // Takes the name off stage at once and the model after fading it out.
    virtual void removeModel(const std::u32string& name, float fadeSeconds) = 0;
    // Fades the picture to `colour` over half of `seconds` and returns once it is hidden:
    // what the story changes next happens unseen. The next wait or choice fades the
    // picture back in over the other half.
    virtual void transition(const Vector& colour, float seconds) = 0;
    virtual void setCamera(const Camera& camera, float seconds) = 0;
    // The named places' layout and the camera; scene lock held.
    virtual Stage& stage() = 0;
    // A line for the author that lets the story go on ("story.lua:4: warning: ...").
    virtual void warning(const std::string& line) = 0;
    // A script file of the story's other than its first, as `require` reads it.
    virtual void usedScript(const std::u32string& /*path*/) {}
    // The file of the story's persistent data; empty (the default: a check) keeps it for
    // the run only, starting empty.
    virtual std::string persistentFile() const { return {}; }
};

// A picture a story names must be one the window can show: decodable, with sides a texture
// can have; else an `Error` "<call>: ..." for its author.
void checkPicture(const char* call, const std::u32string& path);
// The package of the model `name`, read (`fresh`: from its file, past the archive cache); a
// package the player cannot read is an `Error` naming both.
std::unique_ptr<Model> readPackage(const std::u32string& name, const std::u32string& packagePath,
                                   bool fresh = false);
// The `Error` of a model name already on stage.
[[noreturn]] void alreadyOnStage(const std::u32string& name);

// The scenario screen. It takes every input that no control above it takes.
//
// The operations marked "application thread" are the script's; those that do not sleep
// expect the caller to hold the scene lock, `waitInput`, `choice` and `title` take it
// themselves. The reader's settings and the story's identity are guarded by the scene
// mutex like the rest of the view.
class View : public Control {
public:
    View(Key key, std::shared_ptr<PngSaver> pngSaver, zek::Window& window, Settings settings,
         MessageLayout layout = {});

    bool hitTest(const Point&) const override { return true; }
    // Window thread: skip mode, ending a wait, hiding and showing the message layer, the
    // quick save and load keys and the preferences key.
    void input(int32_t code) override;
    // Window thread: brings the window's mode in line with the full screen setting.
    void draw() override;

    // Application thread, scene lock held.
    void reset();
    // Shows the first page of the message's lines, a page being as many lines as the area
    // holds; `name` over it (an empty text hides the name box). The message joins the
    // history with its speaker and its voice file (none: empty).
    void setMessage(const std::vector<std::u32string>& lines, const std::u32string& text,
                    const std::u32string& speaker, const Label& name, const std::u32string& voice = {});
    const MessageLayout& layout() const { return layout_; }
    // The page shown and the number of pages of the message (0 for none).
    size_t messagePage() const { return messagePage_; }
    size_t pageCount() const { return pages_.size(); }
    void setBackground(const std::u32string& fileName, float fadeSeconds = 0) {
        background_->show(fileName, fadeSeconds);
    }
    void setStory(StoryIdentity story) { story_ = std::move(story); }
    // True while effects are left out: a load is being replayed or about to be.
    bool fastForward() const { return abort_ || loaded_.has_value(); }
    // Application thread, taking the scene lock itself.
    void waitInput();
    uint8_t choice(const std::vector<std::u32string>& options);
    // Shows the title screen until the reader starts the story (or loads a save, or
    // quits); nothing during a replay.
    void title(const TitleInfo& info);
    // Shows the error screen of a fault that ended the story until the window closes (the
    // `Error` "waitInput") or a replay (a load, the error screen's Reload, a live reload)
    // starts the story again (it returns then).
    void holdFault(const ErrorReport& report);
    // Scene lock held, any thread: the error screen of `report` in place of any shown
    // before, until the next run starts. Its Reload calls `reloadStory` (window thread);
    // Copy writes the report into "<story>.error.txt" in the reader's folder.
    void showError(const ErrorReport& report);
    std::function<void()> reloadStory;
    // An error screen shows (or showed when the window closed): the player's status is 1.
    bool faulted() const { return faulted_; }
    const std::shared_ptr<ErrorScreen>& errorScreen() const { return errorScreen_; }

    // Application thread: called, outside the scene lock, when a replay has ended (reached
    // its place or given up).
    void onReplayEnd(std::function<void()> handler) { onReplayEnd_ = std::move(handler); }
    void notifyReplayEnd();

    // Window thread: what the buttons, keys and screens ask for.
    void openSlots(SlotScreen::Mode mode);
    void openPreferences();
    void saveInto(uint32_t slot, const std::vector<uint32_t>& thumbnail);
    void loadFrom(uint32_t slot);
    void quickSave();
    void changeSettings(const Settings& settings);
    void rememberPage(uint32_t page) { page_ = page; }
    void startStory() { titleDone_ = true; }
    void quit();
    // A banner above everything, screens included.
    void banner(const std::u32string& text);
    // Window thread: the run starts again and replays itself to `place`, as a load does,
    // and shows page `page` of the message there (its last when it has fewer).
    void replay(const Location& place, size_t page = 0);

    // Scene lock held (the window thread's input holds it): auto mode and the skip mode
    // that skips read text, as the A and S keys and the buttons toggle them.
    void setAuto(bool on);
    void setSkipMode(bool on);
    bool autoMode() const { return auto_; }
    bool skipMode() const { return skipMode_; }
    const std::shared_ptr<Button>& autoButton() const { return autoButton_; }
    const std::shared_ptr<Button>& skipButton() const { return skipButton_; }
    // Application thread: where the story keeps what the reader has seen; and whether the
    // voice of the message shown still plays (the sound's seam: auto mode waits for it).
    void rememberSeen(SeenSet seen) { seen_ = std::move(seen); }
    void setVoicePlaying(std::function<bool()> voicePlaying) { voicePlaying_ = std::move(voicePlaying); }
    // Before the window shows anything: plays a voice of the history again (window thread).
    void setVoiceReplay(std::function<void(const std::u32string&)> replay) { voiceReplay_ = std::move(replay); }
    // Window thread (input): the history screen, and back to the previous wait or choice.
    void openHistory();
    void rollBack();
    // Scene lock held.
    const std::deque<HistoryEntry>& history() const { return history_; }
    const std::shared_ptr<HistoryScreen>& historyScreen() const { return historyScreen_; }

    // Read under the scene lock.
    const Texts& texts() const { return *texts_; }
    const Settings& settings() const { return settings_; }
    const Location& location() const { return location_; }
    const std::optional<Location>& loaded() const { return loaded_; }
    const std::shared_ptr<Background>& background() const { return background_; }
    const std::shared_ptr<Control>& messageLayer() const { return messageLayer_; }
    const std::shared_ptr<TextArea>& textArea() const { return textArea_; }
    const std::shared_ptr<Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<Button>& loadButton() const { return loadButton_; }
    const std::shared_ptr<Button>& configButton() const { return configButton_; }
    // The screen open over the story, if any (the title screen too).
    std::shared_ptr<Screen> screen() const;
    // The title screen while it shows.
    const std::shared_ptr<TitleScreen>& titleScreen() const { return titleScreen_; }
    // Read anywhere.
    bool waiting() const { return waiting_; }
    bool skip() const { return skip_; }
    bool aborted() const { return abort_; }

    // The seam through which the parts that use the reader's settings (sound, reading)
    // hear of every change the reader makes; called on the window thread with the scene
    // mutex held. The settings the player starts with are `settings()` from the start.
    std::function<void(const Settings&)> settingsApplied;

protected:
    void build() override;

private:
    // Scene lock held: the replay has reached its place.
    void endReplay();
    // Scene lock held: the replay cannot reach its place in this run.
    void replayFails();
    void relabel();
    // Scene lock held: shows page p.
    void showPage(size_t p);
    // Scene lock held: what a click on the message does while a wait is in progress.
    void advance();
    // Application thread: lets the reader read the message's pages until `done` holds,
    // a click each or on their own (auto and skip modes).
    template <class Done>
    void readPages(Done done);
    bool onLastPage() const { return messagePage_ + 1 >= pages_.size(); }
    // Fails with "waitInput" once the window thread has ended.
    static void throwIfClosed();
    // Window thread: `screen` is the one open now; the trace names it.
    void open(const char* name, std::shared_ptr<Screen> screen);

    std::shared_ptr<Background> background_;
    std::shared_ptr<Control> messageLayer_;
    std::shared_ptr<TextArea> textArea_;
    std::shared_ptr<Button> saveButton_;
    std::shared_ptr<Button> loadButton_;
    std::shared_ptr<Button> configButton_;
    Location location_;
    std::optional<Location> loaded_;
    size_t loadedPage_ = 0;
    // Where the reader was when the replay began, and the page; none when they were at the
    // title.
    std::optional<Location> returnTo_;
    size_t returnToPage_ = 0;
    bool replayFailed_ = false;
    // The replay now under way takes the reader back after a failed one.
    bool returning_ = false;
    std::shared_ptr<PngSaver> pngSaver_;
    zek::Window& window_;
    Settings settings_;
    const Texts* texts_;
    StoryIdentity story_;
    std::weak_ptr<Screen> screen_;
    std::shared_ptr<TitleScreen> titleScreen_;
    TitleInfo titleInfo_;
    uint32_t page_ = 0;
    bool fullScreenApplied_ = false;
    std::atomic<bool> titleDone_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> skip_{false};
    std::atomic<bool> abort_{false};
    std::u32string text_;  // the message shown, for the trace (application thread)
    std::function<void()> onReplayEnd_;
    bool replayEnded_ = false;  // application thread
    MessageLayout layout_;
    // The message's pages; the one shown changes on the window thread (a click) and on the
    // application thread (a new message), always under the scene mutex. The index is an
    // atomic so that a waiting script can watch it.
    std::vector<std::vector<std::u32string>> pages_;
    std::atomic<size_t> messagePage_{0};
    std::atomic<bool> auto_{false};
    std::atomic<bool> skipMode_{false};
    // Counts the changes a waiting script reacts to (a click, a mode, the settings).
    std::atomic<uint64_t> revision_{0};
    // Whether the reader had seen the message of the wait in progress before it.
    std::atomic<bool> currentSeen_{false};
    std::shared_ptr<Button> autoButton_, skipButton_, logButton_, backButton_;
    // The messages of this playthrough, a replay's too; the places the reader stopped at
    // (waits and choices), in order, for the rollback. Scene mutex.
    static constexpr size_t historyLength = 1000;
    std::deque<HistoryEntry> history_;
    std::vector<std::string> stops_;
    std::shared_ptr<HistoryScreen> historyScreen_;
    std::shared_ptr<ErrorScreen> errorScreen_;
    std::atomic<bool> faulted_{false};
    std::function<void(const std::u32string&)> voiceReplay_;
    // A choice's dialog is open.
    std::atomic<bool> choosing_{false};
    // The replay under way is a rollback's, which arrives without a banner.
    bool rollingBack_ = false;
    // Application thread only.
    SeenSet seen_;
    std::optional<uint64_t> messageKey_;
    std::function<bool()> voicePlaying_;
};

// The application window: a framework window whose control tree is the scenario screen.
// A scenario derives from it and writes its script in `run`.
class Window : public zek::Window, public _Window {
public:
    // Starts the window thread (the framework's part), then makes the thumbnail writer and
    // the screen under the root.
    Window();
    // Ends the window thread before the screen it draws goes.
    ~Window() override;

    void run() override {}
    void reset() override;
    using _Window::message;
    void message(const std::u32string& text, const std::u32string& name) override;
    void waitInput() override;
    uint8_t choice(const std::vector<std::u32string>& options) override;
    // Shows what ended the story on the error screen and on standard error, and stays
    // until the reader closes the window or the story starts again (see `View::holdFault`).
    // `script` is the text of the story's script `scriptName`, whose lines it shows.
    void showFault(const std::string& text, const std::string& scriptName, const std::string& script);
    ModelMap& models() override { return cast_->models(); }
    void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) override;
    // The title screen (see `View::title`).
    // Its music plays while the title shows and fades when the story starts.
    void title(const TitleInfo& info) override;
    // Which story the saves made from now on belong to.
    void setStory(StoryIdentity story);
    bool playing() const override { return isOpen(); }
    bool abandoned() const override { return view_->aborted(); }
    void lockScene() override { sceneMutex().lock(); }
    void unlockScene() override { sceneMutex().unlock(); }

    View& view() { return *view_; }
    // Wakes whoever waits in `waitForInput`, so that it asks its condition again.
    void wakeWaiters() { notify(); }
    // Keeps what the reader has seen of the story in the save directory, under its name.
    void rememberSeen(const std::string& story);
    // Auto mode asks `voicePlaying` whether the message's voice still plays.
    void setVoicePlaying(std::function<bool()> voicePlaying);

    // Sound, on the application thread. Files are read and checked when named. What is
    // heard follows the reader: a replay hears nothing and skipped messages play no sound
    // or voice, while music changes are always kept (a replay starts the music it ends
    // with). `music` of an empty name stops the music; a negative fade is the default.
    void music(const std::u32string& file, double volume, double fade) override;
    // A handle for `stopSound` (0 when nothing was started).
    uint64_t sound(const std::u32string& file, double volume, bool loop) override;
    void stopSound(uint64_t handle, double fade) override { audio_->stopSound(handle, fade); }
    // The voice of the next message: it starts with that message and stops when the
    // reader moves on.
    void voice(const std::u32string& file) override;
    // The voice file of the message shown ("" when it has none); application thread.
    const std::u32string& messageVoice() const { return messageVoice_; }
    // Any thread (the window thread too, for a history or auto mode).
    bool voicePlaying() const { return audio_->voicePlaying(); }
    // Any thread: plays a message's voice again, cutting the one that plays. The file is
    // read and decoded on the calling thread.
    void replayVoice(const std::u32string& file);
    // The volumes live here: `applyVolumes` takes new settings at once, from any thread.
    Audio& audio() { return *audio_; }

    // Stage direction (see `_Window`), on the application thread; mistakes are found here
    // rather than later on the window thread.
    float transitionSeconds(float seconds) const override;
    using _Window::background;
    void background(const std::u32string& fileName, float fadeSeconds) override;
    ModelBox& addModel(const std::u32string& name, const std::u32string& packagePath, float height,
                       float fadeSeconds) override;
    using _Window::removeModel;
    void removeModel(const std::u32string& name, float fadeSeconds) override;
    void transition(const Vector& colour, float seconds) override;
    void setCamera(const Camera& camera, float seconds) override;
    Stage& stage() override { return cast_->stage(); }
    // Standard error.
    void warning(const std::string& line) override;
    // In the reader's folder, beside the saves and the settings.
    std::string persistentFile() const override;

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers& resources) override;

private:
    // False while a load is replayed or about to be: nothing of it is heard.
    bool heard();
    // The reader skips (Ctrl held, or the skip mode): no sound or voice is heard.
    bool skipping() const;

    // The transition's curtain fades back in before the story waits.
    void openCurtain();
    // The text broken into the message area's lines; application thread, no scene lock.
    std::vector<std::u32string> layOut(const std::u32string& text);

    std::shared_ptr<View> view_;
    std::unique_ptr<Cast> cast_;  // made with the tree
    // Archives the window thread loads from by member path, held (the archive cache keeps
    // only what somebody holds): the effects' rectangle from the first effect on, and the
    // package of a background picture from one while it is the background.
    std::shared_ptr<const moriva::ZipArchiveEx> effects_, background_;
    std::unique_ptr<Audio> audio_;
    std::shared_ptr<Chunk> nextVoice_;
    std::u32string nextVoiceFile_;
    std::u32string messageVoice_;

    std::shared_ptr<Curtain> curtain_;
    float curtainSeconds_ = 0;
};

// The program's loop: `reset` and `run` while the window is open.
void runScenario(Window& window);

// The program entry: makes the scenario, runs it while its window is open, writes the
// message of whatever ended it to standard error, and destroys it. The exit status is 0
// when the user closed the window, 1 when anything else ended the run. A script that has
// not come back a second after its window went (stuck where nothing can interrupt it: a
// pattern that backtracks for ages, a finalizer or error handler that loops) is not
// waited for: the process ends there, with the same status.
int play(const std::function<std::unique_ptr<Window>()>& makeScenario);

}  // namespace player
