// SDL input events into the player's input codes, mapped by "input.rj".
//
// Threads: the translator is built once per window (by the input layer, on the window
// thread) and only read afterwards. `toInputEvent` keeps the process-wide joystick
// direction pair and is called only by the thread that polls SDL events (the window
// thread).
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "recordjar.h"

namespace zek {

enum InputDevice : int32_t { mouseDevice = 0, keyboardDevice = 1, joystickDevice = 2 };

struct InputEvent {
    int32_t device = 0;  // 0 mouse, 1 keyboard, 2 joystick
    bool state = false;  // pressed
    uint32_t code = 0;   // mouse button, SDL key symbol or joystick code

    friend bool operator==(const InputEvent& a, const InputEvent& b) {
        return a.device == b.device && a.state == b.state && a.code == b.code;
    }
    friend bool operator<(const InputEvent& a, const InputEvent& b) {
        return std::tie(a.device, a.state, a.code) < std::tie(b.device, b.state, b.code);
    }
};

class InputEventTranslator : public RecordJar {
public:
    // Every record maps (device, state, code) to result; a later record wins.
    explicit InputEventTranslator(std::string_view text, std::string source = "input.rj");
    // The mapped input code, or -1 when the event has none.
    int32_t translate(const InputEvent& event) const;

private:
    std::map<InputEvent, int32_t> results_;
};

// Joystick directions as the pair (previous, current) moves: 0 none, 1 up, 2 down,
// 3 right, 4 left.
enum JoystickDirection : int { noDirection = 0, up = 1, down = 2, right = 3, left = 4 };

// The input event of a mouse button, key or joystick event, or nothing for any other
// event (mouse motion included). Joystick axis events move the direction pair first.
std::optional<InputEvent> toInputEvent(const SDL_Event& event);

}  // namespace zek
