#include "engine/logs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "assets/data_uri.h"
#include "core/codec_paths.h"
#include "core/env_switch.h"
#include "core/json_text.h"
#include "engine/engine_state.h"
#include "engine/json_line.h"
#include "flowable/table_layout.h"
#include "parallel/parallel.h"
#include "raster/system_fonts.h"

namespace quirewell::engine {
namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMaxCount - a ? kMaxCount : a + b; }

void append_uint(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Appends "text" as a JSON string.
void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    core::append_json_escaped(out, text);
    out.push_back('"');
}

// Appends {"key":value,…} in the order given: (text, unsigned) pairs or PerfCounts.
template <typename Pairs>
void append_count_object(std::string& out, const Pairs& pairs) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_uint(out, value);
    }
    out.push_back('}');
}

// The ranking value of a span sum: NaN (a NaN span, or +inf and -inf added together) ranks below everything, so
// the order stays a strict weak ordering and the sort stays defined.
double rank_value(double total) { return std::isnan(total) ? -std::numeric_limits<double>::infinity() : total; }

// Pointers to the entries of `totals` with the largest ranking values, largest first, at most `limit` of them.
// Entries with equal values come in no defined order.
template <typename Map, typename RankOf>
std::vector<const typename Map::value_type*> largest_first(const Map& totals, RankOf rank_of, std::size_t limit) {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(totals.size());
    for (const auto& entry : totals) entries.push_back(&entry);
    const std::size_t kept = std::min(limit, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                      [&rank_of](const auto* a, const auto* b) { return rank_of(*a) > rank_of(*b); });
    entries.resize(kept);
    return entries;
}

}  // namespace

// ---- debug log ----------------------------------------------------------------------------------------------

DebugLog::DebugLog() = default;
DebugLog::~DebugLog() = default;  // BufferedFile flushes and closes

void DebugLog::write_line(std::string_view line) {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->write(line);
    file_->write("\n");
}

void DebugLog::add_count(std::string_view key, std::uint64_t n) {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    auto found = counts_.find(key);
    if (found == counts_.end()) {
        counts_.emplace(std::string(key), n);
    } else {
        found->second = saturating_add(found->second, n);
    }
}

std::vector<std::pair<std::string, std::uint64_t>> DebugLog::take_counts_locked() {
    std::vector<std::pair<std::string, std::uint64_t>> taken;
    taken.reserve(counts_.size());
    for (auto& [key, value] : counts_) taken.emplace_back(key, value);
    counts_.clear();
    return taken;
}

std::vector<std::pair<std::string, std::uint64_t>> DebugLog::take_counts() {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return {};
    return take_counts_locked();
}

void DebugLog::write_summary(std::string_view context) {
    {
        // Taking and writing under one hold: a counter added by another thread lands either in this summary or
        // in the next one, never in both and never in neither.
        LogLock lock(mutex_, failed_);
        if (!lock.usable()) return;
        auto counts = take_counts_locked();
        // std::string compares as unsigned bytes, so this is ascending byte order (a prefix sorts first).
        std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string line;
        line.reserve(64 + context.size() + counts.size() * 24);
        line += R"({"type":"debug.summary","context":)";
        append_string(line, context);
        line += R"(,"counts":)";
        append_count_object(line, counts);
        line += "}\n";
        file_->write(line);
    }
    flush();
}

void DebugLog::flush() {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->flush();
}

// ---- performance log ----------------------------------------------------------------------------------------

PerfLog::PerfLog() = default;

PerfLog::~PerfLog() {
    write_hot_summary();
    // The BufferedFile then flushes the log's own remaining lines and closes it.
}

void PerfLog::write_counts(std::string_view name, std::optional<std::uint32_t> doc_id,
                           std::span<const PerfCount> counts) {
    std::string line;
    line.reserve(64 + name.size() + counts.size() * 24);
    line += R"({"type":"perf.counts","name":)";
    append_string(line, name);
    line += R"(,"doc_id":)";
    append_json_doc_id(line, doc_id);
    line += R"(,"counts":)";
    append_count_object(line, counts);
    line += "}\n";
    // The hot keys are built here too, so the lock covers only the map updates and the write.
    std::vector<std::string> hot_keys;
    hot_keys.reserve(counts.size());
    for (const PerfCount& count : counts) {
        std::string& hot_key = hot_keys.emplace_back();
        hot_key.reserve(name.size() + 1 + count.key.size());
        hot_key.append(name).push_back('.');
        hot_key.append(count.key);
    }

    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        auto found = count_totals_.find(std::string_view(hot_keys[i]));
        if (found == count_totals_.end()) {
            count_totals_.emplace(std::move(hot_keys[i]), counts[i].value);
        } else {
            found->second = saturating_add(found->second, counts[i].value);
        }
    }
    file_->write(line);
}

