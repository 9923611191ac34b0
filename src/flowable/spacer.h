#pragma once

// Spacer: an empty block of fixed height. It takes the whole available width and only its height is its own;
// it draws nothing and cannot be split. An empty list-item body is a Spacer of height 0; flex and grid
// splitting recognise spacers with is_spacer.

#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class Spacer final : public FlowableKind<Spacer> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::Spacer";

    Spacer() = default;
    Spacer(Pt height, BreakProperties break_properties) : break_properties_(break_properties), height_(height) {}

    Pt height() const { return height_; }

    // (avail_w, max(0, height)) whatever the available width is.
    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    // Present, 0.
    OptionalPt natural_width() const override { return Pt{}; }
    OptionalPt min_content_width(Pt containing_w) const override { return Pt{}; }
    OptionalPt max_content_width(Pt containing_w) const override { return Pt{}; }
    BreakProperties break_properties() const override { return break_properties_; }
    // In a grid row cut between frames (an empty cell): itself on this side, an empty spacer on the other. It is
    // no cut of its own, so a row whose other cells cannot be cut still moves whole.
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    bool is_spacer() const override { return true; }

private:
    BreakProperties break_properties_;
    Pt height_;
};

}  // namespace quirewell::flowable
