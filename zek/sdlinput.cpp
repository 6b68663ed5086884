/*
 * Turns SDL events into triples of device, state and code, and looks these up in a map filled once
 * from the parsed records. toInputEvent builds the triple without knowing the map; translate then
 * finds its result. Button and key events convert on their own, but an axis event also depends on
 * earlier ones through the static direction pair, so axis events must come in the order they
 * happened.
 */
#include "sdlinput.h"

namespace zek {

InputEventTranslator::InputEventTranslator(std::string_view text, std::string source)
    : RecordJar(text, std::move(source)) {
    for (const Record& record : records()) {
        const std::string& device = record.field("device");
        InputEvent event;
        // A name other than mouse or keyboard counts as the joystick, just as a state other than
        // "on" counts as released.
        event.device = device == "mouse" ? mouseDevice : device == "keyboard" ? keyboardDevice : joystickDevice;
        event.state = record.field("state") == "on";
        event.code = record.number("code");
        results_[event] = static_cast<int32_t>(record.number("result"));
    }
}

int32_t InputEventTranslator::translate(const InputEvent& event) const {
    const auto found = results_.find(event);
    return found == results_.end() ? -1 : found->second;
}

namespace {

// Window thread only (the thread that polls SDL events); lives as long as the process.
int previousDirection = noDirection;
int currentDirection = noDirection;

bool moveStick(const SDL_JoyAxisEvent& axis) {
    if (axis.axis != 0 && axis.axis != 1) return false;
    previousDirection = currentDirection;
    currentDirection = noDirection;
    // Values from -16384 to 16383 count as centre.
    if (axis.axis == 1 && axis.value < -16384) currentDirection = up;
    else if (axis.axis == 1 && axis.value > 16383) currentDirection = down;
    else if (axis.axis == 0 && axis.value > 16383) currentDirection = right;
    else if (axis.axis == 0 && axis.value < -16384) currentDirection = left;
    return currentDirection != noDirection;
}

// A direction pressed from the centre or released to it; moving straight from one
// direction to another gives no code.
uint32_t stickCode() {
    for (int direction = up; direction <= left; ++direction) {
        // Centre to right (0, 3) gives code 2, and right to centre (3, 0) gives 2 again; only the
        // event's state tells press from release.
        if ((previousDirection == noDirection && currentDirection == direction) ||
            (previousDirection == direction && currentDirection == noDirection))
            return static_cast<uint32_t>(direction - 1);
    }
    return 0xffffffffu;
}

}  // namespace

std::optional<InputEvent> toInputEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return InputEvent{mouseDevice, event.type == SDL_MOUSEBUTTONDOWN, event.button.button};
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return InputEvent{keyboardDevice, event.type == SDL_KEYDOWN, static_cast<uint32_t>(event.key.keysym.sym)};
    case SDL_JOYAXISMOTION: {
        const bool state = moveStick(event.jaxis);
        return InputEvent{joystickDevice, state, stickCode()};
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        // Buttons follow the direction codes 0 to 3, so button 0 becomes code 4.
        return InputEvent{joystickDevice, event.type == SDL_JOYBUTTONDOWN, event.jbutton.button + 4u};
    default:
        return std::nullopt;
    }
}

}  // namespace zek
