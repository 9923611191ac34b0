/*
 * Checks how CSS text becomes a prepared stylesheet and a page setup, and what is logged on the
 * way. prepare_styles joins the bundle CSS with the document's, looks the result up in a cache
 * held by the engine state, and on a miss reads the text and settles the page size and margins.
 * The tests tell hits from misses by the log records and by the css.read count, which is cleared
 * whenever the counts are taken. The page setup tests call settle_page_setup through a small
 * helper, without the cache.
 */
#include "engine/artifacts.h"
#include "engine/render_styles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/engine_state.h"
#include "engine/limits.h"
#include "engine/logs.h"
#include "style/media_query.h"
#include "test_points.h"

namespace quirewell::engine {
namespace {

namespace fs = std::filesystem;

using test_points::pts;

// An engine state with a debug log in a fresh temporary file.
struct LoggedEngine {
    // The log lives inside the state, and the page is 595.280 x 841.890 pt with 36 pt margins.
    // These are the values that the page setup tests expect wherever the CSS does not win.
    EngineState state;
    fs::path path;

    explicit LoggedEngine(const std::string& name) {
        path = fs::temp_directory_path() / ("qw_render_styles_" + name + ".log");
        state.debug_log = DebugLog::create(path.string()).value();
        state.page_size = PageSize{core::pt_from_milli(595280), core::pt_from_milli(841890)};
        state.margins = PageMargins{pts(36), pts(36), pts(36), pts(36)};
    }
    ~LoggedEngine() { fs::remove(path); }

