/*
 * Turns an element laid out as a table into a story item. Captions are converted first, the grid
 * is built by build_html_table_flowable, the style's borders, spacing and size are written onto
 * it, and a box is put around table and captions. convert_table_tag does this for table markup and
 * also reads HTML attributes; convert_table_sections does it for elements that are tables by CSS
 * display, and may decline. In both, the settings must be on the table before it is wrapped,
 * because wrapping reads its borders and then moves it away. Stray cells take a shorter path: a
 * one-row table in a shrink-to-fit box, with values from the parent style.
 */
#include "story/table_convert.h"

#include <algorithm>

#include "core/text.h"
#include "flowable/container_flowable.h"
#include "flowable/expanded_width_flowable.h"
#include "flowable/paragraph.h"
#include "flowable/table_layout.h"
#include "story/box_style.h"
#include "story/element_text.h"
#include "story/layer_sources.h"
#include "story/story_values.h"
#include "story/text_convert.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;
using style::Display;

namespace {

// A side sets a width unless it is a keyword, zero or negative.
bool sets_width(const CssLength& length) {
    // These two kinds count as a width without being resolved; their amount is not looked at.
    if (length.is<CssLength::Clamped>() || length.is<CssLength::FontRelative>()) return true;
    return !is_zero_length(length);
}

// Captions are in this set, but convert_table_sections tests for them first, so a caption alone
// does not make an element a table there.
bool is_table_internal(Display d) {
    return d == Display::TableRowGroup || d == Display::TableHeaderGroup || d == Display::TableFooterGroup ||
           d == Display::TableRow || d == Display::TableCell || d == Display::TableColumnGroup ||
           d == Display::TableColumn || d == Display::TableCaption;
}

// Finished captions in document order, split by caption-side and owned here until wrap_table moves
// them into the box.
struct Captions {
    std::vector<flowable::FlowablePtr> top;
    std::vector<flowable::FlowablePtr> bottom;
};

// Whether a caption holds an element other than a line break: its inline markup (bold, italic, links, a
// smaller run) is then kept by converting its children, where its flat text would print plain.
bool caption_has_markup(const html_dom::DomNode& node) {
    // Looks at direct children, skipping null handles and text. "One<br>two" gives false and takes
    // the flat text path; "One <b>two</b>" gives true.
    return std::any_of(node.children().begin(), node.children().end(), [](const html_dom::DomHandle& child) {
        return child && child->is_element() && !core::ascii_iequals(child->local_name(), "br");
    });
}

// Tries the inline markup path first and falls back to flat text when there is no converter, no
// markup or no converted content. Adds nothing when no box results.
void add_caption(Captions& captions, const html_dom::DomNode& node, const style::ElementStyle& element_style,
                 const TableBuildInputs& inputs) {
    const ComputedStyle& style = *element_style.style;
    flowable::FlowablePtr box;
    if (inputs.cell_content && inputs.ancestors != nullptr && caption_has_markup(node)) {
        const style::ElementMatchInfo* info = inputs.styler->match_info(node);
        // The caption itself is an ancestor while its children are converted. The pop below has
        // the same condition as this push, so the records are unchanged on return, as
        // TableBuildInputs requires.
        if (info) inputs.ancestors->push_back(info);
        flowable::FlowablePtr content = inputs.cell_content(node, element_style, *inputs.ancestors);
        if (info) inputs.ancestors->pop_back();
        if (content) {
            std::vector<StoryItem> items;
            items.push_back(StoryItem::block(std::move(content)));
            box = make_block_box(std::move(items), style, "Caption", false);
        }
    }
    if (!box) box = convert_table_caption(node, style, inputs.fonts);
    if (!box) return;
    (style.caption_side == style::CaptionSide::Bottom ? captions.bottom : captions.top).push_back(std::move(box));
}

// The wrapper: top captions, the table, bottom captions, in a box carrying the element's own box style.
StoryItem wrap_table(flowable::TableFlowable table, Captions captions, const ComputedStyle& style) {
    // This step must run while the table is still here and before the captions are moved out. It
    // applies to an absolute width only; a negative border width still wraps the captions, with an
    // amount of 0.
    if (!captions.top.empty() || !captions.bottom.empty()) {
        const CssLength::Absolute* width = style.width.get_if<CssLength::Absolute>();
        if (width) {
            const Pt w = flowable::fixed_layout_right_border_width(table, width->value);
            if (w != Pt{}) {
                for (auto* list : {&captions.top, &captions.bottom})
                    for (flowable::FlowablePtr& caption : *list)
                        caption = std::make_unique<flowable::ExpandedWidthFlowable>(std::move(caption),
                                                                                   std::max(w, Pt{}), Pt{}, 1, 1, 1);
            }
        }
    }
    const bool has_captions = !captions.top.empty() || !captions.bottom.empty();
    // Only captions need the table's max-content width here. Asked for without them it would fill the width
    // caches of every cell and nested box while the whole document and its styles are still held (a few hundred
    // bytes a level of tables nested thousands deep); layout asks for it again when it needs it.
    const flowable::OptionalPt table_natural = has_captions ? table.natural_width() : std::nullopt;
    // Mode and borders are copied out now because the table is moved into its own flowable a few
    // lines below, and the box needs them after that.
    const bool separate = table.separate_borders;
    const std::array<CssLength, 4> table_borders = table.border_widths();
    const std::array<core::Color, 4> table_colors = table.border_colors();
    const std::array<std::uint8_t, 4> table_styles = table.border_styles();
    std::vector<flowable::FlowablePtr> children;
    for (flowable::FlowablePtr& c : captions.top) children.push_back(std::move(c));
    children.push_back(std::make_unique<flowable::TableFlowable>(std::move(table)));
    for (flowable::FlowablePtr& c : captions.bottom) children.push_back(std::move(c));

    CssLength width = style.width;
    // An auto-width table is as wide as its columns need up to the width it stands in, never narrower than
    // their minimums (shrink-to-fit between the table's min-content and max-content widths), so cells wrap
    // instead of widening the table past the page. A caption's min-content width widens the table; its longer
    // lines wrap to the table's width: the wrapper's max-width is the widest of the table's max-content width and
    // the captions' min-content widths.
    std::optional<Pt> widest_limit;
    if (flowable::is_auto_like(style.width)) {
        width = CssLength(CssLength::FitContent{});
        if (has_captions && table_natural) {
            // Starts from the table's natural width and lets captions raise it: a natural width of
            // 200 and a caption whose longest word needs 260 give 260. The table among the
            // children is skipped, being counted already.
            Pt w = *table_natural;
            bool known = true;
            for (const flowable::FlowablePtr& child : children) {
                if (dynamic_cast<const flowable::TableFlowable*>(child.get())) continue;
                const flowable::OptionalPt least = child->min_content_width(Pt{});
                // One caption that cannot tell its minimum leaves the box without a limit, since a
                // limit computed from the others might be too narrow for it.
                if (!least) known = false;
                else w = std::max(w, *least);
            }
            if (known) widest_limit = w;
        }
        // With border-box sizing the maximum includes padding and borders, so they are added to
        // the content width. Sides 1 and 3 are right and left: 260 with paddings of 10 and
        // separate borders of 1 becomes 282.
        if (widest_limit && style.box_sizing == style::BoxSizing::BorderBox) {
            Pt w = *widest_limit;
            for (int side : {1, 3}) {
                w = core::pt_add(w, core::resolve_length(style.padding[side], w, style.font_size,
                                                         style.root_font_size));
                // Collapsed borders are left out because the box gets zero border widths in that
                // mode.
                if (separate)
                    w = core::pt_add(w, core::resolve_length(table_borders[side], w, style.font_size,
                                                             style.root_font_size));
            }
            widest_limit = w;
        }
    } else if (!separate && has_captions && table_natural) {
        // A collapsed table with captions and a set width is widened to its natural width when
        // that is larger: 150 with a natural width of 180 gives 180. Widths of other kinds stay as
        // styled.
        if (const auto* a = style.width.get_if<CssLength::Absolute>())
            width = CssLength::absolute(std::max(a->value, *table_natural));
    }

    auto box = std::make_unique<flowable::ContainerFlowable>(std::move(children), style.font_size,
                                                             style.root_font_size);
    apply_container_box_style(*box, style);
    resolve_layer_sources(*box);
    // Set after the box style is applied, so that the width worked out above is the one that
    // stays.
    box->width = width;
    // A max-width from the style wins over the computed limit.
    if (widest_limit && flowable::is_auto_like(box->max_width)) box->max_width = CssLength::absolute(*widest_limit);
    // Borders come from the table, not from the style, so the bevel made for a border attribute
    // reaches the box too. In collapsed mode the widths are zero here and the table keeps its
    // borders to itself.
    for (int i = 0; i < 4; ++i) {
        box->border_width[i] = separate ? table_borders[i] : CssLength::absolute(Pt{});
        box->box_paint_mut().border_color[i] = table_colors[i];
        box->border_style[i] = table_styles[i];
    }
    // Sharing comes after the last change to the paint record, the border colors set in the loop.
    box->share_box_paint(story_box_paints());
    // The table flowable inside carries the table role, so the wrapper has none.
    box->structure_role.reset();
    StoryItem item = StoryItem::block(std::move(box));
    if (!flowable::is_auto_like(style.flex_basis)) item.set_flex_basis(style.flex_basis);
    // Negative factors become 0, and so does a NaN, since it fails the comparison.
    item.set_flex_grow(style.flex_grow > 0.0f ? style.flex_grow : 0.0f);
    item.set_flex_shrink(style.flex_shrink > 0.0f ? style.flex_shrink : 0.0f);
    if (style.display == Display::InlineTable) {
        item.form = StoryItem::Form::Inline;
        item.align = resolve_inline_vertical_align(style, style.font_size);
    }
    return item;
}

}  // namespace

