#include "story/list_convert.h"

#include <limits>
#include <string>
#include <type_traits>

#include "core/text.h"
#include "flowable/container_flowable.h"
#include "flowable/css_line_box.h"
#include "flowable/css_pixel_height_flowable.h"
#include "flowable/inline_block_layout_flowable.h"
#include "flowable/list_item_flowable.h"
#include "flowable/list_marker_flowables.h"
#include "flowable/paragraph.h"
#include "flowable/spacer.h"
#include "flowable/text_line.h"
#include "story/box_style.h"
#include "story/convert_predicates.h"
#include "story/element_text.h"
#include "story/generated_content.h"
#include "story/inline_text.h"
#include "story/plain_inline.h"
#include "story/story_values.h"
#include "story/svg_convert.h"
#include "story/text_convert.h"
#include "story/wrappers.h"
#include "style/computed_cascade.h"

namespace quirewell::story {

using core::Pt;
using style::ComputedStyle;
using style::Display;
using style::ListStyleKind;

namespace {

constexpr std::int64_t kCssPixelMilli = 750;

bool inline_level(Display d) {
    return d == Display::Inline || d == Display::InlineBlock || d == Display::InlineTable ||
           d == Display::InlineFlex || d == Display::InlineGrid;
}

// Whether a box of `d` lays its children out as flex or grid items.
bool lays_out_own_children(Display d) {
    return d == Display::Flex || d == Display::InlineFlex || d == Display::Grid || d == Display::InlineGrid;
}

bool visible(const ComputedStyle& style) { return style.visibility == decltype(style.visibility)::Visible; }

// The roles every item carries ("LBody" on its body, "Lbl" on a drawn marker): one shared text each rather
// than a copy per item.
const core::SharedText& label_role() {
    static const core::SharedText label(std::string("Lbl"));
    return label;
}

// A paragraph of `text` in `style`, set as a text block sets its flat text, with `role`.
// With `normal_line_height` the paragraph's line takes the normal line height of its font, whatever the style's
// line-height says (a marker in a larger font than its item's).
FlowablePtr list_paragraph(std::string text, const ComputedStyle& style, std::string_view role,
                           const flowable::SharedFontRegistry& fonts, bool normal_line_height = false) {
    flowable::Paragraph p = make_text_paragraph(std::move(text), style, role, fonts);
    if (normal_line_height) {
        core::TextStyle normal = p.content.style;
        normal.line_height_normal = true;
        p.content.style = std::move(normal);
    }
    const std::optional<LastLineAlign> last = last_line_alignment(style);
    p.text_align_last = last ? std::uint8_t(*last) : flowable::kNoAlignLast;
    const core::TextStyle& text_style = p.content.style;
    p.fractional_line_height = text_style.line_height.thousandths() % kCssPixelMilli != 0;
    return std::make_unique<flowable::Paragraph>(std::move(p));
}

Pt line_height_of(const ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    return flowable::line_height_for_style(fonts.get(), text_style_from_computed(style));
}

// Whether the item's first line is indented (text-indent not 0 at some width): its inline content is then set
// in lines that start with the item's strut, which carries the indent, as a block's lines do.
bool indents_first_line(const ComputedStyle& style) {
    const Pt at_zero = core::resolve_length(style.text_indent, Pt{}, style.font_size, style.root_font_size);
    const Pt at_other =
        core::resolve_length(style.text_indent, Pt::from_int(1000), style.font_size, style.root_font_size);
    return at_zero != Pt{} || at_other != Pt{};
}

// Whether the item's lines of inline content never wrap (white-space pre or nowrap, text-wrap-mode nowrap), as
// a block's lines do not.
bool lines_do_not_wrap(const ComputedStyle& style) {
    return style.white_space == style::WhiteSpace::Pre || style.white_space == style::WhiteSpace::NoWrap ||
           style.text_wrap_mode == style::TextWrapMode::NoWrap;
}

// Whether every item is inline and one of them is more than a collapsible space: content with blocks among it
// keeps its blocks as blocks, and an item of spaces alone stays empty.
bool only_inline_items(const std::vector<StoryItem>& items) {
    bool shown = false;
    for (const StoryItem& item : items) {
        if (item.form != StoryItem::Form::Inline) return false;
        shown = shown || !item.flowable->is_collapsible_space();
    }
    return shown;
}

bool names_list_item(const ComputedStyle& style) {
    for (const style::CounterEntry& e : style.rare().counter_increments)
        if (e.name == "list-item") return true;
    return false;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(sum);
}

// The ::marker of an item: its style, and whether its content decides the marker (then `text` is the marker
// text, none when the content evaluates to nothing).
struct MarkerStyle {
    std::optional<style::ElementStyle> style;
    bool from_content = false;
    std::optional<std::string> text;
};

MarkerStyle marker_style_of(const html_dom::DomNode& element, const style::ElementStyle& own, ListWalk& walk) {
    MarkerStyle out;
    out.style = walk.list_styler().marker_style_of(element, own);
    if (!out.style) return out;
    const ComputedStyle& s = *out.style->style;
    GeneratedContentState copy = walk.list_state();
    const std::optional<std::vector<GeneratedPart>> parts = evaluate_generated_content(s, copy);
    if (!parts) return out;
    out.from_content = true;
    std::string text;
    for (const GeneratedPart& part : *parts)
        if (part.kind == GeneratedPart::Kind::Text) text += part.text;
    if (!text.empty()) out.text = apply_text_transform(text, s.text_transform);
    return out;
}

// The marker candidates of one item, decided once.
struct MarkerChoice {
    FlowablePtr image;
    std::optional<std::string> text;
    std::optional<std::pair<FlowablePtr, Pt>> bullet;
    FlowablePtr cjk;
};

// `e` is the item's style, `s` the marker style; `ordered` picks decimal for auto; `bullets_inside` lets an
// inside marker be a drawn bullet (list-item display does, list items of ul and ol do not).
MarkerChoice choose_marker(const ComputedStyle& e, const ComputedStyle& s, const MarkerStyle& marker,
                           std::int32_t number, bool ordered, bool bullets_inside, ListWalk& walk) {
    MarkerChoice out;
    if (marker.from_content) {
        out.text = marker.text;
        return out;
    }
    const bool inside = e.list_style_position == style::ListStylePosition::Inside;
    out.image = convert_list_marker_image(s, walk.list_replaced_context());
    if (out.image) return out;
    out.text = format_list_marker_text(list_style_type_of(e), ordered, number);
    if (!inside || bullets_inside) out.bullet = make_list_bullet(s, ordered, walk.list_fonts());
    if (!inside) out.cjk = make_cjk_decimal_marker(s, std::uint32_t(number), walk.list_fonts());
    return out;
}

// Whether assemble_item sets the item beside a marker (otherwise the item is its body alone).
bool has_marker(const MarkerChoice& marker) {
    return marker.image || marker.bullet || marker.cjk || marker.text;
}

// The item beside its marker: a ListItemFlowable for a graphic, image or text marker, the body alone without.
// `Body` is the body flowable, or the source of a body built on demand (then the choice has a marker).
template <typename Body>
FlowablePtr assemble_item_ltr(MarkerChoice marker, Body body, const ComputedStyle& e, const ComputedStyle& s,
                              ListWalk& walk) {
    using Position = flowable::ListItemFlowable::MarkerPosition;
    const bool inside = e.list_style_position == style::ListStylePosition::Inside;
    const Position position = inside ? Position::Inside : Position::Outside;
    const flowable::BreakProperties breaks = break_properties_of(e);
    if (marker.image) {
        const Pt min_height = core::pt_max(line_height_of(s, walk.list_fonts()), Pt{});
        return std::make_unique<flowable::ListItemFlowable>(min_height, breaks, std::move(marker.image),
                                                            std::move(body), core::pt_from_milli(6000), position);
    }
    if (marker.bullet) {
        Pt gap = marker.bullet->second;
        if (inside) gap = inside_bullet_gap(s.font_size, *marker.bullet->first);
        return std::make_unique<flowable::ListItemFlowable>(std::nullopt, breaks, std::move(marker.bullet->first),
                                                            std::move(body), gap, position);
    }
    if (marker.cjk)
        return std::make_unique<flowable::ListItemFlowable>(std::nullopt, breaks, std::move(marker.cjk),
                                                            std::move(body), Pt{}, Position::Outside);
    if (marker.text) {
        FlowablePtr paragraph = list_paragraph(*marker.text, s, "Lbl", walk.list_fonts(), e.font_size < s.font_size);
        return std::make_unique<flowable::ListItemFlowable>(std::nullopt, breaks, std::move(paragraph),
                                                            std::move(body), Pt{}, position);
    }
    if constexpr (std::is_same_v<Body, FlowablePtr>) {
        return body;
    } else {
        QW_CHECK(false);  // callers give a source only with a marker
        return nullptr;
    }
}

// The item of `marker` and `body`; in an item of direction rtl the marker stands at the right, where its lines
// start.
template <typename Body>
FlowablePtr assemble_item(MarkerChoice marker, Body body, const ComputedStyle& e, const ComputedStyle& s,
                          ListWalk& walk) {
    FlowablePtr item = assemble_item_ltr(std::move(marker), std::move(body), e, s, walk);
    if (e.direction == core::Direction::Rtl && e.writing_mode == core::WritingMode::HorizontalTb)
        if (auto* list_item = dynamic_cast<flowable::ListItemFlowable*>(item.get())) list_item->set_marker_at_right();
    return item;
}

// The body container of an item: its flowables with no box of their own (the "LI" box carries the item's box).
// `Positioned::FromStyle` (an element displayed as a list item) paints the body in the positioned layer when the
// element is positioned or transformed, so it stays above the in-flow content painted before it.
enum class Positioned : std::uint8_t { Never, FromStyle };
FlowablePtr body_container(std::vector<FlowablePtr> flowables, const ComputedStyle& e,
                           Positioned positioned = Positioned::Never) {
    // The item's lines of inline content align by its text-align and direction (an rtl item's lines start at
    // the right), as a block's do.
    const flowable::InlineLineAlignment alignment = line_alignment_of(e);
    if (alignment != flowable::InlineLineAlignment{})
        for (FlowablePtr& child : flowables)
            if (auto* context = dynamic_cast<flowable::InlineBlockLayoutFlowable*>(child.get()))
                context->set_line_alignment(alignment);
    auto body = std::make_unique<flowable::ContainerFlowable>(std::move(flowables), e.font_size, e.root_font_size);
    body->visible = visible(e);
    body->structure_role = flowable::common_structure_role("LBody");
    if (positioned == Positioned::FromStyle)
        body->stacking_context = e.position != style::Position::Static || !e.rare().transform.empty();
    return body;
}

// The body of an item whose content is one text node, built again whenever the item needs it: the text's
// inline items (a paragraph per word, the spaces between them) as the element walk converts them, in one
// formatting context inside the "LBody" box.
class PlainTextBody final : public flowable::ListBodySource {
public:
    PlainTextBody(std::string text, style::SharedComputedStyle style, flowable::SharedFontRegistry fonts)
        : text_(std::move(text)), style_(std::move(style)), fonts_(std::move(fonts)) {}

