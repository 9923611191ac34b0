#pragma once

// ChildList: a block box's children, in order. It reads like a vector of child pointers, and it can also give up
// its first children in time proportional to how many it gives up: pagination cuts a long box on every page and
// the rest keeps the box's own list minus the children the page took, so dropping them must not move every child
// still to come (a box of a million paragraphs would move half a million pointers a page). The dropped slots stay
// at the front of the storage until they outnumber the children held, and are then cleared out in one move, so the
// storage stays within twice the children held and each child is moved a bounded number of times in all. A list of
// one child holds it in place, without storage of its own.

#include <cstddef>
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

    ChildList() = default;
    ChildList(std::vector<FlowablePtr> items) noexcept { assign(std::move(items)); }
    ChildList(ChildList&& other) noexcept
        : items_(std::move(other.items_)), one_(std::move(other.one_)), start_(std::exchange(other.start_, 0)) {
        other.items_.clear();
    }
    ChildList& operator=(ChildList&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            one_ = std::move(other.one_);
            start_ = std::exchange(other.start_, 0);
            other.items_.clear();
        }
        return *this;
    }
    ChildList& operator=(std::vector<FlowablePtr> items) noexcept {
        assign(std::move(items));
        return *this;
    }
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    std::size_t size() const { return single() ? 1 : items_.size() - start_; }
    bool empty() const { return !single() && items_.size() == start_; }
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
    FlowablePtr* data() { return single() ? &one_ : items_.data() + start_; }
    const FlowablePtr* data() const { return single() ? &one_ : items_.data() + start_; }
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
        } else if (items_.capacity() == 0) {  // the first child of a list without storage: the slot holds it
            one_ = std::move(child);
            start_ = kSingle;
            return;
        }
        items_.push_back(std::move(child));
    }
    // Room for `count` children in all without another allocation.
    void reserve(std::size_t count) {
        if (single()) {
            if (count > 1) spill(count);
            return;
        }
        if (items_.capacity() - start_ >= count || (count <= 1 && items_.capacity() == 0)) return;
        compact();
        items_.reserve(count);
    }
    void clear() {
        items_.clear();
        one_.reset();
        start_ = 0;
    }
    // Keeps the first `count` children (count <= size()).
    void truncate(std::size_t count) {
        if (single()) {
            if (count == 0) clear();
            return;
        }
        items_.resize(start_ + count);
    }
    // Gives up the first `count` children (count <= size()), destroying any a caller has not taken.
    void drop_front(std::size_t count) {
        if (single()) {
            if (count == 1) clear();
            return;
        }
        for (std::size_t i = 0; i < count; ++i) items_[start_ + i].reset();
        start_ += count;
        if (start_ > size()) compact();
    }
    // How many dropped slots the storage still holds in front of the first child (for tests).
    std::size_t dropped_slots() const { return single() ? 0 : start_; }

private:
    // A list of one child keeps it in `one_`, without storage of its own (most boxes hold one child: a paragraph's
    // line box), and says so by this start.
    static constexpr std::size_t kSingle = ~std::size_t{0};
    bool single() const { return start_ == kSingle; }
    void assign(std::vector<FlowablePtr> items) noexcept {
        one_.reset();
        start_ = 0;
        if (items.size() == 1) {
            one_ = std::move(items.front());
            start_ = kSingle;
            items_ = std::vector<FlowablePtr>();
        } else {
            items_ = std::move(items);
        }
    }
    // Moves the one child into storage for `count` children.
    void spill(std::size_t count) {
        items_.reserve(count);
        items_.push_back(std::move(one_));
        start_ = 0;
    }
    void check_index(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("ChildList::at");
    }
    void compact() {
        if (start_ == 0) return;
        items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
    }

    std::vector<FlowablePtr> items_;
    FlowablePtr one_;
    std::size_t start_ = 0;  // dropped slots in front of the first child, or kSingle
};

}  // namespace quirewell::flowable
