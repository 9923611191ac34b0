/*
 * Builds the table flowable of an HTML or CSS table: its rows of cells, column records, borders,
 * spans and breaks. The children are first sorted into row sources in the order header, body,
 * footer, then the columns are recorded, and only then are the rows converted one at a time,
 * because cells read the column backgrounds. From row to row of a group the builder hands on the
 * row spans still open and a few cached styles, and both start afresh with the next group. The
 * list of ancestors is shared with the caller, so what a step pushes on it is popped again before
 * the step ends.
 */
#include "story/table_build.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "flowable/missing_glyphs.h"
#include "flowable/container_flowable.h"
#include "flowable/layout_span.h"
#include "flowable/table_layout.h"
#include "story/box_style.h"
#include "story/conversion_losses.h"
#include "story/element_text.h"
#include "story/limits.h"
#include "story/story_values.h"
#include "story/text_convert.h"
#include "style/selector.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using flowable::TableCellData;
using flowable::TableRowData;
using style::ComputedStyle;
using style::Display;

// ---- attribute rules ----

std::optional<std::uint32_t> parse_table_count(std::string_view value) {
    // "+5" gives 5 and "0" gives 0, which callers judge for themselves. "-5", "12px", "1.5" and a
    // number above 4294967295 give none.
    value = core::trim_unicode_white_space(value);
    if (value.empty() || value == "+" || value == "-") return std::nullopt;
    // from_chars does not accept a leading plus, so it is taken off first; in "++5" the second one
    // remains and the text fails.
    if (value.front() == '+') value.remove_prefix(1);
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // Both tests are needed: the error catches missing digits and overflow, the end position
    // catches text left over after the digits.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
}

namespace {

// The first attribute whose name equals `name` in any ASCII case.
std::optional<std::string_view> attribute_any_case(const html_dom::DomNode& node, std::string_view name) {
    // The view returned points into the node's own attribute value and must not outlive it.
    for (const auto& entry : node.attributes())
        if (core::ascii_iequals(entry.first.local_name, name)) return std::string_view(entry.second);
    return std::nullopt;
}

// Absent, unreadable and zero spans all become 1, so a column or cell takes up at least one
// column; large values are cut to the limit.
std::uint32_t span_value(std::optional<std::string_view> value) {
    const std::optional<std::uint32_t> n = value ? parse_table_count(*value) : std::nullopt;
    if (!n || *n == 0) return 1;
    return std::min(*n, kMaxTableColumnSpan);
}

}  // namespace

std::uint32_t span_attribute(const html_dom::DomNode& element) {
    if (!element.is_element()) return 1;
    return span_value(element.attribute("span"));
}

// A missing, empty or "col" scope means Column. A text outside the known ones is handed back in
// lower case instead of being replaced.
std::string scope_of(std::optional<std::string_view> value) {
    if (!value) return "Column";
    const std::string lowered = core::ascii_lower(core::trim_unicode_white_space(*value));
    if (lowered.empty() || lowered == "col") return "Column";
    if (lowered == "colgroup") return "ColGroup";
    if (lowered == "rowgroup") return "RowGroup";
    if (lowered == "both") return "Both";
    if (lowered == "row") return "Row";
    return lowered;
}

// Negative lengths count as zero as well. The tests are written as "not greater than zero" so that
// a value that is not a number also counts as zero, which "less than or equal" would miss.
bool is_zero_length(const CssLength& length) {
    if (const auto* a = length.get_if<CssLength::Absolute>()) return a->value <= Pt{};
    if (const auto* p = length.get_if<CssLength::Percent>()) return !(p->value > 0.0f);
    if (const auto* e = length.get_if<CssLength::Em>()) return !(e->value > 0.0f);
    if (const auto* r = length.get_if<CssLength::Rem>()) return !(r->value > 0.0f);
    // Every part of a calc has to be zero or less. One positive part makes the whole count as
    // non-zero, even if a negative part might cancel it once resolved.
    if (const auto* c = length.get_if<CssLength::Calc>())
        return c->value.abs <= Pt{} && !(c->value.percent > 0.0f) && !(c->value.em > 0.0f) && !(c->value.rem > 0.0f);
    // How large these are is not known before they are resolved, so they count as non-zero.
    if (length.is<CssLength::Clamped>() || length.is<CssLength::FontRelative>()) return false;
    return true;  // auto, content, min-content, max-content, fit-content, inherit, initial
}

namespace {

// The four sides of a border, in the order top, right, bottom, left in every array.
struct BorderData {
    flowable::FourLengths4 widths;
    std::array<core::Color, 4> colors{};
    std::array<bool, 4> hidden{};
    std::array<std::uint8_t, 4> styles{};
    std::array<float, 4> alphas{1.0f, 1.0f, 1.0f, 1.0f};
};

BorderData border_data_of(const ComputedStyle& style) {
    BorderData b;
    const std::optional<core::Color> sides[4] = {style.border_top_color, style.border_right_color,
                                                 style.border_bottom_color, style.border_left_color};
    const float alphas[4] = {style.border_top_color_alpha, style.border_right_color_alpha,
                             style.border_bottom_color_alpha, style.border_left_color_alpha};
    for (int i = 0; i < 4; ++i) {
        b.widths[i] = style.border_width[i];
        // A side's colour falls back to the common border colour and then to the text colour, as
        // CSS does with currentcolor.
        b.colors[i] = sides[i] ? *sides[i] : style.border_color ? *style.border_color : style.color;
        const std::uint8_t s = std::uint8_t(style.border_style[i]);
        b.hidden[i] = s == flowable::kBorderStyleHidden;
        // Style values from 8 upwards are stored as 0; whether the side is hidden has been noted
        // separately just before.
        b.styles[i] = s < 8 ? s : 0;
        // A value that is not a number would pass through the clamp unchanged, so it is replaced
        // by full opacity first.
        b.alphas[i] = std::clamp(std::isnan(alphas[i]) ? 1.0f : alphas[i], 0.0f, 1.0f);
    }
    return b;
}

// The border record of a row or row group, shared by all its cells. Rows and groups mostly carry equal borders
// (most often none), so the record made last on this thread is handed out again while the borders stay equal: a
// table nested thousands of levels deep keeps one record rather than two per level.
flowable::SharedBorderSides border_sides_of(const ComputedStyle& style) {
    const BorderData b = border_data_of(style);
    thread_local flowable::SharedBorderSides last;
    // The members compared are the ones copied into the record. One added to the record must be
    // compared here too, or rows would be handed a record that differs from their own borders. The
    // opacities are not part of it.
    if (last && last->widths == b.widths && last->colors == b.colors && last->hidden == b.hidden &&
        last->styles == b.styles)
        return last;
    last = std::make_shared<const flowable::BorderSides>(flowable::BorderSides{b.widths, b.colors, b.hidden, b.styles});
    return last;
}

}  // namespace

