// The table builder, the table converters and the header analysis on small documents styled with the built-in
// sheet and an author sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flowable/container_flowable.h"
#include "flowable/table_layout.h"
#include "story_fixture.h"
#include "story/table_build.h"
#include "story/table_convert.h"
#include "story/table_headers.h"

namespace quirewell::story {
namespace {

using core::Pt;
using flowable::TableFlowable;
using testing::StyledHtml;

struct Built {
    StyledHtml doc;
    TableSemanticMap semantics;
    std::vector<StoryItem> items;
    const TableFlowable* table = nullptr;

    Built(std::string_view html, std::string_view css, std::string_view id = "t") : doc(html, css) {
        semantics = analyze_table_headers(*doc.document);
        const html_dom::DomNode& element = doc.element(id);
        style::ElementStyle own;
        style::AncestorRecords ancestors = doc.ancestors(element, own);
        TableBuildInputs inputs;
        inputs.styler = &*doc.styler;
        inputs.ancestors = &ancestors;
        inputs.semantics = &semantics;
        inputs.style_caches_off = selectors_tell_siblings_apart(doc.sheet);
        const std::size_t depth = ancestors.size();
        if (element.local_name() == "table") {
            items = convert_table_tag(element, own, inputs);
        } else if (auto converted = convert_table_sections(element, own, inputs)) {
            items = std::move(*converted);
        }
        EXPECT_EQ(ancestors.size(), depth);  // the builder leaves the ancestor list as it found it
        if (!items.empty()) table = wrapped_table(*items.front().flowable);
    }

