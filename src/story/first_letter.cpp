/*
 * Takes the first letter out of a paragraph's text, hands it back as a drop cap, and records the
 * style of the first formatted line. Split, size and geometry all feed one DropCap: its inset
 * begins as the letter's measured advance, which the sunk or the floated branch then rewrites, so
 * the advance has to be measured before either runs. The line growth query reads that finished cap
 * and gives 0 while the paragraph has none. The two functions on first-line styles work on
 * computed styles alone and must cover the same properties.
 */
#include "story/first_letter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/text.h"
#include "font/glyph_queries.h"
#include "flowable/text_line.h"
#include "flowable/text_run.h"
#include "story/text_convert.h"

namespace quirewell::story {

using core::Pt;
using style::ComputedStyle;

namespace {

// A CSS pixel is 1/96 inch and a point 1/72 inch, so one pixel is 0.75 pt, or 750 thousandths.
constexpr Pt kCssPixel = core::pt_from_milli(750);
// Bounds the shrinking loop in sunk_letter_size: 512 steps of 0.75 pt take off at most 384 pt.
constexpr int kMaxSizeSteps = 512;

// The four ASCII ranges hold every printable sign that is not a letter, digit or space, so "+"
// joins the letter just as a quote does. The range from U+3001 leaves out U+3000, the ideographic
// space, which therefore never counts as punctuation here.
bool is_first_letter_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E) || (c >= 0x2000 && c <= 0x206F) || (c >= 0x2E00 && c <= 0x2E7F) ||
           (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF65);
}

// The colour painted behind a pseudo-element's text, unflattened when the style keeps it so.
std::optional<core::Color> background_of(const ComputedStyle& s) {
    if (s.background_alpha <= 0.0f) return std::nullopt;
    return s.background_color_specified ? s.background_color_specified : s.background;
}

// A NaN fails both comparisons and comes out as 0.
float clamped_alpha(float a) { return a > 1.0f ? 1.0f : (a > 0.0f ? a : 0.0f); }

// Converts by number, so both enums must give the same value to the same transform; a change to
// one needs the same change in the other.
flowable::TextTransform paragraph_transform(style::TextTransform t) {
    return flowable::TextTransform(std::uint8_t(t));
}

// The letter's font size for initial-letter N: its cap height spans the first line's cap height plus N − 1
// line heights, lowered by whole CSS pixels while the font's own cap height still overshoots.
Pt sunk_letter_size(const flowable::Paragraph& p, core::TextStyle letter, float lines) {
    const font::FontRegistry* fonts = p.registry();
    const Pt line_height = flowable::line_height_for_style(fonts, p.style());
    const Pt drop = core::pt_from_f32(float(lines - 1.0f) * core::pt_to_f32(line_height));
    // With a 14 pt line height, a paragraph metric of 8 pt and lines = 3, drop is 28 pt and the
    // target 36 pt.
    const Pt target = flowable::style_font_metrics(fonts, p.style()) + drop;
    const Pt metric = flowable::style_font_metrics(fonts, letter);
    // Without a positive metric there is nothing to scale by, and the division below would fail,
    // so the letter keeps its own size.
    if (metric <= Pt{}) return letter.font_size;
    // Scales in proportion: a 12 pt letter whose metric is 8 pt needs 12 x 36 / 8 = 54 pt to reach
    // a 36 pt target.
    Pt size = core::pt_from_f64(core::pt_to_f64(letter.font_size) * core::pt_to_f64(target) / core::pt_to_f64(metric));
    for (int i = 0; i < kMaxSizeSteps && size > kCssPixel; ++i) {
        // The metric is measured again at each trial size rather than assumed to scale exactly;
        // letter is a by-value copy, so the trials do not reach the caller's style.
        letter.font_size = size;
        if (flowable::style_font_metrics(fonts, letter) <= target) break;
        size = size - kCssPixel;
    }
    return core::pt_max(size, kCssPixel);
}

