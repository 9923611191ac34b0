#pragma once

// SmallList: a list whose first N elements sit in the object itself, the rest (and then all of them) on the heap.
// The float paths make a few short lists per box on every layout, draw and cut (the floats beside a shelf's
// line, the decisions on a box's floats): a box that holds one or two floats, as every level of a nested chain
// does, then allocates nothing for them. T must be default-constructible and movable; an element given up by
// pop_back or clear is reset to T{} so that what it owned is freed at once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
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

// PrefixSharedList: a SmallList that can hand its elements to storage shared with its copies, and take the
// first elements of another list by sharing that storage instead of copying them. A long box of floats is cut
// on every page, and the layout of each rest holds lists that are a prefix of its box's lists (the positions of
// its floats, 0 to n - 1, and their flags): shared, a page costs no pass over the floats still ahead. Reading
// never copies; a write to a shared list first copies its elements into a list of its own.
template <typename T, std::size_t N>
class PrefixSharedList {
public:
    std::size_t size() const { return shared_ ? count_ : own_.size(); }
    bool empty() const { return size() == 0; }
    const T* begin() const { return shared_ ? shared_->data() : own_.begin(); }
    const T* end() const { return begin() + size(); }
    const T* data() const { return begin(); }
    const T& operator[](std::size_t i) const { return begin()[i]; }
    const T& front() const { return *begin(); }
    const T& back() const { return end()[-1]; }
    // Writable access: a shared list gets elements of its own first.
    T* data() { return own().data(); }

    void push_back(T value) { own().push_back(std::move(value)); }
    void reserve(std::size_t n) { own().reserve(n); }
    void resize(std::size_t n) { own().resize(n); }
    template <typename It>
    void append(It first, It last) { own().append(first, last); }

    // Moves the elements to storage that copies of this list and prefixes taken from it share (once, for a
    // list longer than its in-place room; a shorter one stays in place).
    void share() {
        if (shared_ || own_.size() <= N) return;
        shared_ = std::make_shared<const std::vector<T>>(own_.begin(), own_.end());
        count_ = own_.size();
        own_ = SmallList<T, N>{};
    }
    // Becomes the first `count` elements of `other` (count <= other.size()): shared with it when its elements
    // are shared, else copied.
    void assign_prefix(const PrefixSharedList& other, std::size_t count) {
        if (other.shared_ && count > N) {
            own_ = SmallList<T, N>{};
            shared_ = other.shared_;
            count_ = count;
            return;
        }
        SmallList<T, N> copy;
        copy.reserve(count);
        copy.append(other.begin(), other.begin() + count);
        own_ = std::move(copy);
        shared_.reset();
        count_ = 0;
    }
    // Whether the elements sit in shared storage (for tests).
    bool is_shared() const { return shared_ != nullptr; }

    friend bool operator==(const PrefixSharedList& a, const PrefixSharedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    SmallList<T, N>& own() {
        if (shared_) {
            SmallList<T, N> copy;
            copy.reserve(count_);
            copy.append(shared_->begin(), shared_->begin() + std::ptrdiff_t(count_));
            own_ = std::move(copy);
            shared_.reset();
            count_ = 0;
        }
        return own_;
    }

    SmallList<T, N> own_;
    std::shared_ptr<const std::vector<T>> shared_;
    std::size_t count_ = 0;  // elements of *shared_ this list holds while shared
};

}  // namespace quirewell::flowable
