/*
 * Checks what compiling a template leaves in its flow and what is verified before the flow is
 * rendered with data. Each test compiles HTML against the options and state of a new engine. The
 * first takes the flow out of the compiled document and compares it with the live engine, then
 * changes the engine to show that the two are separate. The second passes binding columns to the
 * compiled documents and compares the exact error text, which shows both the wording and which
 * check comes first.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/compiled_document.h"
#include "engine/compiled_flow.h"
#include "engine/pdf_engine.h"

namespace quirewell::engine {
namespace {

// The title gives the tests a setting they can recognise in a copy. EXPECT_ is used because
// ASSERT_ returns without a value and so does not compile in a function that returns something.
PdfEngine new_engine() {
    EngineOptions options;
    options.pdf.document_title = "Compiled";
    auto engine = PdfEngine::create(options);
    EXPECT_TRUE(engine.ok());
    return std::move(engine.value());
}

// Returns null after recording the failure, so a caller has to assert on the pointer before using
// the flow.
std::shared_ptr<const CompiledFlow> flow_of(const CompiledDocument& compiled) {
    auto flow = require_reflow_bindings(compiled);
    EXPECT_TRUE(flow.ok()) << engine_error_display(flow.error());
    return flow.ok() ? flow.value() : nullptr;
}

// The flow keeps its own copy of the compiling engine: same fonts and logs, its own settings and an empty style
// cache, so a later change to the engine reaches neither the settings nor the caches.
TEST(CompiledFlow, SnapshotOfTheEngineAndEmptyCaches) {
    PdfEngine engine = new_engine();
    const std::string css = "p { color: red }";
    auto compiled = compile_reflow_document(engine.options(), engine.state(), "<p>Dear {{name}}</p>", css);
    ASSERT_TRUE(compiled.ok()) << engine_error_display(compiled.error());
    const std::shared_ptr<const CompiledFlow> flow = flow_of(compiled.value());
    ASSERT_NE(flow, nullptr);
    const EngineState& live = engine.state();
    const EngineState& snapshot = *flow->engine.state;
    EXPECT_NE(&snapshot, &live);
    // These four compare equal, so the snapshot uses the same registry, assets and logs as the
    // live engine, although it is a separate state object.
    EXPECT_EQ(snapshot.font_registry, live.font_registry);
    EXPECT_EQ(snapshot.bundle_assets, live.bundle_assets);
    EXPECT_EQ(snapshot.debug_log, live.debug_log);
    EXPECT_EQ(snapshot.perf_log, live.perf_log);
    EXPECT_EQ(snapshot.page_size.width, live.page_size.width);
    EXPECT_EQ(snapshot.pdf.document_title, std::optional<std::string>("Compiled"));
    EXPECT_EQ(flow->engine.options.pdf.document_title, std::optional<std::string>("Compiled"));
    // The compile prepared the styles through the engine's cache; the snapshot's starts empty.
    EXPECT_TRUE(live.styles_cache.find(css).has_value());
    EXPECT_EQ(snapshot.styles_cache.size(), 0u);
    // The prepared styles moved into the flow.
    ASSERT_NE(flow->styles.stylesheet, nullptr);
    ASSERT_NE(flow->styles.page_templates, nullptr);
    // A pointer comparison: the flow and the live cache entry refer to one stylesheet object, so
    // it was not parsed again or copied for the flow.
    EXPECT_EQ(flow->styles.stylesheet, live.styles_cache.find(css)->stylesheet);

    const CompiledFlowCaches& caches = *flow->caches;
    // Compiling alone fills none of these.
    EXPECT_TRUE(caches.programs.empty());
    EXPECT_TRUE(caches.values.empty());
    EXPECT_TRUE(caches.structures.empty());
    EXPECT_TRUE(caches.font_contexts.empty());
    EXPECT_TRUE(caches.font_runs.empty());
    EXPECT_FALSE(caches.batch.has_value());

    // The change is made after the compile, and the snapshot reference is read again below. Had
    // the flow kept a pointer to the live state, both titles would now be "Changed".
    ASSERT_TRUE(engine.set_document_title("Changed").ok());
    EXPECT_EQ(snapshot.pdf.document_title, std::optional<std::string>("Compiled"));
    EXPECT_EQ(flow->engine.options.pdf.document_title, std::optional<std::string>("Compiled"));
}

// The reflow renders check in this order: a flow at all, the kept rule message, then the columns.
TEST(CompiledFlow, ReflowChecksInOrder) {
    PdfEngine engine = new_engine();
    // A broken binding rule must not fail the compile, as the expectation here holds for all three
    // documents. The rule message is kept and appears only when the columns are checked.
    auto compile = [&](std::string_view html) {
        auto compiled = compile_reflow_document(engine.options(), engine.state(), html, "");
        EXPECT_TRUE(compiled.ok());
        return std::move(compiled.value());
    };
    const CompiledDocument none = compile("<p>plain</p>");
    const CompiledDocument broken = compile("<p title='{{t}}'>{{a}}</p>");
    // Two text slots and one HTML slot. The markup names "b" before "a".
    const CompiledDocument ready = compile("<p>{{b}} {{a}}</p><div data-qw-bind-html='c'></div>");
    struct Case {
        const CompiledDocument* compiled;
        BindingColumns columns;
        std::string message;  // empty: the checks pass
    };
    // One column for three slots gives the list of missing and unknown names. Three columns with
    // "d" in place of "c" have the right number, so the message names the single missing slot
    // instead. With unequal lengths, the 2 rows of "a" set the expectation and "b" is the first to
    // differ. The broken document gets no columns at all and still reports its rule, which shows
    // that this check comes before the columns.
    const Case cases[] = {
        {&none, {{"a", {"1"}}}, "invalid configuration: compiled document has no reflow-capable {{slot}} text bindings"},
        {&broken, {},
         "invalid configuration: compiled reflow bindings currently support text nodes only; attribute title on <p> "
         "contains [\"t\"]"},
        {&ready, {{"a", {"1"}}},
         "invalid configuration: binding columns do not match compiled slots (missing=[\"b\", \"c\"], unknown=[])"},
        {&ready, {{"a", {"1"}}, {"b", {"2"}}, {"d", {"3"}}},
         "invalid configuration: missing binding column for slot \"c\""},
        {&ready, {{"a", {"1", "2"}}, {"b", {"2"}}, {"c", {"3"}}},
         "invalid configuration: binding column \"b\" has 1 rows; expected 2"},
        {&ready, {{"a", {}}, {"b", {}}, {"c", {}}}, "no documents provided to merge"},
        {&ready, {{"a", {"1"}}, {"b", {"2"}}, {"c", {"<b>3</b>"}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto checked = check_reflow_binding_columns(*c.compiled, c.columns);
        if (c.message.empty()) {
            ASSERT_TRUE(checked.ok()) << engine_error_display(checked.error());
            EXPECT_EQ(checked.value().rows, 1u);
            ASSERT_EQ(checked.value().columns.size(), 3u);
            // Slot "c" comes third in the checked columns. Its value is passed on as written,
            // markup included.
            EXPECT_EQ(*checked.value().columns[2], std::vector<std::string>{"<b>3</b>"});
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(engine_error_display(checked.error()), c.message);
        }
    }
}

}  // namespace
}  // namespace quirewell::engine