std::optional<flowable::BorderSpec> border_spec_from_style(const ComputedStyle& style) {
    bool any = false;
    for (int i = 0; i < 4 && !any; ++i) any = !is_zero_length(style.border_width[i]);
    const BorderData b = border_data_of(style);
    // A hidden side counts even with no width: between collapsed borders it suppresses those of
    // its neighbours, so the specification must not be dropped.
    for (int i = 0; i < 4 && !any; ++i) any = b.hidden[i];
    if (!any) return std::nullopt;
    flowable::BorderSpec spec;
    spec.border_widths = b.widths;
    spec.border_colors = b.colors;
    spec.font_size = style.font_size;
    spec.root_font_size = style.root_font_size;
    spec.border_hidden = b.hidden;
    spec.border_styles = b.styles;
    return spec;
}

// ---- selectors that tell siblings apart ----

namespace {

// Declared ahead because the two functions call each other: a compound can hold whole selectors as
// arguments, and those consist of compounds again.
bool compounds_tell_apart(const std::vector<style::CompoundSelector>& compounds);

// A sibling combinator anywhere in the selector makes the match depend on what stands before an
// element, so two otherwise equal rows may differ.
bool complex_tells_apart(const style::ComplexSelector& selector) {
    for (style::Combinator c : selector.combinators)
        if (c == style::Combinator::NextSibling || c == style::Combinator::SubsequentSibling) return true;
    return compounds_tell_apart(selector.compounds);
}

bool compounds_tell_apart(const std::vector<style::CompoundSelector>& compounds) {
    for (const style::CompoundSelector& compound : compounds) {
        // Attribute tests (id and class are kept apart from them) cannot tell cached siblings apart: only rows
        // and cells without any attribute share a cached style.
        for (const style::SelectorComponent& c : compound.components) {
            // Positions differ between siblings by nature, and a :has() test depends on an
            // element's content, which differs between rows without attributes too.
            if (style::is_positional_kind(c.kind) || c.kind == style::ComponentKind::Has ||
                c.kind == style::ComponentKind::NthChildOf)
                return true;
            // Looks into selector arguments, so that a positional test inside :not() or :is() is
            // found as well.
            for (const style::ComplexSelector& inner : c.selectors)
                if (complex_tells_apart(inner)) return true;
        }
    }
    return false;
}

}  // namespace

// The sheet's own flags answer first and spare the walk through the normal and important rules.
// When this is true, the style of one row or cell without attributes need not fit the next.
bool selectors_tell_siblings_apart(const style::Stylesheet& sheet) {
    if (sheet.has_positional_selectors || sheet.has_sibling_selectors) return true;
    for (const auto* rules : {&sheet.normal_rules, &sheet.important_rules})
        for (const style::StyleRule& rule : *rules)
            if (complex_tells_apart(rule.selector)) return true;
    return false;
}

// ---- the builder ----

namespace {

enum class RowSection : std::uint8_t { Header = 0, Body = 1, Footer = 2 };

// A row still to be converted. The defaults describe a row that is alone in its group; the index
// counts from 1, and index 1 is what makes process_row drop the state of the group before.
struct RowSource {
    std::optional<std::vector<const html_dom::DomNode*>> cells;  // anonymous row: its cells
    const html_dom::DomNode* node = nullptr;  // the row element, or the first cell of an anonymous row
    const html_dom::DomNode* group = nullptr;  // the row-group element; null for rows directly in the table
    std::uint32_t index_in_group = 1;
    std::uint32_t group_row_count = 1;
    bool in_group = false;
    RowSection section = RowSection::Body;
};

// A row span reaching down from above: the placeholder to repeat and the number of rows, counted
// from the next one, that it still covers. SpanCarry holds them by column, an empty slot being a
// free column.
struct Carry {
    std::shared_ptr<const TableCellData> cell;
    std::uint32_t remaining = 0;
};
using SpanCarry = std::vector<std::optional<Carry>>;

// Stops at the largest value instead of wrapping to a small one, which would move the cursor back
// to columns already filled.
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

bool has_tag(const html_dom::DomNode& n, std::string_view tag) { return n.local_name() == tag; }

// The result is 0 for left, 1 for centre, 2 for right and 3 for justified. Start and end swap
// sides in right-to-left text, left and right do not.
std::uint8_t horizontal_alignment(const ComputedStyle& style) {
    const bool rtl = style.direction == core::Direction::Rtl;
    switch (style.text_align) {
        case core::TextAlign::Start:
        case core::TextAlign::MatchParent: return rtl ? 2 : 0;
        case core::TextAlign::End: return rtl ? 0 : 2;
        case core::TextAlign::Left: return 0;
        case core::TextAlign::Center: return 1;
        case core::TextAlign::Right: return 2;
        case core::TextAlign::Justify:
        case core::TextAlign::JustifyAll: return 3;
    }
    return 0;
}

// Percentages are taken of a zero base and so add nothing, as the height they refer to is not
// known while the table is built. A negative result is raised to zero.
Pt resolved_height_against_zero(const ComputedStyle& style) {
    if (flowable::is_auto_like(style.height)) return Pt{};
    return std::max(core::resolve_length(style.height, Pt{}, style.font_size, style.root_font_size), Pt{});
}

// Starts with a comma, so at least one member must already stand in the object. The 24 bytes hold
// the 20 digits of the largest 64-bit count.
void write_json_count(std::string& out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out.append(key);
    out += "\":";
    char b[24];
    out.append(b, std::to_chars(b, b + sizeof b, value).ptr);
}

// Converts one table and is used once, because build() moves the collected lists out. The table,
// its style, the inputs and the ancestor records are held by reference and must outlive it.
class TableBuilder {
public:
    TableBuilder(const html_dom::DomNode& table, const style::ElementStyle& style, const TableBuildInputs& in)
        : table_(table), table_style_(style), in_(in), styler_(*in.styler), ancestors_(*in.ancestors) {}

