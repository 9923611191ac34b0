/*
 * Turns one HTML element set as a footnote into a single inline item, its call, with the note's
 * body carried inside it. The conversion counts the element and fixes its number, builds the call
 * paragraph, builds the body behind a marker, and last wraps both in a FootnoteCallFlowable. The
 * counter state is shared with the caller, so the number is read before the children are
 * converted; the texts of the call and the marker are worked out on copies of that state and leave
 * it as it was.
 */
#include "story/footnote_convert.h"

#include <utility>

#include "core/result.h"
#include "flowable/container_flowable.h"
#include "flowable/footnote_call_flowable.h"
#include "flowable/paragraph.h"
#include "story/counters.h"
#include "story/element_styler.h"
#include "story/element_text.h"
#include "story/generated_content.h"
#include "story/inline_coercion.h"
#include "story/story_values.h"
#include "story/text_convert.h"

namespace quirewell::story {

using core::Pt;
using style::ComputedStyle;

namespace {

constexpr std::int64_t kCssPixelMilli = 750;  // one CSS pixel in thousandths of a point

// The text parts of a pseudo-element's content joined, evaluated on a copy of the state (quotes opened by a
// call must not shift the document's quotes); none when the content gives no text.
std::optional<std::string> content_text(const std::optional<style::ElementStyle>& pseudo,
                                        const GeneratedContentState& state) {
    if (!pseudo) return std::nullopt;
    GeneratedContentState copy = state;
    const std::optional<std::vector<GeneratedPart>> parts = evaluate_generated_content(*pseudo->style, copy);
    if (!parts) return std::nullopt;
    std::string text;
    // Pictures and leaders are passed over, so content made of a picture alone counts as no text
    // and the caller falls back to the number.
    for (const GeneratedPart& part : *parts)
        if (part.kind == GeneratedPart::Kind::Text) text += part.text;
    if (text.empty()) return std::nullopt;
    return text;
}

std::string decimal(std::int32_t n) { return std::to_string(n); }

// Looks at increments only: a reset or a set of the same counter does not stop the automatic
// count.
bool names_footnote(const ComputedStyle& style) {
    for (const style::CounterEntry& e : style.rare().counter_increments)
        if (e.name == "footnote") return true;
    return false;
}

}  // namespace

// The text transform comes first because the paragraph takes over the finished string. Both kinds
// of call start from the text style of `style`; only the default one then shrinks it, so a 10 pt
// footnote element gets an 8 pt call.
StoryItem compile_footnote_call(std::string text, const ComputedStyle& style, Pt font_size, FootnoteCall call,
                                const flowable::SharedFontRegistry& fonts) {
    text = apply_text_transform(text, style.text_transform);
    core::TextStyle text_style = element_text_style(style);
    if (call == FootnoteCall::Default) {
        const Pt reduced = core::pt_mul_div(font_size, 4, 5);
        text_style.font_size = reduced;
        text_style.line_height = reduced;
        text_style.line_height_normal = true;
    }
    flowable::Paragraph p = flowable::Paragraph(std::move(text)).set_font_registry(fonts);
    p.content.style = text_style;
    p.content.preserve_spaces = false;
    p.content.no_wrap = true;
    const flowable::InlineLineAlignment alignment = line_alignment_of(style);
    p.text_align = alignment.align;
    p.text_align_last = alignment.last;
    // True when the line height is no whole number of CSS pixels: 12 pt gives 12000 % 750 = 0 and
    // stays false, 14.5 pt gives 14500 % 750 = 250 and sets it.
    p.fractional_line_height = text_style.line_height.thousandths() % kCssPixelMilli != 0;
    const InlineVerticalAlign align = call == FootnoteCall::Default ? InlineVerticalAlign::baseline()
                                                                    : resolve_inline_vertical_align(style, font_size);
    return StoryItem::inline_item(std::make_unique<flowable::Paragraph>(std::move(p)), align);
}

// An unset maximum height or separator colour leaves the record's own default in place, while an
// unset thickness or spacing becomes 0.
flowable::FootnoteEntry make_footnote_entry(const FootnoteSettings& settings, FlowablePtr body, std::uint8_t policy,
                                            std::uint8_t display) {
    auto non_negative = [](Pt v) { return core::pt_max(Pt{}, v); };
    flowable::FootnoteEntry entry;
    if (settings.area_max_height) entry.area_max_height = non_negative(*settings.area_max_height);
    entry.separator_thickness = settings.separator_thickness ? non_negative(*settings.separator_thickness) : Pt{};
    entry.area_spacing = settings.area_spacing ? non_negative(*settings.area_spacing) : Pt{};
    if (settings.separator_color) entry.separator_color = *settings.separator_color;
    // Decided on the thickness already raised to 0: without an explicit setting, 0.5 pt shows the
    // separator and -1 pt hides it. An explicit setting wins either way.
    entry.separator_visible = settings.separator_visible.value_or(entry.separator_thickness > Pt{});
    entry.separator_line = settings.separator_line <= 3 ? settings.separator_line : 0;
    entry.body = flowable::FlowableBox(std::move(body));
    // The codes are cast straight to the enumerations, so the enumerators must keep the order of
    // the style's codes; the bounds keep a code above 2 from becoming a value without a name.
    entry.policy = policy <= 2 ? flowable::FootnotePolicy(policy) : flowable::FootnotePolicy::Auto;
    entry.display = display <= 2 ? flowable::FootnoteDisplay(display) : flowable::FootnoteDisplay::Block;
    return entry;
}

// The element, style, styler, state and settings pointers are dereferenced without a test and must
// be set. `convert_children` runs at most once, and only when the body is not plain text.
std::vector<StoryItem> convert_footnote_element(const FootnoteElement& footnote) {
    const html_dom::DomNode& element = *footnote.element;
    const style::ElementStyle& own = *footnote.style;
    const ComputedStyle& style = *own.style;
    GeneratedContentState& state = *footnote.state;

    // When the element's own counter-increment names the counter, nothing is added here and the
    // number is whatever the counter holds by now.
    if (!names_footnote(style)) state.counters.increment("footnote", 1);
    const std::int32_t number = state.counters.value("footnote");

    const std::optional<style::ElementStyle> call_style =
        footnote.styler->pseudo_style_of(element, own, style::PseudoElement::FootnoteCall);
    // A ::footnote-call rule whose content gives no text still styles the call; only its text
    // falls back to the number.
    std::string call_text = content_text(call_style, state).value_or(decimal(number));
    StoryItem call = compile_footnote_call(std::move(call_text), call_style ? *call_style->style : style,
                                           style.font_size, call_style ? FootnoteCall::Styled : FootnoteCall::Default,
                                           footnote.fonts);
    QW_CHECK(call.form == StoryItem::Form::Inline);

    const std::optional<style::ElementStyle> marker_style =
        footnote.styler->pseudo_style_of(element, own, style::PseudoElement::FootnoteMarker);
    std::string marker = content_text(marker_style, state).value_or(decimal(number) + ". ");

    bool has_element_child = false;
    for (const html_dom::DomHandle& child : element.children()) has_element_child = has_element_child || (child && child->is_element());

    FlowablePtr body;
    // Plain text with an unstyled marker fits in one paragraph, "1. " directly before the text. An
    // element child or a ::footnote-marker style needs separate items, since the parts may then
    // differ in style.
    if (!marker_style && !has_element_child) {
        std::string text = apply_text_transform(normalized_element_text(element, style.white_space),
                                                style.text_transform);
        body = std::make_unique<flowable::Paragraph>(
            make_text_paragraph(marker + text, style, "P", footnote.fonts));
    } else {
        std::vector<StoryItem> items;
        // The marker goes in as Styled even without a rule of its own, which keeps it at full size
        // instead of the call's four fifths. It is pushed before the children so that it leads the
        // body.
        items.push_back(compile_footnote_call(std::move(marker), marker_style ? *marker_style->style : style,
                                              style.font_size, FootnoteCall::Styled, footnote.fonts));
        for (StoryItem& item : footnote.convert_children()) items.push_back(std::move(item));
        std::vector<StoryItem> lines;
        coerce_inline_item(lines, std::move(items),
                           InlineCoercion{resolve_inline_vertical_align(style, style.font_size), &style,
                                          footnote.fonts, true});
        std::vector<FlowablePtr> flowables = items_to_flowables(std::move(lines));
        // A lone flowable is the body as it stands. Several, or none at all, go into a container,
        // so the body is never null here.
        if (flowables.size() == 1) {
            body = std::move(flowables.front());
        } else {
            auto box = std::make_unique<flowable::ContainerFlowable>(std::move(flowables), style.font_size,
                                                                     style.root_font_size);
            box->visible = style.visibility == decltype(style.visibility)::Visible;
            body = std::move(box);
        }
    }

    flowable::FootnoteEntry entry =
        make_footnote_entry(*footnote.settings, std::move(body), style.footnote_policy, style.footnote_display);
    // The canvas runs downwards, so the default call is lifted by a negative offset.
    const Pt raise = call_style ? Pt{} : -core::pt_mul_div(style.font_size, 38, 100);
    const InlineVerticalAlign align = call.align;
    // A 10 pt element lifts its default call by 3.8 pt. A styled call gets no lift, because its
    // vertical-align already places it.
    auto flowable = std::make_unique<flowable::FootnoteCallFlowable>(std::move(entry), std::move(call.flowable), raise);
    StoryItem item = StoryItem::inline_item(std::move(flowable), align);
    // Only the paragraph and the alignment of the first call item are carried over, so the
    // element's order has to be set on this new item.
    item.order = style.order;
    std::vector<StoryItem> out;
    out.push_back(std::move(item));
    return out;
}

}  // namespace quirewell::story
