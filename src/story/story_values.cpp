/*
 * Answers the style and counter questions that come up while elements are turned into story items:
 * inline alignment, attribute values, whether two text styles match, whether a subtree is inline
 * content, and where reversed counters start. The two tree questions share one scheme. A public
 * entry point copies the caller's ancestor records, then a recursive helper styles each child
 * against that list, pushing an element before its children and popping it afterwards. Counter
 * sums saturate at the 32-bit limits rather than overflow. Apart from counter application, which
 * passes on the caller's counter state, the functions work from their arguments and return values.
 */
#include "story/story_values.h"

#include <cmath>
#include <limits>

#include "story/text_convert.h"
#include "core/css_length.h"
#include "core/json_text.h"
#include "core/text.h"
#include "story/decimal_number.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;
using style::Display;
using style::VerticalAlign;

namespace {

// Expects a positive `den`. Division truncates toward zero and the remainder takes the sign of
// `num`, so the step away from zero needs the sign test: -5 / 2 gives q = -2, r = -1, and 2 >= 2
// moves the result to -3.
std::int64_t div_round_half_away(std::int64_t num, std::int64_t den) {
    const std::int64_t q = num / den;
    const std::int64_t r = num % den;
    if (2 * (r < 0 ? -r : r) >= den) return num < 0 ? q - 1 : q + 1;
    return q;
}

// The sub or super shift of a font size: size / d, truncated to whole 1/64 CSS pixels, plus one CSS pixel.
Pt script_shift(Pt font_size, std::int64_t d) {
    // Lengths are in thousandths of a point, and 1/64 CSS pixel is 3000/256 of those, hence the
    // scaling by 256. For 12pt and d = 5: q = 2400, 614400 / 3000 = 204 units, plus 64 for the
    // pixel = 268, which converts back to 3141, or 3.141pt.
    const std::int64_t q = div_round_half_away(font_size.thousandths(), d);
    const std::int64_t scaled = q * 256;
    // The negative branch rounds down as well, because plain integer division would round toward
    // zero there.
    const std::int64_t u = (scaled >= 0 ? scaled / 3000 : -((-scaled + 2999) / 3000)) + 64;
    return core::pt_from_milli(div_round_half_away(u * 3000, 256));
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t s = std::int64_t(a) + b;
    if (s > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (s < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(s);
}

// The smallest 32-bit value has no positive counterpart, so negating it directly would overflow;
// it becomes the largest value instead.
std::int32_t saturating_negate(std::int32_t a) {
    return a == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -a;
}

// Only an absolute length of 0 passes. Auto, and a zero held in another form such as a percentage,
// count as not zero.
bool is_zero_length(const CssLength& length) {
    const auto* a = length.get_if<CssLength::Absolute>();
    return a != nullptr && a->value == Pt{};
}

bool is_auto(const CssLength& length) { return length.get_if<CssLength::Auto>() != nullptr; }

// text-overflow has no effect while overflow is visible, so it is set to one fixed value there;
// otherwise two styles that render alike would compare as different.
core::TextStyle comparable_text_style(const ComputedStyle& style) {
    core::TextStyle text = story::text_style_from_computed(style);
    if (style.overflow == style::Overflow::Visible) text.text_overflow = core::TextOverflow::Clip;
    return text;
}

// Whether a text node keeps anything once normalised (and trimmed) for `mode`.
bool text_survives(std::string_view text, style::WhiteSpace mode) {
    return !story::normalize_whitespace(text, mode, story::Trim::Ends).empty();
}

// 1: the subtree holds inline content; 0: nothing found; -1: a block-level child decides against it.
int subtree_answer(const html_dom::DomNode& element, const ElementStyler& styler, const style::ElementStyle& style,
                   style::AncestorRecords& ancestors) {
    bool found = false;
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child) continue;
        if (child->kind() == html_dom::DomNodeKind::Text) {
            // The text is judged by the white-space mode of its parent, so blank text that
            // collapses away leaves the answer unchanged.
            if (text_survives(child->text(), style.style->white_space)) found = true;
            continue;
        }
        if (!child->is_element()) continue;
        const std::string tag = html_dom::ascii_lower(child->local_name());
        const std::optional<style::ElementStyle> own = styler.style_of(*child, &style, ancestors);
        if (!own) continue;
        const Display display = own->style->display;
        if (display == Display::None) continue;
        // Tested ahead of the display checks: a br counts as inline content whatever its display,
        // unless that is none.
        if (tag == "br") {
            found = true;
            continue;
        }
        // A display: contents child has no box, so its children are judged in its place. An inner
        // answer of 0 also becomes -1: a contents child holding nothing decides against the whole
        // subtree, unlike an empty text node, which is skipped.
        if (display == Display::Contents) {
            ancestors.push_back(styler.match_info(*child));
            const int inner = subtree_answer(*child, styler, *own, ancestors);
            ancestors.pop_back();
            if (inner <= 0) return -1;
            found = true;
            continue;
        }
        // These elements decide against inline content even when their display is inline, so this
        // test must stay ahead of the one for inline displays.
        if (tag == "hr" || tag == "video" || tag == "audio" || tag == "embed" || tag == "canvas" || tag == "iframe" ||
            tag == "object")
            return -1;
        // The child's display settles it; its own descendants are not looked at.
        if (display == Display::Inline || display == Display::InlineBlock || display == Display::InlineTable ||
            display == Display::InlineFlex || display == Display::InlineGrid) {
            found = true;
            continue;
        }
        return -1;
    }
    return found ? 1 : 0;
}

// Repeated entries for one name add up before the sign is turned. A reversed counter counts down,
// so an increment of -1 contributes 1 to its start.
std::int32_t negated_increment(const ComputedStyle& style, std::string_view name) {
    std::int32_t sum = 0;
    for (const style::CounterEntry& e : style.rare().counter_increments)
        if (e.name == name) sum = saturating_add(sum, e.value);
    return saturating_negate(sum);
}

// When a name is listed more than once, the last entry wins.
const style::CounterEntry* last_set(const ComputedStyle& style, std::string_view name) {
    const style::CounterEntry* found = nullptr;
    for (const style::CounterEntry& e : style.rare().counter_sets)
        if (e.name == name) found = &e;
    return found;
}

bool resets(const ComputedStyle& style, std::string_view name) {
    for (const style::CounterEntry& e : style.rare().counter_resets)
        if (e.name == name) return true;
    return false;
}

// One contributor's own values: false when a counter-set ended the walk (`walk` then holds the result).
bool contribute(const ComputedStyle& style, std::string_view name, std::int32_t& total, std::int32_t& last,
                ReversedCounterWalk& walk) {
    // Such an element has no box, so its own counter properties add nothing and the walk carries
    // on.
    if (style.display == Display::None || style.display == Display::Contents) return true;
    const std::int32_t inc = negated_increment(style, name);
    if (const style::CounterEntry* set = last_set(style, name)) {
        // The set value takes the place of this contributor's increment in the total, yet a
        // non-zero increment is still remembered as the latest one.
        walk = {saturating_add(total, set->value), inc != 0 ? inc : last, true};
        return false;
    }
    total = saturating_add(total, inc);
    if (inc != 0) last = inc;
    return true;
}

ReversedCounterWalk reversed_walk(std::string_view name, const html_dom::DomNode& element, const ElementStyler& styler,
                                  const style::ElementStyle& style, style::AncestorRecords& ancestors,
                                  bool first_call) {
    const ComputedStyle& own = *style.style;
    const bool hidden = own.display == Display::None || own.display == Display::Contents;
    // A descendant that resets the same name opens a scope of its own, so its whole subtree
    // contributes zero and the walk goes on after it. The element the walk starts from is exempt,
    // since its own reset is what is being computed.
    if (!first_call && !hidden && resets(own, name)) return {};
    std::int32_t total = 0;
    std::int32_t last = 0;
    ReversedCounterWalk ended;
    // Contributions are taken in document order: the element, its ::before, its children, its
    // ::after. The order matters because a counter-set ends the walk and the latest non-zero
    // increment is kept.
    if (!contribute(own, name, total, last, ended)) return ended;
    if (auto before = styler.pseudo_style_of(element, style, style::PseudoElement::Before))
        if (!contribute(*before->style, name, total, last, ended)) return ended;
    ancestors.push_back(styler.match_info(element));
    for (const html_dom::DomHandle& child : element.children()) {
        if (!child || !child->is_element()) continue;
        const std::optional<style::ElementStyle> child_style = styler.style_of(*child, &style, ancestors);
        if (!child_style) continue;
        // The child's descendants are styled below: they see it as a container.
        styler.record_container_facts(*child, *child_style->style);
        const ReversedCounterWalk sub = reversed_walk(name, *child, styler, *child_style, ancestors, false);
        total = saturating_add(total, sub.value);
        // Despite its name, `first` carries the last non-zero negated increment found in the
        // subtree; zero means there was none, and the earlier one stays.
        if (sub.first != 0) last = sub.first;
        if (sub.ended) {
            // The pop has to happen on this early exit too, as callers go on using the same list
            // for siblings and further counters.
            ancestors.pop_back();
            return {total, last, true};
        }
    }
    ancestors.pop_back();
    if (auto after = styler.pseudo_style_of(element, style, style::PseudoElement::After))
        if (!contribute(*after->style, name, total, last, ended)) return ended;
    return {total, last, false};
}

}  // namespace

