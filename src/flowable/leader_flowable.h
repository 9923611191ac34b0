#pragma once

// LeaderFlowable: a leader of generated content, a short text repeated to fill the room an inline formatting
// context leaves for it. The context decides the room; the leader decides how many whole repetitions to draw and
// where the first one starts, so that the repetitions of all leaders measured from the same origin line up
// across lines. It asks for no width of its own and keeps no layout cache: every operation builds a fresh leader
// paragraph, asks it, and drops it.
//
// The paragraph comes from the text kind through LeaderTextLayout, which also holds the font registry the
// paragraph shares; the leader itself knows nothing of fonts or line breaking.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text_style.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

// Everything a leader paragraph is built from: the text (the leader text or its repetition), a copy of the
// leader's text style and break properties, the leader's paragraph setting (a length the paragraph kind takes
// over unchanged) and the CSS-pixel flag (leader_uses_css_pixel_flag).
struct LeaderParagraphSpec {
    std::string text;
    core::TextStyle text_style;
    BreakProperties break_properties;
    Pt paragraph_setting;
    bool css_pixel = false;
};

// The text layout a leader renders through, shared by reference count between a leader and its copies. The
// paragraph kind implements it over its font registry; it must be safe to call from any thread that lays out.
class LeaderTextLayout {
public:
    virtual ~LeaderTextLayout() = default;
    // A new Paragraph marked as a leader paragraph (its two leader switches on), sharing the registry.
    virtual FlowablePtr build_paragraph(LeaderParagraphSpec spec) const = 0;
    // The width of `text` in the paragraph's style (text_run_width: width cache, font fallback, letter-spacing).
    virtual Pt text_run_width(const Flowable& paragraph, std::string_view text) const = 0;
    // The used line height of a style as the paragraph kind computes it (1.2 x the font size without a registry).
    virtual Pt line_height_for_style(const core::TextStyle& style) const = 0;
};

// Whether a leader paragraph gets the CSS-pixel flag: its style came from CSS and its line height, in thousandths
// of a point rounded half up, is not a whole number of CSS pixels (750 thousandths).
bool leader_uses_css_pixel_flag(const core::TextStyle& style);

// Where a fill draws its repetitions: `count` copies of the text from `start` in `width`; count 0 draws nothing.
struct LeaderFill {
    std::uint32_t count = 0;
    Pt start;
    Pt width;
    friend bool operator==(const LeaderFill&, const LeaderFill&) = default;
};

// The fill of a room (x, w) with repetitions of width `repetition` aligned to `origin`, computed in whole
// thousandths of a point: the phase p is the distance from x forward to the next origin + k * u (u the
// repetition width, at least 0.001 pt); c = floor(max(0, w - p) / u), capped at the largest 32-bit value. Below
// two fitting repetitions one is drawn at x in w; otherwise c - 1 are drawn at x + p in w - p. Nothing for w <= 0.
LeaderFill leader_fill(Pt x, Pt w, Pt origin, Pt repetition);

class LeaderFlowable final : public FlowableKind<LeaderFlowable> {
public:
    static constexpr std::string_view kTypeName = "leader";

    // `text_layout` must not be null.
    LeaderFlowable(BreakProperties break_properties, core::TextStyle text_style, Pt paragraph_setting,
                   std::string text, std::shared_ptr<const LeaderTextLayout> text_layout);

    const std::string& text() const { return text_; }
    const core::TextStyle& text_style() const { return text_style_; }
    Pt paragraph_setting() const { return paragraph_setting_; }
    const std::shared_ptr<const LeaderTextLayout>& text_layout() const { return text_layout_; }

    // The leader paragraph whose text is `text`, with the leader's style, break properties and setting.
    FlowablePtr build_paragraph(std::string text) const;

    bool is_leader() const override { return true; }
    // (0, max(0, line height)) for any available size.
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt natural_width() const override { return Pt{}; }
    OptionalPt min_content_width(Pt containing_w) const override { return Pt{}; }
    OptionalPt max_content_width(Pt containing_w) const override { return Pt{}; }
    // The leader paragraph's own answers; the width is not passed on.
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override { return first_baseline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override;
    OptionalPt x_height(Pt avail_w) const override;
    OptionalPtPair font_ascent_descent(Pt avail_w) const override;
    BreakProperties break_properties() const override { return break_properties_; }

    // The fill with origin = x.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // The fill aligned to `origin`: inline formatting contexts pass the x at which they are drawn, so all their
    // leaders share one grid of repetitions.
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override;

private:
    void fill(Canvas& canvas, Pt x, Pt y, Pt w, Pt h, Pt origin) const;

    BreakProperties break_properties_;
    core::TextStyle text_style_;
    Pt paragraph_setting_;
    std::string text_;
    std::shared_ptr<const LeaderTextLayout> text_layout_;
};

}  // namespace quirewell::flowable
