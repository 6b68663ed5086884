/*
 * Runs a thread body through its states and holds threads at a gate, with waiters asleep on
 * condition variables.
 */
#include "thread.h"

namespace zek {

Thread::~Thread() { join(); }

void Thread::start() {
    // Set before the thread exists; set afterwards, it could overwrite the terminated state of a
    // body that returns quickly.
    state_.store(State::running, std::memory_order_release);
    thread_ = std::thread([this] { body(); });
}

void Thread::body() {
    threadMain();
    {
        // Under the mutex, so a waiter that has just found the state running cannot miss
        // the wake-up.
        std::lock_guard lock(mutex_);
        state_.store(State::terminated, std::memory_order_release);
    }
    changed_.notify_all();
}

void Thread::join() {
    if (thread_.joinable()) {
        thread_.join();
        state_.store(State::finished, std::memory_order_release);
    }
}

void Thread::notify() {
    { std::lock_guard lock(mutex_); }
    // Taking the mutex first lets a waiter that has just tested its predicate fall asleep, so this
    // wake-up reaches it.
    changed_.notify_all();
}

void Gate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }
    opened_.notify_all();
}

bool Gate::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return !closed_; });
}

}  // namespace zek
