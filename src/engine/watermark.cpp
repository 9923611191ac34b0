// Watermark option values: layer, semantics, hex colours and the structured watermark record.

#include "engine/options.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "engine/text_util.h"

namespace quirewell::engine {

// The result is the overlay flag: true puts the watermark in front of the page content, false
// behind it. Case and surrounding white space are ignored, so " BG " gives false, while an empty
// text or "foreground" matches no alias and is an error. The message quotes the text as it was
// passed in, before trimming.
core::Result<bool> parse_watermark_layer(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded == "bg" || folded == "back" || folded == "background") return false;
    if (folded == "fg" || folded == "front" || folded == "overlay") return true;
    return core::Error::value("Invalid watermark layer: " + std::string(text) +
                              ". Expected 'background' or 'overlay'.");
}

core::Result<WatermarkSemantics> parse_watermark_semantics(std::string_view text) {
    const std::string folded = core::ascii_lower(core::trim_unicode_white_space(text));
    if (folded == "visual") return WatermarkSemantics::Visual;
    if (folded == "artifact") return WatermarkSemantics::Artifact;
    if (folded == "ocg") return WatermarkSemantics::Ocg;
    return core::Error::value("Invalid watermark semantics: " + std::string(text) +
                              ". Expected 'visual', 'artifact', or 'ocg'.");
}

// Accepts exactly a hash sign and six hex digits after trimming, so "#fff" and "FF8000" both give
// nullopt. For "#FF8000" the channels are 255/255 = 1.0, 128/255 = about 0.502 and 0.
std::optional<Rgb> parse_hex_color(std::string_view input) {
    const std::string_view text = core::trim_unicode_white_space(input);
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    // The -1 for a character that is no hex digit lies outside 0 to 15, so the caller can tell it
    // from a real digit by its sign.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    float channels[3];
    for (int i = 0; i < 3; ++i) {
        // Channel i takes the two digits from index 1 + 2i on: 1 and 2 for red, 3 and 4 for green,
        // 5 and 6 for blue. The length check above keeps these reads in bounds.
        const int hi = nibble(text[1 + 2 * i]);
        const int lo = nibble(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

// Layer, kind, semantics and colour are checked in that order, which decides the error reported
// when several are wrong. An optional field that is absent leaves the default of WatermarkSettings
// in place.
core::Result<WatermarkSettings> convert_watermark_spec(const Watermark& spec) {
    WatermarkSettings settings;
    QW_TRY_ASSIGN(settings.overlay, parse_watermark_layer(spec.layer));
    const std::string kind = core::ascii_lower(core::trim_unicode_white_space(spec.kind));
    if (kind == "text") {
        settings.content_kind = WatermarkSettings::ContentKind::Text;
    } else if (kind == "html") {
        settings.content_kind = WatermarkSettings::ContentKind::Html;
    } else if (kind == "image" || kind == "img") {
        settings.content_kind = WatermarkSettings::ContentKind::Image;
    } else {
        return core::Error::value("Invalid watermark kind: " + spec.kind + ". Expected 'text', 'html', or 'image'.");
    }
    settings.content = spec.value;
    if (spec.semantics) {
        QW_TRY_ASSIGN(settings.semantics, parse_watermark_semantics(*spec.semantics));
    }
    // max first, so a NaN opacity becomes 0 rather than passing through.
    settings.opacity = std::min(std::max(spec.opacity, 0.0f), 1.0f);
    // std::max and std::min return their first argument when a comparison is false, as it is with
    // NaN, so a NaN survives the clamp above and this line is what turns it into 0. An ordinary
    // 1.5 has already become 1.
    if (std::isnan(spec.opacity)) settings.opacity = 0.0f;
    settings.rotation_deg = spec.rotation_deg;
    if (spec.font_name) settings.font_name = *spec.font_name;
    if (spec.font_size) settings.font_size = core::pt_from_f32(*spec.font_size);
    if (spec.color) {
        auto color = parse_hex_color(*spec.color);
        if (!color) return core::Error::value("Invalid watermark color: " + *spec.color + ". Expected '#RRGGBB'.");
        settings.color = *color;
    }
    return settings;
}

}  // namespace quirewell::engine
