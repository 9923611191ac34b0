// pdf-sample: records a small document on a Canvas (text, lines, rectangles, a clip, a PNG with alpha, a JPEG, a
// tagged paragraph and table, optional content) and writes it with the PDF writer, so outside tools can judge
// the file.

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/base64.h"
#include "core/canvas.h"
#include "image_native/png_writer.h"
#include "parallel/parallel.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"
#include "pdf_identity/pdf_identity.h"
#include "probe.h"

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
    return "data:" + std::string(mime) + ";base64," + quirewell::assets::base64_encode(bytes);
}

// A 64 x 64 RGBA picture: a disc whose alpha fades to the edge, over a transparent background.
std::string sample_png_uri() {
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
            p[3] = d2 >= 900 ? 0 : std::uint8_t(255 - d2 * 255 / 900);
        }
    }
    auto png = quirewell::image_native::encode_png_rgba(pixels, n, n);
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

// With `font_family` the non-Latin line is shown in it; with `embed_all` every text is (profiles that embed fonts).
core::Document sample_document(const std::optional<std::string>& font_family, bool embed_all) {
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
    canvas.set_opacity(0.5f, 1.0f);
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
    canvas.draw_image(pt(72), pt(320), pt(96), pt(96), sample_png_uri(), false);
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
    return std::move(canvas).finish();
}

std::optional<pdf::PdfVersion> parse_version(std::string_view text) {
    if (text == "1.6") return pdf::PdfVersion::V1_6;
    if (text == "1.7") return pdf::PdfVersion::V1_7;
    if (text == "2.0") return pdf::PdfVersion::V2_0;
    return std::nullopt;
}

// pdf-sample OUT [FONT] [--profile P] [--version V] [--timestamp T] [--workers N] [--simple-fonts] [--no-compress]
int run_pdf_sample(probe::Args args) {
    std::optional<std::string_view> out_path;
    std::optional<std::string> font_file;
    pdf::PdfDocumentOptions options;
    options.document_title = "QuireWell PDF sample";
    options.document_lang = "en-GB";
    std::size_t workers = 0;
    bool simple_fonts = false;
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
            auto stamp = quirewell::pdf_identity::parse_document_timestamp(args[++i]);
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
        } else if (!out_path) {
            out_path = a;
        } else if (!font_file) {
            font_file = std::string(a);
        } else {
            return probe::fail("pdf-sample: unexpected argument " + std::string(a));
        }
    }
    if (!out_path) return probe::fail("pdf-sample: OUT is required");
    if (pdf::profile_requires_output_intent(options.pdf_profile)) {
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
        sample_document(family, family.has_value() && pdf::profile_requires_embedded_fonts(options.pdf_profile));
    quirewell::pdf::HashedOutput output;
    auto write = [&] { return pdf::write_pdf_bytes(document, fonts, options, {}, output); };
    auto written = workers == 0 ? write() : quirewell::parallel::with_worker_count(workers, write);
    if (!written.ok()) return probe::fail(written.error().message);
    return probe::write_file(*out_path, output.bytes) ? 0 : probe::fail("cannot write " + std::string(*out_path));
}

}  // namespace

QW_PROBE_COMMAND("pdf-sample",
                 "pdf-sample OUT [FONT] [--profile P] [--version V] [--timestamp T] [--workers N] [--simple-fonts] [--no-compress]",
                 run_pdf_sample);