// Flattens the caption to text, normalizes white space by the style, then applies the text
// transform and makes one paragraph.
flowable::FlowablePtr convert_table_caption(const html_dom::DomNode& caption, const ComputedStyle& style,
                                            const flowable::SharedFontRegistry& fonts) {
    std::string raw;
    append_element_text(caption, raw);
    std::string text = normalize_whitespace(raw, style.white_space, Trim::Ends);
    // The trimmed copy serves the test alone, so preserved spaces stay in the text. A blank
    // caption still gets a box with no content, which keeps its own box style.
    if (core::trim_unicode_white_space(text).empty()) return make_block_box({}, style, "Caption", false);
    text = apply_text_transform(text, style.text_transform);
    flowable::Paragraph paragraph = make_text_paragraph(std::move(text), style, "Caption", fonts);
    std::vector<StoryItem> items;
    items.push_back(StoryItem::block(std::make_unique<flowable::Paragraph>(std::move(paragraph))));
    return make_block_box(std::move(items), style, "Caption", false);
}

// Writes style values first and lets HTML attributes override them afterwards. With
// html_attributes false the function stops after the style values.
void apply_table_settings(flowable::TableFlowable& table, const html_dom::DomNode& element, const ComputedStyle& style,
                          bool html_attributes) {
    table.separate_borders = style.border_collapse == style::BorderCollapse::Separate;
    table.border_spacing_h = style.rare_inherited().border_spacing[0];
    table.border_spacing_v = style.rare_inherited().border_spacing[1];
    const std::optional<core::Color> sides[4] = {style.border_top_color, style.border_right_color,
                                                 style.border_bottom_color, style.border_left_color};
    bool any_width = false;
    // Built whole, then assigned: tables of one style then share one record.
    flowable::BorderSides own;
    for (int i = 0; i < 4; ++i) {
        own.widths[i] = style.border_width[i];
        // A side's color falls back to the common border color, then to the text color.
        own.colors[i] = sides[i] ? *sides[i] : style.border_color ? *style.border_color : style.color;
        const std::uint8_t s = std::uint8_t(style.border_style[i]);
        // Read from the raw style number, because numbers of 8 and above are stored as 0 on the
        // next line.
        own.hidden[i] = s == flowable::kBorderStyleHidden;
        own.styles[i] = s < 8 ? s : 0;
        any_width = any_width || sets_width(style.border_width[i]);
    }
    table.font_size = style.font_size;
    table.root_font_size = style.root_font_size;
    // The height is resolved against a base of 0 and negative results become 0, the same value an
    // auto height gets.
    table.specified_height =
        flowable::is_auto_like(style.height)
            ? Pt{}
            : std::max(core::resolve_length(style.height, Pt{}, style.font_size, style.root_font_size), Pt{});
    // Fixed layout needs a set width; with an auto width the table uses automatic layout even when
    // the style asks for fixed.
    table.layout = style.table_layout == style::TableLayout::Fixed && !flowable::is_auto_like(style.width)
                       ? flowable::TableLayout::Fixed
                       : flowable::TableLayout::Auto;
    table.rtl = style.direction == core::Direction::Rtl;
    if (!html_attributes) {
        table.border = own;
        return;
    }
    const std::optional<Pt> border = numeric_attribute(element, "border");
    const bool border_positive = border && *border > Pt{};
    // The bevel gives way to any side with a width. It also gives way when all four author bits
    // are set, so a style that sets every side to zero width keeps border="1" from drawing.
    if (border_positive && !any_width && style.author_border_sides != 0b1111) {
        // The outset bevel of the border attribute: light at top and left, dark at right and bottom.
        const core::Color light{238.0f / 255.0f, 238.0f / 255.0f, 238.0f / 255.0f};
        const core::Color dark{154.0f / 255.0f, 154.0f / 255.0f, 154.0f / 255.0f};
        own.widths.fill(CssLength::absolute(*border));
        own.styles.fill(0);
        own.hidden.fill(false);
        own.colors = {light, dark, dark, light};
    }
    table.border = own;
    // A cellspacing number replaces the style's spacing in both directions, and even 0 keeps the
    // default below from applying.
    if (const std::optional<Pt> spacing = numeric_attribute(element, "cellspacing")) {
        table.border_spacing_h = table.border_spacing_v = CssLength::absolute(*spacing);
    } else if (border_positive) {
        const auto* h = table.border_spacing_h.get_if<CssLength::Absolute>();
        const auto* v = table.border_spacing_v.get_if<CssLength::Absolute>();
        // The default gap is used when both spacings are absolute zeros; any other spacing from
        // the style is kept.
        if (h && v && h->value == Pt{} && v->value == Pt{})
            table.border_spacing_h = table.border_spacing_v = CssLength::absolute(Pt::from_raw(std::int64_t(3) << 31));
    }
}

