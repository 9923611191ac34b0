// Do: Form XObjects interpreted into the same command list, each between SaveState and RestoreState and clipped
// to its BBox, and Image XObjects placed through their whole matrix as a unit-box image.

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "pdf_raster/image_uri.h"
#include "pdf_raster/interpreter.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

using core::pt_from_f32;
using pdf_reader::PdfObject;
using pdf_reader::PdfStream;
namespace cmd = core::cmd;

float unit_clamp(float v) { return std::min(1.0f, std::max(0.0f, v)); }

bool is_transparency_group(const pdf_reader::PdfDocument& document, const PdfStream& form) {
    const PdfObject* group = form.dict.get("Group");
    if (group == nullptr) return false;
    const PdfObject* resolved = resolve_pdf_reference_or_none(document, *group);
    if (resolved == nullptr) return false;
    const PdfObject* s = pdf_dict_find_s(resolved->if_dictionary());
    if (s == nullptr) return false;
    const PdfObject* name = resolve_pdf_reference_or_none(document, *s);
    return name != nullptr && name->if_name() != nullptr && name->if_name()->bytes == "Transparency";
}

// The form's BBox as a clip path through `ctm`, recorded in page space.
void clip_to_bbox(PdfInterpretContext& context, const pdf_reader::PdfDocument& document, const PdfStream& form,
                  const core::Matrix& ctm) {
    const PdfObject* bbox = form.dict.get("BBox");
    if (bbox == nullptr) return;
    const PdfObject* resolved = resolve_pdf_reference_or_none(document, *bbox);
    if (resolved == nullptr) return;
    auto values = pdf_number_array(*resolved);
    if (!values || values->size() < 4) return;
    const float x0 = (*values)[0], y0 = (*values)[1], x1 = (*values)[2], y1 = (*values)[3];
    auto point = [&](float x, float y) {
        return std::pair{pt_from_f32(ctm.a * x + ctm.c * y + ctm.e),
                         pt_from_f32(context.page_height - (ctm.b * x + ctm.d * y + ctm.f))};
    };
    const auto a = point(x0, y0), b = point(x1, y0), c = point(x1, y1), d = point(x0, y1);
    // A box that holds the whole page clips nothing (the usual case of a stamped page).
    if (ctm.b == 0 && ctm.c == 0) {
        const core::Pt zero, w = pt_from_f32(context.page_width), h = pt_from_f32(context.page_height);
        const core::Pt left = std::min(a.first, c.first), right = std::max(a.first, c.first);
        const core::Pt top = std::min(a.second, c.second), bottom = std::max(a.second, c.second);
        if (left <= zero && top <= zero && right >= w && bottom >= h) return;
    }
    context.commands.push_back(cmd::MoveTo{a.first, a.second});
    context.commands.push_back(cmd::LineTo{b.first, b.second});
    context.commands.push_back(cmd::LineTo{c.first, c.second});
    context.commands.push_back(cmd::LineTo{d.first, d.second});
    context.commands.push_back(cmd::ClosePath{});
    context.commands.push_back(cmd::ClipPath{false});
}

core::Result<void> draw_form(PdfInterpretContext& context, pdf_reader::PdfObjectId id, const PdfStream& form,
                             const PdfRasterResources& resources, const PdfGraphicsState& state) {
    const pdf_reader::PdfDocument& document = context.document;
    // A form already on the drawing path (a cycle), or nesting beyond the bound, draws nothing.
    if (context.active_forms.size() >= kMaxPdfFormNesting || context.form_draws_left == 0) return {};
    if (!context.active_forms.insert(id).second) return {};
    auto decoded = pdf_reader::decode_stream_filters(form);
    if (!decoded) return pdf_raster_error_from(decoded.error());
    auto operations = parse_page_content_operations(decoded.value());
    if (!operations) return std::move(operations).error();
    const std::uint64_t cost = operations.value().size() + 1;
    if (cost > context.form_operations_left) {
        context.active_forms.erase(id);
        return {};
    }
    context.form_operations_left -= cost;
    --context.form_draws_left;
    // A form without resources of its own reads its caller's tables as they are, without a copy.
    std::optional<PdfRasterResources> merged;
    if (const PdfObject* entry = form.dict.get("Resources"); entry != nullptr) {
        QW_TRY_ASSIGN(PdfRasterResources own, collect_pdf_resources(document, *entry, context.programs));
        merged = merge_form_resources(resources, own);
    }
    const PdfRasterResources& form_resources = merged ? *merged : resources;
    core::Matrix matrix;
    if (const PdfObject* entry = form.dict.get("Matrix"); entry != nullptr) {
        if (auto m = read_form_matrix(document, *entry)) matrix = *m;
    }
    PdfGraphicsState inner = state;
    inner.ctm = core::Matrix::concat(state.ctm, matrix);
    const bool group = is_transparency_group(document, form);
    const float group_alpha = unit_clamp(state.fill_alpha * state.fill_alpha_factor);
    context.commands.push_back(cmd::SaveState{});
    if (group && group_alpha < 1) {
        // A see-through group is painted whole into a layer of its own at full opacity, and the layer composited
        // with the group's opacity (in force on the canvas since the caller's gs): what overlaps inside it does
        // not show through.
        inner.fill_alpha = inner.stroke_alpha = inner.fill_alpha_factor = inner.stroke_alpha_factor = 1;
        core::CommandList body;
        PdfInterpretContext layer{document, body, context.active_forms, context.images, context.programs,
                                  context.page_height, context.page_width};
        layer.form_operations_left = context.form_operations_left;
        layer.form_draws_left = context.form_draws_left;
        const std::uint32_t number = ++context.groups;
        layer.groups = context.groups;
        clip_to_bbox(layer, document, form, inner.ctm);
        auto done = interpret_pdf_content(layer, operations.value(), form_resources, inner);
        context.form_operations_left = layer.form_operations_left;
        context.form_draws_left = layer.form_draws_left;
        context.groups = layer.groups;
        if (!done) return done;
        const std::string name = "pdf-group-" + std::to_string(number);
        const core::Pt w = pt_from_f32(context.page_width), h = pt_from_f32(context.page_height);
        context.commands.push_back(cmd::DefineIsolatedForm{name, w, h, std::move(body)});
        context.commands.push_back(cmd::DrawForm{core::Pt{}, core::Pt{}, w, h, name});
    } else {
        if (group) {
            inner.fill_alpha_factor = group_alpha;
            inner.stroke_alpha_factor = unit_clamp(state.stroke_alpha * state.stroke_alpha_factor);
        }
        clip_to_bbox(context, document, form, inner.ctm);
        QW_TRY(interpret_pdf_content(context, operations.value(), form_resources, inner));
    }
    context.commands.push_back(cmd::RestoreState{});
    context.active_forms.erase(id);
    return {};
}

