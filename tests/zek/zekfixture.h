// Shared by the window and layer tests: a working directory with "init.rj" and
// "input.rj", ways to run code on the window thread, real X input, PNG files.
// Every test runs in its own process, so process-wide state is fresh in each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "wrlayers.h"
#include "zek/window.h"

namespace zektest {

using testing_support::errorOf;

constexpr uint32_t windowSize = 256;

// "init.rj" for a 256 x 256 window (optionally with extra fields) and an "input.rj" that
// maps the left mouse button to 0 (press) and 1 (release), the key "a" to 2, the key "b"
// released to 3, the joystick's up and down to 10 and 11 (press) and 12 (release of up),
// and joystick button 0 (code 4) to 20.
std::string initText(const std::string& extraFields = {});
extern const char* const inputText;

class ZekTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Rewrites a file of the working directory.
    void write(const std::string& name, const std::string& text);
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    testing_support::TempDir dir_;
    std::filesystem::path previous_;
};

// Runs `work` once on the window thread, in the next frame after the display list, and
// waits for it; rethrows what it threw. Fails when the window thread ends first.
void onWindowThread(zek::Window& window, const std::function<void(zek::WrLayer7&)>& work);

// The unit rectangle placed over [x, x + w] x [y, y + h] in device coordinates.
moriva::Matrix placed(float x, float y, float w, float h);
// Records identity projection, `where` as model-view, depth test and writing off.
void place(zek::Window& window, const moriva::Matrix& where);
// The stack's texture and vertex buffer bytes, read on the window thread.
uint32_t totalOf(zek::Window& window);

// The pixel at (x, y), row 0 at the top, as {r, g, b, a}.
struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
Rgba pixelAt(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t x, uint32_t y);
std::ostream& operator<<(std::ostream& out, const Rgba& p);
// Every channel within `tolerance` of the other's.
bool near(const Rgba& a, const Rgba& b, int tolerance = 2);

// Writes RGBA words (bytes R, G, B, A in memory) as a PNG file.
void writePng(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height);

// The X window of this process (found with xdotool by process id).
std::string windowId();
// Runs xdotool with the arguments; fails the test when it fails.
void xdotool(const std::vector<std::string>& arguments);
// Sends the window manager's close request (WM_DELETE_WINDOW) to the window.
void sendDeleteWindow(const std::string& windowId);

// Polls `done` every few milliseconds for up to ten seconds; true once it holds.
bool eventually(const std::function<bool()>& done);
// True once a window rests: `frames` (a count of drawn frames) stays the same for a while.
// False when frames keep coming for ten seconds.
bool rests(const std::function<uint64_t()>& frames);

}  // namespace zektest
