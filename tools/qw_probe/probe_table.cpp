// Table probes: an HTML document and its CSS styled as the render styles them (built-in user-agent sheet, a
// default engine without registered fonts, so text is measured in the standard fonts' built-in metrics), every
// table converted by the table converters (a `table` element, or an element displayed as a table), and its
// column widths and row heights for an available width printed as JSON.
//
//   table-layout FILE.html FILE.css WIDTH
//
// WIDTH is the width (in points) of the box the tables stand in. Each table's wrapper resolves its own width
// against WIDTH as the render does (its style's, else shrink-to-fit between the min-content and max-content
// widths of table and captions, less margins, borders and padding), and the table lays its columns out in it.
// Output, lengths in points to three decimals:
//   {"tables":[{"columns":[..],"rows":[..],"natural":N,"spacing":[H,V],"separate":true,"layout":"Auto"}]}

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/render_pipeline.h"
#include "engine/render_styles.h"
#include "flowable/container_flowable.h"
#include "flowable/table_layout.h"
#include "html_dom/html_parser.h"
#include "probe.h"
#include "story/element_styler.h"
#include "story/table_convert.h"
#include "story/table_headers.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace flowable = quirewell::flowable;
namespace probe = quirewell::probe;
namespace story = quirewell::story;
namespace style = quirewell::style;
namespace html_dom = quirewell::html_dom;

using core::Pt;

void append_pt(std::string& out, Pt v) {
    std::int64_t m = v.thousandths();
    if (m < 0) {
        out += '-';
        m = -m;
    }
    char b[24];
    out.append(b, std::to_chars(b, b + sizeof b, m / 1000).ptr);
    out += '.';
    out += char('0' + m % 1000 / 100);
    out += char('0' + m % 100 / 10);
    out += char('0' + m % 10);
}

void append_list(std::string& out, const std::vector<Pt>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        append_pt(out, values[i]);
    }
    out += ']';
}

// The content width of the wrapper box in `avail`: its own width (clamped to the room), else the room.
int run_table_layout(probe::Args args) {
    if (args.size() != 3) return probe::fail("usage: table-layout FILE.html FILE.css WIDTH");
    auto html = probe::read_text(args[0]);
    if (!html) return 1;
    auto css = probe::read_text(args[1]);
    if (!css) return 1;
    double width_value = 0;
    const std::string_view width_text = args[2];
    const auto parsed = std::from_chars(width_text.data(), width_text.data() + width_text.size(), width_value);
    if (parsed.ec != std::errc() || parsed.ptr != width_text.data() + width_text.size() || !(width_value > 0))
        return probe::fail("WIDTH is not a positive number of points");
    const Pt avail = core::pt_from_f64(width_value);

    engine::EngineOptions options;
    options.text_measure_switch = true;
    auto state = engine::build_engine(std::move(options));
    if (!state.ok()) return probe::fail(engine::engine_error_display(state.error()));
    auto prepared = engine::prepare_styles(*state.value(), *css, 0);
    if (!prepared.ok()) return probe::fail(engine::engine_error_display(prepared.error()));
    const engine::DocumentStylesheet& sheet = *prepared.value().stylesheet;
    style::StyleContext context = engine::style_context_of(sheet);

    const html_dom::DomHandle document = html_dom::parse_html_document(*html);
    const story::TableSemanticMap semantics = story::analyze_table_headers(*document);
    const story::ElementStyler styler(*document, context);
    style::AncestorRecords ancestors;
    story::TableBuildInputs inputs;
    inputs.styler = &styler;
    inputs.ancestors = &ancestors;
    inputs.semantics = &semantics;
    inputs.fonts = sheet.font_registry;
    inputs.style_caches_off = story::selectors_tell_siblings_apart(sheet.rules);

    std::string out = "{\"tables\":[";
    bool first_table = true;
    // Depth-first over the elements with an explicit stack: each frame's style is its children's parent style.
    std::vector<std::pair<const html_dom::DomNode*, std::shared_ptr<const style::ElementStyle>>> todo;
    for (auto it = document->children().rbegin(); it != document->children().rend(); ++it)
        if (*it) todo.push_back({it->get(), nullptr});
    std::vector<std::size_t> marks(todo.size(), 0);
    while (!todo.empty()) {
        auto [node, parent_style] = todo.back();
        const std::size_t mark = marks.back();
        todo.pop_back();
        marks.pop_back();
        ancestors.resize(mark);
        if (!node->is_element()) continue;
        std::optional<style::ElementStyle> own = styler.style_of(*node, parent_style.get(), ancestors);
        if (!own) continue;
        auto shared = std::make_shared<const style::ElementStyle>(std::move(*own));
        const style::Display d = shared->style->display;
        if (d == style::Display::None) continue;
        std::vector<story::StoryItem> items;
        if (node->local_name() == "table") {
            items = story::convert_table_tag(*node, *shared, inputs);
        } else if (d == style::Display::Table || d == style::Display::InlineTable) {
            if (auto converted = story::convert_table_sections(*node, *shared, inputs)) items = std::move(*converted);
        }
        for (const story::StoryItem& item : items) {
            const flowable::TableFlowable* table = story::wrapped_table(*item.flowable);
            const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(item.flowable.get());
            if (!table || !box) continue;
            // The width the wrapper lays the table out in, resolved as the render resolves it (a shrink-to-fit
            // wrapper between the table's min-content and max-content widths).
            const Pt inner = box->resolve_box(avail).content_width;
            const flowable::TableFragmentLayout layout = flowable::layout_table_fragment(*table, inner);
            if (!first_table) out += ',';
            first_table = false;
            out += "{\"columns\":";
            append_list(out, layout.column_widths);
            out += ",\"rows\":";
            append_list(out, layout.row_heights);
            out += ",\"natural\":";
            append_pt(out, table->natural_width().value_or(Pt{}));
            out += ",\"spacing\":[";
            append_pt(out, layout.spacing_h);
            out += ',';
            append_pt(out, layout.spacing_v);
            out += "],\"separate\":";
            out += table->separate_borders ? "true" : "false";
            out += ",\"layout\":\"";
            out += flowable::debug_name(table->layout);
            out += "\",\"header_rows\":";
            out += std::to_string(table->model().header_rows.size());
            out += ",\"rows_total\":";
            out += std::to_string(table->model().rows.size());
            out += '}';
        }
        if (const style::ElementMatchInfo* info = styler.match_info(*node)) {
            styler.record_container_facts(*node, *shared->style);
            ancestors.push_back(info);
        }
        const std::size_t child_mark = ancestors.size();
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) {
            if (!*it) continue;
            todo.push_back({it->get(), shared});
            marks.push_back(child_mark);
        }
    }
    out += "]}\n";
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("table-layout", "table-layout FILE.html FILE.css WIDTH", run_table_layout);