    // Each row's cell texts, "-" for a placeholder; header rows first.
    std::vector<std::string> grid() const {
        std::vector<std::string> out;
        for (const auto* rows : {&table->model().header_rows, &table->model().rows}) {
            for (const flowable::TableRowData& row : *rows) {
                std::string line;
                for (const flowable::TableCellData& cell : row) {
                    if (!line.empty()) line += '|';
                    line += cell.skip ? "-" : cell.text;
                }
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST(TableBuilder, RowGroupsSpansAndPlaceholders) {
    struct Case {
        const char* body;
        std::vector<std::string> grid;
        std::size_t header_rows;
        flowable::RowRange footer;
    };
    const Case cases[] = {
        // tfoot before tbody still gives the last rows; a second thead gives body rows (the parser puts the
        // stray tr in a tbody of its own).
        {"<tfoot><tr><td>f</td></tr></tfoot><tr><td>d</td></tr><thead><tr><th>h</th></tr></thead>"
         "<tbody><tr><td>b</td></tr></tbody><thead><tr><td>h2</td></tr></thead>",
         {"h", "d", "b", "h2", "f"}, 1, {3, 4}},
        // Cells directly in the table form one anonymous row per run.
        {"<td>a</td><td>b</td><tr><td>c</td></tr><td>d</td>", {"a|b", "c", "d"}, 0, {3, 3}},
        // rowspan 0 reaches the group's last row; spans stop at the group's end.
        {"<tbody><tr><td rowspan=0>s</td><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></tbody>"
         "<tbody><tr><td rowspan=9>t</td><td>4</td></tr><tr><td>5</td></tr></tbody>",
         {"s|1", "-|2", "-|3", "t|4", "-|5"}, 0, {5, 5}},
        // A span taking columns held by a cell spanning down gets them; display none takes no column.
        {"<tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2>c</td><td style='display:none'>x</td>"
         "<td>d</td></tr>",
         {"a|b", "c|d"}, 0, {2, 2}},
        // A free column before a carried cell keeps a bare placeholder, so the carried cell stays in its column.
        {"<tr><td rowspan=2>a</td><td>b</td><td rowspan=2>c</td></tr><tr></tr>", {"a|b|c", "-|-|-"}, 0, {2, 2}},
        // A table of header rows only has them as body rows.
        {"<thead><tr><th>only</th></tr></thead>", {"only"}, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Built built(std::string("<table id=t>") + c.body + "</table>", "");
        ASSERT_NE(built.table, nullptr);
        EXPECT_EQ(built.grid(), c.grid);
        EXPECT_EQ(built.table->model().header_rows.size(), c.header_rows);
        EXPECT_EQ(built.table->footer_rows, c.footer);
        EXPECT_EQ(built.table->structure_role.str(), "Table");
    }
}

TEST(TableBuilder, AttributeRules) {
    struct Count {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const Count counts[] = {{" 3 ", 3}, {"+2", 2}, {"-1", std::nullopt}, {"2.5", std::nullopt}, {"x", std::nullopt},
                            {"", std::nullopt}, {"0", 0}, {"4294967296", std::nullopt}, {"+", std::nullopt}};
    for (const Count& c : counts) EXPECT_EQ(parse_table_count(c.text), c.value) << c.text;
    EXPECT_EQ(scope_of(std::nullopt), "Column");
    EXPECT_EQ(scope_of("  "), "Column");
    EXPECT_EQ(scope_of("ROW"), "Row");
    EXPECT_EQ(scope_of("colgroup"), "ColGroup");
    EXPECT_EQ(scope_of("Foo"), "foo");

    // Spans are bounded as HTML bounds them; names are read in any case.
    const Built hostile("<table id=t><tr><td COLSPAN=100000 ROWSPAN=999999999>a</td></tr><tr><td>b</td></tr></table>",
                        "");
    const flowable::TableCellData& cell = hostile.table->model().rows[0][0];
    EXPECT_EQ(cell.col_span, 1000u);
    EXPECT_EQ(cell.row_span, 2u);
    // The second row holds the 1000 placeholders of the spanning cell and its own cell.
    EXPECT_EQ(flowable::table_column_count(hostile.table->model()), 1001u);

    // The border attribute's inset bevel on cells without borders; cellpadding replaces the 1px default padding.
    const Built bordered("<table id=t border=1 cellpadding=4><tr><th scope=row>a</th>"
                         "<td style='border-left: 2px solid red; padding: 1px 2px'>b</td></tr></table>",
                         "");
    const flowable::TableCellData& th = bordered.table->model().rows[0][0];
    const flowable::TableCellData& td = bordered.table->model().rows[0][1];
    EXPECT_EQ(core::resolve_length(th.border_widths()[0], Pt{}, Pt{}, Pt{}).thousandths(), 750);
    EXPECT_FLOAT_EQ(th.border_colors()[0].r, 154.0f / 255.0f);
    EXPECT_FLOAT_EQ(th.border_colors()[1].r, 238.0f / 255.0f);
    EXPECT_EQ(core::resolve_length(th.padding()[3], Pt{}, Pt{}, Pt{}).thousandths(), 3000);
    EXPECT_EQ(th.scope, "Row");
    EXPECT_EQ(th.structure_role.str(), "TH");
    EXPECT_EQ(core::resolve_length(td.border_widths()[0], Pt{}, Pt{}, Pt{}), Pt{});  // its own border data, no bevel
    EXPECT_EQ(core::resolve_length(td.padding()[1], Pt{}, Pt{}, Pt{}).thousandths(), 1500);  // its own padding kept
    EXPECT_FALSE(td.scope.has_value());
    // The table's own bevel and the 2px spacing of a positive border attribute.
    EXPECT_FLOAT_EQ(bordered.table->border_colors()[0].r, 238.0f / 255.0f);
    EXPECT_EQ(core::resolve_length(bordered.table->border_spacing_h, Pt{}, Pt{}, Pt{}).thousandths(), 1500);
}

TEST(TableBuilder, StructuralSelectorsStripeRows) {
    // With a selector that tells sibling rows apart, the row style cache is off and every other row is striped.
    for (const char* css : {"tr:nth-child(even) { background: #ff0000 }", "tr + tr + tr { background: #ff0000 }",
                            "tr[data-k='2'] { background: #ff0000 }"}) {
        SCOPED_TRACE(css);
        const Built built("<table id=t><tr><td>1</td></tr><tr data-k=2><td>2</td></tr><tr><td>3</td></tr>"
                          "<tr><td>4</td></tr></table>",
                          css);
        std::vector<bool> red;
        for (const flowable::TableRowData& row : built.table->model().rows)
            red.push_back(row[0].background.has_value() && row[0].background->r == 1.0f);
        EXPECT_TRUE(std::find(red.begin(), red.end(), true) != red.end());
        EXPECT_TRUE(std::find(red.begin(), red.end(), false) != red.end());
        if (std::string_view(css).find("nth-child") != std::string_view::npos) {
            EXPECT_EQ(red, (std::vector<bool>{false, true, false, true}));
        }
    }
}

TEST(TableConverters, CssTablesCaptionsAndStrayText) {
    // A CSS table: role Table, its text directly inside kept in an anonymous cell.
    const Built css_table("<div id=t style='display:table'>loose text<div style='display:table-row'>"
                          "<div style='display:table-cell'>a</div></div></div>",
                          "");
    ASSERT_NE(css_table.table, nullptr);
    EXPECT_EQ(css_table.grid(), (std::vector<std::string>{"loose text", "a"}));
    // Without a table-internal child there is no structured table.
    const Built flex("<div id=t style='display:table'><p>x</p></div>", "");
    EXPECT_EQ(flex.table, nullptr);
    // Captions sit above and below the table in the wrapper, which is shrink-to-fit: as wide as the table's
    // columns need up to its container, and no wider than the widest of the table's max-content width and the
    // captions' min-content widths (a long caption wraps to the table instead of widening it).
    const Built captioned("<table id=t><caption>top caption that is long</caption>"
                          "<caption style='caption-side:bottom'>b</caption><tr><td>x</td></tr></table>",
                          "");
    const auto& wrapper = dynamic_cast<const flowable::ContainerFlowable&>(*captioned.items[0].flowable);
    ASSERT_EQ(wrapper.children.size(), 3u);
    EXPECT_EQ(wrapper.children[1].get(), captioned.table);
    EXPECT_TRUE(wrapper.width.is<core::CssLength::FitContent>());
    const auto* limit = wrapper.max_width.get_if<core::CssLength::Absolute>();
    ASSERT_NE(limit, nullptr);
    Pt widest = *captioned.table->natural_width();
    for (const flowable::FlowablePtr& child : wrapper.children)
        if (child.get() != captioned.table) widest = std::max(widest, child->min_content_width(Pt{}).value_or(Pt{}));
    EXPECT_EQ(limit->value, widest);
    EXPECT_GT(widest, *captioned.table->natural_width());  // the caption's longest word is wider than "x"
}

TEST(TableConverters, AnonymousRowIsAOneRowShrinkToFitTable) {
    std::vector<flowable::TableCellData> cells(2);
    cells[0].text = "abc";
    cells[1].text = "de";
    style::ComputedStyle parent;
    const flowable::FlowablePtr box = make_anonymous_row_table(std::move(cells), parent);
    const auto& container = dynamic_cast<const flowable::ContainerFlowable&>(*box);
    const TableFlowable* table = wrapped_table(container);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model().rows.size(), 1u);
    EXPECT_EQ(flowable::table_column_count(table->model()), 2u);
    // No registry: 7.2 pt a character at 12 pt, no spacing. Unwrapped five characters; at least the widest
    // word, three characters.
    EXPECT_TRUE(container.width.is<core::CssLength::FitContent>());
    EXPECT_EQ(container.natural_width(), core::pt_from_milli(36'000));
    EXPECT_EQ(container.min_content_width(Pt::from_int(10)), core::pt_from_milli(36'000));
    EXPECT_EQ(table->min_content_width(Pt{}), core::pt_from_milli(36'000));
}

const flowable::TableSemanticNode& record(const Built& built, std::string_view id) {
    const flowable::SharedTableSemanticNode found = built.semantics.find(built.doc.element(id));
    EXPECT_NE(found, nullptr) << id;
    static const flowable::TableSemanticNode none;
    return found ? *found : none;
}

TEST(TableHeaders, IssuesReferencesAndCycles) {
    const Built built(R"(<table id=t><thead id=g><tr id=r>
<th id=a headers="b">A</th><th id=b headers="c">B</th><th id=c headers="a missing">C</th><th id=e> </th></tr></thead>
<tr><td id=d headers="a a  b e">d</td><td id=self headers="self">s</td><td id=dup headers="twice">x</td>
<td id=tdref headers="d t">y</td><td id=foreign headers="inner">z<table><tr><th id=inner>I</th></tr></table></td>
<td id=empty headers="  ">e</td><td id=plain>p</td></tr></table>
<p id=twice></p><p id=twice></p>)",
                      "");
    using Keys = std::optional<std::vector<std::uint64_t>>;
    auto key = [&](std::string_view id) { return *record(built, id).cell_key; };
    struct Case {
        const char* id;
        Keys headers;
        std::vector<std::string> issues;
    };
    const Case cases[] = {
        {"a", Keys{std::vector<std::uint64_t>{}}, {"cyclic_header_reference"}},
        {"b", Keys{std::vector<std::uint64_t>{}}, {"cyclic_header_reference"}},
        {"c", Keys{std::vector<std::uint64_t>{}}, {"missing_header_target", "cyclic_header_reference"}},
        {"d", Keys{std::vector<std::uint64_t>{key("a"), key("b")}}, {}},  // once each, empty e dropped silently
        {"self", Keys{std::vector<std::uint64_t>{}}, {"self_header_reference"}},
        {"dup", Keys{std::vector<std::uint64_t>{}}, {"duplicate_header_id"}},
        {"tdref", Keys{std::vector<std::uint64_t>{}}, {"non_header_target"}},  // a td, and an element that is no cell
        {"foreign", Keys{std::vector<std::uint64_t>{}}, {"foreign_table_header"}},
        {"empty", Keys{std::vector<std::uint64_t>{}}, {}},
        {"plain", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const flowable::TableSemanticNode& r = record(built, c.id);
        EXPECT_EQ(r.header_cells, c.headers);
        EXPECT_EQ(r.header_issues, c.issues);
    }
    const flowable::TableSemanticNode& table = record(built, "t");
    EXPECT_EQ(table.cell_key, std::nullopt);
    EXPECT_EQ(record(built, "a").table_key, table.table_key);
    EXPECT_EQ(record(built, "a").row_key, record(built, "r").row_key);
    EXPECT_EQ(record(built, "a").group_key, record(built, "g").group_key);
    EXPECT_NE(record(built, "d").group_key, record(built, "a").group_key);  // the parser's own tbody
    EXPECT_NE(record(built, "inner").table_key, table.table_key);
    EXPECT_EQ(record(built, "inner").row_key.has_value(), true);
    EXPECT_EQ(built.semantics.find(built.doc.element("twice")), nullptr);  // no table around it
    EXPECT_EQ(flowable::debug_text(table).rfind("TableSemanticNode { table_key: ", 0), 0u);
    // The builder hands the records to the table and its cells.
    EXPECT_EQ(built.table->semantics.get(), built.semantics.find(built.doc.element("t")).get());
}

}  // namespace
}  // namespace quirewell::story