// A sunk cap stands with its ink on the line's start edge: its text is moved left by the first glyph's left
// bearing, and the lines beside it start one CSS pixel after its ink, rounded up to whole pixels. Without an
// outline the measured advance stays.
void sink_geometry(flowable::DropCap& cap, const font::FontRegistry* fonts) {
    if (fonts == nullptr || cap.text.empty()) return;
    const std::optional<font::SharedName> primary = flowable::primary_font_of_style(fonts, cap.style);
    if (!primary || !*primary) return;
    const core::DecodedChar first = core::decode_utf8_at(cap.text, 0);
    const std::optional<font::GlyphExtent> extent = font::char_outline(*fonts, **primary, first.code_point);
    if (!extent || extent->x_max <= extent->x_min) return;
    // A font reporting 0 units per em would otherwise make the scaling divide by zero.
    const std::int32_t units = extent->units_per_em == 0 ? 1 : extent->units_per_em;
    auto scaled = [&](std::int32_t v) { return core::pt_mul_div(cap.style.font_size, v, units); };
    const Pt left = scaled(extent->x_min);
    const Pt ink = scaled(extent->x_max) - left;
    // Integer division rounded up: 20 pt of ink gives (20000 + 749) / 750 = 27 pixels, and with
    // the extra pixel below the inset is 28 x 0.75 = 21 pt.
    const std::int64_t pixels = (ink.thousandths() + kCssPixel.thousandths() - 1) / kCssPixel.thousandths();
    cap.text_offset = -left;
    cap.inset = core::pt_from_milli(core::Int128(pixels + 1) * kCssPixel.thousandths());
}

// A first letter floated to the left: a box of the letter's advance (with its horizontal margins and padding)
// and its own line height at the paragraph's top, beside which the paragraph's lines start after it, as many
// lines as the box reaches down.
void float_letter(flowable::DropCap& cap, const ComputedStyle& letter, const flowable::Paragraph& paragraph) {
    const font::FontRegistry* fonts = paragraph.registry();
    const Pt font = letter.font_size;
    // Lengths resolve against a zero base, so a percentage adds nothing; auto and negative values
    // also count as 0. The arrays are indexed top, right, bottom, left.
    auto absolute = [&](const core::CssLength& length) {
        if (length.is<core::CssLength::Auto>()) return Pt{};
        return core::pt_max(core::resolve_length(length, Pt{}, font, letter.root_font_size), Pt{});
    };
    const Pt top = absolute(letter.margin[0]) + absolute(letter.padding[0]);
    const Pt box = flowable::line_height_for_style(fonts, cap.style);
    const Pt height = top + box + absolute(letter.padding[2]) + absolute(letter.margin[2]);
    const Pt line = flowable::line_height_for_style(fonts, paragraph.style());
    // Leaves the cap as an inline first letter; the line count below also divides by this line
    // height.
    if (!(line > Pt{}) || !(height > Pt{})) return;
    // Rounds up, so a box that only partly reaches a line still indents it: a 30 pt box over 14 pt
    // lines takes 3 lines.
    const std::int64_t lines = (height.thousandths() + line.thousandths() - 1) / line.thousandths();
    cap.line_count = std::uint32_t(std::clamp<std::int64_t>(lines, 1, 1000));
    cap.text_offset = absolute(letter.margin[3]) + absolute(letter.padding[3]);
    cap.box_left = absolute(letter.margin[3]);
    cap.box_top = absolute(letter.margin[0]);
    // Reads cap.inset while it is still the bare advance, so this must come before the inset is
    // widened below. The painted box takes in the padding but not the margins.
    cap.box_width = absolute(letter.padding[3]) + cap.inset + absolute(letter.padding[1]);
    cap.box_height = absolute(letter.padding[0]) + box + absolute(letter.padding[2]);
    cap.inset = cap.inset + cap.text_offset + absolute(letter.padding[1]) + absolute(letter.margin[1]);
    // Setting this also marks the cap as floated: first_letter_line_growth tests it, because a
    // float only one line high has the same line count as an inline letter.
    cap.float_baseline = top + flowable::baseline_in_line_box(cap.style, fonts, box);
}

}  // namespace

