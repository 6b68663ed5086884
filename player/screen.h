// The parts of the scenario screen: the banner, the background, the message lines, the
// choice dialog and the model box. The view (window.h) puts them together and the script
// drives them.
//
// Threads: like every control, they are made and changed by the application thread under
// a `SceneLock` and drawn by the window thread, which also runs the dialog's buttons. A
// choice's selection crosses as an atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect.h"
#include "model.h"
#include "stage.h"
#include "widgets.h"

namespace zek {
class Record;
}

namespace player {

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

// The picture behind everything, over the whole window by its `fit` (as "init.rj" says,
// cover unless it says otherwise). A new picture may dissolve into view from the one before.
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

// Where the message area stands and how its text is set: the box (a rect in window
// coordinates), the margin inside it and the height of a text line. The lines fill the
// box's inner width and as many rows as its inner height holds.
struct MessageLayout {
    Rect box{-0.7f, -0.8f, 1.6f, 0.5f};
    float margin = 0.1f;
    float lineHeight = 0.1f;

    // The inner width in pixels of a text texture (a line is 512 pixels 16 line heights
    // wide), at most 512.
    int32_t wrapPixels() const;
    // At least one.
    size_t linesPerPage() const;
    // The rect of text line i of a page.
    Rect lineRect(size_t i) const;
};

// The layout with the optional fields of `record` laid over the default one:
// "messageBox" (x y w h) and "messageMargin". A value that does not read, or leaves no
// room for a line, keeps the default and adds a line to `warnings`.
MessageLayout messageLayoutFrom(const zek::Record& record, std::vector<std::string>& warnings);
// From record 0 of "init.rj" in the working directory when it exists; warnings go to
// standard error.
MessageLayout initialMessageLayout();

// How the background fills the window: "backgroundFit" of `record` (cover, contain or
// stretch; see `Fit`), cover when it is absent or reads as none of them (with a warning).
Fit backgroundFitFrom(const zek::Record& record, std::vector<std::string>& warnings);
// As `initialMessageLayout` reads the layout.
Fit initialBackgroundFit();

// A text on one line, made to fit a width: shown smaller, down to `minimumScale` of its
// height, and cut with an ellipsis when even that is too wide.
struct Label {
    std::u32string text;
    float height = 0;
    // The width of the text in texture pixels, as measured.
    int64_t pixels = 0;
    // The width it takes in the window.
    float width() const;
};
// Measures with the font thread: application thread, no scene lock held.
Label fitLabel(const std::u32string& text, float width, float height, float minimumScale = 0.6f);

// The message lines on a translucent panel, a page at a time, and the speaker's name in a
// box above it.
class TextArea : public Control {
public:
    using Clock = std::chrono::steady_clock;

    explicit TextArea(Key key, MessageLayout layout = {});
    // Line i shows lines[i]; lines beyond the page are not shown, missing ones are empty.
    // They appear at `speed` characters a second from now, all at once for 0.
    void setLines(const std::vector<std::u32string>& lines, double speed = 0);
    // Shows the whole page at once.
    void completeReveal();
    bool revealComplete() const { return revealed_ >= characters_; }
    // When the page will be whole, if nothing completes it before.
    Clock::time_point revealEnds() const;
    size_t pageCharacters() const { return characters_; }
    // Line i of the page, whole even while it is still appearing; empty when there is none.
    std::u32string pageLine(size_t i) const { return i < page_.size() ? page_[i] : std::u32string(); }
    // Window thread: shows as much of the page as its time has come for.
    void draw() override;
    bool animates() const override { return !revealComplete(); }
    // An empty name hides the name box.
    void setName(const Label& name);
    // Shows or hides the panel, the lines and the name box, which stays hidden while there
    // is no name.
    void setVisible(bool visible) override;
    const MessageLayout& layout() const { return layout_; }
    size_t lineCount() const { return lines_.size(); }
    const std::shared_ptr<Canvas>& panel() const { return panel_; }
    const std::shared_ptr<StaticText>& line(size_t i) const { return lines_.at(i); }
    const std::shared_ptr<Canvas>& nameBox() const { return nameBox_; }
    const std::shared_ptr<StaticText>& name() const { return name_; }

protected:
    void build() override;

private:
    // Shows the first n characters of the page.
    void reveal(size_t n);

    MessageLayout layout_;
    std::shared_ptr<Canvas> panel_;
    std::vector<std::shared_ptr<StaticText>> lines_;
    std::vector<std::u32string> page_;
    size_t characters_ = 0, revealed_ = 0;
    double speed_ = 0;
    Clock::time_point revealStart_;
    // When the page became whole (while it is whole).
    Clock::time_point completedAt_;
    std::shared_ptr<Canvas> nameBox_;
    std::shared_ptr<StaticText> name_;
};

class ChoiceDialogBox;

// An option of a choice: a press makes its index the dialog's selection.
class ButtonEx : public Button {
public:
    // The rect of option `index` of `count`.
    static Rect rectOf(size_t index, size_t count);

    // A label height of 0 is the button's own.
    ButtonEx(Key key, Label label, uint8_t index, size_t optionCount, std::weak_ptr<ChoiceDialogBox> dialog);
    void setRect(const Rect& r) override;

protected:
    void build() override;

private:
    float textHeight_;
    uint8_t index_;
    size_t optionCount_;
    std::weak_ptr<ChoiceDialogBox> dialog_;
};

// The options of a choice, one button each, sharing a panel from the top.
class ChoiceDialogBox : public Control {
public:
    static constexpr uint8_t none = 255;

    // Labels fitted to the buttons (`fitLabel`); plain texts are taken as they are.
    ChoiceDialogBox(Key key, std::vector<Label> options);
    ChoiceDialogBox(Key key, const std::vector<std::u32string>& options);
    // Whether the options stand in a column beside the middle of the stage: two or fewer.
    static bool besideTheStage(size_t optionCount);
    const std::vector<std::shared_ptr<ButtonEx>>& buttons() const { return buttons_; }
    std::shared_ptr<Canvas> panel() const { return panel_; }

    // Set by a press on a button (window thread), polled by `choice`.
    std::atomic<uint8_t> selection{none};

protected:
    void build() override;

private:
    std::vector<Label> options_;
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
