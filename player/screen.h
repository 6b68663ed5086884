// The parts of the scenario screen: the banner, the background, the message lines, the
// choice dialog and the model box. The view (window.h) puts them together and the script
// drives them.
//
// Threads: like every control, they are made and changed by the application thread under
// a `SceneLock` and drawn by the window thread, which also runs the dialog's buttons. A
// choice's selection crosses as an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect.h"
#include "model.h"
#include "widgets.h"

namespace player {

// Prints `line` to standard output when the environment variable MORIVA_TRACE is set: the
// scenario's waits, choices and banners, for whoever drives the player from outside.
void trace(const std::string& line);

// A banner across the middle of the screen that removes itself after 40 frames.
class MessageBox : public Canvas {
public:
    static constexpr uint32_t shownFrames = 40;

    MessageBox(Key key, std::u32string text);
    void draw() override;
    // It counts its frames down.
    bool animates() const override { return true; }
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
    // Whether the options stand in a column beside the middle of the stage: two or fewer.
    static bool besideTheStage(size_t optionCount);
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
    // While a motion plays or a morph may start or plays.
    bool animates() const override;

    // Places the model at p (x, y, z) in front of the camera.
    virtual void setPosition(const Vector& p);
    // Starts motion m at its first frame and clears the queue; a motion the model does not
    // have is an `Error`.
    virtual void playMotion(uint32_t m);
    // Queues motion m to follow when the current one ends; a motion the model does not
    // have is an `Error` here rather than on the window thread when it would start.
    void queueMotion(uint32_t m);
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

    // The motion that follows when the current one ends; -1 for none. A compiled scenario
    // may set it directly; `queueMotion` checks the motion first.
    int32_t queuedMotion = -1;

protected:
    void build() override;

private:
    void checkSlot(const char* operation, uint32_t i) const;

    std::unique_ptr<Model> model_;
    std::vector<std::unique_ptr<Morph>> morphs_;
};

}  // namespace player
