#pragma once

// Parallel work without a thread pool. parallel_chunk_map cuts a list into at most w contiguous chunks, runs each
// chunk on a worker thread started for this call, and returns one result per item in input order after every
// worker has exited; parallel_balanced_map does the same with smaller chunks that the workers claim in turn.
// parallel_range_fold folds contiguous ranges on their own workers through the map.
//
// The worker count w comes from worker_thread_count (QUIREWELL_THREADS, then OMP_NUM_THREADS, then the number of
// logical processors; computed once per process; at most 4 per processor and 256), overridden per thread by
// with_worker_count; inside a chunk worker it is always 1, so a map started by a job runs on that worker alone and
// one top-level map never uses more than w threads. When the system refuses to start a worker, its chunk and the
// later ones run on the calling thread instead: the results are the same. No thread outlives the call that
// started it; nothing is cached between calls.
//
// A job is called from several threads at once: it reads shared data through const references and returns its
// result, which moves to the calling thread. A job that throws (an InternalFault, std::bad_alloc) ends its chunk;
// the other chunks run to completion, every worker is joined, and then the exception of the first failing chunk
// is rethrown on the calling thread. No partial result is returned.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quirewell::parallel {

// ---- worker count ---------------------------------------------------------------------------------------------

// A valid count: the whole text (no trimming) is an optional single "+" and one or more ASCII digits, with a value
// from 1 to 4,294,967,295. Anything else (empty, "0", "-2", " 4", "4 ", "four", "4294967296") is nothing.
std::optional<std::size_t> parse_worker_count(std::string_view text);

// The most workers a count may ask for: kMaxWorkersPerProcessor per logical processor (one processor when the
// number is unknown, 0), and never more than kMaxWorkers. A larger count only adds threads that wait.
inline constexpr std::size_t kMaxWorkersPerProcessor = 4;
inline constexpr std::size_t kMaxWorkers = 256;
std::size_t max_worker_count(unsigned processors);

// The worker count from the values of QUIREWELL_THREADS and OMP_NUM_THREADS (null when unset) and the number of
// logical processors (0 when unknown): the first valid source wins, clamped to max_worker_count(processors); at
// least 1. Pure, for tests.
std::size_t worker_count_from_sources(const char* quirewell_threads, const char* omp_num_threads,
                                      unsigned processors);

// The process-wide worker count (at least 1), read from the environment on the first call and then kept: a later
// change of the environment has no effect. Safe from any thread.
std::size_t worker_thread_count();

// The count for the current thread: 1 inside a chunk worker; otherwise the with_worker_count override when one is
// active (at most kMaxWorkers); otherwise worker_thread_count().
std::size_t effective_worker_count();

// True while the current thread runs a chunk of a parallel map.
bool in_parallel_worker();

namespace detail {
std::size_t& worker_count_override();  // thread-local; 0 means no override
bool& in_parallel_worker_flag();       // thread-local

// Restores a thread-local value on scope exit, also while an exception unwinds.
template <typename T>
class Restore {
public:
    Restore(T& place, T value) : place_(place), saved_(place) { place_ = value; }
    ~Restore() { place_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& place_;
    T saved_;
};
}  // namespace detail

// Runs body() on the current thread with effective_worker_count() = max(n, 1) (unless inside a chunk worker), and
// restores the previous override afterwards. Lets a new thread carry a count computed on another thread.
template <typename F>
decltype(auto) with_worker_count(std::size_t n, F&& body) {
    detail::Restore<std::size_t> guard(detail::worker_count_override(), n == 0 ? 1 : n);
    return std::forward<F>(body)();
}

// ---- threads --------------------------------------------------------------------------------------------------

// The stack size in bytes of every thread this module starts: QUIREWELL_THREAD_STACK when it holds an unsigned
// decimal number (optional "+", digits only), else 2 MiB; raised to at least 256 KiB and rounded up to a whole
// number of pages. Computed once per process.
std::size_t thread_stack_size();

// The same rule from the variable's value (null when unset) and the page size. Pure, for tests.
std::size_t stack_size_from_value(const char* value, std::size_t page_size);

// The stack size the system actually gave the calling thread, in bytes (0 when it cannot be read). For tests.
std::size_t current_thread_stack_size();

inline constexpr std::size_t kDefaultThreadStack = 2 * 1024 * 1024;
inline constexpr std::size_t kMinThreadStack = 256 * 1024;

// A set of threads that are all joined before the scope ends, whatever happens. Each thread runs one callable
// with the module's stack size. An exception that escapes a callable is kept and rethrown by join() (the first
// one in spawn order), after every thread has exited. The destructor joins without rethrowing.
class ThreadScope {
public:
    ThreadScope() = default;
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

    // Starts `task` on a new thread. Throws core::InternalFault "failed to spawn thread: <reason>" when the system
    // refuses; the threads already started keep running until join() or the destructor.
    template <typename F>
    void spawn(F&& task) {
        auto holder = std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(task));
        start(std::move(holder));
    }

