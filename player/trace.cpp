/*
 * Writes trace lines, deciding once, at the first call, whether to print any.
 */
#include "trace.h"

#include <cstdio>
#include <cstdlib>

namespace player {

void trace(const std::string& line) {
    static const bool on = std::getenv("MORIVA_TRACE") != nullptr;
    if (!on) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace player
