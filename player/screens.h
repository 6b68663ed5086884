// The player's own screens over the story: the save and load pages, the confirmation
// dialog, the preferences, the title screen and the error screen.
//
// Each screen covers the whole window and takes every input its buttons do not, so the
// story underneath keeps waiting where it was; Escape or the right button (code 2) and
// its "back" button close it (the title and error screens have no way back: they are left
// by their buttons). The view (window.h) opens them and carries out what they ask.
//
// Threads: screens are made, drawn and pressed on the window thread (input dispatch or a
// draw, scene mutex held), except the title screen, which the application thread makes
// and removes under a `SceneLock`, and the error screen, which the application thread (a
// fault of a run) or the live reload's watcher (a script that does not compile) makes
// under a `SceneLock`; their buttons run on the window thread like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "saves.h"
#include "settings.h"
#include "texts.h"
#include "widgets.h"

namespace player {

class View;

// A full-window panel that closes on code 2 or its back button.
class Screen : public Canvas {
public:
    // Drawn above the story, its message layer and its dialogs; below the banners. A page
    // opened from the title lies half as far again above it, over all of the title's parts.
    static constexpr float depthAbove = 10;

    Screen(Key key, View& view);
    bool hitTest(const Point&) const override { return true; }
    void input(int32_t code) override;
    // Hidden as well as detached: a detached tree takes input until it is collected, and
    // the next code of the same frame (a click right after Escape) is not the screen's.
    virtual void close();

protected:
    void build() override;
    // A button of this screen with a label and a handler.
    std::shared_ptr<Button> button(const std::u32string& label, const Rect& rect, std::function<void()> onClick);
    std::shared_ptr<StaticText> text(const std::u32string& text, float x, float y, float height);
    const Texts& texts() const;

    View& view_;
};

// Asks a yes-or-no question over a screen; code 2 and "no" answer no.
class ConfirmDialog : public Canvas {
public:
    ConfirmDialog(Key key, const Texts& texts, std::u32string question, std::function<void()> onYes);
    bool hitTest(const Point&) const override { return true; }
    void input(int32_t code) override;
    // Hidden and detached, as a screen closes.
    void close();

    const std::shared_ptr<Button>& yes() const { return yes_; }
    const std::shared_ptr<Button>& no() const { return no_; }

protected:
    void build() override;

private:
    const Texts& texts_;
    std::u32string question_;
    std::function<void()> onYes_;
    std::shared_ptr<Button> yes_;
    std::shared_ptr<Button> no_;
};

// One slot on a page: its thumbnail, its name, the time it was saved and the first line
// of the message at that wait.
class SlotButton : public Button {
public:
    using Button::Button;
    void show(const Texts& texts, uint32_t index, const std::optional<SaveInfo>& info);
    void draw() override;
    const std::shared_ptr<ImageBox>& image() const { return image_; }
    const std::shared_ptr<StaticText>& dateLine() const { return date_; }
    const std::shared_ptr<StaticText>& messageLine() const { return message_; }
    uint32_t index() const { return index_; }
    bool used() const { return used_; }

protected:
    void build() override;

private:
    std::shared_ptr<ImageBox> image_;
    std::shared_ptr<StaticText> date_;
    std::shared_ptr<StaticText> message_;
    uint32_t index_ = 0;
    bool used_ = false;
};

// The save or the load page: six slots a page with their delete buttons, the pages and
// "back". Saving onto a used slot and deleting ask first.
class SlotScreen : public Screen {
public:
    enum class Mode { save, load };

    // A save page writes `thumbnail` (the picture before the page opened) into the slot.
    SlotScreen(Key key, View& view, Mode mode, std::vector<uint32_t> thumbnail, uint32_t page);
    Mode mode() const { return mode_; }
    uint32_t page() const { return page_; }
    void showPage(uint32_t page);
    const std::vector<std::shared_ptr<SlotButton>>& slots() const { return slots_; }
    const std::vector<std::shared_ptr<Button>>& deleteButtons() const { return deletes_; }
    // The open confirmation, if any.
    std::shared_ptr<ConfirmDialog> confirmation() const { return confirm_.lock(); }

protected:
    void build() override;

private:
    void pick(uint32_t s);
    void askDelete(uint32_t s);
    void ask(const std::u32string& question, std::function<void()> onYes);

    Mode mode_;
    std::vector<uint32_t> thumbnail_;
    uint32_t page_;
    std::vector<std::optional<SaveInfo>> saves_;
    std::vector<std::shared_ptr<SlotButton>> slots_;
    std::vector<std::shared_ptr<Button>> deletes_;
    std::shared_ptr<StaticText> pageLine_;
    std::weak_ptr<ConfirmDialog> confirm_;
};

// The reader's preferences; every change applies at once and is kept.
class PreferencesScreen : public Screen {
public:
    using Screen::Screen;
    // The slider of text speed and its value, for the text speed setting.
    static float textSpeedValue(double charactersPerSecond);
    static double textSpeedOf(float value);

    const std::vector<std::shared_ptr<Slider>>& sliders() const { return sliders_; }
    const std::shared_ptr<CheckBox>& skipSeenOnly() const { return skip_; }
    const std::shared_ptr<CheckBox>& fullScreen() const { return fullScreen_; }
    const std::shared_ptr<RadioGroup>& language() const { return language_; }

protected:
    void build() override;
    void draw() override;

private:
    std::vector<std::shared_ptr<Slider>> sliders_;
    std::vector<std::shared_ptr<StaticText>> values_;
    std::shared_ptr<CheckBox> skip_;
    std::shared_ptr<CheckBox> fullScreen_;
    std::shared_ptr<RadioGroup> language_;
};

// What a story's `title` call shows.
struct TitleInfo {
    std::u32string background;
    std::u32string music;
    std::u32string caption;
};

// What the error screen shows of a story's fault: the message, the file and line it names
// ("<file>:<line>: ..." as Lua and the player's operations put it) and, when that file is
// the story's script, the lines around that line.
struct ErrorReport {
    std::string message;
    std::string file;
    uint32_t line = 0;  // 0: the message names no line
    std::vector<std::pair<uint32_t, std::string>> around;
    // The report as text, for standard error's reader and the copy.
    std::string text() const;
};

// `script` is the text of the story's script `scriptName`; lines of no other file are shown.
ErrorReport errorReport(const std::string& message, const std::string& scriptName, const std::string& script);

// A story's fault over everything but the banners, with Reload, Copy and Quit. It has no
// way back: the story stays stopped under it until a run starts again.
class ErrorScreen : public Screen {
public:
    struct Actions {
        std::function<void()> reload;
        // Says where the text went.
        std::function<std::u32string()> copy;
        std::function<void()> quit;
    };
    ErrorScreen(Key key, View& view, ErrorReport report, Actions actions);
    void input(int32_t) override {}
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

protected:
    void build() override;

private:
    ErrorReport report_;
    Actions actions_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<StaticText> note_;
};

// The title screen: the story's picture and caption with Start, Continue (the newest
// save), Load, Preferences and Quit. It has no way back.
class TitleScreen : public Screen {
public:
    TitleScreen(Key key, View& view, TitleInfo info);
    void input(int32_t) override {}
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

protected:
    void build() override;

private:
    TitleInfo info_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace player
