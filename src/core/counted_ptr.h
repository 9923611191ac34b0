#pragma once

// CountedPtr<T>: a shared, reference-counted record held through one pointer (8 bytes, where std::shared_ptr
// takes 16), for the records that a layout record holds once per box or paragraph: a paragraph's optional shared
// records that nearly every paragraph leaves empty (first-line style, float bands, placed pieces, style answers,
// the rare text facts) and its text style, a box's painting record. At a million paragraphs the second words
// were tens of megabytes. The count sits in the record's own allocation, made by make().
//
// Null by default. Copies share the record (an atomic count, released by the last holder). There is no weak
// form and no aliasing: a record is made by make() and lives as long as one holder holds it. `T` may be const
// (the usual form: the record never changes once built) or not (the holder checks unique() before changing it).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quirewell::core {

// The record and its count, one allocation; CountedPtr<V> and CountedPtr<const V> hold the same node type.
template <typename Value>
struct CountedNode {
    template <typename... Args>
    explicit CountedNode(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<std::uint32_t> holders{1};
    Value value;
};

template <typename T>
class CountedPtr {
    using Node = CountedNode<std::remove_const_t<T>>;
    template <typename>
    friend class CountedPtr;

public:
    CountedPtr() noexcept = default;
    CountedPtr(std::nullptr_t) noexcept {}  // NOLINT: assigned and compared where a null shared_ptr was
    // A record built as a changeable value, frozen by moving it into a holder of the const form.
    template <typename U, typename = std::enable_if_t<std::is_same_v<const U, T> && !std::is_const_v<U>>>
    CountedPtr(CountedPtr<U>&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}  // NOLINT
    template <typename U, typename = std::enable_if_t<std::is_same_v<const U, T> && !std::is_const_v<U>>>
    CountedPtr(const CountedPtr<U>& other) noexcept : node_(other.node_) {  // NOLINT
        acquire();
    }
    CountedPtr(const CountedPtr& other) noexcept : node_(other.node_) { acquire(); }
    CountedPtr(CountedPtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    ~CountedPtr() { release(); }
    CountedPtr& operator=(const CountedPtr& other) noexcept {
        Node* const held = other.node_;
        if (held != nullptr) held->holders.fetch_add(1, std::memory_order_relaxed);
        release();
        node_ = held;
        return *this;
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept {
        if (this != &other) {
            release();
            node_ = std::exchange(other.node_, nullptr);
        }
        return *this;
    }
    CountedPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // A new record built from `args`, with this holder its only one. Throws what the allocation or T throws.
    template <typename... Args>
    static CountedPtr make(Args&&... args) {
        CountedPtr out;
        out.node_ = new Node(std::forward<Args>(args)...);
        return out;
    }

    T* get() const noexcept { return node_ != nullptr ? &node_->value : nullptr; }
    T& operator*() const noexcept { return node_->value; }
    T* operator->() const noexcept { return &node_->value; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    void reset() noexcept {
        release();
        node_ = nullptr;
    }
    // True when this holder holds a record no other holder shares.
    bool unique() const noexcept {
        return node_ != nullptr && node_->holders.load(std::memory_order_acquire) == 1;
    }

    friend bool operator==(const CountedPtr& a, const CountedPtr& b) noexcept { return a.node_ == b.node_; }
    friend bool operator==(const CountedPtr& a, std::nullptr_t) noexcept { return a.node_ == nullptr; }

private:
    void acquire() noexcept {
        if (node_ != nullptr) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (node_ != nullptr && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    }
    Node* node_ = nullptr;
};

}  // namespace quirewell::core
