#pragma once

// Timed layout spans. Ten wrap, draw and line-layout operations time themselves: on entry they take a start
// instant (only when the calling thread has a performance log to write to, so untimed renders take no clock
// reading), and on exit they hand their span name and that start to record_layout_span, which writes the
// elapsed milliseconds to the thread's log.
//
// The thread's log is a diagnostics sink: the render trace context installs one on a thread
// (ScopedLayoutSpanLog) while it holds a performance log, and the sink writes one "perf.span" line with the
// context's document id and adds the span to the hot-span totals. Layout code sees nothing else of the trace
// context.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/diagnostics.h"

namespace quirewell::flowable {

// The span names of the timed layout operations.
inline constexpr std::string_view kSpanTextWrap = "layout.text.wrap";              // paragraph wrap
inline constexpr std::string_view kSpanTextDraw = "layout.text.draw";              // paragraph draw
inline constexpr std::string_view kSpanTextLines = "layout.text.lines";            // paragraph line layout
inline constexpr std::string_view kSpanTableCellLines = "layout.tablecell.lines";  // table-cell line layout
inline constexpr std::string_view kSpanTableWrap = "layout.table.wrap";
inline constexpr std::string_view kSpanTableDraw = "layout.table.draw";
inline constexpr std::string_view kSpanFlexWrap = "layout.flex.wrap";
inline constexpr std::string_view kSpanFlexDraw = "layout.flex.draw";
inline constexpr std::string_view kSpanInlineWrap = "layout.inline.wrap";  // inline formatting context wrap
inline constexpr std::string_view kSpanInlineDraw = "layout.inline.draw";  // inline formatting context draw

// Installs `log` as the calling thread's span log for the life of the scope (null: none), and puts the
// previous one back afterwards, so scopes nest in stack order. The log must outlive the scope.
class ScopedLayoutSpanLog {
public:
    explicit ScopedLayoutSpanLog(core::DiagnosticsSink* log);
    ~ScopedLayoutSpanLog();
    ScopedLayoutSpanLog(const ScopedLayoutSpanLog&) = delete;
    ScopedLayoutSpanLog& operator=(const ScopedLayoutSpanLog&) = delete;

private:
    core::DiagnosticsSink* previous_;
};

using SpanClock = std::chrono::steady_clock;
using LayoutSpanStart = std::optional<SpanClock::time_point>;

// The start of a span: the current monotonic instant when the thread has a span log, else absent.
LayoutSpanStart start_layout_span();

// Writes the span `name` with the time elapsed since `start` to the thread's span log; nothing when the start is
// absent or the thread has no log.
void record_layout_span(std::string_view name, LayoutSpanStart start);

// Whether the calling thread has a span log (its trace context is active).
bool layout_trace_active();
// Writes one counts record under `name` to the thread's span log; nothing when it has none.
void record_layout_counts(std::string_view name, std::initializer_list<core::DiagnosticCount> counts);

// An elapsed time in milliseconds, as (whole seconds + nanoseconds / 1e9) * 1000 in double precision.
double span_milliseconds(std::chrono::nanoseconds elapsed);

}  // namespace quirewell::flowable
