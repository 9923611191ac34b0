// The mask program of a block box: the box itself (painted again with the mask off) becomes an isolated source
// form of its border-box size, each mask image layer and the mask border a form of their own, and one
// DrawMaskedForm combines them with each layer's mode and compositing operator. Unlike the other groups the forms
// are as large as the border box, which starts at their origin.
//
// The layer painter here draws linear gradients at the default size over the border box. Until image mask layers
// and mask borders have a painter, a layer it cannot draw is a form that covers the whole box, so it hides
// nothing, and the mask border is left out for the same reason; the conversion reports both as known losses.

#include <cmath>

#include "flowable/container_flowable.h"
#include "flowable/effect_group.h"
#include "flowable/form_ops.h"
#include "flowable/rounded_path.h"

namespace quirewell::flowable {

namespace {

// Whether a mask image paints anything at all (none paints nothing).
bool is_image(const CssImage& image) { return !std::holds_alternative<style::CssGradient::None>(image.value); }

// The axial shading of a linear gradient over `area`: the gradient line runs through the centre at the CSS angle
// (0 is upwards, clockwise) and is as long as the area's projection on it.
core::Shading linear_mask_shading(const style::CssGradient::LinearGradient& g, const Rect& area) {
    const double radians = double(g.angle_deg) * 3.14159265358979323846 / 180.0;
    const double sx = std::sin(radians);
    const double sy = -std::cos(radians);
    const double w = core::pt_to_f64(area.width);
    const double h = core::pt_to_f64(area.height);
    const double half = (std::fabs(w * sx) + std::fabs(h * sy)) / 2.0;
    const double cx = core::pt_to_f64(area.x) + w / 2.0;
    const double cy = core::pt_to_f64(area.y) + h / 2.0;
    core::Shading::Axial axial;
    axial.x0 = float(cx - sx * half);
    axial.y0 = float(cy - sy * half);
    axial.x1 = float(cx + sx * half);
    axial.y1 = float(cy + sy * half);
    axial.stops = g.stops;
    return core::Shading{axial};
}

// One mask layer over the box (0, 0, w, h): a drawable linear gradient is filled over the box clipped to its
// rounded outline; any other image covers the box opaquely.
void paint_mask_layer(Canvas& canvas, const ContainerFlowable& c, std::size_t i, const Rect& box,
                      const CornerRadii& radii) {
    const MaskSpec& mask = c.cold().mask;
    const CssImage& image = mask.images[i];
    if (!is_image(image)) return;
    canvas.save_state();
    clip_to_rounded_box(canvas, box.x, box.y, box.width, box.height, radii);
    const auto* g = std::get_if<style::CssGradient::LinearGradient>(&image.value);
    const bool default_size = mask.sizes.empty() || mask.sizes[i % mask.sizes.size()] == style::BackgroundSize{};
    if (g != nullptr && !g->stop_positions && !g->stops.empty() && g->repeat == style::GradientRepeat{} &&
        default_size) {
        canvas.shading_fill(linear_mask_shading(*g, box));
    } else {
        canvas.set_fill_color(core::Color{0.0f, 0.0f, 0.0f});
        canvas.fill_rect(box.x, box.y, box.width, box.height);
    }
    canvas.restore_state();
}

template <typename T>
std::uint8_t cyclic(const std::vector<T>& list, std::size_t i) {
    return list.empty() ? 0 : std::uint8_t(list[i % list.size()]);
}

}  // namespace

bool has_mask_layers(const ContainerFlowable& c) {
    const MaskSpec& mask = c.cold().mask;
    for (const CssImage& image : mask.images)
        if (is_image(image)) return true;
    return mask.border.source.has_value();
}

void place_mask_program(const ContainerFlowable& c, Canvas& canvas, const std::string& key, const Rect& border,
                        const CornerRadii& radii, core::CommandList source) {
    const MaskSpec& mask = c.cold().mask;
    std::string source_id = key + ":source";
    canvas.define_isolated_form(source_id, border.width, border.height, std::move(source));
    std::vector<core::CompiledMaskLayer> layers;
    layers.reserve(mask.images.size());
    const Rect local{Pt{}, Pt{}, border.width, border.height};
    for (std::size_t i = 0; i < mask.images.size(); ++i) {
        core::CommandList commands = record_form_commands(
            border.width, border.height, [&](Canvas& form) { paint_mask_layer(form, c, i, local, radii); });
        std::string id = key + ":layer:" + std::to_string(i);
        canvas.define_form(id, border.width, border.height, std::move(commands));
        const std::uint8_t mode = cyclic(mask.modes, i);
        const std::uint8_t composite = cyclic(mask.composites, i);
        layers.push_back(core::CompiledMaskLayer{
            std::move(id), core::MaskMode(mode <= 2 ? mode : 0), core::MaskComposite(composite <= 4 ? composite : 0)});
    }
    canvas.draw_masked_form(border.x, border.y, border.width, border.height, std::move(source_id), std::move(layers));
}

}  // namespace quirewell::flowable
