/*
 * Plays recorded drawing commands onto a pixel target. rasterize_commands wraps an execution in an
 * Executor, which sends each command to the step overload for its type. State steps change the
 * execution's state in place, path steps collect segments until a paint or clip step takes them,
 * and drawing steps combine base transform, state and clip into a call to the raster functions.
 * Forms come back through rasterize_commands with an execution of their own but the same
 * RasterCall, so form definitions, images and the list of running forms are shared across nesting
 * levels. The first failing step ends the run, and what was painted before it stays.
 */
#include "raster/executor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "core/unit_interval.h"
#include "raster/effect_commands.h"
#include "raster/image_draw.h"
#include "raster/limits.h"

namespace quirewell::raster {
namespace {

using core::DrawCommand;
using core::Pt;
namespace cmd = core::cmd;

float f32(Pt v) { return core::pt_to_f32(v); }

bool finite(float v) { return std::isfinite(v); }

RasterMatrix translation(float tx, float ty) { return RasterMatrix{1, 0, 0, 1, tx, ty}; }

using core::clamp01;

// Whether a target of this size may get a layer or mask of its own.
bool layer_size_ok(std::uint32_t width, std::uint32_t height) {
    // Widened before multiplying: in 32 bits a 65536 by 65536 target would wrap to 0 pixels.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    return pixels != 0 && pixels <= kMaxRasterPixels;
}

// The blend code a paint carries: PlusDarker is not a per-pixel mode, the layered entries take it instead.
core::BlendMode paint_blend(core::BlendMode mode) {
    // Callers therefore hand the state's unchanged blend mode to the layered function beside the
    // paint; with the paint alone, PlusDarker would be drawn as Normal.
    return mode == core::BlendMode::PlusDarker ? core::BlendMode::Normal : mode;
}

// Holds references only, so the execution and the call must outlive it. s_ is the execution's own
// state rather than a copy: whatever a step changes is still there for the caller after run
// returns.
class Executor {
public:
    Executor(RasterExecution& exec, RasterCall& call) : exec_(exec), call_(call), s_(exec.state) {}

    RasterStatus run(std::span<const DrawCommand> commands) {
        for (const DrawCommand& command : commands) {
            RasterStatus status = std::visit([this](const auto& c) { return step(c); }, command.variant());
            if (!status) return status;
        }
        return {};
    }

private:
    // Height of the current page or form, used to turn the commands' y, measured down from the
    // top, into page space with y up. With a height of 800, a command's y of 100 becomes 700.
    float H() const { return exec_.height; }
    RasterMatrix device() const { return device_transform(exec_.base, s_); }
    // The new matrix acts on points before the transforms already in force, so the command
    // recorded last is the first one applied to the geometry.
    void concat(const RasterMatrix& inner) { s_.transform = concat_raster_matrix(s_.transform, inner); }
    // Null means that nothing is clipped, not that everything is.
    const ClipMask* clip() const { return s_.clip.get(); }

