#include "flowable/layout_span.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quirewell::flowable;

struct RecordingLog final : quirewell::core::DiagnosticsSink {
    std::vector<std::pair<std::string, double>> spans;
    void write_span(std::string_view name, double milliseconds) override {
        spans.emplace_back(std::string(name), milliseconds);
    }
};

TEST(LayoutSpan, NoLogNoClockReadingNoSpan) {
    const LayoutSpanStart start = start_layout_span();
    EXPECT_FALSE(start.has_value());
    record_layout_span(kSpanTextWrap, start);  // nothing to write to, and nothing happens
}

TEST(LayoutSpan, WritesToTheThreadsLog) {
    RecordingLog log;
    {
        const ScopedLayoutSpanLog scope(&log);
        const LayoutSpanStart start = start_layout_span();
        ASSERT_TRUE(start.has_value());
        record_layout_span(kSpanTableDraw, start);
        record_layout_span(kSpanFlexWrap, std::nullopt);  // an untimed operation writes nothing
        // A span started before the log was installed elsewhere still needs a log at its end.
        const ScopedLayoutSpanLog none(nullptr);
        record_layout_span(kSpanInlineDraw, start);
    }
    ASSERT_EQ(log.spans.size(), 1u);
    EXPECT_EQ(log.spans[0].first, "layout.table.draw");
    EXPECT_GE(log.spans[0].second, 0.0);
    EXPECT_FALSE(start_layout_span().has_value());  // the scope put the previous (no) log back
}

TEST(LayoutSpan, Milliseconds) {
    using namespace std::chrono_literals;
    EXPECT_EQ(span_milliseconds(1500ms), 1500.0);
    EXPECT_EQ(span_milliseconds(250us), 0.25);
    EXPECT_EQ(span_milliseconds(0ns), 0.0);
    EXPECT_EQ(span_milliseconds(3s + 1ns), 3000.000001);
}

}  // namespace
