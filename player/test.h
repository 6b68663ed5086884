// The player's built-in scenario: one walk through every operation of the scenario API.
// It runs on the application thread like every script (see window.h).
#pragma once

#include "window.h"

namespace player {

class Test : public Window {
public:
    void run() override;
};

}  // namespace player
