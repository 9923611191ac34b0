/*
 * Fills a given width with whole repetitions of a short text, lined up on a grid that starts at an
 * origin. Drawing goes through fill, which measures one copy of the text, lets leader_fill work
 * out the count, start and width in integer thousandths, and draws a second paragraph holding the
 * repeated text. The plain draw variants use their own x as the origin, while draw_in_box takes it
 * from the caller. Paragraphs are built for each call and not kept, so the methods share no
 * mutable state.
 */
#include "flowable/leader_flowable.h"

#include <limits>
#include <utility>

#include "core/result.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<LeaderFlowable>());

namespace {

// `text` repeated `count` times, no separator. A size beyond what a string can hold is an internal fault.
std::string repeat_text(std::string_view text, std::uint32_t count) {
    std::string out;
    // Dividing the limit keeps the check itself from overflowing, and the empty test comes first
    // because it guards that division.
    QW_CHECK(text.empty() || count <= out.max_size() / text.size());
    out.reserve(text.size() * count);
    for (std::uint32_t i = 0; i < count; ++i) out.append(text);
    return out;
}

}  // namespace

bool leader_uses_css_pixel_flag(const core::TextStyle& style) {
    if (!style.from_computed_style) return false;
    // Half up: floor((raw * 1000 + 2^31) / 2^32), a floor division (the raw value may be negative).
    const core::Int128 n = core::Int128(style.line_height.raw()) * 1000 + (core::Int128(1) << 31);
    const core::Int128 d = core::Int128(1) << 32;
    core::Int128 milli = n / d;
    // Integer division truncates toward zero, so a negative value with a remainder needs one less
    // to become a floor.
    if (n % d != 0 && n < 0) milli -= 1;
    // A line height of 18 pt gives 18000, a multiple of 750, so no flag; 14.4 pt gives 14400,
    // which leaves 150 and sets it.
    return milli % 750 != 0;
}

LeaderFill leader_fill(Pt x, Pt w, Pt origin, Pt repetition) {
    const std::int64_t w_m = w.thousandths();
    if (w_m <= 0) return {};
    const core::Int128 x_m = x.thousandths();
    // At least 1, since the width divides below and a text may measure zero.
    const core::Int128 u = std::max<std::int64_t>(repetition.thousandths(), 1);
    const core::Int128 d = x_m - origin.thousandths();
    const core::Int128 r = d % u;  // truncated: r has the sign of d
    // Distance forward to the next grid point. With origin 0 and u = 4000, x = 10000 gives r =
    // 2000 and p = 2000, so the start is 12000; x = -10000 gives r = -2000 and again p = 2000, so
    // the start is -8000. The outer % u turns a full step into 0 when x is already on the grid.
    const core::Int128 p = r >= 0 ? (u - r) % u : -r;
    const core::Int128 room = std::max<core::Int128>(core::Int128(w_m) - p, 0);
    const core::Int128 c = std::min<core::Int128>(room / u, std::numeric_limits<std::uint32_t>::max());
    if (c < 2) return LeaderFill{1, core::pt_from_milli(x_m), core::pt_from_milli(w_m)};
    // Continuing with x = 10000 and p = 2000: w = 21000 leaves room for c = 4, so 3 copies go at
    // 12000 in a width of 19000. With w = 9000 only one fits, and the branch above draws a single
    // copy at x, off the grid.
    return LeaderFill{std::uint32_t(c - 1), core::pt_from_milli(x_m + p), core::pt_from_milli(w_m - p)};
}

LeaderFlowable::LeaderFlowable(BreakProperties break_properties, core::TextStyle text_style, Pt paragraph_setting,
                               std::string text, std::shared_ptr<const LeaderTextLayout> text_layout)
    : break_properties_(break_properties),
      text_style_(std::move(text_style)),
      paragraph_setting_(paragraph_setting),
      text_(std::move(text)),
      text_layout_(std::move(text_layout)) {
    QW_CHECK(text_layout_ != nullptr);
}

FlowablePtr LeaderFlowable::build_paragraph(std::string text) const {
    LeaderParagraphSpec spec{std::move(text), text_style_, break_properties_, paragraph_setting_,
                             leader_uses_css_pixel_flag(text_style_)};
    FlowablePtr paragraph = text_layout_->build_paragraph(std::move(spec));
    QW_CHECK(paragraph != nullptr);
    return paragraph;
}

// Needs only the style's line height, so measuring builds no paragraph; a negative line height is
// raised to zero.
Size LeaderFlowable::wrap(Pt avail_w, Pt avail_h) const {
    return Size{Pt{}, core::pt_max(text_layout_->line_height_for_style(text_style_), Pt{})};
}

// The metrics come from a single unrepeated copy asked at zero width, so they don't depend on the
// room being filled.
OptionalPt LeaderFlowable::first_baseline(Pt avail_w) const { return build_paragraph(text_)->first_baseline(Pt{}); }
OptionalPt LeaderFlowable::inline_baseline(Pt avail_w) const { return build_paragraph(text_)->inline_baseline(Pt{}); }
OptionalPt LeaderFlowable::x_height(Pt avail_w) const { return build_paragraph(text_)->x_height(Pt{}); }
OptionalPtPair LeaderFlowable::font_ascent_descent(Pt avail_w) const {
    return build_paragraph(text_)->font_ascent_descent(Pt{});
}

void LeaderFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    fill(canvas, x, y, avail_w, avail_h, x);
}
void LeaderFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw(canvas, x, y, avail_w, avail_h);
}
void LeaderFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const {
    draw(canvas, x, y, avail_w, avail_h);
}
void LeaderFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                                  bool stretch) const {
    // Neither `extent` nor `stretch` changes the result: the fill depends on the room's width
    // alone.
    fill(canvas, x, y, avail_w, avail_h, x);
}
void LeaderFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw(canvas, x, y, avail_w, avail_h);
}
void LeaderFlowable::draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const {
    fill(canvas, x, y, avail_w, avail_h, origin);
}

void LeaderFlowable::fill(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, Pt origin) const {
    // Leaves before any paragraph is built when there is no room or nothing to repeat.
    if (w.thousandths() <= 0 || text_.empty()) return;
    const Pt repetition = [&] {
        const FlowablePtr measured = build_paragraph(text_);
        return text_layout_->text_run_width(*measured, text_);
    }();
    const LeaderFill placement = leader_fill(x, w, origin, repetition);
    if (placement.count == 0) return;
    build_paragraph(repeat_text(text_, placement.count))->draw(canvas, placement.start, y, placement.width, h);
}

}  // namespace quirewell::flowable
