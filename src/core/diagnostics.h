#pragma once

// The one interface through which every module reports what a render did, beside its output: the debug log's
// prepared JSON records and named counters, the performance log's spans and counts records, and the plain-text
// lines of the debug traces. The engine owns the files and streams and implements the interface; style,
// pagination, layout and the PDF writer write through it and never open a file, read the environment or touch a
// standard stream themselves. A caller without a sink passes nullptr and nothing is recorded.
//
// Every operation has a default that drops what it is given, so one sink implements only the kinds it keeps
// (the debug log keeps records and counters; a performance sink keeps spans and counts records; the trace sink
// keeps trace lines). Sinks are shared by the threads of a render and lock internally; none reports a failure:
// diagnostics never fail the render that writes them.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace quirewell::core {

// One named value of a counts record, in the order the caller gives.
struct DiagnosticCount {
    std::string_view key;
    std::uint64_t value = 0;
};

class DiagnosticsSink {
public:
    virtual ~DiagnosticsSink() = default;

    // Appends one prepared JSON record (one object, no line break; the sink adds the line feed).
    virtual void write_line(std::string_view record) { (void)record; }
    // Adds `n` to the named counter, creating it at 0 (so adding 0 creates it), saturating.
    virtual void add_count(std::string_view counter, std::uint64_t n) {
        (void)counter;
        (void)n;
    }
    // One timed span of `milliseconds` under `name`.
    virtual void write_span(std::string_view name, double milliseconds) {
        (void)name;
        (void)milliseconds;
    }
    // One counts record under `name`, its pairs in the given order.
    virtual void write_counts(std::string_view name, std::span<const DiagnosticCount> counts) {
        (void)name;
        (void)counts;
    }
    void write_counts(std::string_view name, std::initializer_list<DiagnosticCount> counts) {
        write_counts(name, std::span<const DiagnosticCount>(counts.begin(), counts.size()));
    }
    // One plain-text line of a debug trace (no line break; the sink adds the line feed).
    virtual void write_trace(std::string_view line) { (void)line; }
};

// The debug traces a render can be asked for: lines about container splitting, about scroll containers and width
// expansion, and about line-box baselines. The engine decides them once per render; layout only reads them.
struct DebugTraces {
    bool split = false;
    bool scroll = false;
    bool baseline = false;
    bool boxes = false;  // the border box of every block box drawn (qw-probe boxes)

    bool any() const { return split || scroll || baseline || boxes; }
};

}  // namespace quirewell::core