    FlowablePtr build() const override {
        // The item is block-level, so its text sits on the baseline (as the walk converts a block's text).
        std::vector<StoryItem> items =
            convert_text_nodes(text_, *style_, flowable::InlineVerticalAlign::baseline(), fonts_);
        return body_container(items_to_flowables(std::move(items)), *style_);
    }
    // A box of automatic height around one inline formatting context: its lines, and so its height and
    // baselines, follow from the width; it splits between lines only when they do not all fit.
    bool sized_by_width() const override { return true; }

private:
    std::string text_;
    style::SharedComputedStyle style_;
    flowable::SharedFontRegistry fonts_;
};

// The text of an item whose children are one text node (comments aside), when its words break at spaces and it
// holds more than white space: such an item's body can be built on demand. None otherwise.
std::optional<std::string_view> lone_wrapping_text(const html_dom::DomNode& item, const ComputedStyle& e) {
    if ((e.white_space != style::WhiteSpace::Normal && e.white_space != style::WhiteSpace::PreLine) ||
        e.text_wrap_mode == style::TextWrapMode::NoWrap || e.display == Display::Inline)
        return std::nullopt;
    const html_dom::DomNode* text = nullptr;
    for (const html_dom::DomHandle& child : item.children()) {
        if (!child) continue;
        const html_dom::DomNodeKind kind = child->kind();
        if (kind == html_dom::DomNodeKind::Comment || kind == html_dom::DomNodeKind::Doctype) continue;
        if (kind != html_dom::DomNodeKind::Text || text != nullptr) return std::nullopt;
        text = child.get();
    }
    if (text == nullptr || normalize_whitespace(text->text(), e.white_space).empty()) return std::nullopt;
    return text->text();
}

// The element's flat text, normalised as a text block normalises it.
std::string element_flat_text(const html_dom::DomNode& element, const ComputedStyle& style) {
    std::string raw;
    append_element_text(element, raw);
    return normalize_whitespace(raw, style.white_space, Trim::Ends);
}

bool plain_content(const html_dom::DomNode& element, const style::ElementStyle& own, ListWalk& walk) {
    const style::ElementMatchInfo* info = walk.list_styler().match_info(element);
    return info != nullptr &&
           is_plain_inline_content(element, walk.list_styler().context(), *info, own, walk.list_ancestors(), false,
                                   &walk.list_styler());
}

bool has_nested_list(const html_dom::DomNode& item) {
    for (const html_dom::DomHandle& child : item.children()) {
        if (!child || !child->is_element()) continue;
        const std::string name = html_dom::ascii_lower(child->local_name());
        if (name == "ol" || name == "ul") return true;
    }
    return false;
}

std::vector<StoryItem> splice(std::vector<StoryItem> a, std::vector<StoryItem> b, std::vector<StoryItem> c) {
    for (StoryItem& item : b) a.push_back(std::move(item));
    for (StoryItem& item : c) a.push_back(std::move(item));
    return a;
}

// The "LI" box around one item flowable: a block box, or an inline box for an inline-level item.
std::vector<StoryItem> item_box(FlowablePtr item, const ComputedStyle& e) {
    std::vector<StoryItem> one;
    one.push_back(StoryItem::block(std::move(item)));
    if (!inline_level(e.display) && e.display != Display::InlineListItem)
        return wrap_block_box_item(std::move(one), e, "LI");
    FlowablePtr box = make_block_box(std::move(one), e, "LI", false);
    std::vector<StoryItem> out;
    if (box) out.push_back(StoryItem::inline_item(std::move(box), resolve_inline_vertical_align(e, e.font_size)));
    return out;
}

std::optional<std::int32_t> attribute_number(const html_dom::DomNode& element, std::string_view name) {
    const std::optional<std::string_view> value = element.attribute(name);
    return value ? parse_list_number(*value) : std::nullopt;
}

}  // namespace

std::optional<std::int32_t> parse_list_number(std::string_view text) {
    // HTML's ASCII white space around the number is allowed.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::size_t from = 0, to = text.size();
    while (from < to && space(text[from])) ++from;
    while (to > from && space(text[to - 1])) --to;
    const std::string_view t = text.substr(from, to - from);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        value = value * 10 + (t[i] - '0');
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return std::int32_t(value);
}

style::ListStyleType list_style_type_of(const ComputedStyle& style) {
    style::ListStyleType type;
    type.kind = style.list_style_type;
    if (style.rare_inherited().list_style_marker) type.text = *style.rare_inherited().list_style_marker;
    type.symbols = style.rare_inherited().list_style_symbols;
    return type;
}

Pt inside_bullet_gap(Pt font_size, const flowable::Flowable& bullet) {
    // Rounded to the nearest thousandth: 4f / 3 leaves a remainder of 0, 1 or 2 thirds.
    const std::int64_t f = core::pt_max(font_size, Pt{}).thousandths();
    const Pt four_thirds = core::pt_from_milli((core::Int128(f) * 4 + 1) / 3);
    return core::pt_max(four_thirds - bullet.natural_width().value_or(Pt{}), Pt{});
}

std::optional<std::pair<FlowablePtr, Pt>> make_list_bullet(const ComputedStyle& style, bool numbered_by_default,
                                                           const flowable::SharedFontRegistry& fonts) {
    flowable::BulletShape shape = flowable::BulletShape::Disc;
    switch (style.list_style_type) {
        case ListStyleKind::Disc: break;
        case ListStyleKind::Circle: shape = flowable::BulletShape::Circle; break;
        case ListStyleKind::Square: shape = flowable::BulletShape::Square; break;
        case ListStyleKind::Auto:
            if (numbered_by_default) return std::nullopt;
            break;
        default: return std::nullopt;
    }
    const flowable::ListBulletMetrics metrics = flowable::list_bullet_metrics(style.font_size, shape);
    auto bullet = std::make_unique<flowable::ListBulletFlowable>();
    bullet->breaks = break_properties_of(style);
    bullet->width = metrics.width;
    bullet->height = core::pt_max(metrics.width, line_height_of(style, fonts));
    bullet->stroke_width = metrics.stroke_width;
    bullet->center_offset = metrics.center_offset;
    bullet->role = label_role();
    bullet->color = style.color;
    bullet->visible = visible(style);
    bullet->shape = shape;
    return std::make_pair(FlowablePtr(std::move(bullet)), metrics.marker_extra);
}

FlowablePtr make_cjk_decimal_marker(const ComputedStyle& style, std::uint32_t value,
                                    const flowable::SharedFontRegistry& fonts) {
    if (value < 1 || value > 3 || style.list_style_type != ListStyleKind::CjkDecimal) return nullptr;
    auto marker = std::make_unique<flowable::CjkDecimalMarkerFlowable>();
    marker->breaks = break_properties_of(style);
    marker->font_size = style.font_size;
    marker->height = core::pt_max(style.font_size, line_height_of(style, fonts));
    marker->role = label_role();
    marker->value = value;
    marker->color = style.color;
    marker->visible = visible(style);
    return marker;
}

std::vector<StoryItem> wrap_list_item_container(std::vector<StoryItem> items, const ComputedStyle& style) {
    std::vector<StoryItem> out;
    if (items.empty()) return out;
    auto box = std::make_unique<flowable::ContainerFlowable>(items_to_flowables(std::move(items)), style.font_size,
                                                             style.root_font_size);
    box->visible = visible(style);
    box->structure_role = flowable::common_structure_role("LI");
    out.push_back(StoryItem::block(std::move(box)));
    return out;
}

std::vector<StoryItem> convert_list_element(const html_dom::DomNode& list, const style::ElementStyle& own,
                                            std::vector<StoryItem> before, std::vector<StoryItem> after,
                                            ListWalk& walk) {
    const ComputedStyle& list_style = *own.style;
    const bool ordered = html_dom::ascii_lower(list.local_name()) == "ol";
    const std::int32_t step = ordered && list.attribute("reversed") ? -1 : 1;
    std::int32_t ordinal = 1;
    const std::optional<std::int32_t> start = ordered ? attribute_number(list, "start") : std::nullopt;
    if (start) {
        ordinal = *start;
    } else if (step < 0) {
        std::int32_t count = 0;
        for (const html_dom::DomHandle& child : list.children())
            if (child && child->is_element() && html_dom::ascii_lower(child->local_name()) == "li")
                count = saturating_add(count, 1);
        ordinal = count < 1 ? 1 : count;
    }
    bool nested_in_item = false;
    // The list's own record is the last ancestor; the ones before it are its ancestors.
    const style::AncestorRecords& ancestors = walk.list_ancestors();
    for (std::size_t i = 0; i + 1 < ancestors.size(); ++i)
        nested_in_item = nested_in_item || (ancestors[i] != nullptr && ancestors[i]->tag == "li");

    // The items of one list mostly have the same rules: siblings that match the same blocks share one style
    // record, which an item whose body is built on demand keeps.
    style::StyleSharingCache sharing;
    style::StyleContext item_context = walk.list_styler().context();
    if (item_context.sharing == nullptr) item_context.sharing = &sharing;

    std::vector<StoryItem> items;
    std::uint64_t items_seen = 0;
    for (const html_dom::DomHandle& child : list.children()) {
        if (!child) continue;
        if (child->kind() == html_dom::DomNodeKind::Text) {
            // Text between the items is kept, as browsers show it; the white space of the markup is not.
            if (!normalize_whitespace(child->text(), list_style.white_space, Trim::Ends).empty())
                for (StoryItem& item : walk.list_child(*child, own)) items.push_back(std::move(item));
            continue;
        }
        if (!child->is_element()) continue;
        const style::ElementMatchInfo* child_info = walk.list_styler().match_info(*child);
        if (child_info == nullptr) continue;
        std::optional<style::ElementStyle> item_own = style::compute_element_style(
            item_context, *child_info, &own, child->attribute("style"), walk.list_ancestors());
        const ComputedStyle& e = *item_own->style;
        const bool is_li = html_dom::ascii_lower(child->local_name()) == "li";
        if (is_li && e.display == Display::Contents) {
            const style::ElementMatchInfo* info = walk.list_styler().match_info(*child);
            walk.list_ancestors().push_back(info);
            for (const html_dom::DomHandle& grandchild : child->children())
                if (grandchild)
                    for (StoryItem& item : walk.list_child(*grandchild, *item_own)) items.push_back(std::move(item));
            walk.list_ancestors().pop_back();
            continue;
        }
        const bool list_item = (is_li && e.display != Display::None) || e.display == Display::ListItem ||
                               e.display == Display::InlineListItem;
        if (!list_item) {
            // Another element in a list is not an item: it takes no marker and no number, and is converted as
            // the walk converts it (a hidden li, display none, gives nothing).
            if (e.display != Display::None)
                for (StoryItem& item : walk.list_child(*child, own)) items.push_back(std::move(item));
            continue;
        }
        if (lays_out_own_children(e.display)) {
            // An li displayed as a flex or grid container is that box, converted as the walk converts any
            // element: no marker and no number (as an li displayed as a block), and its children laid out as
            // flex or grid items rather than stacked as blocks.
            for (StoryItem& item : walk.list_child(*child, own)) items.push_back(std::move(item));
            continue;
        }
        walk.list_styler().record_container_facts(*child, e);
        ++items_seen;
        // An li displayed as another block-level box (display: block, say) is no list item: it shows no marker
        // and takes no number, as browsers have it.
        const bool markerless_block = !inline_level(e.display) && e.display != Display::ListItem &&
                                      e.display != Display::InlineListItem;
        if (ordered && !markerless_block)
            if (const auto value = attribute_number(*child, "value")) ordinal = *value;
        GeneratedContentState& state = walk.list_state();
        const std::vector<std::string> resets = walk.list_item_counters(*child, *item_own);
        const bool counted_by_style = names_list_item(e);
        if (!counted_by_style && !markerless_block) state.counters.increment("list-item", 1);
        std::int32_t number = ordinal;
        if (counted_by_style) number = state.counters.value("list-item");
        else if (ordered && !markerless_block) state.counters.set("list-item", ordinal);

        const style::ElementMatchInfo* info = walk.list_styler().match_info(*child);
        walk.list_ancestors().push_back(info);
        std::vector<StoryItem> item_before = walk.list_pseudo_items(*child, *item_own, style::PseudoElement::Before);
        std::vector<StoryItem> item_after = walk.list_pseudo_items(*child, *item_own, style::PseudoElement::After);
        const bool generated = !item_before.empty() || !item_after.empty();
        const bool inline_item = inline_level(e.display);
        MarkerStyle marker_style;
        if (!inline_item && !markerless_block) marker_style = marker_style_of(*child, *item_own, walk);
        const ComputedStyle& s = marker_style.style ? *marker_style.style->style : e;
        if (number < 1) number = 1;
        MarkerChoice marker;
        if (!inline_item && !markerless_block) marker = choose_marker(e, s, marker_style, number, ordered, false, walk);
        if (!markerless_block) ordinal = saturating_add(ordinal, step);
        const bool line_flag = s.font_size > e.font_size || (items_seen == 1 && nested_in_item);
        const bool inside = e.list_style_position == style::ListStylePosition::Inside;
        const bool indented = indents_first_line(e);

        FlowablePtr item;
        if (inside && marker.text && !marker.image && !generated && plain_content(*child, *item_own, walk)) {
            std::string text = *marker.text + element_flat_text(*child, e);
            item = list_paragraph(apply_text_transform(text, e.text_transform), e, "LBody", walk.list_fonts());
        } else if (const std::optional<std::string_view> text = generated || !has_marker(marker) || indented
                                                                     ? std::nullopt
                                                                     : lone_wrapping_text(*child, e)) {
            // A long list is measured whole before its first page is drawn: the item keeps its text, not a
            // flowable per word, and builds its body when it is measured or drawn.
            item = assemble_item(std::move(marker),
                                 std::make_shared<const PlainTextBody>(std::string(*text), item_own->style,
                                                                       walk.list_fonts()),
                                 e, s, walk);
        } else {
            std::vector<StoryItem> content = walk.list_collapse_spaces(
                splice(std::move(item_before), walk.list_children(*child, *item_own), std::move(item_after)));
            if ((indented && only_inline_items(content)) ||
                (generated && style_element_subtree(*child, walk.list_styler(), *item_own, walk.list_ancestors())))
                content = walk.list_lines(std::move(content), e);
            std::vector<FlowablePtr> flowables =
                items_to_flowables(std::move(content), std::nullopt, lines_do_not_wrap(e), true, false);
            if (flowables.empty()) {
                walk.list_ancestors().pop_back();
                walk.list_item_end(*child, resets);
                continue;
            }
            item = assemble_item(std::move(marker), body_container(std::move(flowables), e), e, s, walk);
        }
        walk.list_ancestors().pop_back();
        walk.list_item_end(*child, resets);
        auto line_box = std::make_unique<flowable::CssLineBoxFlowable>(std::move(item), line_flag, false, false);
        line_box->block_margins = !inline_item && e.display != Display::InlineListItem;
        FlowablePtr line = std::move(line_box);
        if (has_nested_list(*child)) line = std::make_unique<flowable::CssPixelHeightFlowable>(std::move(line));
        // The item is positioned, floated and cleared, and keeps its owner metadata, as every element the walk
        // converts is and does.
        std::vector<StoryItem> boxed = wrap_positioned_floated_cleared(item_box(std::move(line), e), e, false, false);
        for (StoryItem& one : walk.list_with_metadata(*child, e, std::move(boxed))) items.push_back(std::move(one));
    }
    std::vector<StoryItem> out =
        wrap_block_box_item(splice(std::move(before), std::move(items), std::move(after)), list_style, "L");
    if (!nested_in_item)
        for (StoryItem& item : out)
            item.flowable = std::make_unique<flowable::CssPixelHeightFlowable>(std::move(item.flowable));
    return out;
}

std::vector<StoryItem> convert_list_item_element(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                 ListWalk& walk) {
    const ComputedStyle& e = *own.style;
    std::string text = element_flat_text(element, e);
    if (text.empty()) return wrap_block_box_item({}, e, "LI");
    text = "- " + apply_text_transform(text, e.text_transform);
    std::vector<StoryItem> out;
    out.push_back(StoryItem::block(list_paragraph(std::move(text), e, "LI", walk.list_fonts())));
    return out;
}

std::vector<StoryItem> convert_list_item_display(const html_dom::DomNode& element, const style::ElementStyle& own,
                                                 std::vector<StoryItem> before, std::vector<StoryItem> after,
                                                 ListWalk& walk) {
    const ComputedStyle& e = *own.style;
    const MarkerStyle marker_style = marker_style_of(element, own, walk);
    const ComputedStyle& s = marker_style.style ? *marker_style.style->style : e;
    const bool inside = e.list_style_position == style::ListStylePosition::Inside;
    std::int32_t number = walk.list_state().counters.value("list-item");
    if (number < 1) number = 1;
    MarkerChoice marker = choose_marker(e, s, marker_style, number, false, true, walk);

    FlowablePtr item;
    const bool may_be_one_paragraph = inside && !marker.image && !marker.cjk && (marker.text || marker.bullet);
    if (may_be_one_paragraph && before.empty() && after.empty() && plain_content(element, own, walk)) {
        std::string text = element_flat_text(element, e);
        if (!marker.bullet) text = *marker.text + text;
        FlowablePtr paragraph =
            list_paragraph(apply_text_transform(text, e.text_transform), e, "LBody", walk.list_fonts());
        if (marker.bullet) {
            marker.text.reset();
            item = assemble_item(std::move(marker), std::move(paragraph), e, s, walk);
        } else {
            item = std::move(paragraph);
        }
    } else {
        std::vector<StoryItem> content =
            walk.list_collapse_spaces(splice(std::move(before), walk.list_children(element, own), std::move(after)));
        if (indents_first_line(e) && only_inline_items(content)) content = walk.list_lines(std::move(content), e);
        std::vector<FlowablePtr> flowables =
            items_to_flowables(std::move(content), std::nullopt, lines_do_not_wrap(e), true, false);
        FlowablePtr body = flowables.empty()
                               ? FlowablePtr(std::make_unique<flowable::Spacer>(Pt{}, flowable::BreakProperties{}))
                               : body_container(std::move(flowables), e, Positioned::FromStyle);
        item = assemble_item(std::move(marker), std::move(body), e, s, walk);
    }
    const bool nudge = e.font_size < s.font_size;
    auto line = std::make_unique<flowable::CssLineBoxFlowable>(std::move(item), nudge, false, false);
    line->block_margins = !inline_level(e.display) && e.display != Display::InlineListItem;
    return item_box(std::move(line), e);
}

}  // namespace quirewell::story
