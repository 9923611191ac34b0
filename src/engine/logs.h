#pragma once

// The engine's two optional JSON-lines logs, created afresh by build_engine and shared by every render of one
// engine state, on whatever thread renders:
//
//   DebugLog  prepared records ("jit.", "css.", "pdf." types) and named counters that each render entry drains
//             into one "debug.summary" record;
//   PerfLog   one "perf.span" or "perf.counts" line per report, plus running totals per span name and per
//             count key that are written, largest first, into the hot log when the last handle goes.
//
// Each log has one blocking lock with a failure mark. Lines are formatted before the lock is taken, so the lock
// covers only the totals and a buffered write, and lines never interleave. Logging never fails a render: write,
// flush and hot-log errors are ignored. Every text placed in a JSON string goes through core::json_escape.
// Counters and count totals saturate at 2^64 - 1 instead of wrapping.

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/result.h"
#include "core/string_key_hash.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

class BufferedFile;
struct EngineState;

// The perf log's file when the options switch it on without a path; also the name the hot log is derived from
// when the log's own file name cannot be used.
inline constexpr std::string_view kDefaultPerfLogName = "quirewell_perf.log";
// Lines per kind in the hot log: at most this many "perf.hot.span" lines, then as many "perf.hot.count" lines.
inline constexpr std::size_t kHotSummaryLines = 100;

// A log's lock with its failure mark: an exception (an internal fault) unwinding while the lock is held marks the
// log failed, and every later operation then does nothing.
class LogLock {
public:
    explicit LogLock(std::mutex& mutex, bool& failed)
        : lock_(mutex), failed_(failed), unwinding_(std::uncaught_exceptions()) {}
    ~LogLock() {
        if (std::uncaught_exceptions() > unwinding_) failed_ = true;
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    bool usable() const { return !failed_; }

private:
    std::lock_guard<std::mutex> lock_;
    bool& failed_;
    int unwinding_;
};

// Found by std::string_view, so a lookup under the lock allocates nothing.
template <typename V>
using LogKeyMap = core::StringKeyMap<V>;

// The JSON-lines debug log. It is the diagnostics sink of records and counters that style preparation,
// pagination, story building and the PDF writer write through, without knowing the engine.
class DebugLog final : public core::DiagnosticsSink {
public:
    // Creates (or truncates) the file at `path` behind an 8192-byte buffer; the io error when it cannot be opened.
    static core::Result<std::shared_ptr<DebugLog>, EngineError> create(const std::string& path);
    DebugLog();
    // Flushes what is buffered (errors ignored) and closes the file.
    ~DebugLog() override;
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Writes `line` and a line feed. The caller supplies one complete JSON object without line breaks.
    void write_line(std::string_view line) override;
    // Adds `n` to the counter `key` (a missing counter starts at 0), saturating.
    void add_count(std::string_view key, std::uint64_t n) override;
    // Every counter as (key, value), in no particular order; the log keeps none. Empty once the log failed.
    std::vector<std::pair<std::string, std::uint64_t>> take_counts();
    // Under one hold of the lock: takes every counter and writes
    // {"type":"debug.summary","context":…,"counts":{…}} with the keys in ascending byte order; then, under a
    // second hold, flushes. So each summary holds exactly the counts added since the previous one.
    void write_summary(std::string_view context);
    // Writes the buffered lines out to the file; errors are ignored.
    void flush();

private:
    friend struct LogTestAccess;
    std::vector<std::pair<std::string, std::uint64_t>> take_counts_locked();

