#include "window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "error.h"
#include "files.h"
#include "sdlttf.h"
#include "unicode.h"

namespace player {

using moriva::Error;
using moriva::toUtf8;

namespace {

// How often the script looks at the flags the window thread sets.
void pollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

const Vector white{1, 1, 1, 1};

}  // namespace

void trace(const std::string& line) {
    static const bool on = std::getenv("MORIVA_TRACE") != nullptr;
    if (!on) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ---- MessageBox, Background, TextArea

MessageBox::MessageBox(Key key, std::u32string text) : Canvas(key), initialText_(std::move(text)) {}

void MessageBox::build() {
    Canvas::build();
    modelView = rectMatrix({-1, -0.05f, 2, 0.1f});
    color = {0, 1, 0, 0.4f};
    text_ = make<StaticText>(*this);
    text_->modelView = textMatrix({-0.5f, -0.05f, 0, 0.1f});
    text_->text = initialText_;
    text_->color = white;
    trace("banner " + toUtf8(initialText_));
}

void MessageBox::draw() {
    // Drawn on its last frame too; the collection removes it right after.
    if (++frames_ > shownFrames) detach();
    Canvas::draw();
}

void Background::build() {
    ImageBox::build();
    modelView = rectMatrix({-1, -1, 2, 2});
    color = white;
}

void TextArea::build() {
    panel_ = make<Canvas>(*this);
    panel_->modelView = rectMatrix({-0.7f, -0.8f, 1.6f, 0.5f});
    panel_->color = {0, 0, 0, 0.5f};
    for (size_t i = 0; i < lineCount; ++i) {
        auto line = make<StaticText>(*this);
        line->modelView = textMatrix({-0.6f, -0.5f - 0.1f * static_cast<float>(i), 1.6f, 0.1f});
        line->color = white;
        lines_.push_back(std::move(line));
    }
}

void TextArea::setLines(const std::vector<std::u32string>& lines) {
    for (size_t i = 0; i < lineCount; ++i) lines_[i]->text = i < lines.size() ? lines[i] : std::u32string();
}

// ---- ChoiceDialogBox, ButtonEx

ButtonEx::ButtonEx(Key key, std::u32string text, uint8_t index, size_t optionCount,
                   std::weak_ptr<ChoiceDialogBox> dialog)
    : Button(key), index_(index), optionCount_(optionCount), dialog_(std::move(dialog)) {
    labelText = std::move(text);
    // The dialog may be gone while its buttons still wait for their collection.
    onClick = [this] {
        if (const std::shared_ptr<ChoiceDialogBox> dialog = dialog_.lock()) dialog->selection = index_;
    };
}

void ButtonEx::build() {
    Button::build();
    const float n = static_cast<float>(optionCount_);
    setRect({-0.5f, 0.8f - (static_cast<float>(index_) + 1) * 1.2f / (n + 1), 1.0f, 0.1f});
    textColor = white;
    backgroundColor = white;
}

ChoiceDialogBox::ChoiceDialogBox(Key key, std::vector<std::u32string> options)
    : Control(key), options_(std::move(options)) {}

void ChoiceDialogBox::build() {
    depth += 1;
    panel_ = make<Canvas>(*this);
    panel_->modelView = rectMatrix({-0.5f, -0.2f, 1, 1});
    panel_->color = {1, 1, 1, 0.1f};
    const std::weak_ptr<ChoiceDialogBox> me = std::static_pointer_cast<ChoiceDialogBox>(self());
    for (size_t i = 0; i < options_.size(); ++i)
        buttons_.push_back(make<ButtonEx>(*panel_, options_[i], static_cast<uint8_t>(i), options_.size(), me));
}

// ---- ModelBox

ModelBox::ModelBox(Key key, std::unique_ptr<Model> model) : Control(key), model_(std::move(model)) {
    const uint32_t rows = model_->yLength();
    morphs_.resize(rows >= 2 ? rows - 2 : 0);
}

void ModelBox::build() { depth += 1.5f; }

void ModelBox::draw() {
    advanceMotion(*model_, queuedMotion);
    for (const std::unique_ptr<Morph>& morph : morphs_)
        if (morph) morph->step();
    model_->execute(*currentResources());
}

void ModelBox::setPosition(const Vector& p) {
    model_->setModelView(moriva::translation(p.x, p.y, p.z) *
                         moriva::lookAtRH(Vector(0, 40, 150, 1), Vector(0, 40, 0, 1), Vector(0, 1, 0, 0)));
}

void ModelBox::playMotion(uint32_t m) { startMotion(*model_, queuedMotion, m); }

void ModelBox::visibleItem(uint32_t x, bool visible) { model_->subset(1, x)->setVisible(visible); }

void ModelBox::checkSlot(const char* operation, uint32_t i) const {
    if (i >= morphs_.size())
        throw Error(moriva::format("%s: no morph %u (the model has %zu)", operation, i, morphs_.size()));
}

void ModelBox::playMorph(uint32_t i, float rate, float duration) {
    checkSlot("playMorph", i);
    // The morph it replaces hides what it showed, so that no two frames of the row stay up.
    morphs_[i] = std::make_unique<Morph>(*model_, i, rate, duration);
}

void ModelBox::stopMorph(uint32_t i) {
    checkSlot("stopMorph", i);
    morphs_[i].reset();
}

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
    if (code == 4) {
        skip_ = true;
    } else if (code == 5) {
        skip_ = false;
    } else if (const bool shown = messageLayer_->isVisible(); shown && waiting_ && code == 0) {
        waiting_ = false;
    } else if (!shown && code == 0) {
        // Only shows the layer again: the wait goes on.
        messageLayer_->setVisible(true);
    } else if (code == 2) {
        messageLayer_->setVisible(!shown);
    }
}

void View::reset() {
    // A replay that has run through a whole run without reaching the loaded place never
    // will: give the window back instead of replaying for ever.
    if (loaded_ && !abort_) endReplay(false);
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
    make<MessageBox>(*this, reached ? U"loadしました" : U"loadできない");
    window_.resume();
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
        pollPause();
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
                const uint32_t i = nextChoice(location_, *loaded_);
                // A saved choice this choice does not offer: the save belongs to another run.
                if (i >= options.size()) throw Error("nextChoice");
                location_.addChoice(i);
                return static_cast<uint8_t>(i);
            }
            endReplay(true);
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
        pollPause();
    }
    SceneLock lock(window_);
    dialog->detach();
    dialog.reset();
    if (abort_) return 0;
    location_.addChoice(selected);
    return selected;
}

void View::save() { pngSaver_->save(writeSave(location_.toString()) + ".png"); }

void View::load(const std::u32string& fileName) {
    loaded_ = Location(moriva::readFile(toUtf8(fileName)));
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
        // The boxes stay on stage: only the names go.
        models_.clear();
    }
    pollPause();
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