std::optional<FirstLetterSplit> split_first_letter(std::string_view text) {
    bool seen = false;
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const core::DecodedChar c = core::decode_utf8_at(text, i);
        // Steps at least one byte, so the loop moves on even if a decode reports length 0.
        const std::size_t next = i + std::max<std::size_t>(c.length, 1);
        // Tested before white space because U+2000 to U+206F contains spaces. For the text "A." he
        // with its quotes, the letter part is "A." with both quotes, and the plain space ends the
        // scan.
        if (seen && is_first_letter_punctuation(c.code_point)) {
            end = next;  // white space of the general punctuation block counts as punctuation after the letter
        } else if (core::is_unicode_white_space(c.code_point)) {
            // Before the letter, white space does not move end, but the letter found later does,
            // so leading spaces end up in the letter part.
            if (seen) break;
        } else if (is_first_letter_punctuation(c.code_point)) {
            end = next;
        } else if (!seen) {
            seen = true;
            end = next;
        } else {
            break;
        }
        i = next;
    }
    if (!seen) return std::nullopt;
    return FirstLetterSplit{std::string(text.substr(0, end)), std::string(text.substr(end))};
}

void apply_first_letter_and_line(flowable::Paragraph& paragraph, const ComputedStyle& style,
                                 const ComputedStyle* first_letter, const ComputedStyle* first_line) {
    const core::TextStyle& main = paragraph.content.style;
    if (first_line != nullptr) {
        const core::TextStyle line = element_text_style(*first_line);
        const std::optional<core::Color> background = background_of(*first_line);
        // Any one difference is enough to keep the style. This runs before the first-letter exits
        // below, so a paragraph with no letter to split still gets its first-line style.
        if (!(line == main) || background || first_line->text_transform != style.text_transform) {
            auto shared = flowable::CountedPtr<flowable::FirstLineStyle>::make();
            shared->style = line;
            shared->transform = paragraph_transform(first_line->text_transform);
            shared->background = background;
            shared->opacity = clamped_alpha(first_line->background_alpha);
            paragraph.content.first_line_style = std::move(shared);
            paragraph.fractional_line_height = false;
        }
    }
    if (first_letter == nullptr || paragraph.content.text.empty()) return;
    core::TextStyle letter_style = element_text_style(*first_letter);
    const std::optional<style::InitialLetterValue>& initial = first_letter->rare().initial_letter;
    const std::optional<core::Color> background = background_of(*first_letter);
    // An initial-letter value forces the split even when the letter looks just like the text,
    // since it changes size and position.
    if (!initial && letter_style == main && !background && first_letter->text_transform == style.text_transform)
        return;
    std::optional<FirstLetterSplit> split = split_first_letter(paragraph.content.text);
    if (!split) return;

    flowable::DropCap cap;
    cap.text = apply_text_transform(split->letter, first_letter->text_transform);
    cap.background = background;
    cap.opacity = clamped_alpha(first_letter->background_alpha);
    cap.line_count = 1;
    // A size that is not finite or is below 1 is ignored, and the letter stays on one line at its
    // own font size.
    if (initial && std::isfinite(initial->size) && initial->size >= 1.0f) {
        cap.line_count = std::max<std::uint32_t>(initial->sink, 1);
        letter_style.font_size = sunk_letter_size(paragraph, letter_style, initial->size);
        // The line height is pinned to the new size, so the one computed for the original font
        // size no longer applies.
        letter_style.line_height = letter_style.font_size;
        letter_style.line_height_normal = false;
    }
    cap.style = letter_style;
    const flowable::ParagraphText measured =
        paragraph.content.with_text_and_style(std::string(), letter_style, false);
    cap.inset = flowable::text_run_width(measured, cap.text);
    // An initial letter with a sink of 1 stands on the first line and keeps its measured advance
    // as inset.
    if (cap.line_count > 1) sink_geometry(cap, paragraph.registry());
    // Without an initial-letter value line_count is still 1 here, so float_letter never meets an
    // inset already changed by sink_geometry.
    if (!initial && first_letter->float_ == 1 && main.writing_mode == core::WritingMode::HorizontalTb)
        float_letter(cap, *first_letter, paragraph);
    paragraph.content.text = std::move(split->rest);
    // Caches measured for the whole text must not answer for the rest.
    paragraph.content.width_cache.renew();
    paragraph.content.line_cache.renew();
    paragraph.set_drop_cap(std::move(cap));
}

