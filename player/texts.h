// The player's own texts (banners, button labels, confirmations, preference names), one
// table per language. Japanese is the default and holds the texts the player has always
// shown; the reader's language setting picks the table.
//
// Threads: the tables are constants, read from any thread.
#pragma once

#include <string>

namespace player {

struct Texts {
    // Banners.
    const char32_t* savedIn;      // followed by nothing: "<file>" + savedIn
    const char32_t* savedInFirst; // put before the file name (English word order)
    const char32_t* loaded;
    const char32_t* cannotSave;
    const char32_t* cannotLoad;
    // The save's place is no longer in the story: the reader stays where they were.
    const char32_t* placeGone;
    const char32_t* otherStory;
    const char32_t* noQuickSave;
    // The buttons beside the message area.
    const char32_t* save;
    const char32_t* load;
    const char32_t* config;
    // The reading buttons in the message box.
    const char32_t* autoMode;
    const char32_t* skipMode;
    const char32_t* history;
    const char32_t* rollBack;
    // The save and load pages.
    const char32_t* saveTitle;
    const char32_t* loadTitle;
    const char32_t* back;
    const char32_t* previousPage;
    const char32_t* nextPage;
    const char32_t* page;  // "page" + " 3 / 17"
    const char32_t* emptySlot;
    const char32_t* autoSlot;
    const char32_t* quickSlot;
    const char32_t* deleteSlot;
    const char32_t* confirmOverwrite;
    const char32_t* confirmDelete;
    const char32_t* yes;
    const char32_t* no;
    // The preferences.
    const char32_t* preferencesTitle;
    const char32_t* textSpeed;
    const char32_t* instant;
    const char32_t* charactersPerSecond;
    const char32_t* autoDelay;
    const char32_t* seconds;
    const char32_t* skipSeenOnly;
    const char32_t* masterVolume;
    const char32_t* musicVolume;
    const char32_t* soundVolume;
    const char32_t* voiceVolume;
    const char32_t* fullScreen;
    const char32_t* language;
    // The title screen.
    const char32_t* start;
    const char32_t* continueStory;
    const char32_t* loadStory;
    const char32_t* quit;
};

// The table of "ja" or "en"; any other name gives the Japanese one.
const Texts& textsFor(const std::string& language);

// The banner after a save into `fileName`.
std::u32string savedBanner(const Texts& texts, const std::u32string& fileName);

}  // namespace player
