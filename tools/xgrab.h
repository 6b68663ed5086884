// Reading what an X window shows and asking it to close, as a user's desktop would: for the
// end-to-end tests and the scripted run of ./play.sh. Runs on any thread of a process that
// opens its own display connection; nothing here is shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xgrab {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // R | G << 8 | B << 16 | A << 24, rows from the top, alpha 255
};

// The window's contents as the X server holds them (XGetImage); `windowId` is a decimal
// window number as xdotool prints it. Fails with std::runtime_error.
Picture grab(const std::string& windowId);

// Sends the window manager's close request (WM_DELETE_WINDOW), as a close button does.
void requestClose(const std::string& windowId);

}  // namespace xgrab