    flowable::TableFlowable build() {
        cellpadding_ = numeric_attribute(table_, "cellpadding");
        const std::optional<Pt> border = numeric_attribute(table_, "border");
        // Only a positive border attribute switches on the default cell borders; border="0" counts
        // like none.
        border_flag_ = border && *border > Pt{};
        classify_children();
        // Has to run before the rows, since a cell without a background of its own, its row's or
        // its group's takes the one of its column.
        column_pass();
        if (in_.debug_line) {
            std::uint64_t header = 0;
            for (const RowSource& r : sources_) header += r.section == RowSection::Header;
            std::string line = "{\"type\":\"table.rows\"";
            write_json_count(line, "total", sources_.size());
            write_json_count(line, "header", header);
            // Footer rows are counted under body here, and the row records further down do the
            // same.
            write_json_count(line, "body", sources_.size() - header);
            line += '}';
            in_.debug_line(line);
        }
        // Needed in full before the first row is converted, because each row's debug record states
        // the total of its kind.
        for (const RowSource& r : sources_) header_total_ += r.section == RowSection::Header;
        for (const RowSource& source : sources_) process_row(source);
        if (flowable::layout_trace_active()) {
            flowable::record_layout_counts(
                "story.table", {{"rows", counts_.rows}, {"cells", counts_.cells}, {"text_chars", counts_.text_chars},
                                {"row_style_cache_hit", counts_.row_style_cache_hit},
                                {"row_style_cache_miss", counts_.row_style_cache_miss},
                                {"cell_style_cache_hit", counts_.cell_style_cache_hit},
                                {"cell_style_cache_miss", counts_.cell_style_cache_miss},
                                {"glyph_report_calls", 0}, {"row_info_calls", counts_.rows},
                                {"cell_info_calls", counts_.cells}});
        }
        // A table made up of header rows alone shows them as ordinary rows. Header rows record no
        // markers, breaks or keep ranges, so the three lists are filled with empty entries to
        // match the rows one to one.
        if (rows_.empty() && !header_rows_.empty()) {
            rows_ = std::move(header_rows_);
            header_rows_.clear();
            markers_.assign(rows_.size(), {});
            breaks_.assign(rows_.size(), {});
            keeps_.assign(rows_.size(), std::nullopt);
        }
        // Taken before the rows are moved into the flowable on the next line, when the list would
        // no longer tell its length.
        const std::size_t n = rows_.size();
        flowable::TableFlowable table(std::move(rows_));
        if (in_.semantics) table.semantics = in_.semantics->find(table_);
        table.with_header_rows(std::move(header_rows_));
        // The footer rows are the last ones in the list. With 10 rows and 2 of them footers, the
        // body covers 0 to 8 and the footer 8 to 10, the end not included.
        const std::uint32_t f = std::uint32_t(std::min<std::uint64_t>(footer_count_, n));
        table.repeat_header = true;
        table.body_rows = {0, std::uint32_t(n - f)};
        table.footer_rows = {std::uint32_t(n - f), std::uint32_t(n)};
        table.repeat_footer = f != 0;
        table.row_shading = false;
        // Rows without markers leave the table without marker lists (a heap block a table otherwise).
        if (std::any_of(markers_.begin(), markers_.end(), [](const flowable::RowMarkers& m) { return !m.empty(); }))
            table.with_row_markers(std::move(markers_));
        table.with_row_breaks(std::move(breaks_));
        table.with_row_keep_ranges(std::move(keeps_));
        table.with_column_widths(std::move(column_widths_));
        table.with_column_borders(std::move(column_borders_));
        table.with_column_group_borders(std::move(column_group_borders_));
        table.with_collapsed_columns(std::move(collapsed_columns_));
        table.table_break_properties = break_properties_of(*table_style_.style);
        return table;
    }

private:
    std::optional<style::ElementStyle> style_of(const html_dom::DomNode& element, const style::ElementStyle& parent) {
        return styler_.style_of(element, &parent, ancestors_);
    }

    // A synthetic element (an anonymous row group or row) styled under `parent`.
    style::ElementStyle synthetic_style(const char* tag, const style::ElementStyle& parent,
                                        const style::ElementMatchInfo* parent_info) {
        // The made-up element has no id, class or other attribute and is its own only sibling, so
        // positional rules see an only child. Its record and the sibling list exist just for this
        // call.
        style::ElementMatchInfo info;
        info.tag = tag;
        info.parent = parent_info;
        const std::vector<const style::ElementMatchInfo*> self{&info};
        info.siblings = &self;
        return style::compute_element_style(styler_.context(), info, &parent, std::nullopt, ancestors_);
    }

    // The element name is enough, whatever its display says; another element becomes a row group
    // through its display. All three names have five letters, so the length rules out most others
    // cheaply.
    static bool is_row_group(const html_dom::DomNode& e, Display d) {
        const std::string& name = e.local_name();
        const bool named = name.size() == 5 && (name == "thead" || name == "tbody" || name == "tfoot");
        return named || d == Display::TableRowGroup || d == Display::TableHeaderGroup ||
               d == Display::TableFooterGroup;
    }

    // Loose cells are gathered in a pending list and become one anonymous row as soon as a real
    // row, a row group or the end of the parent is reached. Two cells followed by a row thus give
    // an anonymous row of two cells, then that row.
    void classify_children() {
        std::vector<RowSource> direct, header, body, footer;
        std::vector<const html_dom::DomNode*> pending;
        auto flush = [&](std::vector<RowSource>& into, const html_dom::DomNode* group) {
            if (pending.empty()) return;
            RowSource row;
            // Read before the cells are moved out on the lines below. The first cell stands in for
            // the missing row element, and process_row finds the row's parent through it.
            row.node = pending.front();
            row.group = group;
            row.cells = std::move(pending);
            // A vector that was moved from has no promised content; clearing it makes sure that
            // the next run of cells starts empty.
            pending.clear();
            into.push_back(std::move(row));
        };
        bool header_seen = false;
        for (const html_dom::DomHandle& child : table_.children()) {
            if (!child) continue;
            // White space between the tags is dropped here; otherwise the line breaks of the
            // source would each open an anonymous row.
            if (in_.wrap_stray_text && child->kind() == html_dom::DomNodeKind::Text &&
                !normalize_whitespace(child->text(), table_style_.style->white_space, Trim::Ends).empty()) {
                pending.push_back(child.get());
                continue;
            }
            if (!child->is_element()) continue;
            const std::optional<style::ElementStyle> own = style_of(*child, table_style_);
            if (!own || own->style->display == Display::None) continue;
            const Display d = own->style->display;
            if (is_row_group(*child, d)) {
                // Closes the run of loose cells before the group, so that they do not join cells
                // that come after it.
                flush(direct, nullptr);
                const style::ElementMatchInfo* info = styler_.match_info(*child);
                styler_.record_container_facts(*child, *own->style);
                // Styles of the rows inside are computed with the group among the ancestors, so
                // that rules such as "thead tr" match. It is taken off again after the group's
                // rows.
                if (info) ancestors_.push_back(info);
                RowSection section = RowSection::Body;
                if (has_tag(*child, "thead") || d == Display::TableHeaderGroup) {
                    // Only the first header group becomes the header. A later one is treated as
                    // body rows and stays among them in document order.
                    section = header_seen ? RowSection::Body : RowSection::Header;
                    header_seen = true;
                } else if (has_tag(*child, "tfoot") || d == Display::TableFooterGroup) {
                    section = RowSection::Footer;
                }
                std::vector<RowSource> rows;
                for (const html_dom::DomHandle& grandchild : child->children()) {
                    if (!grandchild || !grandchild->is_element()) continue;
                    const std::optional<style::ElementStyle> gs = style_of(*grandchild, *own);
                    if (!gs || gs->style->display == Display::None) continue;
                    const Display gd = gs->style->display;
                    if (has_tag(*grandchild, "tr") || gd == Display::TableRow) {
                        // Inside a group the anonymous row carries the group element, and the run
                        // of cells ends at each real row just as it does directly in the table.
                        flush(rows, child.get());
                        RowSource row;
                        row.node = grandchild.get();
                        row.group = child.get();
                        rows.push_back(std::move(row));
                    } else if (gd == Display::TableColumnGroup || gd == Display::TableColumn ||
                               gd == Display::TableCaption) {
                        continue;
                    } else {
                        // Any other element in a group, a cell or a plain block, becomes a cell of
                        // an anonymous row so that its content is kept.
                        pending.push_back(grandchild.get());
                    }
                }
                flush(rows, child.get());
                const std::uint32_t count = std::uint32_t(std::max<std::size_t>(rows.size(), 1));
                std::uint32_t index = 0;
                auto& target = section == RowSection::Header ? header : section == RowSection::Footer ? footer : body;
                // Numbers the rows from 1 within their group; row spans are cut by these numbers,
                // and cells learn from them whether they lie on the group's first or last row.
                for (RowSource& row : rows) {
                    row.index_in_group = ++index;
                    row.group_row_count = count;
                    row.in_group = true;
                    row.section = section;
                    target.push_back(std::move(row));
                }
                if (info) ancestors_.pop_back();
            } else if (has_tag(*child, "tr") || d == Display::TableRow) {
                flush(direct, nullptr);
                RowSource row;
                row.node = child.get();
                direct.push_back(std::move(row));
            } else if (has_tag(*child, "td") || has_tag(*child, "th") || d == Display::TableCell) {
                pending.push_back(child.get());
            } else if (in_.wrap_stray_text && d != Display::TableColumnGroup && d != Display::TableColumn &&
                       d != Display::TableCaption && !has_tag(*child, "col") && !has_tag(*child, "colgroup") &&
                       !has_tag(*child, "caption")) {
                // A block or inline element standing directly in a CSS table (a prompt cell beside a plain div,
                // as notebook exports write them) joins the pending cells, as it does inside a row group;
                // skipping it would drop its content.
                pending.push_back(child.get());
            }
        }
        flush(direct, nullptr);
        // Rows directly in the table are numbered as one group of their own. They are not marked
        // as being in a group, so no keep range is made for them.
        const std::uint32_t count = std::uint32_t(std::max<std::size_t>(direct.size(), 1));
        std::uint32_t index = 0;
        for (RowSource& row : direct) {
            row.index_in_group = ++index;
            row.group_row_count = count;
            body.push_back(std::move(row));
        }
        sources_.reserve(header.size() + body.size() + footer.size());
        // Footers come last even if the document writes them before the body; build() relies on
        // that when it splits off the footer rows by count.
        for (auto* list : {&header, &body, &footer})
            for (RowSource& row : *list) sources_.push_back(std::move(row));
    }

