/*
 * Holds two constant tables of interface texts, one per language, and two functions that work on
 * them. textsFor picks a table by language code, and savedBanner builds a message from whichever
 * table it is given. The tables have static storage, so a reference from textsFor stays valid
 * while the program runs and can be read without a lock.
 */
#include "texts.h"

namespace player {

namespace {

// Designated initializers must follow the order in which Texts declares its members, so a new text
// goes at the same place in both tables.
const Texts japanese{
    .savedIn = U"にsaveしました",
    .savedInFirst = U"",
    .loaded = U"loadしました",
    .cannotSave = U"saveできない",
    .cannotLoad = U"loadできない",
    .placeGone = U"loadできない",
    .otherStory = U"loadできない: ほかのお話のsaveです",
    .noQuickSave = U"quick saveはまだありません",
    .save = U"save",
    .load = U"load",
    .config = U"config",
    .saveTitle = U"save",
    .loadTitle = U"load",
    .back = U"戻る",
    .previousPage = U"前へ",
    .nextPage = U"次へ",
    .page = U"ページ",
    .emptySlot = U"(空き)",
    .autoSlot = U"オート",
    .quickSlot = U"クイック",
    .deleteSlot = U"削除",
    .confirmOverwrite = U"このsaveに上書きしますか？",
    .confirmDelete = U"このsaveを削除しますか？",
    .yes = U"はい",
    .no = U"いいえ",
    .preferencesTitle = U"設定",
    .textSpeed = U"文字の速さ",
    .instant = U"すぐ",
    .charactersPerSecond = U"字/秒",
    .autoDelay = U"オートの待ち",
    .seconds = U"秒",
    .skipSeenOnly = U"既読だけスキップ",
    .masterVolume = U"全体の音量",
    .musicVolume = U"音楽",
    .soundVolume = U"効果音",
    .voiceVolume = U"声",
    .fullScreen = U"フルスクリーン",
    .language = U"言語",
    .start = U"はじめから",
    .continueStory = U"つづきから",
    .loadStory = U"ロード",
    .quit = U"終了",
};

const Texts english{
    .savedIn = U"",
    .savedInFirst = U"Saved in ",
    .loaded = U"Loaded",
    .cannotSave = U"Cannot save",
    .cannotLoad = U"Cannot load",
    .placeGone = U"Cannot load: the story no longer has that place",
    .otherStory = U"Cannot load: a save of another story",
    .noQuickSave = U"No quick save yet",
    .save = U"Save",
    .load = U"Load",
    .config = U"Config",
    .saveTitle = U"Save",
    .loadTitle = U"Load",
    .back = U"Back",
    .previousPage = U"Previous",
    .nextPage = U"Next",
    .page = U"Page",
    .emptySlot = U"(empty)",
    .autoSlot = U"Auto",
    .quickSlot = U"Quick",
    .deleteSlot = U"Delete",
    .confirmOverwrite = U"Overwrite this save?",
    .confirmDelete = U"Delete this save?",
    .yes = U"Yes",
    .no = U"No",
    .preferencesTitle = U"Preferences",
    .textSpeed = U"Text speed",
    .instant = U"instant",
    .charactersPerSecond = U"chars/s",
    .autoDelay = U"Auto delay",
    .seconds = U"s",
    .skipSeenOnly = U"Skip seen text only",
    .masterVolume = U"Master volume",
    .musicVolume = U"Music",
    .soundVolume = U"Sound",
    .voiceVolume = U"Voice",
    .fullScreen = U"Full screen",
    .language = U"Language",
    .start = U"Start",
    .continueStory = U"Continue",
    .loadStory = U"Load",
    .quit = U"Quit",
};

}  // namespace

// The match is exact and case-sensitive: "EN" or "en-US" gives the Japanese table.
const Texts& textsFor(const std::string& language) { return language == "en" ? english : japanese; }

// Both parts are joined on every call, so the word order lives in the tables and not in a branch
// here: for a file "a", the English banner begins "Saved in a". Neither pointer may be null, since
// the concatenation reads each up to its terminator.
std::u32string savedBanner(const Texts& texts, const std::u32string& fileName) {
    return texts.savedInFirst + fileName + texts.savedIn;
}

}  // namespace player
