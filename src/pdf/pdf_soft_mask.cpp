#include "pdf/pdf_soft_mask.h"

#include <cmath>

#include "flate/zlib_compress.h"
#include "pdf/page_content.h"
#include "pdf/pdf_images.h"
#include "pdf/pdf_shading.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {

namespace {

// The blending space of a mask group: that of the page colours, so a CMYK file holds no DeviceRGB.
std::string group_space(const PdfWriter& writer) { return writer.options.cmyk ? "/DeviceCMYK" : "/DeviceRGB"; }

// A transparency-group form of the mask box holding `content`: its resource name (usable with Do) and object.
struct GroupForm {
    std::string name;
    ObjectId id = 0;
};

core::Result<GroupForm> write_group_form(PdfWriter& writer, const std::string& content, core::Pt width,
                                         core::Pt height) {
    const ObjectId id = writer.alloc_object_id();
    QW_TRY(write_flate_stream_object(
        writer, id,
        "/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + format_pt(width) + " " + format_pt(height) +
            "] /Resources 3 0 R /Group << /S /Transparency /CS " + group_space(writer) + " /I true /K false >>",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    std::string name = "Fm" + std::to_string(writer.form_counter++);
    writer.form_resources.emplace_back(name, id);
    return GroupForm{std::move(name), id};
}

enum class Read : std::uint8_t { Alpha, Luminosity };

// A soft-mask ExtGState over the group `form`; its name. A luminosity mask reads the group over a black backdrop,
// so what the group leaves unpainted hides the box.
core::Result<std::string> write_mask_state(PdfWriter& writer, ObjectId form, Read read) {
    const ObjectId id = writer.alloc_object_id();
    std::string smask = "<< /Type /Mask /S ";
    if (read == Read::Luminosity) {
        smask += "/Luminosity /G " + std::to_string(form) + " 0 R /BC " +
                 std::string(writer.options.cmyk ? "[0 0 0 1]" : "[0 0 0]");
    } else {
        smask += "/Alpha /G " + std::to_string(form) + " 0 R";
    }
    smask += " >>";
    const std::string name = "GS" + std::to_string(writer.extgstate_counter++);
    QW_TRY(writer.write_object(id, "<< /Type /ExtGState /SMask " + smask + " /AIS false >>"));
    writer.extgstate_resources.emplace_back(name, id);
    return name;
}

// A filled rectangle over the mask box in `color`.
std::string box_fill(const PdfWriter& writer, core::Color color, core::Pt width, core::Pt height) {
    return emit_fill_color(color, writer.options.cmyk) + "0 0 " + format_pt(width) + " " + format_pt(height) +
           " re\nf\n";
}

// `content` painted under the soft mask of the ExtGState `state`. Content that may hold images is one group form:
// viewers drop the state's soft mask for an image that carries a soft mask of its own, never for a group.
std::string under_mask(const std::string& state, const std::string& content) {
    return "q\n/" + state + " gs\n" + content + "Q\n";
}

// A soft mask of one minus the alpha of the group `form`: black painted with that alpha over white, read as
// luminosity. (A transfer function on an alpha mask would say the same more briefly, but common viewers ignore
// it.)
core::Result<std::string> write_inverted_mask_state(PdfWriter& writer, ObjectId form, core::Pt width, core::Pt height) {
    QW_TRY_ASSIGN(const std::string alpha, write_mask_state(writer, form, Read::Alpha));
    const std::string content = box_fill(writer, core::Color{1.0f, 1.0f, 1.0f}, width, height) +
                                under_mask(alpha, box_fill(writer, core::Color{0.0f, 0.0f, 0.0f}, width, height));
    QW_TRY_ASSIGN(const GroupForm inverted, write_group_form(writer, content, width, height));
    return write_mask_state(writer, inverted.id, Read::Luminosity);
}

}  // namespace

core::Result<std::optional<std::string>> write_layered_soft_mask(PdfWriter& writer, const std::string& key,
                                                                 std::span<const SoftMaskLayer> layers,
                                                                 core::Pt form_width, core::Pt form_height) {
    if (auto it = writer.soft_mask_names.find(key); it != writer.soft_mask_names.end()) return {it->second};
    if (layers.empty() || form_width <= core::Pt{} || form_height <= core::Pt{}) return std::optional<std::string>{};
    const float fw = core::pt_to_f32(form_width), fh = core::pt_to_f32(form_height);

    // The content whose alpha is one layer's mask value, drawn in the masked form's box.
    auto layer_alpha = [&](const SoftMaskLayer& layer) -> core::Result<std::optional<std::string>> {
        const float lw = core::pt_to_f32(layer.form->width), lh = core::pt_to_f32(layer.form->height);
        if (!(lw > 0.0f) || !(lh > 0.0f)) return std::optional<std::string>{std::string{}};
        QW_TRY_ASSIGN(const auto name, materialize_form_xobject(writer, *layer.resource_id));
        if (!name) return std::optional<std::string>{};
        std::string draw = "q\n";
        if (std::fabs(fw / lw - 1.0f) > 1e-6f || std::fabs(fh / lh - 1.0f) > 1e-6f)
            draw += format_pdf_real(fw / lw) + " 0 0 " + format_pdf_real(fh / lh) + " 0 0 cm\n";
        draw += "/" + *name + " Do\nQ\n";
        if (layer.mode != core::MaskMode::Luminance) return std::optional<std::string>{std::move(draw)};
        // Luminance times alpha becomes alpha: a black box shown through the layer's luminosity.
        QW_TRY_ASSIGN(const GroupForm group, write_group_form(writer, draw, form_width, form_height));
        QW_TRY_ASSIGN(const std::string state, write_mask_state(writer, group.id, Read::Luminosity));
        return std::optional<std::string>{
            under_mask(state, box_fill(writer, core::Color{0.0f, 0.0f, 0.0f}, form_width, form_height))};
    };

    // Bottom-up: `below` is the content of everything combined so far, kept as one form so each step adds a
    // constant amount whatever the number of layers.
    QW_TRY_ASSIGN(std::optional<std::string> below, layer_alpha(layers.back()));
    if (!below) return std::optional<std::string>{};
    for (std::size_t i = layers.size() - 1; i-- > 0;) {
        QW_TRY_ASSIGN(std::optional<std::string> above, layer_alpha(layers[i]));
        if (!above) return std::optional<std::string>{};
        QW_TRY_ASSIGN(const GroupForm lower, write_group_form(writer, *below, form_width, form_height));
        switch (layers[i].composite) {
            case core::MaskComposite::Add:
                below = "/" + lower.name + " Do\n" + *above;
                break;
            case core::MaskComposite::Intersect: {
                QW_TRY_ASSIGN(const GroupForm upper, write_group_form(writer, *above, form_width, form_height));
                QW_TRY_ASSIGN(const std::string state, write_mask_state(writer, lower.id, Read::Alpha));
                below = under_mask(state, "/" + upper.name + " Do\n");
                break;
            }
            case core::MaskComposite::Subtract: {
                QW_TRY_ASSIGN(const GroupForm upper, write_group_form(writer, *above, form_width, form_height));
                QW_TRY_ASSIGN(const std::string state,
                              write_inverted_mask_state(writer, lower.id, form_width, form_height));
                below = under_mask(state, "/" + upper.name + " Do\n");
                break;
            }
            case core::MaskComposite::DestinationOut: {
                QW_TRY_ASSIGN(const GroupForm upper, write_group_form(writer, *above, form_width, form_height));
                QW_TRY_ASSIGN(const std::string state, write_inverted_mask_state(writer, upper.id, form_width, form_height));
                below = under_mask(state, "/" + lower.name + " Do\n");
                break;
            }
            case core::MaskComposite::Exclude: {
                QW_TRY_ASSIGN(const GroupForm upper, write_group_form(writer, *above, form_width, form_height));
                QW_TRY_ASSIGN(const std::string not_lower, write_inverted_mask_state(writer, lower.id, form_width, form_height));
                QW_TRY_ASSIGN(const std::string not_upper, write_inverted_mask_state(writer, upper.id, form_width, form_height));
                below = under_mask(not_lower, "/" + upper.name + " Do\n") +
                        under_mask(not_upper, "/" + lower.name + " Do\n");
                break;
            }
        }
    }
    QW_TRY_ASSIGN(const GroupForm combined, write_group_form(writer, *below, form_width, form_height));
    QW_TRY_ASSIGN(std::string name, write_mask_state(writer, combined.id, Read::Alpha));
    writer.soft_mask_names.emplace(key, name);
    return {std::move(name)};
}

core::Result<std::optional<std::string>> write_soft_mask(PdfWriter& writer, const std::string& key,
                                                         const raster::SoftMaskImage& mask, core::Pt form_width,
                                                         core::Pt form_height, bool hard_rows) {
    if (auto it = writer.soft_mask_names.find(key); it != writer.soft_mask_names.end()) return {it->second};
    if (mask.width == 0 || mask.height == 0 || mask.samples.size() != std::size_t(mask.width) * mask.height) {
        return std::optional<std::string>{};
    }
    const std::string_view samples(reinterpret_cast<const char*>(mask.samples.data()), mask.samples.size());
    const std::string image_key = "__quirewell_mask_coverage_" + hex_digest(stable_content_hash(samples)) + "_" +
                                  std::to_string(mask.width) + "x" + std::to_string(mask.height);
    ImageXObject image;
    image.data = flate::zlib_compress(mask.samples, 64);
    image.color_space = "/DeviceGray";
    image.width = mask.width;
    image.height = mask.height;
    QW_TRY_ASSIGN(const std::string image_name, write_image_xobject(writer, image_key, std::move(image)));
    ObjectId image_id = 0;
    for (const auto& [name, id] : writer.image_resources) {
        if (name == image_name) {
            image_id = id;
            break;
        }
    }
    if (image_id == 0) return std::optional<std::string>{};

    // 0.24 pt a pixel, as 32-bit products; a value that is not finite draws nothing.
    constexpr float kPixel = 72.0f / 300.0f;
    const auto length = [](float v) { return std::isfinite(v) ? core::pt_from_f32(v) : core::Pt{}; };
    const core::Pt drawn_w = length(float(mask.width) * kPixel);
    const core::Pt drawn_h = length((float(mask.height) - (hard_rows ? 0.5f : 0.0f)) * kPixel);
    const core::Pt drawn_y = hard_rows ? core::Pt{} : core::pt_sub(form_height, drawn_h);
    const std::string content = "q\n" + format_pt(drawn_w) + " 0 0 " + format_pt(drawn_h) + " 0 " + format_pt(drawn_y) +
                                " cm\n/" + image_name + " Do\nQ\n";
    const ObjectId form = writer.alloc_object_id();
    QW_TRY(write_flate_stream_object(
        writer, form,
        "/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + format_pt(form_width) + " " + format_pt(form_height) +
            "] /Resources << /XObject << /" + image_name + " " + std::to_string(image_id) +
            " 0 R >> >> /Group << /S /Transparency /CS /DeviceGray /I true /K false >>",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    const ObjectId id = writer.alloc_object_id();
    std::string name = "GS" + std::to_string(writer.extgstate_counter++);
    QW_TRY(writer.write_object(id, "<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(form) +
                                       " 0 R /BC [0] >> /AIS false >>"));
    writer.extgstate_resources.emplace_back(name, id);
    writer.soft_mask_names.emplace(key, name);
    return {std::move(name)};
}

}  // namespace quirewell::pdf
