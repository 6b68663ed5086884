// The history screen: the messages of this playthrough, name and text, newest at the
// bottom, over the whole window. The wheel and Page Up / Page Down (and the arrow keys)
// scroll it; Escape, the right button or scrolling down past the end close it; a click on
// an entry that had a voice plays the voice again.
//
// Threads: made and closed on the window thread (the view's input), which alone touches it
// afterwards; the entries are copied in when it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets.h"

namespace player {

struct HistoryEntry {
    std::u32string name;
    // The message as the message area broke it into lines.
    std::vector<std::u32string> lines;
    // The voice file that came with it; empty for none.
    std::u32string voice;
};

class HistoryScreen : public Canvas {
public:
    static constexpr size_t rowCount = 20;
    static constexpr float rowHeight = 0.08f;
    // Rows a wheel step or an arrow key scrolls.
    static constexpr size_t step = 3;

    HistoryScreen(Key key, std::vector<HistoryEntry> entries, std::function<void()> onClose,
                  std::function<void(const std::u32string&)> replayVoice);
    bool hitTest(const Point&) const override { return true; }
    void input(int32_t code) override;

    // Rows scrolled up from the bottom (0: the newest rows show).
    size_t offset() const { return offset_; }
    size_t rows() const { return rows_.size(); }
    const std::vector<std::shared_ptr<StaticText>>& texts() const { return texts_; }

protected:
    void build() override;

private:
    struct Row {
        std::u32string text;
        bool isName = false;
        size_t entry = 0;
    };
    void scrollUp();
    void scrollDown();
    void refresh();
    void close();
    // The row shown at window height y, if any.
    const Row* rowAt(float y) const;

    std::vector<HistoryEntry> entries_;
    std::function<void()> onClose_;
    std::function<void(const std::u32string&)> replayVoice_;
    std::vector<Row> rows_;
    std::vector<std::shared_ptr<StaticText>> texts_;
    size_t offset_ = 0;
    bool closed_ = false;
};

}  // namespace player
