/*
 * Sizes, cuts and draws an image box. A cut gives both parts the size of the whole box and moves
 * the rest's offset into the picture on; drawing then places the picture in that whole box, shifts
 * it up by the offset and clips it to the part's own height, so the parts together show one
 * picture. A filtered image takes another path: an unfiltered copy is drawn on a canvas of its
 * own, and the commands recorded there become a form that is drawn through the filter.
 */
#include "flowable/image_flowable.h"

#include <cmath>
#include <utility>

#include "core/draw_command.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ImageFlowable>());

namespace {

// Available lengths from here up count as no limit, so a box that follows its container keeps its
// stored length.
constexpr Pt kUnboundedLength = Pt::from_int(1'000'000'000);

// The thousandths of `value`, halves upward (toward positive infinity).
std::int64_t milli_half_up(Pt value) {
    // The raw value counts 2^-32 parts of a point, and the product with 1000 may need more than 64
    // bits. Adding 2^31 adds half a thousandth: 62.5 becomes 63, and -62.5 becomes -62.
    const core::Int128 scaled = core::Int128(value.raw()) * 1000 + (core::Int128(1) << 31);
    core::Int128 q = scaled / (core::Int128(1) << 32);
    // Division cuts toward zero, so a negative quotient with a remainder steps down once more:
    // -1.25 is cut to -1 and becomes -2.
    if (scaled < 0 && q * (core::Int128(1) << 32) != scaled) --q;  // floor
    return std::int64_t(q);
}

}  // namespace

// Each axis is settled by itself: a stored 200 by 100 with 300 available across and no limit down
// gives 300 by 100.
Size replaced_box_size(bool follows_container, Pt width, Pt height, Pt avail_w, Pt avail_h) {
    if (!follows_container) return Size{width, height};
    const auto pick = [](Pt avail, Pt stored) { return avail > Pt{} && avail < kUnboundedLength ? avail : stored; };
    return Size{pick(avail_w, width), pick(avail_h, height)};
}

// Rounds to multiples of 0.75pt, one CSS pixel. Working on the magnitude sends halves away from
// zero on both sides: 1.125 gives 1.5 and -1.125 gives -1.5.
Pt snap_to_css_pixel_grid(Pt value) {
    const std::int64_t m = milli_half_up(value);
    const std::int64_t magnitude = m < 0 ? -m : m;
    const std::int64_t snapped = (magnitude + 375) / 750 * 750;
    return core::pt_from_milli(m < 0 ? -snapped : snapped);
}

// A box 300 high cut at 120 leaves a rest of 180 with offset 120; cutting that at 100 leaves 80
// with offset 220.
std::optional<std::pair<ReplacedBox, ReplacedBox>> ReplacedBox::split_at(Pt avail_w, Pt avail_h) const {
    if (avail_h <= Pt{} || follows_container || !(avail_h < height)) return std::nullopt;
    // A part that is cut again keeps the size recorded by the first cut; its own height would
    // scale the picture anew.
    const Size whole = full_size ? *full_size : Size{core::pt_max(Pt{}, core::pt_min(width, avail_w)), height};
    const Pt remainder = core::pt_from_milli(core::Int128(milli_half_up(height)) - milli_half_up(avail_h));
    // Heights that differ by less than the rounding to thousandths leave no rest.
    if (remainder <= Pt{}) return std::nullopt;
    ReplacedBox first = *this;
    first.full_size = whole;
    first.height = avail_h;
    ReplacedBox rest = *this;
    rest.full_size = whole;
    rest.height = remainder;
    rest.source_offset = core::pt_from_milli(core::Int128(milli_half_up(source_offset)) + milli_half_up(avail_h));
    return std::pair{std::move(first), std::move(rest)};
}

// The full size and offset of a fragment refer to the old dimensions, so the copy starts as a
// whole box of fixed size.
ReplacedBox ReplacedBox::scaled(Pt w, Pt h) const {
    ReplacedBox copy = *this;
    copy.width = w;
    copy.height = h;
    copy.follows_container = false;
    copy.full_size.reset();
    copy.source_offset = Pt{};
    return copy;
}

// Any entry in `operations` keeps the filter, even one that would change nothing.
bool is_identity_filter(const core::PaintFilterSpec& spec) {
    // A NaN factor is never within the bound, so it keeps the filter.
    const auto near = [](float value, float neutral) { return std::fabs(value - neutral) <= 0.000001f; };
    return near(spec.saturate, 1.0f) && near(spec.brightness, 1.0f) && near(spec.contrast, 1.0f) &&
           near(spec.invert, 0.0f) && near(spec.sepia, 0.0f) && near(spec.hue_rotate, 0.0f) &&
           near(spec.opacity, 1.0f) && !(spec.blur_radius > Pt{}) && spec.drop_shadows.empty() &&
           spec.operations.empty();
}

void ImageFlowable::set_paint_filter(std::optional<core::PaintFilterSpec> spec) {
    if (spec && is_identity_filter(*spec)) spec.reset();
    filter = std::move(spec);
}

Size ImageFlowable::wrap(Pt avail_w, Pt avail_h) const {
    return replaced_box_size(follows_container, width, height, avail_w, avail_h);
}

// Both parts copy the whole flowable and then replace only its ReplacedBox base, so filter, blend
// mode and alt text carry over.
SplitResult ImageFlowable::split(Pt avail_w, Pt avail_h) const {
    auto parts = split_at(avail_w, avail_h);
    if (!parts) return std::nullopt;
    auto first = std::make_unique<ImageFlowable>(*this);
    static_cast<ReplacedBox&>(*first) = std::move(parts->first);
    auto rest = std::make_unique<ImageFlowable>(*this);
    static_cast<ReplacedBox&>(*rest) = std::move(parts->second);
    return SplitParts{std::move(first), std::move(rest)};
}

GridRowSplitResult ImageFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    SplitResult parts = split(avail_w, avail_h);
    if (!parts) return std::nullopt;
    return GridRowSplit{std::move(parts->fits), std::move(parts->rest), true};
}

