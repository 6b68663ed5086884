// Stories written in Lua 5.4: a script calls the scenario window's operations and nothing
// else, one Lua function per operation (README.md, "Writing a story", lists them). The
// operations are those of `_Window`: the scenario window's when a story plays, the
// checker's when it walks a story without a window.
//
// Threads, and who owns what:
//  - The application thread owns the Lua state: `Story::run` makes it, runs the script in
//    it and closes it. Every call the script makes is a `_Window` or model-box operation on that
//    thread; the model-box calls take the scene lock themselves, so a script never holds
//    it, and the calls that wait block as they do for a compiled scenario.
//  - Nothing of the state is shared with the window thread. The instruction-count hook
//    reads the window's atomic open flag, so that a script that never waits still ends
//    soon after the window has gone.
//
// Each run starts in a fresh state with `math.random` seeded the same way, and a script has
// no clock and sees no address: `pairs` and `next` walk a table in a fixed order of its
// keys and `tostring` numbers tables and functions in the order the run first shows them,
// where Lua's own would follow its hash seed and the allocator's addresses, which differ
// from process to process. A run therefore depends on the user's choices alone, which is
// what save and load by replay rely on.
//
// A script's memory has a budget ("scriptMemoryLimit" in init.rj's record 0, in bytes,
// "_" may group digits; 512 MiB without it): past it, allocations fail and the run ends
// with "<name>:<line>: not enough memory". Its instructions between two waits or choices
// have a bound too (the checker's, or "scriptInstructionLimit" in init.rj): the hook counts
// them, and past the bound every instruction fails, so that the run ends with `Runaway`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

#include "window.h"

namespace player {

// Compiles the text as the script `name` without running it; a syntax error is an `Error`
// "<name>:<line>: <what>" (binary chunks are refused too).
void checkScript(const std::string& name, const std::string& text);

// The script memory budget of init.rj's record 0 (the player's own), or the default.
uint64_t scriptMemoryLimit();
// The instructions a run may spend between two waits or choices ("scriptInstructionLimit"
// in init.rj's record 0, "_" may group digits; four thousand million without it).
uint64_t scriptInstructionLimit();

// A run that stopped because its stage stopped playing (the window went, or a check ended
// the path); `what` is "waitInput", as any scenario's wait says then.
class Stopped : public moriva::Error {
public:
    Stopped() : Error("waitInput") {}
};

// A run that went on past its instruction bound without a wait or a choice: "<name>:<line>:
// the story runs on for <n> instructions without a wait or a choice (an endless loop?)",
// with the line the script was at.
class Runaway : public moriva::Error {
public:
    using Error::Error;
};

// Where the story running on this thread stands, for a stage that reports on it:
// "<name>:<line>" of each level of its Lua calls, innermost first; empty outside a story.
std::vector<std::string> storyPlace();

// One story script, run on any stage.
class Story {
public:
    Story(std::string name, std::string text);
    // One run from the top in a fresh state. Runtime errors end it with an `Error`
    // "<name>:<line>: <what>"; a stage that stops playing ends it with `Stopped`. A run
    // that ends without a wait or a choice is an `Error` too ("<name>:<last line>: the
    // story ended without waiting for the reader"), and one that spends the stage's
    // instruction bound (`_Window::instructionLimit`, else the story's) between two waits
    // or choices ends with `Runaway`.
    void run(_Window& stage) const;
    const std::string& name() const { return name_; }
    const std::string& text() const { return text_; }

private:
    std::string name_;
    std::string text_;
    uint64_t memoryLimit_;
    uint64_t instructionLimit_;
};

// One run of the story in the window. A run that goes on without waiting (`Runaway`) has
// frozen the story: its fault shows in the message area and on standard error, and the
// window stays until the reader closes it, which then ends the player as any close does,
// or loads a save. Every other error ends the run as `Story::run` throws it.
void playStory(const Story& story, Window& window);

// The scenario that plays a script in the window.
class Script : public Window {
public:
    Script(std::string name, std::string text) : story_(std::move(name), std::move(text)) {
        setStory(storyIdentity(story_.name(), story_.text()));
        rememberSeen(story_.name());
    }
    void run() override { playStory(story_, *this); }

private:
    Story story_;
};

}  // namespace player
