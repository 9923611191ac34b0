// The record road of a compiled flow: records served by cached variants or laid out and compiled afresh,
// program keys, provenance of bound text, re-fitting and re-alignment of constrained lines, the variant limit,
// trusted HTML binding and the scratch DOM.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/meta_keys.h"
#include "engine/compiled_document.h"
#include "engine/compiled_flow_program.h"
#include "engine/pdf_engine.h"
#include "engine/render_pipeline.h"
#include "font/measure.h"
#include "html_dom/dom_walk.h"

namespace quirewell::engine {
namespace {

using SharedText = std::shared_ptr<const std::string>;

PdfEngine program_test_engine() {
    EngineOptions options;
    options.font_dirs = {"/usr/share/fonts/truetype/dejavu"};
    auto engine = PdfEngine::create(options);
    EXPECT_TRUE(engine.ok());
    return std::move(engine.value());
}

const std::string kProgramCss = "body { font-family: 'DejaVu Sans'; font-size: 12px } p { width: 300px }";

// A compiled flow with its columns (slot order), one row per record.
struct Flow {
    PdfEngine engine = program_test_engine();
    std::shared_ptr<const CompiledFlow> flow;
    std::vector<std::vector<std::string>> data;
    AlignedColumns columns;
    FlowScratch scratch;
    FlowWorkerCache worker;