// A positive shift moves the item down and a negative one up, so super is negated. `font_size`
// serves only sub and super; a length is resolved with the style's own font size.
InlineVerticalAlign resolve_inline_vertical_align(const ComputedStyle& style, Pt font_size) {
    using Kind = InlineVerticalAlign::Kind;
    const VerticalAlign& v = style.vertical_align;
    switch (v.kind) {
        case VerticalAlign::Kind::Baseline: return InlineVerticalAlign::baseline();
        case VerticalAlign::Kind::Sub: return InlineVerticalAlign::baseline_shift(script_shift(font_size, 5));
        case VerticalAlign::Kind::Super: return InlineVerticalAlign::baseline_shift(-script_shift(font_size, 3));
        case VerticalAlign::Kind::TextTop: return InlineVerticalAlign::of(Kind::TextTop);
        case VerticalAlign::Kind::Top: return InlineVerticalAlign::of(Kind::Top);
        case VerticalAlign::Kind::Middle: return InlineVerticalAlign::of(Kind::Middle);
        case VerticalAlign::Kind::TextBottom: return InlineVerticalAlign::of(Kind::TextBottom);
        case VerticalAlign::Kind::Bottom: return InlineVerticalAlign::of(Kind::Bottom);
        case VerticalAlign::Kind::Length: {
            const Pt line_height = story::text_style_from_computed(style).line_height;
            const Pt resolved = core::resolve_length(v.length, line_height, style.font_size, style.root_font_size);
            // A positive CSS length raises the item, hence the sign change. Percentages refer to
            // the line height, which is why it is passed as the reference.
            return InlineVerticalAlign::baseline_shift(-resolved);
        }
    }
    return InlineVerticalAlign::baseline();
}

