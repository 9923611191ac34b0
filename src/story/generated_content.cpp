/*
 * Turns the computed style of a pseudo-element into story items, or into a plain string for
 * callers that need only its text. Both roads first apply the counter properties, then evaluate
 * the content list into text, leader and image parts, so a counter printed by the content already
 * includes the pseudo-element's own increment. Counters and quote depth live in the
 * GeneratedContentState passed along, which makes the order of calls matter: evaluating in another
 * order than the document's changes numbers and quotation marks. The item road then sets all-text
 * content as one run, sets mixed content part by part, and adds a box where the style asks for
 * one.
 */
#include "story/generated_content.h"

#include <limits>
#include <utility>

#include "flowable/list_item_flowable.h"
#include "story/box_style.h"
#include "story/generated_media.h"
#include "story/list_convert.h"
#include "story/text_convert.h"
#include "core/text.h"
#include "flowable/css_line_box.h"
#include "flowable/paragraph.h"
#include "story/story_values.h"

namespace quirewell::story {

using core::CssLength;
using core::Pt;
using style::ComputedStyle;
using style::ContentItem;
using style::Display;

namespace {

// Applies a pseudo-element's counter properties to `counters` and appends the names of the counters it creates to
// `resets` when given: its resets, and each counter it increments or sets that does not exist yet, which the
// pseudo-element instantiates (at 0) for itself and its element's content, so that it ends with the element.
void apply_pseudo_counters(CssCounters& counters, const ComputedStyle& style, std::vector<std::string>* resets) {
    // Must run before the properties are applied: a counter that does not exist yet is created at
    // 0 here, so that an increment of 1 then leaves it at 1. Without `resets` there is nobody to
    // end such a counter, and this step is left out.
    if (resets != nullptr) {
        for (const auto* list : {&style.rare().counter_increments, &style.rare().counter_sets}) {
            for (const style::CounterEntry& e : *list) {
                bool reset_here = false;
                for (const style::CounterEntry& r : style.rare().counter_resets)
                    reset_here = reset_here || r.name == e.name;
                // A counter the pseudo-element resets is created by that reset, and creating it
                // here too would nest two of them. The second test also covers a name found in
                // both lists, which exists after its first turn.
                if (reset_here || counters.contains(e.name)) continue;
                counters.reset(e.name, 0);
                resets->push_back(e.name);
            }
        }
    }
    std::vector<std::string> names = apply_counter_properties(counters, style.rare().counter_resets, style);
    if (resets != nullptr) resets->insert(resets->end(), names.begin(), names.end());
}

// Neighbouring texts are joined into one part, so a literal followed by a counter is later
// transformed and has its spaces collapsed as one run. Empty text adds no part at all.
void append_text(std::vector<GeneratedPart>& parts, std::string_view text) {
    if (text.empty()) return;
    if (!parts.empty() && parts.back().kind == GeneratedPart::Kind::Text) {
        parts.back().text += text;
        return;
    }
    parts.push_back({GeneratedPart::Kind::Text, std::string(text)});
}

// The id a URL names: the text after its first "#" (empty without one).
std::string_view fragment_of(std::string_view url) {
    // "notes.html#n1" gives "n1". The result is a view into `url` and must not outlive it.
    const std::size_t hash = url.find('#');
    return hash == std::string_view::npos ? std::string_view() : url.substr(hash + 1);
}

bool inline_level(Display d) {
    return d == Display::Inline || d == Display::InlineBlock || d == Display::InlineTable ||
           d == Display::InlineFlex || d == Display::InlineGrid;
}

// Only an absolute length can be zero here. An auto or relative length counts as not zero, so
// `margin: auto` is enough to give the pseudo-element a box.
bool is_zero(const CssLength& length) {
    const auto* a = length.get_if<CssLength::Absolute>();
    return a != nullptr && a->value == Pt{};
}

// A width of 0 counts as not set, just like auto; a relative length counts as set.
bool is_set(const CssLength& length) {
    return length.get_if<CssLength::Auto>() == nullptr && !(length == CssLength::absolute(Pt{}));
}

// Whether the pseudo-element draws a box of its own. `sizes` adds the size properties (the all-text road).
bool has_styled_box(const ComputedStyle& s, bool sizes) {
    for (std::size_t i = 0; i < 4; ++i)
        if (!is_zero(s.margin[i]) || !is_zero(s.padding[i]) || !is_zero(s.border_width[i])) return true;
    // Maximum sizes are tested against auto alone, since a maximum of 0 is a real limit where a
    // minimum of 0 is none.
    if (sizes && (is_set(s.width) || is_set(s.height) || is_set(s.min_width) || is_set(s.min_height) ||
                  !s.max_width.get_if<CssLength::Auto>() || !s.max_height.get_if<CssLength::Auto>()))
        return true;
    if (s.background || s.rare().background_paint || !s.rare().background_paints.empty()) return true;
    for (const CssLength& r : s.rare().border_radius)
        if (!is_zero(r)) return true;
    // The margin below 1 keeps a rounding error in the opacity from forcing a box.
    if (s.outline_visible || s.rare().paint_filter || s.opacity < 0.999999f || !s.rare().transform.empty()) return true;
    // The two further decorations: a box shadow and a border image.
    return s.rare().box_shadow.has_value() || s.rare().border_image.source.has_value();
}

// A paragraph of generated text, set as a text block sets its paragraph.
FlowablePtr generated_paragraph(std::string text, const ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                                Pt bold_stroke) {
    auto paragraph = std::make_unique<flowable::Paragraph>(
        story::make_text_paragraph(std::move(text), style, "Span", fonts));
    paragraph->content.synthetic_bold_stroke = bold_stroke;
    return std::make_unique<flowable::CssLineBoxFlowable>(std::move(paragraph), false, false,
                                                          style.rare_inherited().text_shadow.empty());
}

// Collapsible spaces around the trimmed text, the text as one inline item between them.
void inline_text_items(const std::string& text, const ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                       Pt bold_stroke, std::vector<StoryItem>& items) {
    // Expects text whose spaces may collapse. " a " gives a space item, "a" and another space
    // item; any run of spaces at an edge becomes one item. Kept apart from the text, the edge
    // spaces can collapse against whatever stands beside them in the line.
    const bool leading = !text.empty() && text.front() == ' ';
    const bool trailing = !text.empty() && text.back() == ' ';
    const std::size_t first = text.find_first_not_of(' ');
    const std::string core =
        first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    const InlineVerticalAlign align = resolve_inline_vertical_align(style, style.font_size);
    // Text of spaces alone gives exactly one space item: it is added here, and the trailing case
    // below asks for a non-empty core.
    if (leading || (core.empty() && trailing)) items.push_back(make_collapsible_space_item(style, fonts));
    if (!core.empty()) {
        auto paragraph = std::make_unique<flowable::Paragraph>(story::make_text_paragraph(core, style, "Span", fonts));
        paragraph->content.synthetic_bold_stroke = bold_stroke;
        items.push_back(StoryItem::inline_item(std::move(paragraph), align));
    }
    if (trailing && !core.empty()) items.push_back(make_collapsible_space_item(style, fonts));
}

// The generated box around `items`: sizes of an inline box do not apply. Block-level boxes are block items,
// inline-level ones inline items. An inline box with padding, borders or margins stands in its element's line as
// wide as its content and those edges (never as wide as the line), and its top and bottom margins take no room.
std::vector<StoryItem> box_items(std::vector<StoryItem> items, const ComputedStyle& style) {
    std::vector<StoryItem> boxed;
    // An absolutely positioned or floated pseudo-element is a block box whatever its display (a numbered badge
    // of `width: 16pt; height: 16pt` beside a list item): its sizes apply.
    const bool blockified = style.position == style::Position::Absolute ||
                            style.position == style::Position::Fixed || (style.float_ == 1 || style.float_ == 2);
    // Floats and absolutely or fixed positioned boxes take the other branch, with the sizes and
    // margins their style gives.
    if (style.display == Display::Inline && !blockified) {
        ComputedStyle sized = style;
        // Works on a copy: the width follows the content, and all other sizes go back to their
        // default so that a declared height or limit has no effect.
        sized.width = CssLength(CssLength::FitContent{});
        sized.height = sized.min_width = sized.min_height = CssLength();
        sized.max_width = sized.max_height = CssLength();
        // As an inline box's, its top and bottom borders and paddings paint around the text without making the
        // line taller: margins of minus their sum keep the box's outer height at its content's.
        for (const std::size_t side : {std::size_t(0), std::size_t(2)}) {
            const auto line = style.border_style[side];
            const bool drawn = line != style::BorderLineStyle::None && line != style::BorderLineStyle::Hidden;
            const auto* border = style.border_width[side].get_if<CssLength::Absolute>();
            const auto* padding = style.padding[side].get_if<CssLength::Absolute>();
            // With 2 pt of padding and a 1 pt solid border the margin becomes -3 pt on that side,
            // which cancels the 3 pt the edges add. A border of style none or hidden adds nothing,
            // and neither does an edge that is not an absolute length. The style's own top and
            // bottom margins are replaced.
            Pt edges = padding != nullptr ? core::pt_max(padding->value, Pt{}) : Pt{};
            if (drawn && border != nullptr) edges = core::pt_add(edges, core::pt_max(border->value, Pt{}));
            sized.margin[side] = CssLength::absolute(-edges);
        }
        boxed = wrap_block_box_item(std::move(items), sized, std::nullopt);
    } else {
        boxed = wrap_block_box_item(std::move(items), style, std::nullopt);
    }
    // Asks for the display itself, so an inline block keeps its sizes from the branch above and is
    // still aligned in the line.
    if (inline_level(style.display))
        boxed = set_items_vertical_align(std::move(boxed), resolve_inline_vertical_align(style, style.font_size));
    return boxed;
}

// A generated box displayed as a list item: its text beside a drawn bullet (unordered), in a line box with every
// flag clear. Outside, the bullet keeps its inset from the text; inside, four thirds of the font size less its
// width, never negative. Types without a drawn bullet leave the text as it is.
FlowablePtr generated_list_item(FlowablePtr body, const ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    std::optional<std::pair<FlowablePtr, Pt>> bullet = make_list_bullet(style, false, fonts);
    if (!bullet) return body;
    using Position = flowable::ListItemFlowable::MarkerPosition;
    const bool inside = style.list_style_position == style::ListStylePosition::Inside;
    Pt gap = bullet->second;
    // Measures the bullet, so it has to come before the bullet is moved into the item below. At a
    // 12 pt font a bullet 5 pt wide leaves 16 - 5 = 11 pt.
    if (inside) gap = inside_bullet_gap(style.font_size, *bullet->first);
    auto item = std::make_unique<flowable::ListItemFlowable>(std::nullopt, break_properties_of(style),
                                                             std::move(bullet->first), std::move(body), gap,
                                                             inside ? Position::Inside : Position::Outside);
    return std::make_unique<flowable::CssLineBoxFlowable>(std::move(item), false, false, false);
}

// The transform runs on the raw text and the white-space rule on its result, so callers test for
// emptiness only after both.
std::string prepared_text(std::string_view text, const ComputedStyle& style) {
    return story::normalize_whitespace(story::apply_text_transform(text, style.text_transform), style.white_space);
}

}  // namespace

// The parsed content list wins over the plain content text, which is used only when there is no
// list. None means the style has no content, which differs from an empty vector, where content
// exists but yields nothing. Counters are only read here; the quote depth is the one thing in the
// state that changes.
std::optional<std::vector<GeneratedPart>> evaluate_generated_content(const ComputedStyle& style,
                                                                     GeneratedContentState& state) {
    if (!style.rare().content_items) {
        if (!style.rare().content_text) return std::nullopt;
        return std::vector<GeneratedPart>{{GeneratedPart::Kind::Text, *style.rare().content_text}};
    }
    std::vector<GeneratedPart> parts;
    const auto& quotes = style.rare_inherited().quotes;
    // Depths beyond the last pair repeat it: with two pairs, depth 2 uses the second again.
    // Callers must check that `quotes` is not empty, as back() needs an element.
    auto pair_at = [&](std::uint32_t depth) -> const std::pair<std::string, std::string>& {
        return depth < quotes.size() ? quotes[depth] : quotes.back();
    };
    for (const ContentItem& item : *style.rare().content_items) {
        switch (item.kind) {
            case ContentItem::Kind::Literal:
            case ContentItem::Kind::Attr:  // already replaced by the attribute's text
                append_text(parts, item.text);
                break;
            case ContentItem::Kind::Url:
                parts.push_back({GeneratedPart::Kind::Image, item.text});
                break;
            case ContentItem::Kind::Leader:
                parts.push_back({GeneratedPart::Kind::Leader, item.text});
                break;
            case ContentItem::Kind::Counter:
                append_text(parts, format_counter_text(item.style, state.counters.value(item.name)));
                break;
            case ContentItem::Kind::Counters: {
                std::string joined;
                const std::vector<std::int32_t> values = state.counters.stack(item.name);
                // Joins the values of all nested counters of that name in stack order: 1, 2 and 3
                // with the separator "." give "1.2.3" in decimal. No counter of that name gives an
                // empty string and so no part.
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (i > 0) joined += item.separator;
                    joined += format_counter_text(item.style, values[i]);
                }
                append_text(parts, joined);
                break;
            }
            case ContentItem::Kind::TargetText: {
                const std::string_view id = fragment_of(item.text);
                // A URL without a fragment and an id without a recorded text both add nothing, and
                // the rest of the content goes on.
                if (id.empty()) break;
                const auto found = state.target_texts->find(std::string(id));
                if (found != state.target_texts->end()) append_text(parts, found->second);
                break;
            }
            case ContentItem::Kind::TargetCounter: {
                // The 0 stands whenever no page is found, so a number is still printed for an
                // unresolved target.
                std::int32_t value = 0;
                if (core::ascii_iequals(item.name, "page")) {
                    const std::string_view id = fragment_of(item.text);
                    if (!id.empty()) {
                        // The exact id is tried first and the lower-cased one second: "#Intro"
                        // looks for "Intro", then "intro".
                        auto found = state.target_pages->find(std::string(id));
                        // Owner ids are recorded lower-cased.
                        if (found == state.target_pages->end())
                            found = state.target_pages->find(html_dom::ascii_lower(id));
                        if (found != state.target_pages->end()) value = found->second < 0 ? 0 : found->second;
                    }
                }
                append_text(parts, format_counter_text(item.style, value));
                break;
            }
            case ContentItem::Kind::OpenQuote:
                // Opening uses the depth before raising it and closing lowers it before use, so a
                // matching pair takes both marks from the same entry: open at 0, depth 1, close
                // back at 0. The depth moves even when the style has no quotes.
                if (!quotes.empty()) append_text(parts, pair_at(state.quote_depth).first);
                // Stops at the largest value, as wrapping round to 0 would start again with the
                // outermost marks.
                if (state.quote_depth < std::numeric_limits<std::uint32_t>::max()) ++state.quote_depth;
                break;
            case ContentItem::Kind::CloseQuote:
                // A close quote with nothing open prints no mark and leaves the depth at 0, which
                // also keeps the unsigned value from wrapping.
                if (state.quote_depth > 0) {
                    --state.quote_depth;
                    if (!quotes.empty()) append_text(parts, pair_at(state.quote_depth).second);
                }
                break;
            // Moves the depth without printing, so quotes nested further in still take the right
            // pair.
            case ContentItem::Kind::NoOpenQuote:
                if (state.quote_depth < std::numeric_limits<std::uint32_t>::max()) ++state.quote_depth;
                break;
            case ContentItem::Kind::NoCloseQuote:
                if (state.quote_depth > 0) --state.quote_depth;
                break;
        }
    }
    return parts;
}