    Flow(const std::string& html, std::vector<std::vector<std::string>> rows_by_column, const std::string& css = kProgramCss) {
        auto compiled = compile_reflow_document(engine.options(), engine.state(), html, css);
        EXPECT_TRUE(compiled.ok());
        auto ready = require_reflow_bindings(compiled.value());
        EXPECT_TRUE(ready.ok());
        flow = ready.value();
        data = std::move(rows_by_column);
        for (const auto& column : data) columns.columns.push_back(&column);
        columns.rows = data.empty() ? 0 : std::uint32_t(data[0].size());
        scratch = new_flow_scratch(*flow);
    }
    FlowInstance record(std::uint32_t index) {
        auto instance = compile_flow_program(*flow, index, scratch, worker, columns);
        EXPECT_TRUE(instance.ok()) << (instance.ok() ? "" : engine_error_display(instance.error()));
        return instance.ok() ? std::move(instance.value()) : FlowInstance{};
    }
    std::size_t variants() const {
        std::size_t n = 0;
        for (const auto& [key, entry] : flow->caches->programs) n += entry->variants.size();
        return n;
    }
};

// Every overridden text of an instance, page by page.
std::vector<std::string> override_texts(const FlowInstance& instance) {
    std::vector<std::string> out;
    for (const auto& page : instance.page_runs)
        for (const pdf::TextOverride& o : page) out.push_back(o.text);
    return out;
}

// The texts a record's pages show: the program's commands with the overrides applied.
std::vector<std::string> shown_texts(const FlowInstance& instance) {
    std::vector<std::string> out;
    for (std::size_t p = 0; p < instance.program->document->pages.size(); ++p) {
        const auto& commands = instance.program->document->pages[p].commands;
        const auto& overrides = instance.page_runs[p];
        std::size_t next = 0;
        for (std::uint32_t c = 0; c < commands.size(); ++c) {
            const auto* s = std::get_if<core::cmd::DrawString>(&commands[c].variant());
            if (s == nullptr) continue;
            if (next < overrides.size() && overrides[next].command_index == c) out.push_back(overrides[next++].text);
            else out.push_back(s->text);
        }
    }
    return out;
}

bool shows(const FlowInstance& instance, const std::string& text) {
    const auto texts = shown_texts(instance);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(CompiledFlowProgram, DigitChangesReuseTheVariant) {
    Flow f("<p>Invoice {{n}}</p><p class='r' style='text-align: right'>Total: {{total}}</p>",
           {{"1001", "1002", "1003"}, {"$1,234.50", "$1,299.99", "$12,345.00"}});
    const FlowInstance first = f.record(0);
    ASSERT_TRUE(first.program);
    EXPECT_EQ(f.variants(), 1u);
    EXPECT_TRUE(shows(first, "Invoice 1001"));
    const FlowInstance second = f.record(1);
    EXPECT_EQ(second.program, first.program);  // same shape, same widths: served by the first variant
    EXPECT_EQ(override_texts(second), (std::vector<std::string>{"Invoice 1002", "Total: $1,299.99"}));
    // Digits of DejaVu Sans share one advance: unchanged width, so the line stays where it was.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(second.page_runs[0][i].x, first.page_runs[0][i].x);
        EXPECT_EQ(second.page_runs[0][i].x_text, first.page_runs[0][i].x_text);
        ASSERT_TRUE(second.page_runs[0][i].prepared.has_value());
    }
    // One more digit in the right-aligned total: text slots do not enter the program key, and the longer line
    // still fits its box, so the same variant serves it, moved left by what the line gained.
    const FlowInstance third = f.record(2);
    EXPECT_EQ(third.program, first.program);
    EXPECT_EQ(f.variants(), 1u);
    EXPECT_TRUE(shows(third, "Total: $12,345.00"));
    EXPECT_EQ(third.page_runs[0][0].x, first.page_runs[0][0].x);
    EXPECT_LT(third.page_runs[0][1].x, first.page_runs[0][1].x);
}

// A footer holding the same text as a slot value keeps it when the slot changes: as the document's own text,
// inside a longer text, as text generated by its style, beside an HTML slot. A slot whose value is a whole
// line ("Year 2024") is not confused with the footer, and its variant serves every record.
TEST(CompiledFlowProgram, StaticTextEqualToAValueStays) {
    struct Case {
        std::string html;
        std::string css;
        const char* footer;
        std::vector<std::string> years;
        std::size_t variants;
    };
    const std::vector<std::string> plain = {"2024", "2025", "2026"};
    const Case cases[] = {
        {"<p>{{year}}</p><footer><p>2024</p></footer>", "", "2024", plain, 2},
        {"<p>{{year}}</p><footer><p>Copyright 2024 by us</p></footer>", "", "Copyright 2024 by us", plain, 2},
        {"<p>{{year}}</p><footer></footer>", " footer::after { content: 'Issued 2024' }", "Issued 2024", plain, 2},
        {"<div data-qw-bind-html='year'></div><footer><p>2024</p></footer>", "", "2024",
         {"<b>2024</b>", "<b>2025</b>", "<b>2026</b>"}, 2},
        {"<p>Year {{year}}</p><footer><p>Copyright 2024</p></footer>", "", "Copyright 2024", plain, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        Flow f(c.html, {c.years}, kProgramCss + c.css);
        const FlowInstance first = f.record(0);
        ASSERT_TRUE(shows(first, c.footer));
        for (std::uint32_t r : {1u, 2u}) {
            SCOPED_TRACE(r);
            const FlowInstance next = f.record(r);
            EXPECT_TRUE(shows(next, c.footer));
            std::size_t year_shown = 0;
            for (const std::string& t : shown_texts(next)) year_shown += t.find(plain[r]) != std::string::npos;
            EXPECT_EQ(year_shown, 1u);
        }
        // 2025 is laid out afresh when the footer's "2024" pins the first variant; 2026 reuses the 2025 one.
        EXPECT_EQ(f.variants(), c.variants);
    }
}

// A page number equal to a short bound value: the value is not patched where the page number shows.
TEST(CompiledFlowProgram, PageNumberEqualToAValueStays) {
    const std::string css = kProgramCss + " @page { @bottom-center { content: counter(page); font-family: 'DejaVu Sans' } }";
    Flow f("<table><tr><td>Qty</td><td>{{qty}}</td></tr></table>", {{"1", "2", "3"}}, css);
    const FlowInstance first = f.record(0);
    std::size_t ones = 0;
    for (const std::string& t : shown_texts(first)) ones += t == "1";
    ASSERT_EQ(ones, 2u);  // the page number and the quantity
    for (std::uint32_t r : {1u, 2u}) {
        SCOPED_TRACE(r);
        const FlowInstance next = f.record(r);
        EXPECT_TRUE(shows(next, "1"));  // the page number
        EXPECT_TRUE(shows(next, f.data[0][r]));
    }
}

TEST(CompiledFlowProgram, ProgramKey) {
    Flow f("<div data-qw-bind-html='c'></div><table><tr><td data-qw-bind-html='a'></td></tr></table><p>{{b}}</p>",
           {{"7"}, {"text"}, {"Hello"}});
    auto& structures = f.flow->caches->structures;
    structures.emplace("Hello|", 1);
    structures.emplace("x|", 2);
    structures.emplace("y|", 3);
    structures.emplace("#|", 4);
    const FlowInstance instance = f.record(0);
    ASSERT_TRUE(instance.program);
    ASSERT_EQ(f.flow->caches->programs.size(), 1u);
    EXPECT_EQ(f.flow->caches->programs.begin()->first, "2:3:div1:0:2:td4:");
    EXPECT_TRUE(shows(instance, "Hello"));
    EXPECT_TRUE(shows(instance, "7"));
}

// Records whose values give texts of new widths in an unconstrained slot (a word of a justified line) add a
// variant each, up to the limit; beyond it each is served by its own fresh program.
TEST(CompiledFlowProgram, VariantsPerKeyAreBounded) {
    std::vector<std::string> words;
    for (std::size_t k = 1; k <= kMaxFlowVariants + 6; ++k) words.push_back(std::string(k, 'i'));
    Flow f("<p style='text-align: justify'>{{w}} and then a long run of words that makes this paragraph wrap "
           "onto a second line</p>",
           {words});
    for (std::uint32_t r = 0; r < words.size(); ++r) {
        const FlowInstance instance = f.record(r);
        ASSERT_TRUE(instance.program);
        EXPECT_TRUE(shows(instance, words[r])) << r;
    }
    EXPECT_EQ(f.variants(), kMaxFlowVariants);
}

// Workers on their own threads, each with its own scratch and glyph cache, share one flow: records of one key
// compile once while the others wait, and every record gets the texts it asked for.
TEST(CompiledFlowProgram, WorkersShareTheCaches) {
    std::vector<std::string> names, totals;
    for (int i = 0; i < 40; ++i) {
        names.push_back(i % 2 ? "Ann" : "Bob Marley");
        totals.push_back("$" + std::to_string(100 + i) + ".50");
    }
    Flow f("<p class='r' style='text-align: right'>Total: {{total}}</p><div data-qw-bind-html='who'></div>",
           {{totals}, {}});
    f.data[1].clear();
    for (const std::string& n : names) f.data[1].push_back("<p>" + n + "</p>");
    f.columns.columns = {&f.data[0], &f.data[1]};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> seen(4);
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&, w] {
            FlowScratch scratch = new_flow_scratch(*f.flow);
            FlowWorkerCache worker;
            for (std::uint32_t r = 0; r < totals.size(); ++r) {
                auto instance = compile_flow_program(*f.flow, r, scratch, worker, f.columns);
                if (!instance.ok()) {
                    seen[w].push_back("error");
                    continue;
                }
                const std::vector<std::string> texts = shown_texts(instance.value());
                seen[w].push_back(texts.size() == 2 ? texts[0] + "|" + texts[1] : "?");
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int w = 0; w < 4; ++w)
        for (std::uint32_t r = 0; r < totals.size(); ++r)
            EXPECT_EQ(seen[w][r], "Total: " + totals[r] + "|" + names[r]) << w << " " << r;
    // Two shapes of the slot value, each compiled once whatever the threads did.
    EXPECT_EQ(f.flow->caches->programs.size(), 2u);
    EXPECT_EQ(f.variants(), 2u);
}

// Full shape and key tables: records of new shapes are served by programs of their own and leave nothing behind.
TEST(CompiledFlowProgram, FullTablesKeepNothingMore) {
    for (const bool full_structures : {true, false}) {
        SCOPED_TRACE(full_structures);
        Flow f("<div data-qw-bind-html='v'></div>", {{"<p>Ann</p>", "<p>Ann</p>"}});
        CompiledFlowCaches& caches = *f.flow->caches;
        if (full_structures) {
            for (std::size_t i = 0; i < kFlowStructureLimit; ++i) caches.structures.emplace("s" + std::to_string(i), i + 1);
        } else {
            for (std::size_t i = 0; i < kFlowProgramKeyLimit; ++i)
                caches.programs.emplace("k" + std::to_string(i), std::make_shared<FlowProgramEntry>());
        }
        const std::size_t programs = caches.programs.size(), structures = caches.structures.size();
        for (std::uint32_t r : {0u, 1u}) {
            const FlowInstance instance = f.record(r);
            EXPECT_TRUE(shows(instance, "Ann"));
        }
        EXPECT_EQ(caches.programs.size(), programs);
        EXPECT_EQ(caches.structures.size(), structures + (full_structures ? 0 : 1));
        EXPECT_EQ(f.variants(), 0u);
        EXPECT_EQ(caches.kept_commands.load(), 0u);
    }
}

// Hand-made prototype pages: one constrained line holding a whole-text value.
struct Line {
    std::shared_ptr<font::FontRegistry> registry = std::make_shared<font::FontRegistry>();
    CompiledFlowCaches caches;
    FlowWorkerCache worker;
    Line() { registry->register_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font::FontOrigin::ConfiguredFile); }
    core::Pt width(const std::string& text) {
        return font::measure_text_width(*registry, "DejaVu Sans", core::Pt::from_int(12), text);
    }
    // A line of `text` (the value) drawn at x with the given constraint fields.
    std::shared_ptr<const CompiledFlowProgram> program(const std::string& text, std::int64_t x,
                                                       const std::string& constraint) {
        core::Document document;
        document.page_size = {core::Pt::from_int(600), core::Pt::from_int(800)};
        core::Page page;
        page.commands.push_back(core::cmd::SetFontName{"DejaVu Sans"});
        page.commands.push_back(core::cmd::SetFontSize{core::Pt::from_int(12)});
        page.commands.push_back(core::cmd::Meta{std::string(core::kCompileTextConstraintKey), constraint});
        page.commands.push_back(core::cmd::DrawString{core::pt_from_milli(x), core::Pt::from_int(100), text});
        document.pages.push_back(std::move(page));
        return std::make_shared<const CompiledFlowProgram>(compile_flow_prototype(
            std::move(document), {std::make_shared<const std::string>(text)}, {0}, *registry, caches));
    }
    std::optional<FlowInstance> fit(const std::shared_ptr<const CompiledFlowProgram>& program, const std::string& text) {
        return instantiate_flow_program(program, {std::make_shared<const std::string>(text)}, *registry, caches, worker);
    }
};

std::string fields(std::int64_t line_x, std::int64_t inline_size, std::int64_t occupied, std::int64_t max_width,
                   std::int64_t line_width, char align) {
    return std::to_string(line_x) + ':' + std::to_string(inline_size) + ':' + std::to_string(occupied) + ':' +
           std::to_string(max_width) + ':' + std::to_string(line_width) + ":0:0:1:" + align;
}

TEST(CompiledFlowProgram, RefitWithinTheMaximumWidth) {
    Line line;
    const std::int64_t grow = (line.width("WW") - line.width("W")).thousandths();
    struct Case {
        std::int64_t new_line_width;
        bool fits;
    };
    for (const Case c : {Case{200009, true}, Case{200010, true}, Case{200011, false}}) {
        SCOPED_TRACE(c.new_line_width);
        const std::int64_t before = c.new_line_width - grow;
        const auto program = line.program("W", 72000, fields(72000, 200000, before, 200000, before, 'l'));
        ASSERT_EQ(program->slots->size(), 1u);
        ASSERT_TRUE((*program->slots)[0].constraint.has_value());
        const std::optional<FlowInstance> instance = line.fit(program, "WW");
        EXPECT_EQ(instance.has_value(), c.fits);
        if (instance) {
            EXPECT_EQ(instance->page_runs[0][0].x, core::pt_from_milli(72000));  // left: stays
        }
    }
    // A text with a tab, or a line laid out for less than half its measure, never re-fits.
    const auto program = line.program("W", 72000, fields(72000, 200000, 100000, 200000, 100000, 'l'));
    EXPECT_FALSE(line.fit(program, "W\tW").has_value());
    const auto narrow = line.program("W", 72000, fields(72000, 200000, 100000, 40000, 100000, 'l'));
    EXPECT_FALSE(line.fit(narrow, "WW").has_value());
    const auto zero = line.program("W", 72000, fields(72000, 200000, 0, 200000, 0, 'l'));
    EXPECT_FALSE(line.fit(zero, "WW").has_value());
}

TEST(CompiledFlowProgram, Realignment) {
    Line line;
    const std::int64_t one = line.width("W").thousandths(), two = line.width("WW").thousandths();
    // Centred: the new line leaves an odd slack of 3 thousandths, offset 2 (the odd one on the left).
    {
        const std::int64_t inline_size = two + 3;
        const std::int64_t before = (inline_size - one + 1) / 2;
        const auto program = line.program("W", 50000 + before, fields(50000, inline_size, one, inline_size, one, 'c'));
        const std::optional<FlowInstance> instance = line.fit(program, "WW");
        ASSERT_TRUE(instance.has_value());
        EXPECT_EQ(instance->page_runs[0][0].x, core::pt_from_milli(50002));
        EXPECT_EQ(instance->page_runs[0][0].x_text, "50.002");
    }
    // Right: a shorter text moves right by what it lost.
    {
        const std::int64_t inline_size = 300000;
        const auto program =
            line.program("WW", 50000 + inline_size - two, fields(50000, inline_size, two, inline_size, two, 'r'));
        const std::optional<FlowInstance> instance = line.fit(program, "W");
        ASSERT_TRUE(instance.has_value());
        EXPECT_EQ(instance->page_runs[0][0].x, core::pt_from_milli(50000 + inline_size - one));
        // The same text again: its place and x text as drawn.
        const std::optional<FlowInstance> same = line.fit(program, "WW");
        ASSERT_TRUE(same.has_value());
        EXPECT_EQ(same->page_runs[0][0].x_text, (*program->slots)[0].x_text);
    }
    // Unconstrained (no marker): only a text of the same width fits.
    {
        core::Document document;
        core::Page page;
        page.commands.push_back(core::cmd::SetFontName{"DejaVu Sans"});
        page.commands.push_back(core::cmd::DrawString{core::Pt::from_int(10), core::Pt::from_int(10), "12"});
        document.pages.push_back(std::move(page));
        const auto program = std::make_shared<const CompiledFlowProgram>(compile_flow_prototype(
            std::move(document), {std::make_shared<const std::string>("12")}, {0}, *line.registry, line.caches));
        EXPECT_TRUE(line.fit(program, "21").has_value());
        EXPECT_FALSE(line.fit(program, "121").has_value());
    }
}

// The values that decide whether a variant fits at all.
TEST(CompiledFlowProgram, ValuesAVariantCannotChange) {
    Line line;
    core::Document document;
    core::Page page;
    page.commands.push_back(core::cmd::SetFontName{"DejaVu Sans"});
    page.commands.push_back(core::cmd::DrawString{core::Pt::from_int(10), core::Pt::from_int(10), "Total 12"});
    document.pages.push_back(std::move(page));
    auto text = [](const char* t) { return std::make_shared<const std::string>(t); };
    // Value 1 shows nowhere; values 0 and 2 were equal in the prototype; value 3 is pinned.
    const auto program = std::make_shared<const CompiledFlowProgram>(compile_flow_prototype(
        std::move(document), {text("Total 12"), text("hidden"), text("Total 12"), text("x")}, {0, 0, 0, 1},
        *line.registry, line.caches));
    auto fit = [&](std::vector<SharedText> values) {
        return instantiate_flow_program(program, values, *line.registry, line.caches, line.worker).has_value();
    };
    EXPECT_TRUE(fit({text("Total 13"), text("hidden"), text("Total 13"), text("x")}));
    EXPECT_FALSE(fit({text("Total 13"), text("shown?"), text("Total 13"), text("x")}));
    EXPECT_FALSE(fit({text("Total 13"), text("hidden"), text("Total 14"), text("x")}));
    EXPECT_FALSE(fit({text("Total 13"), text("hidden"), text("Total 13"), text("y")}));
    EXPECT_FALSE(fit({text("Total 13"), text("hidden"), text("Total 13")}));
    // New glyphs are reported once per worker.
    line.worker.seen.clear();
    const auto a = instantiate_flow_program(program, {text("Total 45"), text("hidden"), text("Total 45"), text("x")},
                                            *line.registry, line.caches, line.worker);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->new_glyph_texts.count("DejaVu Sans"));
    const auto& glyphs = a->new_glyph_texts.at("DejaVu Sans");
    std::string reported;
    for (const auto& [glyph, t] : glyphs) reported += t;
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, " 45Talot");
    const auto b = instantiate_flow_program(program, {text("Total 54"), text("hidden"), text("Total 54"), text("x")},
                                            *line.registry, line.caches, line.worker);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->new_glyph_texts.empty());
}

