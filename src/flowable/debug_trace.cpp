/*
 * Keeps the trace flags and their sink per thread, so renders on different threads do not see each
 * other's settings. A scope installs both, and the write functions drop their line when no sink is
 * set.
 */
#include "flowable/debug_trace.h"

#include <string>

namespace quirewell::flowable {

namespace {

// Kept together: the traces are on only while there is a sink to write them to.
thread_local core::DebugTraces t_traces;
thread_local core::DiagnosticsSink* t_trace_sink = nullptr;

}  // namespace

ScopedDebugTraces::ScopedDebugTraces(core::DebugTraces traces, core::DiagnosticsSink* sink)
    : previous_traces_(t_traces), previous_sink_(t_trace_sink) {
    // Clearing the flags along with the sink lets callers that test debug_traces() skip building
    // lines nobody would receive.
    t_traces = sink != nullptr ? traces : core::DebugTraces{};
    t_trace_sink = sink;
}

ScopedDebugTraces::~ScopedDebugTraces() {
    t_traces = previous_traces_;
    t_trace_sink = previous_sink_;
}

core::DebugTraces debug_traces() { return t_traces; }

void write_debug_trace(std::string_view line) {
    if (t_trace_sink != nullptr) t_trace_sink->write_trace(line);
}

void write_box_trace(const core::Rect& border_box) {
    // Returns before any text is built.
    if (t_trace_sink == nullptr) return;
    std::string line = "box";
    for (const core::Pt v : {border_box.x, border_box.y, border_box.width, border_box.height}) {
        line += ' ';
        line += std::to_string(core::pt_to_milli(v));
    }
    t_trace_sink->write_trace(line);
}

}  // namespace quirewell::flowable
