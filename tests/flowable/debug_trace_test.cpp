/*
 * Checks that the trace flags and their sink follow the innermost living scope object. A new scope
 * replaces the earlier flags as a whole instead of merging with them, and its destructor at the
 * closing brace brings back what was current before. The two recorders show this by holding just
 * the lines written while each was the current sink.
 */
#include "flowable/debug_trace.h"

#include <gtest/gtest.h>

#include "trace_recorder.h"

namespace {

using quirewell::core::DebugTraces;
using namespace quirewell::flowable;
using quirewell::flowable::testing::TraceRecorder;

TEST(DebugTrace, ScopesNestAndPutThePreviousTracesBack) {
    EXPECT_FALSE(debug_traces().any());
    write_debug_trace("outside any scope");  // nowhere to go, and nothing happens

    TraceRecorder outer_sink;
    TraceRecorder inner_sink;
    {
        const ScopedDebugTraces outer(DebugTraces{true, false, false}, &outer_sink);
        EXPECT_TRUE(debug_traces().split);
        write_debug_trace("one");
        {
            const ScopedDebugTraces inner(DebugTraces{false, true, true}, &inner_sink);
            EXPECT_FALSE(debug_traces().split);
            EXPECT_TRUE(debug_traces().scroll && debug_traces().baseline);
            write_debug_trace("two");
            // Traces without a sink are off: there is nowhere to write them.
            const ScopedDebugTraces sinkless(DebugTraces{true, true, true}, nullptr);
            EXPECT_FALSE(debug_traces().any());
            write_debug_trace("lost");
        }
        EXPECT_TRUE(debug_traces().split);
        EXPECT_FALSE(debug_traces().scroll);
        write_debug_trace("three");
    }
    EXPECT_FALSE(debug_traces().any());
    // The line written under the null sink is in neither recorder, so it does not fall through to
    // the enclosing sink.
    EXPECT_EQ(outer_sink.text, "one\nthree\n");
    EXPECT_EQ(inner_sink.text, "two\n");
}

}  // namespace
