#pragma once

// The handle through which a record holds a cache it shares with its copies: a box its layout cache, a paragraph
// text its width and line caches. Most records of a long document are built long before they are measured, and a
// story of many short paragraphs held empty caches (hundreds of bytes each) for its whole build: the handle makes
// its cache on first use instead. A handle is in one of three states: a cache of its own still to be made (the
// default), a cache made or shared, or no cache at all (a word of inline text keeps no line cache: see
// line_layout.cpp). A copy shares the original's cache, made first when it had none yet, so copies answer from one
// cache as they always have.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

template <typename Locked>
class LazyCacheHandle {
public:
    using Shared = std::shared_ptr<Locked>;

    // A cache of its own, made on first use.
    LazyCacheHandle() = default;
    // No cache: get() is null and the handle tests false.
    LazyCacheHandle(std::nullptr_t) noexcept : raw_(none_mark()) {}
    // Holds `cache`; a null one means no cache.
    LazyCacheHandle(Shared cache) noexcept { hold(std::move(cache)); }
    LazyCacheHandle(const LazyCacheHandle& other) {
        if (other.is_none()) {
            raw_.store(none_mark(), std::memory_order_relaxed);
        } else {
            hold(other.shared());
        }
    }
    // The moved-from handle is left with a cache of its own to be made.
    LazyCacheHandle(LazyCacheHandle&& other) noexcept
        : owner_(std::move(other.owner_)), raw_(other.raw_.load(std::memory_order_relaxed)) {
        other.raw_.store(nullptr, std::memory_order_relaxed);
    }
    LazyCacheHandle& operator=(const LazyCacheHandle& other) {
        if (this == &other) return *this;
        if (other.is_none()) {
            *this = nullptr;
        } else {
            hold(other.shared());
        }
        return *this;
    }
    LazyCacheHandle& operator=(LazyCacheHandle&& other) noexcept {
        if (this == &other) return *this;
        owner_ = std::move(other.owner_);
        raw_.store(other.raw_.load(std::memory_order_relaxed), std::memory_order_release);
        other.raw_.store(nullptr, std::memory_order_relaxed);
        return *this;
    }
    LazyCacheHandle& operator=(std::nullptr_t) noexcept {
        owner_.reset();
        raw_.store(none_mark(), std::memory_order_release);
        return *this;
    }
    LazyCacheHandle& operator=(Shared cache) noexcept {
        hold(std::move(cache));
        return *this;
    }

    // A fresh cache of its own, made on first use: what was cached before no longer answers.
    void renew() noexcept {
        owner_.reset();
        raw_.store(nullptr, std::memory_order_release);
    }

    // Gives the cache up when this handle is its only holder, leaving a fresh one to be made on the next use (what
    // was cached no longer answers); a shared or absent cache stays. For a record that only the calling thread
    // can reach while it is laid out: a parent that has recorded a child's size drops the child's empty caches,
    // which a long run of short siblings would otherwise hold for the whole of pagination.
    void drop_if_unshared() const noexcept {
        Locked* cache = raw_.load(std::memory_order_acquire);
        if (cache == nullptr || cache == none_mark() || owner_.use_count() != 1) return;
        raw_.store(nullptr, std::memory_order_release);
        owner_.reset();
    }

    // Whether the handle has a cache (made already or still to be made).
    explicit operator bool() const { return !is_none(); }
    // The cache, made now when this is its first use; null when the handle has none.
    Locked* get() const {
        Locked* cache = raw_.load(std::memory_order_acquire);
        if (cache == none_mark()) return nullptr;
        return cache != nullptr ? cache : make();
    }
    // The cache when it was made already, else null: for work that has nothing to do on an unused cache.
    Locked* made() const {
        Locked* cache = raw_.load(std::memory_order_acquire);
        return cache == none_mark() ? nullptr : cache;
    }
    // The cache, which the handle must have.
    Locked* operator->() const {
        Locked* cache = get();
        QW_CHECK(cache != nullptr);
        return cache;
    }
    Locked& operator*() const { return *operator->(); }
    // The shared cache, made now when this is its first use; null when the handle has none.
    const Shared& shared() const {
        static const Shared kNone;
        if (get() == nullptr) return kNone;
        return owner_;
    }
    operator const Shared&() const { return shared(); }

    // Two handles are equal when they share one cache (making each one's first) or both have none.
    friend bool operator==(const LazyCacheHandle& a, const LazyCacheHandle& b) { return a.get() == b.get(); }
    friend bool operator==(const LazyCacheHandle& a, const Shared& b) { return a.get() == b.get(); }
    friend bool operator==(const LazyCacheHandle& a, std::nullptr_t) { return a.is_none(); }

private:
    // The address that marks "no cache" in raw_: never dereferenced, never owned.
    static Locked* none_mark() {
        static Locked mark;
        return &mark;
    }
    bool is_none() const { return raw_.load(std::memory_order_relaxed) == none_mark(); }
    // Only while nobody else uses this handle (a record being built or assigned).
    void hold(Shared cache) noexcept {
        owner_ = std::move(cache);
        raw_.store(owner_ ? owner_.get() : none_mark(), std::memory_order_release);
    }
    Locked* make() const {
        // One lock for every handle of a kind: a cache is made once per record, and two threads may reach a
        // shared record's first use together.
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        if (Locked* cache = raw_.load(std::memory_order_acquire)) return cache;
        owner_ = std::make_shared<Locked>();
        raw_.store(owner_.get(), std::memory_order_release);
        return owner_.get();
    }

    // Written once, before raw_ publishes it (or while the record is not shared).
    mutable Shared owner_;
    // Null while the cache is still to be made; none_mark() when the handle has no cache.
    mutable std::atomic<Locked*> raw_{nullptr};
};

}  // namespace quirewell::flowable