    // ---- state and transform ----
    RasterStatus step(const cmd::SaveState&) {
        // Copies the whole state, but a clip mask is held by shared pointer, so its bytes are not
        // duplicated. The path under construction is not part of the state and passes through save
        // and restore untouched.
        exec_.stack.push_back(s_);
        return {};
    }
    RasterStatus step(const cmd::RestoreState&) {
        // A restore without a matching save does nothing. Nested forms start with an empty stack,
        // so a surplus restore inside a form cannot pop a state its caller saved.
        if (exec_.stack.empty()) return {};
        s_ = std::move(exec_.stack.back());
        exec_.stack.pop_back();
        return {};
    }
    RasterStatus step(const cmd::Translate& c) {
        concat(translation(f32(c.dx), -f32(c.dy)));
        return {};
    }
    RasterStatus step(const cmd::CssTransformOrigin& c) {
        // Moves the origin to the given point, or back from it when inverse. The two belong around
        // a rotation or scale: with a height of 800 and y of 100, the first shifts up by 700 and
        // the second down by 700, so the point itself stays fixed.
        const float k = c.inverse ? -1.0f : 1.0f;
        concat(translation(k * f32(c.x), k * (H() - f32(c.y))));
        return {};
    }
    RasterStatus step(const cmd::Scale& c) {
        concat(RasterMatrix{c.sx, 0, 0, c.sy, 0, 0});
        return {};
    }
    RasterStatus step(const cmd::Rotate& c) {
        // The recorded angle turns clockwise on the page (y down); page space has y up, hence the sign.
        const float theta = ((c.angle * -180.0f) / 3.1415927f) * 0.017453292f;
        // For a quarter turn, an angle of about 1.5708 radians, theta is minus 90 degrees in
        // radians, cs is about 0 and sn about -1.
        const float cs = float(std::cos(double(theta)));
        const float sn = float(std::sin(double(theta)));
        concat(RasterMatrix{cs, -sn, sn, cs, 0, 0});
        return {};
    }
    RasterStatus step(const cmd::ConcatMatrix& c) {
        // Flipping y before and after a matrix negates the terms that mix x and y and the vertical
        // offset; the two scale terms are flipped twice and keep their sign.
        concat(RasterMatrix{c.a, -c.c, -c.b, c.d, f32(c.e), -f32(c.f)});
        return {};
    }
    RasterStatus step(const cmd::SetFillColor& c) {
        s_.fill_color = c.color;
        return {};
    }
    RasterStatus step(const cmd::SetStrokeColor& c) {
        s_.stroke_color = c.color;
        return {};
    }
    RasterStatus step(const cmd::SetLineWidth& c) {
        s_.line_width = core::pt_max(c.width, Pt{});
        return {};
    }
    RasterStatus step(const cmd::SetMiterLimit& c) {
        s_.miter_limit = core::pt_max(c.limit, Pt{});
        return {};
    }
    RasterStatus step(const cmd::SetLineCap& c) {
        s_.line_cap = c.cap;
        return {};
    }
    RasterStatus step(const cmd::SetLineJoin& c) {
        s_.line_join = c.join;
        return {};
    }
    RasterStatus step(const cmd::SetBlendMode& c) {
        s_.blend_mode = c.mode;
        return {};
    }
    RasterStatus step(const cmd::SetDash& c) {
        // Stored as recorded, even when unusable; stroke_style_from_state checks the pattern each
        // time a stroke style is built.
        s_.dash = c.pattern;
        s_.dash_phase = c.phase;
        return {};
    }
    RasterStatus step(const cmd::SetOpacity& c) {
        s_.fill_opacity = clamp01(c.fill);
        s_.stroke_opacity = clamp01(c.stroke);
        return {};
    }
    RasterStatus step(const cmd::SetFontName& c) {
        s_.font_name = c.name;
        return {};
    }
    RasterStatus step(const cmd::SetFontSize& c) {
        s_.font_size = c.size;
        return {};
    }
    RasterStatus step(const cmd::SetTextRenderingMode& c) {
        // PDF text rendering modes run from 0 to 7, so a larger value is held at 7.
        s_.text_rendering_mode = std::min<std::uint8_t>(c.mode, 7);
        return {};
    }
    // Markers and tagging do not affect pixels.
    RasterStatus step(const cmd::Meta&) { return {}; }
    RasterStatus step(const cmd::PageFact&) { return {}; }
    RasterStatus step(const cmd::BeginTag&) { return {}; }
    RasterStatus step(const cmd::BeginTagActualText&) { return {}; }
    RasterStatus step(const cmd::EndTag&) { return {}; }
    RasterStatus step(const cmd::BeginArtifact&) { return {}; }
    RasterStatus step(const cmd::BeginOptionalContent&) { return {}; }
    RasterStatus step(const cmd::EndMarkedContent&) { return {}; }

