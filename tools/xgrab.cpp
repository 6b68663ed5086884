/*
 * Copies a window's pixels into a fixed RGBA layout, or sends the window a close message. Each
 * call opens its own display connection and drops it on return or on an exception. Colours are
 * decoded through the masks the image itself carries, so the result doesn't depend on the server's
 * pixel layout.
 */
#include "xgrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <stdexcept>

namespace xgrab {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The null name makes Xlib use the DISPLAY environment variable.
DisplayPtr openDisplay() {
    DisplayPtr display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) throw std::runtime_error("xgrab: cannot open the X display");
    return display;
}

// The low bit of the mask and the number of bits it holds.
void maskShape(unsigned long mask, int& shift, int& bits) {
    // For 0xF800 this gives shift 11 and 5 bits; a zero mask gives 0 and 0.
    shift = 0;
    bits = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++bits;
    }
}

uint32_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0, bits = 0;
    maskShape(mask, shift, bits);
    // Without a mask there is no range to scale by, and the division below would be by zero.
    if (bits == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift;
    // Stretches the channel to 0..255: with 5 bits, 31 becomes 255 and 16 becomes 131.
    return static_cast<uint32_t>(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

Picture grab(const std::string& windowId) {
    DisplayPtr display = openDisplay();
    const ::Window window = std::stoul(windowId);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0)
        throw std::runtime_error("xgrab: no window " + windowId);
    XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("xgrab: cannot read window " + windowId);
    Picture picture;
    picture.width = static_cast<uint32_t>(attributes.width);
    picture.height = static_cast<uint32_t>(attributes.height);
    picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Red 255, green 128 and blue 0 give 0xff0080ff.
            picture.pixels.push_back(channel(p, image->red_mask) | channel(p, image->green_mask) << 8 |
                                     channel(p, image->blue_mask) << 16 | 0xff000000u);
        }
    // Frees the pixel data too, so it must follow the last XGetPixel.
    XDestroyImage(image);
    return picture;
}

void requestClose(const std::string& windowId) {
    DisplayPtr display = openDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(windowId);
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    // Format 32 selects the `data.l` fields filled in below.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display.get(), event.xclient.window, False, NoEventMask, &event);
    XFlush(display.get());
}

}  // namespace xgrab
