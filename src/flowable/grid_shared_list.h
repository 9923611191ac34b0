#pragma once

// SharedList<T>: the items or row tracks of a flex or grid container, which the fragments cut from it share.
//
// A grid cut over many pages hands what is left to a new container on every page; copying every item and track
// still to come there made a long grid cost pages x items. A list is a few elements of its own (the parts of a
// row cut in two, which open a rest fragment) followed by a run of a store that lists sliced from one another
// share: a slice or a rest copies only the elements of its own that it keeps, never the shared run.
//
// Reading is a vector's (size, operator[], front, back, iteration in order). Changing an element goes through
// mutable_at or owned(), which first give the list a store of its own when the run is shared (a copy, made once:
// containers are changed only while they are built). The list is not synchronised: like the vector it replaces,
// it may be read from many threads and changed from one while no other reads it.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/index_iterator.h"
#include "core/result.h"

namespace quirewell::flowable {

template <class T>
class SharedList {
public:
    using const_iterator = core::IndexIterator<const SharedList, const T>;
    using value_type = T;
    using size_type = std::size_t;
    using iterator = const_iterator;

    SharedList() = default;
    // Takes the elements into a store of the list's own.
    SharedList(std::vector<T> elements)  // NOLINT: a list stands wherever a vector of its elements did
        : count_(elements.size()), store_(std::make_shared<std::vector<T>>(std::move(elements))) {}
    SharedList(std::initializer_list<T> elements) : SharedList(std::vector<T>(elements)) {}

    // `head`, then the elements [from, end) of `tail`, which the new list shares with it.
    static SharedList joined(std::vector<T> head, const SharedList& tail, std::size_t from) {
        SharedList out = tail.slice(from, tail.size());
        if (!head.empty()) {
            head.insert(head.end(), std::make_move_iterator(out.own_.begin()), std::make_move_iterator(out.own_.end()));
            out.own_ = std::move(head);
        }
        return out;
    }

    std::size_t size() const { return own_.size() + count_; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const {
        return i < own_.size() ? own_[i] : (*store_)[first_ + (i - own_.size())];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The elements [first, end) (both clamped to the size), sharing this list's store.
    SharedList slice(std::size_t first, std::size_t end) const {
        end = std::min(end, size());
        first = std::min(first, end);
        SharedList out;
        if (first < own_.size())
            out.own_.assign(own_.begin() + std::ptrdiff_t(first),
                            own_.begin() + std::ptrdiff_t(std::min(end, own_.size())));
        const std::size_t shared_first = std::max(first, own_.size()) - own_.size();
        const std::size_t shared_end = end > own_.size() ? end - own_.size() : 0;
        if (shared_end > shared_first) {
            out.store_ = store_;
            out.first_ = first_ + shared_first;
            out.count_ = shared_end - shared_first;
        }
        return out;
    }

    // Every element in one vector the list alone holds (copied out of a shared store first), to change elements
    // in place; the vector's length must not change.
    std::vector<T>& owned() {
        if (!own_.empty() || !store_ || store_.use_count() != 1 || first_ != 0 || count_ != store_->size()) {
            std::vector<T> all;
            all.reserve(size());
            for (std::size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
            *this = SharedList(std::move(all));
        }
        return *store_;
    }
    T& mutable_at(std::size_t i) {
        QW_CHECK(i < size());
        return owned()[i];
    }
    void push_back(T element) {
        if (count_ > 0) {
            std::vector<T> all;
            all.reserve(size() + 1);
            for (std::size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
            own_ = std::move(all);
            store_.reset();
            first_ = 0;
            count_ = 0;
        }
        own_.push_back(std::move(element));
    }
    void clear() { *this = SharedList(); }

    // The list as its own first elements, then the run [store_first(), store_first() + store_count()) of a store
    // it may share with other lists (null when it has none): an index kept over the store serves them all.
    std::size_t head_size() const { return own_.size(); }
    const std::shared_ptr<std::vector<T>>& store() const { return store_; }
    std::size_t store_first() const { return first_; }
    std::size_t store_count() const { return count_; }

private:
    std::vector<T> own_;  // the first elements, the list's own
    std::size_t first_ = 0;
    std::size_t count_ = 0;  // then store_[first_, first_ + count_)
    std::shared_ptr<std::vector<T>> store_;
};

}  // namespace quirewell::flowable
