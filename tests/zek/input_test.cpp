// Input: "input.rj" mapping, joystick translation, and real X events through the window
// thread into `eachInput` and the listener.
#include <SDL/SDL.h>

#include <mutex>

#include "base/error.h"
#include "sdlinput.h"
#include "zekfixture.h"

using namespace zektest;
using zek::InputEvent;
using zek::InputEventTranslator;

namespace {

TEST(InputEventTranslator, MapsEventsOfEveryRecordAndTheLaterRecordWins) {
    const InputEventTranslator translator(
        "device: mouse\nstate: on\ncode: 1\nresult: 0\n%%\n"
        "device: keyboard\nstate: On\ncode: 13\nresult: 5\n%%\n"
        "device: pad\nstate: on\ncode: 4\nresult: 4294967295\n%%\n"
        "device: mouse\nstate: on\ncode: 1\nresult: 7\n");
    const struct {
        InputEvent event;
        int32_t result;
    } cases[] = {
        {{0, true, 1}, 7},    // the later record replaced the first
        {{1, false, 13}, 5},  // only "on" means pressed
        {{1, true, 13}, -1},
        {{2, true, 4}, -1},   // any other device is the joystick; 4294967295 is stored as -1
        {{0, false, 1}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translator.translate(c.event), c.result) << c.event.device << " " << c.event.state << " " << c.event.code;
}

TEST(InputEventTranslator, EveryRecordNeedsAllFourFields) {
    EXPECT_THROW(InputEventTranslator("device: mouse\nstate: on\ncode: 1\n"), moriva::Error);
    EXPECT_THROW(InputEventTranslator("device: mouse\nstate: on\ncode: x\nresult: 1\n"), moriva::Error);
}

SDL_Event axis(uint8_t which, int16_t value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = which;
    e.jaxis.value = value;
    return e;
}

SDL_Event joyButton(bool down, uint8_t button) {
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.button = button;
    return e;
}

TEST(InputEventTranslator, JoystickDirectionsAndButtons) {
    // One sequence: the direction pair carries from each event to the next.
    const struct {
        SDL_Event event;
        InputEvent expected;
    } steps[] = {
        {axis(1, -20000), {2, true, 0}},         // up pressed
        {axis(1, 0), {2, false, 0}},             // back to the centre: up released
        {axis(1, 16384), {2, true, 1}},          // down
        {axis(1, -16385), {2, true, 0xffffffffu}},  // straight from down to up: no code
        {axis(1, -16384), {2, false, 0}},        // -16384 is not past the threshold: centre, up released
        {axis(0, 16384), {2, true, 2}},          // right from the centre
        {axis(2, 30000), {2, false, 2}},         // another axis: pair unchanged, state false
        {axis(0, 0), {2, false, 2}},             // right released
        {axis(0, -16385), {2, true, 3}},         // left
        {joyButton(true, 0), {2, true, 4}},
        {joyButton(false, 3), {2, false, 7}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const std::optional<InputEvent> event = zek::toInputEvent(steps[i].event);
        ASSERT_TRUE(event) << i;
        EXPECT_EQ(*event, steps[i].expected) << "step " << i << ": " << event->device << " " << event->state << " "
                                             << event->code;
    }
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(zek::toInputEvent(motion));
}

class InputTest : public ZekTest {};

// Collects what the listener hears on the window thread.
struct Heard {
    std::mutex mutex;
    std::vector<int32_t> codes;
    void add(int32_t code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return codes.size();
    }
    std::vector<int32_t> get() {
        std::lock_guard lock(mutex);
        return codes;
    }
};

std::vector<int32_t> takeAll(zek::Window& window) {
    std::vector<int32_t> codes;
    window.eachInput([&](int32_t& code) {
        codes.push_back(code);
        return 0;
    });
    return codes;
}

TEST_F(InputTest, RealMouseAndKeyboardEventsBecomeInputCodes) {
    zek::Window window;
    Heard heard;
    window.setInputListener([&](int32_t code) { heard.add(code); });
    const std::string id = windowId();
    xdotool({"windowfocus", "--sync", id});
    xdotool({"mousemove", "--window", id, "128", "128"});
    ASSERT_TRUE(eventually([&] { return window.mouseX() == 0 && window.mouseY() == 0; }))
        << window.mouseX() << ", " << window.mouseY();
    xdotool({"click", "1"});
    xdotool({"key", "a"});
    xdotool({"key", "c"});  // not mapped
    xdotool({"key", "b"});  // only the release is mapped
    ASSERT_TRUE(eventually([&] { return heard.size() >= 4; }));
    const std::vector<int32_t> expected{0, 1, 2, 3};
    EXPECT_EQ(heard.get(), expected);
    EXPECT_EQ(takeAll(window), expected);
    EXPECT_TRUE(takeAll(window).empty()) << "eachInput consumes the codes";

    xdotool({"mousemove", "--window", id, "0", "0"});
    EXPECT_TRUE(eventually([&] { return window.mouseX() == -1 && window.mouseY() == 1; }));
    xdotool({"mousemove", "--window", id, "64", "192"});
    EXPECT_TRUE(eventually([&] { return window.mouseX() == -0.5f && window.mouseY() == -0.5f; }));
}

void pushKey(SDLKey key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

TEST_F(InputTest, QueueIsEmptiedWhenNobodyReadsIt) {
    zek::Window window;
    Heard heard;
    window.setInputListener([&](int32_t code) { heard.add(code); });
    // SDL's own queue is short: push in small batches and let the window thread drain it.
    for (size_t pushed = 0; pushed < 256;) {
        for (int i = 0; i < 32; ++i, ++pushed) pushKey(SDLK_a);
        ASSERT_TRUE(eventually([&] { return heard.size() == pushed; }));
    }
    std::vector<int32_t> codes = takeAll(window);
    EXPECT_EQ(codes.size(), 256u) << "256 codes fit";
    for (int i = 0; i < 257; ++i) {
        pushKey(SDLK_a);
        ASSERT_TRUE(eventually([&] { return heard.size() == 256u + 1 + i; }));
    }
    EXPECT_TRUE(takeAll(window).empty()) << "the 257th code emptied the queue";
    pushKey(SDLK_a);
    ASSERT_TRUE(eventually([&] { return heard.size() == 256u + 258; }));
    EXPECT_EQ(takeAll(window).size(), 1u);
}

TEST_F(InputTest, EachInputStopsOnTheFirstNonZeroAnswer) {
    zek::Window window;
    Heard heard;
    window.setInputListener([&](int32_t code) { heard.add(code); });
    pushKey(SDLK_a);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = 1;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    ASSERT_TRUE(eventually([&] { return heard.size() == 2; }));
    int calls = 0;
    EXPECT_EQ(window.eachInput([&](int32_t& code) {
        ++calls;
        return code == 2 ? 1 : 0;
    }), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(takeAll(window), std::vector<int32_t>{0}) << "the stopping code was consumed";
}

TEST_F(InputTest, JoystickEventsReachTheQueueThroughTheMapping) {
    zek::Window window;
    Heard heard;
    window.setInputListener([&](int32_t code) { heard.add(code); });
    // The direction pair is process-wide: two centre events first make it (0, 0) whatever
    // ran before in this process (neither is mapped).
    for (SDL_Event e : {axis(1, 0), axis(1, 0), axis(1, -32768), axis(1, 0), axis(1, 32767), joyButton(true, 0)})
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    ASSERT_TRUE(eventually([&] { return heard.size() == 4; }));
    EXPECT_EQ(takeAll(window), (std::vector<int32_t>{10, 12, 11, 20}));
}

}  // namespace