    std::vector<std::string> lines() {
        // Flushing first makes records that are still buffered visible to the separate stream that
        // reads the file. The whole file is read each time, so earlier records are returned again.
        state.debug_log->flush();
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::vector<std::string> lines_of(std::string_view type) {
        std::vector<std::string> out;
        const std::string needle = "{\"type\":\"" + std::string(type) + "\"";
        for (auto& line : lines()) {
            if (line.starts_with(needle)) out.push_back(line);
        }
        return out;
    }
};

// The page setup of a CSS text, read the way style preparation reads it.
PageSetupDecision settle(const EngineState& state, std::string_view css, std::optional<std::uint32_t> doc_id) {
    // Print rules are looked for before the page setup is settled, because the outcome is an input
    // to it. The decision is returned, while its records go to the log in `state`.
    const auto rules = css_syntax::parse_stylesheet_recovering(css, {});
    const auto prefer = style::has_print_media_rule(rules) ? style::PreferPrint::Yes : style::PreferPrint::No;
    return settle_page_setup(state, rules, prefer, doc_id);
}

TEST(UserAgentStylesheet, Shape) {
    // The base rules come first, byte for byte; the HTML rendering rules follow them.
    ASSERT_GT(kUserAgentStylesheet.size(), kUserAgentBaseBytes);
    const std::string_view base = kUserAgentStylesheet.substr(0, kUserAgentBaseBytes);
    EXPECT_TRUE(base.starts_with("\n    h1 { font-size: 2em; }\n"));
    EXPECT_TRUE(base.ends_with("thead { break-inside: avoid; }\n    "));
    EXPECT_TRUE(kUserAgentStylesheet.substr(kUserAgentBaseBytes).starts_with("/* The presentational rules"));
}

TEST(CombineBundleCss, Cases) {
    struct Case {
        std::string bundle, css, expected;
    };
    // With no bundle the document CSS comes back untouched, even when it is blank. A blank
    // document CSS yields the bundle alone without a separator; two real texts are joined by one
    // empty line.
    const Case cases[] = {
        {"", "p{}", "p{}"},
        {"", "  ", "  "},
        {"b{}", " \n\t", "b{}"},
        {"b{}", "p{}", "b{}\n\np{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle + "|" + c.css);
        EngineState state;
        state.bundle_css = c.bundle;
        EXPECT_EQ(combine_bundle_css(state, c.css), c.expected);
    }
}

TEST(PrepareStyles, MissThenHitRecords) {
    LoggedEngine engine("hit");
    const std::string css = "@media print { p { color: red } } li:nth-child(2n+1) { color: blue }";
    const PreparedStyles first = prepare_styles(engine.state, css, 0).value();
    const PreparedStyles second = prepare_styles(engine.state, css, 0).value();
    // Pointers are compared here, not contents: a hit must hand back the very objects built by the
    // miss.
    EXPECT_EQ(first.stylesheet, second.stylesheet);
    EXPECT_EQ(first.page_templates, second.page_templates);
    const auto css_lines = engine.lines_of("jit.css");
    ASSERT_EQ(css_lines.size(), 2u);
    EXPECT_EQ(css_lines[0].find("cache_hit"), std::string::npos);
    // No bundle is set, so the recorded byte count equals the length of the document CSS. The
    // cache_hit key is present only on the hit.
    EXPECT_NE(css_lines[1].find(",\"bytes\":" + std::to_string(css.size()) + ",\"cache_hit\":true}"),
              std::string::npos);
    // Two calls leave one record, so the flags are logged on the miss alone. :nth-child sets the
    // positional flag, and the @media print block is what turns on the print preference recorded
    // below.
    EXPECT_EQ(engine.lines_of("css.flags"),
              std::vector<std::string>{
                  R"({"type":"css.flags","has_positional_selectors":true,"has_sibling_selectors":false})"});
    EXPECT_EQ(engine.lines_of("css.media.prefer_print"),
              std::vector<std::string>{R"({"type":"css.media.prefer_print","enabled":true})"});
    EXPECT_EQ(engine.lines_of("jit.page_setup").size(), 1u);  // none on the hit
}

TEST(PrepareStyles, CacheEvictsInInsertionOrder) {
    EngineState state;
    prepare_styles(state, "p { color: red }", std::nullopt).value();
    // After step i the cache has seen the first text and i + 1 others. At i = 30 that makes 32
    // entries and all fit; at i = 31 the 33rd pushes out the oldest. A cache that evicted the
    // least recently used entry would drop "width: 0px" instead. The repeat call stops at 31
    // because preparing the text once it has gone would insert it again.
    for (int i = 0; i < 40; ++i) {
        // The first text is hit after every insertion, and still leaves first.
        if (i < 31) prepare_styles(state, "p { color: red }", std::nullopt).value();
        prepare_styles(state, "div { width: " + std::to_string(i) + "px }", std::nullopt).value();
        const bool cached = state.styles_cache.find("p { color: red }").has_value();
        EXPECT_EQ(cached, i < 31) << i;
    }
    EXPECT_EQ(state.styles_cache.size(), kPreparedStylesCacheCapacity);
}

TEST(PrepareStyles, TargetCounterFlag) {
    struct Case {
        const char* css;
        bool expected;
    };
    // Function names ignore case, but a space before the parenthesis makes the name a plain
    // identifier, and in "3target-counter(" the letters are the unit of a number. The escape \61
    // is the letter a and ends at the r, which is no hex digit, so that spelling does call the
    // function. A search of the raw text would get several of these wrong.
    const Case cases[] = {{"a::after { content: TARGET-Counter(attr(href), page) }", true},
                          {"a::after { content: target-counter (attr(href), page) }", false},
                          {"", false},
                          // The words outside any declaration value, or inside a string, call nothing.
                          {"/* a::after { content: target-counter(attr(href), page) } */ p { color: red }", false},
                          {"a::after { content: \"see target-counter(attr(href), page)\" }", false},
                          {"a[title='target-counter('] { color: red }", false},
                          {"a::after { content: 'it\\'s target-counter(' }", false},
                          {"p { width: 3target-counter(x) }", false},
                          // Nested in blocks and other values, through a custom property, or with an escape.
                          {"@media print { @supports (display: block) { a::after { content: \"p. \" "
                           "target-counter(attr(href), page, lower-roman) } } }",
                           true},
                          {":root { --ref: target-counter(attr(href), page) } a::after { content: var(--ref) }", true},
                          {"a::after { content: t\\61rget-counter(attr(href), page) }", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EngineState state;
        EXPECT_EQ(prepare_styles(state, c.css, 0).value().stylesheet->uses_target_counter, c.expected);
    }
}

// Among rules of equal weight the later one wins in CSS, so the built-in rules have to precede the
// document's for the document to override them. The tag index must be filled as well, not just the
// rule list.
TEST(PrepareStyles, UserAgentRulesComeFirst) {
    EngineState state;
    const PreparedStyles styles = prepare_styles(state, "p { color: red }", 0).value();
    const auto& rules = styles.stylesheet->rules.normal_rules;
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ(rules.front().selector_text, "h1");
    EXPECT_EQ(rules.back().selector_text, "p");
    EXPECT_FALSE(styles.stylesheet->rules.normal_index.by_tag.empty());
}

// Works like a meter that is reset on reading: taking the counts empties them, so each call covers
// only the time since the one before.
std::uint64_t style_count_of(EngineState& state, std::string_view name) {
    std::uint64_t n = 0;
    for (const auto& [key, value] : state.debug_log->take_counts()) {
        if (key == name) n += value;
    }
    return n;
}

TEST(PrepareStyles, ReadsTheCombinedTextOncePerMiss) {
    LoggedEngine engine("reads");
    // The stylesheet, the @page setup and the footnote area of the stylesheet page size all come from one read.
    const std::string css = "@page { size: A5; margin: 1cm; @footnote { max-height: 100pt } } p { color: red }";
    auto first = prepare_styles(engine.state, css, 0);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(style_count_of(engine.state, "css.read"), 1u);
    EXPECT_EQ(first.value().stylesheet->footnote_area.max_height, pts(100));
    // A5 is 148 x 210 mm; at 72 pt to 25.4 mm that gives 419.528 x 595.276 pt, held in thousandths
    // of a point.
    EXPECT_EQ(first.value().stylesheet->page_size,
              (core::Size{core::pt_from_milli(419528), core::pt_from_milli(595276)}));
    EXPECT_EQ(first.value().stylesheet->rules.normal_rules.back().selector_text, "p");

    ASSERT_TRUE(prepare_styles(engine.state, css, 0).ok());
    EXPECT_EQ(style_count_of(engine.state, "css.read"), 0u);  // a hit reads nothing
    ASSERT_TRUE(prepare_styles(engine.state, " \n", 0).ok());
    EXPECT_EQ(style_count_of(engine.state, "css.read"), 0u);  // a blank text has nothing to read
    // The text differs from the first one only in its colour, yet it is a different cache key and
    // so costs a read of its own.
    ASSERT_TRUE(prepare_styles(engine.state, "p { color: blue }", 0).ok());
    EXPECT_EQ(style_count_of(engine.state, "css.read"), 1u);
}

TEST(PrepareStyles, CombinedTextOverTheLimitIsAnError) {
    // Bundle CSS, "\n\n" and the document CSS: at the limit the text is read; one byte more fails the render
    // instead of dropping every rule.
    const std::string bundle = "p { color: red } /*" + std::string(kMaxCssTextBytes / 2, 'x') + "*/";
    for (const std::size_t over : {0u, 1u}) {
        SCOPED_TRACE(over);
        LoggedEngine engine("limit");
        engine.state.bundle_css = bundle;
        // The 2 stands for the line breaks that join the two texts, so the combined length is
        // exactly the limit plus `over`. The rule itself takes 17 bytes and spaces fill up the
        // rest.
        const std::size_t css_bytes = kMaxCssTextBytes - bundle.size() - 2 + over;
        const std::string css = "b { color: blue }" + std::string(css_bytes - 17, ' ');
        auto prepared = prepare_styles(engine.state, css, 0);
        if (over == 0) {
            ASSERT_TRUE(prepared.ok()) << prepared.error().text;
            // The document's rule sits behind a comment of half the limit, so finding it last
            // shows that the text was read to the end.
            EXPECT_EQ(prepared.value().stylesheet->rules.normal_rules.back().selector_text, "b");
            continue;
        }
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error().kind, EngineError::Kind::InvalidConfiguration);
        EXPECT_EQ(engine_error_display(prepared.error()),
                  "invalid configuration: combined CSS text is 67108865 bytes, over the limit of 67108864 bytes");
        // A failed preparation must not be cached, or a later call with the same text could be
        // answered from the cache and not fail.
        EXPECT_EQ(engine.state.styles_cache.size(), 0u);
        EXPECT_TRUE(engine.lines().empty());  // no records for a text that was never read
    }
}

TEST(PageSetup, Decisions) {
    struct Case {
        const char* label;
        const char* css;
        bool size_set;
        bool margins_set;
        std::map<std::uint32_t, PageMargins> per_page;
        core::Size size;
        PageMargins margins;
        std::size_t per_page_after;
        std::vector<std::string> lines;  // record types and counters in order
    };
    const core::Size a4{core::pt_from_milli(595280), core::pt_from_milli(841890)};
    const core::Size a5{core::pt_from_milli(419528), core::pt_from_milli(595276)};
    const PageMargins engine_margins{pts(36), pts(36), pts(36), pts(36)};
    const PageMargins per{pts(1), pts(1), pts(1), pts(1)};
    // The top margin of 10% is taken from the page height: 841.890 pt gives 84.189 pt, while the
    // other sides keep the engine's 36 pt. That one CSS margin also discards the per-page margins,
    // which survive when the CSS sets none. Overriding a CSS size logs a loss ahead of the setup
    // record; overriding margins only raises a counter.
    const Case cases[] = {
        {"no page rule", "", false, false, {}, a4, engine_margins, 0, {"jit.page_setup"}},
        {"css size wins", "@page { size: A5 }", false, false, {}, a5, engine_margins, 0, {"jit.page_setup"}},
        {"caller size wins", "@page { size: A5 }", true, false, {}, a4, engine_margins, 0,
         {"jit.known_loss", "jit.page_setup"}},
        {"css top margin", "@page { margin-top: 10% }", false, false, {{2, per}}, a4,
         PageMargins{core::pt_from_milli(84189), pts(36), pts(36), pts(36)}, 0, {"jit.page_setup"}},
        {"caller margins win", "@page { margin: 5pt }", false, true, {}, a4, engine_margins, 0, {"jit.page_setup"}},
        {"per page kept", "", false, false, {{2, per}}, a4, engine_margins, 1, {"jit.page_setup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedEngine engine("setup");
        engine.state.page_size_set = c.size_set;
        engine.state.margins_set = c.margins_set;
        engine.state.page_margins_by_page = c.per_page;
        const PageSetupDecision d = settle(engine.state, c.css, 3);
        EXPECT_EQ(d.page_size, c.size);
        EXPECT_EQ(d.margins, c.margins);
        EXPECT_EQ(d.per_page_margins.size(), c.per_page_after);
        std::vector<std::string> types;
        // The type's value starts at index 9, right behind the nine characters of {"type":" and
        // runs to the next quote.
        for (const auto& line : engine.lines()) types.push_back(line.substr(9, line.find('"', 9) - 9));
        EXPECT_EQ(types, c.lines);
        if (c.margins_set) {
            // When the caller's margins win, those from @page are cleared in the returned rules
            // too, so code that reads the rules later cannot bring them back.
            EXPECT_EQ(d.rules.all().margin_top.kind, style::PageMarginValue::Kind::Unset);
            const auto counts = engine.state.debug_log->take_counts();
            ASSERT_EQ(counts.size(), 1u);
            EXPECT_EQ(counts[0].first, "jit.page_margin.css_overridden");
        }
    }
}

TEST(PageSetup, RecordText) {
    LoggedEngine engine("records");
    engine.state.page_size_set = true;
    // Size and margins are settled independently: the caller's page size stands, while the left
    // margin of 2 pt still comes from the CSS. Without a document id the records say null.
    settle(engine.state, "@page { size: A5; margin-left: 2pt }", std::nullopt);
    const auto lines = engine.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              R"({"type":"jit.known_loss","doc_id":null,"code":"PAGE_SIZE_OVERRIDDEN",)"
              R"("runtime":{"w":595.280,"h":841.890},"css":{"w":419.528,"h":595.276}})");
    EXPECT_EQ(lines[1],
              R"({"type":"jit.page_setup","doc_id":null,"page_size":{"w":595.280,"h":841.890},)"
              R"("margins":{"top":36.000,"right":36.000,"bottom":36.000,"left":2.000},)"
              R"("css":{"size_present":true,"margin_present":true}})");
}

TEST(PageSetup, RecordShowsWhatTheRulesDeclaredWhoeverWon) {
    // The caller's size and margins win, yet the record still says that @page gave both.
    LoggedEngine engine("declared");
    engine.state.page_size_set = true;
    engine.state.margins_set = true;
    const PageSetupDecision d = settle(engine.state, "@page { size: A5; margin: 5pt }", 1);
    EXPECT_EQ(d.margins, (PageMargins{pts(36), pts(36), pts(36), pts(36)}));
    EXPECT_EQ(d.rules.all().margin_top.kind, style::PageMarginValue::Kind::Unset);
    const auto lines = engine.lines_of("jit.page_setup");
    ASSERT_EQ(lines.size(), 1u);
    // The returned rules have already lost their margins, so the flags must come from the rules as
    // they were declared, before the caller's values were applied.
    EXPECT_TRUE(lines[0].ends_with(R"("css":{"size_present":true,"margin_present":true}})")) << lines[0];
}

}  // namespace
}  // namespace quirewell::engine
