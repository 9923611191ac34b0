// pdf-sample: records a small document on a Canvas (text, lines, rectangles, a clip, a PNG with alpha, a JPEG, a
// tagged paragraph and table, optional content) and writes it with the PDF writer, so outside tools can judge
// the file.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/canvas.h"
#include "icc/icc_profile.h"
#include "image/png_writer.h"
#include "parallel/parallel.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_shaped_text.h"
#include "pdf/pdf_writer.h"
#include "pdf_identity/pdf_identity.h"
#include "probe.h"
#include "probe_page_png.h"

namespace {

namespace probe = quirewell::probe;
namespace core = quirewell::core;
namespace pdf = quirewell::pdf;
using core::Pt;

// A 48 x 32 baseline JPEG (a colour gradient), made once with an outside encoder.
constexpr std::uint8_t kSampleJpeg[] = {
#include "probe_pdf_sample_jpeg.inc"
};

Pt pt(double v) { return core::pt_from_f64(v); }

// An sRGB display profile for the output intent.
constexpr std::uint8_t kSrgbProfile[] = {
#include "probe_pdf_srgb_icc.inc"
};

std::string data_uri(std::string_view mime, std::span<const std::uint8_t> bytes) {
    return "data:" + std::string(mime) + ";base64," + quirewell::core::base64_encode(bytes);
}

// A 64 x 64 RGBA picture: a disc whose alpha fades to the edge, over a transparent background (or, without
// `alpha`, the same colours fully opaque).
std::string sample_png_uri(bool alpha = true) {
    const std::uint32_t n = 64;
    std::vector<std::uint8_t> pixels(std::size_t(n) * n * 4);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const int dx = int(x) - 32, dy = int(y) - 32;
            const int d2 = dx * dx + dy * dy;
            std::uint8_t* p = pixels.data() + (std::size_t(y) * n + x) * 4;
            p[0] = std::uint8_t(200 - x);
            p[1] = std::uint8_t(40 + 3 * y);
            p[2] = 180;
            p[3] = !alpha ? 255 : d2 >= 900 ? 0 : std::uint8_t(255 - d2 * 255 / 900);
        }
    }
    auto png = quirewell::image::encode_png_rgba(pixels, n, n);
    return png.ok() ? data_uri("image/png", png.value()) : std::string();
}

std::shared_ptr<const core::TableSemanticNode> cell_node(std::uint64_t cell, std::uint64_t row,
                                                         std::optional<std::vector<std::uint64_t>> headers) {
    auto node = std::make_shared<core::TableSemanticNode>();
    node->table_key = 7;
    node->cell_key = cell;
    node->row_key = row;
    node->group_key = 1;
    node->row_span_end = row;
    node->header_cells = std::move(headers);
    return node;
}

void tag_with(core::Canvas& canvas, std::shared_ptr<const core::TableSemanticNode> node) {
    if (auto* tag = canvas.commands().back().get_if<core::cmd::BeginTag>()) tag->table_semantics = std::move(node);
}

