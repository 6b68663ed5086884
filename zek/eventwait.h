// Waiting for something to show: a window thread with an unchanged picture sleeps here
// until the window system has news for its window (input, an expose) or another thread
// wakes it.
//
// Threads: `wait` runs on the thread that owns SDL's video (the window thread); `wake`
// may come from any thread, before, during or after a `wait`. A wake that comes before
// the wait ends the next wait at once (it stays counted in the event descriptor), so none
// is lost.
#pragma once

#include <cstdint>

namespace zek {

class EventWait {
public:
    // Fails with a `ZekError` ("EventWait eventfd <reason> <code>") when the system gives no
    // event descriptor.
    EventWait();
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Any thread: ends the current wait, or the next one.
    void wake();
    // Window thread, with SDL's events just pumped: blocks until the window system's
    // connection has data, `wake` is called, a signal arrives or `quietPumpMilliseconds`
    // have passed. Where SDL names no connection to wait on (a video driver other than
    // X11) it returns after `fallbackMilliseconds` at the latest, so that events are still
    // pumped at that pace.
    void wait(int32_t fallbackMilliseconds);

    // The longest wait on a connection: events SDL queues without the window system (the
    // quit of a signal) are seen within this time.
    static constexpr int quietPumpMilliseconds = 500;

private:
    int wakeDescriptor_ = -1;
    int connectionDescriptor_ = -1;
    bool connectionAsked_ = false;
};

}  // namespace zek