    // ---- path construction ----
    RasterStatus step(const cmd::MoveTo& c) {
        exec_.path_pending = true;
        const float x = f32(c.x), y = H() - f32(c.y);
        // A point that is not finite is dropped without ending the subpath before it: the current
        // point stays where it was, and a following LineTo continues from there.
        if (!finite(x) || !finite(y)) return {};
        exec_.path.segments.push_back(MoveTo{x, y});
        exec_.path.current = exec_.path.start = RasterPoint{x, y};
        return {};
    }
    RasterStatus step(const cmd::LineTo& c) {
        exec_.path_pending = true;
        const float x = f32(c.x), y = H() - f32(c.y);
        // A line needs a current point, so one that comes before a usable MoveTo is dropped.
        if (!finite(x) || !finite(y) || !exec_.path.current) return {};
        exec_.path.segments.push_back(LineTo{x, y});
        exec_.path.current = RasterPoint{x, y};
        return {};
    }
    RasterStatus step(const cmd::CurveTo& c) {
        exec_.path_pending = true;
        const float v[6] = {f32(c.x1), H() - f32(c.y1), f32(c.x2), H() - f32(c.y2), f32(c.x), H() - f32(c.y)};
        // One bad coordinate drops the whole curve, and the current point does not move.
        if (!std::all_of(std::begin(v), std::end(v), finite) || !exec_.path.current) return {};
        exec_.path.segments.push_back(CurveTo{v[0], v[1], v[2], v[3], v[4], v[5]});
        exec_.path.current = RasterPoint{v[4], v[5]};
        return {};
    }
    RasterStatus step(const cmd::ClosePath&) {
        if (!exec_.path_pending || !exec_.path.current || !exec_.path.start) return {};
        exec_.path.segments.push_back(Close{});
        // Closing returns to the subpath's start, so a LineTo right after it begins a new stretch
        // from there without needing a MoveTo.
        exec_.path.current = exec_.path.start;
        return {};
    }

    // The pending path's segments, leaving the builder empty; nothing when no path command came since the last
    // consumer.
    std::optional<RasterPath> take_path() {
        if (!exec_.path_pending) return std::nullopt;
        exec_.path_pending = false;
        RasterPath segments = std::move(exec_.path.segments);
        // The reset also forgets the current and start points. After a fill or stroke, a LineTo is
        // ignored until another MoveTo arrives.
        exec_.path = RasterPathBuilder{};
        return segments;
    }

    RasterStatus fill(std::span<const PathSegment> path, FillRule rule) {
        return fill_path_layered(exec_.target, path, paint_from_color(s_.fill_color, s_.fill_opacity, s_.blend_mode),
                                 rule, device(), clip(), s_.blend_mode);
    }
    RasterStatus stroke(std::span<const PathSegment> path) {
        return stroke_path_layered(exec_.target, path,
                                   paint_from_color(s_.stroke_color, s_.stroke_opacity, s_.blend_mode),
                                   stroke_style_from_state(s_), device(), clip(), s_.blend_mode);
    }
    // Shared by the commands that use up the pending path. The path is taken before the callback
    // runs, so it is gone even if painting fails or there was nothing in it. With no segments the
    // callback is skipped, so a ClipPath then leaves the clip as it was.
    template <typename Paint>
    RasterStatus consume(Paint&& paint) {
        auto path = take_path();
        if (!path || path->empty()) return {};
        return paint(*path);
    }
    RasterStatus step(const cmd::Fill&) {
        return consume([this](const RasterPath& p) { return fill(p, FillRule::NonZero); });
    }
    RasterStatus step(const cmd::FillEvenOdd&) {
        return consume([this](const RasterPath& p) { return fill(p, FillRule::EvenOdd); });
    }
    RasterStatus step(const cmd::Stroke&) {
        return consume([this](const RasterPath& p) { return stroke(p); });
    }
    // One path serves both operations, which is why it is taken once and painted twice. The fill
    // goes first so that the inner half of the stroke lies on top of it.
    RasterStatus step(const cmd::FillStroke&) {
        return consume([this](const RasterPath& p) -> RasterStatus {
            QW_TRY(fill(p, FillRule::NonZero));
            return stroke(p);
        });
    }
    RasterStatus step(const cmd::FillStrokeEvenOdd&) {
        return consume([this](const RasterPath& p) -> RasterStatus {
            QW_TRY(fill(p, FillRule::EvenOdd));
            return stroke(p);
        });
    }
    RasterStatus step(const cmd::ClipPath& c) {
        return consume([&](const RasterPath& p) {
            return clip_to_path(p, c.evenodd ? FillRule::EvenOdd : FillRule::NonZero);
        });
    }

