/*
 * Turns an element laid out as a table into flex rows and nested block boxes. A first scan over
 * the children collects the collapsed columns; a second pass sorts them into captions, header,
 * body and footer lists, gathering stray cells into a row and other content into loose runs. The
 * lists are then joined in visual order and boxed. Styles, counters and child content come through
 * the caller's hooks, so a row, group or caption must be entered before its content is styled or
 * converted and left afterwards, even when its result is dropped.
 */
#include "story/table_flex_rows.h"

#include "flowable/container_flowable.h"
#include "flowable/flex_flowable.h"
#include "story/box_style.h"
#include "story/table_convert.h"
#include "story/text_convert.h"

namespace quirewell::story {

namespace {

using core::CssLength;
using core::Pt;
using flowable::FlowablePtr;
using style::ComputedStyle;
using style::Display;

bool auto_like(const CssLength& l) {
    return l.is<CssLength::Auto>() || l.is<CssLength::Inherit>() || l.is<CssLength::Initial>();
}

bool collapsed(const ComputedStyle& s) { return s.visibility == core::Visibility::Collapse; }

// Decides which children are table structure and which are loose content. A nested table is not in
// the list, so it goes through the element walk and lands in a loose run, as text does.
bool table_internal(Display d) {
    return d == Display::TableRowGroup || d == Display::TableHeaderGroup || d == Display::TableFooterGroup ||
           d == Display::TableRow || d == Display::TableCell || d == Display::TableColumnGroup ||
           d == Display::TableColumn || d == Display::TableCaption;
}

std::vector<StoryItem> as_items(std::vector<FlowablePtr> flowables) {
    std::vector<StoryItem> items;
    items.reserve(flowables.size());
    for (FlowablePtr& f : flowables) items.push_back(StoryItem::block(std::move(f)));
    return items;
}

// The row element's cells: every element child that displays, in document order.
FlowablePtr convert_table_row(const html_dom::DomNode& row, const style::ElementStyle& row_style,
                              const std::vector<bool>& column_collapsed, const TableFlexRowHooks& hooks) {
    // The caller has already entered the row, so the cells are styled with it as their nearest
    // ancestor. The display value is not compared with table-cell: a block child becomes a cell
    // too, while text children add nothing.
    std::vector<TableFlexCell> cells;
    for (const html_dom::DomHandle& child : row.children()) {
        if (!child || !child->is_element()) continue;
        std::optional<style::ElementStyle> cs = hooks.style_of(*child, row_style);
        if (!cs || cs->style->display == Display::None) continue;
        cells.emplace_back(child.get(), std::move(*cs));
    }
    return convert_table_row_flex(std::move(cells), row_style, column_collapsed, hooks);
}

// One flag per column position: a column is collapsed when it or its group has visibility: collapse.
std::vector<bool> column_flags(const html_dom::DomNode& element, const style::ElementStyle& style,
                               const TableFlexRowHooks& hooks) {
    // Positions follow document order, and a group without column children stands for one
    // position. A visible group with a visible and a collapsed column, followed by an empty
    // collapsed group, gives {false, true, true}.
    std::vector<bool> flags;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element()) continue;
        const std::optional<style::ElementStyle> cs = hooks.style_of(*child, style);
        if (!cs || cs->style->display == Display::None) continue;
        if (cs->style->display == Display::TableColumn) {
            flags.push_back(collapsed(*cs->style));
        } else if (cs->style->display == Display::TableColumnGroup) {
            const bool group = collapsed(*cs->style);
            // The group must be entered before its columns are styled, since entering makes it
            // their nearest ancestor.
            const std::vector<std::string> entered = hooks.enter(*child, *cs);
            bool any = false;
            for (const html_dom::DomHandle& col : child->children()) {
                if (!col || !col->is_element()) continue;
                const std::optional<style::ElementStyle> colstyle = hooks.style_of(*col, *cs);
                if (!colstyle || colstyle->style->display != Display::TableColumn) continue;
                flags.push_back(group || collapsed(*colstyle->style));
                any = true;
            }
            hooks.leave(entered);
            if (!any) flags.push_back(group);
        }
    }
    return flags;
}

// A definite height moves into min-height, so the rows keep their heights and the box still grows around them.
ComputedStyle outer_box_style(const ComputedStyle& style) {
    ComputedStyle copy = style;
    // Refers to the parameter and not to the copy, so the declared height can still be read after
    // copy.height is reset to auto.
    const CssLength& h = style.height;
    const bool indefinite = auto_like(h) || h.is<CssLength::Content>() || h.is<CssLength::MinContent>() ||
                            h.is<CssLength::MaxContent>() || h.is<CssLength::FitContent>();
    if (indefinite) return copy;
    copy.height = CssLength::Auto{};
    if (const auto* a = h.get_if<CssLength::Absolute>()) {
        // The height is clamped before it becomes a minimum: 300 with a maximum of 200 and a
        // minimum of 250 gives v = 200 and then a min-height of 250, so the minimum wins over the
        // maximum as in CSS.
        Pt v = a->value;
        if (const auto* mx = style.max_height.get_if<CssLength::Absolute>()) v = core::pt_min(v, mx->value);
        if (const auto* mn = style.min_height.get_if<CssLength::Absolute>()) {
            copy.min_height = CssLength::absolute(core::pt_max(mn->value, v));
        } else if (auto_like(style.min_height)) {
            copy.min_height = CssLength::absolute(v);
        }
    } else if (auto_like(style.min_height)) {
        // Other definite heights, such as percentages, are not compared with the limits, so they
        // move over only when no min-height is set.
        copy.min_height = h;
    }
    return copy;
}

}  // namespace