TEST(CompiledFlowProgram, TrustedBindingFragments) {
    Flow f("<table><tr data-qw-bind-html='row'></tr></table><div data-qw-bind-html='body'></div><p>{{t}}</p>",
           {{"a <!-- c --> b", "", "<b>x</b>", "<div data-quirewell-compiler-binding-root='1'>y</div>", "x"},
            {"<td>1</td><td>2</td>", "<td>3</td>", "<td>4</td>", "<td>5</td>",
             "<td data-quirewell-compiler-binding-root='abc'></td>"},
            {"T0", "T1", "T2", "T3", "T4"}});
    ASSERT_EQ(f.scratch.slots.size(), 2u);
    EXPECT_EQ(f.scratch.slots[0].tag, "tr");
    auto texts = [](const FlowScratch& s) {
        std::vector<std::string> out;
        for (const SharedText& v : s.values) out.push_back(*v);
        return out;
    };
    ASSERT_TRUE(wrap_trusted_binding_fragment(f.scratch, f.columns, 0).ok());
    EXPECT_EQ(texts(f.scratch), (std::vector<std::string>{"T0", "1", "2", "a ", " b"}));
    EXPECT_EQ(f.scratch.slots[0].element->children().size(), 2u);  // two cells in the row
    ASSERT_TRUE(wrap_trusted_binding_fragment(f.scratch, f.columns, 1).ok());
    EXPECT_EQ(texts(f.scratch), (std::vector<std::string>{"T1", "3"}));  // an empty value leaves the div empty
    EXPECT_EQ(f.scratch.slots[1].element->children().size(), 0u);
    ASSERT_TRUE(wrap_trusted_binding_fragment(f.scratch, f.columns, 2).ok());
    EXPECT_EQ(texts(f.scratch), (std::vector<std::string>{"T2", "4", "x"}));
    const std::string reserved =
        "trusted HTML binding content must not use the reserved data-quirewell-compiler-binding-root attribute";
    for (std::uint32_t r : {3u, 4u}) {
        const auto bound = wrap_trusted_binding_fragment(f.scratch, f.columns, r);
        ASSERT_FALSE(bound.ok()) << r;
        EXPECT_EQ(bound.error(), reserved);
    }
    // Through the record road the message is the record's configuration error.
    auto failed = compile_flow_program(*f.flow, 4, f.scratch, f.worker, f.columns);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(engine_error_display(failed.error()), "invalid configuration: " + reserved);
    // The entry is free again: a good record compiles.
    EXPECT_TRUE(f.record(2).program);
}

