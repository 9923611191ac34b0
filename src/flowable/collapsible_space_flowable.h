#pragma once

// CollapsibleSpaceFlowable: a white-space run of inline layout with fixed metrics, filled by the converter from
// the text style of the space. It always takes its own width and height, paints nothing, and leaves one
// "qw.reading.text" marker holding a single space, so the space reaches extracted reading text.

#include <memory>
#include <string_view>
#include <utility>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

// The seven lengths of a collapsible space.
struct CollapsibleSpaceMetrics {
    Pt font_ascent;
    Pt font_descent;
    Pt width;
    Pt height;
    Pt baseline;
    Pt inline_baseline;
    Pt x_height;
    friend bool operator==(const CollapsibleSpaceMetrics&, const CollapsibleSpaceMetrics&) = default;
};


class CollapsibleSpaceFlowable final : public FlowableKind<CollapsibleSpaceFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::CollapsibleSpaceFlowable";

    explicit CollapsibleSpaceFlowable(const CollapsibleSpaceMetrics& metrics)
        : metrics_(std::make_shared<const CollapsibleSpaceMetrics>(metrics)) {}
    // Shares `metrics` (never null) with the other spaces of one text, which all measure alike.
    explicit CollapsibleSpaceFlowable(std::shared_ptr<const CollapsibleSpaceMetrics> metrics)
        : metrics_(std::move(metrics)) {}
    const CollapsibleSpaceMetrics& metrics() const { return *metrics_; }

    // (width, height); the available sizes are ignored.
    Size wrap(Pt avail_w, Pt avail_h) const override { return Size{metrics_->width, metrics_->height}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt natural_width() const override { return metrics_->width; }
    OptionalPt min_content_width(Pt containing_w) const override { return metrics_->width; }
    OptionalPt max_content_width(Pt containing_w) const override { return metrics_->width; }
    OptionalPt first_baseline(Pt avail_w) const override { return metrics_->baseline; }
    OptionalPt last_baseline(Pt avail_w) const override { return metrics_->baseline; }
    OptionalPt inline_baseline(Pt avail_w) const override { return metrics_->inline_baseline; }
    OptionalPt x_height(Pt avail_w) const override { return metrics_->x_height; }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override {
        return PtPair{metrics_->font_ascent, metrics_->font_descent};
    }
    bool is_collapsible_space() const override { return true; }

    // Every draw variant records Meta {"qw.reading.text", " "}; position and size are ignored.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

private:
    // Shared and never changed: a text has a space between every two words, each an item of its own.
    std::shared_ptr<const CollapsibleSpaceMetrics> metrics_;
};

}  // namespace quirewell::flowable
