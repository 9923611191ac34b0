/*
 * Times layout work against a per-thread diagnostics sink that a ScopedLayoutSpanLog installs and
 * later restores. Without a sink, start_layout_span returns an absent start, which makes the
 * matching record_layout_span return before it reads the clock.
 */
#include "flowable/layout_span.h"

namespace quirewell::flowable {

namespace {

thread_local core::DiagnosticsSink* t_span_log = nullptr;

}  // namespace

ScopedLayoutSpanLog::ScopedLayoutSpanLog(core::DiagnosticsSink* log) : previous_(t_span_log) { t_span_log = log; }
ScopedLayoutSpanLog::~ScopedLayoutSpanLog() { t_span_log = previous_; }

LayoutSpanStart start_layout_span() {
    if (t_span_log == nullptr) return std::nullopt;
    return SpanClock::now();
}

bool layout_trace_active() { return t_span_log != nullptr; }

void record_layout_counts(std::string_view name, std::initializer_list<core::DiagnosticCount> counts) {
    if (t_span_log != nullptr) t_span_log->write_counts(name, counts);
}

// Split so that whole seconds and the remainder convert separately: 1,500,000,000 ns becomes 1 s
// and 500,000,000 ns, then (1 + 0.5) * 1000 = 1500 ms.
double span_milliseconds(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanoseconds = elapsed - seconds;
    return (double(seconds.count()) + double(nanoseconds.count()) / 1'000'000'000.0) * 1000.0;
}

void record_layout_span(std::string_view name, LayoutSpanStart start) {
    if (!start) return;
    const double milliseconds = span_milliseconds(SpanClock::now() - *start);
    // Checked again because the scope that was active at the start may have ended since.
    if (t_span_log != nullptr) t_span_log->write_span(name, milliseconds);
}

}  // namespace quirewell::flowable
