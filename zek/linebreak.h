// Breaking a text into lines of a given width, the way a reader expects it: Latin text
// breaks at spaces, Japanese between any two characters, never before closing punctuation
// nor after an opening bracket; a word longer than a line breaks where it must, and a
// line feed always starts a new line.
//
// Pure code: the widths come from the caller (the font thread measures them), one per code
// point. The work is linear in the length of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zek {

// True for the characters no line may start with (、。」）!? and their kin).
bool isClosingPunctuation(char32_t c);
// True for the brackets no line may end with (「（ and their kin).
bool isOpeningBracket(char32_t c);
// True for the scripts that break between any two characters (kana, ideographs, the
// full-width forms).
bool breaksAnywhere(char32_t c);

// The lines of `text` no wider than `width`, where advances[i] is the width of text[i].
// The spaces at a soft break are dropped, the line feed ("\n", "\r\n") too; every other
// character appears once, in order. A character wider than the line stands alone on its
// line. An empty text, or one of line feeds only, gives no lines; empty lines between
// line feeds stay.
std::vector<std::u32string> breakLines(const std::u32string& text, const std::vector<int32_t>& advances,
                                       int32_t width);

// `breakLines`, where the advances only estimate what a line takes when drawn (kerning,
// glyphs that reach past their advance): every line `measure` finds wider than `width` is
// broken again, narrower by as much as it went over, until each line fits or holds one
// character. `advancesOf` gives the advances of any text; `measure` its drawn width.
std::vector<std::u32string> breakLinesToFit(const std::u32string& text, int32_t width,
                                            const std::function<std::vector<int32_t>(const std::u32string&)>& advancesOf,
                                            const std::function<int32_t(const std::u32string&)>& measure);

}  // namespace zek
