/*
 * Turns filtered and masked forms into standalone pictures placed in points on the page, and mask
 * layers into an 8-bit soft mask. The two picture functions choose a pixel rectangle on the page's
 * grid with form_frame, register the forms in a new RasterCall, run a single draw command through
 * run_in_frame, and cut the result down to the pixels worth keeping with cut_picture. The soft
 * mask skips the frame and asks evaluate_mask_coverage directly for the whole box. An empty
 * optional means that there is nothing to show, while errors are reserved for sizes that are too
 * large, failed allocations and failures of the nested run.
 */
#include "raster/form_raster.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/svg_filter_graph.h"
#include "raster/coverage.h"
#include "raster/effect_commands.h"
#include "raster/executor.h"
#include "raster/form_bounds.h"
#include "raster/form_layer.h"
#include "raster/system_fonts.h"

namespace quirewell::raster {
namespace {

using core::Int128;
using core::Pt;

// Pictured forms are sampled finer than pages: their edges sit beside vector content of the same page.
constexpr std::uint32_t kFormRasterSamples = 8;
// The largest raster one picture may take: a page buffer holds at most 2^31 - 1 bytes, so 2^29 pixels is the
// first size that cannot be one.
constexpr std::uint64_t kMaxFormRasterPixels = (std::uint64_t(1) << 29) - 1;

// Integer division truncates toward zero, which would round negative coordinates the wrong way.
// The quotient is lowered by one when there is a remainder and the signs differ: -7 / 2 truncates
// to -3 and becomes -4.
Int128 form_floor_div(Int128 a, Int128 b) {
    Int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
// Negating before and after turns the floor into a ceiling: for 7 / 2 the floor of -7 / 2 is -4,
// which gives 4.
Int128 form_ceil_div(Int128 a, Int128 b) { return -form_floor_div(-a, b); }

std::int64_t form_clamp(Int128 v, std::int64_t lo, std::int64_t hi) {
    // The clamp runs in 128 bits and the cast comes last, so a huge value is cut to the limits
    // instead of wrapping.
    return std::int64_t(std::clamp<Int128>(v, lo, hi));
}

bool form_off_identity(float v, float identity) { return std::fabs(v - identity) > 1e-6f; }  // NaN: identity

// These functions change a pixel from its own value alone. Blurs, shadows and references are left
// out, as their result can reach neighbouring pixels.
bool form_colour_function(const core::FilterOperation& op) {
    using Op = core::FilterOperation;
    return std::holds_alternative<Op::Saturate>(op.value) || std::holds_alternative<Op::Brightness>(op.value) ||
           std::holds_alternative<Op::Contrast>(op.value) || std::holds_alternative<Op::Invert>(op.value) ||
           std::holds_alternative<Op::Sepia>(op.value) || std::holds_alternative<Op::HueRotate>(op.value) ||
           std::holds_alternative<Op::Opacity>(op.value);
}

std::string form_decimal(std::uint64_t v) { return std::to_string(v); }

// The box of pixels whose alpha is not 0: left, top, right and bottom, half-open; nothing for none.
std::optional<std::array<std::uint32_t, 4>> form_visible_box(const PixelBuffer& buffer) {
    // The box starts inverted, so a buffer without a visible pixel still has x1 <= x0 at the end
    // and yields nothing.
    std::uint32_t x0 = buffer.width, y0 = buffer.height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < buffer.height; ++y) {
        const std::uint8_t* row = buffer.data.data() + std::size_t(y) * buffer.width * 4;
        for (std::uint32_t x = 0; x < buffer.width; ++x) {
            if (row[std::size_t(x) * 4 + 3] == 0) continue;
            // The right and bottom edges take the pixel's index plus one, which keeps the box
            // half-open: a lone pixel at (3, 5) gives 3, 5, 4, 6.
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return std::array<std::uint32_t, 4>{x0, y0, x1, y1};
}

}  // namespace

// Picks out filters whose result can be cut close to the visible pixels: at least one colour
// function, and no blur of any kind. Other filters get the default FilterMargin. A list of
// operations takes precedence, and the separate fields of the filter are read only when that list
// is empty.
FilterMargin filter_margin_mode(const core::PaintFilterSpec& filter) {
    using Op = core::FilterOperation;
    if (!filter.operations.empty()) {
        bool colour = false, shadow = false;
        for (const Op& op : filter.operations) {
            if (form_colour_function(op)) {
                colour = true;
            } else if (const auto* s = std::get_if<Op::DropShadow>(&op.value)) {
                // One blurred shadow settles the answer for the whole filter, whatever comes
                // before or after it.
                if (core::pt_to_f32(s->shadow.blur_radius) > 0) return {};
                shadow = true;
            } else {
                return {};  // a blur, an SVG program or a reference
            }
        }
        // A sharp shadow does not qualify by itself: brightness with a sharp shadow gives {true,
        // true}, the shadow alone gives the default.
        return colour ? FilterMargin{true, shadow} : FilterMargin{};
    }
    if (core::pt_to_f32(filter.blur_radius) > 0) return {};
    for (const core::FilterDropShadowSpec& s : filter.drop_shadows)
        if (core::pt_to_f32(s.blur_radius) > 0) return {};
    // The first four have no effect at 1 and the last three at 0, so each is compared with its own
    // neutral value.
    const bool colour = form_off_identity(filter.saturate, 1) || form_off_identity(filter.brightness, 1) ||
                        form_off_identity(filter.contrast, 1) || form_off_identity(filter.opacity, 1) ||
                        form_off_identity(filter.invert, 0) || form_off_identity(filter.sepia, 0) ||
                        form_off_identity(filter.hue_rotate, 0);
    return colour ? FilterMargin{true, !filter.drop_shadows.empty()} : FilterMargin{};
}

namespace {

// The raster of a pictured form on the page's pixel grid: its pixel rectangle, its corner in points and its size
// in points (the space its one command runs in).
struct FormFrame {
    // Signed, because the margin lets the frame begin left of or above the page, at -1 for a
    // margin of one pixel.
    std::int64_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
    // The corner is rounded to a thousandth of a point. Commands run in the frame must be placed
    // relative to these values and not to the box that was asked for.
    Pt left_pt, top_pt;
    float space_w = 0, space_h = 0;
};

// The frame of the box (x, y, width, height), widened by `margin` pixels, never beyond the page plus the margin;
// nothing when it is empty, the size error (naming `what`) when it is too large for one buffer.
core::Result<std::optional<FormFrame>, RasterError> form_frame(Pt page_width, Pt page_height, Pt x, Pt y, Pt width,
                                                                Pt height, std::uint32_t r, std::int64_t margin,
                                                                std::string_view what) {
    QW_TRY_ASSIGN(const std::uint32_t page_w, pt_milli_to_pixels(core::pt_to_milli(page_width), r));
    QW_TRY_ASSIGN(const std::uint32_t page_h, pt_milli_to_pixels(core::pt_to_milli(page_height), r));
    const std::int64_t m = margin;
    // Coordinates are thousandths of a point and 72 points make an inch, so pixels are milli * r /
    // 72000: 10.5 points at 144 DPI is 10500 * 144 / 72000 = 21. The 128-bit type leaves room for
    // the product with r.
    const Int128 mx = core::pt_to_milli(x), my = core::pt_to_milli(y);
    const Int128 mx1 = core::pt_to_milli(core::pt_add(x, width)), my1 = core::pt_to_milli(core::pt_add(y, height));
    // Edges are rounded outward before the margin is added, so partly covered pixels stay inside:
    // at 100 DPI, 10.1 points is 14.03 and gives left 14, and 20.1 points is 27.9 and gives right
    // 28.
    const std::int64_t left = form_clamp(form_floor_div(mx * r, 72000) - m, -m, std::int64_t(page_w) + m);
    const std::int64_t top = form_clamp(form_floor_div(my * r, 72000) - m, -m, std::int64_t(page_h) + m);
    const std::int64_t right = form_clamp(form_ceil_div(mx1 * r, 72000) + m, -m, std::int64_t(page_w) + m);
    const std::int64_t bottom = form_clamp(form_ceil_div(my1 * r, 72000) + m, -m, std::int64_t(page_h) + m);
    // A box entirely beyond one side of the page has both edges clamped to the same limit and ends
    // here.
    if (right <= left || bottom <= top) return std::optional<FormFrame>{};
    const std::uint64_t w = std::uint64_t(right - left), h = std::uint64_t(bottom - top);
    // The check comes before the sides are narrowed to 32 bits and before any buffer is allocated.
    if (w * h > kMaxFormRasterPixels) {
        return RasterError::invalid_configuration("invalid " + std::string(what) + " raster size " + form_decimal(w) +
                                                  "x" + form_decimal(h) + " at " + form_decimal(r) + " DPI");
    }
    // The corner and size in points (nearest thousandth, halves up).
    const auto milli_of_pixels = [&](Int128 pixels) { return form_floor_div(pixels * 144000 + r, Int128(2) * r); };
    FormFrame f;
    f.left = left, f.top = top, f.width = std::uint32_t(w), f.height = std::uint32_t(h);
    f.left_pt = core::pt_from_milli(milli_of_pixels(left));
    f.top_pt = core::pt_from_milli(milli_of_pixels(top));
    // Sizes are positive, so plain division after adding r / 2 rounds to the nearest: 7 pixels at
    // 110 DPI give (504000 + 55) / 110 = 4582 thousandths.
    f.space_w = core::pt_to_f32(core::pt_from_milli((Int128(w) * 72000 + r / 2) / r));
    f.space_h = core::pt_to_f32(core::pt_from_milli((Int128(h) * 72000 + r / 2) / r));
    return std::optional<FormFrame>(f);
}

// The call starts without any forms. Each caller must register the forms its command names before
// running it.
RasterCall form_call(const FormRasterContext& context) {
    RasterCall call;
    call.fonts = context.fonts;
    call.shaping = context.shaping;
    call.access = context.access;
    call.text_debug = settled_raster_text_debug();
    return call;
}

// Runs `list` into a transparent raster of the frame's size at r dpi with 8 x 8 samples per pixel.
core::Result<PixelBuffer, RasterError> run_in_frame(const FormFrame& frame, const core::CommandList& list,
                                                    RasterCall& call, std::uint32_t r, RasterState& state) {
    QW_TRY_ASSIGN(PixelBuffer raster, make_pixel_buffer(frame.width, frame.height, PixelFill::Transparent));
    const float s = float(r) / 72.0f;
    // The space runs upward and pixel rows run downward, so y is negated and shifted by the full
    // height: at 144 DPI and a height of 50, s is 2 and the shift 100, which puts y = 50 on row 0
    // and y = 0 on row 100.
    const float shift = s * frame.space_h;
    RasterExecution exec{raster, RasterMatrix{s, 0, 0, -s, 0, shift}, frame.space_w, frame.space_h, RasterState{},
                         {}, {}, false};
    {
        // The braces limit the finer sampling to this one run.
        const SampleFactorScope samples(kFormRasterSamples);
        QW_TRY(rasterize_commands(exec, list, call));
    }
    // The execution ends with this function, so its state is handed out here; the filtered picture
    // needs the filter_extent left in it.
    state = exec.state;
    return raster;
}

// The rows and columns of `box` copied out, placed from the frame's corner.
RasterizedForm cut_picture(const PixelBuffer& raster, const FormFrame& frame, const std::array<std::uint32_t, 4>& box,
                           std::uint32_t r) {
    // `box` must be non-empty and lie inside the raster, as nothing is checked here; the callers
    // pass visible boxes or ones cut to the raster's size.
    const auto [bx0, by0, bx1, by1] = box;
    RasterizedForm out;
    out.width = bx1 - bx0;
    out.height = by1 - by0;
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t row = 0; row < out.height; ++row) {
        // Source rows are as wide as the raster and target rows as wide as the box, so the copy
        // goes row by row.
        const std::uint8_t* from = raster.data.data() + (std::size_t(by0 + row) * raster.width + bx0) * 4;
        std::copy(from, from + std::size_t(out.width) * 4, out.pixels.data() + std::size_t(row) * out.width * 4);
    }
    // Pixels turn back into points relative to the frame's corner: at 144 DPI q is 0.5, so a box
    // starting at column 20 lies 10 points to the right of it.
    const float q = 72.0f / float(r);
    out.x = core::pt_add(frame.left_pt, core::pt_from_f32(float(bx0) * q));
    out.y = core::pt_add(frame.top_pt, core::pt_from_f32(float(by0) * q));
    return out;
}

}  // namespace

core::Result<std::optional<RasterizedForm>, RasterError> rasterize_filtered_form(
    Pt page_width, Pt page_height, Pt form_width, Pt form_height, std::shared_ptr<const core::CommandList> commands,
    Pt x, Pt y, Pt width, Pt height, const core::PaintFilterSpec& filter, bool css_shadow, std::uint32_t dpi,
    const FormRasterContext& context) {
    try {
        // Resolutions below 72 are raised to 72, which also keeps a DPI of 0 out of the divisions
        // by r.
        const std::uint32_t r = std::max<std::uint32_t>(dpi, 72);
        const FilterMargin mode = filter_margin_mode(filter);
        // Only what the form can paint and what its filter spreads from there is rendered: a form as large as
        // the page that paints one image costs that image, not the page.
        Pt fx = x, fy = y, fw = width, fh = height;
        if (commands) {
            // The commands have to be examined before they are moved into the form table further
            // down.
            const PaintedBounds painted = painted_bounds(*commands, core::pt_to_f32(form_height));
            const double form_w = core::pt_to_f64(form_width), form_h = core::pt_to_f64(form_height);
            const double sx = form_w > 0 ? core::pt_to_f64(width) / form_w : 1.0;
            const double sy = form_h > 0 ? core::pt_to_f64(height) / form_h : 1.0;
            const float s = float(r) / 72.0f;
            const double reach = filter_reach_pixels(filter, float(sx) * s, float(sy) * s, float(std::min(sx, sy)) * s);
            // A form that paints nothing gives the filter nothing to work on, so no raster is
            // allocated.
            if (painted.kind == PaintedBounds::Kind::Nothing) return std::optional<RasterizedForm>{};
            // Narrowing needs known bounds, a finite reach and positive scales. Without them the
            // frame covers the whole box, which costs more but cuts nothing off.
            if (painted.kind == PaintedBounds::Kind::Within && std::isfinite(reach) && sx > 0 && sy > 0) {
                // With a reach of 10 pixels at 144 DPI this is 12 * 72 / 144 = 6 points.
                const double grow = (reach + 2) * 72.0 / double(r);  // points, with room for anti-aliasing
                const double bx = core::pt_to_f64(x), by = core::pt_to_f64(y);
                // The painted bounds are in the form's space, so they are scaled and moved into
                // the box, then widened. The max and min keep the narrowed area from growing
                // beyond the box itself.
                const double left = std::max(bx, bx + painted.box[0] * sx - grow);
                const double top = std::max(by, by + painted.box[1] * sy - grow);
                const double right = std::min(bx + core::pt_to_f64(width), bx + painted.box[2] * sx + grow);
                const double bottom = std::min(by + core::pt_to_f64(height), by + painted.box[3] * sy + grow);
                // Written as negated comparisons so that a NaN edge also counts as empty.
                if (!(right > left) || !(bottom > top)) return std::optional<RasterizedForm>{};
                fx = core::pt_from_f64(left), fy = core::pt_from_f64(top);
                fw = core::pt_from_f64(right - left), fh = core::pt_from_f64(bottom - top);
            }
        }
        QW_TRY_ASSIGN(const std::optional<FormFrame> frame,
                      form_frame(page_width, page_height, fx, fy, fw, fh, r, mode.simple ? 1 : 0, "filtered-form"));
        if (!frame) return std::optional<RasterizedForm>{};
        RasterCall call = form_call(context);
        // Only the form itself: a form it draws by name is not there, as in a standalone picture.
        call.forms.emplace(std::string(kFilteredFormName), RasterForm{form_width, form_height, std::move(commands)});
        // The command takes the full box and not the narrowed one, since the form's scale comes
        // from the box's size; only the origin moves to the frame's corner. With x = 100 and a
        // frame that starts at 130 points, the form is drawn at -30 and its visible part falls
        // inside the raster.
        const core::CommandList list{core::cmd::DrawFilteredForm{
            core::pt_sub(x, frame->left_pt), core::pt_sub(y, frame->top_pt), width, height,
            std::string(kFilteredFormName), filter, css_shadow}};
        RasterState state;
        QW_TRY_ASSIGN(const PixelBuffer raster, run_in_frame(*frame, list, call, r, state));

        std::optional<std::array<std::uint32_t, 4>> box = form_visible_box(raster);
        if (!box) return std::optional<RasterizedForm>{};
        // An extent recorded by the run replaces the visible box, after its right and bottom are
        // cut to the raster. If nothing is left of it, the visible box stays.
        if (state.filter_extent) {
            std::array<std::uint32_t, 4> e = *state.filter_extent;
            e[2] = std::min(e[2], raster.width), e[3] = std::min(e[3], raster.height);
            if (e[2] > e[0] && e[3] > e[1]) box = e;
        }
        if (mode.simple) {
            // Colour functions keep what is transparent transparent: the picture is what they left visible and
            // one pixel around it, not the rest of the box (a form of an image or drawing spans the whole page).
            auto& b = *box;
            // The border stops at the raster's edges: in a raster 20 wide and 13 high, {0, 5, 10,
            // 13} becomes {0, 4, 11, 13}.
            b = {b[0] > 0 ? b[0] - 1 : 0, b[1] > 0 ? b[1] - 1 : 0, std::min(b[2] + 1, raster.width),
                 std::min(b[3] + 1, raster.height)};
        }
        return std::optional<RasterizedForm>(cut_picture(raster, *frame, *box, r));
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

core::Result<std::optional<RasterizedForm>, RasterError> rasterize_masked_form(
    Pt page_width, Pt page_height, Pt form_width, Pt form_height, std::shared_ptr<const core::CommandList> commands,
    std::span<const ResolvedMaskLayer> layers, std::span<const DocumentForm> forms, Pt x, Pt y, Pt width, Pt height,
    std::uint32_t dpi, const FormRasterContext& context) {
    try {
        const std::uint32_t r = std::max<std::uint32_t>(dpi, 72);
        // The frame covers the box as given, without a margin and without narrowing it to what the
        // form paints.
        QW_TRY_ASSIGN(const std::optional<FormFrame> frame,
                      form_frame(page_width, page_height, x, y, width, height, r, 0, "masked-form"));
        if (!frame) return std::optional<RasterizedForm>{};
        RasterCall call = form_call(context);
        // The document's forms, then the masked form and its layers under their own names (a later entry wins).
        for (const DocumentForm& f : forms)
            call.forms.insert_or_assign(f.name, RasterForm{f.width, f.height, f.commands, f.isolated});
        call.forms.insert_or_assign(std::string(kMaskedFormName),
                                    RasterForm{form_width, form_height, std::move(commands), true});
        std::vector<core::CompiledMaskLayer> compiled;
        compiled.reserve(layers.size());
        for (const ResolvedMaskLayer& layer : layers) {
            // A layer's form replaces a document form of the same name. The compiled entry carries
            // only that name, so the two must be registered together for the lookup by resource_id
            // to succeed.
            call.forms.insert_or_assign(layer.resource_id, RasterForm{layer.width, layer.height, layer.commands});
            compiled.push_back(core::CompiledMaskLayer{layer.resource_id, layer.mode, layer.composite});
        }
        const core::CommandList list{core::cmd::DrawMaskedForm{core::pt_sub(x, frame->left_pt),
                                                               core::pt_sub(y, frame->top_pt), width, height,
                                                               std::string(kMaskedFormName), std::move(compiled)}};
        // run_in_frame requires a state to fill; nothing is read from it here.
        RasterState state;
        QW_TRY_ASSIGN(const PixelBuffer raster, run_in_frame(*frame, list, call, r, state));
        // Only pixels with alpha above 0 after masking count, so a mask that hides the whole form
        // yields no picture.
        const std::optional<std::array<std::uint32_t, 4>> box = form_visible_box(raster);
        if (!box) return std::optional<RasterizedForm>{};
        return std::optional<RasterizedForm>(cut_picture(raster, *frame, *box, r));
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

core::Result<std::optional<SoftMaskImage>, RasterError> rasterize_soft_mask(std::span<const ResolvedMaskLayer> layers,
                                                                           std::span<const DocumentForm> forms,
                                                                           Pt width, Pt height, std::uint32_t dpi,
                                                                           const FormRasterContext& context) {
    try {
        const std::uint32_t r = std::max<std::uint32_t>(dpi, 72);
        // The mask has its own grid that starts at the box's corner, unlike the pictures, which
        // are aligned to the page's pixels.
        QW_TRY_ASSIGN(const std::uint32_t w, pt_milli_to_pixels(core::pt_to_milli(width), r));
        QW_TRY_ASSIGN(const std::uint32_t h, pt_milli_to_pixels(core::pt_to_milli(height), r));
        if (std::uint64_t(w) * h > kMaxFormRasterPixels) {
            return RasterError::invalid_configuration("invalid soft-mask raster size " + form_decimal(w) + "x" +
                                                      form_decimal(h) + " at " + form_decimal(r) + " DPI");
        }
        RasterCall call = form_call(context);
        for (const DocumentForm& f : forms)
            call.forms.insert_or_assign(f.name, RasterForm{f.width, f.height, f.commands, f.isolated});
        std::vector<core::CompiledMaskLayer> compiled;
        compiled.reserve(layers.size());
        for (const ResolvedMaskLayer& layer : layers) {
            call.forms.insert_or_assign(layer.resource_id, RasterForm{layer.width, layer.height, layer.commands});
            compiled.push_back(core::CompiledMaskLayer{layer.resource_id, layer.mode, layer.composite});
        }
        const float s = float(r) / 72.0f;
        const float box_h = core::pt_to_f32(height);
        // The same upward-to-downward flip as in run_in_frame, but built from the height asked for
        // and not from the rounded pixel count.
        const RasterMatrix base{s, 0, 0, -s, 0, s * box_h};
        std::optional<std::vector<float>> coverage;
        {
            const SampleFactorScope samples(kFormRasterSamples);
            // The layers fill the box from its origin under a default state, so no clip, transform
            // or opacity of a page takes part. A window without pixels paints no layer and leaves
            // the coverage empty.
            QW_TRY_ASSIGN(coverage, evaluate_mask_coverage(LayerWindow{0, 0, w, h}, box_h, compiled, Pt{}, Pt{}, width,
                                                           height, base, RasterState{}, call));
        }
        if (!coverage) return std::optional<SoftMaskImage>{};
        SoftMaskImage out;
        out.width = w, out.height = h;
        out.samples.resize(coverage->size());
        bool shows = false;
        for (std::size_t i = 0; i < coverage->size(); ++i) {
            // Coverage is rounded to the nearest of 256 levels, halves up: 0.5 * 255 = 127.5
            // becomes 128. NaN is replaced by 0 before the cast, which would be undefined for it.
            const float v = std::roundf((*coverage)[i] * 255.0f);
            out.samples[i] = std::uint8_t(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 255.0f));
            shows = shows || out.samples[i] != 0;
        }
        // A mask that rounds to 0 everywhere gives the same empty result as one with no painted
        // layer, so a caller cannot tell the two apart.
        if (!shows) return std::optional<SoftMaskImage>{};
        return std::optional<SoftMaskImage>(std::move(out));
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace quirewell::raster
