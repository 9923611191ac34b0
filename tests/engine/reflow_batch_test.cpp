#include "engine/reflow_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/result.h"
#include "parallel/parallel.h"

namespace quirewell::engine {
namespace {

using Output = std::uint32_t;  // a fake record: its own index
using Computed = core::Result<Output, EngineError>;
using Written = core::Result<void, EngineError>;

TEST(ReflowBatchShape, WorkersCapacityAndFirstIndexes) {
    struct Case {
        std::uint32_t records;
        std::size_t threads;
        std::uint32_t workers, capacity, scheduled;
    };
    const Case cases[] = {
        {0, 8, 0, 1, 0},          // no records: no worker, a channel of one
        {1, 8, 1, 4, 1},          // one record: one worker, capacity 4, one index queued
        {3, 8, 3, 12, 3},         // workers limited to the records
        {100, 8, 8, 32, 32},      //
        {1000, 8, 8, 32, 32},     // 32 indexes queued before the scope
        {100, 100, 100, 256, 100},  // capacity capped at 256
        {1000, 100, 100, 256, 256},
        {5, 0, 1, 4, 4},          // a count of 0 counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.threads) + " threads");
        const ReflowBatchShape shape = reflow_batch_shape(c.records, c.threads);
        EXPECT_EQ(shape.records, c.records);
        EXPECT_EQ(shape.workers, c.workers);
        EXPECT_EQ(shape.capacity, c.capacity);
        EXPECT_EQ(shape.initially_scheduled, c.scheduled);
    }
}

// Random delays on several workers: records are written exactly once each, in index order, and no record is
// computed before the one C places earlier has been written (at most C in flight).
TEST(ReflowBatchCoordinator, WritesInRecordOrderWithAtMostCapacityInFlight) {
    for (const std::size_t threads : {1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(threads);
        const ReflowBatchShape shape = reflow_batch_shape(300, threads);
        std::atomic<std::uint32_t> written_count{0};
        std::atomic<bool> overrun{false};
        std::mutex order_mutex;
        std::vector<std::uint32_t> computed_order;
        std::set<std::thread::id> threads_seen;
        std::atomic<bool> unmarked{false};
        auto compute = [&](std::uint32_t i) -> Computed {
            if (i >= written_count.load() + shape.capacity) overrun = true;
            if (!parallel::in_parallel_worker()) unmarked = true;
            {
                std::lock_guard lock(order_mutex);
                computed_order.push_back(i);
                threads_seen.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
            return i;
        };
        std::vector<std::uint32_t> written;
        auto write = [&](std::uint32_t index, Output output) -> Written {
            EXPECT_EQ(index, output);
            written.push_back(index);
            written_count.store(std::uint32_t(written.size()));
            return {};
        };
        const ReflowBatchOutcome outcome = coordinate_reflow_batch<Output>(shape, compute, write);
        EXPECT_FALSE(outcome.error);
        EXPECT_FALSE(outcome.fault);
        EXPECT_EQ(outcome.written, 300u);
        ASSERT_EQ(written.size(), 300u);
        for (std::uint32_t i = 0; i < 300; ++i) ASSERT_EQ(written[i], i);
        EXPECT_FALSE(overrun);
        EXPECT_FALSE(unmarked) << "workers run with the parallel-worker mark";
        EXPECT_FALSE(threads_seen.count(std::this_thread::get_id())) << "records are laid out on the workers";
        if (threads == 1) {
            // One worker takes the indexes in queue order.
            for (std::uint32_t i = 0; i < 300; ++i) ASSERT_EQ(computed_order[i], i);
        }
    }
}

// Records finishing in the order 2, 0, 1: 2 waits in the reorder buffer, then 0, 1 and 2 are written, and one
// more index is queued after each write while records remain.
TEST(ReflowBatchCoordinator, ResultsArrivingOutOfOrderWaitForTheirTurn) {
    const ReflowBatchShape shape{5, 3, 3, 3};  // capacity 3: indexes 3 and 4 wait for writes
    std::atomic<int> done_two{0};
    std::atomic<int> done_zero{0};
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    };
    auto compute = [&](std::uint32_t i) -> Computed {
        if (i == 0) {
            while (done_two.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (i == 1) {
            while (done_zero.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        note("computed " + std::to_string(i));
        if (i == 2) done_two = 1;
        if (i == 0) done_zero = 1;
        return i;
    };
    auto write = [&](std::uint32_t index, Output) -> Written {
        note("written " + std::to_string(index));
        return {};
    };
    const ReflowBatchOutcome outcome = coordinate_reflow_batch<Output>(shape, compute, write);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.written, 5u);
    // Index 3 is scheduled by the first write only, so it is computed after "written 0".
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("computed 2"), at("computed 0"));
    EXPECT_LT(at("computed 0"), at("written 0"));
    EXPECT_LT(at("written 0"), at("computed 3"));
    EXPECT_LT(at("written 0"), at("written 1"));
    EXPECT_LT(at("written 1"), at("written 2"));
    EXPECT_LT(at("written 1"), at("computed 4"));
}

TEST(ReflowBatchCoordinator, NoRecordsStartsNothing) {
    std::atomic<int> calls{0};
    const ReflowBatchOutcome outcome = coordinate_reflow_batch<Output>(
        reflow_batch_shape(0, 8), [&](std::uint32_t i) -> Computed { ++calls; return i; },
        [&](std::uint32_t, Output) -> Written { ++calls; return {}; });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.fault);
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_EQ(calls.load(), 0);
}

// An error of a record, from its worker or from writing it, ends the batch with that error: nothing after it is
// written, and every worker has ended when the call returns.
TEST(ReflowBatchCoordinator, FirstErrorStopsTheBatch) {
    for (const bool in_worker : {true, false}) {
        SCOPED_TRACE(in_worker ? "worker error" : "write error");
        const ReflowBatchShape shape = reflow_batch_shape(1000, 4);
        std::atomic<std::uint32_t> computed{0};
        std::vector<std::uint32_t> written;
        const ReflowBatchOutcome outcome = coordinate_reflow_batch<Output>(
            shape,
            [&](std::uint32_t i) -> Computed {
                ++computed;
                if (in_worker && i == 40) return EngineError::invalid_configuration("record 40 is bad");
                return i;
            },
            [&](std::uint32_t i, Output) -> Written {
                if (!in_worker && i == 40) return EngineError::io("record 40 could not be written");
                written.push_back(i);
                return {};
            });
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(engine_error_display(*outcome.error), in_worker ? "invalid configuration: record 40 is bad"
                                                      : "io error: record 40 could not be written");
        EXPECT_FALSE(outcome.fault);
        EXPECT_LE(written.size(), 40u);
        for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], i);
        // Nothing runs far ahead of the writer: at most C records beyond the failing one were started.
        EXPECT_LE(computed.load(), 40u + shape.capacity + 1);
    }
}

// A fault inside one worker's record (a broken invariant, a failed allocation) reaches the coordinator as that
// record's outcome: the batch stops at once while other workers are still busy, every worker is joined, and
// the fault is handed back to be rethrown on the calling thread.
TEST(ReflowBatchCoordinator, AFaultInOneWorkerEndsTheBatchInTime) {
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "internal fault" : "bad_alloc");
        const ReflowBatchShape shape = reflow_batch_shape(100'000, 4);
        std::atomic<std::uint32_t> computed{0};
        std::atomic<std::uint32_t> written{0};
        const auto start = std::chrono::steady_clock::now();
        const ReflowBatchOutcome outcome = coordinate_reflow_batch<Output>(
            shape,
            [&](std::uint32_t i) -> Computed {
                ++computed;
                if (i == 9) {
                    if (kind == 0) throw core::InternalFault("record 9 broke an invariant");
                    throw std::bad_alloc();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return i;
            },
            [&](std::uint32_t, Output) -> Written {
                ++written;
                return {};
            });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(outcome.fault);
        EXPECT_FALSE(outcome.error);
        EXPECT_LE(written.load(), 9u);
        EXPECT_LE(computed.load(), 9u + shape.capacity + 1);
        EXPECT_LT(elapsed, std::chrono::seconds(20)) << "the batch ends at the fault, not after 100,000 records";
        if (kind == 0) {
            EXPECT_THROW(std::rethrow_exception(outcome.fault), core::InternalFault);
        } else {
            EXPECT_THROW(std::rethrow_exception(outcome.fault), std::bad_alloc);
        }
    }
}

TEST(ReflowJobQueue, HandsOutInOrderAndEndsWhenClosed) {
    ReflowJobQueue queue;
    EXPECT_TRUE(queue.push(3));
    EXPECT_TRUE(queue.push(4));
    queue.close();
    EXPECT_FALSE(queue.push(5));
    EXPECT_EQ(queue.pop(), 3u);
    EXPECT_EQ(queue.pop(), 4u);
    EXPECT_EQ(queue.pop(), std::nullopt);
    // A receiver waiting on an open, empty queue wakes when it closes.
    ReflowJobQueue waiting;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waiting.close();
    });
    EXPECT_EQ(waiting.pop(), std::nullopt);
    closer.join();
}

}  // namespace
}  // namespace quirewell::engine