    // As spawn, but returns false (and drops `task` unrun) when the system refuses to start the thread.
    template <typename F>
    bool try_spawn(F&& task) {
        std::unique_ptr<TaskBase> holder = std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(task));
        return try_start(holder) == 0;
    }

    // Waits for every thread started so far, then rethrows the first escaped exception, if any.
    void join();

    std::size_t size() const { return tasks_.size(); }

private:
    struct TaskBase {
        virtual ~TaskBase() = default;
        virtual void run() = 0;
        std::exception_ptr error;
        std::uint64_t native = 0;  // pthread_t
        bool joined = false;
    };
    // The callable is destroyed on its thread as soon as it returns (or throws), so whatever it owns (a channel's
    // sending end, say) is released when the thread's work ends, not when the scope ends.
    template <typename F>
    struct Task final : TaskBase {
        explicit Task(F f) : fn(std::move(f)) {}
        void run() override {
            struct Reset {
                std::optional<F>& fn;
                ~Reset() { fn.reset(); }
            } reset{fn};
            (*fn)();
        }
        std::optional<F> fn;
    };

    void start(std::unique_ptr<TaskBase> task);
    // Starts the task's thread and takes the task over; else returns the error number and leaves it with the caller.
    int try_start(std::unique_ptr<TaskBase>& task);
    void join_all() noexcept;
    static void* trampoline(void* task);

    std::vector<std::unique_ptr<TaskBase>> tasks_;
};

// ---- chunk map ------------------------------------------------------------------------------------------------

// Contiguous chunking: n items over w workers give chunks of ceil(n / w) items (the last one shorter), so there
// may be fewer chunks than workers (5 items, 4 workers: 2, 2, 1).
struct ChunkPlan {
    std::size_t chunk_size = 0;
    std::size_t chunk_count = 0;
};
constexpr ChunkPlan plan_chunks(std::size_t n, std::size_t workers) {
    if (n == 0 || workers == 0) return {};
    const std::size_t c = n / workers + (n % workers != 0 ? 1 : 0);
    return {c, n / c + (n % c != 0 ? 1 : 0)};
}

namespace detail {

// The body of one chunk of a map: its results go to its own slot, a fault to its own error, so chunks need no lock.
template <typename T, typename F, typename R>
void run_chunk(F& job, std::span<const T> items, std::size_t start, std::size_t end, std::vector<R>& slot,
               std::exception_ptr& error) {
    try {
        std::vector<R> results;
        results.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) results.push_back(job(i, items[i]));
        slot = std::move(results);
    } catch (...) {
        error = std::current_exception();
    }
}

// Rethrows the first failing chunk's exception (in chunk order), else appends the slots to `out` in chunk order.
template <typename R>
void join_chunks(std::vector<std::vector<R>>& slots, const std::vector<std::exception_ptr>& errors,
                 std::vector<R>& out) {
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    for (auto& slot : slots) {
        for (auto&& r : slot) out.push_back(std::move(r));
    }
}

}  // namespace detail

// One result per item, in input order: job(index, item) with `index` the item's index in the whole input. With
// fewer than 2 workers (n < 2, a count of 1, or inside a chunk worker) the job runs on the calling thread in index
// order and no thread is created. A chunk whose worker cannot be started runs on the calling thread, as a worker
// would (nested maps inside it run inline), and so does every later chunk. Rethrows a job's exception after every
// worker has exited (see above).
template <typename T, typename F>
auto parallel_chunk_map(std::span<const T> items, F&& job) -> std::vector<std::invoke_result_t<F&, std::size_t, const T&>> {
    using R = std::invoke_result_t<F&, std::size_t, const T&>;
    static_assert(!std::is_void_v<R>, "a chunk-map job returns one value per item");
    const std::size_t n = items.size();
    const std::size_t w = std::min(effective_worker_count(), n);
    std::vector<R> out;
    out.reserve(n);
    if (w < 2) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(job(i, items[i]));
        return out;
    }
    const ChunkPlan plan = plan_chunks(n, w);
    // Each chunk owns one slot and one error: the results travel back without a lock and are joined in chunk
    // order, and the first failing chunk's exception is the one rethrown.
    std::vector<std::vector<R>> slots(plan.chunk_count);
    std::vector<std::exception_ptr> errors(plan.chunk_count);
    auto run_chunk = [&job, &items, &slots, &errors, &plan, n](std::size_t k) {
        detail::Restore<bool> worker(detail::in_parallel_worker_flag(), true);
        const std::size_t start = k * plan.chunk_size;
        const std::size_t end = std::min(start + plan.chunk_size, n);
        detail::run_chunk(job, items, start, end, slots[k], errors[k]);
    };
    {
        ThreadScope scope;
        std::size_t k = 0;
        for (; k < plan.chunk_count; ++k) {
            if (!scope.try_spawn([&run_chunk, k] { run_chunk(k); })) break;
        }
        for (; k < plan.chunk_count; ++k) run_chunk(k);  // no more threads: the calling thread runs the rest
        scope.join();
    }
    detail::join_chunks(slots, errors, out);
    return out;
}

