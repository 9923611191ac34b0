/*
 * Checks the per-font usage tally built from draw commands, and the cleaning of font names. Small
 * builders make the commands, collect_font_usage adds them to a map the test owns, and expect_rows
 * flattens that map and compares it in map order. A tally key joins requested name, resolved name
 * and fallback reason, so one font can fill several rows. Calls on the same map add up, but the
 * current font starts over with each call.
 */
#include "engine/trace_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;
using core::DrawCommand;

DrawCommand trace_text(std::string t) { return cmd::DrawString{core::Pt{}, core::Pt{}, std::move(t)}; }
DrawCommand trace_meta(std::string key, std::string value) { return cmd::Meta{std::move(key), std::move(value)}; }
// Defining a form counts nothing by itself: text in the body is tallied when a trace_draw names
// the form.
DrawCommand define(std::string name, core::CommandList body) {
    cmd::DefineForm form;
    form.resource_id = std::move(name);
    form.commands = std::move(body);
    return form;
}
DrawCommand trace_draw(std::string name) {
    cmd::DrawForm form;
    form.resource_id = std::move(name);
    return form;
}

// One map entry laid flat, key fields first. The tests fill it with braced lists, so reordering
// the members would shift the expected values.
struct Row {
    std::string requested, resolved;
    std::optional<std::string> reason;
    std::uint32_t texts, transformed, runs;
    std::optional<std::string> sample;
};

// Keeps the map's order, so expected lists must be sorted by requested name, resolved name and
// reason, a missing reason coming first.
std::vector<Row> rows(const FontUsageMap& usage) {
    std::vector<Row> out;
    for (const auto& [key, use] : usage) {
        out.push_back({key.requested_name, key.resolved_name, key.fallback_reason, use.text_draw_count,
                       use.transformed_text_draw_count, use.glyph_run_count, use.sample_text});
    }
    return out;
}

void expect_rows(const FontUsageMap& usage, const std::vector<Row>& expected) {
    const std::vector<Row> got = rows(usage);
    // Must be fatal, because the loop indexes both vectors up to the size of got. It leaves this
    // helper, not the calling test.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].requested, expected[i].requested);
        EXPECT_EQ(got[i].resolved, expected[i].resolved);
        EXPECT_EQ(got[i].reason, expected[i].reason);
        EXPECT_EQ(got[i].texts, expected[i].texts);
        EXPECT_EQ(got[i].transformed, expected[i].transformed);
        EXPECT_EQ(got[i].runs, expected[i].runs);
        EXPECT_EQ(got[i].sample, expected[i].sample);
    }
}

// A name or reason set by Meta serves the next text and is then spent: "g" falls under Georgia,
// "plain again" under Helvetica once more.
TEST(TraceFonts, UsageFollowsPendingNamesAndFonts) {
    FontUsageMap usage;
    const std::vector<DrawCommand> page = {
        trace_text("  "),  // no sample from white space
        trace_text(" first "),
        trace_meta("font.requested_name", "Georgia"),
        trace_meta("font.fallback_reason", "unregistered"),
        cmd::BeginArtifact{},
        trace_text("g"),  // artifacts count like any other text
        cmd::EndMarkedContent{},
        trace_text("plain again"),
        cmd::SetFontName{"DejaVuSans"},
        cmd::DrawGlyphRun{},
        trace_meta("font.fallback_reason", "glyph"),
        cmd::DrawStringTransformed{core::Pt{}, core::Pt{}, "turned"},
    };
    collect_font_usage(page, usage);
    collect_font_usage(std::vector<DrawCommand>{trace_text("next page")}, usage);  // back to Helvetica
    // Helvetica's 4 are the blank text, "first", "plain again" and the next page's text. The
    // sample is the first text that is not blank, trimmed.
    expect_rows(usage, {
                           {"DejaVuSans", "DejaVuSans", std::nullopt, 0, 0, 1, std::nullopt},
                           {"DejaVuSans", "DejaVuSans", "glyph", 0, 1, 0, "turned"},
                           {"Georgia", "Helvetica", "unregistered", 1, 0, 0, "g"},
                           {"Helvetica", "Helvetica", std::nullopt, 4, 0, 0, "first"},
                       });
}

// A form starts with a copy of the pending name. The first draw of outer therefore gives
// Wanted/Inner, "after" still finds the name and gives Wanted/Helvetica, and the second draw, with
// nothing pending, gives Inner/Inner. A form defined inside another can be drawn from the page.
TEST(TraceFonts, FormsAreWalkedWhereTheyAreDrawn) {
    FontUsageMap usage;
    const std::vector<DrawCommand> page = {
        define("outer", {cmd::SetFontName{"Inner"}, trace_text("inside"), trace_draw("outer"),  // draws itself: not again
                         define("nested", {trace_text("deep")})}),
        trace_meta("font.requested_name", "Wanted"),
        trace_draw("outer"),
        trace_text("after"),  // the pending name outlives the form, and the form's font stays inside it
        trace_draw("outer"),
        trace_draw("nested"),
        trace_draw("missing"),
    };
    collect_font_usage(page, usage);
    expect_rows(usage, {
                           {"Helvetica", "Helvetica", std::nullopt, 1, 0, 0, "deep"},
                           {"Inner", "Inner", std::nullopt, 1, 0, 0, "inside"},
                           {"Wanted", "Helvetica", std::nullopt, 1, 0, 0, "after"},
                           {"Wanted", "Inner", std::nullopt, 1, 0, 0, "inside"},
                       });
}

TEST(TraceFonts, SamplesAndNames) {
    FontUsageMap usage;
    // 49 letters are one over the limit, so 48 stay and the dots are added. A single font was
    // used, which makes begin() its entry.
    collect_font_usage(std::vector<DrawCommand>{trace_text(std::string(49, 'a'))}, usage);
    EXPECT_EQ(usage.begin()->second.sample_text, std::string(48, 'a') + "...");
    struct Case {
        const char* raw;
        const char* clean;
        bool standard;
    };
    // Cleaning keeps the letter case, and the standard font test ignores it.
    const Case cases[] = {
        {"  'Helvetica'  ", "Helvetica", true},
        {"\"'Times-Roman'\"", "Times-Roman", true},
        {"HELVETICA-BOLD", "HELVETICA-BOLD", true},
        {"ZapfDingbats", "ZapfDingbats", true},
        {"Helvetica Bold", "Helvetica Bold", false},
        {"'\"Courier\"'", "\"Courier\"", false},  // single quotes come off after the double ones
        {"Arial", "Arial", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(clean_font_name(c.raw), c.clean);
        EXPECT_EQ(is_standard_pdf_font(clean_font_name(c.raw)), c.standard);
    }
}

}  // namespace
}  // namespace quirewell::engine
