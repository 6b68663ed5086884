// The text of a save's record as a load reads it back: the record of a slot (or the bare
// location of an earlier player's save) with the page it was on, its `Location` parsed, then replayed against as
// the scenario does (`nextChoice`, `equals`); and the same bytes as the reader's
// preferences file. Bad text must fail with an `Error`, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "location.h"
#include "recordjar.h"
#include "saves.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<std::string> warnings;
        (void)player::settingsFrom(zek::RecordJar(text, "save/settings.rj").record(0), player::Settings(), warnings);
    } catch (const moriva::Error&) {
    }
    try {
        const player::SaveInfo info = player::readSaveRecord(text, 3);
        if (info.picture.rfind("save/_0003.", 0) != 0) __builtin_trap();
        // A record's page counts from 1, and none means the first.
        if (info.page >= player::maximumPage) __builtin_trap();
        const player::Location loaded(info.location);
        // Written back, a location reads as itself.
        if (!player::Location(loaded.toString()).equals(loaded)) __builtin_trap();
        // Replay from the start, as a restarted run takes the saved choices one by one.
        player::Location current;
        for (size_t i = 0; i <= loaded.choices().size(); ++i) {
            if (current.choices() == loaded.choices()) break;
            current.addChoice(player::nextChoice(current, loaded));
        }
    } catch (const moriva::Error&) {
    }
    return 0;
}
