#pragma once

// FootnoteCallFlowable stands in the text flow where a footnote is called: it wraps the call's own inline content
// and carries the footnote's record. Size, intrinsic widths, baselines, font metrics and break properties are the
// content's; painting is the content's plain draw shifted down by the call offset (a negative offset raises it),
// and the kind answers the footnotes question with its own record. With FootnoteContinuationFlowable it is the
// only source of footnote records; containers and inline contexts collect their children's.

#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class FootnoteCallFlowable final : public FlowableKind<FootnoteCallFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::FootnoteCallFlowable";

    // `inner` and the entry's body must not be null.
    FootnoteCallFlowable(FootnoteEntry entry, FlowablePtr inner, Pt call_offset);

    const FootnoteEntry& entry() const { return entry_; }
    const Flowable& inner() const { return *inner_; }
    Pt call_offset() const { return call_offset_; }

    // The content's wrap; the offset never changes the size.
    Size wrap(Pt avail_w, Pt avail_h) const override { return inner_->wrap(avail_w, avail_h); }
    Size wrap_item(Pt avail_w, Pt avail_h) const override { return inner_->wrap(avail_w, avail_h); }
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override {
        return inner_->wrap(avail_w, avail_h);
    }
    // One deep copy of the record, new on every call.
    FootnoteList footnotes() const override;

    // The content's own answers, unshifted.
    OptionalPt natural_width() const override { return inner_->natural_width(); }
    OptionalPt min_content_width(Pt containing_w) const override { return inner_->min_content_width(containing_w); }
    OptionalPt max_content_width(Pt containing_w) const override { return inner_->max_content_width(containing_w); }
    OptionalPt first_baseline(Pt avail_w) const override { return inner_->first_baseline(avail_w); }
    OptionalPt last_baseline(Pt avail_w) const override { return inner_->last_baseline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override { return inner_->inline_baseline(avail_w); }
    OptionalPt x_height(Pt avail_w) const override { return inner_->x_height(avail_w); }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override { return inner_->font_ascent_descent(avail_w); }
    OptionalPt max_unbreakable_width(Pt containing_w) const override {
        return inner_->max_unbreakable_width(containing_w);
    }
    BreakProperties break_properties() const override { return inner_->break_properties(); }

    // The content's plain draw at (x, y + call offset); every variant ends there, never in the content's variant.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

private:
    FootnoteEntry entry_;
    FlowableBox inner_;
    Pt call_offset_;
};

}  // namespace quirewell::flowable
