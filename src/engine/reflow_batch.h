#pragma once

// The scheduling of a reflow batch: W worker threads lay records out while the calling thread writes them
// strictly in record order. Record indexes reach the workers through an unbounded job queue whose receiving end
// they share behind a mutex; results come back through a bounded channel of capacity C. Before the workers start
// the queue holds the first min(R, C) indexes, and the writing thread queues one new index per record it writes,
// so at most C records are ever in flight and the reorder buffer never holds more than C results, whatever R is.
//
// A worker never fails the batch by itself. What it computes for a record (an output or an EngineError) travels
// back as that record's result; an exception thrown while it computes a record (an InternalFault, bad_alloc) is
// caught and delivered the same way, as the record's fault. The coordinator then stops: it sets the stop flag,
// closes the job queue (a waiting worker wakes and ends), drops what it buffered, and after every worker has
// been joined the fault continues on the calling thread. A worker that faults outside a record (while sending)
// stops the batch the same way, so nothing ever waits for a record that no thread holds.
//
// Workers carry the parallel-worker mark: work nested inside a record (table layout, page encoding, compression)
// runs on the worker's own thread, where the thread-local state of the record's layout lives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "core/result.h"
#include "engine/engine_error.h"
#include "parallel/channel.h"
#include "parallel/parallel.h"

