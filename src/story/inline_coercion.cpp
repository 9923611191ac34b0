#include "story/inline_coercion.h"

#include <memory>
#include <utility>

#include "story/text_convert.h"
#include "flowable/float_anchor.h"
#include "flowable/css_line_box.h"
#include "flowable/inline_word.h"
#include "flowable/kind_cast.h"
#include "flowable/paragraph.h"
#include "flowable/text_run.h"

namespace quirewell::story {

using core::Pt;
using flowable::InlineVerticalAlign;
using story::StoryItem;

namespace {

constexpr std::int64_t kCssPixelMilli = 750;

// Thousandths of a point, halves rounded up. A Pt holds 2^-32 pt steps, so no value lies exactly halfway between
// two thousandths and rounding halves away from zero gives the same result.
std::int64_t milli_half_up(Pt v) { return core::pt_to_milli(v); }

}  // namespace

LineBoxFlags line_box_flags(const std::vector<StoryItem>& items, const InlineCoercion& context) {
    LineBoxFlags flags;
    if (!context.use_line_boxes) return flags;
    for (const StoryItem& item : items) {
        if (item.form != StoryItem::Form::Inline || item.align.kind != InlineVerticalAlign::Kind::BaselineShift)
            continue;
        if (!(item.align.shift < Pt{})) continue;
        const std::int64_t magnitude = core::pt_to_milli(Pt{} - item.align.shift);
        if (magnitude % kCssPixelMilli != 0) {
            flags.fractional_negative_shift = true;
            break;
        }
    }
    if (flags.fractional_negative_shift) return flags;
    const core::TextStyle ts = text_style_from_computed(*context.style);
    const Pt lh = ts.line_height;
    const Pt bl = flowable::baseline_in_line_box(ts, context.fonts.get(), lh);
    const std::int64_t m = milli_half_up(bl);
    if (m >= 1) {
        const Pt d = bl - core::pt_from_milli(kCssPixelMilli * (m / kCssPixelMilli));
        if (lh == ts.font_size) {
            flags.baseline_nudge = d >= core::pt_from_milli(375);
        } else {
            flags.baseline_nudge = d >= core::pt_from_milli(500) && d < core::pt_from_milli(563);
        }
    }
    if (!flags.baseline_nudge && milli_half_up(lh) % kCssPixelMilli != 0) {
        for (const StoryItem& item : items) {
            if (item.form == StoryItem::Form::Inline && item.align.kind == InlineVerticalAlign::Kind::Bottom) {
                flags.baseline_nudge = true;
                break;
            }
        }
    }
    return flags;
}

namespace {

// The empty paragraph of a line: the element's text style and white-space flags, one line.
flowable::Paragraph empty_line_paragraph(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts) {
    flowable::Paragraph paragraph = flowable::Paragraph(std::string()).set_font_registry(fonts);
    paragraph.content.style = element_text_style(style);
    paragraph.fractional_line_height = core::pt_to_milli(paragraph.content.style->line_height) % kCssPixelMilli != 0;
    paragraph.content.preserve_spaces = preserves_spaces(style.white_space);
    paragraph.content.break_spaces = style.white_space == style::WhiteSpace::BreakSpaces;
    paragraph.content.no_wrap = true;
    share_text_style(paragraph.content.style);
    return paragraph;
}

// An empty line as a compact word of a text of its own (every line of mixed content has one): what the paragraph
// and its line box would answer, without a paragraph record per line.
StoryItem compact_line_item(const flowable::Paragraph& paragraph, bool line_box, bool round_to_nearest,
                            bool passthrough) {
    // The empty lines of one style share one run: none of them is drawn together with another.
    flowable::SharedInlineWord& shared = flowable::shared_word_paragraph(paragraph);
    if (!shared.empty) shared.empty = flowable::make_inline_word_run(shared.word, nullptr, nullptr, {});
    auto word = std::make_unique<flowable::InlineWordFlowable>(flowable::InlineWordFlowable::word(shared.empty, 0, 0));
    if (line_box) word->set_line_box(round_to_nearest, passthrough, true);
    return StoryItem::inline_item(std::move(word), InlineVerticalAlign::baseline());
}

}  // namespace

StoryItem make_empty_line_item(const style::ComputedStyle& style, const flowable::SharedFontRegistry& fonts,
                               bool line_box, bool round_to_nearest, bool passthrough) {
    flowable::FlowablePtr content = std::make_unique<flowable::Paragraph>(empty_line_paragraph(style, fonts));
    if (line_box) {
        content = std::make_unique<flowable::CssLineBoxFlowable>(std::move(content), round_to_nearest, passthrough,
                                                                 true);
    }
    return StoryItem::inline_item(std::move(content), InlineVerticalAlign::baseline());
}

StoryItem make_strut_item(const InlineCoercion& context, const LineBoxFlags& flags) {
    return compact_line_item(empty_line_paragraph(*context.style, context.fonts), context.use_line_boxes,
                             flags.baseline_nudge, flags.fractional_negative_shift);
}

namespace {

// The strut after a forced break: the line it opens is not the block's first line, so it takes the text-indent
// of later lines (none, or all of it for a hanging indent) and not the first line's.
StoryItem make_strut_after_break(const InlineCoercion& context, const LineBoxFlags& flags) {
    flowable::Paragraph paragraph = empty_line_paragraph(*context.style, context.fonts);
    paragraph.content.continuation = true;
    return compact_line_item(paragraph, context.use_line_boxes, flags.baseline_nudge,
                             flags.fractional_negative_shift);
}

}  // namespace

void coerce_inline_item(std::vector<StoryItem>& out, std::vector<StoryItem> items, const InlineCoercion& context,
                        const style::ComputedStyle* first_line) {
    const LineBoxFlags flags = line_box_flags(items, context);
    out.reserve(out.size() + 2 * items.size() + 1);
    out.push_back(make_strut_item(context, flags));
    // A negative text-indent pulls the first line out to the start: the strut, which takes a positive indent as
    // its own width, cannot be narrower than nothing, so it leads the line with the indent as a negative edge.
    // (An indent in percentages of the block's width is left to the line: the width is not known here.)
    const style::ComputedStyle& block = *context.style;
    if (!block.text_indent_hanging) {
        const Pt indent = core::resolve_length(block.text_indent, Pt{}, block.font_size, block.root_font_size);
        const Pt at_other_width =
            core::resolve_length(block.text_indent, Pt::from_int(1000), block.font_size, block.root_font_size);
        if (indent < Pt{} && indent == at_other_width) out.back().boxes.edit().lead = indent;
    }
    if (first_line != nullptr) {
        InlineCoercion on_first_line = context;
        on_first_line.style = first_line;
        set_first_line_form(out.back(), make_strut_item(on_first_line, flags).flowable);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        StoryItem item = std::move(items[i]);
        // A compact word of inline text (nearly every item) is never a forced break, a leader or a float's marker.
        const bool word = flowable::kind_cast<flowable::InlineWordFlowable>(item.flowable.get()) != nullptr;
        const bool forced_break = !word && item.flowable->forced_break_line_height().has_value();
        if (item.form == StoryItem::Form::Block) {
            item.form = StoryItem::Form::Inline;
            item.align = context.key;
        }
        // A leader stays bare: the line gives it the room it fills only when it sees a leader. So does a float's
        // marker: the line keeps where it falls and nothing else of it.
        if (forced_break || !context.use_line_boxes ||
            (!word && (item.flowable->is_leader() ||
                       flowable::kind_cast<flowable::FloatAnchorFlowable>(item.flowable.get())))) {
            out.push_back(std::move(item));
            if (forced_break && i + 1 < items.size()) out.push_back(make_strut_after_break(context, flags));
            continue;
        }
        // A compact word of inline text carries its line box; its first-line form takes the same one.
        const auto in_line_box = [&](FlowablePtr& flowable) {
            if (auto* word = flowable::kind_cast<flowable::InlineWordFlowable>(flowable.get());
                word != nullptr && !word->has_line_box()) {
                word->set_line_box(flags.baseline_nudge, flags.fractional_negative_shift, true);
            } else {
                flowable = std::make_unique<flowable::CssLineBoxFlowable>(
                    std::move(flowable), flags.baseline_nudge, flags.fractional_negative_shift, true);
            }
        };
        in_line_box(item.flowable);
        if (FlowablePtr form = take_first_line_form(item)) {
            in_line_box(form);
            set_first_line_form(item, std::move(form));
        }
        out.push_back(std::move(item));
    }
}

}  // namespace quirewell::story