style::ComputedStyle first_line_text_style(const ComputedStyle& own, const ComputedStyle& block,
                                           const ComputedStyle& line) {
    ComputedStyle out = own;
    // Inheritance is judged by equal values. Colour and its translucent form are compared and
    // replaced as a pair, and decoration and emphasis colours follow only where they stand for the
    // current colour.
    if (own.color == block.color && own.color_translucent == block.color_translucent) {
        out.color = line.color;
        out.color_translucent = line.color_translucent;
        if (out.text_decoration_color_is_current) out.text_decoration_color = line.color;
        if (out.text_emphasis_color_is_current) out.text_emphasis_color = line.color;
    }
    // With a 12 pt block and a 16 pt first line, a 12 pt span becomes 16 pt while a 10 pt span
    // stays at 10 pt.
    if (own.font_size == block.font_size) out.font_size = line.font_size;
    if (own.font_weight == block.font_weight) out.font_weight = line.font_weight;
    if (own.font_style == block.font_style) out.font_style = line.font_style;
    // Family list, name and resolution cache move together, so the cache stays with the fonts it
    // came with.
    if (own.font_families == block.font_families && own.font_name == block.font_name) {
        out.font_families = line.font_families;
        out.font_name = line.font_name;
        out.font_resolution_cache = line.font_resolution_cache;
    }
    if (own.font_small_caps == block.font_small_caps) out.font_small_caps = line.font_small_caps;
    if (own.text_transform == block.text_transform) out.text_transform = line.text_transform;
    if (own.letter_spacing == block.letter_spacing) out.letter_spacing = line.letter_spacing;
    if (own.word_spacing == block.word_spacing) out.word_spacing = line.word_spacing;
    return out;
}

bool first_line_restyles(const ComputedStyle& block, const ComputedStyle& line) {
    // Compares each property that first_line_text_style tests; one added there must be added here
    // too, or a rule setting only that property would be reported as changing nothing.
    return !(block.color == line.color && block.color_translucent == line.color_translucent &&
             block.font_size == line.font_size && block.font_weight == line.font_weight &&
             block.font_style == line.font_style && block.font_families == line.font_families &&
             block.font_name == line.font_name && block.font_small_caps == line.font_small_caps &&
             block.text_transform == line.text_transform && block.letter_spacing == line.letter_spacing &&
             block.word_spacing == line.word_spacing);
}

Pt first_letter_line_growth(const flowable::Paragraph& paragraph) {
    const flowable::DropCap* cap = paragraph.drop_cap();
    if (cap == nullptr || cap->line_count != 1 || cap->float_baseline) return Pt{};
    const font::FontRegistry* fonts = paragraph.registry();
    // The top of a box whose line height is centred on its ascent and descent, above the baseline.
    auto top = [&](const core::TextStyle& style) {
        const auto [ascent, descent] = flowable::paragraph_line_metrics(style, fonts);
        const Pt line = flowable::line_height_for_style(fonts, style);
        return core::pt_mul_div(ascent - descent + line, 1, 2);
    };
    // A letter whose top is 20 pt above the baseline raises a line whose own top is 10 pt by 10
    // pt; a smaller letter gives 0, never a negative growth.
    return core::pt_max(Pt{}, top(cap->style) - top(flowable::paragraph_metric_style(paragraph)));
}

}  // namespace quirewell::story
