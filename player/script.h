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
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "translation.h"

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
// What the runs of a story hold and reach of its files, each under its name as errors name
// it ("story.lua"): the lines that hold code in every function a run entered, and the lines
// a run executed.
struct Coverage {
    struct Lines {
        std::set<int> code, reached;
    };
    std::map<std::string, Lines> files;
};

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
    // The messages, names and choices are shown through the translation from now on.
    void translate(std::shared_ptr<const Translation> translation) { translation_ = std::move(translation); }
    const std::shared_ptr<const Translation>& translation() const { return translation_; }

private:
    std::string name_;
    std::string text_;
    std::shared_ptr<const Translation> translation_;
    uint64_t memoryLimit_;
    uint64_t instructionLimit_;
};

// One run of the story in the window. A fault of the story (an error of its script or of
// what it asks for, a run that goes on without waiting) shows on the error screen and on
// standard error, and the window stays until the reader closes it (the player's status is
// 1 then) or the story starts again (a load, a reload). A stopped stage ends the run.
void playStory(const Story& story, Window& window);

// Shows the story in the reader's language (the settings' `language`) when it has a
// translation into it; a translation that cannot be read is told on standard error, and
// the story shows as it is written.
void translateStory(Story& story, Window& window);
}  // namespace player
