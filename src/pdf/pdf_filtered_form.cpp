#include "pdf/pdf_filtered_form.h"

#include <cmath>

#include "core/base64.h"
#include "core/stable_hash.h"
#include "pdf/limits.h"
#include "pdf/page_content.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_shading.h"
#include "pdf/pdf_tokens.h"
#include "raster/form_raster.h"

namespace quirewell::pdf {
namespace {

// A pixel of the picture grid in points.
constexpr double kPicturePixelPoints = 72.0 / kFormPictureDpi;

// Whether v lies within 1e-5 of an integer that is a multiple of 25.
bool on_25_grid(double v) {
    if (!std::isfinite(v)) return false;
    const double nearest = std::round(v);
    if (std::fabs(v - nearest) > 1e-5 || std::fabs(nearest) > 9.2e18) return false;
    return std::int64_t(nearest) % 25 == 0;
}

std::string picture_decimal(double v) { return format_pdf_decimal(v, 9); }

raster::ImageSourceAccess picture_image_access() {
    raster::ImageSourceAccess access;
    access.decode_base64 = [](std::string_view text) -> std::optional<std::vector<std::uint8_t>> {
        auto bytes = core::base64_decode(text);
        if (!bytes.ok()) return std::nullopt;
        return std::move(bytes.value());
    };
    return access;
}

}  // namespace

bool aligned_to_25_grid(double x, double y, std::uint32_t width, std::uint32_t height) {
    if (!std::isfinite(x) || !std::isfinite(y) || width % 25 != 0 || height % 25 != 0) return false;
    return on_25_grid(x) && on_25_grid(y);
}

raster::FormRasterContext picture_context(const PdfWriter& writer) {
    raster::FormRasterContext context;
    context.fonts = writer.fonts ? writer.fonts->font_registry() : nullptr;
    context.shaping = writer.options.raster_switch;
    context.access = picture_image_access();
    return context;
}

std::vector<raster::DocumentForm> picture_document_forms(const PdfWriter& writer) {
    std::vector<raster::DocumentForm> forms;
    forms.reserve(writer.form_keys.size());
    for (const auto& [name, key] : writer.form_keys) {
        const auto def = writer.form_definitions.find(key);
        if (def == writer.form_definitions.end()) continue;
        forms.push_back(raster::DocumentForm{name, def->second.width, def->second.height, def->second.content,
                                             def->second.isolated});
    }
    return forms;
}

namespace {

// The picture written (or found) as an image under "{prefix}{hash}_{w}x{h}" and the content that places it.
core::Result<std::optional<std::string>> place_picture(PdfWriter& writer, const raster::RasterizedForm& picture,
                                                       std::string_view prefix, core::Pt space_height) {
    std::optional<ImageXObject> image = write_rgb_flate_image(picture.width, picture.height, picture.pixels);
    if (!image) return std::optional<std::string>{};
    const std::string_view samples(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
    const std::string key = std::string(prefix) + hex_digest(stable_content_hash(samples)) + "_" +
                            std::to_string(picture.width) + "x" + std::to_string(picture.height);
    QW_TRY_ASSIGN(const std::string name, write_image_xobject(writer, key, std::move(*image)));

    // A picture's corner lies on the page's pixel grid, so its pixel position is a whole number up to the rounding
    // of the corner in points: it is written as that number, since a viewer that floors 119.999997 draws the
    // picture a pixel to the left of its place.
    const double scale = double(kFormPictureDpi) / 72.0;
    const auto on_grid = [](double v) {
        const double whole = std::round(v);
        return std::fabs(v - whole) < 1e-3 ? whole : v;
    };
    const double x_px = on_grid(double(float(core::pt_to_f64(picture.x))) * scale);
    const double y_px = on_grid(double(float(core::pt_to_f64(picture.y))) * scale);
    // The picture is drawn 1/256 pixel inside its place on every side. Viewers draw an image over the device pixels
    // between the floor of its left edge and the ceiling of its right one: a page transform a hair below 1 (a page
    // shrunk by a rounding) turns 120 into 119.999995 and the picture would grow a pixel on both sides.
    constexpr double kInset = 1.0 / 256.0;
    const double w = double(picture.width) - 2 * kInset, hgt = double(picture.height) - 2 * kInset;
    const double left = x_px + kInset, bottom = y_px + double(picture.height) - kInset;
    std::string out = "q\n";
    if (aligned_to_25_grid(x_px, y_px, picture.width, picture.height)) {
        const double h = double(core::pt_to_f32(space_height));
        out += picture_decimal(w * kPicturePixelPoints) + " 0 0 " + picture_decimal(hgt * kPicturePixelPoints) + " " +
               picture_decimal(left * kPicturePixelPoints) + " " + picture_decimal(h - bottom * kPicturePixelPoints) +
               " cm\n";
    } else {
        // User space turned into the picture grid: origin at the top-left corner, y growing downwards.
        out += "0.24 0 0 -0.24 0 ";
        append_pt(out, space_height);
        out += " cm\n" + picture_decimal(w) + " 0 0 -" + picture_decimal(hgt) + " " + picture_decimal(left) + " " +
               picture_decimal(bottom) + " cm\n";
    }
    out += "/" + name + " Do\nQ\n";
    return std::optional<std::string>(std::move(out));
}

}  // namespace

core::Result<std::optional<std::string>> filtered_form_picture(PdfWriter& writer, const FormDefinition& form,
                                                               const core::cmd::DrawFilteredForm& draw,
                                                               core::Pt space_height) {
    // What the picture depends on: the form's content and box, the command (its form's name left out: equal
    // forms of other pages have other names), the page's size.
    core::cmd::DrawFilteredForm unnamed = draw;
    unnamed.resource_id.clear();
    std::string key = core::hex16(form_body_digest(writer, form.commands(), true)) + ":" +
                      std::to_string(form.width.thousandths()) + ":" + std::to_string(form.height.thousandths()) +
                      ":" + std::to_string(writer.page_size.width.thousandths()) + ":" +
                      std::to_string(space_height.thousandths()) + ":" + core::text_form(core::DrawCommand{unnamed});
    if (auto it = writer.filtered_pictures.find(key); it != writer.filtered_pictures.end()) return {it->second};

    auto pictured = raster::rasterize_filtered_form(writer.page_size.width, space_height, form.width, form.height,
                                                   form.content, draw.x, draw.y, draw.width, draw.height,
                                                   *draw.filter, draw.css_shadow, kFormPictureDpi,
                                                   picture_context(writer));
    if (!pictured.ok()) return core::Error::value("filtered form rasterization failed: " + pictured.error().message);
    std::optional<std::string> placed;
    if (pictured.value()) {
        QW_TRY_ASSIGN(placed, place_picture(writer, *pictured.value(), "__quirewell_filter_", space_height));
        if (writer.logs.debug) {
            writer.logs.debug->write_line("{\"type\":\"pdf.form.pictured\",\"width\":" +
                                          std::to_string(pictured.value()->width) + ",\"height\":" +
                                          std::to_string(pictured.value()->height) + "}");
        }
    }
    const std::size_t bytes = key.size() + (placed ? placed->size() : 0) + 64;
    if (writer.filtered_pictures_bytes + bytes <= kFilteredPictureCacheBytes) {
        writer.filtered_pictures_bytes += bytes;
        writer.filtered_pictures.emplace(std::move(key), placed);
    }
    return placed;
}

core::Result<std::optional<std::string>> masked_form_picture(PdfWriter& writer, const FormDefinition& form,
                                                             std::span<const MaskedLayerForm> layers,
                                                             const core::cmd::DrawMaskedForm& draw,
                                                             core::Pt space_height) {
    std::vector<raster::ResolvedMaskLayer> resolved;
    resolved.reserve(layers.size());
    for (const MaskedLayerForm& layer : layers) {
        resolved.push_back(raster::ResolvedMaskLayer{layer.layer->resource_id, layer.layer->mode,
                                                     layer.layer->composite, layer.form->width, layer.form->height,
                                                     layer.form->content});
    }
    // The forms the masked form may draw by name, under the names the page uses for them.
    const std::vector<raster::DocumentForm> forms = picture_document_forms(writer);
    auto pictured = raster::rasterize_masked_form(writer.page_size.width, space_height, form.width, form.height,
                                                 form.content, resolved, forms, draw.x, draw.y, draw.width,
                                                 draw.height, kFormPictureDpi, picture_context(writer));
    if (!pictured.ok()) {
        return core::Error::value("filtered masked form rasterization failed: " + pictured.error().message);
    }
    if (!pictured.value()) return std::optional<std::string>{};
    return place_picture(writer, *pictured.value(), "__quirewell_filtered_mask_", space_height);
}

}  // namespace quirewell::pdf