TEST(CompiledFlowProgram, ScratchDomFromTheTemplate) {
    Flow f("<p>Dear {{abc}}</p><div data-qw-bind-html='x'><!-- keep --> </div><ul><li>static</li></ul>",
           {{"Ann"}, {"<b>hi</b>"}});
    const FlowScratch& s = f.scratch;
    ASSERT_EQ(s.text_templates.size(), 1u);
    EXPECT_TRUE(s.text_templates[0].node->text().empty());
    EXPECT_GE(s.text_templates[0].node->text().capacity(), std::string("Dear {{abc}}").size());
    ASSERT_EQ(s.slots.size(), 1u);
    EXPECT_EQ(s.slots[0].tag, "div");
    EXPECT_EQ(s.slots[0].column, 1u);
    EXPECT_TRUE(s.slots[0].element->children().empty());  // the template's comment and space are not copied
    EXPECT_TRUE(s.key.empty());
    EXPECT_TRUE(s.values.empty());
    std::string text;
    html_dom::DomPreorder walk(s.document);
    while (html_dom::DomHandle node = walk.next())
        if (node->kind() == html_dom::DomNodeKind::Text) text += node->text();
    EXPECT_NE(text.find("static"), std::string::npos);
    // Each node has its parent link.
    EXPECT_EQ(s.text_templates[0].node->parent()->local_name(), "p");
}

}  // namespace
}  // namespace quirewell::engine

