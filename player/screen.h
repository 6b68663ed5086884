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
#include <optional>
#include <string>
#include <vector>

#include "effect.h"
#include "model.h"
#include "stage.h"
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

// The picture behind everything, stretched over the window. A new picture may dissolve
// into view from the one before.
class Background : public ImageBox {
public:
    using ImageBox::ImageBox;
    // Shows `name` (empty: none), mixed in over `seconds` from what was shown (0: at once).
    void show(const std::u32string& name, float seconds);
    void draw() override;
    bool animates() const override { return mix_.moving(StageClock::now()); }
    // The picture it dissolves from; empty once a dissolve is over.
    const std::u32string& previous() const { return previous_; }

protected:
    void build() override;

private:
    std::u32string previous_;
    Glide mix_{Vector(1, 0, 0, 0)};  // x: how much of the new picture shows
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

// A model on stage, seen from a camera at (0, 40, 150) looking at (0, 40, 0) until the stage
// (stage.h) moves the camera. Each frame it advances the motion, steps its morphs and draws
// the model. It takes no input.
//
// Where it stands: its placement carries the model's own coordinates onto the stage:
// turned about the upright line through the middle of its rest box, scaled, then moved by
// its position (where its origin stands before a turn). A numeric place sets the position;
// a named place sets where its feet stand (the middle of the box's bottom, on the floor
// line y = 0), and the stage's layout works out the x. A box that was never placed, turned,
// scaled or sized keeps the model's own camera (the package's view from (0, 0, 200)).
//
// The operations are the script's (application thread, scene lock held); `draw` is the
// window thread's.
class ModelBox : public Control {
public:
    // Takes a model read beforehand, so that the package is read outside the scene lock.
    ModelBox(Key key, std::unique_ptr<Model> model);
    void draw() override;
    // While a motion plays or a morph may start or plays, or the box glides or fades.
    bool animates() const override;

    // Places the model at p (x, y, z) in front of the camera, at once.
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

    // ---- Stage direction
    // Sizes the model `stageHeights` stage heights tall; an `Error` for a model that draws
    // nothing, which has no height.
    void setHeight(float stageHeights);
    // A further factor on top of the height.
    void setScale(float factor);
    float scale() const { return heightScale_ * extraScale_; }
    // The turn about the upright axis, in degrees; positive turns its front to the right.
    void setTurn(float degrees);
    // Glides its origin to p over `seconds` (0: at once), leaving any named place.
    void glideTo(const Vector& p, float seconds);
    // Takes the named place `slot` (-2 .. 2); the stage's next layout sends it there.
    void takeSlot(int slot, float seconds);
    // The stage's layout: the named place stands at x.
    void standAt(float x);
    // Fades in from transparent, or out and then off stage.
    void fadeIn(float seconds);
    void fadeOut(float seconds);

    bool placed() const { return placed_; }
    // Where its origin is going (or stands).
    const Vector& position() const { return position_.target(); }
    const std::optional<int>& slot() const { return slot_; }
    // How wide it stands, turned and scaled.
    float standingWidth() const;
    // Model coordinates to the stage's at a time, and once the glide is over.
    Matrix placement(StageClock::time_point now) const;
    Matrix restingPlacement() const;

    Model& model() { return *model_; }
    const Model& model() const { return *model_; }
    size_t morphSlots() const { return morphs_.size(); }
    const Morph* morph(uint32_t i) const { return morphs_.at(i).get(); }

    // The motion that follows when the current one ends; -1 for none. A compiled scenario
    // may set it directly; `queueMotion` checks the motion first.
    int32_t queuedMotion = -1;

protected:
    void build() override;

private:
    void checkSlot(const char* operation, uint32_t i) const;
    void moveTo(const Vector& p, float seconds);
    void standIfNotPlaced();
    // Turned about the middle, scaled, then moved by p.
    Matrix placementAt(const Vector& p) const;

    std::unique_ptr<Model> model_;
    std::vector<std::unique_ptr<Morph>> morphs_;
    float heightScale_ = 1;
    float extraScale_ = 1;
    float turn_ = 0;  // radians
    bool placed_ = false;
    std::optional<int> slot_;
    float slotSeconds_ = 0;  // the glide the next layout starts
    Glide position_;
    Glide alpha_{Vector(1, 0, 0, 0)};
    bool leaving_ = false;
};

}  // namespace player
