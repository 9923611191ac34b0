#include "engine/reflow_batch_render.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/compiled_document.h"
#include "engine/pdf_engine.h"

namespace quirewell::engine {
namespace {

PdfEngine reflow_test_engine() {
    EngineOptions options;
    options.pdf.document_timestamp = "2026-01-02T03:04:05Z";
    auto engine = PdfEngine::create(options);
    EXPECT_TRUE(engine.ok());
    return std::move(engine.value());
}

BindingColumns reflow_rows(std::size_t n) {
    BindingColumns columns;
    for (std::size_t i = 0; i < n; ++i) {
        columns["name"].push_back("Name " + std::to_string(i));
        columns["extra"].push_back("<b>" + std::to_string(i) + "</b>");
    }
    return columns;
}

// The flow keeps the writer's cache of the last successful batch under its row count: a batch of the same
// size starts from it, one of another size starts fresh and replaces it, and a failed batch leaves it alone.
TEST(ReflowBatchRender, TheBatchCacheIsCarriedByRowCount) {
    PdfEngine engine = reflow_test_engine();
    auto compiled = compile_reflow_document(engine.options(), engine.state(),
                                            "<p>Dear {{name}}</p><div data-qw-bind-html='extra'></div>", "");
    ASSERT_TRUE(compiled.ok()) << engine_error_display(compiled.error());
    const CompiledDocument& doc = compiled.value();
    struct Step {
        std::size_t rows;
        bool carried;
    };
    const Step steps[] = {{10, false}, {10, true}, {11, false}, {10, false}, {10, true}};
    std::vector<std::uint8_t> first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rows);
        ReflowBatchReport report;
        auto pdf = render_compiled_reflow_bindings_reported(doc, reflow_rows(step.rows), ReflowCompression::Throughput, 3,
                                                            report);
        ASSERT_TRUE(pdf.ok()) << engine_error_display(pdf.error());
        EXPECT_EQ(report.started_from_carried_cache, step.carried);
        EXPECT_EQ(report.stats.records, step.rows);
        EXPECT_EQ(report.stats.pages, step.rows);
        EXPECT_EQ(report.stats.workers, 3u);
        EXPECT_EQ(report.stats.buffer_cap, 12u);
        EXPECT_EQ(report.stats.bytes, pdf.value().size());
        if (step.rows == 10 && first.empty()) first = pdf.value();
        if (step.rows == 10) {
            EXPECT_EQ(pdf.value(), first) << "a carried cache changes no byte";
        }
    }
    // A batch that fails in a record (a value using the reserved attribute) keeps the stored pair.
    BindingColumns bad = reflow_rows(10);
    bad["extra"][4] = "<i data-quirewell-compiler-binding-root='0'>x</i>";
    ReflowBatchReport report;
    auto failed = render_compiled_reflow_bindings_reported(doc, bad, ReflowCompression::Compact, 3, report);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(engine_error_display(failed.error()),
              "invalid configuration: trusted HTML binding content must not use the reserved "
              "data-quirewell-compiler-binding-root attribute");
    ASSERT_TRUE(render_compiled_reflow_bindings_reported(doc, reflow_rows(10), ReflowCompression::Compact, 3, report).ok());
    EXPECT_TRUE(report.started_from_carried_cache);
    EXPECT_EQ(report.stats.compression_compact, 1u);
}

}  // namespace
}  // namespace quirewell::engine
