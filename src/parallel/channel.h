#pragma once

// Bounded first-in first-out channels between worker threads and the thread that writes their output in order.
// Many senders, one receiver. A sender that finds the channel full waits on a condition variable until the
// receiver takes an item (never spins); the receiver waits until an item arrives or every sender is gone.
// Dropping the receiver closes the channel for the senders, so nothing waits forever on a side that has left.
//
// The pipelines size their channel with pipeline_channel_capacity, so no more than 4 finished outputs per worker
// (and never more than 256) wait for the writing thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quirewell::parallel {

// min(4 x workers, 256); 1 when there are no workers (a batch with no records still gets a channel).
constexpr std::size_t pipeline_channel_capacity(std::size_t workers) {
    if (workers == 0) return 1;
    return workers > 64 ? 256 : std::min<std::size_t>(4 * workers, 256);
}

enum class SendStatus {
    Sent,     // the value is in the channel
    Full,     // try_send only: no room; the value was not taken
    Stopped,  // send_while only: the caller's condition ended the wait; the value was not taken
    Closed,   // the receiver is gone; the value was not taken
};

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;

// One sending end. Copies are further sending ends; the channel disconnects for the receiver when the last one
// is destroyed (after sending, or while unwinding).
template <typename T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            release();
            state_ = other.state_;
            add();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Puts the value in without waiting: Sent, Full or Closed. The value is moved from only when Sent.
    SendStatus try_send(T& value) {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::Closed;
        if (state_->queue.size() >= state_->capacity) return SendStatus::Full;
        state_->queue.push_back(std::move(value));
        state_->not_empty.notify_one();
        return SendStatus::Sent;
    }

    // Waits while the channel is full: Sent or Closed. The value is moved from only when Sent.
    SendStatus send(T& value) {
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
        if (!state_->receiver_alive) return SendStatus::Closed;
        state_->queue.push_back(std::move(value));
        state_->not_empty.notify_one();
        return SendStatus::Sent;
    }
    SendStatus send(T&& value) { return send(value); }

    // As send, but gives up with Stopped as soon as keep_waiting() is false (checked before the first wait and
    // whenever the sender wakes; it wakes when an item is taken and at least every `recheck` to see flags other
    // threads set without touching the channel).
    template <typename Pred>
    SendStatus send_while(T& value, Pred keep_waiting,
                          std::chrono::milliseconds recheck = std::chrono::milliseconds(2)) {
        std::unique_lock lock(state_->mutex);
        while (state_->receiver_alive && state_->queue.size() >= state_->capacity) {
            if (!keep_waiting()) return SendStatus::Stopped;
            state_->not_full.wait_for(lock, recheck);
        }
        if (!state_->receiver_alive) return SendStatus::Closed;
        state_->queue.push_back(std::move(value));
        state_->not_empty.notify_one();
        return SendStatus::Sent;
    }

private:
    friend class Receiver<T>;
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
    void add() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) state_->not_empty.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end. Destroying it closes the channel: waiting senders wake and get Closed.
template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The next item; waits while the channel is empty and senders remain. Nothing once it is empty and every
    // sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // The next item if one is waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // True when the channel is empty and no sender remains.
    bool disconnected() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

    std::size_t capacity() const { return state_->capacity; }

    // A new sending end (for example one per worker, made before the workers start).
    Sender<T> make_sender() const { return Sender<T>(state_); }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> pop_locked() {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> item(std::move(state_->queue.front()));
        state_->queue.pop_front();
        state_->not_full.notify_one();
        return item;
    }
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
            state_->not_full.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel of the given capacity (at least 1) with one sending end and the receiving end.
template <typename T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quirewell::parallel
