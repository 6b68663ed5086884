#include "png.h"

#include <algorithm>
#include <filesystem>

#include "error.h"
#include "files.h"
#include "pngwriter.h"
#include "unicode.h"
#include "window.h"

namespace player {

namespace fs = std::filesystem;
using moriva::Error;

namespace {

// The one place that knows where saves live and how they are named.
const char* const saveDirectory = "save";
const char* const imageSuffix = ".png";

std::optional<uint32_t> indexOfEntry(const std::string& entry) {
    const std::string path = std::string(saveDirectory) + "/" + entry;
    for (uint32_t i = lastSaveIndex + 1; i-- > 0;)
        if (path == saveFileName(i)) return i;
    return std::nullopt;
}

}  // namespace

std::string saveFileName(uint32_t index) { return moriva::format("save/_%04u", index); }

std::optional<uint32_t> highestSaveIndex(const char* errorText) {
    if (!fs::exists(saveDirectory)) {
        fs::create_directory(saveDirectory);
        return std::nullopt;
    }
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(saveDirectory))
        entries.push_back(entry.path().filename().string());
    if (entries.empty()) return std::nullopt;
    // Sorted, the newest pair ends the list: its location file, then its image.
    std::sort(entries.begin(), entries.end());
    std::string newest = entries.size() >= 2 ? entries[entries.size() - 2] : entries.front();
    // A lone entry is the newest save whichever of its two files it is.
    if (entries.size() == 1 && newest.ends_with(imageSuffix)) newest.resize(newest.size() - 4);
    if (const std::optional<uint32_t> index = indexOfEntry(newest)) return index;
    throw Error(errorText);
}

std::string writeSave(const std::string& locationText) {
    const char* const full = "saveできない";
    if (!fs::exists(saveDirectory)) fs::create_directory(saveDirectory);
    if (moriva::fileExists(saveFileName(lastSaveIndex))) throw Error(full);
    const std::optional<uint32_t> highest = highestSaveIndex(full);
    const uint32_t index = highest ? *highest + 1 : 0;
    // A lone thumbnail of the last slot leaves no slot after it either.
    if (index > lastSaveIndex) throw Error(full);
    const std::string name = saveFileName(index);
    moriva::writeFileReplacing(name, locationText);
    return name;
}

std::vector<uint32_t> thumbnail(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height) {
    constexpr uint32_t size = PngSaver::thumbnailSize;
    if (picture.size() < static_cast<size_t>(width) * height)
        throw Error(moriva::format("thumbnail: %zu pixels for a %ux%u picture", picture.size(), width, height));
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
    for (uint32_t j = 0; j < size; ++j)
        for (uint32_t i = 0; i < size; ++i)
            pixels[static_cast<size_t>(j) * size + i] = picture[((height * j) >> 8) * width + ((width * i) >> 8)];
    return pixels;
}

// ---- PngSaver

PngSaver::PngSaver(Key key, zek::WindowResource& window)
    : Control(key), width_(window.width()), height_(window.height()) {}

void PngSaver::build() { depth += 20; }

void PngSaver::draw() {
    if (pendingName_.empty()) return;
    const std::vector<uint32_t> pixels = thumbnail(currentResources()->readBackBuffer(), width_, height_);
    // A thumbnail that could not be written is no reason to stop: the location file, which
    // is what a load needs, is already there.
    writePngWriter(pendingName_.c_str(), pixels.data(), static_cast<int>(thumbnailSize),
                   static_cast<int>(thumbnailSize));
    const std::string saved = pendingName_.substr(0, pendingName_.size() - 4);
    make<MessageBox>(*this, moriva::toUtf32(saved) + U"にsaveしました");
    pendingName_.clear();
}

// ---- SaveButton, LoadButton

SaveButton::SaveButton(Key key, std::function<void()> saveHandler) : Button(key) { onClick = std::move(saveHandler); }

void SaveButton::build() {
    Button::build();
    labelText = U"save";
    setRect({-0.9f, -0.6f, 0.2f, 0.1f});
    textColor = {1, 1, 1, 1};
    backgroundColor = {1, 0, 0, 1};
}

