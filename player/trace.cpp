/*
 * Writes each event as one escaped line and flushes it, so that a reader on a pipe sees it at
 * once.
 */
#include "trace.h"

#include <cstdio>
#include <cstdlib>

namespace player {

std::string escapeTraceLine(const std::string& line) {
    std::string escaped;
    escaped.reserve(line.size());
    for (const char c : line) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void trace(const std::string& line) {
    // Read once, at the first call; later environment changes have no effect.
    static const bool on = std::getenv("MORIVA_TRACE") != nullptr;
    if (!on) return;
    std::printf("%s\n", escapeTraceLine(line).c_str());
    std::fflush(stdout);
}

}  // namespace player
