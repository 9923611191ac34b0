#pragma once

// Runs layout code with debug traces on and gathers the trace lines it writes, each followed by a line feed as
// the engine's standard-error sink writes them.

#include <string>
#include <string_view>
#include <utility>

#include "core/diagnostics.h"
#include "flowable/debug_trace.h"

namespace quirewell::flowable::testing {

class TraceRecorder final : public core::DiagnosticsSink {
public:
    void write_trace(std::string_view line) override { text.append(line).push_back('\n'); }
    std::string text;
};

// The trace text `body` writes with `traces` installed on this thread.
template <typename Body>
std::string traced(core::DebugTraces traces, Body&& body) {
    TraceRecorder recorder;
    const ScopedDebugTraces scope(traces, &recorder);
    std::forward<Body>(body)();
    return recorder.text;
}

inline core::DebugTraces only_split() { return core::DebugTraces{true, false, false}; }
inline core::DebugTraces only_scroll() { return core::DebugTraces{false, true, false}; }
inline core::DebugTraces only_baseline() { return core::DebugTraces{false, false, true}; }

}  // namespace quirewell::flowable::testing