LoadButton::LoadButton(Key key, LoadHandler loadHandler) : Button(key), loadHandler_(std::move(loadHandler)) {
    onClick = [this] { make<FileSelector>(*this, loadHandler_); };
}

void LoadButton::build() {
    Button::build();
    labelText = U"load";
    setRect({-0.9f, -0.8f, 0.2f, 0.1f});
    textColor = {1, 1, 1, 1};
    backgroundColor = {0, 0, 1, 1};
}

// ---- ImageButtonEx, FileSelector

ImageButtonEx::ImageButtonEx(Key key, LoadButton::LoadHandler selectHandler, std::weak_ptr<FileSelector> selector)
    : ImageButton(key), selectHandler_(std::move(selectHandler)), selector_(std::move(selector)) {
    onClick = [this] { select(); };
}

void ImageButtonEx::select() {
    if (labelText.empty()) return;
    selectHandler_(labelText);
    if (const std::shared_ptr<FileSelector> selector = selector_.lock()) selector->detach();
}

FileSelector::FileSelector(Key key, LoadButton::LoadHandler loadHandler)
    : Canvas(key), loadHandler_(std::move(loadHandler)), last_(highestSaveIndex("loadできない").value_or(0)),
      top_(last_) {}

void FileSelector::build() {
    Canvas::build();
    depth += 4;
    modelView = moriva::scaling(2, 2, 1);
    color = {0, 0, 0.4f, 0.8f};
    const std::weak_ptr<FileSelector> me = std::static_pointer_cast<FileSelector>(self());
    for (uint32_t i = 0; i < slotCount; ++i) {
        auto slot = make<ImageButtonEx>(*this, loadHandler_, me);
        slot->setRect({-0.5f, 0.65f - 0.4f * static_cast<float>(i), 1.0f, 0.3f});
        slot->textColor = {1, 1, 1, 1};
        slot->backgroundColor = {1, 1, 1, 0.5f};
        slot->imageWidth = 0.4f;
        slot->textHeight = 0.1f;
        slots_[i] = std::move(slot);
    }
    const struct {
        const char32_t* label;
        Rect rect;
        int32_t step;
    } pagers[] = {
        {U"↑↑", {0.6f, 0.75f, 0.3f, 0.15f}, -25},
        {U"↑", {0.6f, 0.35f, 0.3f, 0.3f}, -5},
        {U"↓", {0.6f, -0.65f, 0.3f, 0.3f}, 5},
        {U"↓↓", {0.6f, -0.9f, 0.3f, 0.15f}, 25},
    };
    for (size_t k = 0; k < pagers_.size(); ++k) {
        auto pager = make<Button>(*this);
        pager->labelText = pagers[k].label;
        pager->setRect(pagers[k].rect);
        const int32_t step = pagers[k].step;
        pager->onClick = [this, step] { page(step); };
        pagers_[k] = std::move(pager);
    }
    refresh();
}

void FileSelector::input(int32_t code) {
    if (code == InputCode::back) detach();
}

void FileSelector::page(int32_t step) {
    // The buttons that would leave 0 .. last are hidden, so this only guards.
    top_ = static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int64_t>(top_) + step, 0, last_));
    refresh();
}

void FileSelector::refresh() {
    pagers_[0]->setVisible(top_ >= 25);
    pagers_[1]->setVisible(top_ >= 5);
    pagers_[2]->setVisible(top_ + 5 <= last_);
    pagers_[3]->setVisible(top_ + 25 <= last_);
    const uint32_t first = top_ / slotCount * slotCount;
    for (uint32_t s = 0; s < slotCount; ++s) {
        const std::string name = saveFileName(first + s);
        const std::string image = name + imageSuffix;
        const bool complete = moriva::fileExists(name) && moriva::fileExists(image);
        slots_[s]->labelText = complete ? moriva::toUtf32(name) : std::u32string();
        slots_[s]->setImage(complete ? moriva::toUtf32(image) : std::u32string());
    }
}

}  // namespace player
