#pragma once

// MemoMutex: a lock of four bytes for the memos and caches that records of a long document hold by the thousand.

#include <atomic>
#include <cstdint>

namespace quirewell::flowable {

// The lock of one memo or cache: four bytes where std::mutex takes forty, for a table model holds nine memos, a box
// its layout cache, and tables nested thousands deep hold both at every level. A waiter sleeps on the word (C++20
// atomic wait) rather than spinning, so a long fill under the lock costs the threads waiting for it nothing. Not
// recursive.
class MemoMutex {
public:
    void lock() {
        while (locked_.exchange(1, std::memory_order_acquire) != 0) locked_.wait(1, std::memory_order_relaxed);
    }
    void unlock() {
        locked_.store(0, std::memory_order_release);
        locked_.notify_one();
    }

private:
    std::atomic<std::uint32_t> locked_{0};
};

}  // namespace quirewell::flowable