namespace quirewell::engine {
namespace {

// Every text a page shows with its position, in command order.
struct Shown {
    std::string text;
    std::int64_t x = 0, y = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& s) { return out << s.text << "@" << s.x << "," << s.y; }

std::vector<std::vector<Shown>> shown_pages(const FlowInstance& instance) {
    std::vector<std::vector<Shown>> out;
    for (std::size_t p = 0; p < instance.program->document->pages.size(); ++p) {
        out.emplace_back();
        const auto& overrides = instance.page_runs[p];
        std::size_t next = 0;
        const auto& commands = instance.program->document->pages[p].commands;
        for (std::uint32_t c = 0; c < commands.size(); ++c) {
            const auto* s = std::get_if<core::cmd::DrawString>(&commands[c].variant());
            if (s == nullptr) continue;
            if (next < overrides.size() && overrides[next].command_index == c) {
                out.back().push_back({overrides[next].text, overrides[next].x.thousandths(), s->y.thousandths()});
                ++next;
            } else {
                out.back().push_back({s->text, s->x.thousandths(), s->y.thousandths()});
            }
        }
    }
    return out;
}

std::vector<std::vector<Shown>> shown_pages(core::Document document) {
    core::unpack_pages(document.pages);
    std::vector<std::vector<Shown>> out;
    for (const core::Page& page : document.pages) {
        out.emplace_back();
        for (const core::DrawCommand& command : page.commands)
            if (const auto* s = std::get_if<core::cmd::DrawString>(&command.variant()))
                out.back().push_back({s->text, s->x.thousandths(), s->y.thousandths()});
    }
    return out;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Each record's pages through the compiled flow show the same texts at the same places (within 0.01 pt) as a
// fresh render of the HTML with the record's values written in ("{{name}}" escaped, HTML slots raw). Returns the
// number of variants compiled.
std::size_t check_against_fresh(const std::string& html, const std::string& css, const std::vector<std::string>& slots,
                                const std::vector<std::vector<std::string>>& rows) {
    Flow f(html, rows, css);
    for (std::uint32_t r = 0; r < rows[0].size(); ++r) {
        SCOPED_TRACE(r);
        // One pass over the template: values are written in, never searched again.
        std::string substituted;
        for (std::size_t at = 0; at < html.size();) {
            bool matched = false;
            for (std::size_t s = 0; s < slots.size() && !matched; ++s) {
                const std::string text_slot = "{{" + slots[s] + "}}";
                const std::string attr = "data-qw-bind-html='" + slots[s] + "'>";
                if (html.compare(at, text_slot.size(), text_slot) == 0) {
                    substituted += escaped(rows[s][r]);
                    at += text_slot.size();
                    matched = true;
                } else if (html.compare(at, attr.size(), attr) == 0) {
                    substituted += attr + rows[s][r];
                    at += attr.size();
                    matched = true;
                }
            }
            if (!matched) substituted += html[at++];
        }
        auto fresh = render_document_pages(f.engine.state(), substituted, css);
        EXPECT_TRUE(fresh.ok());
        if (!fresh.ok()) return 0;
        const auto expected = shown_pages(std::move(fresh.value()));
        const auto got = shown_pages(f.record(r));
        EXPECT_EQ(got.size(), expected.size());
        for (std::size_t p = 0; p < std::min(got.size(), expected.size()); ++p) {
            EXPECT_EQ(got[p].size(), expected[p].size()) << p;
            for (std::size_t i = 0; i < std::min(got[p].size(), expected[p].size()); ++i) {
                EXPECT_EQ(got[p][i].text, expected[p][i].text);
                EXPECT_NEAR(double(got[p][i].x), double(expected[p][i].x), 10.0) << got[p][i] << " vs " << expected[p][i];
                EXPECT_EQ(got[p][i].y, expected[p][i].y) << got[p][i];
            }
        }
    }
    return f.variants();
}

const std::string kAlignedCss = kProgramCss + " .c { text-align: center } .r { text-align: right } .j { text-align: justify }"
                                       " td { padding: 2px 4px; width: 120px } td.n { text-align: right }"
                                       " td.m { text-align: center }";

TEST(CompiledFlowProgram, RecordsMatchAFreshRender) {
    // Templates with "{{name}}" for text slots and "[[name]]" for HTML slots (written in raw).
    const std::string html =
        "<p>Dear {{name}},</p><p class='c'>Invoice {{number}} of {{date}}</p>"
        "<p class='r'>Total due: {{total}}</p>"
        "<p class='j'>We thank {{name}} for the order and ask that the amount of {{total}} be paid within thirty "
        "days of the date above.</p>"
        "<table><tr><td>Item</td><td class='n'>{{total}}</td><td class='m'>{{number}}</td></tr>"
        "<tr data-qw-bind-html='rows'></tr></table>"
        "<ul><li data-qw-bind-html='items'></li></ul><div data-qw-bind-html='note'></div>"
        "<footer><p class='c'>Page footer 2024</p></footer>";
    const std::vector<std::string> slots = {"date", "items", "name", "note", "number", "rows", "total"};
    std::vector<std::vector<std::string>> rows = {
        {"2024-01-31", "2024-02-29", "2024-03-31", "2025-12-01", "2024-01-31", "2024-02-28"},
        {"Pens", "Paper <b>A4</b>", "Ink &amp; toner", "Pens", "", "Paper <b>A5</b>"},
        {"Ann", "Bob Marley", "Christina", "Dee", "Ann", "Bob Marley"},
        {"<p>Note 1</p>", "<p>Note 2</p>", "<p class='r'>Note 3</p>", "<p>A much longer note 4</p>", "<p>2024</p>",
         "<p>Note 8</p>"},
        {"1001", "1002", "99999", "7", "1001", "1008"},
        {"<td>a</td><td class='n'>1.00</td>", "<td>b</td><td class='n'>2.50</td>",
         "<td>c</td><td class='n'>13.75</td>", "<td>d</td><td class='n'>100.00</td>", "<td>a</td><td>1.00</td>",
         "<td>b</td><td class='n'>8.75</td>"},
        {"$1,234.50", "$1,299.99", "$12,345.00", "$9.99", "$1,234.50", "$1,299.99"},
    };
    const std::size_t variants = check_against_fresh(html, kAlignedCss, slots, rows);
    // The last record changes only digits of the second, outside the paragraph that runs over several lines (a
    // text node's value is found only where it shows whole): served by its variant, without a new layout.
    EXPECT_EQ(variants, rows[0].size() - 1);
}


// Lines re-fitted in place: texts of new widths on single lines aligned left, centre and right and in cells
// aligned the same ways, served by the first record's variant; values that look like markup or placeholders are
// text like any other.
TEST(CompiledFlowProgram, RefittedLinesMatchAFreshRender) {
    const std::string html =
        "<p>To {{name}}</p><p class='c'>Invoice for {{name}}</p><p class='r'>Total: {{total}}</p>"
        "<table><tr><td>{{name}}</td><td class='m'>{{name}}</td><td class='n'>{{total}}</td></tr></table>";
    const std::vector<std::vector<std::string>> rows = {
        {"Ann", "Bob Marley", "Christina Wu", "Dee", "Ed", "Ann", "<b>{{total}}</b> &amp;"},
        {"$1.00", "$12.50", "$1,234.56", "$7", "$99,999.99", "$1.00", "{{name}}"},
    };
    // The last name no longer fits its cell on one line: only that record is laid out afresh.
    EXPECT_EQ(check_against_fresh(html, kAlignedCss, {"name", "total"}, rows), 2u);
    // Kerning and ligatures switched off: measured and shown the way layout measured the line.
    const std::vector<std::vector<std::string>> kerned = {{"AVA", "WAVY Tiffany", "Yo, To AV"}, {"$1", "$2", "$3"}};
    EXPECT_EQ(check_against_fresh(html, kAlignedCss + " p, td { font-kerning: none; font-variant-ligatures: none }",
                                  {"name", "total"}, kerned),
              1u);
}

// A line drawn with decoration lines, shadows or emphasis marks, which a changed text would leave behind, is not
// re-fitted: each new width is laid out afresh; an equal width is still served by the variant.
TEST(CompiledFlowProgram, DecoratedLinesAreNotRefitted) {
    const std::vector<std::vector<std::string>> rows = {{"No 1", "No 22", "No 333", "No 4"}};
    // A shadow shows the text a second time, which also keeps the value from being patched at all.
    const std::pair<const char*, std::size_t> cases[] = {{"text-decoration: underline", 3},
                                                         {"text-decoration: line-through", 3},
                                                         {"text-emphasis: dot", 3},
                                                         {"text-shadow: 1px 1px red", 4}};
    for (const auto& [style, variants] : cases) {
        SCOPED_TRACE(style);
        const std::string html = std::string("<p class='r' style='") + style + "'>To {{name}}</p>";
        EXPECT_EQ(check_against_fresh(html, kAlignedCss, {"name"}, rows), variants);
    }
    EXPECT_EQ(check_against_fresh("<p class='r'>To {{name}}</p>", kAlignedCss, {"name"}, rows), 1u);
}
// A quarter megabyte of trusted HTML in one slot: laid out over many pages, every page's texts where a fresh render
// puts them, and a record with a small value afterwards compiles as before.
TEST(CompiledFlowProgram, LargeValue) {
    std::string big;
    for (std::size_t i = 0; big.size() < (1u << 18); ++i) big += "<p>Line " + std::to_string(i) + " of a long value</p>";
    const std::size_t variants = check_against_fresh("<h1>{{title}}</h1><div data-qw-bind-html='body'></div>", kProgramCss,
                                                     {"body", "title"}, {{big, "<p>short</p>"}, {"Big", "Small"}});
    EXPECT_EQ(variants, 2u);
}

}  // namespace
}  // namespace quirewell::engine
