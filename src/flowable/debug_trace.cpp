#include "flowable/debug_trace.h"

namespace quirewell::flowable {

namespace {

// Kept together: the traces are on only while there is a sink to write them to.
thread_local core::DebugTraces t_traces;
thread_local core::DiagnosticsSink* t_trace_sink = nullptr;

}  // namespace

ScopedDebugTraces::ScopedDebugTraces(core::DebugTraces traces, core::DiagnosticsSink* sink)
    : previous_traces_(t_traces), previous_sink_(t_trace_sink) {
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

}  // namespace quirewell::flowable
