#include "png.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The index of a save's file name: an underscore, four digits of an index a save may have,
// and nothing or ".png" after them.
std::optional<uint32_t> indexOfEntry(const std::string& entry) {
    const std::string_view digits = std::string_view(entry).substr(0, 5);
    const std::string_view rest = std::string_view(entry).substr(digits.size());
    if (digits.size() != 5 || digits[0] != '_' || !(rest.empty() || rest == imageSuffix)) return std::nullopt;
    uint32_t index = 0;
    for (const char c : digits.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<uint32_t>(c - '0');
    }
    if (index > lastSaveIndex) return std::nullopt;
    return index;
}

}  // namespace

std::string saveFileName(uint32_t index) { return moriva::format("save/_%04u", index); }

std::optional<uint32_t> highestSaveIndex() {
    // Nothing here may throw: a story folder the reader cannot write to, or a "save" that
    // is a plain file, has no saves, and the save that follows fails with its banner.
    std::error_code error;
    if (!fs::exists(saveDirectory, error)) {
        fs::create_directory(saveDirectory, error);
        return std::nullopt;
    }
    // Whatever else the directory holds (the temporary file of a save that was cut off,
    // anything a user put there) is no save and is passed over.
    std::optional<uint32_t> highest;
    for (fs::directory_iterator entry(saveDirectory, error), end; !error && entry != end; entry.increment(error))
        if (const std::optional<uint32_t> index = indexOfEntry(entry->path().filename().string()))
            highest = std::max(highest.value_or(0), *index);
    return highest;
}

namespace {

// The slot after the newest save. Either file of the last slot, even a lone thumbnail,
// leaves no slot after it.
uint32_t nextSaveIndex(uint32_t from) {
    if (from > lastSaveIndex) throw Error("saveできない");
    return from;
}

uint32_t nextSaveIndex() {
    const std::optional<uint32_t> highest = highestSaveIndex();
    return nextSaveIndex(highest ? *highest + 1 : 0);
}

}  // namespace

std::string nextSaveName() { return saveFileName(nextSaveIndex()); }

std::optional<std::string> claimSaveSlot() {
    for (uint32_t index = nextSaveIndex();; index = nextSaveIndex(index + 1)) {
        const std::string name = saveFileName(index);
        // The chooser lists a slot only once its location file exists too, which the save
        // writes last: a claimed slot stays out of it until the save is whole.
        const int fd = ::open((name + imageSuffix).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) return std::nullopt;
    }
}

void releaseSaveSlot(const std::string& name) {
    // unlink, not remove: whatever stands at the name that is no file of ours stays.
    ::unlink((name + imageSuffix).c_str());
}

void writeSave(const std::string& name, const std::string& locationText, const std::vector<uint32_t>& thumbnail) {
    const std::string image = name + imageSuffix;
    try {
        moriva::PendingFile pendingImage(image, [&](const std::string& temporary) {
            return writePngWriter(temporary.c_str(), thumbnail.data(), static_cast<int>(PngSaver::thumbnailSize),
                                  static_cast<int>(PngSaver::thumbnailSize)) == 0;
        });
        moriva::PendingFile pendingLocation(name, locationText);
        // The location file makes the save: it comes last, so that a save the chooser lists
        // always has its thumbnail.
        pendingImage.commit();
        pendingLocation.commit();
    } catch (const Error&) {
        releaseSaveSlot(name);
        throw;
    }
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

void PngSaver::save(std::string name, std::string locationText) {
    if (!pendingName_.empty()) releaseSaveSlot(pendingName_);
    pendingName_ = std::move(name);
    pendingLocation_ = std::move(locationText);
}

void PngSaver::draw() {
    if (pendingName_.empty()) return;
    const std::string name = std::move(pendingName_);
    pendingName_.clear();
    try {
        writeSave(name, pendingLocation_, thumbnail(currentResources()->readBackBuffer(), width_, height_));
    } catch (const Error&) {
        // A full disk or a directory that cannot be written to: the run goes on unsaved.
        make<MessageBox>(*this, U"saveできない");
        return;
    }
    make<MessageBox>(*this, moriva::toUtf32(name) + U"にsaveしました");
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
    : Canvas(key), loadHandler_(std::move(loadHandler)), last_(highestSaveIndex().value_or(0)),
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
