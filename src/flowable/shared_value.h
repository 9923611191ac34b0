#pragma once

// SharedValue<T, Default>: a value of T in the room of one pointer, for the style records that thousands of boxes
// and paragraphs of a long document hold with one of a few values. The value lives in an immutable record that
// equal values share: the default value (Default()) is one record for the process, and a value equal to one of the
// last few a thread made is that record again (story building assigns the values of one style to box after box,
// so a handful catches them, at a few comparisons a value).
//
// Read through get(), the conversion to const T& or ->; assigned from a T. edit() gives the value a record of its
// own first when another value shares it (copy on write), so changing a copy never changes another holder's
// value. The hold counts are atomic: holders of one record may be copied and released on any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quirewell::flowable {

template <typename T, const T& (*Default)()>
class SharedValue {
public:
    SharedValue() noexcept : node_(default_node()) {}
    SharedValue(const T& value) : node_(share(value)) {}  // NOLINT: assigned where a T was
    SharedValue(const SharedValue& other) noexcept : node_(other.node_) { acquire(node_); }
    // A move shares the record instead of taking it: a value moved from (a container moved from) still reads as
    // it did.
    SharedValue(SharedValue&& other) noexcept : SharedValue(std::as_const(other)) {}
    ~SharedValue() { release(node_); }
    SharedValue& operator=(const SharedValue& other) noexcept {
        Node* const held = other.node_;
        acquire(held);
        release(node_);
        node_ = held;
        return *this;
    }
    SharedValue& operator=(SharedValue&& other) noexcept { return *this = std::as_const(other); }
    SharedValue& operator=(const T& value) {
        Node* const made = share(value);
        release(node_);
        node_ = made;
        return *this;
    }

    const T& get() const { return node_->value; }
    operator const T&() const { return node_->value; }  // NOLINT: read where a T was
    const T* operator->() const { return &node_->value; }
    // Whether the value is the default's own record (never written), so reads of it may be answered ahead.
    bool is_default() const noexcept { return node_ == default_node(); }
    // The value to change in place: the record is made this value's own first when it is shared.
    T& edit() {
        if (node_ == default_node() || node_->holders.load(std::memory_order_acquire) != 1) {
            Node* const copy = new Node(node_->value);
            release(node_);
            node_ = copy;
        }
        return node_->value;
    }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.node_ == b.node_ || a.node_->value == b.node_->value;
    }
    friend bool operator==(const SharedValue& a, const T& b) { return a.node_->value == b; }

private:
    struct Node {
        explicit Node(const T& v) : value(v) {}
        std::atomic<std::uint32_t> holders{1};
        T value;
    };
    // The record of the default: never counted, never freed, never written. Made once and kept for the process:
    // values may be released from static destructors of any order.
    static Node* default_node() {
        static Node* const node = new Node(Default());
        return node;
    }
    static void acquire(Node* node) {
        if (node != default_node()) node->holders.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Node* node) {
        if (node != default_node() && node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node;
    }
    // A record holding `value` with one hold for the caller: the default record, a recent one of this thread
    // holding an equal value, or a new one (which then replaces the oldest recent one).
    static Node* share(const T& value) {
        if (value == default_node()->value) return default_node();
        struct Recent {
            std::array<Node*, 4> nodes{};
            std::size_t next = 0;
            ~Recent() {
                for (Node* node : nodes)
                    if (node != nullptr) release(node);
            }
        };
        thread_local Recent recent;
        for (Node* node : recent.nodes) {
            if (node != nullptr && node->value == value) {
                acquire(node);
                return node;
            }
        }
        Node* const made = new Node(value);
        Node*& slot = recent.nodes[recent.next];
        recent.next = (recent.next + 1) % recent.nodes.size();
        if (slot != nullptr) release(slot);
        acquire(made);  // the hold of the recent list
        slot = made;
        return made;
    }

    Node* node_;
};

}  // namespace quirewell::flowable
