#pragma once

// The debug traces of layout: plain-text lines about container splitting (split), scroll containers and width
// expansion (scroll) and line-box baselines (baseline). The engine decides once per render which traces are on
// and installs them, with the sink the lines go to, on the rendering thread for the render's length
// (ScopedDebugTraces); split, draw and line code only asks debug_traces() and hands finished lines to
// write_debug_trace. Nothing here reads the environment or writes a stream, so another thread changing the
// process environment cannot reach a render, and a failed write cannot fail one.

#include <string_view>

#include "core/diagnostics.h"
#include "core/geometry.h"

namespace quirewell::flowable {

// Installs `traces` and `sink` on the calling thread for the life of the scope and puts the previous ones back
// afterwards, so scopes nest in stack order. A null sink turns every trace off. The sink must outlive the scope.
class ScopedDebugTraces {
public:
    ScopedDebugTraces(core::DebugTraces traces, core::DiagnosticsSink* sink);
    ~ScopedDebugTraces();
    ScopedDebugTraces(const ScopedDebugTraces&) = delete;
    ScopedDebugTraces& operator=(const ScopedDebugTraces&) = delete;

private:
    core::DebugTraces previous_traces_;
    core::DiagnosticsSink* previous_sink_;
};

// The traces on for the calling thread: none outside a scope.
core::DebugTraces debug_traces();

// Hands one trace line (without its line feed) to the calling thread's trace sink; nothing outside a scope.
void write_debug_trace(std::string_view line);

// Hands the line "box X Y W H" (thousandths of a point) for a block box's border box just drawn to the sink.
void write_box_trace(const core::Rect& border_box);

}  // namespace quirewell::flowable
