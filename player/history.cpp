/*
 * Flattens the history entries into one list of text rows and shows a window of them through a
 * fixed set of labels. Scrolling changes only `offset_`, and `refresh` then copies the rows now in
 * view into the labels. `rowAt` repeats the same window arithmetic to turn a click into a row, so
 * the two must change together.
 */
#include "history.h"

#include <algorithm>

#include "screen.h"

namespace player {

namespace {

const Vector textColor{1, 1, 1, 1}, nameColor{1, 0.9f, 0.6f, 1};
// The top of the first row.
constexpr float top = 0.85f;

}  // namespace

HistoryScreen::HistoryScreen(Key key, std::vector<HistoryEntry> entries, std::function<void()> onClose,
                             std::function<void(const std::u32string&)> replayVoice)
    : Canvas(key), entries_(std::move(entries)), onClose_(std::move(onClose)), replayVoice_(std::move(replayVoice)) {
    for (size_t e = 0; e < entries_.size(); ++e) {
        // The blank row between two entries carries the index of the later one, so a click on it
        // replays that entry's voice.
        if (e > 0) rows_.push_back({{}, false, e});
        if (!entries_[e].name.empty()) rows_.push_back({entries_[e].name, true, e});
        for (const std::u32string& line : entries_[e].lines) rows_.push_back({line, false, e});
    }
}

void HistoryScreen::build() {
    Canvas::build();
    // Above the message layer, its dialogs and the banners.
    depth += 10;
    modelView = rectMatrix({-1, -1, 2, 2});
    color = {0, 0, 0.08f, 0.9f};
    for (size_t i = 0; i < rowCount; ++i) {
        auto text = make<StaticText>(*this);
        text->modelView = textMatrix({-0.8f, top - rowHeight * static_cast<float>(i + 1), 1.6f, rowHeight});
        texts_.push_back(std::move(text));
    }
    refresh();
}

void HistoryScreen::refresh() {
    // With 50 rows and offset 3 the window starts at row 27. Comparing before subtracting keeps
    // the unsigned result from wrapping; a short history starts at row 0 and leaves the lower
    // labels empty.
    const size_t first = rows_.size() > rowCount + offset_ ? rows_.size() - rowCount - offset_ : 0;
    for (size_t i = 0; i < rowCount; ++i) {
        const size_t r = first + i;
        texts_[i]->text = r < rows_.size() ? rows_[r].text : std::u32string();
        texts_[i]->color = r < rows_.size() && rows_[r].isName ? nameColor : textColor;
    }
}

const HistoryScreen::Row* HistoryScreen::rowAt(float y) const {
    // Written as a negation so that a NaN height is refused too.
    if (!(y <= top) || y < top - rowHeight * rowCount) return nullptr;
    // The minimum keeps a click exactly on the lower edge, where the division can give 20, in the
    // last row.
    const size_t i = std::min(rowCount - 1, static_cast<size_t>((top - y) / rowHeight));
    const size_t first = rows_.size() > rowCount + offset_ ? rows_.size() - rowCount - offset_ : 0;
    return first + i < rows_.size() ? &rows_[first + i] : nullptr;
}

void HistoryScreen::scrollUp() {
    // The largest offset still fills the window: 50 rows allow 30, so 29 + 3 becomes 30.
    const size_t most = rows_.size() > rowCount ? rows_.size() - rowCount : 0;
    offset_ = std::min(most, offset_ + step);
    refresh();
}

void HistoryScreen::scrollDown() {
    // Past the end, the screen closes.
    if (offset_ == 0) return close();
    // A step from offset 2 stops at 0 with the screen still open; it takes one more to close it.
    offset_ = offset_ > step ? offset_ - step : 0;
    refresh();
}

void HistoryScreen::close() {
    // Makes `onClose_` run at most once, however many inputs ask to close.
    if (closed_) return;
    closed_ = true;
    // Hidden as well as detached, as every screen is: a detached tree takes input until it
    // is collected, and a click right after Escape is the story's.
    setVisible(false);
    detach();
    if (onClose_) onClose_();
}

void HistoryScreen::input(int32_t code) {
    if (code == InputCode::historyUp) {
        scrollUp();
    } else if (code == InputCode::historyDown) {
        scrollDown();
    } else if (code == InputCode::back) {
        close();
    } else if (code == InputCode::press) {
        const Row* row = rowAt(mousePosition().y);
        if (row != nullptr && !entries_[row->entry].voice.empty() && replayVoice_) replayVoice_(entries_[row->entry].voice);
    }
}

}  // namespace player