    std::mutex mutex_;
    bool failed_ = false;  // guarded by mutex_
    std::unique_ptr<BufferedFile> file_;
    LogKeyMap<std::uint64_t> counts_;
};

// One named value of a "perf.counts" record.
using PerfCount = core::DiagnosticCount;

// The performance log. Released (hot summary, flush, close) when the last handle goes, on whichever thread drops
// it: that is when the engine state that built it is rebuilt or dropped.
class PerfLog {
public:
    ~PerfLog();
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // {"type":"perf.counts","name":…,"doc_id":N|null,"counts":{key:value,…}}, pairs in the caller's order; adds
    // each value to the total of "name.key" (unescaped name, a full stop, unescaped key), saturating.
    void write_counts(std::string_view name, std::optional<std::uint32_t> doc_id, std::span<const PerfCount> counts);
    void write_counts(std::string_view name, std::optional<std::uint32_t> doc_id,
                      std::initializer_list<PerfCount> counts) {
        write_counts(name, doc_id, std::span<const PerfCount>(counts.begin(), counts.size()));
    }
    // {"type":"perf.span","name":…,"doc_id":N|null,"unit":"ms","ms":x.xxx}; adds `ms` to the span's sum and 1 to
    // its count.
    void write_span(std::string_view name, std::optional<std::uint32_t> doc_id, double ms);
    // Writes the buffered lines out to the file; errors are ignored.
    void flush();
    const std::string& path() const { return path_; }

    // The hot log's path: the log's file name up to its first full stop, then "_hot.log", beside the log. A path
    // without a usable file name (none, or not UTF-8) is named as kDefaultPerfLogName would be. Two logs in one
    // directory whose names share that prefix therefore share a hot log.
    static std::string hot_log_path(const std::string& path);

private:
    friend core::Result<std::shared_ptr<PerfLog>, EngineError> open_perf_log(const std::string& path);
    friend struct LogTestAccess;
    PerfLog();
    // Writes the hot log from the totals (also after a failure: they hold what was gathered before it).
    void write_hot_summary() const;

    struct SpanTotal {
        double ms = 0.0;         // plain floating-point sum
        std::uint64_t count = 0;  // saturating
    };

    std::mutex mutex_;
    bool failed_ = false;  // guarded by mutex_
    std::unique_ptr<BufferedFile> file_;
    std::string path_;
    LogKeyMap<SpanTotal> span_totals_;        // by span name
    LogKeyMap<std::uint64_t> count_totals_;  // by hot key "name.key"
};

// Creates (or truncates) the performance log file at `path`; the io error when it cannot be opened.
core::Result<std::shared_ptr<PerfLog>, EngineError> open_perf_log(const std::string& path);

// The performance log as the diagnostics sink of one document (or of none): spans and counts records carry
// `doc_id`; records, counters and trace lines are not the performance log's and are dropped. Shares the log.
class PerfSink final : public core::DiagnosticsSink {
public:
    PerfSink(std::shared_ptr<PerfLog> log, std::optional<std::uint32_t> doc_id)
        : log_(std::move(log)), doc_id_(doc_id) {}
    using core::DiagnosticsSink::write_counts;
    void write_span(std::string_view name, double milliseconds) override;
    void write_counts(std::string_view name, std::span<const core::DiagnosticCount> counts) override;

private:
    std::shared_ptr<PerfLog> log_;
    std::optional<std::uint32_t> doc_id_;
};

// The sink of the debug traces: each line goes to standard error with its line feed in one write, so lines of
// renders on several threads never interleave; a failed write is ignored. Records, counters, spans and counts
// are dropped. One for the process.
core::DiagnosticsSink& standard_error_trace_sink();

// Which debug traces the process environment turns on: QUIREWELL_SPLIT_DEBUG, QUIREWELL_SCROLL_DEBUG and
// QUIREWELL_BASELINE_DEBUG, each when present with any value (the empty one included). The environment is
// process state another thread may be changing, so this is read once per render at the boundary, where that
// cannot happen (python_abi reads it under the interpreter lock, which Python holds to change os.environ); the
// render then carries the answer.
core::DebugTraces debug_traces_from_environment();

// Makes sure the process-wide settings that the environment fixes on first use (the worker count, the worker
// stack size, the codec paths, the table diagnostics) have been read, and takes a fresh copy of the font directories and the raster-text
// switch that page images read, so that nothing a render does on a released thread reads the environment itself.
// Call it where `debug_traces_from_environment` is called.
void settle_process_settings();

// The end of a render entry named `context` ("render_to_buffer", "render_many_to_buffer", …): the debug log's
// summary and flush when the engine has one, then the perf log's flush when it has one. Never fails.
void write_debug_summary(const EngineState& state, std::string_view context);

}  // namespace quirewell::engine
