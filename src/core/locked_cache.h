#pragma once

// A cache shared between threads behind its own mutex, with a poison flag: when a holder of the lock fails (an
// exception unwinds through it), the cache may be half-updated, so it is poisoned and bypassed from then on.
// Lookups then miss and nothing is stored, which only costs speed, never correctness.

#include <mutex>
#include <utility>

namespace quirewell::core {

template <typename Cache>
class LockedCache {
public:
    // Runs fn(cache) under the lock and returns true; returns false without running it when the cache is
    // poisoned. An exception from fn poisons the cache and propagates. The lock is held for the whole call, so
    // fn must not take another LockedCache's lock in an order a second thread could reverse.
    template <typename Fn>
    bool with(Fn&& fn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (poisoned_) return false;
        try {
            std::forward<Fn>(fn)(cache_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
    mutable bool poisoned_ = false;
    mutable Cache cache_;
};

}  // namespace quirewell::core