core::Result<void> draw_image(PdfInterpretContext& context, pdf_reader::PdfObjectId id, const PdfStream& image,
                              const PdfGraphicsState& state) {
    // Image data kept in an external file is never read: such an image draws nothing.
    if (image.dict.get("F") != nullptr) return {};
    const bool stencil = pdf_image_is_stencil(context.document, image);
    const core::Color& fill = state.fill_colour;
    const auto stencil_key = std::make_tuple(id.number, id.generation, fill.r, fill.g, fill.b);
    core::ImageHandle handle;
    if (stencil) {
        if (auto it = context.images.stencils.find(stencil_key); it != context.images.stencils.end()) handle = it->second;
    } else if (auto it = context.images.images.find(id); it != context.images.images.end()) {
        handle = it->second;
    }
    if (!handle) {
        auto file = pdf_image_file(context.document, image, fill);
        if (!file) return unsupported_image_encoding_error();
        handle = core::make_image_asset(std::make_shared<const core::ImageBytes>(std::move(file->bytes)),
                                        std::move(file->media_type));
        // Kept before the placement test, so an image that is not placed is still built only once.
        if (stencil) {
            context.images.stencils.emplace(stencil_key, handle);
        } else {
            context.images.images.emplace(id, handle);
        }
    }
    const core::Matrix& m = state.ctm;
    const float det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return {};
    // The executor's ConcatMatrix works in top-down page space; this one maps the image's unit square exactly as
    // the CTM maps it in PDF page space, mirrored, rotated and skewed images included.
    context.commands.push_back(cmd::SaveState{});
    context.commands.push_back(cmd::ConcatMatrix{m.a, -m.b, -m.c, m.d, pt_from_f32(m.e), pt_from_f32(-m.f)});
    cmd::DrawImage draw;
    draw.x = core::Pt{};
    draw.y = pt_from_f32(context.page_height - 1.0f);
    draw.width = core::Pt::from_int(1);
    draw.height = core::Pt::from_int(1);
    // The command carries the shared image: its bytes are never copied per drawing.
    draw.resource_id = handle->id;
    draw.image = std::move(handle);
    context.commands.push_back(std::move(draw));
    context.commands.push_back(cmd::RestoreState{});
    return {};
}

}  // namespace

std::optional<core::Matrix> read_form_matrix(const pdf_reader::PdfDocument& document, const PdfObject& value) {
    const PdfObject* resolved = resolve_pdf_reference_or_none(document, value);
    if (resolved == nullptr) return std::nullopt;
    const auto* array = resolved->if_array();
    if (array == nullptr || array->size() < 6) return std::nullopt;
    float v[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const PdfObject* element = resolve_pdf_reference_or_none(document, (*array)[i]);
        auto n = element != nullptr ? pdf_object_number(*element) : std::nullopt;
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return core::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

PdfRasterResources merge_form_resources(const PdfRasterResources& enclosing, const PdfRasterResources& own) {
    PdfRasterResources out = enclosing;
    for (const auto& [k, v] : own.fonts) out.fonts.insert_or_assign(k, v);
    for (const auto& [k, v] : own.xobjects) out.xobjects.insert_or_assign(k, v);
    for (const auto& [k, v] : own.ext_g_states) out.ext_g_states.insert_or_assign(k, v);
    for (const auto& [k, v] : own.colour_spaces) out.colour_spaces.insert_or_assign(k, v);
    return out;
}

core::Result<void> draw_pdf_xobject(PdfInterpretContext& context, pdf_reader::PdfObjectId id,
                                    const PdfRasterResources& resources, const PdfGraphicsState& state) {
    auto object = context.document.object(id);
    if (!object) return pdf_raster_error_from(object.error());
    const PdfStream* stream = object.value()->if_stream();
    if (stream == nullptr) return pdf_raster_error_from(pdf_reader::PdfError::not_a(pdf_reader::not_a::kStream));
    const PdfObject* subtype = stream->dict.get("Subtype");
    if (subtype == nullptr || subtype->if_name() == nullptr) return {};
    const std::string kind = core::utf8_lossy(subtype->if_name()->bytes);
    if (kind == "Form") return draw_form(context, id, *stream, resources, state);
    if (kind == "Image") return draw_image(context, id, *stream, state);
    return {};
}

}  // namespace quirewell::pdf_raster