FlowablePtr ImageFlowable::scaled_to_fit(Pt w, Pt h) const {
    if (w <= Pt{} || h <= Pt{} || !follows_container) return nullptr;
    auto copy = std::make_unique<ImageFlowable>(*this);
    static_cast<ReplacedBox&>(*copy) = scaled(w, h);
    return copy;
}

void ImageFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    if (!visible) return;
    if (filter) {
        draw_filtered(canvas, x, y, avail_w, avail_h);
        return;
    }
    const bool tagged = role.has_value();
    if (tagged) canvas.begin_tag(role->view(), alt, std::nullopt, std::nullopt, std::nullopt, false);
    const bool blended = blend_mode != core::BlendMode::Normal;
    if (blended) {
        canvas.save_state();
        canvas.set_blend_mode(blend_mode);  // records only a change
    }
    const Size box = wrap(avail_w, avail_h);
    const Pt sx = snap_to_css_pixel ? snap_to_css_pixel_grid(x) : x;
    const Pt sy = snap_to_css_pixel ? snap_to_css_pixel_grid(y) : y;
    const Size fit_box = full_size ? *full_size : box;
    const MediaPlacement placed = place_replaced_media(object_fit, object_position, intrinsic_size, fit_box.width,
                                                       fit_box.height, font_size, root_font_size);
    const bool fragment = is_fragment();
    // Either the picture or its clip is snapped: a clipped or fragmented picture stays at its
    // exact place while the clip rectangle moves to the grid.
    const bool snapped_origin = snap_to_css_pixel && !placed.clip && !fragment;
    const Pt ox = snapped_origin ? sx : x;
    const Pt oy = snapped_origin ? sy : y;
    const Pt ix = core::pt_add(ox, placed.x);
    // A rest with offset 120 drawn at y 50 puts the picture's top at -70, and the clip hides what
    // the earlier parts showed.
    const Pt iy = core::pt_sub(core::pt_add(oy, placed.y), source_offset);
    const bool interpolate = !no_smoothing;
    if (!placed.clip && !fragment) {
        canvas.push(core::cmd::DrawImage{ix, iy, placed.width, placed.height, resource_id.str(), interpolate,
                                         std::nullopt, image});
    } else {
        const Pt left = core::pt_max(ix, sx);
        const Pt top = core::pt_max(iy, sy);
        const Pt right = core::pt_min(core::pt_add(ix, placed.width), core::pt_add(sx, box.width));
        const Pt bottom = core::pt_min(core::pt_add(iy, placed.height), core::pt_add(sy, box.height));
        canvas.save_state();
        canvas.clip_rect(sx, sy, box.width, box.height);
        if (left < right && top < bottom) {
            // The edges are measured from the picture's corner: a picture 300 wide centred in a
            // box of 200 shows from 50 to 250.
            core::ImageSourceClip clip{core::pt_sub(left, ix), core::pt_sub(top, iy), core::pt_sub(right, ix),
                                       core::pt_sub(bottom, iy), snap_to_css_pixel};
            const bool cuts = clip.left > Pt{} || clip.top > Pt{} || clip.right < placed.width ||
                              clip.bottom < placed.height;
            core::cmd::DrawImage draw{ix, iy, placed.width, placed.height, resource_id.str(), interpolate,
                                      std::nullopt, image};
            if (!fragment && cuts) draw.source_clip = clip;
            canvas.push(std::move(draw));
        }
        canvas.restore_state();
    }
    if (blended) canvas.restore_state();
    if (tagged) canvas.end_tag();
}

void ImageFlowable::draw_filtered(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    // The key names the drawing by its position in the page's command stream; a filtered image drawn again on
    // another page reuses the key with other content, which the PDF writer resolves by renaming the form.
    std::string key = "image-filter:" + std::to_string(canvas.commands().size()) + ":" +
                      std::to_string(milli_half_up(x)) + ":" + std::to_string(milli_half_up(y));
    // The copy must lose its filter, or draw would come back here without end; its blend mode is
    // reset because the finished form is blended below.
    ImageFlowable plain = *this;
    plain.filter.reset();
    plain.no_smoothing = true;
    plain.blend_mode = core::BlendMode::Normal;
    // A canvas of the page's size lets x and y stand unchanged, with the form drawn at the origin.
    const Size page = canvas.current_page_size();
    Canvas inner(page.width, page.height);
    plain.draw(inner, x, y, avail_w, avail_h);
    core::Document body = std::move(inner).finish();
    core::CommandList commands = body.pages.empty() ? core::CommandList{} : std::move(body.pages.front().commands);
    canvas.push(core::cmd::DefineForm{key, page.width, page.height, std::move(commands)});
    // Taken after the definition, so that only the commands that use the form are moved.
    const std::size_t mark = canvas.commands().size();
    canvas.save_state();
    canvas.set_blend_mode(blend_mode);
    canvas.push(core::cmd::DrawFilteredForm{Pt{}, Pt{}, page.width, page.height, key, *filter, false});
    canvas.restore_state();
    // Inside a layer set the uses move to bucket 0, so the definition stays ahead of every use however the
    // buckets are ordered later.
    canvas.move_commands_to_layer(mark, 0);
}

}  // namespace quirewell::flowable
