// The text of a save's location file as a load reads it back: a `Location` parsed from
// the bytes, then replayed against as the scenario does (`nextChoice`, `equals`). Bad
// text must fail with an `Error`, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "error.h"
#include "location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const player::Location loaded(text);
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
