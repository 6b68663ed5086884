// The player's trace for whoever drives it from outside (the tests' player process, a
// scripted walk): one line per scenario event on standard output, only when the
// environment variable MORIVA_TRACE is set.
//
// Threads: any thread; each line is written and flushed in one call.
#pragma once

#include <string>

namespace player {

// Prints `line` when MORIVA_TRACE is set: the scenario's waits, choices and banners.
// The line is escaped first (`escapeTraceLine`), so that every event stays one line.
void trace(const std::string& line);

// `line` with each line feed written "\n", each carriage return "\r" and each backslash
// "\\": a message of several lines traces as one, and a backslash of the text cannot be
// taken for the start of an escape.
std::string escapeTraceLine(const std::string& line);

}  // namespace player
