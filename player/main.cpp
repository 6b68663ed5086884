// The player: runs the test scenario in the working directory until its window is closed.
#include <clocale>
#include <memory>

#include "sdlttf.h"
#include "test.h"

int main() {
    std::setlocale(LC_ALL, "");
    // Process-wide, so it outlives the scenario's window, which renders text through it.
    zek::SdlTtfThread font;
    return player::play([] { return std::make_unique<player::Test>(); });
}