FlowablePtr convert_table_row_flex(std::vector<TableFlexCell> cells, const style::ElementStyle& row_style,
                                   const std::vector<bool>& column_collapsed, const TableFlexRowHooks& hooks) {
    if (cells.empty()) return nullptr;
    const std::size_t n = cells.size();
    // The share counts collapsed cells as well. With four automatic cells and one collapsed
    // column, each basis is 25 % and nothing grows, so the three shown cells take 75 % and the
    // collapsed column's part stays free instead of widening them.
    const float share = 1.0f / float(n);
    bool any_collapsed = false;
    for (std::size_t i = 0; i < n && i < column_collapsed.size(); ++i)
        any_collapsed = any_collapsed || column_collapsed[i];
    const ComputedStyle& row = *row_style.style;
    std::vector<flowable::FlexItem> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < column_collapsed.size() && column_collapsed[i]) continue;
        const ComputedStyle& cell = *cells[i].second.style;
        std::vector<FlowablePtr> flowables =
            items_to_flowables(hooks.convert(*cells[i].first, row_style), std::nullopt, false, true, false);
        FlowablePtr content;
        if (flowables.size() == 1) {
            content = std::move(flowables.front());
        } else {
            // None or several: one box around them, so an empty cell still takes its share.
            auto box = std::make_unique<flowable::ContainerFlowable>(std::move(flowables), cell.font_size,
                                                                     cell.root_font_size);
            box->visible = cell.visibility == core::Visibility::Visible;
            content = std::move(box);
        }
        flowable::FlexItem item;
        if (cell.width.is<CssLength::Auto>()) {
            item.basis = CssLength::percent(share);
            item.grow = any_collapsed ? 0.0f : 1.0f;
        } else {
            item.basis = cell.width;
            item.grow = 0.0f;
        }
        item.shrink = 1.0f;
        item.child = flowable::FlowableBox(std::move(content));
        items.push_back(std::move(item));
    }
    // Reached when cells exist but each one stands in a collapsed column; the row then vanishes
    // like one without cells.
    if (items.empty()) return nullptr;
    auto flex = std::make_unique<flowable::FlexFlowable>(
        std::move(items), false, flowable::JustifyContent::FlexStart, flowable::AlignItems::Stretch,
        flowable::AlignContent::FlexStart, row.gap, false, row.font_size, row.root_font_size);
    std::vector<StoryItem> content;
    // The content is moved into make_block_box, so it gets a clone; the original flex is still
    // there to be returned when no box is made.
    content.push_back(StoryItem::block(flex->clone_box()));
    if (FlowablePtr box = make_block_box(std::move(content), row, "TR", false)) return box;
    return flex;
}

