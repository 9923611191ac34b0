/*
 * Decides how many workers and how much stack parallel work gets, and runs the threads themselves.
 * Environment settings are parsed strictly and clamped, then kept for the life of the process,
 * while the override and the worker flag belong to each thread. ThreadScope owns a task for each
 * started thread, which borrows it by bare pointer, so tasks are freed only after their threads
 * are joined.
 */
#include "parallel/parallel.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace quirewell::parallel {

namespace {

// Optional "+", then one or more ASCII digits and nothing else; nothing when it does not fit in `limit`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t limit) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(ch - '0');
        // Tests for overflow before multiplying. With a limit of 4294967295 and value 429496729,
        // digit 5 passes because 4294967290 / 10 is 429496729, but digit 6 gives 429496728 and is
        // refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Every thread begins without an override, so a new thread does not inherit its creator's count.
thread_local std::size_t tls_worker_count_override = 0;
thread_local bool tls_in_parallel_worker = false;

}  // namespace

std::optional<std::size_t> parse_worker_count(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value || *value == 0) return std::nullopt;
    return std::size_t(*value);
}

std::size_t max_worker_count(unsigned processors) {
    // 8 processors allow 32 workers; from 64 processors on, the fixed cap of 256 applies.
    return std::min(kMaxWorkersPerProcessor * std::max<std::size_t>(processors, 1), kMaxWorkers);
}

std::size_t worker_count_from_sources(const char* quirewell_threads, const char* omp_num_threads,
                                      unsigned processors) {
    std::size_t count = processors == 0 ? 1 : processors;
    // An invalid value does not end the search: "abc" then "6" on 2 processors gives 6, while
    // "100" is cut to 8.
    for (const char* source : {quirewell_threads, omp_num_threads}) {
        if (source == nullptr) continue;
        if (const auto parsed = parse_worker_count(source)) {
            count = *parsed;
            break;
        }
    }
    return std::min(count, max_worker_count(processors));
}

std::size_t worker_thread_count() {
    static const std::size_t count = worker_count_from_sources(
        std::getenv("QUIREWELL_THREADS"), std::getenv("OMP_NUM_THREADS"), std::thread::hardware_concurrency());
    return count;
}

std::size_t effective_worker_count() {
    // Tested before the override, so with_worker_count inside a worker cannot make a nested map
    // start threads.
    if (tls_in_parallel_worker) return 1;
    // Only the fixed cap applies here: an override of 40 on 2 processors stays 40.
    if (tls_worker_count_override != 0) return std::min(tls_worker_count_override, kMaxWorkers);
    return worker_thread_count();
}

bool in_parallel_worker() { return tls_in_parallel_worker; }

std::size_t& detail::worker_count_override() { return tls_worker_count_override; }
bool& detail::in_parallel_worker_flag() { return tls_in_parallel_worker; }

std::size_t stack_size_from_value(const char* value, std::size_t page_size) {
    std::size_t size = kDefaultThreadStack;
    if (value != nullptr) {
        // Text that does not parse, including a number too large for size_t, keeps the default.
        if (const auto parsed = parse_unsigned(value, std::numeric_limits<std::size_t>::max())) size = *parsed;
    }
    // A stack of 0 or a few bytes is a crash waiting for the first deep call, not a setting.
    if (size < kMinThreadStack) size = kMinThreadStack;
    if (page_size == 0) page_size = 4096;
    const std::size_t pages_max = std::numeric_limits<std::size_t>::max() / page_size;
    // Rounds up without adding to size, which could wrap: 300000 bytes in 4096-byte pages is 73
    // full pages and a remainder, so 74 pages or 303104 bytes.
    const std::size_t pages = size / page_size + (size % page_size != 0 ? 1 : 0);
    // When rounding up would overflow, the largest whole number of pages that fits is returned.
    if (pages > pages_max) return pages_max * page_size;
    return pages * page_size;
}

std::size_t thread_stack_size() {
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return stack_size_from_value(std::getenv("QUIREWELL_THREAD_STACK"), page > 0 ? std::size_t(page) : 4096);
    }();
    return size;
}

std::size_t current_thread_stack_size() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t size = 0;
    void* base = nullptr;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    // The attributes are destroyed whether or not the stack could be read.
    pthread_attr_destroy(&attr);
    return ok ? size : 0;
}

// ---- ThreadScope ----------------------------------------------------------------------------------------------

static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t), "pthread_t must fit the opaque handle");

// No exception may leave a thread's start function, or the process would terminate. The error
// needs no lock because the owner reads it only after joining.
void* ThreadScope::trampoline(void* raw) {
    auto* task = static_cast<TaskBase*>(raw);
    try {
        task->run();
    } catch (...) {
        // Kept and rethrown on the thread that owns the scope, after every thread has ended.
        task->error = std::current_exception();
    }
    return nullptr;
}

int ThreadScope::try_start(std::unique_ptr<TaskBase>& task) {
    tasks_.reserve(tasks_.size() + 1);  // so that the push below cannot fail once the thread runs
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_attr_setstacksize(&attr, thread_stack_size());
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, &ThreadScope::trampoline, task.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return rc;
    std::uint64_t handle = 0;
    std::memcpy(&handle, &thread, sizeof thread);
    task->native = handle;
    // Moving the pointer leaves the task at the same address, so the one given to the thread stays
    // valid.
    tasks_.push_back(std::move(task));
    return 0;
}

void ThreadScope::start(std::unique_ptr<TaskBase> task) {
    const int rc = try_start(task);
    // The pthread calls return their error number instead of setting errno, so rc is what gets
    // described.
    if (rc != 0) throw core::InternalFault(std::string("failed to spawn thread: ") + std::strerror(rc));
}

void ThreadScope::join_all() noexcept {
    for (auto& task : tasks_) {
        // Joining a thread twice is undefined; the flag lets join() be followed by the destructor.
        if (task->joined) continue;
        pthread_t thread{};
        std::memcpy(&thread, &task->native, sizeof thread);
        pthread_join(thread, nullptr);
        task->joined = true;
    }
}

void ThreadScope::join() {
    join_all();
    for (auto& task : tasks_) {
        if (task->error) {
            std::exception_ptr error = task->error;
            // Cleared so that a repeated join() does not throw this error again; it would go on to
            // the next failed task.
            task->error = nullptr;
            std::rethrow_exception(error);
        }
    }
}

ThreadScope::~ThreadScope() { join_all(); }

}  // namespace quirewell::parallel