    // The page-space rectangle of a box measured from the top, or nothing when unusable.
    std::optional<std::array<float, 4>> box(Pt x, Pt y, Pt width, Pt height) const {
        const float bx = f32(x), w = f32(width), h = f32(height);
        // The result's second value is the lower edge in page space: with a height of 800, a box
        // at y 100 that is 50 high gives 650 and reaches up to 700.
        const float by = H() - f32(y) - h;
        if (!finite(bx) || !finite(by) || !finite(w) || !finite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
        return std::array<float, 4>{bx, by, w, h};
    }
    // Builds its own rectangle and leaves the pending path alone, so it can come between path
    // commands without disturbing them.
    RasterStatus step(const cmd::DrawRect& c) {
        const auto b = box(c.x, c.y, c.width, c.height);
        if (!b) return {};
        return fill(rectangle_path((*b)[0], (*b)[1], (*b)[2], (*b)[3]), FillRule::NonZero);
    }
    RasterStatus step(const cmd::ClipRect& c) {
        const auto b = box(c.x, c.y, c.width, c.height);
        if (!b) return {};
        return clip_to_path(rectangle_path((*b)[0], (*b)[1], (*b)[2], (*b)[3]), FillRule::NonZero);
    }

    // Clipping can only narrow the visible area: the first clip is drawn into an empty mask of the
    // target's size, and each later one is intersected with what is there. The way to widen it
    // again is to restore a saved state.
    RasterStatus clip_to_path(std::span<const PathSegment> path, FillRule rule) {
        const PixelBuffer& t = exec_.target;
        if (!s_.clip) {
            if (!layer_size_ok(t.width, t.height)) return {};
            QW_TRY_ASSIGN(ClipMask mask, make_clip_mask(t.width, t.height, 0));
            QW_TRY(rasterize_clip_mask(mask, path, rule, device()));
            return set_clip(std::move(mask));
        }
        ClipMask mask;
        try {
            mask = *s_.clip;  // shared with saved states: changed on a copy
        } catch (const std::bad_alloc&) {
            return RasterError::out_of_memory();
        }
        QW_TRY(intersect_clip_mask(mask, path, rule, device()));
        return set_clip(std::move(mask));
    }
    // The mask is const once shared, because saved states and child forms may point to the same
    // one. Change a clip by building another mask and setting it here, never in place.
    RasterStatus set_clip(ClipMask mask) {
        try {
            s_.clip = std::make_shared<const ClipMask>(std::move(mask));
        } catch (const std::bad_alloc&) {
            return RasterError::out_of_memory();
        }
        return {};
    }

    // ---- shadings ----
    std::vector<RasterGradientStop> gradient_stops(const std::vector<core::ShadingStop>& stops) const {
        const float opacity = clamp01(s_.fill_opacity);
        std::vector<RasterGradientStop> out;
        // A shading without stops is painted as plain black at the fill opacity; two equal stops
        // keep the gradient well formed.
        if (stops.empty()) {
            out.push_back({0, 0, 0, opacity, 0});
            out.push_back({0, 0, 0, opacity, 1});
            return out;
        }
        out.reserve(stops.size());
        for (const core::ShadingStop& stop : stops) {
            // clamp01 maps NaN to 0, as the PDF shading writer does, so no stop carries a NaN.
            out.push_back(RasterGradientStop{clamp01(stop.color.r), clamp01(stop.color.g), clamp01(stop.color.b),
                                             clamp01(stop.alpha) * opacity, clamp01(stop.offset)});
        }
        // The sort must be stable. Two stops at the same offset make a hard colour edge, and
        // swapping them would put the colours on the wrong sides.
        std::stable_sort(out.begin(), out.end(),
                         [](const RasterGradientStop& a, const RasterGradientStop& b) { return a.offset < b.offset; });
        return out;
    }
    // Covers the full rectangle of the current page or form; it is the clip that gives a shading
    // its visible shape. If the geometry is not finite, source stays empty and nothing is painted.
    RasterStatus step(const cmd::ShadingFill& c) {
        const float W = exec_.width;
        if (!finite(W) || !finite(H()) || !(W > 0) || !(H() > 0)) return {};
        const float dx = s_.shading_dx, dy = s_.shading_dy;
        std::optional<PaintSource> source;
        std::visit(
            [&](const auto& g) {
                using G = std::decay_t<decltype(g)>;
                if constexpr (std::is_same_v<G, core::Shading::Axial>) {
                    const RasterPoint p0{g.x0, H() - g.y0}, p1{g.x1, H() - g.y1};
                    if (finite(p0.x) && finite(p0.y) && finite(p1.x) && finite(p1.y)) {
                        source = LinearGradient{gradient_stops(g.stops), p0, p1, RasterMatrix::identity()};
                    }
                } else if constexpr (std::is_same_v<G, core::Shading::Radial>) {
                    // The horizontal shift is added but the vertical one subtracted, because it is
                    // measured downwards while page space has y up.
                    const RasterPoint focal{g.x0 + dx, H() - g.y0 - dy}, centre{g.x1 + dx, H() - g.y1 - dy};
                    // The lower bound keeps equal radii from giving a radius of 0. A NaN passes
                    // through max unchanged and is caught by the finite test below.
                    const float radius = std::max(std::fabs(g.r1 - g.r0), 0.0001f);
                    if (finite(focal.x) && finite(focal.y) && finite(centre.x) && finite(centre.y) &&
                        finite(radius)) {
                        source = RadialGradient{gradient_stops(g.stops), focal, centre, radius,
                                                RasterMatrix::identity()};
                    }
                } else {
                    const RasterPoint centre{g.center_x + dx, H() - g.center_y - dy};
                    if (finite(centre.x) && finite(centre.y) && finite(g.start_angle_deg)) {
                        source = ConicGradient{gradient_stops(g.stops), centre, g.start_angle_deg,
                                               RasterMatrix::identity()};
                    }
                }
            },
            c.shading.value);
        if (!source) return {};
        RasterPaint paint{std::move(*source), true, paint_blend(s_.blend_mode)};
        return fill_path_layered(exec_.target, rectangle_path(0, 0, W, H()), paint, FillRule::NonZero, device(),
                                 clip(), s_.blend_mode);
    }

    // ---- text ----
    RasterTextContext text_context() const {
        // Built afresh for each text command, since it carries raw pointers to the target and the
        // current clip. It must not be kept past the call: a later clip or restore step may
        // release that mask.
        RasterTextContext t;
        t.target = &exec_.target;
        t.fonts = call_.fonts;
        t.device = device();
        t.page_height = H();
        t.shaping = call_.shaping;
        t.debug = call_.text_debug;
        t.system_fonts = call_.system_fonts;
        t.programs = &call_.font_programs;
        t.font_name = s_.font_name;
        t.font_size = s_.font_size;
        t.fill = paint_from_color(s_.fill_color, s_.fill_opacity, s_.blend_mode);
        t.stroke = paint_from_color(s_.stroke_color, s_.stroke_opacity, s_.blend_mode);
        t.fill_opacity = s_.fill_opacity;
        t.stroke_style = stroke_style_from_state(s_);
        t.clip = clip();
        t.text_rendering_mode = s_.text_rendering_mode;
        t.raw_blend = s_.blend_mode;
        return t;
    }
    RasterStatus step(const cmd::DrawString& c) { return draw_raster_string(c, text_context()); }
    RasterStatus step(const cmd::DrawStringTransformed& c) {
        return draw_raster_transformed_string(c, text_context());
    }
    RasterStatus step(const cmd::DrawGlyphRun& c) { return draw_raster_glyph_run(c, text_context()); }
    RasterStatus step(const cmd::DrawSyntheticBoldGlyphRun& c) { return draw_raster_glyph_run(c, text_context()); }

    // ---- images ----
    RasterStatus step(const cmd::DrawImage& c) {
        QW_TRY_ASSIGN(const PixelBuffer* image,
                      load_image_resource(call_.images, call_.access, c.resource_id, c.image.get()));
        if (image == nullptr || image->width == 0 || image->height == 0) return {};
        Pt x = c.x, y = c.y, width = c.width, height = c.height;
        if (c.source_clip) {
            const core::ImageSourceClip& sc = *c.source_clip;
            // When there is no crop rectangle or no cropped part, the whole image is drawn in the
            // full box. Otherwise the box is reduced to match the cropped pixels, so that what
            // remains keeps its place and scale.
            if (const auto crop = core::image_crop_pixel_rect(c.width, c.height, image->width, image->height, sc)) {
                QW_TRY_ASSIGN(const PixelBuffer* part,
                              cropped_image(call_.images, image_cache_key(c.resource_id, c.image.get()), *image, *crop));
                if (part != nullptr) {
                    image = part;
                    core::ImageTargetBox target = core::image_crop_target_box(*crop, c.x, c.y, c.width, c.height);
                    if (sc.snap_target_origin_to_css_pixel) {
                        target.x = core::snap_image_origin_to_css_pixel(target.x);
                        target.y = core::snap_image_origin_to_css_pixel(target.y);
                    }
                    x = target.x, y = target.y, width = target.width, height = target.height;
                }
            }
        }
        // Page units per image pixel: an image 200 pixels wide in a box of 100 gives 0.5.
        const float sx = f32(width) / float(image->width);
        const float sy = f32(height) / float(image->height);
        // Image rows run downwards, hence the negative vertical scale from the box's top edge.
        // With a page height of 800, y 100 and a box height of 50, row 0 starts at 700 and the
        // last row ends at 650.
        const RasterMatrix placement{sx, 0, 0, -sy, f32(x), H() - f32(y)};
        const RasterMatrix matrix = concat_raster_matrix(device(), placement);
        ImageDrawOptions options;
        options.opacity = clamp01(s_.fill_opacity);
        options.blend = paint_blend(s_.blend_mode);
        options.sampling = c.interpolate ? Sampling::Smooth : Sampling::Nearest;
        return draw_image_layered(exec_.target, RasterImage{image->data, image->width, image->height}, options, matrix,
                                  clip(), s_.blend_mode);
    }

    // ---- forms ----
    RasterStatus define(const std::string& id, Pt width, Pt height, const core::CommandList& commands, bool isolated,
                        const std::shared_ptr<const core::CommandList>& shared = nullptr) {
        try {
            // Defining an id again replaces the earlier form for later draws. A form that is
            // running under that id continues with its old list, which draw_form holds on to.
            call_.forms.insert_or_assign(
                id, RasterForm{width, height, shared ? shared : std::make_shared<const core::CommandList>(commands),
                               isolated});
        } catch (const std::bad_alloc&) {
            return RasterError::out_of_memory();
        }
        return {};
    }
    RasterStatus step(const cmd::DefineForm& c) {
        return define(c.resource_id, c.width, c.height, c.commands, false, c.shared_commands);
    }
    RasterStatus step(const cmd::DefineIsolatedForm& c) {
        return define(c.resource_id, c.width, c.height, c.commands, true);
    }
    RasterStatus step(const cmd::DrawForm& c) { return draw_form(c.resource_id, c.x, c.y, c.width, c.height); }
    RasterStatus step(const cmd::DrawFilteredForm& c) { return draw_filtered_form(exec_, call_, c); }
    RasterStatus step(const cmd::DrawMaskedForm& c) { return draw_masked_form(exec_, call_, c); }
    RasterStatus step(const cmd::ApplyBackdropFilter& c) { return apply_backdrop_filter(exec_, call_, c); }

    // Runs a form's commands scaled into the given box. An unknown id draws nothing. A plain form
    // paints straight onto the current target, an isolated one goes through a layer of its own.
    RasterStatus draw_form(const std::string& id, Pt x, Pt y, Pt width, Pt height) {
        const auto found = call_.forms.find(id);
        if (found == call_.forms.end()) return {};
        const RasterForm form = found->second;  // keeps the list alive should the form redefine itself
        // The list's address, not the id, marks a form as running. A form that redefines its own
        // id and draws it again has a new list each time, so there the nesting limit is what ends
        // the recursion.
        const core::CommandList* list = form.commands.get();
        // A form already being run further up would run forever; so would an endless chain of distinct forms.
        if (call_.running_forms.size() >= kMaxFormNesting ||
            std::find(call_.running_forms.begin(), call_.running_forms.end(), list) != call_.running_forms.end()) {
            return {};
        }
        const float fw = f32(form.width), fh = f32(form.height);
        // A form 200 wide drawn 100 wide gets 0.5. A form without a positive size is not scaled,
        // which avoids dividing by zero.
        const float sx = fw > 0 ? f32(width) / fw : 1.0f;
        const float sy = fh > 0 ? f32(height) / fh : 1.0f;
        // The form's own space is placed in the current user space, the way a PDF form XObject is: its scale and
        // offset first, then the current transform.
        const RasterMatrix placement{sx, 0, 0, sy, f32(x), H() - f32(y) - f32(height)};
        // The form works on a copy, so its colours, clips and transforms do not leak into the
        // commands that follow it.
        RasterState child = s_;
        child.transform = concat_raster_matrix(s_.transform, placement);

        call_.running_forms.push_back(list);
        // Takes the form off the running list on every way out, including errors and exceptions.
        // An entry left behind would make later draws of the same form come out empty.
        struct Pop {
            std::vector<const core::CommandList*>& v;
            ~Pop() { v.pop_back(); }
        } pop{call_.running_forms};

        if (!form.isolated) {
            // Paints directly onto the same target with the inherited opacity, blend mode and
            // clip, but with an empty path and an empty state stack.
            RasterExecution nested{exec_.target, exec_.base, fw, fh, std::move(child), {}, {}, false};
            return rasterize_commands(nested, *list, call_);
        }
        return draw_isolated(*list, fw, fh, std::move(child));
    }

    // An isolated form paints into a transparent layer at full opacity and Normal blending; the layer is then
    // composited with the current opacity, clip and blend mode. The layer covers only the device box of the form
    // (plus a pixel for anti-aliasing), which is all the page a PDF form's bounding box lets it touch.
    RasterStatus draw_isolated(const core::CommandList& list, float fw, float fh, RasterState child) {
        const PixelBuffer& t = exec_.target;
        if (!layer_size_ok(t.width, t.height)) return {};
        const RasterMatrix child_device = device_transform(exec_.base, child);
        // The box starts inside out so that the first corner sets all four sides. All corners are
        // needed because under a rotation any of them can be the outermost. A NaN coordinate loses
        // every comparison, and if all are NaN the infinities remain and the finite test stops the
        // draw.
        float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const RasterPoint corner : {RasterPoint{0, 0}, RasterPoint{fw, 0}, RasterPoint{0, fh}, RasterPoint{fw, fh}}) {
            const RasterPoint p = child_device.apply(corner.x, corner.y);
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        if (!finite(x0) || !finite(y0) || !finite(x1) || !finite(y1)) return {};
        // A form from 10.4 to 20.2 gets a layer from 9 to 22, 13 pixels wide. Clamping happens in
        // double because converting a negative or too large value to an unsigned integer is
        // undefined.
        const double left = std::clamp(std::floor(double(x0)) - 1, 0.0, double(t.width));
        const double top = std::clamp(std::floor(double(y0)) - 1, 0.0, double(t.height));
        const double right = std::clamp(std::ceil(double(x1)) + 1, 0.0, double(t.width));
        const double bottom = std::clamp(std::ceil(double(y1)) + 1, 0.0, double(t.height));
        if (right <= left || bottom <= top) return {};
        const std::uint32_t lx = std::uint32_t(left), ly = std::uint32_t(top);
        const std::uint32_t lw = std::uint32_t(right - left), lh = std::uint32_t(bottom - top);

        QW_TRY_ASSIGN(PixelBuffer layer, make_pixel_buffer(lw, lh, PixelFill::Transparent));
        // The caller's opacity and blend mode are applied when the layer is composited. Left in
        // the child as well, an opacity of 0.5 would count twice and give 0.25.
        child.fill_opacity = child.stroke_opacity = 1;
        child.blend_mode = core::BlendMode::Normal;
        if (child.clip) {
            // The clip as seen from the layer: the same bytes, cut to the layer's rectangle.
            QW_TRY_ASSIGN(ClipMask cut, make_clip_mask(lw, lh, 0));
            for (std::uint32_t row = 0; row < lh; ++row) {
                for (std::uint32_t col = 0; col < lw; ++col) {
                    // Masks are indexed by target pixel, and the nested execution's target is the
                    // layer, so layer pixel (0, 0) must read the original mask at (lx, ly).
                    cut.data[std::size_t(row) * lw + col] = child.clip->at(lx + col, ly + row);
                }
            }
            try {
                child.clip = std::make_shared<const ClipMask>(std::move(cut));
            } catch (const std::bad_alloc&) {
                return RasterError::out_of_memory();
            }
        }
        // The shift comes after the base transform, in whole pixels: with lx at 9, a point at
        // device x 10.4 lands at 1.4 in the layer.
        const RasterMatrix layer_base = concat_raster_matrix(translation(-float(lx), -float(ly)), exec_.base);
        RasterExecution nested{layer, layer_base, fw, fh, std::move(child), {}, {}, false};
        QW_TRY(rasterize_commands(nested, list, call_));

        ImageDrawOptions options;
        // Opacity is applied once to the finished layer, so overlapping shapes inside the form do
        // not show through each other.
        options.opacity = clamp01(s_.fill_opacity);
        options.blend = paint_blend(s_.blend_mode);
        options.sampling = Sampling::Smooth;
        return draw_image_layered(exec_.target, RasterImage{layer.data, layer.width, layer.height}, options,
                                  translation(float(lx), float(ly)), clip(), s_.blend_mode);
    }

    RasterExecution& exec_;
    RasterCall& call_;
    RasterState& s_;
};

}  // namespace

// Points go through the state's transform first, then the base, which maps page space to the
// target's pixels.
RasterMatrix device_transform(const RasterMatrix& base, const RasterState& state) {
    return concat_raster_matrix(base, state.transform);
}

// Turns the recorded line settings into a style the stroker can use. An unusable dash pattern is
// left out as a whole, so the line is drawn solid rather than with part of the pattern.
StrokeStyle stroke_style_from_state(const RasterState& state) {
    StrokeStyle style;
    std::vector<float> dash;
    dash.reserve(state.dash.size() * 2);
    bool usable = !state.dash.empty() && std::isfinite(core::pt_to_f32(state.dash_phase));
    double sum = 0;
    for (const Pt entry : state.dash) {
        const float v = float(double(entry.thousandths()) / 1000.0);
        if (!std::isfinite(v) || v < 0) usable = false;
        dash.push_back(std::max(v, 0.0f));
        sum += dash.back();
    }
    // An odd pattern is repeated so that dashes and gaps alternate properly: 1 2 3 becomes 1 2 3 1
    // 2 3, where the second 1 is a gap.
    if (dash.size() % 2 == 1) dash.insert(dash.end(), dash.begin(), dash.end());
    // A pattern of zeros only has no length to advance by, so it is dropped too.
    if (usable && sum > double(std::numeric_limits<float>::epsilon())) {
        style.dash = std::move(dash);
        style.dash_offset = core::pt_to_f32(state.dash_phase);
    }
    const float width = core::pt_to_f32(state.line_width);
    const float limit = core::pt_to_f32(state.miter_limit);
    // A NaN width is passed on as NaN instead of being turned into 0.
    style.width = std::isnan(width) ? width : std::max(width, 0.0f);
    style.miter_limit = std::isnan(limit) ? limit : std::max(limit, 0.0f);
    // Codes 1 and 2 are cast directly, so the values of LineCap, and of LineJoin below, must stay
    // equal to the recorded codes. Other codes fall back to the default shape.
    style.cap = state.line_cap == 1 || state.line_cap == 2 ? LineCap(state.line_cap) : LineCap::Butt;
    style.join = state.line_join == 1 || state.line_join == 2 ? LineJoin(state.line_join) : LineJoin::Miter;
    return style;
}

RasterPaint paint_from_color(const core::Color& color, float opacity, core::BlendMode blend) {
    // A NaN component or opacity becomes 0 (clamp01), as in the PDF writer's colour and opacity operands.
    const RasterColor c{clamp01(color.r), clamp01(color.g), clamp01(color.b), clamp01(opacity)};
    return RasterPaint{Solid{c}, true, paint_blend(blend)};
}

// Also the entry for nested forms. Many steps grow vectors without a handler of their own; a
// failed allocation there is caught here and becomes an ordinary error, which ends the enclosing
// executions in turn.
RasterStatus rasterize_commands(RasterExecution& exec, std::span<const core::DrawCommand> commands, RasterCall& call) {
    try {
        return Executor(exec, call).run(commands);
    } catch (const std::bad_alloc&) {
        return RasterError::out_of_memory();
    }
}

}  // namespace quirewell::raster