std::vector<StoryItem> convert_table_flex_rows(const html_dom::DomNode& element, const style::ElementStyle& style,
                                               std::vector<StoryItem> before,
                                               const std::function<std::vector<StoryItem>()>& after,
                                               const TableFlexRowHooks& hooks) {
    const ComputedStyle& s = *style.style;
    const std::vector<bool> flags = column_flags(element, style, hooks);
    std::vector<FlowablePtr> top, bottom, headers, footers, body;
    // The pending cells and the loose run are never both filled: each is flushed before the other
    // receives something. That keeps the body in document order, since both flushes append to the
    // same list.
    std::vector<TableFlexCell> pending;
    // Content outside the table parts, gathered until the next table part: one anonymous cell's items.
    std::vector<StoryItem> loose = std::move(before);
    bool any_internal = false;
    auto flush_loose = [&] {
        if (loose.empty()) return;
        for (FlowablePtr& f : hooks.anonymous_cell(std::move(loose), style)) body.push_back(std::move(f));
        loose.clear();
    };
    auto flush = [&] {
        if (pending.empty()) return;
        if (FlowablePtr row = convert_table_row_flex(std::move(pending), style, flags, hooks))
            body.push_back(std::move(row));
        pending.clear();
    };
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child) continue;
        if (child->kind() == html_dom::DomNodeKind::Text) {
            // White space between table parts is no content; beside other loose content it is a space.
            const bool blank = normalize_whitespace(child->text(), s.white_space, Trim::Ends).empty();
            // White space between two stray cells is dropped here without a flush, so both stay in
            // the same anonymous row.
            if (blank && loose.empty()) continue;
            if (!blank) flush();
            for (StoryItem& item : hooks.text(child->text(), style)) loose.push_back(std::move(item));
            continue;
        }
        if (!child->is_element()) continue;
        std::optional<style::ElementStyle> cs = hooks.style_of(*child, style);
        // A hidden child is passed over before any flush, so it does not split a row of stray
        // cells or a run of text.
        if (!cs || cs->style->display == Display::None) continue;
        const Display d = cs->style->display;
        if (!table_internal(d)) {
            flush();
            for (StoryItem& item : hooks.convert(*child, style)) loose.push_back(std::move(item));
            continue;
        }
        any_internal = true;
        flush_loose();
        if (d == Display::TableCell) {
            pending.emplace_back(child.get(), std::move(*cs));
            continue;
        }
        flush();
        // Columns only end the current run or row here; their flags were gathered before the loop,
        // because rows need them wherever the columns stand.
        if (d == Display::TableColumnGroup || d == Display::TableColumn) continue;
        if (d == Display::TableRow) {
            // A collapsed row yields no box, but it is still entered so that its counter
            // properties apply. Rows of a collapsed group are treated the same way below.
            const std::vector<std::string> entered = hooks.enter(*child, *cs);
            if (!collapsed(*cs->style)) {
                if (FlowablePtr row = convert_table_row(*child, *cs, flags, hooks)) body.push_back(std::move(row));
            }
            hooks.leave(entered);
        } else if (d == Display::TableCaption) {
            const std::vector<std::string> entered = hooks.enter(*child, *cs);
            if (FlowablePtr box = convert_table_caption(*child, *cs->style, hooks.fonts))
                (cs->style->caption_side == style::CaptionSide::Bottom ? bottom : top).push_back(std::move(box));
            hooks.leave(entered);
        } else if (d == Display::TableRowGroup || d == Display::TableHeaderGroup || d == Display::TableFooterGroup) {
            const std::vector<std::string> group_entered = hooks.enter(*child, *cs);
            std::vector<FlowablePtr> rows;
            for (const html_dom::DomHandle& r : child->children()) {
                if (!r || !r->is_element()) continue;
                std::optional<style::ElementStyle> rs = hooks.style_of(*r, *cs);
                if (!rs || rs->style->display != Display::TableRow) continue;
                const std::vector<std::string> entered = hooks.enter(*r, *rs);
                if (!collapsed(*cs->style) && !collapsed(*rs->style)) {
                    if (FlowablePtr row = convert_table_row(*r, *rs, flags, hooks)) rows.push_back(std::move(row));
                }
                hooks.leave(entered);
            }
            hooks.leave(group_entered);
            if (rows.empty()) continue;
            const char* role = d == Display::TableHeaderGroup   ? "THead"
                               : d == Display::TableFooterGroup ? "TFoot"
                                                                : "TBody";
            // Header and footer groups go to their own lists, so a footer group written before the
            // body still comes below it; body groups share a list with anonymous rows and loose
            // runs and keep document order.
            FlowablePtr box = make_block_box(as_items(std::move(rows)), *cs->style, role, false);
            if (!box) continue;
            (d == Display::TableHeaderGroup   ? headers
             : d == Display::TableFooterGroup ? footers
                                              : body)
                .push_back(std::move(box));
        }
    }
    // The last row of stray cells has to reach the body before the ::after content, which forms
    // the final loose run together with any text still waiting.
    flush();
    for (StoryItem& item : after()) loose.push_back(std::move(item));
    flush_loose();

    std::vector<FlowablePtr> content;
    for (auto* list : {&top, &headers, &body, &footers, &bottom})
        for (FlowablePtr& f : *list) content.push_back(std::move(f));
    // Content without table structure is spaced from the box's edges by border-spacing, as one anonymous cell
    // would be.
    const auto& spacing = s.rare_inherited().border_spacing;
    const bool no_spacing = spacing[0] == CssLength::absolute(Pt{}) && spacing[1] == CssLength::absolute(Pt{});
    if (!any_internal && !content.empty() && s.border_collapse == style::BorderCollapse::Separate && !no_spacing) {
        auto box = std::make_unique<flowable::ContainerFlowable>(std::move(content), s.font_size, s.root_font_size);
        // The second spacing value goes to the first and third side, the first value to the second
        // and fourth: spacing {4, 10} gives padding {10, 4, 10, 4}.
        box->padding = {spacing[1], spacing[0], spacing[1], spacing[0]};
        box->visible = s.visibility == core::Visibility::Visible;
        content.clear();
        content.push_back(std::move(box));
    }
    std::vector<StoryItem> out;
    if (FlowablePtr table = make_block_box(as_items(std::move(content)), outer_box_style(s), "Table", false))
        out.push_back(StoryItem::block(std::move(table)));
    return out;
}

}  // namespace quirewell::story