// Block items become inline items as well, and an alignment already set on an item is overwritten.
std::vector<StoryItem> set_items_vertical_align(std::vector<StoryItem> items, InlineVerticalAlign align) {
    for (StoryItem& item : items) {
        item.form = StoryItem::Form::Inline;
        item.align = align;
    }
    return items;
}

// Reads the number as CSS pixels and returns points, so "100" gives 75pt. A missing attribute,
// unparsable text and negative or non-finite numbers all give nothing, while "0" gives a real zero
// length.
std::optional<Pt> numeric_attribute(const html_dom::DomNode& node, std::string_view name) {
    if (!node.is_element()) return std::nullopt;
    const std::optional<std::string_view> value = node.attribute(name);
    if (!value) return std::nullopt;
    const std::optional<float> number = parse_finite_f32(core::trim_unicode_white_space(*value), 0.0f);
    if (!number || !std::isfinite(*number) || *number < 0.0f) return std::nullopt;
    return core::pt_from_f32(*number * 0.75f);
}

// Empty text counts as true because an attribute written without a value arrives that way. Case
// and surrounding white space are ignored, and any other word, "false" and "0" included, is false.
bool parse_truthy_attribute(std::string_view value) {
    const std::string text = html_dom::ascii_lower(core::trim_unicode_white_space(value));
    return text.empty() || text == "1" || text == "on" || text == "yes" || text == "true";
}

