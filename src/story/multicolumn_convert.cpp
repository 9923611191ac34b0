/*
 * Turns the converted children of an element that sets columns into multi-column boxes.
 * wrap_in_columns cuts the children at those spanning all columns and hands each run between them
 * to build_multicolumn_flowable, which copies the column settings out of the style and first
 * gathers a run with out-of-flow boxes into one block. Children are owned and moved along at each
 * step, so a vector passed in is used up. total_track_gap stands apart and only does arithmetic on
 * the style's gaps.
 */
#include "story/multicolumn_convert.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "flowable/container_flowable.h"
#include "flowable/multicolumn_flowable.h"

namespace quirewell::story {

namespace {

using core::CssLength;
using core::Pt;

// Percentages at or below single precision's resolution around 1 count as none.
constexpr float kPercentGuard = 1.0f / 8388608.0f;

// The sign is ignored, so -10% counts just as 10% does. A calc() is judged by its percentage part
// alone: calc(0% + 5pt) has none.
bool has_percentage(const CssLength& length) {
    if (const auto* p = length.get_if<CssLength::Percent>()) return std::fabs(p->value) > kPercentGuard;
    if (const auto* c = length.get_if<CssLength::Calc>()) return std::fabs(c->value.percent) > kPercentGuard;
    return false;
}

flowable::MultiColumnStyle column_settings(const style::ComputedStyle& style) {
    flowable::MultiColumnStyle s;
    s.column_width = style.column_width;
    s.column_gap = style.gap;
    s.column_gap_normal = style.gap_keyword;
    s.column_rule_width = style.rare().column_rule_width;
    s.font_size = style.font_size;
    s.root_font_size = style.root_font_size;
    // A count of 0 is raised to 1 and one above the limit is cut to it, so layout gets at least
    // one column even when only a column width was set.
    s.column_count = std::clamp<std::uint32_t>(style.column_count, 1, flowable::kMaxColumnCount);
    s.column_count_auto = style.column_count_auto;
    // A rule without a colour of its own takes the element's text colour.
    s.column_rule_color = style.rare().column_rule_color.value_or(style.color);
    s.direction = style.direction;
    s.has_column_rule = style.column_rule_visible;
    // Codes other than 1 and 2 fall back to balancing.
    s.column_fill = style.column_fill == 1   ? flowable::ColumnFill::Auto
                    : style.column_fill == 2 ? flowable::ColumnFill::BalanceAll
                                             : flowable::ColumnFill::Balance;
    s.writing_mode = style.writing_mode;
    s.column_rule_style = paint::border_style_from_code(std::uint8_t(style.column_rule_style));
    return s;
}

}  // namespace

bool sets_columns(const style::ComputedStyle& style) {
    const bool columns = style.column_count > 1 || !style.column_width.is<CssLength::Auto>();
    const bool block = style.display == style::Display::Block || style.display == style::Display::FlowRoot ||
                       style.display == style::Display::InlineBlock;
    return columns && block;
}

flowable::FlowablePtr build_multicolumn_flowable(std::vector<flowable::FlowablePtr> children,
                                                 const style::ComputedStyle& style, bool replaced_known) {
    // Columns pour their children one after the other, each on its own: a float among them would be drawn at
    // its side with nothing making room for it, the text after it running underneath. A run holding a float (or
    // another box out of the flow) is poured as one anonymous block that roots the columns' formatting context,
    // which places the floats and narrows the lines beside them, and is cut from column to column like any long
    // block.
    const bool any_float = std::any_of(children.begin(), children.end(), [](const flowable::FlowablePtr& child) {
        return child->is_out_of_flow();
    });
    if (any_float) {
        auto block = std::make_unique<flowable::ContainerFlowable>(std::move(children), style.font_size,
                                                                   style.root_font_size);
        block->formatting_root = true;
        // A moved-from vector may hold anything the library leaves in it, so it is emptied before
        // the block goes in as the sole child.
        children.clear();
        children.push_back(std::move(block));
    }
    bool replaced = replaced_known;
    // A caller that already knows of replaced content saves the scan. After the wrapping above,
    // the question goes to the anonymous block instead of the single children.
    if (!replaced) {
        replaced = std::any_of(children.begin(), children.end(),
                               [](const flowable::FlowablePtr& child) { return child->contains_replaced(); });
    }
    const bool replaced_static = replaced && style.position == style::Position::Static;
    return std::make_unique<flowable::MultiColumnFlowable>(std::move(children), column_settings(style),
                                                           replaced_static);
}

std::vector<flowable::FlowablePtr> wrap_in_columns(std::vector<flowable::FlowablePtr> children,
                                                   const style::ComputedStyle& style, bool replaced_known) {
    // Looked up front so that the usual case hands over the whole vector at once. That path also
    // yields a box when there are no children, whereas the loop below makes none for an empty run.
    const bool any_span = std::any_of(children.begin(), children.end(),
                                      [](const flowable::FlowablePtr& child) { return child->spans_all_columns(); });
    std::vector<flowable::FlowablePtr> out;
    if (!any_span) {
        out.push_back(build_multicolumn_flowable(std::move(children), style, replaced_known));
        return out;
    }
    std::vector<flowable::FlowablePtr> run;
    // Closes the current run. An empty run adds nothing, so spanning children that come first,
    // last or next to each other leave no empty column box: S, S, A gives S, S, MC(A).
    auto flush = [&]() {
        if (run.empty()) return;
        out.push_back(build_multicolumn_flowable(std::move(run), style, replaced_known));
        run.clear();
    };
    for (flowable::FlowablePtr& child : children) {
        if (child->spans_all_columns()) {
            // The run before a spanning child has to go out first, or the child would overtake the
            // content that precedes it.
            flush();
            out.push_back(std::move(child));
        } else {
            run.push_back(std::move(child));
        }
    }
    // The last run has no spanning child after it to close it; without this call B and C of A, S,
    // B, C would be lost.
    flush();
    return out;
}

std::optional<Pt> total_track_gap(const style::ComputedStyle& style, std::uint32_t tracks, TrackAxis axis) {
    // Tested before the percentage, so a single track gives 0 even with a percentage gap. It also
    // keeps `tracks - 1` from wrapping around when there are no tracks.
    if (tracks < 2) return Pt{};
    const CssLength& gap = axis == TrackAxis::Column ? style.gap : style.row_gap;
    if (has_percentage(gap)) return std::nullopt;
    const Pt one = core::pt_max(core::resolve_length(gap, Pt{}, style.font_size, style.root_font_size), Pt{});
    // The product is formed in 128-bit thousandths of a point, so a large gap times many tracks
    // does not overflow on the way. Three tracks with a 12pt gap give 12000 x 2 = 24000, which is
    // 24pt.
    return core::pt_from_milli(core::Int128(core::pt_to_milli(one)) * (tracks - 1));
}

}  // namespace quirewell::story
