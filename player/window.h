// The scenario window: the API a scenario script is written against, and the screen it
// drives (background, message area, choices, banners, the save and load buttons).
//
// Threads, and who owns what:
//  - The application thread runs the program entry and the script: `run` and every
//    `_Window` operation. It changes the control tree and the fields the window thread
//    reads (texts, the background, the location, the loaded location, the models' boxes)
//    only under a `SceneLock`, and never holds that lock while it sleeps or waits for
//    the window thread. `waitInput` and `choice` poll atomics every 10 ms.
//  - The window thread draws the tree and dispatches input to it with the scene mutex
//    held: `View::input`, the save and load handlers, the dialogs' buttons, the banners.
//  - Crossing: waiting, skip, abort and a dialog's selection are atomics (set on one
//    thread, polled on the other). The current and the loaded location are guarded by
//    the scene mutex: the window thread reads the current one when saving and sets the
//    loaded one when loading; the application thread advances the one and drops the
//    other.
//  - A load suspends the window thread (it closes the framework's gate on itself); the
//    script then replays alone, without waiting, to the loaded location, and the
//    application thread opens the gate there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "effect.h"
#include "location.h"
#include "model.h"
#include "png.h"
#include "zek/window.h"

namespace player {

class ModelBox;
using ModelMap = std::map<std::u32string, std::shared_ptr<ModelBox>>;

// The operations a scenario script calls; `run` is the script.
class _Window {
public:
    virtual ~_Window() = default;
    virtual void run() = 0;
    // Starts a run afresh: empty screen, new location; the model boxes stay on stage.
    virtual void reset() = 0;
    virtual void message(const std::u32string& text) = 0;
    virtual void waitInput() = 0;
    // An empty name shows no picture.
    virtual void background(const std::u32string& fileName) = 0;
    virtual uint8_t choice(const std::vector<std::u32string>& options) = 0;
    virtual void setModel(const std::u32string& name, const std::u32string& packagePath) = 0;
    virtual void removeModel(const std::u32string& name) = 0;
    virtual ModelMap& models() = 0;
    virtual void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) = 0;
};

// Prints `line` to standard output when the environment variable MORIVA_TRACE is set: the
// scenario's waits, choices and banners, for whoever drives the player from outside.
void trace(const std::string& line);

// A banner across the middle of the screen that removes itself after 40 frames.
class MessageBox : public Canvas {
public:
    static constexpr uint32_t shownFrames = 40;

    MessageBox(Key key, std::u32string text);
    void draw() override;
    const std::shared_ptr<StaticText>& text() const { return text_; }

protected:
    void build() override;

private:
    std::u32string initialText_;
    std::shared_ptr<StaticText> text_;
    uint32_t frames_ = 0;
};

// The picture behind everything, stretched over the window.
class Background : public ImageBox {
public:
    using ImageBox::ImageBox;

protected:
    void build() override;
};

// The three message lines on a translucent panel.
class TextArea : public Control {
public:
    static constexpr size_t lineCount = 3;

    using Control::Control;
    // Line i shows lines[i]; lines beyond the third are not shown, missing ones are empty.
    void setLines(const std::vector<std::u32string>& lines);
    const std::shared_ptr<Canvas>& panel() const { return panel_; }
    const std::shared_ptr<StaticText>& line(size_t i) const { return lines_.at(i); }

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> panel_;
    std::vector<std::shared_ptr<StaticText>> lines_;
};

class ChoiceDialogBox;

// An option of a choice: a press makes its index the dialog's selection.
class ButtonEx : public Button {
public:
    ButtonEx(Key key, std::u32string text, uint8_t index, size_t optionCount, std::weak_ptr<ChoiceDialogBox> dialog);

protected:
    void build() override;

private:
    uint8_t index_;
    size_t optionCount_;
    std::weak_ptr<ChoiceDialogBox> dialog_;
};

// The options of a choice, one button each, sharing a panel from the top.
class ChoiceDialogBox : public Control {
public:
    static constexpr uint8_t none = 255;

    explicit ChoiceDialogBox(Key key, std::vector<std::u32string> options);
    const std::vector<std::shared_ptr<ButtonEx>>& buttons() const { return buttons_; }
    std::shared_ptr<Canvas> panel() const { return panel_; }

    // Set by a press on a button (window thread), polled by `choice`.
    std::atomic<uint8_t> selection{none};

protected:
    void build() override;

private:
    std::vector<std::u32string> options_;
    std::shared_ptr<Canvas> panel_;
    std::vector<std::shared_ptr<ButtonEx>> buttons_;
};

// A model on stage, seen from a camera at (0, 40, 150) looking at (0, 40, 0). Each frame it
// advances the motion, steps its morphs and draws the model. It takes no input.
//
// The operations are the script's (application thread, scene lock held); `draw` is the
// window thread's.
class ModelBox : public Control {
public:
    // Takes a model read beforehand, so that the package is read outside the scene lock.
    ModelBox(Key key, std::unique_ptr<Model> model);
    void draw() override;

