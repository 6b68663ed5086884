// The framework's thread object and the gate that suspends a thread.
//
// Threads: `Thread` is created, started, joined and destroyed by one owning thread; its
// body `threadMain` runs on the new thread. The state is an atomic that the body's thread writes
// (running, terminated) and the owner writes (finished) and anyone may read; every state
// change also wakes `waitUntil` callers, so nothing spins while it waits for the body.
//
// `Gate`: one thread closes and opens it, another waits at it; all three go through the
// gate's own mutex, so an open made before the wait is never lost.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zek {

class Thread {
public:
    enum class State { initial, running, terminated, finished };

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A derived class joins in its own destructor, while its members still exist; this one
    // only catches a derived class that forgot to.
    virtual ~Thread();

    void start();
    // Waits for the body to return; afterwards the state is finished. Harmless when the
    // thread was never started or has been joined already.
    void join();
    State state() const { return state_.load(std::memory_order_acquire); }
    // True once the body has returned (terminated or finished).
    bool ended() const { return state() >= State::terminated; }

protected:
    // The thread body (not `run`, which a scenario window needs for its script); the
    // result is kept for nobody and only mirrors the platform's.
    virtual int threadMain() = 0;

    // Blocks until `done()` holds or the body has returned. `done` is evaluated under the
    // thread object's mutex; whoever changes what it reads calls `notify` afterwards.
    template <class Predicate>
    void waitUntil(Predicate done) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done() || ended(); });
    }
    // The same, but no later than `deadline`.
    template <class Predicate, class TimePoint>
    void waitUntil(Predicate done, TimePoint deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return done() || ended(); });
    }
    void notify();

private:
    void body();

    std::thread thread_;
    std::atomic<State> state_{State::initial};
    std::mutex mutex_;
    std::condition_variable changed_;
};

class Gate {
public:
    void close();
    void open();
    bool isClosed() const;
    // Returns at once when the gate is open, else when someone opens it.
    void wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
};

}  // namespace zek
