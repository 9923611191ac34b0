/*
 * Checks the worker settings and the ways of spreading work over threads. Worker counts and stack
 * sizes come from text with fallbacks and limits, and a scoped override then sets how many threads
 * a map may use. The chunk map deals out fixed contiguous shares, the balanced map lets free
 * workers claim small chunks, and the range fold returns one accumulator for each range. The maps
 * return results in input order, run nested maps on the worker itself, and rethrow a fault after
 * the workers have ended.
 */
#include "parallel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/result.h"

namespace {

using namespace quirewell::parallel;

// Accepts an optional single plus sign and then digits, for values from 1 to 4294967295. Zero, a
// minus sign, blanks on either side and larger numbers give no count, so the caller can turn to
// its next source.
TEST(WorkerCount, ParsesOnlyPlainUnsignedCounts) {
    struct Case {
        const char* text;
        std::optional<std::size_t> count;
    };
    const Case cases[] = {
        {"8", 8},      {"+8", 8},   {"+6", 6},     {"4294967295", 4294967295u},
        {"0", {}},     {"-2", {}},  {"-3", {}},    {" 4", {}},
        {"4 ", {}},    {"four", {}}, {"abc", {}},  {"4294967296", {}},
        {"", {}},      {"+", {}},   {"-", {}},     {"++4", {}},
        {"99999999999999999999999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(parse_worker_count(c.text), c.count);
    }
}

TEST(WorkerCount, SourcesInOrder) {
    // The first text wins over the second, and both over the processor count of 8. The limit for 8
    // processors is 32, so it doesn't touch these values.
    EXPECT_EQ(worker_count_from_sources("3", "5", 8), 3u);
    EXPECT_EQ(worker_count_from_sources("0", "5", 8), 5u);      // invalid: the next source decides
    EXPECT_EQ(worker_count_from_sources(" 6", nullptr, 8), 8u);
    EXPECT_EQ(worker_count_from_sources("", "x", 8), 8u);
    EXPECT_EQ(worker_count_from_sources(nullptr, nullptr, 0), 1u);  // unknown processor count
    // An unknown processor count is taken as one, which allows up to 4 workers, so the 2 stands.
    EXPECT_EQ(worker_count_from_sources(nullptr, "+2", 0), 2u);
}

// The limit is four times the processors, at most 256: 8 gives 32, and 100 would give 400 but
// gives 256. A larger request is lowered to the limit, not rejected, so "100000" on 8 processors
// becomes 32 and doesn't fall through to the next source.
TEST(WorkerCount, ClampedToFourPerProcessorAndAtMost256) {
    EXPECT_EQ(max_worker_count(8), 32u);
    EXPECT_EQ(max_worker_count(0), 4u);  // unknown processor count: one processor
    EXPECT_EQ(max_worker_count(100), 256u);
    EXPECT_EQ(worker_count_from_sources("100000", nullptr, 8), 32u);
    EXPECT_EQ(worker_count_from_sources("32", nullptr, 8), 32u);
    EXPECT_EQ(worker_count_from_sources(nullptr, "4294967295", 0), 4u);
    EXPECT_EQ(worker_count_from_sources(nullptr, nullptr, 1000), 256u);
    // The scoped override is held to the overall maximum here, not to a limit taken from the
    // processors.
    EXPECT_EQ(with_worker_count(100000, [] { return effective_worker_count(); }), kMaxWorkers);
}

TEST(WorkerCount, OverrideAndWorkerFlag) {
    EXPECT_GE(worker_thread_count(), 1u);
    // An override of zero is raised to one, so work under it still has a thread to run on.
    EXPECT_EQ(with_worker_count(0, [] { return effective_worker_count(); }), 1u);
    // The inner override holds for its own call and the outer one is back afterwards: 3 * 10 + 7 =
    // 37. A count left at 3 would give 33.
    EXPECT_EQ(with_worker_count(7, [] {
                  const std::size_t inner = with_worker_count(3, [] { return effective_worker_count(); });
                  return inner * 10 + effective_worker_count();
              }),
              37u);
    EXPECT_EQ(effective_worker_count(), worker_thread_count());
}

// Text that isn't a plain number gives the default stack. A number is raised to the minimum and
// rounded up to a whole multiple of the second argument: 300000 with 65536 needs five units,
// 327680 bytes. Zero is a valid number here and gives the minimum, unlike in a worker count.
TEST(StackSize, ClampedAndRounded) {
    EXPECT_EQ(stack_size_from_value(nullptr, 4096), kDefaultThreadStack);
    EXPECT_EQ(stack_size_from_value("bogus", 4096), kDefaultThreadStack);
    EXPECT_EQ(stack_size_from_value(" 1048576", 4096), kDefaultThreadStack);
    EXPECT_EQ(stack_size_from_value("1048576", 4096), 1048576u);
    EXPECT_EQ(stack_size_from_value("+1048577", 4096), 1048576u + 4096u);
    EXPECT_EQ(stack_size_from_value("0", 4096), kMinThreadStack);
    EXPECT_EQ(stack_size_from_value("12", 65536), kMinThreadStack);
    EXPECT_EQ(stack_size_from_value("300000", 65536), 327680u);
}

// Both divisions round up. 10 items for 3 workers give chunks of 4, and so 3 chunks. 5 items for 4
// workers give chunks of 2, which makes 3 chunks and leaves one worker without any.
TEST(ChunkPlan, Shapes) {
    EXPECT_EQ(plan_chunks(10, 3).chunk_size, 4u);
    EXPECT_EQ(plan_chunks(10, 3).chunk_count, 3u);
    EXPECT_EQ(plan_chunks(5, 4).chunk_size, 2u);
    EXPECT_EQ(plan_chunks(5, 4).chunk_count, 3u);
    EXPECT_EQ(plan_chunks(0, 4).chunk_count, 0u);
}

// A single item isn't worth a thread: it runs on the caller, which isn't marked as a worker
// meanwhile.
TEST(ChunkMap, EmptyAndSingleRunOnCaller) {
    const auto caller = std::this_thread::get_id();
    std::vector<int> none;
    EXPECT_TRUE(with_worker_count(8, [&] { return parallel_chunk_map(none, [](std::size_t, const int& v) { return v; }); })
                    .empty());
    const std::vector<int> one{42};
    const auto out = with_worker_count(8, [&] {
        return parallel_chunk_map(one, [&](std::size_t i, const int& v) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_FALSE(in_parallel_worker());
            return v + int(i);
        });
    });
    EXPECT_EQ(out, std::vector<int>{42});
}

TEST(ChunkMap, KeepsInputOrderAndGlobalIndexes) {
    std::vector<int> items(1000);
    std::iota(items.begin(), items.end(), 0);
    // The counts cover the run without extra threads, uneven splits, and 64 workers with chunks of
    // 16 items.
    for (std::size_t workers : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE(workers);
        const auto out = with_worker_count(workers, [&] {
            return parallel_chunk_map(items, [&](std::size_t index, const int& v) {
                // Later items finish first, so arrival order differs from input order.
                if (index % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1000 - index));
                return std::to_string(index) + ":" + std::to_string(v * 2);
            });
        });
        ASSERT_EQ(out.size(), items.size());
        // The index in the text proves the callback got the place in the whole input, not in its
        // chunk, and the doubled value proves it got the matching item.
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], std::to_string(i) + ":" + std::to_string(i * 2));
    }
}