// The same over any contiguous range (a vector, an array).
template <std::ranges::contiguous_range Range, typename F>
    requires(!std::is_same_v<std::remove_cvref_t<Range>, std::span<const std::ranges::range_value_t<Range>>>)
auto parallel_chunk_map(const Range& items, F&& job) {
    using T = std::ranges::range_value_t<Range>;
    return parallel_chunk_map(std::span<const T>(std::ranges::data(items), std::ranges::size(items)),
                              std::forward<F>(job));
}

// ---- balanced map ---------------------------------------------------------------------------------------------

// parallel_chunk_map for many items of similar, substantial cost (the pieces of one compressed stream), on a
// machine other programs share. Fixed chunks of n / w items make the whole map wait for its slowest worker: one
// worker whose processor is shared with another program takes twice as long, and the map's speed-up drops from w
// to about w / 2. Here the items are cut into contiguous chunks of `grain` items (0 acts as 1), and each of the
// min(w, chunks) workers claims the next unclaimed chunk, in input order, until none is left: a slowed worker simply
// takes fewer chunks. Results, input order, nested maps, failed thread starts (the calling thread then claims
// chunks too) and faults (the first failing chunk's exception, in chunk order, after every worker has exited)
// behave as in parallel_chunk_map. Which worker runs a chunk depends on timing, so a job must not let the thread
// it runs on reach its result.
template <typename T, typename F>
auto parallel_balanced_map(std::span<const T> items, std::size_t grain, F&& job)
    -> std::vector<std::invoke_result_t<F&, std::size_t, const T&>> {
    using R = std::invoke_result_t<F&, std::size_t, const T&>;
    static_assert(!std::is_void_v<R>, "a balanced-map job returns one value per item");
    const std::size_t n = items.size();
    if (grain == 0) grain = 1;
    const std::size_t chunks = n / grain + (n % grain != 0 ? 1 : 0);
    const std::size_t w = std::min(effective_worker_count(), chunks);
    std::vector<R> out;
    out.reserve(n);
    if (w < 2) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(job(i, items[i]));
        return out;
    }
    std::vector<std::vector<R>> slots(chunks);
    std::vector<std::exception_ptr> errors(chunks);
    std::atomic<std::size_t> next_chunk{0};
    auto run_worker = [&job, &items, &slots, &errors, &next_chunk, chunks, grain, n] {
        detail::Restore<bool> worker(detail::in_parallel_worker_flag(), true);
        for (;;) {
            const std::size_t k = next_chunk.fetch_add(1, std::memory_order_relaxed);
            if (k >= chunks) return;
            const std::size_t start = k * grain;
            const std::size_t end = std::min(start + grain, n);
            detail::run_chunk(job, items, start, end, slots[k], errors[k]);
        }
    };
    {
        ThreadScope scope;
        std::size_t started = 0;
        while (started < w && scope.try_spawn([&run_worker] { run_worker(); })) ++started;
        if (started < w) run_worker();  // no more threads: the calling thread claims chunks as well
        scope.join();
    }
    detail::join_chunks(slots, errors, out);
    return out;
}

// ---- range fold -----------------------------------------------------------------------------------------------

// Cuts the items into at most w contiguous ranges of ceil(n / w) items, each folded on its own worker: a fresh
// accumulator from init(), then step(acc, index, item) (or step(acc, item)) for each item in index order. Returns
// the accumulators in range order; nothing for no items. Combining them is the caller's business.
template <typename T, typename Init, typename Step>
auto parallel_range_fold(std::span<const T> items, Init&& init, Step&& step)
    -> std::vector<std::invoke_result_t<Init&>> {
    using Acc = std::invoke_result_t<Init&>;
    const std::size_t n = items.size();
    if (n == 0) return {};
    const ChunkPlan plan = plan_chunks(n, std::min(effective_worker_count(), n));
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(plan.chunk_count);
    for (std::size_t k = 0; k < plan.chunk_count; ++k) {
        ranges.emplace_back(k * plan.chunk_size, std::min((k + 1) * plan.chunk_size, n));
    }
    auto fold = [&](std::size_t, const std::pair<std::size_t, std::size_t>& range) -> Acc {
        QW_CHECK(range.first <= range.second && range.second <= n);
        Acc acc = init();
        for (std::size_t i = range.first; i < range.second; ++i) {
            if constexpr (std::is_invocable_v<Step&, Acc&, std::size_t, const T&>) {
                step(acc, i, items[i]);
            } else {
                step(acc, items[i]);
            }
        }
        return acc;
    };
    return parallel_chunk_map(std::span<const std::pair<std::size_t, std::size_t>>(ranges), fold);
}

template <std::ranges::contiguous_range Range, typename Init, typename Step>
    requires(!std::is_same_v<std::remove_cvref_t<Range>, std::span<const std::ranges::range_value_t<Range>>>)
auto parallel_range_fold(const Range& items, Init&& init, Step&& step) {
    using T = std::ranges::range_value_t<Range>;
    return parallel_range_fold(std::span<const T>(std::ranges::data(items), std::ranges::size(items)),
                               std::forward<Init>(init), std::forward<Step>(step));
}

}  // namespace quirewell::parallel