    // Appends to all five column lists at once, so that one index means the same column in each.
    // Beyond the column limit nothing is added to any of them.
    void add_column(const std::optional<CssLength>& width, const ComputedStyle& style,
                    std::optional<flowable::BorderSpec> border, std::optional<flowable::ColumnGroupBorder> group,
                    std::optional<core::Color> background, bool collapsed) {
        if (column_widths_.size() >= kMaxTableColumns) return;
        column_widths_.push_back({width, style.font_size, style.root_font_size});
        column_borders_.push_back(std::move(border));
        column_group_borders_.push_back(std::move(group));
        column_backgrounds_.push_back(background);
        collapsed_columns_.push_back(collapsed);
    }

    // None stands for an automatic width, so that such a column gives no hint.
    static std::optional<CssLength> width_hint(const ComputedStyle& style) {
        if (flowable::is_auto_like(style.width)) return std::nullopt;
        return style.width;
    }

    void column_pass() {
        for (const html_dom::DomHandle& child : table_.children()) {
            if (!child || !child->is_element()) continue;
            const std::optional<style::ElementStyle> own = style_of(*child, table_style_);
            if (!own) continue;
            const ComputedStyle& s = *own->style;
            const bool collapse = s.visibility == core::Visibility::Collapse;
            if (has_tag(*child, "col") || s.display == Display::TableColumn) {
                const std::uint32_t span = span_attribute(*child);
                // A span repeats the column: a col with span 3 adds three columns of equal width,
                // border and background.
                for (std::uint32_t i = 0; i < span; ++i)
                    add_column(width_hint(s), s, border_spec_from_style(s), std::nullopt, s.background, collapse);
            } else if (has_tag(*child, "colgroup") || s.display == Display::TableColumnGroup) {
                const style::ElementMatchInfo* info = styler_.match_info(*child);
                styler_.record_container_facts(*child, s);
                // The columns inside are styled with the group as ancestor, and the matching pop
                // stands at the end of this branch.
                if (info) ancestors_.push_back(info);
                const std::optional<flowable::BorderSpec> group_border = border_spec_from_style(s);
                // Describes where one column lies within its group. Of three columns, offset 0 is
                // the first and offset 2 the last, while the middle one is neither; a group
                // without a border gives no record.
                auto group_record = [&](std::uint64_t offset, std::uint64_t count) {
                    std::optional<flowable::ColumnGroupBorder> g;
                    if (group_border) {
                        g.emplace();
                        // Copies the plain border part into the larger record and leaves the two
                        // position flags to be set below.
                        static_cast<flowable::BorderSpec&>(*g) = *group_border;
                        g->first_column = offset == 0;
                        g->last_column = offset + 1 == count;
                    }
                    return g;
                };
                std::vector<const html_dom::DomNode*> elements;
                for (const html_dom::DomHandle& c : child->children())
                    if (c && c->is_element()) elements.push_back(c.get());
                // A group with child elements takes its columns from them, and its own span
                // attribute is not used.
                if (!elements.empty()) {
                    std::uint64_t count = 0;
                    // Summed in 64 bits, so that many large spans cannot wrap around and mark the
                    // wrong column as the last.
                    for (const html_dom::DomNode* e : elements) count += span_value(e->attribute("span"));
                    count = std::max<std::uint64_t>(count, 1);
                    std::uint64_t offset = 0;
                    for (const html_dom::DomNode* e : elements) {
                        const std::optional<style::ElementStyle> cs = style_of(*e, *own);
                        const std::uint32_t span = span_value(e->attribute("span"));
                        if (cs && (has_tag(*e, "col") || cs->style->display == Display::TableColumn)) {
                            const ComputedStyle& c = *cs->style;
                            for (std::uint32_t i = 0; i < span; ++i) {
                                // What the column leaves open comes from the group: its background
                                // shows where the column has none, and a collapsed group collapses
                                // all its columns.
                                add_column(width_hint(c), c, border_spec_from_style(c), group_record(offset + i, count),
                                           c.background ? c.background : s.background,
                                           collapse || c.visibility == core::Visibility::Collapse);
                            }
                        }
                        offset += span;
                    }
                } else {
                    // A group without child elements makes its columns by its own span. Its border
                    // goes into the group records, and the columns themselves have none.
                    const std::uint32_t span = span_attribute(*child);
                    for (std::uint32_t i = 0; i < span; ++i)
                        add_column(width_hint(s), s, std::nullopt, group_record(i, span), s.background, collapse);
                }
                if (info) ancestors_.pop_back();
            }
        }
    }

    // Whether the cell has a ::before or ::after that shows content.
    bool shows_generated_content(const html_dom::DomNode& cell, const style::ElementStyle& cell_style) const {
        for (const style::PseudoElement kind : {style::PseudoElement::Before, style::PseudoElement::After}) {
            const std::optional<style::ElementStyle> pseudo = styler_.pseudo_style_of(cell, cell_style, kind);
            if (!pseudo) continue;
            const ComputedStyle& ps = *pseudo->style;
            if (ps.display == Display::None || ps.display == Display::Contents) continue;
            if (ps.rare().content_items || ps.rare().content_text) return true;
        }
        return false;
    }

    // The text of a cell: its descendants' text, white space collapsed as its white-space says, text-transform.
    std::string cell_text(const html_dom::DomNode& cell, const ComputedStyle& style) {
        // White space is settled first and the case transform applied to the result, so the
        // transform sees the words as they will be shown.
        std::string raw;
        append_element_text(cell, raw);
        std::string text = normalize_whitespace(raw, style.white_space, Trim::Ends);
        if (text.empty()) return text;
        text = apply_text_transform(text, style.text_transform);
        return text;
    }