// Nothing is counted for display none or contents, as the return comes before the counters. A
// pseudo-element without content does count, because its counters are applied before the content
// is looked at. `state` keeps the changes for whatever is converted next.
std::vector<StoryItem> convert_generated_content(const ComputedStyle& style, style::PseudoElement kind,
                                                 GeneratedContentState& state,
                                                 const flowable::SharedFontRegistry& fonts,
                                                 const ReplacedContext* media, std::vector<std::string>* resets) {
    if (style.display == Display::None || style.display == Display::Contents) return {};
    apply_pseudo_counters(state.counters, style, resets);
    std::optional<std::vector<GeneratedPart>> parts = evaluate_generated_content(style, state);
    if (!parts) return {};
    // Content that evaluates to no parts stays on the all-text road, where a styled box can still
    // be drawn empty.
    bool all_text = true;
    for (const GeneratedPart& part : *parts) all_text = all_text && part.kind == GeneratedPart::Kind::Text;
    std::vector<StoryItem> items;
    const Pt bold_stroke = generated_bold_stroke(style, fonts, kind);

    if (all_text) {
        std::string joined;
        for (const GeneratedPart& part : *parts) joined += part.text;
        const std::string text = prepared_text(joined, style);
        const bool styled = has_styled_box(style, true);
        // From here on empty text implies a styled box, so the null paragraph made below never
        // reaches the branches for unstyled content.
        if (text.empty() && !styled) return {};
        if (inline_level(style.display) && !styled && !story::preserves_spaces(style.white_space)) {
            inline_text_items(text, style, fonts, bold_stroke, items);
            return items;
        }
        FlowablePtr paragraph = text.empty() ? nullptr : generated_paragraph(text, style, fonts, bold_stroke);
        if (paragraph && style.display == Display::ListItem) paragraph = generated_list_item(std::move(paragraph), style, fonts);
        // With no box around it, the paragraph becomes the item itself, and a block item has to
        // carry the flex factors directly.
        if (!styled) {
            if (inline_level(style.display)) {
                items.push_back(StoryItem::inline_item(std::move(paragraph),
                                                       resolve_inline_vertical_align(style, style.font_size)));
            } else {
                StoryItem item = StoryItem::block(std::move(paragraph));
                item.set_flex_grow(style.flex_grow);
                item.set_flex_shrink(style.flex_shrink);
                items.push_back(std::move(item));
            }
            return items;
        }
        // With empty text the list stays empty and the box is built around nothing, as for a
        // purely decorative shape.
        if (paragraph) items.push_back(StoryItem::block(std::move(paragraph)));
        return box_items(std::move(items), style);
    }

    // Mixed content: texts as inline text (or paragraphs where spaces are kept), leaders and pictures as inline
    // items between them.
    const InlineVerticalAlign align = resolve_inline_vertical_align(style, style.font_size);
    // Each text part is transformed and collapsed by itself; the spaces at its edges survive as
    // space items beside the leader or picture.
    for (const GeneratedPart& part : *parts) {
        if (part.kind == GeneratedPart::Kind::Leader) {
            items.push_back(
                StoryItem::inline_item(generated_content_leader(part.text, style, fonts, bold_stroke), align));
            continue;
        }
        if (part.kind == GeneratedPart::Kind::Image) {
            // Without a context from the caller, pictures are looked up in an empty one that holds
            // just the fonts. A picture that gives no flowable is dropped and the other parts
            // stay.
            const ReplacedContext fallback{nullptr, false, 0, fonts, nullptr};
            if (FlowablePtr image = generated_content_image(part.text, style, media ? *media : fallback))
                items.push_back(StoryItem::inline_item(std::move(image), align));
            continue;
        }
        const std::string text = prepared_text(part.text, style);
        if (text.empty()) continue;
        if (!story::preserves_spaces(style.white_space))
            inline_text_items(text, style, fonts, bold_stroke, items);
        else
            items.push_back(StoryItem::inline_item(generated_paragraph(text, style, fonts, bold_stroke),
                                                   InlineVerticalAlign::baseline()));
    }
    // Unlike all-text content, mixed content that leaves no item draws no box, even a styled one.
    if (items.empty()) return {};
    // Sizes are not asked about, since a display other than inline gets its box here whatever its
    // style says.
    if (!has_styled_box(style, false) && style.display == Display::Inline) return items;
    return box_items(std::move(items), style);
}