// The arguments are not interchangeable: both must agree on the text properties, but only `c` must
// also be free of box, paint, positioning and generated content. Margins or a background on `p` do
// not affect the answer.
bool text_styles_equal(const ComputedStyle& c, const ComputedStyle& p) {
    if (!(comparable_text_style(c) == comparable_text_style(p))) return false;
    if (c.white_space != p.white_space || c.text_transform != p.text_transform ||
        c.text_wrap_mode != p.text_wrap_mode || c.direction != p.direction)
        return false;
    if (c.vertical_align.kind != p.vertical_align.kind) return false;
    if (c.vertical_align.kind == VerticalAlign::Kind::Length && !(c.vertical_align.length == p.vertical_align.length))
        return false;
    // An auto margin or a percentage of 0 fails this test too, which errs toward reporting a
    // difference.
    for (std::size_t i = 0; i < 4; ++i)
        if (!is_zero_length(c.margin[i]) || !is_zero_length(c.padding[i]) || !is_zero_length(c.border_width[i]))
            return false;
    if (c.rare().border_image.source || c.background || c.rare().background_paint ||
        !c.rare().background_paints.empty())
        return false;
    if (c.rare().box_shadow || !c.rare().box_shadows.empty() || c.rare().paint_filter || c.rare().backdrop_filter)
        return false;
    if (c.rare().clip_path || c.rare().clip_rect || c.outline_visible || c.opacity < 0.999999f ||
        !c.rare().transform_list.empty())
        return false;
    if (c.position != style::Position::Static || c.float_ != 0 || !is_auto(c.width) || !is_auto(c.height))
        return false;
    return !c.rare().content_items && !c.rare().content_text;
}

// An element with nothing that survives gives 0 and so false, the same as one with a block-level
// child. The element's own display is not examined.
bool style_element_subtree(const html_dom::DomNode& element, const ElementStyler& styler,
                           const style::ElementStyle& style, const style::AncestorRecords& ancestors) {
    style::AncestorRecords open = ancestors;
    return subtree_answer(element, styler, style, open) > 0;
}

// A reversed reset needs its start value before it is applied, and that depends on the increments
// in the subtree, so the subtree is walked ahead of time, once per reversed entry. Without
// reversed entries the style's list is applied as it is.
std::vector<std::string> apply_element_counters(const html_dom::DomNode& element, const ElementStyler& styler,
                                                const style::ElementStyle& style,
                                                const style::AncestorRecords& ancestors,
                                                GeneratedContentState& state) {
    const ComputedStyle& own = *style.style;
    bool any_reversed = false;
    for (const style::CounterEntry& e : own.rare().counter_resets) any_reversed = any_reversed || e.reversed;
    if (!any_reversed) return apply_counter_properties(state.counters, own.rare().counter_resets, own);
    // The computed style is read-only here, so the start values go into a copy of its list.
    std::vector<style::CounterEntry> entries = own.rare().counter_resets;
    style::AncestorRecords open = ancestors;
    for (style::CounterEntry& e : entries) {
        if (!e.reversed) continue;
        const ReversedCounterWalk walk = reversed_walk(e.name, element, styler, style, open, true);
        // Adding the last increment once more makes the count end on it. Three children with
        // increment -1 give value 3 and first 1, so the start is 4 and they show 3, 2, 1. If the
        // second child also sets the counter to 5, the walk ends with 1 + 5 and the start is 7:
        // the first child shows 6, the second 5.
        e.value = saturating_add(walk.value, walk.first);
    }
    return apply_counter_properties(state.counters, entries, own);
}

// Returns the two parts unsummed; the start value is `value` plus `first`, as in
// apply_element_counters. With `first_call` false, an element that itself resets the name gives an
// all-zero walk.
ReversedCounterWalk reversed_counter_start(std::string_view name, const html_dom::DomNode& element,
                                           const ElementStyler& styler, const style::ElementStyle& style,
                                           const style::AncestorRecords& ancestors,
                                           bool first_call) {
    style::AncestorRecords open = ancestors;
    return reversed_walk(name, element, styler, style, open, first_call);
}

// An empty list gives "[]". Texts are escaped as they are appended, so quotes inside them cannot
// end a string early.
std::string json_string_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        core::append_json_escaped(out, texts[i]);
        out += '"';
    }
    out += ']';
    return out;
}

// The comparison is exact, so case matters and callers must pass the keyword in the spelling the
// list uses.
bool word_list_contains(const std::vector<std::string>& words, std::string_view keyword) {
    for (const std::string& w : words)
        if (w == keyword) return true;
    return false;
}

}  // namespace quirewell::story