namespace quirewell::engine {

// W = min(R, max(1, workers)), C = pipeline_channel_capacity(W) (1 when R = 0), and how many indexes are queued
// before the workers start: min(R, C).
struct ReflowBatchShape {
    std::uint32_t records = 0;
    std::uint32_t workers = 0;
    std::uint32_t capacity = 1;
    std::uint32_t initially_scheduled = 0;
};
ReflowBatchShape reflow_batch_shape(std::uint32_t records, std::size_t worker_threads);

// The unbounded queue of record indexes: one sending side (the coordinator), receivers shared by the workers.
// close() wakes every waiting receiver; indexes still queued are handed out until the queue is empty.
class ReflowJobQueue {
public:
    // False once the queue is closed (no receiver will ever take the index).
    bool push(std::uint32_t index);
    // The next index, waiting while the queue is empty and open; nothing once it is closed and empty.
    std::optional<std::uint32_t> pop();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint32_t> indexes_;
    bool closed_ = false;
};

// One channel message: the record index and what its worker made of it.
template <typename Output>
struct ReflowRecordResult {
    std::uint32_t index = 0;
    std::variant<Output, EngineError, std::exception_ptr> outcome;
};

// How a batch went: Done (every record written, in order), or the first error, or a fault to rethrow.
struct ReflowBatchOutcome {
    std::optional<EngineError> error;
    std::exception_ptr fault;
    std::uint32_t written = 0;  // records written
};

// The body of one worker thread: takes indexes from the queue until it is closed and empty or the stop flag is
// set, computes each record with `compute(index)` (a core::Result<Output, EngineError>), and sends the result,
// waiting while the channel is full for as long as the stop flag is clear. An exception from `compute` is
// delivered as the record's fault. An exception outside `compute` is kept in `worker_fault` (first one wins),
// sets the stop flag and closes the queue.
template <typename Output, typename Compute>
void run_reflow_record(ReflowJobQueue& jobs, parallel::Sender<ReflowRecordResult<Output>> sender,
                       std::atomic<bool>& stop, Compute& compute, std::mutex& fault_mutex,
                       std::exception_ptr& worker_fault) {
    parallel::detail::Restore<bool> mark(parallel::detail::in_parallel_worker_flag(), true);
    try {
        for (;;) {
            const std::optional<std::uint32_t> index = jobs.pop();
            if (!index || stop.load(std::memory_order_acquire)) return;
            ReflowRecordResult<Output> result{*index, EngineError{}};
            try {
                auto computed = compute(*index);
                if (computed.ok()) {
                    result.outcome.template emplace<0>(std::move(computed.value()));
                } else {
                    result.outcome.template emplace<1>(std::move(computed.error()));
                }
            } catch (...) {
                result.outcome.template emplace<2>(std::current_exception());
            }
            const parallel::SendStatus sent =
                sender.send_while(result, [&stop] { return !stop.load(std::memory_order_acquire); });
            if (sent != parallel::SendStatus::Sent) return;
        }
    } catch (...) {
        {
            std::lock_guard lock(fault_mutex);
            if (!worker_fault) worker_fault = std::current_exception();
        }
        stop.store(true, std::memory_order_release);
        jobs.close();
    }
}

// Runs a whole batch on the calling thread: starts shape.workers workers running `compute`, receives their
// results, and calls `write(index, output)` (a core::Result<void, EngineError>) for every record in index order,
// scheduling one more index after each. The first error (a worker's EngineError, a write failure, a worker set
// that ended early: "compiled reflow worker channel closed early") stops the batch; a worker's fault stops it
// and is returned as `fault`. Every worker has ended when this returns. A failed thread start is the internal
// fault "failed to spawn thread: ..." (thrown, after the workers already started have been stopped and joined).
template <typename Output, typename Compute, typename Write>
ReflowBatchOutcome coordinate_reflow_batch(const ReflowBatchShape& shape, Compute&& compute, Write&& write) {
    ReflowBatchOutcome outcome;
    ReflowJobQueue jobs;
    std::atomic<bool> stop{false};
    std::mutex fault_mutex;
    std::exception_ptr worker_fault;
    auto channel = parallel::bounded_channel<ReflowRecordResult<Output>>(shape.capacity);
    parallel::Receiver<ReflowRecordResult<Output>>& results = channel.second;
    std::uint32_t next_to_schedule = 0;
    for (; next_to_schedule < shape.initially_scheduled; ++next_to_schedule) jobs.push(next_to_schedule);

    std::map<std::uint32_t, Output> reorder;
    {
        parallel::ThreadScope scope;
        // Declared after the scope, so it runs first on every way out (an exception included): the workers stop
        // and the queue wakes them before the scope joins them.
        struct Stopping {
            std::atomic<bool>& stop;
            ReflowJobQueue& jobs;
            ~Stopping() {
                stop.store(true, std::memory_order_release);
                jobs.close();
            }
        } stopping{stop, jobs};
        {
            parallel::Sender<ReflowRecordResult<Output>> own = std::move(channel.first);
            for (std::uint32_t w = 0; w < shape.workers; ++w) {
                scope.spawn([&jobs, sender = own, &stop, &compute, &fault_mutex, &worker_fault]() mutable {
                    run_reflow_record<Output>(jobs, std::move(sender), stop, compute, fault_mutex, worker_fault);
                });
            }
        }  // the coordinator's own sending end goes: the channel reports closed once every worker has ended

        std::uint32_t next = 0;
        while (next < shape.records && !outcome.error && !outcome.fault) {
            std::optional<ReflowRecordResult<Output>> received = results.recv();
            if (!received) {
                std::lock_guard lock(fault_mutex);
                if (worker_fault) {
                    outcome.fault = worker_fault;
                } else {
                    outcome.error = EngineError::io("compiled reflow worker channel closed early");
                }
                break;
            }
            if (auto* error = std::get_if<1>(&received->outcome)) {
                outcome.error = std::move(*error);
                break;
            }
            if (auto* fault = std::get_if<2>(&received->outcome)) {
                outcome.fault = *fault;
                break;
            }
            reorder.emplace(received->index, std::move(std::get<0>(received->outcome)));
            for (auto it = reorder.find(next); it != reorder.end(); it = reorder.find(next)) {
                Output output = std::move(it->second);
                reorder.erase(it);
                core::Result<void, EngineError> written = write(next, std::move(output));
                if (!written.ok()) {
                    outcome.error = std::move(written.error());
                    break;
                }
                ++next;
                ++outcome.written;
                if (next_to_schedule < shape.records) {
                    if (!jobs.push(next_to_schedule)) {
                        outcome.error = EngineError::io("compiled reflow workers stopped accepting scheduled records");
                        break;
                    }
                    ++next_to_schedule;
                }
            }
        }
        reorder.clear();
    }  // Stopping, then the scope joins every worker
    if (!outcome.fault) {
        std::lock_guard lock(fault_mutex);
        if (worker_fault) outcome.fault = worker_fault;
    }
    return outcome;
}

// The figures of one successful batch, reported as "compile.reflow.batch".
struct ReflowBatchStats {
    std::uint32_t records = 0;
    std::uint32_t pages = 0;
    std::uint32_t workers = 0;
    std::uint32_t buffer_cap = 0;
    std::uint32_t bytes = 0;
    std::uint32_t compression_compact = 0;
};

}  // namespace quirewell::engine
