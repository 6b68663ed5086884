#include "linebreak.h"

#include <algorithm>
#include <cassert>
#include <string_view>

namespace zek {

namespace {

bool isSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

bool oneOf(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// The widths of a paragraph (a text without line feeds) as prefix sums.
class Widths {
public:
    Widths(const std::vector<int32_t>& advances, size_t begin, size_t end) : begin_(begin) {
        sums_.reserve(end - begin + 1);
        int64_t sum = 0;
        sums_.push_back(0);
        for (size_t i = begin; i < end; ++i) sums_.push_back(sum += std::max<int32_t>(advances[i], 0));
    }
    // The width of the characters [from, to) (indices into the whole text).
    int64_t of(size_t from, size_t to) const { return sums_[to - begin_] - sums_[from - begin_]; }

private:
    size_t begin_;
    std::vector<int64_t> sums_;
};

// Breaks the paragraph [begin, end) of the text into `lines`.
void breakParagraph(const std::u32string& text, const std::vector<int32_t>& advances, size_t begin, size_t end,
                    int64_t width, std::vector<std::u32string>& lines) {
    if (begin == end) {
        lines.emplace_back();
        return;
    }
    const Widths widths(advances, begin, end);
    const auto emit = [&](size_t from, size_t to) {
        // Spaces hang at the end of a line instead of taking its room.
        while (to > from && isSpace(text[to - 1])) --to;
        lines.push_back(text.substr(from, to - from));
    };
    size_t start = begin;
    // The last place in the current line where it may end: the line is [start, breakAt)
    // and the next one starts at `resume`. None while breakAt == 0.
    size_t breakAt = 0, resume = 0;
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        if (i > start) {
            const char32_t before = text[i - 1];
            if (isSpace(before) && !isSpace(c)) {
                breakAt = i;
                resume = i;
            } else if (!isSpace(before) && !isSpace(c) && (breaksAnywhere(before) || breaksAnywhere(c)) &&
                       !isClosingPunctuation(c) && !isOpeningBracket(before)) {
                breakAt = i;
                resume = i;
            }
        }
        // Spaces never overflow a line: they hang.
        if (isSpace(c) || widths.of(start, i + 1) <= width) continue;
        if (breakAt > start) {
            emit(start, breakAt);
            start = resume;
        } else if (i > start) {
            // No place to break in the whole line: a word longer than the line.
            emit(start, i);
            start = i;
        }
        breakAt = 0;
        // What is left of the line may still be too wide (a long word after the break):
        // cut it where it must, one line at a time; each cut moves `start` on.
        while (i > start && widths.of(start, i + 1) > width) {
            size_t cut = start + 1;
            while (cut < i && widths.of(start, cut + 1) <= width) ++cut;
            emit(start, cut);
            start = cut;
        }
    }
    if (start < end) emit(start, end);
}

}  // namespace

bool isClosingPunctuation(char32_t c) {
    static constexpr std::u32string_view closing =
        U"、。，．・：；？！」』）〕］｝〉》】〙〗〟’”ゝゞーァィゥェォッャュョヮヵヶぁぃぅぇぉっゃゅょゎゕゖ々〻‐゠–〜～…‥"
        U"!),.:;?]}｡､｣ﾞﾟ";
    return oneOf(closing, c);
}

bool isOpeningBracket(char32_t c) {
    static constexpr std::u32string_view opening = U"「『（〔［｛〈《【〘〖〝‘“([{｢";
    return oneOf(opening, c);
}

bool breaksAnywhere(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF)     // CJK radicals, punctuation, kana, ideographs
           || (c >= 0xF900 && c <= 0xFAFF)  // compatibility ideographs
           || (c >= 0xFF00 && c <= 0xFFEF)  // full-width and half-width forms
           || (c >= 0x20000 && c <= 0x3FFFF);
}

std::vector<std::u32string> breakLines(const std::u32string& text, const std::vector<int32_t>& advances,
                                       int32_t width) {
    assert(advances.size() == text.size());
    std::vector<std::u32string> lines;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(U'\n', begin);
        if (end == std::u32string::npos) end = text.size();
        const size_t stop = end > begin && text[end - 1] == U'\r' ? end - 1 : end;
        breakParagraph(text, advances, begin, stop, width, lines);
        begin = end + 1;
    }
    // A text that ends in a line feed has no empty line after it.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::vector<std::u32string> breakLinesToFit(const std::u32string& text, int32_t width,
                                            const std::function<std::vector<int32_t>(const std::u32string&)>& advancesOf,
                                            const std::function<int32_t(const std::u32string&)>& measure) {
    // Lines still to measure, each with the width it was broken at; the last one first.
    struct Pending {
        std::u32string line;
        int32_t brokenAt;
    };
    std::vector<Pending> pending;
    const auto push = [&](std::vector<std::u32string> lines, int32_t brokenAt) {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) pending.push_back({std::move(*line), brokenAt});
    };
    push(breakLines(text, advancesOf(text), width), width);
    std::vector<std::u32string> fitting;
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        const int32_t over = next.line.size() > 1 ? measure(next.line) - width : 0;
        // Each round narrows the width, so the line comes apart at the latest when the
        // width is below its advances; at one pixel it stays as it is.
        const int32_t narrower = std::max(1, next.brokenAt - std::max(over, 1));
        if (over <= 0 || narrower == next.brokenAt) {
            fitting.push_back(std::move(next.line));
            continue;
        }
        push(breakLines(next.line, advancesOf(next.line), narrower), narrower);
    }
    return fitting;
}

}  // namespace zek
