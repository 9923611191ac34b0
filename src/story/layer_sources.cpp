// Drawable image references for background and mask layers and border images.

#include "story/layer_sources.h"

#include <string>
#include <unordered_map>

#include "assets/asset_resolution.h"
#include "assets/base64.h"
#include "core/text.h"

namespace quirewell::story {

struct LayerSourceScope::State {
    const assets::AssetBundle* bundle = nullptr;
    std::unordered_map<std::string, std::string> made;  // reference -> drawable text
};

namespace {

thread_local LayerSourceScope::State* t_state = nullptr;

std::string drawable(std::string_view written) {
    const std::string_view reference = core::trim_unicode_white_space(written);
    if (reference.substr(0, 5) == "data:" || reference.empty()) return std::string(written);
    if (t_state != nullptr) {
        if (auto it = t_state->made.find(std::string(reference)); it != t_state->made.end()) return it->second;
    }
    const assets::AssetResolution r =
        assets::resolve_asset_reference(t_state != nullptr ? t_state->bundle : nullptr, reference);
    std::string out(written);
    const bool image = r.content_kind == "raster_image" || r.content_kind == "svg";
    if (r.success && image && (r.resolver == "bundle" || r.resolver == "file_uri" || r.resolver == "local_path")) {
        const std::string mime = r.mime.value_or(r.content_kind == "svg" ? "image/svg+xml" : "application/octet-stream");
        out = "data:" + mime + ";base64," + assets::base64_encode(std::span<const std::uint8_t>(r.bytes));
    }
    if (t_state != nullptr) t_state->made.emplace(std::string(reference), out);
    return out;
}

void resolve_image(flowable::CssImage& image) {
    if (auto* reference = std::get_if<flowable::CssImage::Image>(&image.value))
        reference->source = drawable(reference->source);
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

LayerSourceScope::LayerSourceScope(const assets::AssetBundle* bundle) : previous_(t_state) {
    t_state = new State{bundle, {}};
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
}

}  // namespace quirewell::story