    // The text style of a cell style, shared with the cells of an equal text style: cells of one column or one
    // table mostly share theirs, and a record per cell would cost far more than the cell. The recent records are
    // kept per thread, not per table, so nested tables share them too (a text style holds only texts and ranges).
    std::shared_ptr<const core::TextStyle> text_style_of(const style::SharedComputedStyle& style) {
        thread_local std::vector<std::shared_ptr<const core::TextStyle>> recent_text_styles;
        // The style is built first and then compared by value, because equal text styles come from
        // different computed styles. A match returns the earlier record and the new one is
        // discarded.
        core::TextStyle text_style = element_text_style(*style);
        for (const auto& recent : recent_text_styles)
            if (*recent == text_style) return recent;
        auto shared = std::make_shared<const core::TextStyle>(std::move(text_style));
        // Room is made by dropping the record that was added first, even if it was used a moment
        // ago. Cells that hold it keep it alive through their shared pointer.
        if (recent_text_styles.size() == kRecentTextStyles) recent_text_styles.erase(recent_text_styles.begin());
        recent_text_styles.push_back(shared);
        return shared;
    }

    // Converts one source into a row of cells in step with the column cursor: styles for group and
    // row first, then the cells from left to right, with placeholders in the columns that spans
    // from above occupy. Rows must arrive in source order, since each call reads what the one
    // before left behind.
    void process_row(const RowSource& source) {
        ++counts_.rows;
        // Span carry: what the previous row of the group left, one row shorter.
        if (source.index_in_group == 1) {
            // Row spans end with their group, and the cached styles were computed under the former
            // group's style, so neither may pass into the next one.
            carry_.clear();
            row_style_cache_[0].reset();
            row_style_cache_[1].reset();
            for (auto& slot : cell_style_cache_) slot.reset();
        }
        // This row still uses carry_; the list for the row below is built beside it. A cell with
        // rowspan 3 leaves 2, the next row hands on 1, and the row after that hands on nothing, so
        // exactly two rows get placeholders.
        SpanCarry next(carry_.size());
        for (std::size_t i = 0; i < carry_.size(); ++i)
            if (carry_[i] && carry_[i]->remaining > 1) next[i] = Carry{carry_[i]->cell, carry_[i]->remaining - 1};

        flowable::RowMarkers markers;
        // The node of an anonymous row is really its first cell, whose attribute must not be read
        // as the row's.
        if (!source.cells && source.node->is_element())
            if (const std::optional<std::string_view> qw = source.node->attribute("data-qw"))
                markers = parse_markers(*qw);

        // Row-group style.
        std::size_t pushed = 0;
        style::ElementStyle group_style = table_style_;
        bool cacheable = true;
        const html_dom::DomHandle parent = source.node->parent();
        // Rows written directly in the table are styled as if a tbody stood around them, as an
        // HTML parser would insert one, so that rules naming tbody apply to them.
        if (parent && parent.get() == &table_) {
            group_style = synthetic_style("tbody", table_style_, styler_.match_info(table_));
        } else if (parent && parent->is_element()) {
            if (auto s = style_of(*parent, table_style_)) group_style = std::move(*s);
            // In a group with an id, class or style attribute the row cache is passed over, and
            // with it the cell cache, which needs a cached row.
            cacheable = !parent->attribute("id") && !parent->attribute("class") && !parent->attribute("style");
            if (const style::ElementMatchInfo* info = styler_.match_info(*parent)) {
                styler_.record_container_facts(*parent, *group_style.style);
                ancestors_.push_back(info);
                // Counts the ancestors added, up to one for the group and one for the row; the
                // same number is taken off once the cells are done.
                ++pushed;
            }
        }
        const ComputedStyle& group = *group_style.style;

        // Position of the row among its section's rows, for the debug record.
        const bool header = source.section == RowSection::Header;
        // Counts from 1, separately for header rows and all others.
        const std::uint64_t position = header ? ++header_position_ : ++other_position_;
        if (in_.debug_line) {
            const std::uint64_t total = header ? header_total_ : sources_.size() - header_total_;
            std::string line = "{\"type\":\"table.row\",\"kind\":\"";
            line += header ? "header" : "body";
            line += '"';
            write_json_count(line, "row_index", position);
            write_json_count(line, "child_index", position);
            write_json_count(line, "child_count", std::max<std::uint64_t>(total, 1));
            line += '}';
            in_.debug_line(line);
        }

        // Row style.
        style::ElementStyle row_style;
        bool row_from_cache = false;
        const bool element_row = !source.cells;
        // A row with any attribute may match rules its neighbours do not, so only rows without
        // attributes, and anonymous rows, share a style.
        const bool plain_row = element_row && source.node->attributes().empty();
        // One slot serves header rows and one all others; both are emptied when a group starts.
        auto& slot = row_style_cache_[header ? 0 : 1];
        if (!in_.style_caches_off && cacheable && (plain_row || !element_row)) {
            if (slot) {
                ++counts_.row_style_cache_hit;
                // Set on a hit but not on the row that fills the slot, so the cells of that first
                // row are still styled one by one.
                row_from_cache = true;
            } else {
                ++counts_.row_style_cache_miss;
                slot = element_row ? style_of(*source.node, group_style)
                                   : synthetic_style("tr", group_style, nullptr);
            }
            if (slot) row_style = *slot;
        } else {
            ++counts_.row_style_cache_miss;
            std::optional<style::ElementStyle> s = element_row ? style_of(*source.node, group_style)
                                                               : synthetic_style("tr", group_style, nullptr);
            if (s) row_style = std::move(*s);
        }
        // If no style could be computed the row takes its group's, as everything below
        // dereferences the row's style.
        if (!row_style.style) row_style = group_style;
        const ComputedStyle& row = *row_style.style;
        const Pt row_min_height = resolved_height_against_zero(row);
        const bool row_collapsed = group.visibility == core::Visibility::Collapse ||
                                   row.visibility == core::Visibility::Collapse;
        const flowable::SharedBorderSides row_sides = border_sides_of(row);
        const flowable::SharedBorderSides group_sides = border_sides_of(group);
        // An anonymous row has no element to record, so its cells see the group as their nearest
        // ancestor.
        if (element_row) {
            if (const style::ElementMatchInfo* info = styler_.match_info(*source.node)) {
                styler_.record_container_facts(*source.node, row);
                ancestors_.push_back(info);
                ++pushed;
            }
        }
        const bool first_in_group = source.index_in_group == 1;
        const bool last_in_group = source.index_in_group == source.group_row_count;
        // A finished row is just a list of cells, so the facts about row and group are stored on
        // each of them, placeholders and fillers included. A cell without them would lack the
        // row's borders and collapsed state.
        auto give_row_data = [&](TableCellData& cell) {
            cell.row_borders = row_sides;
            cell.group_borders = group_sides;
            cell.row_collapsed = row_collapsed;
            cell.first_row_in_group = first_in_group;
            cell.last_row_in_group = last_in_group;
        };

        TableRowData cells;
        std::uint32_t cursor = 0;
        // May only be called while the cursor stands on a carried column, as it reads that slot
        // unchecked. It fills one column, so a span two columns wide needs two calls.
        auto place_placeholder = [&]() {
            TableCellData placeholder = flowable::make_span_placeholder(*carry_[cursor]->cell);
            give_row_data(placeholder);
            placeholder.semantics = in_.semantics ? in_.semantics->find(*source.node) : nullptr;
            cells.push_back(std::move(placeholder));
            // Counted over the whole table; once the limit is reached, no further row spans are
            // carried down.
            ++placeholders_;
            cursor = sat_add(cursor, 1);
        };
        std::vector<const html_dom::DomNode*> cell_nodes;
        if (source.cells) {
            cell_nodes = *source.cells;
        } else {
            // Only elements count as cells of a real row; text between them is passed over.
            for (const html_dom::DomHandle& c : source.node->children())
                if (c && c->is_element()) cell_nodes.push_back(c.get());
        }
        const std::uint32_t cell_count = std::uint32_t(std::max<std::size_t>(cell_nodes.size(), 1));
        std::uint32_t cell_position = 0;
        for (const html_dom::DomNode* node : cell_nodes) {
            ++counts_.cells;
            ++cell_position;
            if (node->kind() == html_dom::DomNodeKind::Text) {
                place_text_cell(*node, row_style, cells, cursor, give_row_data);
                continue;
            }
            // The loop after this first puts placeholders into the columns held from above, so the
            // cell begins in the first free one. If column 0 is carried, the row's first own cell
            // lands in column 1.
            std::uint32_t col_span = span_value(attribute_any_case(*node, "colspan"));
            while (cursor < carry_.size() && carry_[cursor]) place_placeholder();
            std::uint32_t row_span = 1;
            if (const std::optional<std::string_view> rs = attribute_any_case(*node, "rowspan")) {
                // The rows from this one to the end of the group, itself included: in row 2 of 5
                // there are 4. A rowspan of 0 takes all 4, one of 10 is cut to 4, and an
                // unreadable one stays at 1.
                const std::uint32_t left = source.index_in_group <= source.group_row_count
                                               ? source.group_row_count - source.index_in_group + 1
                                               : 1;
                if (const std::optional<std::uint32_t> n = parse_table_count(*rs))
                    row_span = *n == 0 ? left : std::min({*n, left, kMaxTableRowSpan});
            }
            (void)cell_count;
            (void)cell_position;
            // Cell style.
            std::optional<style::ElementStyle> cell_style;
            const bool th = has_tag(*node, "th");
            const std::optional<std::string_view> style_attribute = attribute_any_case(*node, "style");
            const std::optional<std::string_view> classes = node->attribute("class");
            // A cell whose one attribute is the class "num" is common enough to have cache slots
            // of its own; the class must be exactly that text.
            const bool num = classes && *classes == "num";
            const bool only_num_class = node->attributes().empty() || (num && node->attributes().size() == 1);
            // The row's own style has to come from the cache, as the cell's was computed from it.
            // A th outside the header, or a td inside it, is always styled on its own because the
            // slots do not tell the two apart.
            const bool cache_cell = row_from_cache && !style_attribute && only_num_class &&
                                    ((th && header) || (has_tag(*node, "td") && !header));
            if (cache_cell) {
                // Slots 0 and 1 are for header cells, 2 and 3 for the others, the odd ones for
                // class "num". A td of that class in a body row uses 2 + 1 = 3.
                auto& cs = cell_style_cache_[(header ? 0 : 2) + (num ? 1 : 0)];
                if (cs) {
                    ++counts_.cell_style_cache_hit;
                } else {
                    ++counts_.cell_style_cache_miss;
                    cs = style_of(*node, row_style);
                }
                cell_style = cs;
            } else {
                ++counts_.cell_style_cache_miss;
                cell_style = style_of(*node, row_style);
            }
            // A cell that is not displayed takes no column: the cursor stays, and the next cell
            // moves into its place.
            if (!cell_style || cell_style->style->display == Display::None) continue;
            if (cursor >= kMaxTableColumns) {
                report_content_not_placed("table-cell-past-column-limit");
                continue;
            }
            // A span is cut at the column limit: with two columns left, a colspan of 5 becomes 2.
            // The test above makes sure that at least one column is left.
            col_span = std::min(col_span, kMaxTableColumns - cursor);
            const ComputedStyle& cs = *cell_style->style;
            styler_.record_container_facts(*node, cs);

            flowable::FlowableBox content;
            bool has_element_child = false;
            for (const html_dom::DomHandle& c : node->children()) has_element_child = has_element_child || (c && c->is_element());
            // A cell with ::before or ::after content is converted as one with element children: its text alone
            // would leave the generated content out.
            if (!has_element_child && in_.cell_content) has_element_child = shows_generated_content(*node, *cell_style);
            if (has_element_child && in_.cell_content) {
                // The cell is an ancestor only while its content is converted and is taken off
                // before the next cell is styled, which would otherwise appear nested in this one.
                const style::ElementMatchInfo* info = styler_.match_info(*node);
                if (info) ancestors_.push_back(info);
                flowable::FlowablePtr converted = in_.cell_content(*node, *cell_style, ancestors_);
                if (info) ancestors_.pop_back();
                if (converted) content = flowable::FlowableBox(std::move(converted));
            }
            std::string text;
            // Also reached when the conversion gave nothing back, so that the cell at least keeps
            // its text.
            if (!content) {
                text = cell_text(*node, cs);
                // Moves on by the byte length of each decoded character, so characters are
                // counted, not bytes.
                for (std::size_t i = 0; i < text.size(); i += core::decode_utf8_at(text, i).length) ++counts_.text_chars;
            }

            TableCellData::Init init;
            init.text = std::move(text);
            init.text_style = text_style_of(cell_style->style);
            init.h_align = horizontal_alignment(cs);
            init.vertical_align = cell_vertical_align(cs);
            init.padding = cs.padding;
            // The attribute replaces the style's padding only where that looks untouched: zero on
            // all sides, or one CSS pixel (750 thousandths of a point), the usual browser default,
            // on all sides. A single side with another value keeps the whole padding as styled.
            if (cellpadding_) {
                bool all_zero = true, all_px = true;
                for (const CssLength& p : cs.padding) {
                    all_zero = all_zero && is_zero_length(p);
                    const auto* a = p.get_if<CssLength::Absolute>();
                    all_px = all_px && a && a->value.thousandths() == 750;
                }
                if (all_zero || all_px) init.padding.fill(CssLength::absolute(*cellpadding_));
            }
            // A copy that the border attribute may overwrite below, while the computed style stays
            // as it was.
            BorderData own = border_data_of(cs);
            bool all_zero_widths = true;
            for (const CssLength& w : cs.border_width) all_zero_widths = all_zero_widths && is_zero_length(w);
            // The attribute's border is a hint author CSS overrides: cells whose rules set every side (the
            // `border: none` of a notebook's data frames) keep their own.
            if (border_flag_ && all_zero_widths && cs.author_border_sides != 0b1111) {
                const core::Color dark{154.0f / 255.0f, 154.0f / 255.0f, 154.0f / 255.0f};
                const core::Color light{238.0f / 255.0f, 238.0f / 255.0f, 238.0f / 255.0f};
                // The raw value counts in units of 1/2^32 point: 3 × 2^30 divided by 2^32 is 0.75,
                // one CSS pixel.
                own.widths.fill(CssLength::absolute(Pt::from_raw(std::int64_t(3) << 30)));  // 0.75 pt
                own.styles.fill(0);
                own.hidden.fill(false);
                own.alphas.fill(1.0f);
                // Dark at the top and left, light at the right and bottom, which gives the cell a
                // sunken look.
                own.colors = {dark, light, light, dark};
            }
            init.border_widths = own.widths;
            init.border_colors = own.colors;
            init.border_alphas = own.alphas;
            init.border_hidden = own.hidden;
            init.border_styles = own.styles;
            // The nearest background wins: cell, row, group, then column. A cell spanning several
            // columns takes the colour of the one it starts in.
            init.background = cs.background ? cs.background
                              : row.background ? row.background
                              : group.background ? group.background
                              : cursor < column_backgrounds_.size() ? column_backgrounds_[cursor]
                                                                    : std::nullopt;
            if (cs.rare().box_shadow) init.box_shadow = std::make_shared<const core::BoxShadow>(*cs.rare().box_shadow);
            // Made once and then shared, so that the cells do not each allocate their own copy of
            // the two names.
            static const core::SharedText kTh(std::string("TH")), kTd(std::string("TD"));
            init.structure_role = th ? kTh : kTd;
            if (th) init.scope = scope_of(node->attribute("scope"));
            init.root_font_size = cs.root_font_size;
            init.col_span = col_span;
            init.font_registry = in_.fonts;
            // Has to stand before the cell is made, because that moves the text and its style out
            // of init.
            flowable::record_missing_text_glyphs(in_.fonts.get(), *init.text_style, init.text);
            const style::WhiteSpace ws = cs.white_space;
            // The two flags differ: "pre" sets both, "nowrap" only the second, and "pre-wrap" only
            // the first.
            init.break_anywhere = ws == style::WhiteSpace::Pre || ws == style::WhiteSpace::PreWrap ||
                                  ws == style::WhiteSpace::BreakSpaces || ws == style::WhiteSpace::PreserveSpaces;
            init.no_wrap = ws == style::WhiteSpace::Pre || ws == style::WhiteSpace::NoWrap ||
                           cs.text_wrap_mode == style::TextWrapMode::NoWrap;
            TableCellData cell = TableCellData::make(std::move(init));
            cell.half_point_lift = bool(content);
            cell.content = std::move(content);
            cell.row_span = row_span;
            // A content-box cell height or width in absolute units grows by the cell's paddings (the table's
            // cellpadding where it replaced the style's) and borders (halves of them between collapsed cells), as
            // the cell rows measure border boxes.
            report_table_cell_losses(cs);
            const bool content_box = cs.box_sizing == style::BoxSizing::ContentBox;
            const bool collapsed = table_style_.style->border_collapse == style::BorderCollapse::Collapse;
            // Adds up two opposite sides, 0 and 2 for the height, 1 and 3 for the width. A height
            // of 20 pt with 2 pt padding and 1 pt border on each side becomes 26 pt, or 25 pt when
            // collapsing counts half of each border. Negative lengths add nothing.
            auto edges = [&](int a, int b) {
                Pt sum;
                for (int side : {a, b}) {
                    sum = core::pt_add(sum, std::max(core::resolve_length(cell.padding()[side], Pt{}, cs.font_size,
                                                                          cs.root_font_size), Pt{}));
                    const Pt border = std::max(core::resolve_length(cs.border_width[side], Pt{}, cs.font_size,
                                                                    cs.root_font_size), Pt{});
                    sum = core::pt_add(sum, collapsed ? flowable::half_border_width(border) : border);
                }
                return sum;
            };
            Pt own_height = resolved_height_against_zero(cs);
            // A height that is automatic or zero is not enlarged; paddings and borders alone would
            // otherwise turn into a minimum height the style never asked for.
            if (content_box && own_height > Pt{}) own_height = core::pt_add(own_height, edges(0, 2));
            // The row's height works as a lower bound for each of its cells, so the larger of the
            // two holds.
            cell.min_height = std::max(row_min_height, own_height);
            // Only an absolute width can be enlarged here. A percentage is passed on as written,
            // since its base is not known yet.
            if (!flowable::is_auto_like(cs.width)) {
                cell.width = cs.width;
                if (content_box && cs.width.is<core::CssLength::Absolute>())
                    cell.width = core::CssLength::absolute(core::pt_add(cs.width.get_if<core::CssLength::Absolute>()->value,
                                                                        edges(1, 3)));
            }
            cell.empty_cells = cs.empty_cells == style::EmptyCells::Show;
            cell.overflow_clip = cs.overflow != style::Overflow::Visible;
            // A transform counts like a position because in CSS it, too, makes the element the
            // containing block of positioned descendants.
            cell.positioned = cs.position != style::Position::Static || !cs.rare().transform.empty();
            give_row_data(cell);
            if (in_.semantics) cell.semantics = in_.semantics->find(*node);
            if (const std::optional<std::string_view> owner = attribute_any_case(*node, "data-qw-id"))
                cell.owner_id = core::SharedText(std::string(*owner));

            // Reserves the cell's columns for the rows below. A cell at column 1 with colspan 2
            // and rowspan 3 fills slots 1 and 2 with 2 rows each, and both slots share one
            // placeholder.
            if (row_span >= 2 && placeholders_ < kMaxTableSpanPlaceholders) {
                const std::size_t end = std::size_t(cursor) + col_span;
                if (next.size() < end) next.resize(end);
                // Made from the finished cell, with borders and background already set, and before
                // the cell is moved into the row.
                auto shared = std::make_shared<const TableCellData>(flowable::make_span_placeholder(cell));
                for (std::size_t i = cursor; i < end; ++i) next[i] = Carry{shared, row_span - 1};
            }
            cells.push_back(std::move(cell));
            cursor = sat_add(cursor, col_span);
        }
        // Cells are placed from column 0 one after another, so a free column before a later carried cell is
        // filled by a bare placeholder (measured and painted as nothing) to keep that cell in its column.
        std::uint32_t gaps = 0;
        // Deals with spans from above that lie to the right of the last cell. If the cells end
        // before column 1 and column 3 is carried, columns 1 and 2 are counted as gaps and get two
        // fillers, then the placeholder follows. Gaps with no carried column after them get
        // nothing.
        while (cursor < carry_.size()) {
            if (!carry_[cursor]) {
                ++gaps;
                cursor = sat_add(cursor, 1);
                continue;
            }
            for (; gaps > 0; --gaps) {
                TableCellData filler = flowable::make_span_placeholder(TableCellData{});
                give_row_data(filler);
                cells.push_back(std::move(filler));
            }
            place_placeholder();
        }
        // At the limit all open spans are dropped together, so the rows below get no placeholders
        // from them.
        if (placeholders_ >= kMaxTableSpanPlaceholders) next.clear();
        // Must wait until the last placeholder is placed, as those are read from the old list.
        carry_ = std::move(next);
        // Done before the early returns below, so that the shared list is restored for rows
        // without cells and for header rows too.
        for (; pushed > 0; --pushed) ancestors_.pop_back();
        // A row in which nothing was placed leaves no entry in any list.
        if (cells.empty()) return;
        // Header rows go to a list of their own and leave before the markers, breaks and keep
        // ranges, which run parallel to rows_ only.
        if (header) {
            header_rows_.push_back(std::move(cells));
            return;
        }
        const std::size_t index = rows_.size();
        rows_.push_back(std::move(cells));
        markers_.push_back(std::move(markers));
        breaks_.push_back(break_properties_of(row));
        std::optional<flowable::RowRange> keep;
        // A group that must not be broken inside asks for its rows to be kept together. This holds
        // only for real row groups of header or body kind, not for footers or rows directly in the
        // table.
        if (source.section != RowSection::Footer && source.in_group &&
            (group.break_inside == style::BreakInside::Avoid || group.break_inside == style::BreakInside::AvoidPage)) {
            const std::uint64_t start = index + 1 - source.index_in_group;
            keep = flowable::RowRange{std::uint32_t(start),
                                      std::uint32_t(std::min<std::uint64_t>(start + source.group_row_count, UINT32_MAX))};
        }
        keeps_.push_back(keep);
        // Counted here rather than from the sources, so that footer rows left without cells are
        // not included when build() splits the list.
        if (source.section == RowSection::Footer) ++footer_count_;
    }

