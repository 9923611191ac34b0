/*
 * Checks the one-line JSON record that sums up a document's run: mode, PDF version and profile,
 * stage times and counts. Small helpers build pages from draw commands, the tests fill a
 * JitMetricsInput by hand, and jit_metrics_record turns it into text that is compared whole or in
 * part. The last test sends an input through a DebugLog and expects the same record in the file.
 */
#include "engine/jit_metrics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/logs.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;

core::DrawCommand define(std::string name) {
    cmd::DefineForm form;
    form.resource_id = std::move(name);
    form.commands.push_back(cmd::SaveState{});  // nested commands are not counted on the page
    return form;
}
// Isolated forms count towards form_defs just as plain ones do.
core::DrawCommand define_isolated(std::string name) {
    cmd::DefineIsolatedForm form;
    form.resource_id = std::move(name);
    return form;
}
core::DrawCommand draw(std::string name) {
    cmd::DrawForm form;
    form.resource_id = std::move(name);
    return form;
}
// A filtered draw counts as a form draw too.
core::DrawCommand draw_filtered(std::string name) {
    cmd::DrawFilteredForm form;
    form.resource_id = std::move(name);
    return form;
}

core::Page page_of(std::vector<core::DrawCommand> commands) {
    core::Page page;
    page.commands = std::move(commands);
    return page;
}

TEST(JitMetrics, RecordWithoutFinalizePlanOrPageData) {
    const std::vector<core::Page> pages{page_of({cmd::SaveState{}, cmd::RestoreState{}}), page_of({})};
    JitMetricsInput input;
    input.doc_index = 4;
    // The times stand in the order story, layout, plan, finalize. 1.23456 becomes 1.235, 0.0005
    // rounds up to 0.001, and the absent finalize time is written as null rather than 0.
    input.times = {1.23456, 2.0, 0.0005, std::nullopt};
    input.mode = JitMode::Replay;
    input.pdf_version = PdfVersion::V2_0;
    input.pdf_profile = PdfProfile::Pdfua1;
    // No plan, overlay or page data is set, and their counts come out as 0 instead of being left
    // out of the record.
    input.pages = pages;
    EXPECT_EQ(jit_metrics_record(input),
              R"({"type":"jit.metrics","doc_id":4,"mode":"replay","pdf_version":"2.0","pdf_profile":"pdfua1",)"
              R"("timing_ms":{"story":1.235,"layout":2.000,"plan":0.001,"finalize":null},)"
              R"("counts":{"pages":2,"commands":2,"overlay_commands":0,"form_defs":0,"form_draws":0,"svg_form_defs":0,)"
              R"("svg_form_draws":0,"paintables":0,"placements":0,"page_data_entries":0}})");
}

TEST(JitMetrics, FormsOverlayPlanAndPageData) {
    const std::vector<core::Page> pages{
        page_of({define("svg:icon"), define("svg"), define_isolated("svg:"), draw("svg:icon"), draw("svgx"),
                 draw_filtered("svg:a"), cmd::SaveState{}}),
        page_of({draw("form1")}),
    };
    const std::vector<core::CommandList> overlay{{define("svg:o"), draw("svg:o"), draw_filtered("plain")}, {}};
    // The list is summed into placements, 2 + 0 + 7 = 9, while the 5 is written as paintables
    // unchanged.
    DocPlanCounts plan{5, {2, 0, 7}};
    page_data::PageData data;
    // The page_data_entries count adds the totals and the entries of both pages: 2 + 1 + 2 = 5.
    // The same key counts again wherever it appears.
    data.totals["a"] = page_data::CountValue{};
    data.totals["b"] = page_data::CountValue{};
    data.pages.resize(2);
    data.pages[0]["a"] = page_data::CountValue{};
    data.pages[1]["a"] = page_data::CountValue{};
    data.pages[1]["b"] = page_data::CountValue{};

    JitMetricsInput input;
    input.times = {0, 0, 0, 12.5};
    input.mode = JitMode::Plan;
    input.pdf_version = PdfVersion::V1_6;
    input.pdf_profile = PdfProfile::Tagged;
    input.pages = pages;
    input.overlay_pages = std::span<const core::CommandList>(overlay);
    input.plan = &plan;
    input.page_data = &data;
    // Definitions: svg:icon, svg, svg: (+ svg:o on the overlay) = 4, of which svg:icon, svg:, svg:o begin "svg:".
    // Draws: svg:icon, svgx, svg:a, form1 (+ svg:o, plain) = 6, of which svg:icon, svg:a, svg:o.
    EXPECT_EQ(jit_metrics_record(input),
              R"({"type":"jit.metrics","doc_id":0,"mode":"plan","pdf_version":"1.6","pdf_profile":"tagged",)"
              R"("timing_ms":{"story":0.000,"layout":0.000,"plan":0.000,"finalize":12.500},)"
              R"("counts":{"pages":2,"commands":8,"overlay_commands":3,"form_defs":4,"form_draws":6,"svg_form_defs":3,)"
              R"("svg_form_draws":3,"paintables":5,"placements":9,"page_data_entries":5}})");
}

TEST(JitMetrics, ModesVersionsAndCountsThatSaturate) {
    struct Case {
        JitMode mode;
        PdfVersion version;
        std::string_view expected;
    };
    const Case cases[] = {
        {JitMode::Off, PdfVersion::V1_7, R"("mode":"off","pdf_version":"1.7")"},
        {JitMode::Plan, PdfVersion::V2_0, R"("mode":"plan","pdf_version":"2.0")"},
        {JitMode::Replay, PdfVersion::V1_6, R"("mode":"replay","pdf_version":"1.6")"},
    };
    // Both counts go beyond 32 bits: 2^40 paintables, and placements of 4294967295 + 1, which
    // would wrap to 0 in 32 bits. Each is written as 4294967295 instead.
    DocPlanCounts plan{std::uint64_t{1} << 40, {0xFFFFFFFFu, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        JitMetricsInput input;
        input.mode = c.mode;
        input.pdf_version = c.version;
        // NaN has no JSON form, so the time is written as null, like an absent one.
        input.times.story_ms = std::nan("");
        input.plan = &plan;
        const std::string record = jit_metrics_record(input);
        EXPECT_NE(record.find(c.expected), std::string::npos) << record;
        EXPECT_NE(record.find(R"("story":null)"), std::string::npos) << record;
        EXPECT_NE(record.find(R"("paintables":4294967295,"placements":4294967295,)"), std::string::npos) << record;
    }
}

TEST(JitMetrics, GoesThroughTheDebugLog) {
    const auto path = std::filesystem::temp_directory_path() / ("qw_jit_metrics_" + std::to_string(::getpid()) + ".log");
    {
        // The log lives only in this block; leaving it closes the file, so the text read below is
        // complete.
        auto log = DebugLog::create(path.string());
        ASSERT_TRUE(log.ok());
        JitMetricsInput input;
        input.doc_index = 1;
        write_jit_metrics(*log.value(), input);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    // A second, equal input gives the expected text; the log adds only the line break.
    JitMetricsInput input;
    input.doc_index = 1;
    EXPECT_EQ(text.str(), jit_metrics_record(input) + "\n");
}

}  // namespace
}  // namespace quirewell::engine
