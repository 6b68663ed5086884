// The converter's one way of spreading independent jobs over cores: `forEachIndex` calls
// a job for every index on a few threads that each take the next index as they finish one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace moriva {

// Calls work(i) for every i below count, on at most `threads` threads, the calling thread
// among them. After a job fails no further index is begun; once every thread has stopped,
// the first failure is rethrown.
template <class Work>
void forEachIndex(size_t count, unsigned threads, Work&& work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failing;
    auto run = [&] {
        for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(failing);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < std::min<size_t>(std::max(1u, threads), count); ++t) pool.emplace_back(run);
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace moriva