std::vector<StoryItem> convert_table_tag(const html_dom::DomNode& element, const style::ElementStyle& style,
                                         const TableBuildInputs& inputs) {
    Captions captions;
    for (const html_dom::DomHandle& child : element.children()) {
        // Captions are found by tag name here, whereas convert_table_sections goes by the computed
        // display.
        if (!child || !child->is_element() || child->local_name() != "caption") continue;
        const std::optional<style::ElementStyle> cs = inputs.styler->style_of(*child, &style, *inputs.ancestors);
        if (cs) add_caption(captions, *child, *cs, inputs);
    }
    flowable::TableFlowable table = build_html_table_flowable(element, style, inputs);
    table.set_table_role();
    // Must come before wrap_table, which reads the border mode and border widths set here.
    apply_table_settings(table, element, *style.style, true);
    std::vector<StoryItem> out;
    out.push_back(wrap_table(std::move(table), std::move(captions), *style.style));
    return out;
}

std::optional<std::vector<StoryItem>> convert_table_sections(const html_dom::DomNode& element,
                                                             const style::ElementStyle& style,
                                                             const TableBuildInputs& inputs) {
    // An element with before or after content is declined at once, before any caption is
    // converted.
    if (inputs.styler->pseudo_style_of(element, style, style::PseudoElement::Before) ||
        inputs.styler->pseudo_style_of(element, style, style::PseudoElement::After))
        return std::nullopt;
    Captions captions;
    bool structured = false;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element()) continue;
        const std::optional<style::ElementStyle> cs = inputs.styler->style_of(*child, &style, *inputs.ancestors);
        // Children that are not displayed count neither as captions nor as table structure.
        if (!cs || cs->style->display == Display::None) continue;
        const Display d = cs->style->display;
        if (d == Display::TableCaption) add_caption(captions, *child, *cs, inputs);
        else if (is_table_internal(d)) structured = true;
    }
    // Without a row, cell, column or group among the direct children the element is no table;
    // captions converted so far are dropped and the caller gets nothing.
    if (!structured) return std::nullopt;
    // Works on a copy because the caller's inputs are const and the flag is meant for this one
    // build.
    TableBuildInputs css_inputs = inputs;
    css_inputs.wrap_stray_text = true;
    flowable::TableFlowable table = build_html_table_flowable(element, style, css_inputs);
    table.set_table_role();
    apply_table_settings(table, element, *style.style, false);
    std::vector<StoryItem> out;
    out.push_back(wrap_table(std::move(table), std::move(captions), *style.style));
    return out;
}