// The state is taken by value, so counter and quote changes made here are lost on return and the
// caller's state stays as it was. No list of created counters and no picture context are passed
// on.
std::vector<StoryItem> convert_pseudo_element(const html_dom::DomNode& element, const style::ElementStyle& style,
                                              const ElementStyler& styler, GeneratedContentState state,
                                              const flowable::SharedFontRegistry& fonts, style::PseudoElement kind) {
    const std::optional<style::ElementStyle> pseudo = styler.pseudo_style_of(element, style, kind);
    if (!pseudo) return {};
    return convert_generated_content(*pseudo->style, kind, state, fonts);
}

// Changes the caller's state, unlike the function above. Spaces are left as they are, since only
// the text transform is applied. Content made of pictures or leaders alone gives an empty string;
// none is returned when there is no pseudo-element, no content, or a display of none or contents.
std::optional<std::string> pseudo_element_text(const html_dom::DomNode& element, const style::ElementStyle& style,
                                               const ElementStyler& styler, GeneratedContentState& state,
                                               style::PseudoElement kind, std::vector<std::string>* resets) {
    const std::optional<style::ElementStyle> pseudo = styler.pseudo_style_of(element, style, kind);
    if (!pseudo) return std::nullopt;
    const ComputedStyle& s = *pseudo->style;
    if (s.display == Display::None || s.display == Display::Contents) return std::nullopt;
    apply_pseudo_counters(state.counters, s, resets);
    const std::optional<std::vector<GeneratedPart>> parts = evaluate_generated_content(s, state);
    if (!parts) return std::nullopt;
    std::string text;
    for (const GeneratedPart& part : *parts)
        if (part.kind == GeneratedPart::Kind::Text) text += part.text;
    return story::apply_text_transform(text, s.text_transform);
}

}  // namespace quirewell::story