TEST(ChunkMap, ChunksAreContiguousOneThreadEach) {
    const std::vector<int> items(10, 0);
    const auto ids = with_worker_count(3, [&] {
        return parallel_chunk_map(items, [](std::size_t, const int&) {
            EXPECT_TRUE(in_parallel_worker());
            // Inside a worker the effective count is one, although the caller asked for three.
            // This is what keeps nested maps from starting threads of their own.
            EXPECT_EQ(effective_worker_count(), 1u);
            return std::this_thread::get_id();
        });
    });
    // 10 items, 3 workers: chunks of 4, 4 and 2 on three distinct threads.
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.begin() + 4).size(), 1u);
    EXPECT_EQ(std::set<std::thread::id>(ids.begin() + 4, ids.begin() + 8).size(), 1u);
    EXPECT_EQ(std::set<std::thread::id>(ids.begin() + 8, ids.end()).size(), 1u);
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), 3u);
    // The calling thread takes no chunk itself once the work is split.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::this_thread::get_id()), 0);

    const std::vector<int> five(5, 0);
    const auto five_ids = with_worker_count(4, [&] {
        return parallel_chunk_map(five, [](std::size_t, const int&) { return std::this_thread::get_id(); });
    });
    // Chunks of 2, 2 and 1 items need three threads, even though four were allowed.
    EXPECT_EQ(std::set<std::thread::id>(five_ids.begin(), five_ids.end()).size(), 3u);
}

TEST(ChunkMap, NestedMapRunsOnTheWorker) {
    const std::vector<int> outer(4, 0);
    const std::vector<int> inner(50, 1);
    const auto ok = with_worker_count(4, [&] {
        return parallel_chunk_map(outer, [&](std::size_t, const int&) {
            // Taken before the nested map, so each inner item can tell whether it still runs on
            // the same thread.
            const auto me = std::this_thread::get_id();
            const auto nested = parallel_chunk_map(inner, [&](std::size_t, const int&) {
                return std::this_thread::get_id() == me;
            });
            return std::all_of(nested.begin(), nested.end(), [](bool b) { return b; });
        });
    });
    EXPECT_EQ(ok, std::vector<bool>(4, true));
}

