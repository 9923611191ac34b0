#include "engine/reflow_batch_render.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/compiled_document.h"
#include "engine/pdf_engine.h"
#include "html_dom/dom.h"

namespace quirewell::engine {
namespace {

PdfEngine new_engine() {
    EngineOptions options;
    options.pdf.document_timestamp = "2026-01-02T03:04:05Z";
    auto engine = PdfEngine::create(options);
    EXPECT_TRUE(engine.ok());
    return std::move(engine.value());
}

BindingColumns rows(std::size_t n) {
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
    PdfEngine engine = new_engine();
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
        auto pdf = render_compiled_reflow_bindings_reported(doc, rows(step.rows), ReflowCompression::Throughput, 3,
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
    BindingColumns bad = rows(10);
    bad["extra"][4] = "<i data-quirewell-compiler-binding-root='0'>x</i>";
    ReflowBatchReport report;
    auto failed = render_compiled_reflow_bindings_reported(doc, bad, ReflowCompression::Compact, 3, report);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(engine_error_display(failed.error()),
              "invalid configuration: trusted HTML binding content must not use the reserved "
              "data-quirewell-compiler-binding-root attribute");
    ASSERT_TRUE(render_compiled_reflow_bindings_reported(doc, rows(10), ReflowCompression::Compact, 3, report).ok());
    EXPECT_TRUE(report.started_from_carried_cache);
    EXPECT_EQ(report.stats.compression_compact, 1u);
}

// The substituted document: text values as text, trusted HTML parsed in its slot's context.
TEST(ReflowBatchRender, SubstitutedDocumentPutsValuesInTheirContext) {
    PdfEngine engine = new_engine();
    auto compiled = compile_reflow_document(
        engine.options(), engine.state(),
        "<p>{{a}}</p><table><tr data-qw-bind-html='row'></tr><tr><td data-qw-bind-html='cell'> </td></tr></table>"
        "<ul><li data-qw-bind-html='item'><!-- c --></li></ul>",
        "");
    ASSERT_TRUE(compiled.ok());
    auto flow = require_reflow_bindings(compiled.value());
    ASSERT_TRUE(flow.ok());
    struct Case {
        std::string a, row, cell, item;
        std::string text;  // the document's text content
    };
    const Case cases[] = {
        {"<b>x</b>", "<td>r1</td><td>r2</td>", "c", "<i>i</i>", "<b>x</b>r1r2ci"},
        {"{{a}}", "", "", "", "{{a}}"},
        {"", "<td>only</td>", "a &amp; b", "x <!-- y --> z", "onlya & bx  z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> a{c.a}, cell{c.cell}, item{c.item}, row{c.row};
        AlignedColumns columns;  // slot order: a, cell, item, row
        columns.columns = {&a, &cell, &item, &row};
        columns.rows = 1;
        auto dom = substituted_record_dom(*flow.value(), columns, 0);
        ASSERT_TRUE(dom.ok()) << engine_error_display(dom.error());
        std::string text;
        html_dom::text_content(*dom.value(), text);
        std::string squeezed;
        for (char ch : text) {
            if (ch != '\n') squeezed += ch;
        }
        EXPECT_EQ(squeezed, c.text);
    }
    // A value that uses the reserved attribute, whatever its value, is refused.
    for (const char* value : {"<span data-quirewell-compiler-binding-root='0'></span>",
                              "<span data-quirewell-compiler-binding-root='+5'></span>",
                              "<span data-quirewell-compiler-binding-root='abc'></span>"}) {
        SCOPED_TRACE(value);
        const std::vector<std::string> a{""}, cell{value}, item{""}, row{""};
        AlignedColumns columns;
        columns.columns = {&a, &cell, &item, &row};
        columns.rows = 1;
        auto dom = substituted_record_dom(*flow.value(), columns, 0);
        ASSERT_FALSE(dom.ok());
    }
}

}  // namespace
}  // namespace quirewell::engine
