// The player's trace for whoever drives it from outside (the tests' player process, a
// scripted walk): one line per scenario event on standard output, only when the
// environment variable MORIVA_TRACE is set.
//
// Threads: any thread; each line is written and flushed in one call.
#pragma once

#include <string>

namespace player {

// Prints `line` when MORIVA_TRACE is set: the scenario's waits, choices and banners.
void trace(const std::string& line);

}  // namespace player