TEST(ChunkMap, FaultIsRethrownAfterEveryWorkerEnded) {
    std::vector<int> items(64);
    std::iota(items.begin(), items.end(), 0);
    // Counts finished items over all the workers. It is read after the fault is caught, so a full
    // count for the other chunks shows that the map waited for them.
    std::atomic<int> finished{0};
    auto run = [&] {
        return with_worker_count(4, [&] {
            return parallel_chunk_map(items, [&](std::size_t index, const int& v) {
                // Item 5 lies in chunk 0, which holds items 0 to 15. The short sleep below makes
                // it likely that the other chunks are still busy when this is thrown.
                if (index == 5) throw quirewell::core::InternalFault("job fault on 5");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                finished.fetch_add(1);
                return v;
            });
        });
    };
    try {
        (void)run();
        FAIL() << "expected the job's fault";
    } catch (const quirewell::core::InternalFault& fault) {
        // The original type and message have to reach the caller, not a general failure made by
        // the map.
        EXPECT_STREQ(fault.what(), "job fault on 5");
    }
    // Chunk 0 stopped at item 5 (items 0-4 done); the three other chunks of 16 ran to completion.
    EXPECT_EQ(finished.load(), 5 + 48);
}

TEST(ChunkMap, FirstFailingChunkWins) {
    std::vector<int> items(40, 0);
    try {
        (void)with_worker_count(4, [&] {
            return parallel_chunk_map(items, [&](std::size_t index, const int&) -> int {
                // With chunks of 10, item 35 is in chunk 3 and item 12 in chunk 1. The fault of
                // the lower chunk is reported, whichever thread throws first.
                if (index == 35) throw std::runtime_error("late");
                if (index == 12) throw std::runtime_error("early");
                return 0;
            });
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "early");
    }
}

// A unique_ptr can't be copied, so this compiles only while the map moves results from the workers
// into the output.
TEST(ChunkMap, MoveOnlyResults) {
    const std::vector<int> items{1, 2, 3, 4, 5};
    const auto out = with_worker_count(2, [&] {
        return parallel_chunk_map(items, [](std::size_t, const int& v) { return std::make_unique<int>(v * v); });
    });
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(*out[4], 25);
}

TEST(BalancedMap, InputOrderAndContiguousChunks) {
    std::vector<int> items(1000);
    std::iota(items.begin(), items.end(), 0);
    struct Case {
        std::size_t workers, grain;
    };
    // Includes a grain of 0, which counts as 1, and a grain of 5000, which puts all 1000 items
    // into one chunk. With a grain of 300 there are four chunks, the last of 100 items, so most of
    // the 64 workers find nothing to claim.
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{3, 7}, Case{8, 1}, Case{64, 300}, Case{4, 5000}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, grain " + std::to_string(c.grain));
        const auto out = with_worker_count(c.workers, [&] {
            return parallel_balanced_map(std::span<const int>(items), c.grain, [&](std::size_t index, const int& v) {
                if (index % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(1000 - index));
                // Packs index and value into one number. They are equal for these items, so item i
                // must give i * 1000 + i = i * 1001; the thread id is kept for the chunk check.
                return std::pair{index * 1000 + std::size_t(v), std::this_thread::get_id()};
            });
        });
        ASSERT_EQ(out.size(), items.size());
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].first, i * 1001);
        // Every chunk of `grain` items ran on one thread.
        const std::size_t grain = std::max<std::size_t>(c.grain, 1);
        for (std::size_t start = 0; start < out.size(); start += grain)
            for (std::size_t i = start; i < std::min(start + grain, out.size()); ++i)
                ASSERT_EQ(out[i].second, out[start].second) << i;
    }
    const std::vector<int> none;
    const auto empty =
        parallel_balanced_map(std::span<const int>(none), 4, [](std::size_t, const int& v) { return v; });
    EXPECT_TRUE(empty.empty());
}

