// Layer image sources: data: URI payloads, SVG detection and intrinsic sizes.

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "paint/background_source.h"
#include "core/base64.h"
#include "core/svg_sniff.h"
#include "image/image.h"
#include "xml/xml_parser.h"

namespace quirewell::paint {

namespace {

// Compares bytes directly, so the answer does not depend on the locale and bytes above 127 are
// harmless, unlike with std::isspace. Vertical tab does not count as space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Returns a view into the caller's text, which must outlive it; text of nothing but space gives an
// empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Standard base64 with strict padding; nothing on any other byte or a bad length.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    auto decoded = core::base64_decode(text);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// A length attribute that counts: optional white space, a number, trailing "px" repetitions; finite and > 0.
std::optional<float> svg_length(std::string_view text) {
    // Trimmed again after the unit is removed, because space may stand between the two: " 12 px "
    // becomes "12 px", then "12 ", then "12".
    text = trim(text);
    while (text.size() >= 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // strtof needs a terminated string, which a view does not promise.
    const std::string s(text);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // The whole text must be consumed, so "50%" and "2em" are refused; an overflowing number turns
    // infinite and is refused as well.
    if (end != s.c_str() + s.size() || !std::isfinite(v) || !(v > 0.0f)) return std::nullopt;
    return v;
}

// Unlike svg_length this lets zero and negative numbers through, since a viewBox origin may be
// either; the caller checks width and height itself.
std::optional<float> plain_number(std::string_view text) {
    const std::string s(text);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // Empty text needs its own test: strtof then stops at the start, which is also the end, and
    // would pass as 0.
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

bool looks_like_svg(std::string_view text) { return core::opens_with_svg_element(text); }

// CSS pixels to points, 96 to 72 per inch: 200 x 100 becomes 150 x 75.
core::Size points_of(float w, float h) {
    return core::Size{core::pt_from_f32(w * 0.75f), core::pt_from_f32(h * 0.75f)};
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return core::base64_encode(bytes); }

std::optional<std::vector<std::uint8_t>> base64_payload_bytes(std::string_view payload) { return decode_base64(payload); }

std::optional<std::vector<std::uint8_t>> data_uri_bytes(std::string_view reference) {
    if (reference.size() <= 4 || reference.substr(0, 5) != "data:") return std::nullopt;
    // The first comma ends the header; later ones belong to the payload.
    const std::size_t comma = reference.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = reference.substr(0, comma);
    const std::string_view payload = reference.substr(comma + 1);
    if (header.find(";base64") != std::string_view::npos) return decode_base64(payload);
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

std::optional<core::Size> svg_intrinsic_size(std::string_view svg_text) {
    auto parsed = xml::parse_xml(svg_text);
    if (!parsed.ok()) return std::nullopt;
    const xml::XmlDocument& doc = parsed.value();
    std::optional<std::uint32_t> root;
    for (std::uint32_t i = 0; i < doc.elements.size(); ++i) {
        std::string_view name = doc.elements[i].name;
        // Drops a namespace prefix, so "svg:svg" matches as "svg".
        if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        if (name.size() == 3 && std::tolower(name[0]) == 's' && std::tolower(name[1]) == 'v' &&
            std::tolower(name[2]) == 'g') {
            // The first svg element in stored order is used, even when another element encloses
            // it.
            root = i;
            break;
        }
    }
    if (!root) return std::nullopt;
    const auto width = xml::xml_element_attribute(doc, *root, "width");
    const auto height = xml::xml_element_attribute(doc, *root, "height");
    if (width && height) {
        const auto w = svg_length(*width);
        const auto h = svg_length(*height);
        // Both sides must be usable. With width="100%" and height="50" the pair is dropped and the
        // viewBox decides.
        if (w && h) return points_of(*w, *h);
    }
    auto view_box = xml::xml_element_attribute(doc, *root, "viewBox");
    if (!view_box) view_box = xml::xml_element_attribute(doc, *root, "viewbox");
    if (!view_box) return std::nullopt;
    std::vector<float> numbers;
    std::string_view rest = *view_box;
    while (!rest.empty()) {
        std::size_t n = 0;
        while (n < rest.size() && !is_space(rest[n]) && rest[n] != ',') ++n;
        // Neighbouring separators, as in "0, 0", give an empty token, which is skipped. A token
        // that is not a number is dropped too, leaving the count check to judge the rest.
        if (n > 0) {
            if (const auto v = plain_number(rest.substr(0, n))) numbers.push_back(*v);
        }
        // Steps over the token and its separator; the last token has none, so the step is capped
        // at what is left.
        rest.remove_prefix(std::min(rest.size(), n + 1));
    }
    if (numbers.size() != 4) return std::nullopt;
    // Only width and height are tested; the origin does not affect the size. "0 0 24 24" gives 18
    // x 18 pt.
    if (!std::isfinite(numbers[2]) || !(numbers[2] > 0.0f) || !std::isfinite(numbers[3]) || !(numbers[3] > 0.0f))
        return std::nullopt;
    return points_of(numbers[2], numbers[3]);
}

LayerImageSource layer_image_source(std::string_view reference) {
    LayerImageSource out;
    // A PNG's size sits in its first bytes and a JPEG's frame header mostly within a few kilobytes: a long
    // base64 payload is probed from a prefix first, so a large image drawn on many boxes is not decoded whole
    // for each of them. SVG text is read whole (it is drawn).
    constexpr std::size_t kPrefix = 8192;  // base64 characters, a multiple of 4
    const std::size_t comma = reference.find(',');
    // A header naming svg skips the prefix probe, since its text is needed whole, as does a
    // payload that already fits in the prefix.
    if (reference.substr(0, 5) == "data:" && comma != std::string_view::npos &&
        reference.substr(0, comma).find(";base64") != std::string_view::npos &&
        reference.substr(0, comma).find("svg") == std::string_view::npos && reference.size() - comma - 1 > kPrefix) {
        // 8192 characters are whole groups of four, so the cut decodes without padding, to 6144
        // bytes. The text test catches SVG sent under another media type and leaves it to the full
        // read below.
        if (auto prefix = decode_base64(reference.substr(comma + 1, kPrefix)); prefix && !looks_like_svg(
                std::string_view(reinterpret_cast<const char*>(prefix->data()), prefix->size()))) {
            auto header_info = image::probe_image_header(*prefix);
            // If the prefix does not reveal a usable size, control falls through to decoding the
            // whole payload.
            if (header_info.ok() && header_info.value().width != 0 && header_info.value().height != 0) {
                out.intrinsic = points_of(float(header_info.value().width), float(header_info.value().height));
                return out;
            }
        }
    }
    std::optional<std::vector<std::uint8_t>> bytes = data_uri_bytes(reference);
    // Not a data: URI, or a payload that failed to decode: both fields stay empty.
    if (!bytes) return out;
    const std::string_view header = reference.substr(0, reference.find(','));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (header.find("svg") != std::string_view::npos || looks_like_svg(text)) {
        std::string_view body = text;
        while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        // The size may be absent while svg_text is set, so callers must test the two fields
        // separately.
        out.intrinsic = svg_intrinsic_size(body);
        // Copied, because the view points into `bytes`, which ends with this call.
        out.svg_text = std::string(body);
        return out;
    }
    auto header_info = image::probe_image_header(*bytes);
    // A zero side counts as unknown, which keeps the promise that both sides of `intrinsic` are
    // positive.
    if (!header_info.ok() || header_info.value().width == 0 || header_info.value().height == 0) return out;
    out.intrinsic = points_of(float(header_info.value().width), float(header_info.value().height));
    return out;
}

LayerImageSource layer_image_source(const core::ImageAsset& image) {
    LayerImageSource out;
    const std::string_view text = image.text();
    // Tested before the pixel size, so an SVG gets its text even if the asset also has pixel
    // dimensions.
    if (image.media_type.find("svg") != std::string::npos || looks_like_svg(text)) {
        std::string_view body = text;
        while (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        out.intrinsic = svg_intrinsic_size(body);
        out.svg_text = std::string(body);
        return out;
    }
    // A size already known saves reading the header again for each box that uses the image.
    if (image.pixel_width != 0 && image.pixel_height != 0) {
        out.intrinsic = points_of(float(image.pixel_width), float(image.pixel_height));
        return out;
    }
    auto header_info = image::probe_image_header(image.data());
    if (!header_info.ok() || header_info.value().width == 0 || header_info.value().height == 0) return out;
    out.intrinsic = points_of(float(header_info.value().width), float(header_info.value().height));
    return out;
}

}  // namespace quirewell::paint
