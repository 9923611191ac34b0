/*
 * Paints a form into a private transparent layer that covers a window of the target, and folds the
 * mask layers of a masked form into one coverage value per pixel. A caller first gets a window,
 * either from form_window or the whole target, and passes it on to render_form_layer, which runs
 * the form's commands in a nested execution. evaluate_mask_coverage calls that function for each
 * mask layer whose form is defined and joins the results with composite_mask_coverage. The nested
 * runs share the caller's RasterCall, whose running_forms stack stops a form from drawing itself.
 */
#include "raster/form_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "raster/limits.h"

namespace quirewell::raster {
namespace {


// The clip as seen from a window: the same bytes, cut to the window's rectangle.
core::Result<SharedClipMask, RasterError> clip_in_window(const ClipMask& clip, const LayerWindow& w) {
    // The result is indexed from the window's corner, while `clip` is read at target pixels: with
    // a window at (40, 10), entry (0, 0) comes from clip pixel (40, 10).
    QW_TRY_ASSIGN(ClipMask cut, make_clip_mask(w.width, w.height, 0));
    for (std::uint32_t row = 0; row < w.height; ++row) {
        for (std::uint32_t col = 0; col < w.width; ++col) {
            cut.data[std::size_t(row) * w.width + col] = clip.at(w.x + col, w.y + row);
        }
    }
    try {
        return std::make_shared<const ClipMask>(std::move(cut));
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace

RasterMatrix form_placement(const RasterState& state, const RasterForm& form, core::Pt x, core::Pt y, core::Pt width,
                            core::Pt height, float space_height) {
    const float fw = core::pt_to_f32(form.width), fh = core::pt_to_f32(form.height);
    // A side of 0 would divide by zero here, so its factor stays 1.
    const float sx = fw > 0 ? core::pt_to_f32(width) / fw : 1.0f;
    const float sy = fh > 0 ? core::pt_to_f32(height) / fh : 1.0f;
    // `y` is measured down from the top while this space runs upward, so the offset is that of the
    // box's lower edge: in a space 800 high, a box at y 100 and 50 high starts at 650.
    const RasterMatrix placement{sx, 0, 0, sy, core::pt_to_f32(x), space_height - core::pt_to_f32(y) - core::pt_to_f32(height)};
    return concat_raster_matrix(state.transform, placement);
}

std::optional<LayerWindow> form_window(const PixelBuffer& target, const RasterMatrix& base, const RasterState& state,
                                       const RasterForm& form, core::Pt x, core::Pt y, core::Pt width,
                                       core::Pt height, float space_height, double margin) {
    const RasterMatrix device = concat_raster_matrix(base, form_placement(state, form, x, y, width, height, space_height));
    const float fw = core::pt_to_f32(form.width), fh = core::pt_to_f32(form.height);
    // The inverted infinite box lets the first corner set all four edges.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    // All four corners are needed because the transform may rotate, skew or mirror, so any of them
    // can hold an extreme.
    for (const RasterPoint corner : {RasterPoint{0, 0}, RasterPoint{fw, 0}, RasterPoint{0, fh}, RasterPoint{fw, fh}}) {
        const RasterPoint p = device.apply(corner.x, corner.y);
        x0 = std::min(x0, double(p.x)), y0 = std::min(y0, double(p.y));
        x1 = std::max(x1, double(p.x)), y1 = std::max(y1, double(p.y));
    }
    // This has to come before the casts below, since converting a value that is out of range to an
    // unsigned integer is undefined. If every corner is NaN, the comparisons keep the starting
    // infinities, which end here as well.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        !std::isfinite(margin)) {
        return std::nullopt;
    }
    // A negative margin counts as 0. With margin 2.5 the box grows by 3.5, so edges at 10.2 and 20
    // become floor(6.7) = 6 and ceil(23.5) = 24, a window 18 pixels wide.
    const double grow = std::max(margin, 0.0) + 1;
    const double left = std::clamp(std::floor(x0 - grow), 0.0, double(target.width));
    const double top = std::clamp(std::floor(y0 - grow), 0.0, double(target.height));
    const double right = std::clamp(std::ceil(x1 + grow), 0.0, double(target.width));
    const double bottom = std::clamp(std::ceil(y1 + grow), 0.0, double(target.height));
    // A box wholly off the target has both edges clamped to the same border and ends here.
    if (right <= left || bottom <= top) return std::nullopt;
    return LayerWindow{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left),
                       std::uint32_t(bottom - top)};
}

core::Result<std::optional<PixelBuffer>, RasterError> render_form_layer(const LayerWindow& window, float space_height,
                                                                       const RasterForm& form, core::Pt x, core::Pt y,
                                                                       core::Pt width, core::Pt height,
                                                                       const RasterMatrix& base,
                                                                       const RasterState& state, RasterCall& call,
                                                                       bool full_opacity) {
    // The product is taken in 64 bits, because two 32-bit sides can overflow 32 bits and slip
    // under the limit.
    const std::uint64_t pixels = std::uint64_t(window.width) * window.height;
    if (pixels == 0 || pixels > kMaxRasterPixels) return std::optional<PixelBuffer>{};
    const core::CommandList* list = form.commands.get();
    if (list == nullptr) return std::optional<PixelBuffer>{};
    // A form already being run further up would run forever; so would an endless chain of distinct forms.
    if (call.running_forms.size() >= kMaxFormNesting ||
        std::find(call.running_forms.begin(), call.running_forms.end(), list) != call.running_forms.end()) {
        return std::optional<PixelBuffer>{};
    }
    QW_TRY_ASSIGN(PixelBuffer layer, make_pixel_buffer(window.width, window.height, PixelFill::Transparent));
    RasterState child = state;
    // The placement already includes the state's transform, so it replaces the copied one instead
    // of being joined to it again.
    child.transform = form_placement(state, form, x, y, width, height, space_height);
    if (full_opacity) child.fill_opacity = child.stroke_opacity = 1;
    child.blend_mode = core::BlendMode::Normal;
    // The nested run addresses pixels from the window's corner, so a clip left in target
    // coordinates would be read shifted by the window's offset.
    if (child.clip) {
        QW_TRY_ASSIGN(child.clip, clip_in_window(*child.clip, window));
    }
    // The shift is applied after `base`, in device pixels: with a window at (40, 10), what would
    // land on target pixel (45, 12) lands on layer pixel (5, 2).
    const RasterMatrix layer_base =
        concat_raster_matrix(RasterMatrix{1, 0, 0, 1, -float(window.x), -float(window.y)}, base);
    call.running_forms.push_back(list);
    // The entry is removed by a destructor because QW_TRY below can return early. Left behind, it
    // would make later draws of the same list look like recursion and come out as nothing.
    struct Pop {
        std::vector<const core::CommandList*>& v;
        ~Pop() { v.pop_back(); }
    } pop{call.running_forms};
    RasterExecution nested{layer, layer_base, core::pt_to_f32(form.width), core::pt_to_f32(form.height), std::move(child), {}, {}, false};
    QW_TRY(rasterize_commands(nested, *list, call));
    return std::optional<PixelBuffer>{std::move(layer)};
}

// With n = 0.5 and o = 0.4, Add gives 0.7, Subtract 0.3, DestinationOut 0.2, Intersect 0.2 and
// Exclude 0.5.
float composite_mask_coverage(core::MaskComposite composite, float n, float o) {
    float v = 0;
    switch (composite) {
        case core::MaskComposite::Add: v = n + o * (1 - n); break;
        case core::MaskComposite::Subtract: v = n * (1 - o); break;
        case core::MaskComposite::DestinationOut: v = o * (1 - n); break;
        case core::MaskComposite::Intersect: v = o * n; break;
        case core::MaskComposite::Exclude: v = o * (1 - n) + n * (1 - o); break;
    }
    // NaN fails both comparisons of the clamp and would pass through it, so it is turned into 0
    // first.
    if (std::isnan(v)) return 0;
    return std::min(std::max(v, 0.0f), 1.0f);
}

core::Result<std::optional<std::vector<float>>, RasterError> evaluate_mask_coverage(
    const LayerWindow& window, float space_height, std::span<const core::CompiledMaskLayer> layers, core::Pt x,
    core::Pt y, core::Pt width, core::Pt height, const RasterMatrix& base, const RasterState& state,
    RasterCall& call) {
    RasterState copy = state;
    // Radial and conic gradients of a mask sit an eighth of a sample off the page's grid, as the PDF soft masks
    // place them.
    copy.shading_dx = copy.shading_dy = 0.12f;
    std::optional<std::vector<float>> coverage;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        const auto found = call.forms.find(it->resource_id);
        if (found == call.forms.end()) continue;
        const RasterForm form = found->second;  // keeps the list alive should the form redefine itself
        QW_TRY_ASSIGN(std::optional<PixelBuffer> layer,
                      render_form_layer(window, space_height, form, x, y, width, height, base, copy, call));
        // A layer that could not be painted leaves the coverage as it was; even an Intersect does
        // not blank it.
        if (!layer) continue;
        const std::size_t count = layer->data.size() / 4;
        std::vector<float> values;
        try {
            values.resize(count);
        } catch (const std::bad_alloc&) {
            return RasterError::out_of_memory();
        }
        const std::uint8_t* p = layer->data.data();
        // The colour samples are premultiplied, so a fully transparent pixel has luminance 0, and
        // an opaque pure green one has 0.7152.
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            values[i] = it->mode == core::MaskMode::Luminance
                            ? ((float(p[0]) * 0.2126f + float(p[1]) * 0.7152f) + float(p[2]) * 0.0722f) / 255.0f
                            : float(p[3]) / 255.0f;
        }
        // The lowest painted layer has nothing beneath it, so its values are taken as they are and
        // its own composite is not used.
        if (!coverage) {
            coverage = std::move(values);
            continue;
        }
        const std::size_t n = std::min(coverage->size(), values.size());
        for (std::size_t i = 0; i < n; ++i) (*coverage)[i] = composite_mask_coverage(it->composite, values[i], (*coverage)[i]);
    }
    return coverage;
}

}  // namespace quirewell::raster