void PerfLog::write_span(std::string_view name, std::optional<std::uint32_t> doc_id, double ms) {
    std::string line;
    line.reserve(72 + name.size());
    line += R"({"type":"perf.span","name":)";
    append_string(line, name);
    line += R"(,"doc_id":)";
    append_json_doc_id(line, doc_id);
    line += R"(,"unit":"ms","ms":)";
    append_json_millis(line, ms);
    line += "}\n";

    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    auto found = span_totals_.find(name);
    if (found == span_totals_.end()) found = span_totals_.emplace(std::string(name), SpanTotal{}).first;
    found->second.ms += ms;
    found->second.count = saturating_add(found->second.count, 1);
    file_->write(line);
}

void PerfLog::flush() {
    LogLock lock(mutex_, failed_);
    if (!lock.usable()) return;
    file_->flush();
}

std::string PerfLog::hot_log_path(const std::string& path) {
    const std::filesystem::path log_path(path);
    std::string name = log_path.filename().string();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    if (name.empty() || name == "." || name == ".." || !assets::is_valid_utf8(bytes)) {
        name = std::string(kDefaultPerfLogName);
    }
    name = name.substr(0, name.find('.')) + "_hot.log";
    return (log_path.parent_path() / name).string();
}

void PerfLog::write_hot_summary() const {
    // Runs only from the destructor, when no other handle exists, so the totals need no lock.
    auto created = BufferedFile::create(hot_log_path(path_));
    if (!created) return;  // no hot summary, and no error: logging never fails the engine
    BufferedFile& hot = *created.value();
    std::string line;

    const auto spans =
        largest_first(span_totals_, [](const auto& entry) { return rank_value(entry.second.ms); }, kHotSummaryLines);
    std::uint64_t rank = 0;
    for (const auto* entry : spans) {
        const SpanTotal& total = entry->second;
        line.clear();
        line += R"({"type":"perf.hot.span","rank":)";
        append_uint(line, ++rank);
        line += R"(,"name":)";
        append_string(line, entry->first);
        line += R"(,"unit":"ms","agg":"sum","ms":)";
        append_json_millis(line, total.ms);
        line += R"(,"count":)";
        append_uint(line, total.count);
        line += R"(,"avg_ms":)";
        append_json_millis(line, total.count == 0 ? 0.0 : total.ms / static_cast<double>(total.count));
        line += "}\n";
        hot.write(line);
    }

    const auto counts = largest_first(
        count_totals_, [](const auto& entry) { return entry.second; }, kHotSummaryLines);
    rank = 0;
    for (const auto* entry : counts) {
        line.clear();
        line += R"({"type":"perf.hot.count","rank":)";
        append_uint(line, ++rank);
        line += R"(,"name":)";
        append_string(line, entry->first);
        line += R"(,"value":)";
        append_uint(line, entry->second);
        line += "}\n";
        hot.write(line);
    }
    // Destroying `hot` flushes and closes it; errors are ignored there.
}

// ---- diagnostics sinks ----------------------------------------------------------------------------------------

void PerfSink::write_span(std::string_view name, double milliseconds) { log_->write_span(name, doc_id_, milliseconds); }

void PerfSink::write_counts(std::string_view name, std::span<const core::DiagnosticCount> counts) {
    log_->write_counts(name, doc_id_, counts);
}

namespace {

class StandardErrorTraceSink final : public core::DiagnosticsSink {
public:
    void write_trace(std::string_view line) override {
        std::string whole;
        whole.reserve(line.size() + 1);
        whole.append(line).push_back('\n');
        // One call per line: stdio locks the stream for the call, so concurrent lines stay whole. A short write
        // (a closed or full standard error) loses the line and nothing else.
        (void)std::fwrite(whole.data(), 1, whole.size(), stderr);
    }
};

}  // namespace

core::DiagnosticsSink& standard_error_trace_sink() {
    static StandardErrorTraceSink sink;
    return sink;
}

core::DebugTraces debug_traces_from_environment() {
    core::DebugTraces traces;
    // Each is on when set at all, the empty text included.
    traces.split = core::env_switch("QUIREWELL_SPLIT_DEBUG", core::EnvSwitchRule::Present);
    traces.scroll = core::env_switch("QUIREWELL_SCROLL_DEBUG", core::EnvSwitchRule::Present);
    traces.baseline = core::env_switch("QUIREWELL_BASELINE_DEBUG", core::EnvSwitchRule::Present);
    return traces;
}

void settle_process_settings() {
    // Each of these reads its variables once, on its first call, and keeps the value for the process.
    (void)parallel::worker_thread_count();
    (void)parallel::thread_stack_size();
    (void)core::codec_paths();
    (void)flowable::table_debug_enabled();
    (void)flowable::table_debug_verbose_enabled();
    // Read again on every call, so a render sees the font directories and raster switch of its own start.
    raster::settle_raster_environment();
}

void write_debug_summary(const EngineState& state, std::string_view context) {
    if (state.debug_log) state.debug_log->write_summary(context);
    if (state.perf_log) state.perf_log->flush();
}

}  // namespace quirewell::engine
