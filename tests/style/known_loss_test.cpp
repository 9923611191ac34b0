/*
 * Checks which declarations are reported as having lost their effect, and the exact JSON text and
 * counters of those reports. The audit helper applies one declaration with a new Sink and returns
 * the captured lines, which the table test compares whole. The last test reaches the same reports
 * through the stylesheet builder, which gets its sink from the build context.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "style/stylesheet.h"
#include "style/known_loss.h"

namespace st = quirewell::style;
namespace cn = quirewell::css_syntax;

namespace {

// Keeps records in the order they arrive and adds up counts by name. Both copy their text into
// strings, because a string_view may not outlive the call.
class Sink : public quirewell::core::DiagnosticsSink {
public:
    void add_count(std::string_view counter, std::uint64_t n) override { counts[std::string(counter)] += n; }
    void write_line(std::string_view record) override { lines.emplace_back(record); }
    std::vector<std::string> lines;
    std::map<std::string, std::uint64_t> counts;
};

std::vector<std::string> audit(std::string_view name, std::string_view value, std::string_view label = "p") {
    // A new sink per call keeps records of one case out of the next. The default label is what
    // appears as "selector":"p" in the expected text.
    Sink sink;
    st::apply_declaration({{std::string(name), std::string(value), false}}, label, sink);
    return sink.lines;
}

// Breaks off inside the property value, so a case has to append the name, the closing quote and
// the rest of the record.
const std::string kNoEffect = R"({"type":"jit.known_loss","code":"DECLARATION_PARSED_NO_EFFECT","property":")";

// Builds a complete record, but with the selector fixed to p, so it fits only calls that keep
// audit's default label.
std::string effects(std::string_view property) {
    return R"({"type":"jit.known_loss","code":"FILTERS_EFFECTS_FALLBACK","property":")" + std::string(property) +
           R"(","fallback":"effect-ignored","selector":"p"})";
}

}  // namespace

TEST(KnownLoss, ExactRecordsAndCounters) {
    Sink sink;
    // Three declarations with three different codes, reported in the order given. The names and
    // the display value are written in lower case in the records, and the label is trimmed and has
    // its quotes escaped.
    st::apply_declaration({{"Display", "RUBY", false}, {"bogus-prop", "1", true}, {"filter", "url(x.svg#a)", false}},
                          "  .a > \"b\"  ", sink);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0],
              R"({"type":"jit.known_loss","code":"LAYOUT_MODE_NORMALIZED","property":"display","requested":"ruby",)"
              R"("applied":"block","reason":"display_ruby_not_supported","selector":".a > \"b\""})");
    EXPECT_EQ(sink.lines[1], R"({"type":"jit.known_loss","code":"DECLARATION_PARSED_NO_EFFECT","property":"bogus-prop",)"
                             R"("selector":".a > \"b\""})");
    EXPECT_EQ(sink.lines[2], R"({"type":"jit.known_loss","code":"FILTERS_EFFECTS_FALLBACK","property":"filter",)"
                             R"("fallback":"effect-ignored","selector":".a > \"b\""})");
    // A counter's name is the record type followed by the code in lower case.
    EXPECT_EQ(sink.counts["jit.known_loss.layout_mode_normalized"], 1u);
    EXPECT_EQ(sink.counts["jit.known_loss.declaration_parsed_no_effect"], 1u);
    EXPECT_EQ(sink.counts["jit.known_loss.filters_effects_fallback"], 1u);
}

TEST(KnownLoss, CasesByProperty) {
    struct C {
        std::string_view name, value;
        // Empty when the declaration must pass without a report.
        std::vector<std::string> want;
    };
    // The same keyword can differ by property: inherit is reported for filter but not for
    // clip-path. A conic gradient with three angles on one stop is reported, yet the same text
    // with var() is not. A bad mask value gives the effects record, while -webkit-mask gives the
    // no-effect record for the same value. Custom properties take even unbalanced braces.
    const std::vector<C> cases = {
        {"display", "ruby  block", {kNoEffect + R"(display","selector":"p"})"}},
        {"display", "var(--d)", {kNoEffect + R"(display","selector":"p"})"}},
        {"display", "inline -moz-box",
         {R"({"type":"jit.known_loss","code":"LAYOUT_MODE_NORMALIZED","property":"display","requested":)"
          R"("inline -moz-box","applied":"inline","reason":"display_legacy_box_not_supported","selector":"p"})"}},
        {"display", "ruby-text-container",
         {R"({"type":"jit.known_loss","code":"LAYOUT_MODE_NORMALIZED","property":"display","requested":)"
          R"("ruby-text-container","applied":"block","reason":"display_ruby_internal_not_supported","selector":"p"})"}},
        {"filter", "url(#f)", {}},
        {"filter", "inherit", {effects("filter")}},
        {"filter", "revert-layer", {}},
        {"backdrop-filter", "blur(2px)", {}},
        {"mask-image", "none", {}},
        {"mask-image", "linear-gradient(", {effects("mask-image")}},
        {"mask-composite", "subtract, exclude", {}},
        {"mask-composite", "sideways", {effects("mask-composite")}},
        {"-webkit-mask-image", "none", {}},
        {"clip-path", "revert", {effects("clip-path")}},
        {"clip-path", "inherit", {}},
        {"opacity", "bogus", {effects("opacity")}},
        {"opacity", "revert-layer", {}},
        {"mix-blend-mode", "inherit", {effects("mix-blend-mode")}},
        {"isolation", "inherit", {}},
        {"background", "conic-gradient(red 10deg 20deg 30deg)",
         {R"({"type":"jit.known_loss","code":"CONIC_GRADIENT_FALLBACK","property":"background",)"
          R"("fallback":"gradient-ignored","selector":"p"})"}},
        {"background", "conic-gradient(var(--c) 10deg 20deg 30deg)", {}},
        {"--custom", "}{", {}},
        {"Bogus-Name", "1", {kNoEffect + R"(bogus-name","selector":"p"})"}},
        {"color", "red", {}},
        // Declarations of the layered, decoration and shadow properties that store nothing are reported.
        {"background-clip", "inherit", {kNoEffect + R"(background-clip","selector":"p"})"}},
        {"background-clip", "content-box", {}},
        {"box-shadow", "inherit", {kNoEffect + R"(box-shadow","selector":"p"})"}},
        {"text-decoration", "red wavy", {kNoEffect + R"(text-decoration","selector":"p"})"}},
        {"mask-clip", "bogus", {kNoEffect + R"(mask-clip","selector":"p"})"}},
        {"mask", "url(a.svg) center / 10px no-repeat", {}},
        {"mask", "url(a.svg) / 1px / 2px", {effects("mask")}},
        {"-webkit-mask", "url(a.svg) / 1px / 2px", {kNoEffect + R"(-webkit-mask","selector":"p"})"}},
        {"mask-border-source", "url(a.png)", {}},
        {"mask-border", "url(a.png) 30 / 10px round", {}},
        {"border-radius", "inherit", {kNoEffect + R"(border-radius","selector":"p"})"}},
    };
    for (const auto& c : cases) {
        // The value is part of the trace because many rows share a property name.
        SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.value));
        // Comparing whole vectors also catches extra records, not just missing ones.
        EXPECT_EQ(audit(c.name, c.value), c.want);
    }
}

TEST(KnownLoss, StylesheetBuilderAuditsEveryRule) {
    Sink sink;
    cn::CssParseCounters counters;
    // One rule has an unsupported display value and the other an unknown property name, so each
    // code is counted once.
    auto rules = cn::parse_stylesheet_rules("h1 { display: ruby } p { widht: 1px }", 0, 0, counters);
    ASSERT_TRUE(rules.ok());
    quirewell::style::Stylesheet sheet;
    quirewell::style::BuildContext ctx;
    // Has to be set before the build, since the reports are produced during it.
    ctx.log = &sink;
    quirewell::style::build_stylesheet(rules.value(), sheet, ctx);
    EXPECT_EQ(sink.counts["jit.known_loss.layout_mode_normalized"], 1u);
    EXPECT_EQ(sink.counts["jit.known_loss.declaration_parsed_no_effect"], 1u);
}