TEST(BalancedMap, BusyWorkerLeavesTheRestToTheOthers) {
    // The job of item 0 waits until every other item is done. With fixed shares the items after 0 in its share
    // would never run; here the other workers claim them. The wait is bounded so a regression fails, not hangs.
    const std::vector<int> items(40, 0);
    std::atomic<std::size_t> done{0};
    const auto waited = with_worker_count(4, [&] {
        // A grain of 1 is essential: with larger chunks, items sharing a chunk with item 0 would
        // wait behind it and the count could not be reached.
        return parallel_balanced_map(std::span<const int>(items), 1, [&](std::size_t index, const int&) {
            if (index != 0) {
                done.fetch_add(1);
                return true;
            }
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (done.load() < items.size() - 1 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // True only if the other 39 items were done before the deadline ran out.
            return done.load() == items.size() - 1;
        });
    });
    EXPECT_TRUE(waited[0]);
}

TEST(BalancedMap, FirstFailingChunkWinsAfterEveryWorkerEnded) {
    std::vector<int> items(64, 0);
    std::atomic<int> finished{0};
    try {
        (void)with_worker_count(4, [&] {
            return parallel_balanced_map(std::span<const int>(items), 4, [&](std::size_t index, const int&) -> int {
                // With a grain of 4, item 50 is in chunk 12 (48 to 51) and item 13 in chunk 3 (12
                // to 15). Chunk order decides which fault is reported, and the fault doesn't stop
                // chunks that are still unclaimed.
                if (index == 50) throw std::runtime_error("late");
                if (index == 13) throw std::runtime_error("early");
                finished.fetch_add(1);
                return 0;
            });
        });
        FAIL() << "expected the job's fault";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "early");
    }
    // Each failing chunk stops at its fault (items 12 and 48-49 done before them); every other chunk ran.
    EXPECT_EQ(finished.load(), 64 - 4 - 4 + 1 + 2);
}

TEST(BalancedMap, NestedMapRunsOnTheWorker) {
    const std::vector<int> outer(6, 0);
    const std::vector<int> inner(50, 1);
    const auto ok = with_worker_count(3, [&] {
        return parallel_balanced_map(std::span<const int>(outer), 1, [&](std::size_t, const int&) {
            // Six items for three workers, so the work is really split and the nested maps start
            // from marked workers.
            EXPECT_TRUE(in_parallel_worker());
            const auto me = std::this_thread::get_id();
            const auto nested = parallel_balanced_map(std::span<const int>(inner), 1, [&](std::size_t, const int&) {
                return std::this_thread::get_id() == me;
            });
            return std::all_of(nested.begin(), nested.end(), [](bool b) { return b; });
        });
    });
    EXPECT_EQ(ok, std::vector<bool>(6, true));
}

TEST(RangeFold, RangesPerWorker) {
    std::vector<int> items(10);
    std::iota(items.begin(), items.end(), 0);
    using Acc = std::vector<std::size_t>;
    // Collects the indexes each range saw, so both the borders of the ranges and the order inside
    // them can be compared.
    auto fold = [&](std::size_t workers, const std::vector<int>& input) {
        return with_worker_count(workers, [&] {
            return parallel_range_fold(
                input, [] { return Acc{}; }, [](Acc& acc, std::size_t index, const int&) { acc.push_back(index); });
        });
    };
    const auto four = fold(4, items);
    // Ranges of ceil(10 / 4) = 3 items: three full ones and one with the last item. The
    // accumulators come back in input order.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0], (Acc{0, 1, 2}));
    EXPECT_EQ(four[1], (Acc{3, 4, 5}));
    EXPECT_EQ(four[2], (Acc{6, 7, 8}));
    EXPECT_EQ(four[3], (Acc{9}));
    const auto five = fold(4, std::vector<int>(items.begin(), items.begin() + 5));
    // Five items give ranges of 2, 2 and 1. A fourth worker gets no range, and no empty
    // accumulator is returned for it.
    ASSERT_EQ(five.size(), 3u);
    EXPECT_EQ(five[2], (Acc{4}));
    EXPECT_TRUE(fold(4, {}).empty());
    // The fold step may also leave out the index. Merging is left to the caller, who adds the
    // partial sums to get 0 + 1 + ... + 9 = 45.
    const auto sums = with_worker_count(3, [&] {
        return parallel_range_fold(items, [] { return 0; }, [](int& acc, const int& v) { acc += v; });
    });
    EXPECT_EQ(std::accumulate(sums.begin(), sums.end(), 0), 45);
}

TEST(ThreadScope, JoinsAndReportsExceptions) {
    std::atomic<int> ran{0};
    ThreadScope scope;
    for (int i = 0; i < 3; ++i) scope.spawn([&] { ran.fetch_add(1); });
    // The exception is thrown on the spawned thread and has to be held until join(); one that
    // escaped the thread function would end the program.
    scope.spawn([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(scope.join(), std::runtime_error);
    // Read after join() has thrown, so the failure of one thread must not keep the other three
    // from being waited for.
    EXPECT_EQ(ran.load(), 3);
    EXPECT_NO_THROW(scope.join());  // reported once
}

}  // namespace
