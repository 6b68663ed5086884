/*
 * Builds the pages that cover the story (save slots, preferences, title, script fault) and takes
 * apart the fault messages the last one shows. A page creates its controls once, in `build`, and
 * hands them lambdas; a press then goes through the page to `View`, which holds the settings, the
 * texts and the story. What a page shows comes from that shared state: the slot page lists the
 * saves again after a save or delete, and the preferences page reads the settings each time it
 * draws. Helpers for buttons and text lines in `Screen` serve the pages derived from it, while
 * `errorReport` runs apart from the controls and supplies the data for `ErrorScreen`.
 */
#include "screens.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/unicode.h"
#include "trace.h"
#include "window.h"

namespace player {

namespace {

const Vector white{1, 1, 1, 1};
const Vector grey{0.75f, 0.75f, 0.8f, 1};
const Vector buttonColor{0.35f, 0.45f, 0.85f, 1};

// `format` must take exactly one double: 80 with "%.0f%%" gives "80%".
std::u32string number(double value, const char* format) { return moriva::toUtf32(moriva::format(format, value)); }

// What one line of text on a screen holds (the font's line texture cuts off the rest).
constexpr size_t screenLineLength = 30;
// The script's lines shown on either side of the fault's line.
constexpr uint32_t linesAround = 3;

// `text` broken at spaces into lines that fit a screen line, a word too long cut up.
std::vector<std::u32string> screenLines(const std::u32string& text) {
    // Greedy filling: a word joins the current line if it fits, otherwise the line is closed and
    // the word tried again on an empty one. A run of spaces yields empty words, which add nothing,
    // so it shrinks to a single space.
    std::vector<std::u32string> lines;
    std::u32string line;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(U' ', at);
        std::u32string word = text.substr(at, space == std::u32string::npos ? std::u32string::npos : space - at);
        at = space == std::u32string::npos ? text.size() : space + 1;
        while (!word.empty()) {
            // The extra 1 is the space before the word: a line of 24 characters has room for 5
            // more. The `min` keeps the unsigned subtraction from wrapping when a line is already
            // full: 30 - min(30, 31) is 0, and the line is closed.
            const size_t room =
                line.empty() ? screenLineLength : screenLineLength - std::min(screenLineLength, line.size() + 1);
            if (word.size() <= room) {
                line += (line.empty() ? U"" : U" ") + word;
                word.clear();
            } else if (line.empty()) {
                // A word of 70 characters leaves as 30 and 30; its last 10 stay in `line`, where
                // the next word may join them.
                lines.push_back(word.substr(0, room));
                word.erase(0, room);
            } else {
                lines.push_back(std::move(line));
                // A moved-from string may hold anything, so it is emptied before the same word is
                // tried again.
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

// ---- ErrorReport

ErrorReport errorReport(const std::string& message, const std::string& scriptName, const std::string& script) {
    // Filled in stages, so an early return still gives a usable report: the message alone when it
    // names no place, or the message with file and line but no source lines when the fault lies in
    // another script.
    ErrorReport report{message, {}, 0, {}};
    // "<file>:<line>:" at the start of the first line of the message.
    const size_t end = message.find('\n');
    const std::string first = message.substr(0, end);
    const size_t colon = first.find(':');
    if (colon == std::string::npos || colon == 0) return report;
    size_t at = colon + 1;
    // The bound in the loop stops before a tenth significant digit, so `line` stays under
    // 1,000,000,000 and neither it nor `line + linesAround` overflows 32 bits. A digit left over
    // then fails the test for the colon below.
    uint32_t line = 0;
    // Digits past the ninth name no line a script has.
    while (at < first.size() && first[at] >= '0' && first[at] <= '9' && line < 100'000'000)
        line = line * 10 + static_cast<uint32_t>(first[at++] - '0');
    // Needs at least one digit, the closing colon and a line from 1 up: "main:12: bad" gives
    // "main" and 12, while "main: bad" and "main:0: bad" give no place.
    if (at == colon + 1 || at >= first.size() || first[at] != ':' || line == 0) return report;
    report.file = first.substr(0, colon);
    report.line = line;
    // `script` is the text of `scriptName`, so its lines would mislead for a fault in any other
    // file.
    if (report.file != scriptName) return report;
    uint32_t number = 1;
    for (size_t start = 0; start <= script.size() && number <= line + linesAround; ++number) {
        // The last line may have no line feed; `find` then returns npos, which the `min` turns
        // into the end of the script.
        const size_t stop = std::min(script.find('\n', start), script.size());
        if (number + linesAround >= line) {
            std::string text = script.substr(start, stop - start);
            // A script with CRLF line ends leaves a carriage return on each line, which is not
            // part of its text.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            report.around.emplace_back(number, std::move(text));
        }
        // The end of the last line is no line of its own.
        if (stop == script.size() || stop + 1 == script.size()) break;
        start = stop + 1;
    }
    return report;
}

std::string ErrorReport::text() const {
    std::string t = message + "\n";
    for (const auto& [number, text] : around)
        t += moriva::format("%s%4u | %s\n", number == line ? ">" : " ", number, text.c_str());
    return t;
}

namespace {

}  // namespace

// ---- Screen

Screen::Screen(Key key, View& view) : Canvas(key), view_(view) {}

void Screen::build() {
    Canvas::build();
    depth += depthAbove;
    // A page opened while a title is up goes half a step higher than the title, which took only
    // the first step; at equal depth their order would not be settled here.
    if (view_.titleScreen() && view_.titleScreen().get() != this) depth += depthAbove / 2;
    // x, y, width and height in device units: -1 to 1 both ways is the whole window.
    modelView = rectMatrix({-1, -1, 2, 2});
    // Opaque: the story under it stays as it was, but nothing of it shows through.
    color = {0.04f, 0.05f, 0.14f, 1};
}

void Screen::input(int32_t code) {
    if (code == InputCode::back) close();
}

void Screen::close() {
    setVisible(false);
    detach();
    trace("screen closed");
}

const Texts& Screen::texts() const { return view_.texts(); }

// The colours set here are defaults that a caller may change on the returned button. Callers pass
// lambdas that hold a bare `this`, so a button must not be pressed after its screen is gone.
std::shared_ptr<Button> Screen::button(const std::u32string& label, const Rect& rect, std::function<void()> onClick) {
    auto b = make<Button>(*this);
    b->labelText = label;
    b->setRect(rect);
    // The label a little smaller than the button, inside it.
    b->label()->modelView = textMatrix({rect.x + 0.02f, rect.y + rect.h * 0.15f, 0, rect.h * 0.7f});
    b->textColor = white;
    b->backgroundColor = buttonColor;
    b->onClick = std::move(onClick);
    return b;
}

// `t` may be empty: the page line and the preference values are made blank and filled in later
// through the returned pointer.
std::shared_ptr<StaticText> Screen::text(const std::u32string& t, float x, float y, float height) {
    auto s = make<StaticText>(*this);
    s->modelView = textMatrix({x, y, 0, height});
    s->text = t;
    s->color = white;
    return s;
}

// ---- ConfirmDialog

ConfirmDialog::ConfirmDialog(Key key, const Texts& texts, std::u32string question, std::function<void()> onYes)
    : Canvas(key), texts_(texts), question_(std::move(question)), onYes_(std::move(onYes)) {}

void ConfirmDialog::build() {
    Canvas::build();
    depth += 5;
    modelView = rectMatrix({-1, -1, 2, 2});
    // Half-transparent black over the whole window: the page under the question stays visible but
    // darkened.
    color = {0, 0, 0, 0.5f};
    auto panel = make<Canvas>(*this);
    panel->modelView = rectMatrix({-0.65f, -0.28f, 1.3f, 0.56f});
    panel->color = {0.12f, 0.14f, 0.35f, 0.97f};
    auto question = make<StaticText>(*panel);
    question->modelView = textMatrix({-0.55f, 0.06f, 0, 0.08f});
    question->text = question_;
    question->color = white;
    // The dialog holds its buttons, and they hold these lambdas. A shared pointer here would close
    // the circle and keep the dialog alive for good.
    const std::weak_ptr<ConfirmDialog> me = std::static_pointer_cast<ConfirmDialog>(self());
    const auto answer = [me](std::function<void()> then) {
        // The dialog closes before `then` runs, so the page that `then` refreshes is no longer
        // covered by the question. "No" passes null and only closes.
        return [me, then] {
            if (const auto dialog = me.lock()) dialog->close();
            if (then) then();
        };
    };
    yes_ = make<Button>(*panel);
    yes_->labelText = texts_.yes;
    yes_->setRect({-0.5f, -0.18f, 0.42f, 0.12f});
    yes_->backgroundColor = buttonColor;
    yes_->onClick = answer(onYes_);
    no_ = make<Button>(*panel);
    no_->labelText = texts_.no;
    no_->setRect({0.08f, -0.18f, 0.42f, 0.12f});
    no_->backgroundColor = buttonColor;
    no_->onClick = answer(nullptr);
}

// Going back counts as "No": `onYes_` is not called.
void ConfirmDialog::input(int32_t code) {
    if (code == InputCode::back) close();
}

void ConfirmDialog::close() {
    setVisible(false);
    detach();
}

// ---- SlotButton

void SlotButton::build() {
    Button::build();
    // The children are only made here; `draw` gives them their places and colours from the
    // button's rect.
    image_ = make<ImageBox>(*this);
    // The thumbnail is the player's own file: whatever happened to it, the slot stays usable.
    image_->placeholder = true;
    image_->fit = Fit::contain;
    date_ = make<StaticText>(*this);
    message_ = make<StaticText>(*this);
}

// The same button serves a different slot on every page, so each field is written even for an
// empty slot; otherwise the picture or first line of the last page's save would remain. Numbers
// start at 1 for the player: index 0 is "No. 1".
void SlotButton::show(const Texts& texts, uint32_t index, const std::optional<SaveInfo>& info) {
    index_ = index;
    used_ = info.has_value();
    labelText = index == autoSlot    ? std::u32string(texts.autoSlot)
                : index == quickSlot ? std::u32string(texts.quickSlot)
                                     : moriva::toUtf32(moriva::format("No. %u", index + 1));
    image_->image = info ? moriva::toUtf32(info->picture) : std::u32string();
    date_->text = info ? moriva::toUtf32(info->savedAt) : std::u32string(texts.emptySlot);
    message_->text = info ? info->firstLine : std::u32string();
}

void SlotButton::draw() {
    const Rect& r = rect();
    // The thumbnail is square on the screen: its width in device units follows the
    // window's shape, taken as 4:3.
    const float side = r.h - 0.04f;
    // At 4:3 a device unit is 4/3 as many pixels across as it is upright, hence the 0.75. A button
    // 0.36 high has a side of 0.32 and a width of 0.24, which at 800 x 600 is 96 pixels each way.
    const float imageWidth = side * 0.75f;
    image_->modelView = rectMatrix({r.x + 0.02f, r.y + 0.02f, imageWidth, side});
    image_->color = white;
    const float textX = r.x + imageWidth + 0.05f;
    const float line = 0.05f;
    Button::draw();
    // Placed after `Button::draw`, so that this position stands whatever the base class gave the
    // label. The three lines go down in steps of 0.08 from the top of the button.
    label()->modelView = textMatrix({textX, r.y + r.h - 0.09f, 0, line});
    date_->modelView = textMatrix({textX, r.y + r.h - 0.17f, 0, line});
    date_->color = grey;
    message_->modelView = textMatrix({textX, r.y + r.h - 0.25f, 0, line});
    message_->color = white;
}

// ---- SlotScreen

SlotScreen::SlotScreen(Key key, View& view, Mode mode, std::vector<uint32_t> thumbnail, uint32_t page)
    : Screen(key, view), mode_(mode), thumbnail_(std::move(thumbnail)), page_(std::min(page, pageCount - 1)) {}

void SlotScreen::build() {
    Screen::build();
    const Texts& t = texts();
    text(mode_ == Mode::save ? t.saveTitle : t.loadTitle, -0.92f, 0.8f, 0.1f);
    for (uint32_t s = 0; s < slotsPerPage; ++s) {
        // Two columns filled row by row: s = 3 is the right column of the second row, at (0.02,
        // -0.02).
        const float x = s % 2 == 0 ? -0.96f : 0.02f;
        const float y = 0.38f - 0.4f * static_cast<float>(s / 2);
        auto slot = make<SlotButton>(*this);
        slot->setRect({x, y, 0.94f, 0.36f});
        slot->backgroundColor = {0.5f, 0.55f, 0.75f, 1};
        // Keeps the position on the page, not the slot's index; `pick` works out the index from
        // the page shown at the time of the press.
        slot->onClick = [this, s] { pick(s); };
        slots_.push_back(std::move(slot));
    }
    // After the slots, so that a delete button is hit before the slot it lies on.
    for (uint32_t s = 0; s < slotsPerPage; ++s) {
        // The delete button sits in the slot's upper right corner, 0.02 in from both edges.
        const Rect& r = slots_[s]->rect();
        deletes_.push_back(
            button(t.deleteSlot, {r.x + r.w - 0.26f, r.y + r.h - 0.11f, 0.24f, 0.09f}, [this, s] { askDelete(s); }));
        deletes_.back()->backgroundColor = {0.85f, 0.3f, 0.3f, 1};
    }
    // Adding `pageCount - 1` steps back without the unsigned page going below zero: from page 0 it
    // leads to the last page.
    button(t.previousPage, {-0.96f, -0.92f, 0.36f, 0.1f}, [this] { showPage((page_ + pageCount - 1) % pageCount); });
    pageLine_ = text({}, -0.45f, -0.9f, 0.07f);
    button(t.nextPage, {0.2f, -0.92f, 0.36f, 0.1f}, [this] { showPage((page_ + 1) % pageCount); });
    button(t.back, {0.66f, 0.8f, 0.3f, 0.1f}, [this] { close(); });
    // `showPage` reads `saves_` and writes to the slots, the delete buttons and the page line, so
    // it comes after all of them.
    saves_ = listSlots();
    showPage(page_);
}

// Also the way to refresh the current page after a save or delete. `page` must be below
// `pageCount`, since it indexes `saves_`; the constructor limits it and the page buttons wrap it.
void SlotScreen::showPage(uint32_t page) {
    page_ = page;
    view_.rememberPage(page);
    pageLine_->text = texts().page + moriva::toUtf32(moriva::format(" %u / %u", page + 1, pageCount));
    for (uint32_t s = 0; s < slotsPerPage; ++s) {
        const uint32_t index = page * slotsPerPage + s;
        slots_[s]->show(texts(), index, saves_[index]);
        // The special slots are the player's to write: they can be loaded and deleted.
        deletes_[s]->setVisible(saves_[index].has_value());
    }
}

void SlotScreen::ask(const std::u32string& question, std::function<void()> onYes) {
    confirm_ = make<ConfirmDialog>(*this, texts(), question, std::move(onYes));
}

void SlotScreen::pick(uint32_t s) {
    const uint32_t index = page_ * slotsPerPage + s;
    const bool used = saves_[index].has_value();
    if (mode_ == Mode::load) {
        if (!used) return;
        view_.loadFrom(index);
        close();
        return;
    }
    // In save mode only the first `readerSlots` slots take a press; the automatic and quick slots
    // beyond them do nothing here, though they can be loaded.
    if (index >= readerSlots) return;
    // Holds the index found at the press, so a confirmed save goes to the slot the question was
    // about. The list is then read again so that the slot shows what was stored.
    const auto save = [this, index] {
        view_.saveInto(index, thumbnail_);
        saves_ = listSlots();
        showPage(page_);
    };
    if (used)
        ask(texts().confirmOverwrite, save);
    else
        save();
}

void SlotScreen::askDelete(uint32_t s) {
    const uint32_t index = page_ * slotsPerPage + s;
    // Delete buttons of empty slots are hidden; this check keeps the rule here too, so no question
    // comes up for a slot without a save.
    if (!saves_[index]) return;
    ask(texts().confirmDelete, [this, index] {
        deleteSlot(index);
        saves_ = listSlots();
        showPage(page_);
    });
}

// ---- PreferencesScreen

float PreferencesScreen::textSpeedValue(double charactersPerSecond) {
    // Slow on the left, "at once" at the right end.
    if (charactersPerSecond <= 0) return 1;
    // 10 to 200 characters a second spread over the slider: 105 stands at 0.5. The top is held at
    // 0.99 because a value from 0.995 up is read back as "at once", so a fast but finite speed
    // never shows as instant.
    return std::clamp(static_cast<float>((charactersPerSecond - 10) / 190), 0.0f, 0.99f);
}

double PreferencesScreen::textSpeedOf(float value) {
    // A speed of 0 means "at once". Below that end the result is a whole number: 0.5 gives 105,
    // and the fastest finite speed is 199.
    if (value >= 0.995f) return 0;
    return std::round(10 + 190 * static_cast<double>(value));
}

void PreferencesScreen::build() {
    Screen::build();
    const Texts& t = texts();
    const Settings& s = view_.settings();
    text(t.preferencesTitle, -0.92f, 0.8f, 0.1f);
    button(t.back, {0.66f, 0.8f, 0.3f, 0.1f}, [this] { close(); });

    struct Row {
        const char32_t* label;
        float value;
        void (*apply)(Settings&, float);
    };
    // The order must match `shown` in `draw`, where the index also picks the unit. The delay
    // slider covers 0 to 10 seconds in tenths: 0.256 becomes 26 / 10 = 2.6. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const Row rows[] = {
        {t.textSpeed, textSpeedValue(s.textSpeed), [](Settings& x, float v) { x.textSpeed = textSpeedOf(v); }},
        {t.autoDelay, static_cast<float>(s.autoDelay / 10), [](Settings& x, float v) { x.autoDelay = std::round(v * 100) / 10; }},
        {t.masterVolume, static_cast<float>(s.masterVolume), [](Settings& x, float v) { x.masterVolume = v; }},
        {t.musicVolume, static_cast<float>(s.musicVolume), [](Settings& x, float v) { x.musicVolume = v; }},
        {t.soundVolume, static_cast<float>(s.soundVolume), [](Settings& x, float v) { x.soundVolume = v; }},
        {t.voiceVolume, static_cast<float>(s.voiceVolume), [](Settings& x, float v) { x.voiceVolume = v; }},
    };
    float y = 0.58f;
    for (const Row& row : rows) {
        text(row.label, -0.92f, y, 0.065f);
        auto slider = make<Slider>(*this);
        slider->horizontal = true;
        slider->rect = {-0.2f, y - 0.01f, 0.75f, 0.08f};
        slider->barColor = buttonColor;
        // Set before `onChange` is attached, so that filling in the page cannot come back as a
        // change of settings.
        slider->setValue(row.value);
        // Copied out of the row, since `rows` is gone once `build` returns and the slider calls it
        // later.
        const auto apply = row.apply;
        slider->onChange = [this, apply](float v) {
            // Starts from the settings as they are at this moment, not as they were when the page
            // was built, so that a change made with another control is kept.
            Settings changed = view_.settings();
            apply(changed, v);
            view_.changeSettings(changed);
        };
        sliders_.push_back(std::move(slider));
        values_.push_back(text({}, 0.6f, y, 0.065f));
        y -= 0.15f;
    }
    // Takes `y` by reference and moves it on, so each call uses up one row below the sliders.
    // `field` names the setting that the box writes.
    const auto checkBox = [&](const char32_t* label, bool checked, bool Settings::*field) {
        text(label, -0.92f, y, 0.065f);
        auto box = make<CheckBox>(*this);
        box->rect = {-0.2f, y - 0.01f, 0.3f, 0.08f};
        box->boxColor = buttonColor;
        box->checked = checked;
        box->onChange = [this, field](bool on) {
            Settings changed = view_.settings();
            changed.*field = on;
            view_.changeSettings(changed);
        };
        y -= 0.15f;
        return box;
    };
    skip_ = checkBox(t.skipSeenOnly, s.skipSeenOnly, &Settings::skipSeenOnly);
    fullScreen_ = checkBox(t.fullScreen, s.fullScreen, &Settings::fullScreen);

    text(t.language, -0.92f, y, 0.065f);
    language_ = make<RadioGroup>(*this);
    language_->rect = {-0.24f, y - 0.05f, 0.8f, 0.16f};
    language_->panelColor = {0, 0, 0, 0};
    language_->boxColor = buttonColor;
    language_->setLength(2);
    language_->box(0)->labelText = U"日本語";
    language_->box(1)->labelText = U"English";
    // Box 0 stands for "ja" and box 1 for "en", as `onChange` reads them; any setting other than
    // "en" selects the first.
    language_->select(s.language == "en" ? 1 : 0);
    language_->onChange = [this](uint32_t current) {
        const std::string language = current == 1 ? "en" : "ja";
        // Choosing the current language again must not rebuild the page.
        if (language == view_.settings().language) return;
        Settings changed = view_.settings();
        changed.language = language;
        // The settings change first, because the new page reads its texts while it is built.
        // `close` comes last, so nothing of this page is used after it is detached.
        view_.changeSettings(changed);
        // The screen speaks the new language at once: it is made again in its place.
        view_.openPreferences();
        close();
    };
}

void PreferencesScreen::draw() {
    const Texts& t = texts();
    const Settings& s = view_.settings();
    // Same order as the rows in `build`. Volumes run from 0 to 1 and are shown as percentages: 0.8
    // reads "80%".
    const double shown[] = {s.textSpeed, s.autoDelay, s.masterVolume, s.musicVolume, s.soundVolume, s.voiceVolume};
    for (size_t i = 0; i < values_.size(); ++i) {
        if (i == 0)
            values_[i]->text = s.textSpeed <= 0 ? std::u32string(t.instant) : number(s.textSpeed, "%.0f ") + t.charactersPerSecond;
        else if (i == 1)
            values_[i]->text = number(s.autoDelay, "%.1f ") + t.seconds;
        else
            values_[i]->text = number(shown[i] * 100, "%.0f%%");
    }
    skip_->labelText = skip_->checked ? U"ON" : U"OFF";
    fullScreen_->labelText = fullScreen_->checked ? U"ON" : U"OFF";
    Screen::draw();
}

// ---- TitleScreen

TitleScreen::TitleScreen(Key key, View& view, TitleInfo info) : Screen(key, view), info_(std::move(info)) {}

void TitleScreen::build() {
    Screen::build();
    color = {0.02f, 0.02f, 0.05f, 1};
    auto picture = make<ImageBox>(*this);
    picture->modelView = rectMatrix({-1, -1, 2, 2});
    picture->image = info_.background;
    picture->fit = view_.background()->fit;
    picture->color = white;
    if (!info_.caption.empty()) {
        auto caption = text(info_.caption, -0.8f, 0.45f, 0.14f);
        // Over any picture: a dark band behind the caption.
        auto band = make<Canvas>(*this);
        band->modelView = rectMatrix({-1, 0.4f, 2, 0.24f});
        band->color = {0, 0, 0, 0.45f};
        // The caption was made before its band, so it is lifted above it by depth; this needs the
        // band's depth and must follow its creation.
        caption->depth = band->depth + 0.5f;
    }
    const Texts& t = texts();
    // Looked up once, while the page is built: the Continue entry keeps this slot, and its
    // visibility is decided by the same value.
    const std::optional<uint32_t> newest = newestSlot();
    struct Entry {
        const char32_t* label;
        std::function<void()> onClick;
    };
    // Continue must stay second, since `buttons_[1]` is hidden below when there is no save. The
    // other buttons keep their places, leaving a gap.
    const Entry entries[] = {
        {t.start, [this] { view_.startStory(); }},
        {t.continueStory, [this, newest] { if (newest) view_.loadFrom(*newest); }},
        {t.loadStory, [this] { view_.openSlots(SlotScreen::Mode::load); }},
        {t.preferencesTitle, [this] { view_.openPreferences(); }},
        {t.quit, [this] { view_.quit(); }},
    };
    float y = 0.12f;
    for (const Entry& e : entries) {
        auto b = button(e.label, {-0.3f, y, 0.6f, 0.11f}, e.onClick);
        // Dark and nearly opaque: readable over any title picture.
        b->backgroundColor = {0.05f, 0.06f, 0.2f, 1};
        b->restOpacity = 0.75f;
        b->hoverOpacity = 0.92f;
        buttons_.push_back(std::move(b));
        y -= 0.16f;
    }
    // Without a save there is nothing to continue.
    if (!newest) buttons_[1]->setVisible(false);
}

// ---- ErrorScreen

ErrorScreen::ErrorScreen(Key key, View& view, ErrorReport report, Actions actions)
    : Screen(key, view), report_(std::move(report)), actions_(std::move(actions)) {}

void ErrorScreen::build() {
    Screen::build();
    // Above any other page the fault may have come under (a title, the preferences).
    depth += depthAbove;
    color = {0.16f, 0.03f, 0.05f, 1};
    text(U"Script error", -0.92f, 0.84f, 0.09f);
    float y = 0.7f;
    std::vector<std::u32string> message = screenLines(moriva::toUtf32(report_.message));
    // The place is told below, with its lines; the message keeps what it says.
    if (!report_.file.empty() && message.size() > 0) {
        // Rebuilds the prefix that `errorReport` read, to cut it off by length: "main.txt:12: bad
        // value" loses 12 characters and then the space, leaving "bad value". Both strings are
        // UTF-32 before the count, so a file name outside ASCII is measured alike in both.
        const std::u32string place = moriva::toUtf32(moriva::format("%s:%u:", report_.file.c_str(), report_.line));
        std::u32string rest = moriva::toUtf32(report_.message).substr(place.size());
        while (!rest.empty() && rest.front() == U' ') rest.erase(0, 1);
        message = screenLines(rest);
    }
    // Six lines leave room for the rest: the place then stands at 0.13 and seven source lines run
    // from 0.03 down to -0.42, clear of the note at -0.76. The last line kept gives up a character
    // if need be, so that the ellipsis still fits in 30.
    constexpr size_t messageLines = 6;
    if (message.size() > messageLines) {
        message.resize(messageLines);
        message.back() = message.back().substr(0, screenLineLength - 1) + U"…";
    }
    for (const std::u32string& line : message) {
        text(line, -0.92f, y, 0.075f);
        y -= 0.09f;
    }
    if (!report_.file.empty()) {
        y -= 0.03f;
        auto place = text(moriva::toUtf32(moriva::format("%s, line %u", report_.file.c_str(), report_.line)), -0.92f,
                          y, 0.075f);
        place->color = {1, 0.85f, 0.45f, 1};
        y -= 0.1f;
    }
    for (const auto& [number, source] : report_.around) {
        // Number and gap take 6 of the 30 characters, leaving 24 for the source. A tab becomes one
        // space, so the length does not change before the cut.
        std::u32string line = moriva::toUtf32(moriva::format("%4u  ", number)) + moriva::toUtf32(source);
        for (char32_t& c : line)
            if (c == U'\t') c = U' ';
        if (line.size() > screenLineLength) line = line.substr(0, screenLineLength - 1) + U"…";
        auto shown = text(line, -0.92f, y, 0.065f);
        shown->color = number == report_.line ? Vector{1, 0.85f, 0.45f, 1} : grey;
        y -= 0.075f;
    }
    note_ = text(U"", -0.92f, -0.76f, 0.065f);
    // An action may be empty, and its press then calls nothing. `copy` returns the text to put in
    // the note, so it can report its own outcome.
    buttons_.push_back(button(U"Reload", {-0.92f, -0.95f, 0.5f, 0.13f}, [this] {
        note_->text = U"reloading…";
        if (actions_.reload) actions_.reload();
    }));
    buttons_.push_back(button(U"Copy", {-0.3f, -0.95f, 0.5f, 0.13f}, [this] {
        if (actions_.copy) note_->text = actions_.copy();
    }));
    buttons_.push_back(button(U"Quit", {0.32f, -0.95f, 0.5f, 0.13f}, [this] {
        if (actions_.quit) actions_.quit();
    }));
    // The trace gets the whole message, including what the page had to cut.
    trace("error " + report_.message);
}

}  // namespace player