    // Text standing directly in a CSS table: an anonymous cell of its own, styled by inheritance from the row.
    template <typename GiveRowData>
    void place_text_cell(const html_dom::DomNode& node, const style::ElementStyle& row_style, TableRowData& cells,
                         std::uint32_t& cursor, GiveRowData& give_row_data) {
        // The counterpart of the cell branch in process_row for a bare text node, which has no
        // attributes: it always takes a single column and one row, and it opens no span.
        ++counts_.cells;
        while (cursor < carry_.size() && carry_[cursor]) cursor = sat_add(cursor, 1);
        if (cursor >= kMaxTableColumns) {
            report_content_not_placed("table-cell-past-column-limit");
            return;
        }
        // The empty tag stands for an anonymous box, so no rule for a cell element applies and the
        // values come from the row by inheritance.
        const style::ElementStyle anonymous = synthetic_style("", row_style, nullptr);
        const ComputedStyle& cs = *anonymous.style;
        TableCellData::Init init;
        init.text = apply_text_transform(normalize_whitespace(node.text(), cs.white_space, Trim::Ends),
                                         cs.text_transform);
        init.text_style = text_style_of(anonymous.style);
        init.h_align = horizontal_alignment(cs);
        init.vertical_align = cell_vertical_align(cs);
        init.padding = cs.padding;
        const BorderData own = border_data_of(cs);
        init.border_widths = own.widths;
        init.border_colors = own.colors;
        init.border_hidden = own.hidden;
        init.border_styles = own.styles;
        static const core::SharedText kTd(std::string("TD"));
        init.structure_role = kTd;
        init.root_font_size = cs.root_font_size;
        init.font_registry = in_.fonts;
        // As with element cells, this reads the text before init is moved into the cell.
        flowable::record_missing_text_glyphs(in_.fonts.get(), *init.text_style, init.text);
        TableCellData cell = TableCellData::make(std::move(init));
        give_row_data(cell);
        cells.push_back(std::move(cell));
        cursor = sat_add(cursor, 1);
    }

