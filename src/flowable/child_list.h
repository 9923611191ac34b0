#pragma once

// ChildList: a block box's children, in order. It reads like a vector of child pointers, and it can also give up
// its first children in time proportional to how many it gives up: pagination cuts a long box on every page and
// the rest keeps the box's own list minus the children the page took, so dropping them must not move every child
// still to come (a box of a million paragraphs would move half a million pointers a page). The dropped slots stay
// at the front of the storage until they outnumber the children held, and are then cleared out in one move, so the
// storage stays within twice the children held and each child is moved a bounded number of times in all.

#include <cstddef>
#include <iterator>
#include <span>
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

    ChildList() = default;
    ChildList(std::vector<FlowablePtr> items) noexcept : items_(std::move(items)) {}
    ChildList(ChildList&& other) noexcept : items_(std::move(other.items_)), start_(std::exchange(other.start_, 0)) {
        other.items_.clear();
    }
    ChildList& operator=(ChildList&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            start_ = std::exchange(other.start_, 0);
            other.items_.clear();
        }
        return *this;
    }
    ChildList& operator=(std::vector<FlowablePtr> items) noexcept {
        items_ = std::move(items);
        start_ = 0;
        return *this;
    }
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    std::size_t size() const { return items_.size() - start_; }
    bool empty() const { return items_.size() == start_; }
    FlowablePtr& operator[](std::size_t i) { return items_[start_ + i]; }
    const FlowablePtr& operator[](std::size_t i) const { return items_[start_ + i]; }
    FlowablePtr& at(std::size_t i) { return items_.at(start_ + i); }
    const FlowablePtr& at(std::size_t i) const { return items_.at(start_ + i); }
    FlowablePtr& front() { return items_[start_]; }
    const FlowablePtr& front() const { return items_[start_]; }
    FlowablePtr& back() { return items_.back(); }
    const FlowablePtr& back() const { return items_.back(); }
    FlowablePtr* data() { return items_.data() + start_; }
    const FlowablePtr* data() const { return items_.data() + start_; }
    iterator begin() { return data(); }
    iterator end() { return items_.data() + items_.size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return items_.data() + items_.size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    operator std::span<const FlowablePtr>() const { return {data(), size()}; }
    operator std::span<FlowablePtr>() { return {data(), size()}; }

    void push_back(FlowablePtr child) { items_.push_back(std::move(child)); }
    // Room for `count` children in all without another allocation.
    void reserve(std::size_t count) {
        if (items_.capacity() - start_ >= count) return;
        compact();
        items_.reserve(count);
    }
    void clear() {
        items_.clear();
        start_ = 0;
    }
    // Keeps the first `count` children (count <= size()).
    void truncate(std::size_t count) { items_.resize(start_ + count); }
    // Gives up the first `count` children (count <= size()), destroying any a caller has not taken.
    void drop_front(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) items_[start_ + i].reset();
        start_ += count;
        if (start_ > size()) compact();
    }
    // How many dropped slots the storage still holds in front of the first child (for tests).
    std::size_t dropped_slots() const { return start_; }

private:
    void compact() {
        if (start_ == 0) return;
        items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
    }

    std::vector<FlowablePtr> items_;
    std::size_t start_ = 0;
};

}  // namespace quirewell::flowable
