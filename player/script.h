// Stories written in Lua 5.4: a script calls the scenario window's operations and nothing
// else, one Lua function per operation (README.md, "Writing a story", lists them).
//
// Threads, and who owns what:
//  - The application thread owns the Lua state: `run` makes it, runs the script in it and
//    closes it. Every call the script makes is a `_Window` or model-box operation on that
//    thread; the model-box calls take the scene lock themselves, so a script never holds
//    it, and the calls that wait block as they do for a compiled scenario.
//  - Nothing of the state is shared with the window thread. The instruction-count hook
//    reads the window's atomic open flag, so that a script that never waits still ends
//    soon after the window has gone.
//
// Each run starts in a fresh state with `math.random` seeded the same way, and a script has
// no clock: a run depends on the user's choices alone, which is what save and load by
// replay rely on.
#pragma once

#include <string>

#include "window.h"

namespace player {

// Compiles the text as the script `name` without running it; a syntax error is an `Error`
// "<name>:<line>: <what>" (binary chunks are refused too).
void checkScript(const std::string& name, const std::string& text);

// The scenario that plays a script. Runtime errors end the run with an `Error`
// "<name>:<line>: <what>"; once the window has gone the run ends with "waitInput", as any
// scenario's does.
class Script : public Window {
public:
    Script(std::string name, std::string text);
    // A run that ends without waiting once is an `Error`: it would only start again at
    // once, for ever, with nothing for the reader to see.
    void run() override;
    void waitInput() override;
    uint8_t choice(const std::vector<std::u32string>& options) override;

private:
    std::string name_;
    std::string text_;
    uint32_t waits_ = 0;  // of the current run
};

}  // namespace player