void text_line(core::Canvas& canvas, std::string_view role, double x, double y, std::string text) {
    canvas.begin_tag(role, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    canvas.draw_string(pt(x), pt(y), std::move(text));
    canvas.end_tag();
}

core::ShadingStop stop(float offset, core::Color color, float alpha = 1.0f) { return {offset, color, alpha}; }

// A circle of radius r around (cx, cy) as four curves.
void circle_path(core::Canvas& canvas, double cx, double cy, double r) {
    const double k = 0.5523 * r;
    canvas.move_to(pt(cx + r), pt(cy));
    canvas.curve_to(pt(cx + r), pt(cy + k), pt(cx + k), pt(cy + r), pt(cx), pt(cy + r));
    canvas.curve_to(pt(cx - k), pt(cy + r), pt(cx - r), pt(cy + k), pt(cx - r), pt(cy));
    canvas.curve_to(pt(cx - r), pt(cy - k), pt(cx - k), pt(cy - r), pt(cx), pt(cy - r));
    canvas.curve_to(pt(cx + k), pt(cy - r), pt(cx + r), pt(cy - k), pt(cx + r), pt(cy));
    canvas.close_path();
}

// A gradient painted over a clip rectangle.
void gradient_box(core::Canvas& canvas, double x, double y, double w, double h, core::Shading shading) {
    canvas.save_state();
    canvas.clip_rect(pt(x), pt(y), pt(w), pt(h));
    canvas.shading_fill(std::move(shading));
    canvas.restore_state();
}

// One page that draws every kind of command: gradients (axial, transparent, radial, hard-stop radial, conic,
// hard-stop conic), blend modes, path clips, forms and transparency groups, a masked form, a cropped image,
// transforms, dashes, optional content and artifacts, and text (shaped when `font_family` is an embedded font).
// Without `transparency` (PDF/A-1) the transparent gradient, the blend mode, the mask, the group's opacity and
// the image's alpha are left out; the isolated group itself stays.
void every_command_page(core::Canvas& canvas, const std::optional<std::string>& font_family, bool transparency) {
    namespace c = core::cmd;
    using core::Shading;
    const core::Color red{0.9f, 0.1f, 0.1f}, blue{0.1f, 0.2f, 0.9f}, yellow{1, 0.85f, 0.1f}, green{0.1f, 0.6f, 0.2f};
    // Row 1: opaque axial, transparent axial, radial.
    gradient_box(canvas, 40, 60, 150, 100, Shading{Shading::Axial{40, 0, 190, 0, {stop(0, red), stop(1, blue)}}});
    canvas.set_fill_color({0.2f, 0.2f, 0.2f});
    canvas.fill_rect(pt(220), pt(100), pt(150), pt(20));
    gradient_box(canvas, 220, 60, 150, 100,
                 Shading{Shading::Axial{220, 0, 370, 0, {stop(0, red, 1), stop(1, blue, transparency ? 0 : 1)}}});
    gradient_box(canvas, 400, 60, 150, 100,
                 Shading{Shading::Radial{475, 110, 0, 475, 110, 60, {stop(0, yellow), stop(1, green)}, false}});
    // Row 2: hard-stop radial, conic, hard-stop conic.
    gradient_box(canvas, 40, 200, 150, 100,
                 Shading{Shading::Radial{115, 250, 0, 115, 250, 50,
                                         {stop(0, red), stop(0.5f, red), stop(0.5f, blue), stop(1, blue)}, true}});
    gradient_box(canvas, 220, 200, 150, 100,
                 Shading{Shading::Conic{295, 250, 50, 0, {stop(0, red), stop(0.5f, yellow), stop(1, red)}, false}});
    gradient_box(canvas, 400, 200, 150, 100,
                 Shading{Shading::Conic{475, 250, 50, 90,
                                        {stop(0, green), stop(0.25f, green), stop(0.25f, blue), stop(1, blue)}, true}});
    // Row 3: blend mode, path clip, forms drawn at two sizes.
    canvas.set_fill_color(green);
    canvas.fill_rect(pt(40), pt(340), pt(100), pt(80));
    canvas.save_state();
    if (transparency) canvas.set_blend_mode(core::BlendMode::Multiply);
    canvas.set_fill_color(yellow);
    canvas.fill_rect(pt(90), pt(360), pt(100), pt(80));
    canvas.restore_state();
    canvas.save_state();
    circle_path(canvas, 295, 390, 45);
    canvas.clip_path(false);
    canvas.set_fill_color(blue);
    canvas.fill_rect(pt(220), pt(340), pt(150), pt(100));
    canvas.restore_state();
    canvas.push(c::DefineForm{"tile", pt(50), pt(50),
                              {c::SetFillColor{red}, c::DrawRect{Pt{}, Pt{}, pt(50), pt(25)}, c::SetFillColor{blue},
                               c::DrawRect{Pt{}, pt(25), pt(50), pt(25)}}});
    canvas.push(c::DrawForm{pt(400), pt(340), pt(50), pt(50), "tile"});
    canvas.push(c::DrawForm{pt(460), pt(340), pt(90), pt(100), "tile"});
    // Row 4: a form masked by a fading gradient, an isolated group at half opacity, a cropped image.
    canvas.push(c::DefineForm{"body", pt(150), pt(100), {c::SetFillColor{core::Color{1, 0.5f, 0}},
                                                         c::DrawRect{Pt{}, Pt{}, pt(150), pt(100)}}});
    canvas.push(c::DefineForm{"fade", pt(150), pt(100),
                              {c::ClipRect{Pt{}, Pt{}, pt(150), pt(100)},
                               c::ShadingFill{Shading{Shading::Axial{0, 0, 150, 0, {stop(0, red, 1), stop(1, red, 0)}}}}}});
    if (transparency) {
        canvas.push(c::DrawMaskedForm{pt(40), pt(480), pt(150), pt(100), "body",
                                      {core::CompiledMaskLayer{"fade", core::MaskMode::Alpha, core::MaskComposite::Add}}});
    } else {
        canvas.push(c::DrawForm{pt(40), pt(480), pt(150), pt(100), "body"});
    }
    const float group_alpha = transparency ? 0.5f : 1.0f;
    canvas.push(c::DefineIsolatedForm{"group", pt(150), pt(100),
                                      {c::SetOpacity{group_alpha, group_alpha}, c::SetFillColor{blue},
                                       c::DrawRect{Pt{}, Pt{}, pt(100), pt(100)}, c::SetFillColor{red},
                                       c::DrawRect{pt(50), Pt{}, pt(100), pt(100)}}});
    canvas.push(c::DrawForm{pt(220), pt(480), pt(150), pt(100), "group"});
    canvas.push(c::DrawImage{pt(400), pt(480), pt(100), pt(100), sample_png_uri(transparency), false,
                             core::ImageSourceClip{Pt{}, Pt{}, pt(50), pt(100), false}});
    // Row 5: optional content holding an artifact, a rotated square, a dashed line.
    canvas.push(c::BeginOptionalContent{"Layer"});
    canvas.push(c::BeginArtifact{std::string("Layout")});
    canvas.set_fill_color({0.6f, 0.6f, 0.6f});
    canvas.fill_rect(pt(40), pt(620), pt(150), pt(60));
    canvas.push(c::EndMarkedContent{});
    canvas.push(c::EndMarkedContent{});
    canvas.save_state();
    canvas.css_transform_origin(pt(295), pt(650), false);
    canvas.rotate(0.5f);
    canvas.css_transform_origin(pt(295), pt(650), true);
    canvas.set_fill_color(green);
    canvas.fill_rect(pt(265), pt(620), pt(60), pt(60));
    canvas.restore_state();
    canvas.set_stroke_color(red);
    canvas.set_line_width(pt(4));
    canvas.set_line_cap(1);
    canvas.set_dash({pt(8), pt(6)}, Pt{});
    canvas.move_to(pt(400), pt(650));
    canvas.line_to(pt(550), pt(650));
    canvas.stroke();
    canvas.set_dash({}, Pt{});
    // Row 6: text, shaped through the embedded font when there is one.
    canvas.set_fill_color({0, 0, 0});
    canvas.set_font_name(font_family ? *font_family : "Helvetica");
    canvas.set_font_size(pt(14));
    canvas.draw_string(pt(40), pt(760), "AVATAR office Wavy");
}

// With `font_family` the non-Latin line is shown in it; with `embed_all` every text is (profiles that embed fonts).
// Without `transparency` the half-opaque rectangle is drawn opaque and the PNG has no alpha.
core::Document sample_document(const std::optional<std::string>& font_family, bool embed_all, bool every_command,
                               bool transparency) {
    const std::string regular = embed_all ? *font_family : "Helvetica";
    const std::string bold = embed_all ? *font_family : "Helvetica-Bold";
    const Pt width = pt(595.276), height = pt(841.89);
    core::Canvas canvas(width, height);

    // Page 1: heading, paragraph, drawing, images.
    canvas.set_font_name(bold);
    canvas.set_font_size(pt(20));
    text_line(canvas, "H1", 72, 90, "QuireWell PDF sample");
    canvas.set_font_name(regular);
    canvas.set_font_size(pt(12));
    canvas.begin_tag("P", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    canvas.draw_string(pt(72), pt(120), "The quick brown fox jumps over the lazy dog.");
    canvas.draw_string(pt(72), pt(136), "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e costs \xE2\x82\xAC" "5 (tax included).");
    canvas.end_tag();
    if (font_family) {
        canvas.set_font_name(*font_family);
        text_line(canvas, "P", 72, 160,
                  "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80 \xE2\x80\x94 "
                  "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85");
        canvas.set_font_name(regular);
    }
    // Lines and rectangles.
    canvas.set_stroke_color({0.1f, 0.2f, 0.6f});
    canvas.set_line_width(pt(2));
    canvas.move_to(pt(72), pt(190));
    canvas.line_to(pt(523), pt(190));
    canvas.stroke();
    canvas.set_line_width(pt(0.5));
    canvas.move_to(pt(72), pt(200));
    canvas.curve_to(pt(150), pt(260), pt(300), pt(140), pt(523), pt(200));
    canvas.stroke();
    canvas.set_fill_color({0.9f, 0.3f, 0.2f});
    canvas.fill_rect(pt(72), pt(220), pt(120), pt(60));
    canvas.set_opacity(transparency ? 0.5f : 1.0f, 1.0f);
    canvas.set_fill_color({0.2f, 0.6f, 0.3f});
    canvas.fill_rect(pt(150), pt(240), pt(120), pt(60));
    canvas.set_opacity(1.0f, 1.0f);
    // A clip: the blue square is cut to the circle-free rectangle below it.
    canvas.save_state();
    canvas.clip_rect(pt(320), pt(220), pt(100), pt(50));
    canvas.set_fill_color({0.1f, 0.3f, 0.9f});
    canvas.fill_rect(pt(300), pt(200), pt(160), pt(120));
    canvas.restore_state();
    // Images: a PNG with alpha (figure with alternative text) and a JPEG.
    canvas.begin_tag("Figure", std::string("A faded violet disc"), std::nullopt, std::nullopt, std::nullopt, false);
    canvas.draw_image(pt(72), pt(320), pt(96), pt(96), sample_png_uri(transparency), false);
    canvas.end_tag();
    canvas.begin_tag("Figure", std::string("A colour gradient photo"), std::nullopt, std::nullopt, std::nullopt, false);
    canvas.draw_image(pt(200), pt(320), pt(144), pt(96), data_uri("image/jpeg", kSampleJpeg), false);
    canvas.end_tag();
    canvas.set_fill_color({0, 0, 0});

    // A tagged table: a header row and two data rows, with header links.
    canvas.begin_tag("Table", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    tag_with(canvas, [] {
        auto node = std::make_shared<core::TableSemanticNode>();
        node->table_key = 7;
        return node;
    }());
    const char* header[2] = {"Item", "Price"};
    const char* rows[2][2] = {{"Tea", "3.20"}, {"Cake", "4.50"}};
    for (int r = 0; r < 3; ++r) {
        canvas.begin_tag("TR", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
        auto row_node = std::make_shared<core::TableSemanticNode>();
        row_node->table_key = 7;
        row_node->row_key = std::uint64_t(r);
        row_node->group_key = 1;
        tag_with(canvas, row_node);
        for (int c = 0; c < 2; ++c) {
            const double x = 72 + c * 120, y = 460 + r * 18;
            const std::uint64_t cell = std::uint64_t(r * 2 + c);
            if (r == 0) {
                canvas.begin_tag("TH", std::nullopt, std::string("Column"), std::nullopt, std::nullopt, false);
                tag_with(canvas, cell_node(cell, 0, std::nullopt));
                canvas.draw_string(pt(x), pt(y), header[c]);
            } else {
                canvas.begin_tag("TD", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
                tag_with(canvas, cell_node(cell, std::uint64_t(r), std::vector<std::uint64_t>{std::uint64_t(c)}));
                canvas.draw_string(pt(x), pt(y), rows[r - 1][c]);
            }
            canvas.end_tag();
        }
        canvas.end_tag();
    }
    canvas.end_tag();
    canvas.end_page();

    // Page 2: more text, and a layer of optional content marked as an artifact. A new page starts from the
    // canvas's initial state, so the font is set again.
    canvas.set_font_name(regular);
    text_line(canvas, "H2", 72, 90, "Second page");
    for (int i = 0; i < 20; ++i) {
        text_line(canvas, "P", 72, 120 + i * 16, "Line " + std::to_string(i + 1) + " of the second page.");
    }
    canvas.push(core::cmd::BeginOptionalContent{"Watermark"});
    canvas.push(core::cmd::BeginArtifact{std::string("Pagination")});
    canvas.set_fill_color({0.8f, 0.8f, 0.8f});
    canvas.draw_string(pt(72), pt(800), "DRAFT");
    canvas.push(core::cmd::EndMarkedContent{});
    canvas.push(core::cmd::EndMarkedContent{});
    if (every_command) {
        canvas.end_page();
        every_command_page(canvas, font_family, transparency);
    }
    return std::move(canvas).finish();
}

std::optional<pdf::PdfVersion> parse_version(std::string_view text) {
    if (text == "1.6") return pdf::PdfVersion::V1_6;
    if (text == "1.7") return pdf::PdfVersion::V1_7;
    if (text == "2.0") return pdf::PdfVersion::V2_0;
    return std::nullopt;
}

// pdf-sample OUT [FONT] [--profile P] [--version V] [--timestamp T] [--workers N] [--simple-fonts] [--no-compress]
//            [--every-command] [--shaping | --no-shaping] [--cmyk] [--transparency] [--intent-icc FILE] [--png DPI]
// --every-command adds a page that draws every kind of drawing command; --no-shaping draws embedded-font text
// from the cmap alone (it is shaped by default); --cmyk writes colours and shadings as DeviceCMYK. Under PDF/A-1
// the sample draws nothing transparent unless --transparency asks for it (the writer then refuses the document).
// --png DPI also writes every page rasterised at DPI as OUT (less ".pdf") + "_page<n>.png".
// --intent-icc FILE makes FILE's ICC profile the output intent (its component count from the profile), in
// place of the built-in sRGB profile.
int run_pdf_sample(probe::Args args) {
    std::optional<std::string_view> out_path;
    std::optional<std::string> font_file;
    pdf::PdfDocumentOptions options;
    options.document_title = "QuireWell PDF sample";
    options.document_lang = "en-GB";
    std::size_t workers = 0;
    bool simple_fonts = false;
    bool every_command = false;
    bool transparency = false;
    std::optional<std::vector<std::uint8_t>> intent_icc;
    std::optional<std::uint32_t> png_dpi;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--profile" && has_value) {
            bool found = false;
            for (int p = 0; p < pdf::kPdfProfileCount; ++p) {
                if (pdf::pdf_profile_name(pdf::PdfProfile(p)) == args[i + 1]) {
                    options.pdf_profile = pdf::PdfProfile(p);
                    found = true;
                }
            }
            if (!found) return probe::fail("pdf-sample: unknown profile " + std::string(args[i + 1]));
            ++i;
        } else if (a == "--version" && has_value) {
            auto version = parse_version(args[++i]);
            if (!version) return probe::fail("pdf-sample: version must be 1.6, 1.7 or 2.0");
            options.pdf_version = *version;
        } else if (a == "--timestamp" && has_value) {
            auto stamp = quirewell::pdf_identity::parse_document_timestamp(args[++i], std::getenv("SOURCE_DATE_EPOCH"));
            if (!stamp.ok()) return probe::fail("pdf-sample: " + stamp.error().message);
            options.document_timestamp = stamp.value();
        } else if (a == "--workers" && has_value) {
            const std::string_view w = args[++i];
            if (std::from_chars(w.data(), w.data() + w.size(), workers).ec != std::errc()) {
                return probe::fail("pdf-sample: --workers takes a count");
            }
        } else if (a == "--simple-fonts") {
            simple_fonts = true;
        } else if (a == "--no-compress") {
            options.compress_streams = false;
        } else if (a == "--every-command") {
            every_command = true;
        } else if (a == "--shaping") {
            options.text_shaping = true;
        } else if (a == "--no-shaping") {
            options.text_shaping = false;
        } else if (a == "--cmyk") {
            options.cmyk = true;
        } else if (a == "--transparency") {
            transparency = true;
        } else if (a == "--intent-icc" && has_value) {
            intent_icc = probe::read_input(args[++i]);
            if (!intent_icc) return 1;
        } else if (a == "--png" && has_value) {
            png_dpi = probe::parse_png_dpi(args[++i]);
            if (!png_dpi) return probe::fail("pdf-sample: --png takes a resolution in dpi");
        } else if (!out_path) {
            out_path = a;
        } else if (!font_file) {
            font_file = std::string(a);
        } else {
            return probe::fail("pdf-sample: unexpected argument " + std::string(a));
        }
    }
    if (!out_path) return probe::fail("pdf-sample: OUT is required");
    if (intent_icc) {
        auto info = quirewell::icc::parse_icc_profile(*intent_icc);
        if (!info.ok()) return probe::fail("pdf-sample: --intent-icc: " + info.error().message);
        options.output_intent = pdf::OutputIntent{std::move(*intent_icc), "Custom " + info.value().color_space, std::nullopt,
                                                  std::uint8_t(info.value().components)};
    } else if (pdf::profile_requires_output_intent(options.pdf_profile)) {
        options.output_intent = pdf::OutputIntent{std::vector<std::uint8_t>(std::begin(kSrgbProfile), std::end(kSrgbProfile)), "sRGB IEC61966-2.1", std::nullopt, 3};
    }
    if (options.pdf_profile == pdf::PdfProfile::Pdfx4 || options.pdf_profile == pdf::PdfProfile::Pdfvt1) {
        if (!options.document_timestamp) options.document_timestamp = "2024-01-02T03:04:05Z";
    }
    std::shared_ptr<const pdf::PdfFontSource> fonts;
    std::optional<std::string> family;
    if (font_file) {
        auto registered = pdf::font_source_from_files({*font_file});
        if (!registered.ok()) return probe::fail("pdf-sample: " + registered.error().message);
        fonts = registered.value().source;
        family = registered.value().families.front();
        options.embed_registered_fonts = !simple_fonts;
    }
    const core::Document document =
        sample_document(family, family.has_value() && pdf::profile_requires_embedded_fonts(options.pdf_profile),
                        every_command, transparency || !pdf::profile_is_pdfa1(options.pdf_profile));
    quirewell::pdf::HashedOutput output;
    auto write = [&] { return pdf::write_pdf_bytes(document, fonts, options, {}, output); };
    auto written = workers == 0 ? write() : quirewell::parallel::with_worker_count(workers, write);
    if (!written.ok()) return probe::fail(written.error().message);
    if (!probe::write_file(*out_path, output.bytes)) return probe::fail("cannot write " + std::string(*out_path));
    if (png_dpi) return probe::write_page_pngs(document, font_file, options.text_shaping, *png_dpi, *out_path);
    return 0;
}

}  // namespace

QW_PROBE_COMMAND("pdf-sample",
                 "pdf-sample OUT [FONT] [--profile P] [--version V] [--timestamp T] [--workers N] [--simple-fonts] "
                 "[--no-compress] [--every-command] [--shaping | --no-shaping] [--cmyk] [--transparency] "
                 "[--intent-icc FILE] [--png DPI]",
                 run_pdf_sample);

namespace {

// pdf-shaped-tj FONT TEXT [--no-kern] [--no-liga]: the TJ operator of TEXT shaped with FONT, then one line per
// glyph text ("{glyph id}\t{text}"), or "none" when nothing can be shown.
int run_pdf_shaped_tj(probe::Args args) {
    quirewell::sfnt::RunFlags flags;
    std::vector<std::string_view> positional;
    for (std::string_view a : args) {
        if (a == "--no-kern") {
            flags.kerning = quirewell::sfnt::Kerning::Off;
        } else if (a == "--no-liga") {
            flags.ligatures = quirewell::sfnt::Ligatures::Off;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return probe::fail("usage: pdf-shaped-tj FONT TEXT [--no-kern] [--no-liga]");
    auto font = probe::read_input(positional[0]);
    if (!font) return 1;
    const auto show = pdf::write_shaped_tj_text(*font, positional[1], flags);
    if (!show) return probe::write_stdout(std::string_view("none\n")) ? 0 : 1;
    std::string out = *show->show;
    for (const auto& [glyph, text] : *show->glyph_texts) out += std::to_string(glyph) + "\t" + text + "\n";
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("pdf-shaped-tj", "pdf-shaped-tj FONT TEXT [--no-kern] [--no-liga]", run_pdf_shaped_tj);
