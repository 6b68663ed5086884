// The save slots on disk.
//
// Slot n is the record file "save/_NNNN" and the thumbnail it names. The record is a
// Record-JAR record: where the run stood (its `Location` text), when it was saved, the
// first line of the message at that wait, which story it belongs to (the script's file
// name and a digest of its text) and the page of the message the reader was on ("page",
// from 1; a record without it is on page 1). A record that is a bare location text is a
// save of an earlier player; its thumbnail is "save/_NNNN.png".
//
// A save writes its thumbnail under a name no earlier save of the slot used, then its
// record (each written to a temporary file and renamed into place); only then does the
// slot's old thumbnail go. The record's rename is the one step that makes the new save:
// a save cut off before it leaves the old slot whole. Deleting a slot removes its record
// first. Thumbnails nobody names and temporary files of cut-off saves are swept away when
// the slots are listed.
//
// Slots 0 .. 99 are the reader's; slot 100 is the automatic save made at every choice and
// slot 101 the quick save. Seventeen pages of six show them all, the two special slots
// last.
//
// Threads: the window thread alone reads and writes the slots; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player {

constexpr uint32_t slotsPerPage = 6;
constexpr uint32_t readerSlots = 100;
constexpr uint32_t autoSlot = 100;
constexpr uint32_t quickSlot = 101;
constexpr uint32_t slotCount = 102;
constexpr uint32_t pageCount = slotCount / slotsPerPage;

// "save/_%04u": the record file of a slot (in the reader's folder, moriva/base/folders.h).
std::string saveFileName(uint32_t index);
// The record as the reader is told of it: saveFileName in the story's own folder, the
// entry alone ("_%04u") where the reader's data lies elsewhere.
std::string shownSaveName(uint32_t index);

// Which story a save belongs to: the script's file name (empty for the built-in scenario)
// and a digest of its text.
struct StoryIdentity {
    std::string name;
    std::string digest;
};
StoryIdentity storyIdentity(const std::string& name, const std::string& text);

struct SaveInfo {
    std::string location;   // the text form of the run's `Location`
    std::string savedAt;    // local time, "YYYY-MM-DD HH:MM:SS"; empty when not known
    std::u32string firstLine;  // of the message at that wait
    StoryIdentity story;    // both empty for a save of an earlier player
    std::string picture;    // the thumbnail's file name ("save/...")
    uint32_t page = 0;      // the message's page shown, from 0
};

// The save that the text of slot `index`'s record holds; a record that does not read,
// names a thumbnail that is not one of the slot's or a page that is no number from 1 to
// `maximumPage`, is an `Error`.
constexpr uint32_t maximumPage = 1000000;
SaveInfo readSaveRecord(const std::string& text, uint32_t index);
// The slot's save; none when the slot is empty. A record that cannot be read is an `Error`.
std::optional<SaveInfo> readSlot(uint32_t index);
// Writes a save into the slot, replacing what it held. The picture field of `info` is
// chosen here. A failure is an `Error` and leaves the slot as it was.
void writeSlot(uint32_t index, SaveInfo info, const std::vector<uint32_t>& thumbnail);
void deleteSlot(uint32_t index);

// Every slot's save (none for an empty or unreadable one), after sweeping away what no
// slot names. Makes "save" when it is missing.
std::vector<std::optional<SaveInfo>> listSlots();
// The slot whose record was written last; none when every slot is empty.
std::optional<uint32_t> newestSlot();

// The local time now, as `SaveInfo::savedAt` holds it.
std::string localTimeNow();

}  // namespace player
