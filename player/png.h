// Save and load: the save files, the "save" and "load" buttons, the thumbnail writer and
// the chooser of saved positions.
//
// A save is a pair of files in the directory "save": "save/_NNNN" holds the text form of
// the run's `Location`, "save/_NNNN.png" a 256 x 256 thumbnail of the window. Indices run
// from 0 to 99; the newest save is the one whose files end the directory listing sorted
// by name.
//
// Threads: every control here is made, drawn and pressed on the window thread, inside the
// framework's input dispatch or draw (scene mutex held), except the `PngSaver`, which the
// application window makes under a `SceneLock`. The save files are read and written on
// the window thread only. The functions on save files take no lock and touch only the
// file system.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets.h"

namespace player {

// The highest index a save may have; at most this many + 1 saves fit.
constexpr uint32_t lastSaveIndex = 99;

// "save/_%04d": the location file of save `index`; its thumbnail adds ".png".
std::string saveFileName(uint32_t index);

// The highest index among the save files, none when "save" is missing (it is made then,
// where the folder allows) or holds none. Only names of the form "_NNNN" and "_NNNN.png"
// with an index up to `lastSaveIndex` count; every other entry is ignored. A "save" that
// cannot be listed (a plain file, a folder without the right to read it) holds none.
std::optional<uint32_t> highestSaveIndex();

// The location file name of the next save. Fails with `Error` "saveできない" when the
// hundred slots are full.
std::string nextSaveName();

// Claims the next save's slot and returns its location file name: the slot's thumbnail is
// created, empty, exclusively, so that another player saving into the same folder at the
// same moment moves on to the slot after it. Fails with `Error` "saveできない" when the
// hundred slots are full; none when the folder cannot take a file at all (read-only, or
// "save" is no folder).
std::optional<std::string> claimSaveSlot();

// Gives a claimed slot back, when its save will not be written.
void releaseSaveSlot(const std::string& name);

// Writes a save: the thumbnail (256 x 256 pixels) and the location text, each to a
// temporary name first, then renamed into place, the location file last. Either both
// files appear or neither does (a claim of the slot is given back); a failure is an
// `Error`.
void writeSave(const std::string& name, const std::string& locationText, const std::vector<uint32_t>& thumbnail);

// 256 x 256 pixels sampled (nearest) from a `width` x `height` picture, rows from the top.
std::vector<uint32_t> thumbnail(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height);

// Writes the save in the frame after `save` was asked, with a thumbnail of the window once
// everything else of that frame has been drawn (its depth puts it last), and shows a
// banner: the saved name, or "saveできない" when the files could not be written.
class PngSaver : public Control {
public:
    static constexpr uint32_t thumbnailSize = 256;

    // Takes the window's size once (application thread).
    PngSaver(Key key, zek::WindowResource& window);
    // The save to write in the next frame: its claimed slot's location file name and the
    // text. A save asked again before that frame gives the earlier one's slot back.
    void save(std::string name, std::string locationText);
    void draw() override;
    // A thumbnail is due in the next frame.
    bool animates() const override { return !pendingName_.empty(); }

protected:
    void build() override;

private:
    uint32_t width_;
    uint32_t height_;
    std::string pendingName_;
    std::string pendingLocation_;
};

// "save" at the left edge of the message area; a press calls the save handler.
class SaveButton : public Button {
public:
    SaveButton(Key key, std::function<void()> saveHandler);

protected:
    void build() override;
};

// "load" below "save"; a press opens the chooser, which hands the file name of the save
// picked to the load handler.
class LoadButton : public Button {
public:
    using LoadHandler = std::function<void(const std::u32string& fileName)>;
    LoadButton(Key key, LoadHandler loadHandler);

protected:
    void build() override;

private:
    LoadHandler loadHandler_;
};

class FileSelector;

// A slot of the chooser: a thumbnail and the save's file name. A press on a filled slot
// loads that save and closes the chooser.
class ImageButtonEx : public ImageButton {
public:
    ImageButtonEx(Key key, LoadButton::LoadHandler selectHandler, std::weak_ptr<FileSelector> selector);
    void select();

private:
    LoadButton::LoadHandler selectHandler_;
    std::weak_ptr<FileSelector> selector_;
};

// The chooser: a page of five saves over the whole window, with paging buttons. It takes
// every input its buttons do not; the right button (code 2) closes it without loading.
class FileSelector : public Canvas {
public:
    static constexpr uint32_t slotCount = 5;

    // Fails with `Error` "loadできない" when the newest save cannot be told.
    FileSelector(Key key, LoadButton::LoadHandler loadHandler);
    bool hitTest(const Point&) const override { return true; }
    void input(int32_t code) override;

    uint32_t last() const { return last_; }
    uint32_t top() const { return top_; }
    const std::array<std::shared_ptr<ImageButtonEx>, slotCount>& slots() const { return slots_; }
    // "↑↑", "↑", "↓", "↓↓" in that order.
    const std::array<std::shared_ptr<Button>, 4>& pagers() const { return pagers_; }

protected:
    void build() override;

private:
    void page(int32_t step);
    void refresh();

    LoadButton::LoadHandler loadHandler_;
    std::array<std::shared_ptr<ImageButtonEx>, slotCount> slots_;
    std::array<std::shared_ptr<Button>, 4> pagers_;
    uint32_t last_ = 0;
    uint32_t top_ = 0;
};

}  // namespace player
