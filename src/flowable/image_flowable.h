#pragma once

// ImageFlowable: a raster image in a box whose size element conversion has already settled (an img element, a
// list-marker image, an image in generated content, the raster fallback of an SVG). Nothing is decoded here:
// the image is named by its source text and decoded when the page content is written. The kind is replaced and
// monolithic; when a frame is shorter than the image its split cuts a visible band off the top and keeps the
// rest, each fragment drawing the whole image shifted up and clipped to its own box.

#include <optional>
#include <string>
#include <string_view>

#include "core/image_asset.h"
#include "core/paint_records.h"
#include "core/text_style.h"
#include "flowable/flowable_kind.h"
#include "flowable/replaced_media.h"

namespace quirewell::flowable {

// The size a replaced box takes: with `follows_container`, each available length strictly between 0 and
// 1,000,000,000 pt, else the stored one; without, the stored size whatever is available.
Size replaced_box_size(bool follows_container, Pt width, Pt height, Pt avail_w, Pt avail_h);

// The CSS-pixel grid position of a length: rounded to thousandths, then to the nearest multiple of 0.75 pt,
// halves away from zero.
Pt snap_to_css_pixel_grid(Pt value);

// The fields shared by the two replaced kinds and their split: the box, the fragment state and the fit.
struct ReplacedBox {
    std::optional<Size> intrinsic_size;  // natural size in points; read only by the fit
    std::optional<Size> full_size;       // the whole box when this is a fragment of a split
    BreakProperties breaks;  // the element's fragmentation properties
    ObjectPosition object_position;
    Pt width;
    Pt height;
    Pt source_offset;  // how much of the whole box earlier fragments showed
    Pt font_size = Pt::from_int(12);
    Pt root_font_size = Pt::from_int(12);
    std::optional<core::SharedText> role;  // absent: untagged
    std::optional<std::string> alt;
    bool follows_container = false;
    bool visible = true;
    bool no_smoothing = false;
    ObjectFit object_fit = ObjectFit::Fill;
    core::BlendMode blend_mode = core::BlendMode::Normal;

    bool is_fragment() const { return full_size.has_value(); }
    // Stores `new_role` as a new shared text (the old one is dropped); the drawing is tagged with it.
    void set_structure_role(std::string_view new_role) { role = core::SharedText(std::string(new_role)); }
    // The (first, rest) boxes of a split at `avail_h`, or nothing when the box does not split there.
    std::optional<std::pair<ReplacedBox, ReplacedBox>> split_at(Pt avail_w, Pt avail_h) const;
    // A copy laid out at (w, h): not following its container, not a fragment.
    ReplacedBox scaled(Pt w, Pt h) const;
};

class ImageFlowable final : public FlowableKind<ImageFlowable>, public ReplacedBox {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ImageFlowable";

    // The registered image's id, or the reference as written when it resolved to nothing at story time.
    core::SharedText resource_id;
    core::ImageHandle image;  // the registered image; null: drawn by resource_id
    bool snap_to_css_pixel = false;
    std::optional<core::PaintFilterSpec> filter;  // absent for none and for the identity filter

    // Stores `spec` unless it is absent or the identity filter.
    void set_paint_filter(std::optional<core::PaintFilterSpec> spec);

    Size wrap(Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    // Records the image (tag, blend mode, clip to the box where the fit needs it, DrawImage with a source clip
    // where only part of the image shows); under a filter, a form of the unfiltered image drawn through it.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    FlowablePtr scaled_to_fit(Pt w, Pt h) const override;
    OptionalPt natural_width() const override { return width; }
    OptionalPt min_content_width(Pt) const override { return width; }
    OptionalPt max_content_width(Pt) const override { return width; }
    bool contains_replaced() const override { return true; }
    bool is_replaced() const override { return true; }
    bool is_monolithic() const override { return true; }
    BreakProperties break_properties() const override { return breaks; }

private:
    void draw_filtered(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const;
};

// Whether `spec` changes nothing: every factor within 1e-6 of its neutral value, no blur, no shadows, no
// operations.
bool is_identity_filter(const core::PaintFilterSpec& spec);

}  // namespace quirewell::flowable
