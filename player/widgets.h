// The widgets the screens are made of: flat and textured rectangles, text lines, buttons,
// bars, sliders and check boxes. They are controls like any other (see control.h for the
// threads); their draws run on the window thread and reach the window through the
// current resource interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control.h"

namespace player {

// Carries the drawing state of a textured or flat rectangle. The player never changes the
// four flags: every billboard draws with depth test, depth writing and culling off.
class Billboard : public Control {
public:
    using Control::Control;
    // Sends the flags and the two matrices to the resource interface.
    virtual void applyState();

    bool depthTest = false;
    bool depthWriting = false;
    bool culling = false;
    bool cullFront = false;
    Matrix modelView = moriva::identity();
    Matrix projection = moriva::identity();
    Vector color{1, 1, 1, 1};
};

// The default rectangle in a flat colour.
class Canvas : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
};

// How a picture fills a box of another shape: `cover` fills it, keeping the picture's
// shape and cutting off what stands out at the long sides (centred); `contain` shows the
// whole picture as large as fits, centred, leaving bars; `stretch` squeezes the picture
// into the box.
enum class Fit { cover, contain, stretch };

// Reads "cover", "contain" or "stretch"; nothing for any other text.
std::optional<Fit> fitNamed(const std::string& name);

// A picture over the box that its model view and projection make of the default rectangle;
// nothing while the image name is empty.
class ImageBox : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
    std::u32string image;
    Fit fit = Fit::stretch;
    // A picture that cannot be read (missing, damaged, too large) is left out and a dim
    // rectangle stands in its place, rather than ending the window thread: for files the
    // player made itself and the story never named, such as a save's thumbnail.
    bool placeholder = false;

protected:
    // Draws `picture` over the box by `fit`, after `applyState`.
    void drawFitted(const std::u32string& picture, const Vector& color);

private:
    std::u32string unreadable_;  // the last picture that could not be read
};

// One line of text; nothing while the text is empty.
class StaticText : public Billboard {
public:
    using Billboard::Billboard;
    void draw() override;
    std::u32string text;
};

// A rectangle with a label that calls its click handler on a press. Its background is
// more opaque while the mouse is over it.
class Button : public Control {
public:
    static constexpr float hoverAlpha = 0.7f;
    static constexpr float restAlpha = 0.4f;

    using Control::Control;
    // Places the background over r and the label as a text line at r.
    virtual void setRect(const Rect& r);
    const Rect& rect() const { return rect_; }
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;

    const std::shared_ptr<Canvas>& background() const { return background_; }
    const std::shared_ptr<StaticText>& label() const { return label_; }

    std::u32string labelText;
    Vector textColor{1, 1, 1, 1};
    Vector backgroundColor{1, 1, 1, 1};
    // The background's alpha under the mouse and away from it.
    float hoverOpacity = hoverAlpha;
    float restOpacity = restAlpha;
    std::function<void()> onClick;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> background_;   // child of the button
    std::shared_ptr<StaticText> label_;    // child of the background
    Rect rect_;
};

// A button with a picture at its left edge, at full height, and the label after it,
// centred vertically.
class ImageButton : public Button {
public:
    using Button::Button;
    void setImage(const std::u32string& name) { image_->image = name; }
    void draw() override;
    const std::shared_ptr<ImageBox>& image() const { return image_; }

    float imageWidth = 0;
    float textHeight = 0;

protected:
    void build() override;

private:
    std::shared_ptr<ImageBox> image_;  // child of the button
};

// A bar that grows to the right with `value` (0 .. 1) over a back.
class ProgressBar : public Control {
public:
    using Control::Control;
    void draw() override;
    const std::shared_ptr<Canvas>& bar() const { return bar_; }
    const std::shared_ptr<Canvas>& back() const { return back_; }

    float value = 0;
    Rect rect;
    Vector barColor{1, 1, 1, 1};
    Vector backColor{1, 1, 1, 0.25f};

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> back_;  // both children of the bar, the back made first so
    std::shared_ptr<Canvas> bar_;   // that it is drawn first
};

// A slider: a press on it starts dragging, and the release (or the mouse leaving it while
// dragging) sets the value from the mouse position. The bar grows upwards, or to the right
// when the slider is horizontal.
class Slider : public Control {
public:
    // The value the mouse at height y points at: (y - r.y) / r.h, clamped to 0 .. 1.
    static float pointerValue(const Rect& r, float y);
    // The same along x for a horizontal slider.
    float pointerValue(const Point& p) const;

    using Control::Control;
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;
    // Clamps f to 0 .. 1 and tells the change handler.
    virtual void setValue(float f);
    float value() const { return value_; }
    bool dragging() const { return dragging_; }
    const std::shared_ptr<Canvas>& bar() const { return bar_; }
    const std::shared_ptr<Canvas>& back() const { return back_; }

    Rect rect;
    bool horizontal = false;
    Vector barColor{1, 1, 1, 1};
    Vector backColor{1, 1, 1, 0.25f};
    std::function<void(float)> onChange;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> back_;
    std::shared_ptr<Canvas> bar_;
    float value_ = 0;
    bool dragging_ = false;
};

// A box that a press toggles, with a label. Its opacity shows the state and the hover.
class CheckBox : public Control {
public:
    // Box alpha by (checked, mouse on the box).
    static float boxAlpha(bool checked, bool hover);

    using Control::Control;
    bool hitTest(const Point& p) const override;
    void input(int32_t code) override;
    void draw() override;
    const std::shared_ptr<Canvas>& box() const { return box_; }
    const std::shared_ptr<StaticText>& label() const { return label_; }

    std::u32string labelText;
    Rect rect;
    Vector textColor{1, 1, 1, 1};
    Vector boxColor{1, 1, 1, 1};
    std::function<void(bool)> onChange;
    bool checked = false;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> box_;         // child of the check box
    std::shared_ptr<StaticText> label_;  // child of the box
};

// A panel with a row of check boxes in equal columns, each shrunk by a margin of
// `marginUnit` * 0.04 on every side.
class CheckBoxGroup : public Control {
public:
    using Control::Control;
    // Boxes beyond n are detached; new ones are made under the panel.
    virtual void setLength(uint32_t n);
    uint32_t length() const { return static_cast<uint32_t>(boxes_.size()); }
    const std::shared_ptr<CheckBox>& box(uint32_t i) const { return boxes_.at(i); }
    void draw() override;
    const std::shared_ptr<Canvas>& panel() const { return panel_; }

    Vector textColor{1, 1, 1, 1};
    Vector boxColor{1, 1, 1, 1};
    Vector panelColor{0, 0, 0, 0.5f};
    Rect rect;
    float marginUnit = 1;

protected:
    void build() override;

private:
    std::shared_ptr<Canvas> panel_;  // child of the group; the boxes are its children
    std::vector<std::shared_ptr<CheckBox>> boxes_;
};

// A check box group in which exactly one box is checked: checking another box unchecks
// the current one, and unchecking the current one checks it again. Fails with `Error`
// "currentSelection" when no box can be checked (a group without boxes).
class RadioGroup : public CheckBoxGroup {
public:
    using CheckBoxGroup::CheckBoxGroup;
    void draw() override;
    uint32_t current() const { return current_; }
    // Box i becomes the checked one, without telling the change handler.
    void select(uint32_t i);

    std::function<void(uint32_t)> onChange;

private:
    uint32_t firstChecked() const;

    uint32_t current_ = 0;
};

}  // namespace player
