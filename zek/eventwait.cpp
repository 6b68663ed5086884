#include "eventwait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

namespace zek {

namespace {

// The descriptor of the X connection SDL's window lives on; -1 when SDL runs on another
// video driver.
int connectionDescriptor() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) return -1;
    return ConnectionNumber(info.info.x11.display);
}

}  // namespace

EventWait::EventWait() : wakeDescriptor_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeDescriptor_ < 0) {
        // The framework's own error, like every other failure of the window: the number is
        // the system's error code.
        const int error = errno;
        throw moriva::ZekError("EventWait", std::string("eventfd ") + std::strerror(error), error);
    }
}

EventWait::~EventWait() { ::close(wakeDescriptor_); }

void EventWait::wake() {
    const uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 wakes nobody took; a failed write then
    // still leaves it readable, which is all a wake needs.
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

void EventWait::wait(int32_t fallbackMilliseconds) {
    // Asked on the first wait rather than at construction: the window exists by then.
    if (!connectionAsked_) {
        connectionDescriptor_ = connectionDescriptor();
        connectionAsked_ = true;
    }
    pollfd descriptors[2] = {{wakeDescriptor_, POLLIN, 0}, {connectionDescriptor_, POLLIN, 0}};
    const nfds_t count = connectionDescriptor_ >= 0 ? 2 : 1;
    // Even with a connection to wait on, events are pumped twice a second: SDL turns a
    // SIGTERM or SIGINT into a quit event only in its queue, which no descriptor shows, so
    // an endless wait would leave the player deaf to them. A signal that interrupts the
    // wait ends it at once for the same reason.
    const int timeout = connectionDescriptor_ >= 0 ? quietPumpMilliseconds : fallbackMilliseconds;
    ::poll(descriptors, count, timeout);
    if (descriptors[0].revents & POLLIN) {
        uint64_t taken = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor_, &taken, sizeof taken);
    }
}

}  // namespace zek
