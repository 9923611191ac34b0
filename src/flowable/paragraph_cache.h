#pragma once

// The handle through which a paragraph text holds its width and line caches. Most paragraphs of a long document
// are built long before they are measured, and a story of many short paragraphs held two empty caches per
// paragraph (over 200 bytes each) for its whole build: the handle makes its cache on first use instead. A handle
// is in one of three states: a cache of its own still to be made (the default), a cache made or shared, or no
// cache at all (a word of inline text keeps no line cache: see line_layout.cpp). A copy shares the original's
// cache, made first when it had none yet, so copies of a paragraph answer from one cache as they always have.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "core/locked_cache.h"
#include "core/result.h"

namespace quirewell::flowable {

template <typename Cache>
class ParagraphCacheHandle {
public:
    using Locked = core::LockedCache<Cache>;
    using Shared = std::shared_ptr<Locked>;

    // A cache of its own, made on first use.
    ParagraphCacheHandle() = default;
    // No cache: get() is null and the handle tests false.
    ParagraphCacheHandle(std::nullptr_t) noexcept : raw_(none_mark()) {}
    // Holds `cache`; a null one means no cache.
    ParagraphCacheHandle(Shared cache) noexcept { hold(std::move(cache)); }
    ParagraphCacheHandle(const ParagraphCacheHandle& other) {
        if (other.is_none()) {
            raw_.store(none_mark(), std::memory_order_relaxed);
        } else {
            hold(other.shared());
        }
    }
    // The moved-from handle is left with a cache of its own to be made.
    ParagraphCacheHandle(ParagraphCacheHandle&& other) noexcept
        : owner_(std::move(other.owner_)), raw_(other.raw_.load(std::memory_order_relaxed)) {
        other.raw_.store(nullptr, std::memory_order_relaxed);
    }
    ParagraphCacheHandle& operator=(const ParagraphCacheHandle& other) {
        if (this == &other) return *this;
        if (other.is_none()) {
            *this = nullptr;
        } else {
            hold(other.shared());
        }
        return *this;
    }
    ParagraphCacheHandle& operator=(ParagraphCacheHandle&& other) noexcept {
        if (this == &other) return *this;
        owner_ = std::move(other.owner_);
        raw_.store(other.raw_.load(std::memory_order_relaxed), std::memory_order_release);
        other.raw_.store(nullptr, std::memory_order_relaxed);
        return *this;
    }
    ParagraphCacheHandle& operator=(std::nullptr_t) noexcept {
        owner_.reset();
        raw_.store(none_mark(), std::memory_order_release);
        return *this;
    }
    ParagraphCacheHandle& operator=(Shared cache) noexcept {
        hold(std::move(cache));
        return *this;
    }

    // A fresh cache of its own, made on first use: what was cached before no longer answers.
    void renew() noexcept {
        owner_.reset();
        raw_.store(nullptr, std::memory_order_release);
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
    // The shared cache, made now when this is its first use; null when the handle has none.
    const Shared& shared() const {
        static const Shared kNone;
        if (get() == nullptr) return kNone;
        return owner_;
    }
    operator const Shared&() const { return shared(); }

    // Two handles are equal when they share one cache (making each one's first) or both have none.
    friend bool operator==(const ParagraphCacheHandle& a, const ParagraphCacheHandle& b) { return a.get() == b.get(); }
    friend bool operator==(const ParagraphCacheHandle& a, const Shared& b) { return a.get() == b.get(); }
    friend bool operator==(const ParagraphCacheHandle& a, std::nullptr_t) { return a.is_none(); }

private:
    // The address that marks "no cache" in raw_: never dereferenced, never owned.
    static Locked* none_mark() {
        static Locked mark;
        return &mark;
    }
    bool is_none() const { return raw_.load(std::memory_order_relaxed) == none_mark(); }
    // Only while nobody else uses this handle (a paragraph being built or assigned).
    void hold(Shared cache) noexcept {
        owner_ = std::move(cache);
        raw_.store(owner_ ? owner_.get() : none_mark(), std::memory_order_release);
    }
    Locked* make() const {
        // One lock for every handle: a cache is made once per paragraph, and two threads may reach a shared
        // paragraph's first use together.
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        if (Locked* cache = raw_.load(std::memory_order_acquire)) return cache;
        owner_ = std::make_shared<Locked>();
        raw_.store(owner_.get(), std::memory_order_release);
        return owner_.get();
    }

    // Written once, before raw_ publishes it (or while the paragraph is not shared).
    mutable Shared owner_;
    // Null while the cache is still to be made; none_mark() when the handle has no cache.
    mutable std::atomic<Locked*> raw_{nullptr};
};

}  // namespace quirewell::flowable
