#pragma once

// Children for the block container tests: a box of a fixed size whose every answer the container asks about can
// be chosen (margins, clearance, float side, out-of-flow, break record, intrinsic widths, split point, footnotes,
// stacking order). Its draw records Meta {name, "x y w h"} in thousandths, and every wrap is counted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "flowable/container_flowable.h"
#include "fake_flowables.h"

namespace quirewell::flowable::testing {

class StubChild final : public FlowableKind<StubChild> {
public:
    static constexpr std::string_view kTypeName = "test::StubChild";

    std::string name = "child";
    Size size;
    OptionalPtPair extents;                       // box_extents
    std::uint8_t clear = kNoClearance;            // clear_side
    std::optional<std::uint8_t> float_side;       // float_placement side; size is the float's size
    bool out_of_flow = false;
    bool positioned = false;
    std::int32_t z = 0;
    BreakProperties breaks;
    OptionalPt min_content;
    OptionalPt max_content;
    OptionalPt natural;                           // natural_width
    OptionalPt baseline;                          // first_baseline and last_baseline, from the outer top
    std::shared_ptr<int> widths_asked = std::make_shared<int>(0);  // intrinsic width calls, shared with clones
    OptionalPt split_at;                          // splits into (split_at, rest) when avail_h >= split_at
    OptionalPt narrow_width;                      // at a narrower available width, wrap answers 5 pt taller
    bool monolithic = false;
    bool running_marker = false;                  // is_running_element_marker
    bool fits_fixed = false;                      // content_fits_fixed_height
    bool caption = false;
    bool fixed_position = false;
    bool bottom_anchored = false;
    bool percent_height = false;
    bool forces_after = false;                    // forces_break_after, with break_after left auto
    FootnoteList notes;
    OptionalPt cut_before_note;                   // without_footnotes answers (cut_before_note, rest), no notes first
    std::shared_ptr<int> wraps = std::make_shared<int>(0);  // shared with clones
    std::shared_ptr<int> extents_asked = std::make_shared<int>(0);  // box_extents calls, shared with clones

    static std::unique_ptr<StubChild> make(std::string name, Pt height, Pt width = pts(50)) {
        auto c = std::make_unique<StubChild>();
        c->name = std::move(name);
        c->size = Size{width, height};
        return c;
    }

    Size wrap(Pt avail_w, Pt avail_h) const override {
        ++*wraps;
        if (narrow_width && avail_w < *narrow_width) return Size{size.width, size.height + pts(5)};
        return size;
    }
    SplitResult split(Pt avail_w, Pt avail_h) const override {
        if (!split_at || avail_h < *split_at) return std::nullopt;
        auto first = std::make_unique<StubChild>(*this);
        first->size.height = *split_at;
        first->split_at.reset();
        first->name = name + ".1";
        first->notes.clear();
        auto rest = std::make_unique<StubChild>(*this);
        rest->size.height = size.height - *split_at;
        rest->split_at.reset();
        rest->name = name + ".2";
        rest->notes.clear();
        return SplitParts{std::move(first), std::move(rest)};
    }
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override {
        canvas.meta(name, draw_record(x, y, avail_w, avail_h));
    }
    OptionalPtPair box_extents(Pt) const override {
        ++*extents_asked;
        return extents;
    }
    std::uint8_t clear_side() const override { return clear; }
    OptionalFloatPlacement float_placement(Pt, Pt) const override {
        if (!float_side) return std::nullopt;
        return FloatPlacement{*float_side, size};
    }
    bool is_out_of_flow() const override { return out_of_flow || float_side.has_value(); }
    bool is_positioned() const override { return positioned; }
    std::int32_t z_index() const override { return z; }
    BreakProperties break_properties() const override { return breaks; }
    OptionalPt min_content_width(Pt) const override {
        ++*widths_asked;
        return min_content;
    }
    OptionalPt max_content_width(Pt) const override {
        ++*widths_asked;
        return max_content;
    }
    OptionalPt first_baseline(Pt) const override { return baseline; }
    OptionalPt last_baseline(Pt) const override { return baseline; }
    OptionalPt natural_width() const override {
        ++*widths_asked;
        return natural;
    }
    bool is_monolithic() const override { return monolithic; }
    bool is_running_element_marker() const override { return running_marker; }
    bool content_fits_fixed_height(Pt, Pt) const override { return fits_fixed; }
    bool is_caption() const override { return caption; }
    bool is_fixed_position() const override { return fixed_position; }
    bool is_bottom_anchored() const override { return bottom_anchored; }
    bool has_percent_height() const override { return percent_height; }
    bool forces_break_after() const override { return forces_after; }
    FootnoteList footnotes() const override { return notes; }
    SplitResult without_footnotes(Pt) const override {
        if (!cut_before_note) return std::nullopt;
        auto first = std::make_unique<StubChild>(*this);
        first->size.height = *cut_before_note;
        first->cut_before_note.reset();
        first->split_at.reset();
        first->name = name + ".1";
        first->notes.clear();
        auto rest = std::make_unique<StubChild>(*this);
        rest->size.height = size.height - *cut_before_note;
        rest->cut_before_note.reset();
        rest->split_at.reset();
        rest->name = name + ".2";
        return SplitParts{std::move(first), std::move(rest)};
    }
};

inline std::unique_ptr<StubChild> stub(std::string name, double height) {
    return StubChild::make(std::move(name), pts(height));
}

inline std::vector<FlowablePtr> kids(std::vector<std::unique_ptr<StubChild>> children) {
    std::vector<FlowablePtr> out;
    for (auto& c : children) out.push_back(std::move(c));
    return out;
}

// A container with the given children and 12 pt em and rem bases.
inline ContainerFlowable container(std::vector<FlowablePtr> children = {}) {
    return ContainerFlowable(std::move(children), pts(12), pts(12));
}

inline CssLength abs_len(double points) { return CssLength::absolute(pts(points)); }
inline std::array<CssLength, 4> sides(double t, double r, double b, double l) {
    return {abs_len(t), abs_len(r), abs_len(b), abs_len(l)};
}
inline std::array<CssLength, 4> all_sides(double v) { return sides(v, v, v, v); }

inline std::int64_t ms(Pt v) { return v.thousandths(); }

inline BreakProperties breaks_of(BreakCode before, BreakCode after, std::optional<std::uint64_t> page = std::nullopt) {
    BreakProperties p;
    p.break_before = before;
    p.break_after = after;
    p.page = page;
    return p;
}

}  // namespace quirewell::flowable::testing

namespace quirewell::flowable::testing {

// The Meta lines of the children's draws (the container's own geometry markers left out).
inline std::vector<std::string> drawn_children(const Canvas& canvas) {
    std::vector<std::string> lines = meta_lines(canvas);
    std::erase_if(lines, [](const std::string& l) { return l.rfind("__qw_", 0) == 0; });
    return lines;
}

}  // namespace quirewell::flowable::testing
