// The mask program of a box: the box itself (painted again with the mask off) becomes an isolated source
// form of its border-box size, each mask image layer and the mask border a form of their own, and one
// DrawMaskedForm combines them with each layer's mode and compositing operator. Unlike the other groups the forms
// are as large as the border box, which starts at their origin.
//
// A mask image layer is painted exactly as a background layer would be (sizing, positioning, tiling, the clip box
// with its rounded corners), with the mask's own per-layer lists; the mask border is painted as a border image
// over the same box. What a layer makes opaque shows the box: how alpha or luminance is read from it is the
// business of the one who places the DrawMaskedForm.

#include "paint/effect_group.h"
#include "paint/background_layer.h"
#include "paint/background_limits.h"
#include "paint/border_image.h"
#include "paint/form_ops.h"

namespace quirewell::paint {

namespace {

// Whether a mask image paints anything at all (none paints nothing).
bool is_image(const CssImage& image) { return !std::holds_alternative<style::CssGradient::None>(image.value); }

template <typename T>
std::uint8_t cyclic(const std::vector<T>& list, std::size_t i) {
    return list.empty() ? 0 : std::uint8_t(list[i % list.size()]);
}

}  // namespace

bool has_mask_layers(const BoxEffects& c) {
    const MaskSpec& mask = c.mask;
    for (const CssImage& image : mask.images)
        if (is_image(image)) return true;
    return mask.border.source.has_value();
}

void place_mask_program(const BoxEffects& c, const EffectContent& content, Canvas& canvas,
                        const std::string& key, const Rect& border, const CornerRadii& radii,
                        const LaidOutBox& layout, core::CommandList source) {
    const MaskSpec& mask = c.mask;
    std::string source_id = key + ":source";
    canvas.define_isolated_form(source_id, border.width, border.height, std::move(source));
    std::vector<core::CompiledMaskLayer> layers;
    layers.reserve(mask.images.size() + 1);
    const Rect local{Pt{}, Pt{}, border.width, border.height};
    const LayerBox box{local, layout.border, radii, layout.padding, layout.flow_height, c.font_size, c.root_font_size};
    // The tiles of all layers share one allowance, as a background's do.
    std::uint64_t budget = kMaxBoxTiles;
    for (std::size_t i = 0; i < mask.images.size(); ++i) {
        core::CommandList commands = record_form_commands(border.width, border.height, [&](Canvas& form) {
            paint_background_layer(form, box, mask.images[i], mask_layer_params(mask, i), &budget);
        });
        std::string id = key + ":layer:" + std::to_string(i);
        canvas.define_form(id, border.width, border.height, std::move(commands));
        const std::uint8_t mode = cyclic(mask.modes, i);
        const std::uint8_t composite = cyclic(mask.composites, i);
        layers.push_back(core::CompiledMaskLayer{
            std::move(id), core::MaskMode(mode <= 2 ? mode : 0), core::MaskComposite(composite <= 4 ? composite : 0)});
    }
    if (mask.border.source) {
        core::CommandList commands = record_form_commands(border.width, border.height, [&](Canvas& form) {
            paint_border_image(form, content.box_paint(), mask.border, local, layout.border);
        });
        std::string id = key + ":border";
        canvas.define_form(id, border.width, border.height, std::move(commands));
        layers.push_back(core::CompiledMaskLayer{std::move(id), core::MaskMode::Alpha, core::MaskComposite::Add});
    }
    canvas.draw_masked_form(border.x, border.y, border.width, border.height, std::move(source_id), std::move(layers));
}

}  // namespace quirewell::paint