    // Places the model at p (x, y, z) in front of the camera.
    virtual void setPosition(const Vector& p);
    // Starts motion m at its first frame and clears the queue; a motion the model does not
    // have is an `Error`.
    virtual void playMotion(uint32_t m);
    // Shows or hides item x (row 1); an item the model does not have is an `Error`.
    virtual void visibleItem(uint32_t x, bool visible);
    // Morph slot i plays row i + 2 now and then (start chance rate / 16.666666 a frame,
    // `duration` seconds a playing), replacing the slot's morph. A slot the model does not
    // have is an `Error` that names it.
    virtual void playMorph(uint32_t i, float rate, float duration);
    // Stops the morph of slot i, hiding what it shows; an empty slot stays empty.
    virtual void stopMorph(uint32_t i);

    Model& model() { return *model_; }
    size_t morphSlots() const { return morphs_.size(); }
    const Morph* morph(uint32_t i) const { return morphs_.at(i).get(); }

    // The motion that follows when the current one ends; -1 for none. A script sets it
    // directly.
    int32_t queuedMotion = -1;

protected:
    void build() override;

private:
    void checkSlot(const char* operation, uint32_t i) const;

    std::unique_ptr<Model> model_;
    std::vector<std::unique_ptr<Morph>> morphs_;
};

// The scenario screen. It takes every input that no control above it takes.
//
// The operations marked "application thread" are the script's; those that do not sleep
// expect the caller to hold the scene lock, `waitInput` and `choice` take it themselves.
class View : public Control {
public:
    View(Key key, std::shared_ptr<PngSaver> pngSaver, zek::Window& window);

    bool hitTest(const Point&) const override { return true; }
    // Window thread: skip mode, ending a wait, hiding and showing the message layer.
    void input(int32_t code) override;

    // Application thread, scene lock held.
    void reset();
    void setLines(const std::vector<std::u32string>& lines, const std::u32string& text);
    void setBackground(const std::u32string& fileName) { background_->image = fileName; }
    // True while effects are left out: a load is being replayed or about to be.
    bool fastForward() const { return abort_ || loaded_.has_value(); }
    // Application thread, taking the scene lock itself.
    void waitInput();
    uint8_t choice(const std::vector<std::u32string>& options);

    // Window thread: the save and load buttons' handlers.
    void save();
    void load(const std::u32string& fileName);

    // Read under the scene lock.
    const Location& location() const { return location_; }
    const std::optional<Location>& loaded() const { return loaded_; }
    const std::shared_ptr<Background>& background() const { return background_; }
    const std::shared_ptr<Control>& messageLayer() const { return messageLayer_; }
    const std::shared_ptr<TextArea>& textArea() const { return textArea_; }
    const std::shared_ptr<SaveButton>& saveButton() const { return saveButton_; }
    const std::shared_ptr<LoadButton>& loadButton() const { return loadButton_; }
    // Read anywhere.
    bool waiting() const { return waiting_; }
    bool skip() const { return skip_; }
    bool aborted() const { return abort_; }

protected:
    void build() override;

private:
    // Scene lock held: the replay has reached its place (or, `reached` false, cannot).
    void endReplay(bool reached);
    // Fails with "waitInput" once the window thread has ended.
    static void throwIfClosed();

    std::shared_ptr<Background> background_;
    std::shared_ptr<Control> messageLayer_;
    std::shared_ptr<TextArea> textArea_;
    std::shared_ptr<SaveButton> saveButton_;
    std::shared_ptr<LoadButton> loadButton_;
    Location location_;
    std::optional<Location> loaded_;
    std::shared_ptr<PngSaver> pngSaver_;
    zek::Window& window_;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> skip_{false};
    std::atomic<bool> abort_{false};
    std::u32string text_;  // the message shown, for the trace (application thread)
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
    void message(const std::u32string& text) override;
    void waitInput() override;
    void background(const std::u32string& fileName) override;
    uint8_t choice(const std::vector<std::u32string>& options) override;
    void setModel(const std::u32string& name, const std::u32string& packagePath) override;
    void removeModel(const std::u32string& name) override;
    ModelMap& models() override { return models_; }
    void playEffect(const std::u32string& texture, uint32_t frameCount, const Rect& rect) override;

    View& view() { return *view_; }

protected:
    std::unique_ptr<zek::_RootControl> createRootControl(zek::WrLayers& resources) override;

private:
    std::shared_ptr<View> view_;
    ModelMap models_;
};

// The program's loop: `reset` and `run` while the window is open.
void runScenario(Window& window);

// The program entry: makes the scenario, runs it while its window is open, writes the
// message of whatever ended it to standard error, and destroys it. The exit status is 0
// when the user closed the window, 1 when anything else ended the run.
int play(const std::function<std::unique_ptr<Window>()>& makeScenario);

}  // namespace player