    static InlineVerticalAlign cell_vertical_align(const ComputedStyle& style) {
        using Kind = style::VerticalAlign::Kind;
        // Raising and lowering text has no meaning for a whole cell; CSS treats both values as
        // baseline there.
        if (style.vertical_align.kind == Kind::Sub || style.vertical_align.kind == Kind::Super)
            return InlineVerticalAlign::baseline();
        return resolve_inline_vertical_align(style, style.font_size);
    }

    // A row's "data-qw" pairs. The engine writes them as key=value (as on every other element); the older
    // declaration form key: value is read too. Each piece splits at the first "=" or ":" it holds.
    static flowable::RowMarkers parse_markers(std::string_view text) {
        // "a=1; b: 2" gives the pairs a, 1 and b, 2. Only the first separator splits a piece, so
        // "k=x:y" keeps "x:y" as its value.
        flowable::RowMarkers out;
        std::size_t start = 0;
        // The comparison includes the end of the text, so an empty last piece is looked at once;
        // the start then moves past the end and the loop stops.
        while (start <= text.size()) {
            std::size_t end = text.find(';', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view piece = text.substr(start, end - start);
            const std::size_t separator = piece.find_first_of("=:");
            if (separator != std::string_view::npos) {
                const std::string_view key = core::trim_unicode_white_space(piece.substr(0, separator));
                const std::string_view value = core::trim_unicode_white_space(piece.substr(separator + 1));
                // A piece without a separator or with an empty key is skipped, while an empty
                // value is kept.
                if (!key.empty()) out.emplace_back(std::string(key), std::string(value));
            }
            start = end + 1;
        }
        return out;
    }

    // Figures for the layout trace alone; nothing in the conversion depends on them.
    struct Counts {
        std::uint64_t rows = 0, cells = 0, text_chars = 0, row_style_cache_hit = 0, row_style_cache_miss = 0,
                      cell_style_cache_hit = 0, cell_style_cache_miss = 0;
    };

    const html_dom::DomNode& table_;
    const style::ElementStyle& table_style_;
    const TableBuildInputs& in_;
    const ElementStyler& styler_;
    // Belongs to the caller and is also handed to the cell content converter, so pushes and pops
    // have to balance on every path.
    style::AncestorRecords& ancestors_;
    std::optional<Pt> cellpadding_;
    bool border_flag_ = false;
    std::vector<RowSource> sources_;
    // This and the four lists after it hold one entry per column and are filled together by
    // add_column.
    std::vector<flowable::ColumnWidthHint> column_widths_;
    std::vector<std::optional<flowable::BorderSpec>> column_borders_;
    std::vector<std::optional<flowable::ColumnGroupBorder>> column_group_borders_;
    std::vector<std::optional<core::Color>> column_backgrounds_;
    std::vector<bool> collapsed_columns_;
    std::vector<TableRowData> header_rows_, rows_;
    // Markers, breaks and keep ranges match rows_ by index, so a row added to one must be added to
    // all.
    std::vector<flowable::RowMarkers> markers_;
    std::vector<flowable::BreakProperties> breaks_;
    std::vector<std::optional<flowable::RowRange>> keeps_;
    std::uint64_t footer_count_ = 0;
    std::uint64_t header_position_ = 0, other_position_ = 0;
    std::uint64_t placeholders_ = 0;
    std::uint64_t header_total_ = 0;
    // Indexed by column; it may be shorter than the table is wide, and a column beyond its end is
    // free.
    SpanCarry carry_;
    std::optional<style::ElementStyle> row_style_cache_[2];
    std::optional<style::ElementStyle> cell_style_cache_[4];
    static constexpr std::size_t kRecentTextStyles = 8;
    Counts counts_;
};

}  // namespace

flowable::TableFlowable build_html_table_flowable(const html_dom::DomNode& table, const style::ElementStyle& style,
                                                  const TableBuildInputs& inputs) {
    // The builder lives only for this call, so the references it holds to the arguments cannot
    // outlast them.
    return TableBuilder(table, style, inputs).build();
}

}  // namespace quirewell::story
