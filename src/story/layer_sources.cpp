// Drawable image references for background and mask layers and border images.

#include "story/layer_sources.h"

#include <memory>
#include <optional>
#include <string>

#include "story/conversion_losses.h"

namespace quirewell::story {

struct LayerSourceScope::State {
    std::unique_ptr<assets::ImageRegistry> owned;  // the bundle form's own registry
    assets::ImageRegistry* images = nullptr;
    paint::BoxPaintTable paints;
};

namespace {

thread_local LayerSourceScope::State* t_state = nullptr;

void resolve_image(flowable::CssImage& image) {
    auto* reference = std::get_if<flowable::CssImage::Image>(&image.value);
    if (reference == nullptr || reference->image) return;  // made by the story itself (an SVG mask element)
    std::optional<assets::ImageRegistry> alone;
    assets::ImageRegistry& images = t_state != nullptr ? *t_state->images : alone.emplace(nullptr);
    // One lookup by the shared text: every box styled by the same rule holds the same buffer.
    const assets::ImageRegistry::Registered& entry = images.registered(reference->source.shared());
    if (assets::is_gif_image(entry.image)) report_unsupported_image(reference->source, "gif");
    if (entry.picture) reference->image = entry.image;
}

bool has_reference(const std::vector<flowable::CssImage>& images) {
    for (const flowable::CssImage& image : images)
        if (std::holds_alternative<flowable::CssImage::Image>(image.value)) return true;
    return false;
}

bool has_reference(const std::optional<flowable::CssImage>& image) {
    return image && std::holds_alternative<flowable::CssImage::Image>(image->value);
}

}  // namespace

LayerSourceScope::LayerSourceScope(assets::ImageRegistry* images) : previous_(t_state) {
    t_state = new State{nullptr, images, {}};
}

LayerSourceScope::LayerSourceScope(const assets::AssetBundle* bundle) : previous_(t_state) {
    auto owned = std::make_unique<assets::ImageRegistry>(bundle);
    assets::ImageRegistry* images = owned.get();
    t_state = new State{std::move(owned), images, {}};
}

LayerSourceScope::~LayerSourceScope() {
    delete t_state;
    t_state = previous_;
}

void resolve_layer_sources(flowable::ContainerFlowable& box) {
    const flowable::ContainerCold& cold = std::as_const(box).cold();
    // Only boxes with a reference take a record of their own (the cold record is shared until written).
    if (!has_reference(cold.background_layers.images) && !has_reference(cold.background_paint) &&
        !has_reference(cold.border_image.source) && !has_reference(cold.mask.images) &&
        !has_reference(cold.mask.border.source))
        return;
    flowable::ContainerCold& record = box.cold();
    for (flowable::CssImage& image : record.background_layers.images) resolve_image(image);
    if (record.background_paint) resolve_image(*record.background_paint);
    if (record.border_image.source) resolve_image(*record.border_image.source);
    for (flowable::CssImage& image : record.mask.images) resolve_image(image);
    if (record.mask.border.source) resolve_image(*record.mask.border.source);
    box.share_box_paint(story_box_paints());
}

paint::BoxPaintTable* story_box_paints() { return t_state != nullptr ? &t_state->paints : nullptr; }

}  // namespace quirewell::story
