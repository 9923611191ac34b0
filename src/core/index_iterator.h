#pragma once

// IndexIterator<Owner, Value>: a random-access iterator over a container that is read by position
// (`owner[at]`) because its elements do not stand in one array: commands kept in fixed blocks, a list of a few
// elements of its own before a run it shares with other lists. It holds the container and a position, so it stays
// valid while the container lives and the position is below its size.

#include <compare>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace quirewell::core {

template <class Owner, class Value>
class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_const_t<Value>;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    IndexIterator() = default;
    IndexIterator(Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
    // An iterator over a mutable container converts to the one over the same container read only.
    template <class OtherOwner, class OtherValue>
        requires(!std::is_const_v<OtherOwner> && std::is_same_v<const OtherOwner, Owner> &&
                 std::is_same_v<const OtherValue, Value>)
    IndexIterator(const IndexIterator<OtherOwner, OtherValue>& other)  // NOLINT: iterator to const
        : owner_(other.owner_), at_(other.at_) {}

    reference operator*() const { return (*owner_)[at_]; }
    pointer operator->() const { return &(*owner_)[at_]; }
    reference operator[](difference_type n) const { return (*owner_)[std::size_t(difference_type(at_) + n)]; }
    IndexIterator& operator++() { return ++at_, *this; }
    IndexIterator operator++(int) { return IndexIterator(owner_, at_++); }
    IndexIterator& operator--() { return --at_, *this; }
    IndexIterator operator--(int) { return IndexIterator(owner_, at_--); }
    IndexIterator& operator+=(difference_type n) { return at_ = std::size_t(difference_type(at_) + n), *this; }
    IndexIterator& operator-=(difference_type n) { return *this += -n; }
    friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return difference_type(a.at_) - difference_type(b.at_);
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a.at_ <=> b.at_; }

private:
    template <class, class>
    friend class IndexIterator;
    Owner* owner_ = nullptr;
    std::size_t at_ = 0;
};

}  // namespace quirewell::core