// Accepts a bare table as well as a box around one. The search covers the box's direct children,
// so tables nested deeper are not returned; the pointer is borrowed from the wrapper.
const flowable::TableFlowable* wrapped_table(const flowable::Flowable& wrapper) {
    const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(&wrapper);
    if (!box) return dynamic_cast<const flowable::TableFlowable*>(&wrapper);
    for (const flowable::FlowablePtr& child : box->children)
        if (const auto* table = dynamic_cast<const flowable::TableFlowable*>(child.get())) return table;
    return nullptr;
}

namespace {

// The one-row table of stray cells takes its box values from the parent and sits in a shrink-to-fit box.
flowable::FlowablePtr box_anonymous_row_table(flowable::TableFlowable table, const ComputedStyle& parent) {
    // Takes over the parent's border mode, spacing, font sizes and direction. Its borders, width
    // and height are not copied, as they belong to the parent's own box.
    table.separate_borders = parent.border_collapse == style::BorderCollapse::Separate;
    table.border_spacing_h = parent.rare_inherited().border_spacing[0];
    table.border_spacing_v = parent.rare_inherited().border_spacing[1];
    table.font_size = parent.font_size;
    table.root_font_size = parent.root_font_size;
    table.rtl = parent.direction == core::Direction::Rtl;
    std::vector<flowable::FlowablePtr> children;
    children.push_back(std::make_unique<flowable::TableFlowable>(std::move(table)));
    auto box = std::make_unique<flowable::ContainerFlowable>(std::move(children), parent.font_size,
                                                             parent.root_font_size);
    // Shrink-to-fit, as every auto-width table: cells wrap rather than widen the row past its container.
    box->width = CssLength(CssLength::FitContent{});
    return box;
}

}  // namespace

// For cells that are already built: they become the single row of a new table, with no build step
// and no table role set here.
flowable::FlowablePtr make_anonymous_row_table(std::vector<flowable::TableCellData> cells,
                                               const ComputedStyle& parent) {
    std::vector<flowable::TableRowData> rows;
    rows.push_back(std::move(cells));
    return box_anonymous_row_table(flowable::TableFlowable(std::move(rows)), parent);
}

// Builds the cells from the parent's children first, with the inputs passed on unchanged, so
// wrap_stray_text stays as the caller set it.
flowable::FlowablePtr convert_stray_cells(const html_dom::DomNode& parent, const style::ElementStyle& style,
                                          const TableBuildInputs& inputs) {
    flowable::TableFlowable table = build_html_table_flowable(parent, style, inputs);
    table.set_table_role();
    return box_anonymous_row_table(std::move(table), *style.style);
}

}  // namespace quirewell::story
