#pragma once

// The handle through which a record holds a cache it shares with its copies: a box its layout cache, a paragraph
// text its width and line caches. Most records of a long document are built long before they are measured, and a
// story of many short paragraphs held empty caches (hundreds of bytes each) for its whole build: the handle makes
// its cache on first use instead. A handle is in one of three states: a cache of its own still to be made (the
// default), a cache made or shared, or no cache at all (a word of inline text keeps no line cache: see
// line_layout.cpp). A copy shares the original's cache, made first when it had none yet, so copies answer from one
// cache as they always have.
//
// The handle is one pointer: to a small record that the handles sharing the cache count and that holds the cache's
// shared pointer. A cache the handle makes is made in one block with its record (as make_shared makes a cache with
// its count), so a handle costs no allocation more than before. A box and a paragraph text hold three handles
// between them, and a long story of short paragraphs holds them all while it is built.

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    LazyCacheHandle(std::nullptr_t) noexcept : node_(none_mark()) {}
    // Holds `cache`; a null one means no cache.
    LazyCacheHandle(Shared cache) : node_(node_for(std::move(cache))) {}
    LazyCacheHandle(const LazyCacheHandle& other) : node_(other.shared_node()) {}
    // The moved-from handle is left with a cache of its own to be made.
    LazyCacheHandle(LazyCacheHandle&& other) noexcept : node_(other.node_.load(std::memory_order_relaxed)) {
        other.node_.store(nullptr, std::memory_order_relaxed);
    }
    ~LazyCacheHandle() { release(node_.load(std::memory_order_relaxed)); }

    LazyCacheHandle& operator=(const LazyCacheHandle& other) {
        if (this == &other) return *this;
        replace(other.shared_node());
        return *this;
    }
    LazyCacheHandle& operator=(LazyCacheHandle&& other) noexcept {
        if (this == &other) return *this;
        Node* const taken = other.node_.load(std::memory_order_relaxed);
        other.node_.store(nullptr, std::memory_order_relaxed);
        replace(taken);
        return *this;
    }
    LazyCacheHandle& operator=(std::nullptr_t) noexcept {
        replace(none_mark());
        return *this;
    }
    LazyCacheHandle& operator=(Shared cache) {
        replace(node_for(std::move(cache)));
        return *this;
    }

    // A fresh cache of its own, made on first use: what was cached before no longer answers.
    void renew() noexcept { replace(nullptr); }
    // renew() for a record that only the calling thread can reach: a cache made already that no other handle or
    // holder shares is made fresh where it stands instead of being freed for a new one to be made on the next use
    // (a box cut on every page becomes its own rest, each time with a fresh cache).
    void renew_in_place() noexcept {
        Node* const node = node_.load(std::memory_order_acquire);
        if (node == nullptr || node == none_mark() || node->holders.load(std::memory_order_acquire) != 1 ||
            node->cache.use_count() != 1) {
            renew();
            return;
        }
        Locked* const cache = node->cache.get();
        std::destroy_at(cache);
        std::construct_at(cache);
    }
    // Gives the cache up when this handle is its only holder, leaving a fresh one to be made on the next use (what
    // was cached no longer answers); a shared or absent cache stays. For a record that only the calling thread
    // can reach while it is laid out: a parent that has recorded a child's size drops the child's empty caches,
    // which a long run of short siblings would otherwise hold for the whole of pagination.
    void drop_if_unshared() const noexcept {
        Node* const node = node_.load(std::memory_order_acquire);
        if (node == nullptr || node == none_mark()) return;
        if (node->holders.load(std::memory_order_acquire) != 1 || node->cache.use_count() != 1) return;
        node_.store(nullptr, std::memory_order_release);
        release(node);
    }

    // Whether the handle has a cache (made already or still to be made).
    explicit operator bool() const { return !is_none(); }
    // The cache, made now when this is its first use; null when the handle has none.
    Locked* get() const {
        Node* const node = made_node();
        return node != nullptr ? node->cache.get() : nullptr;
    }
    // The cache when it was made already, else null: for work that has nothing to do on an unused cache.
    Locked* made() const {
        Node* const node = node_.load(std::memory_order_acquire);
        return node == nullptr || node == none_mark() ? nullptr : node->cache.get();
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
        Node* const node = made_node();
        return node != nullptr ? node->cache : kNone;
    }
    operator const Shared&() const { return shared(); }

    // Two handles are equal when they share one cache (making each one's first) or both have none.
    friend bool operator==(const LazyCacheHandle& a, const LazyCacheHandle& b) { return a.get() == b.get(); }
    friend bool operator==(const LazyCacheHandle& a, const Shared& b) { return a.get() == b.get(); }
    friend bool operator==(const LazyCacheHandle& a, std::nullptr_t) { return a.is_none(); }

private:
    // The cache and the number of handles that hold it; the cache itself may also be held outside (shared()).
    // An embedded record lives in one block with the cache it made (Block): its `cache` points into that block and
    // keeps it, itself included, alive until the last handle lets go of it.
    struct Node {
        std::atomic<std::uint32_t> holders{1};
        bool embedded = false;
        Shared cache;
    };
    struct Block {
        Node node;
        Locked cache;
    };

    // The address that marks "no cache" in node_: never counted, never freed, never read through.
    static Node* none_mark() {
        static Node mark;
        return &mark;
    }
    static Node* node_for(Shared cache) { return cache ? new Node{{1}, false, std::move(cache)} : none_mark(); }
    static void release(Node* node) noexcept {
        if (node == nullptr || node == none_mark() || node->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if (!node->embedded) {
            delete node;
            return;
        }
        // The block's own hold, taken out: the block (this record in it) goes with it unless shared() was copied.
        const Shared last = std::move(node->cache);
    }
    bool is_none() const { return node_.load(std::memory_order_relaxed) == none_mark(); }
    // Only while nobody else uses this handle (a record being built or assigned): takes `node`, already counted.
    void replace(Node* node) noexcept {
        Node* const old = node_.exchange(node, std::memory_order_acq_rel);
        release(old);
    }
    // The record of the cache, made now when this is its first use; null when the handle has none.
    Node* made_node() const {
        Node* node = node_.load(std::memory_order_acquire);
        if (node == none_mark()) return nullptr;
        return node != nullptr ? node : make();
    }
    // A hold of this handle's record for a copy (made first when this is its first use), or the "no cache" mark.
    Node* shared_node() const {
        Node* const node = made_node();
        if (node == nullptr) return none_mark();
        node->holders.fetch_add(1, std::memory_order_relaxed);
        return node;
    }
    Node* make() const {
        // One lock for every handle of a kind: a cache is made once per record, and two threads may reach a
        // shared record's first use together.
        static std::mutex creation;
        std::lock_guard<std::mutex> lock(creation);
        if (Node* node = node_.load(std::memory_order_acquire)) return node;
        const std::shared_ptr<Block> block = std::make_shared<Block>();
        Node* const node = &block->node;
        node->embedded = true;
        node->cache = Shared(block, &block->cache);  // the block holds itself until release() takes this out
        node_.store(node, std::memory_order_release);
        return node;
    }

    // Null while the cache is still to be made; none_mark() when the handle has no cache. Written once from null
    // (make, under its lock, or while the record is not shared), and freely while nobody else uses the handle.
    mutable std::atomic<Node*> node_{nullptr};
};

}  // namespace quirewell::flowable
