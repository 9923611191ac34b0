#pragma once

// SmallList: a list whose first N elements sit in the object itself, the rest (and then all of them) on the heap.
// The float paths make a few short lists per box on every layout, draw and cut (the floats beside a shelf's
// line, the decisions on a box's floats): a box that holds one or two floats, as every level of a nested chain
// does, then allocates nothing for them. T must be default-constructible and movable; an element given up by
// pop_back or clear is reset to T{} so that what it owned is freed at once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quirewell::flowable {

template <typename T, std::size_t N>
class SmallList {
public:
    std::size_t size() const { return spilled_ ? heap_.size() : count_; }
    bool empty() const { return size() == 0; }
    T* begin() { return spilled_ ? heap_.data() : slots_.data(); }
    T* end() { return begin() + size(); }
    const T* begin() const { return spilled_ ? heap_.data() : slots_.data(); }
    const T* end() const { return begin() + size(); }
    T& operator[](std::size_t i) { return begin()[i]; }
    const T& operator[](std::size_t i) const { return begin()[i]; }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    T& back() { return end()[-1]; }
    const T& back() const { return end()[-1]; }

    T* data() { return begin(); }
    const T* data() const { return begin(); }

    void push_back(T value) {
        if (!spilled_ && count_ < N) {
            slots_[count_++] = std::move(value);
            return;
        }
        if (!spilled_) spill(2 * N);
        heap_.push_back(std::move(value));
    }
    // Room for `n` elements: the list moves to the heap when they would not fit in the object.
    void reserve(std::size_t n) {
        if (n <= N && !spilled_) return;
        spill(n);
        heap_.reserve(n);
    }
    // `n` elements, new ones T{}.
    void resize(std::size_t n) {
        if (!spilled_ && n <= N) {
            while (count_ < n) slots_[count_++] = T{};
            while (count_ > n) slots_[--count_] = T{};
            return;
        }
        spill(n);
        heap_.resize(n);
    }
    // Adds [first, last) at the end, in order.
    template <typename It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }
    void pop_back() {
        if (spilled_) {
            heap_.pop_back();
        } else {
            slots_[--count_] = T{};
        }
    }
    void clear() {
        if (spilled_) {
            heap_.clear();
        } else {
            while (count_ > 0) slots_[--count_] = T{};
        }
    }
    // Drops the elements `gone` says are gone, keeping the order of the others; `gone` sees each element once,
    // in order (as with std::erase_if).
    template <typename Gone>
    void erase_if(Gone gone) {
        if (spilled_) {
            std::erase_if(heap_, gone);
            return;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (gone(std::as_const(slots_[i]))) continue;
            if (kept != i) slots_[kept] = std::move(slots_[i]);
            ++kept;
        }
        while (count_ > kept) slots_[--count_] = T{};
    }

    friend bool operator==(const SmallList& a, const SmallList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Moves the elements to the heap (once there, they stay), with room for at least `capacity`.
    void spill(std::size_t capacity) {
        if (spilled_) return;
        heap_.reserve(capacity > count_ ? capacity : count_);
        for (std::size_t i = 0; i < count_; ++i) heap_.push_back(std::exchange(slots_[i], T{}));
        count_ = 0;
        spilled_ = true;
    }

    std::array<T, N> slots_{};
    std::size_t count_ = 0;  // elements in slots_ while not spilled
    bool spilled_ = false;   // once on the heap, the elements stay there
    std::vector<T> heap_;
};

// PrefixSharedList: a short list of plain values held in place, a longer one in storage that its copies share
// (copy on write), and which the first elements of another list can share too instead of being copied. A long box
// of floats is cut on every page, and the layout of each rest holds lists that are a prefix of its box's lists
// (the positions of its floats, 0 to n - 1, and their flags): shared, a page costs no pass over the floats still
// ahead. Reading never copies; a write to storage another list holds first copies the elements. Smaller than a
// SmallList of the same room (every container layout holds two).
template <typename T, std::size_t N>
class PrefixSharedList {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as plain values");

public:
    PrefixSharedList() = default;
    PrefixSharedList(const PrefixSharedList&) = default;
    PrefixSharedList& operator=(const PrefixSharedList&) = default;
    PrefixSharedList(PrefixSharedList&& other) noexcept { take(other); }
    PrefixSharedList& operator=(PrefixSharedList&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T* begin() const { return heap_ ? heap_.get() : slots_.data(); }
    const T* end() const { return begin() + count_; }
    const T* data() const { return begin(); }
    const T& operator[](std::size_t i) const { return begin()[i]; }
    const T& front() const { return *begin(); }
    const T& back() const { return end()[-1]; }
    // Writable access: elements in storage another list holds are copied first.
    T* data() { return heap_ ? writable(count_) : slots_.data(); }

    void push_back(T value) {
        if (!heap_ && count_ < N) {
            slots_[count_++] = value;
            return;
        }
        writable(std::size_t(count_) + 1)[count_] = value;
        ++count_;
    }
    // Room for `n` elements: the list moves to the heap when they would not fit in the object.
    void reserve(std::size_t n) {
        if (n > N || heap_) writable(n);
    }
    // `n` elements, new ones T{}.
    void resize(std::size_t n) {
        T* to = !heap_ && n <= N ? slots_.data() : writable(n);
        for (std::size_t i = count_; i < n; ++i) to[i] = T{};
        count_ = std::uint32_t(n);
    }
    // Adds [first, last) at the end, in order.
    template <typename It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }
    // Becomes the first `count` elements of `other` (count <= other.size()): sharing its storage when it has some.
    void assign_prefix(const PrefixSharedList& other, std::size_t count) {
        if (other.heap_ && count > N) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            count_ = std::uint32_t(count);
            return;
        }
        PrefixSharedList copy;
        copy.reserve(count);
        copy.append(other.begin(), other.begin() + std::ptrdiff_t(count));
        *this = std::move(copy);
    }

    friend bool operator==(const PrefixSharedList& a, const PrefixSharedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // The elements in heap storage of this list's own, with room for `capacity`.
    T* writable(std::size_t capacity) {
        capacity = std::max<std::size_t>(capacity, count_);
        if (heap_ && heap_.use_count() == 1 && capacity <= capacity_) return heap_.get();
        const std::size_t room = std::max<std::size_t>({capacity, 2 * std::size_t(capacity_), 2 * N});
        std::shared_ptr<T[]> fresh = std::make_shared<T[]>(room);
        std::copy(begin(), end(), fresh.get());
        heap_ = std::move(fresh);
        capacity_ = std::uint32_t(room);
        return heap_.get();
    }
    void take(PrefixSharedList& other) {
        slots_ = other.slots_;
        count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        heap_ = std::move(other.heap_);
        other.heap_.reset();
    }

    std::array<T, N> slots_{};
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;  // of *heap_
    std::shared_ptr<T[]> heap_;
};

}  // namespace quirewell::flowable
