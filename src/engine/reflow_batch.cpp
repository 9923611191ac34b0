/*
 * Works out the figures of a batch and passes record indexes between threads, with one mutex
 * guarding both the deque and the closed flag.
 */
#include "engine/reflow_batch.h"

#include <algorithm>

namespace quirewell::engine {

ReflowBatchShape reflow_batch_shape(std::uint32_t records, std::size_t worker_threads) {
    ReflowBatchShape shape;
    shape.records = records;
    // 3 records with 8 threads give 3 workers; 0 threads still give 1.
    shape.workers = std::uint32_t(std::min<std::size_t>(records, std::max<std::size_t>(worker_threads, 1)));
    shape.capacity = std::uint32_t(parallel::pipeline_channel_capacity(shape.workers));
    shape.initially_scheduled = std::min(records, shape.capacity);
    return shape;
}

bool ReflowJobQueue::push(std::uint32_t index) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        indexes_.push_back(index);
    }
    ready_.notify_one();
    return true;
}

std::optional<std::uint32_t> ReflowJobQueue::pop() {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting and after each wake-up, so an earlier push or close
    // is not missed.
    ready_.wait(lock, [&] { return closed_ || !indexes_.empty(); });
    if (indexes_.empty()) return std::nullopt;
    const std::uint32_t index = indexes_.front();
    indexes_.pop_front();
    return index;
}

void ReflowJobQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

}  // namespace quirewell::engine
