#pragma once

// ChildList: a block box's children, in order. It reads like a vector of child pointers, and it can also give up
// its first children in time proportional to how many it gives up: pagination cuts a long box on every page and
// the rest keeps the box's own list minus the children the page took, so dropping them must not move every child
// still to come (a box of a million paragraphs would move half a million pointers a page). The dropped slots stay
// at the front of the storage until they outnumber the children held, and are then cleared out in one move, so the
// storage stays within twice the children held and each child is moved a bounded number of times in all. A list of
// one child holds it in place, without storage of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <iterator>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "flowable/flowable.h"

namespace quirewell::flowable {

class ChildList {
public:
    using value_type = FlowablePtr;
    using size_type = std::size_t;
    using iterator = FlowablePtr*;
    using const_iterator = const FlowablePtr*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ChildList() noexcept : buf_(nullptr) {}
    ChildList(std::vector<FlowablePtr> items) : buf_(nullptr) { assign(std::move(items)); }
    ChildList(ChildList&& other) noexcept : buf_(nullptr) { take(other); }
    ChildList& operator=(ChildList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ChildList& operator=(std::vector<FlowablePtr> items) {
        assign(std::move(items));
        return *this;
    }
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() { release(); }

    std::size_t size() const { return single() ? 1 : std::size_t(used_ - start_); }
    bool empty() const { return !single() && used_ == start_; }
    FlowablePtr& operator[](std::size_t i) { return data()[i]; }
    const FlowablePtr& operator[](std::size_t i) const { return data()[i]; }
    FlowablePtr& at(std::size_t i) {
        check_index(i);
        return data()[i];
    }
    const FlowablePtr& at(std::size_t i) const {
        check_index(i);
        return data()[i];
    }
    FlowablePtr& front() { return data()[0]; }
    const FlowablePtr& front() const { return data()[0]; }
    FlowablePtr& back() { return data()[size() - 1]; }
    const FlowablePtr& back() const { return data()[size() - 1]; }
    FlowablePtr* data() { return single() ? &one_ : buf_ + start_; }
    const FlowablePtr* data() const { return single() ? &one_ : buf_ + start_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    operator std::span<const FlowablePtr>() const { return {data(), size()}; }
    operator std::span<FlowablePtr>() { return {data(), size()}; }

    void push_back(FlowablePtr child) {
        if (single()) {
            spill(2);
        } else if (cap_ == 0) {  // the first child of a list without storage: the slot holds it
            become_single(std::move(child));
            return;
        }
        // Full: new storage of twice the children held (the dropped slots left behind), so that each push moves a
        // bounded number of children on average even when the list also drops its front.
        if (used_ == cap_) regrow(2 * size());
        buf_[used_++] = std::move(child);
    }
    // Room for `count` children in all without another allocation.
    void reserve(std::size_t count) {
        if (single()) {
            if (count > 1) spill(count);
            return;
        }
        if (cap_ - start_ >= count || (count <= 1 && cap_ == 0)) return;
        compact();
        if (count > cap_) regrow(count);
    }
    // Destroys every child; storage already made is kept for the children to come.
    void clear() {
        if (single()) {
            one_.~FlowablePtr();
            buf_ = nullptr;
            cap_ = 0;
            return;
        }
        for (std::uint32_t i = start_; i < used_; ++i) buf_[i].reset();
        used_ = 0;
        start_ = 0;
    }
    // Keeps the first `count` children (count <= size()).
    void truncate(std::size_t count) {
        if (single()) {
            if (count == 0) clear();
            return;
        }
        const std::uint32_t keep = start_ + std::uint32_t(count);
        for (std::uint32_t i = keep; i < used_; ++i) buf_[i].reset();
        used_ = keep;
    }
    // Gives up the first `count` children (count <= size()), destroying any a caller has not taken.
    void drop_front(std::size_t count) {
        if (single()) {
            if (count == 1) clear();
            return;
        }
        for (std::size_t i = 0; i < count; ++i) buf_[start_ + i].reset();
        start_ += std::uint32_t(count);
        if (start_ > size()) compact();
    }
    // How many dropped slots the storage still holds in front of the first child (for tests).
    std::size_t dropped_slots() const { return single() ? 0 : start_; }

private:
    // A list of one child keeps it in `one_`, without storage of its own (most boxes hold one child: a paragraph's
    // line box), and says so by this capacity. Any other list keeps its children in `buf_`: `used_` slots made,
    // of which the first `start_` were dropped (and are empty), in room for `cap_`. Three 32-bit counts beside
    // the pointer keep the list in 24 bytes (a vector and a count took 40), which every block box holds; a box
    // of 2^32 children would need far more memory than the render's bound allows.
    static constexpr std::uint32_t kSingle = ~std::uint32_t{0};
    bool single() const { return cap_ == kSingle; }
    void become_single(FlowablePtr child) {
        new (&one_) FlowablePtr(std::move(child));
        used_ = 0;
        start_ = 0;
        cap_ = kSingle;
    }
    // Destroys the children and frees the storage, leaving an empty list without storage.
    void release() noexcept {
        if (single()) one_.~FlowablePtr();
        else delete[] buf_;
        buf_ = nullptr;
        used_ = start_ = cap_ = 0;
    }
    // Takes `other`'s children and storage (this list holds none), leaving `other` empty without storage.
    void take(ChildList& other) noexcept {
        if (other.single()) {
            become_single(std::move(other.one_));
            other.release();
            return;
        }
        buf_ = std::exchange(other.buf_, nullptr);
        used_ = std::exchange(other.used_, 0);
        start_ = std::exchange(other.start_, 0);
        cap_ = std::exchange(other.cap_, 0);
    }
    void assign(std::vector<FlowablePtr> items) {
        release();
        if (items.size() == 1) {
            become_single(std::move(items.front()));
            return;
        }
        if (items.empty()) return;
        regrow(items.size());
        for (FlowablePtr& item : items) buf_[used_++] = std::move(item);
    }
    // Moves the one child into storage for `count` children.
    void spill(std::size_t count) {
        FlowablePtr child = std::move(one_);
        one_.~FlowablePtr();
        buf_ = nullptr;
        used_ = start_ = cap_ = 0;
        regrow(count);
        buf_[used_++] = std::move(child);
    }
    // Moves the children held into new storage of room for `count` (at least the children held, and at least 1).
    void regrow(std::size_t count) {
        if (count < 1) count = 1;
        if (count >= kSingle) throw std::length_error("ChildList: too many children");
        FlowablePtr* const grown = new FlowablePtr[count]();
        std::uint32_t n = 0;
        for (std::uint32_t i = start_; i < used_; ++i) grown[n++] = std::move(buf_[i]);
        delete[] buf_;
        buf_ = grown;
        used_ = n;
        start_ = 0;
        cap_ = std::uint32_t(count);
    }
    void check_index(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ChildList::at");
    }
    void compact() {
        if (start_ == 0) return;
        std::move(buf_ + start_, buf_ + used_, buf_);
        used_ -= start_;
        start_ = 0;
    }

    union {
        FlowablePtr one_;
        FlowablePtr* buf_;
    };
    std::uint32_t used_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t cap_ = 0;
};

}  // namespace quirewell::flowable
