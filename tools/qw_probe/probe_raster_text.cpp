/*
 * Builds one text page as a document and renders it twice, through the PDF writer and through the
 * raster text calls, so that the two results can be laid side by side. The raster side replays the
 * page's command list, keeps the graphics state the text commands depend on, and copies it into a
 * shared context before each drawing call. A second command reports which installed font file a
 * name resolves to. Both renderings use the same document and the same registry, so differences
 * come from the drawing and not from the input.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "core/document.h"
#include "font/registry.h"
#include "pdf/hashed_output.h"
#include "pdf/pdf_font_registry.h"
#include "pdf/pdf_writer.h"
#include "probe.h"
#include "raster/pixel_buffer.h"
#include "raster/system_fonts.h"
#include "raster/text_commands.h"
#include "shaping/shape.h"

namespace {

namespace core = quirewell::core;
namespace font = quirewell::font;
namespace pdf = quirewell::pdf;
namespace probe = quirewell::probe;
namespace raster = quirewell::raster;

using core::Pt;

// Whole points, used for the canvas, for the vertical flip and for the pixel size. At 144 dpi the
// page is 720 x 400 pixels.
constexpr int kPageWidth = 360;
constexpr int kPageHeight = 200;

// The glyph ids and advances (points, y down) of `text` shaped in `font` at `size`.
void shaped_glyphs(const std::vector<std::uint8_t>& font, const char* text, double size,
                   std::vector<std::uint16_t>& ids, std::vector<std::pair<Pt, Pt>>& advances) {
    const auto shaped = quirewell::shaping::shape_text(font, 0, text);
    // If shaping fails, both lists stay as they were, so the run that gets them has no glyphs and
    // no error is raised.
    if (!shaped) return;
    for (const auto& g : shaped->glyphs) {
        ids.push_back(g.glyph_id);
        // Font units become points: an advance of 500 in a font of 1000 units per em at size 18
        // gives 500 * 18 / 1000 = 9 points. The second member of the pair stays zero, as the run
        // is horizontal.
        advances.emplace_back(core::pt_from_f64(g.x_advance * size / shaped->units_per_em), Pt{});
    }
}

// The fixed sample page: strings in several sizes and colours (kerning and ligatures on), a glyph run, a
// synthetic-bold glyph run, a slanted string and a string drawn in text rendering mode 2.
core::Document sample_page(const std::string& family, const std::vector<std::uint8_t>& font_bytes) {
    const Pt page_w = Pt::from_int(kPageWidth), page_h = Pt::from_int(kPageHeight);
    core::Canvas canvas(page_w, page_h);
    canvas.mark_page_size(page_w, page_h);
    canvas.set_font_name(family);
    canvas.set_fill_color({0, 0, 0});
    canvas.set_font_size(Pt::from_int(24));
    canvas.draw_string(Pt::from_int(16), Pt::from_int(36), "Raster AVWa office 0123");
    canvas.set_fill_color({0.8f, 0.1f, 0.1f});
    canvas.set_font_size(Pt::from_int(11));
    canvas.draw_string(Pt::from_int(16), Pt::from_int(56),
                       "Kerning: AV To Wa. Ligatures: fi fl ffi. Small print, 11 pt.");
    canvas.set_font_size(Pt::from_int(7));
    canvas.set_fill_color({0.1f, 0.2f, 0.7f});
    canvas.draw_string(Pt::from_int(16), Pt::from_int(70),
                       "Seven points: the quick brown fox jumps over the lazy dog.");

    canvas.set_font_size(Pt::from_int(18));
    canvas.set_fill_color({0, 0.4f, 0});
    core::cmd::DrawGlyphRun run;
    run.x = Pt::from_int(16);
    run.y = Pt::from_int(98);
    // The size given here must equal the font size set on the canvas above. The advances are fixed
    // in points at this moment and would not follow a change of the canvas size.
    shaped_glyphs(font_bytes, "Glyph run, shaped", 18, run.glyph_ids, run.advances);
    canvas.push(run);

    // Stroke and fill get the same colour so that the thickened glyphs look uniform. No later call
    // here sets the stroke colour again, so the stroked string further down has a black fill with
    // this stroke colour.
    canvas.set_stroke_color({0.3f, 0, 0.5f});
    canvas.set_fill_color({0.3f, 0, 0.5f});
    core::cmd::DrawSyntheticBoldGlyphRun bold;
    bold.x = Pt::from_int(16);
    bold.y = Pt::from_int(126);
    shaped_glyphs(font_bytes, "Synthetic bold", 18, bold.glyph_ids, bold.advances);
    // Must come after shaping, because the list gets one zero offset for each glyph found.
    bold.offsets.assign(bold.glyph_ids.size(), {Pt{}, Pt{}});
    bold.stroke_width = core::pt_from_f64(0.5);
    canvas.push(bold);

    canvas.set_fill_color({0, 0, 0});
    canvas.set_font_size(Pt::from_int(20));
    canvas.draw_string_transformed(Pt::from_int(200), Pt::from_int(126), 0.25f, "Slanted");
    canvas.draw_string_stroked(Pt::from_int(16), Pt::from_int(160), "Stroked and filled", Pt::from_int(1));
    canvas.set_font_size(Pt::from_int(48));
    canvas.draw_string(Pt::from_int(220), Pt::from_int(185), "Qg&");
    return std::move(canvas).finish();
}

// One text in three sizes and two colours: for fonts that map only a few characters.
core::Document text_page(const std::string& family, const std::string& text) {
    const Pt page_w = Pt::from_int(kPageWidth), page_h = Pt::from_int(kPageHeight);
    core::Canvas canvas(page_w, page_h);
    canvas.mark_page_size(page_w, page_h);
    canvas.set_font_name(family);
    canvas.set_fill_color({0, 0, 0});
    canvas.set_font_size(Pt::from_int(24));
    canvas.draw_string(Pt::from_int(16), Pt::from_int(40), text);
    canvas.set_font_size(Pt::from_int(11));
    canvas.set_fill_color({0.1f, 0.2f, 0.7f});
    canvas.draw_string(Pt::from_int(16), Pt::from_int(70), text);
    canvas.set_font_size(Pt::from_int(60));
    canvas.draw_string(Pt::from_int(16), Pt::from_int(160), text);
    return std::move(canvas).finish();
}

// Joins a colour with an alpha that the replayed state keeps apart from it.
raster::RasterPaint solid(core::Color c, float alpha) {
    return raster::RasterPaint{raster::Solid{raster::RasterColor{c.r, c.g, c.b, alpha}}};
}

// Runs the page's text commands (and the state they read) through the raster text entries at `dpi`.
raster::RasterStatus rasterize_text_page(const core::Document& document, const font::FontRegistry& registry,
                                         std::uint32_t dpi, raster::PixelBuffer& pixels) {
    // A point is 1/72 inch, so 144 dpi gives a scale of 2.
    const float scale = float(dpi) / 72.0f;
    core::CommandList scratch;
    // Only the first page is replayed, and the document must have one. scratch is declared outside
    // the call so that it lives as long as the commands reference.
    const core::CommandList& commands = core::read_page_commands(document.pages.front(), scratch);
    // The part of the graphics state that text drawing reads. No command handled below changes the
    // two alphas, so they stay at 1.
    struct State {
        std::string font;
        Pt size;
        core::Color fill{0, 0, 0}, stroke{0, 0, 0};
        float fill_alpha = 1, stroke_alpha = 1, line_width = 1;
        std::uint8_t mode = 0;
    };
    // The bottom entry is never popped: a RestoreState without a matching save matches no branch
    // and is ignored, so back() is valid throughout.
    std::vector<State> stack{State{}};
    raster::RasterTextContext context;
    context.target = &pixels;
    context.fonts = &registry;
    context.page_height = float(kPageHeight);
    // Maps page space, where y grows upward, to pixel rows that grow downward. At 144 dpi y
    // becomes 400 - 2y, so y = 0 lands at 400 and y = 200 at 0.
    context.device = raster::RasterMatrix{scale, 0, 0, -scale, 0, float(kPageHeight) * scale};
    context.debug = raster::raster_text_debug_enabled();
    for (const core::DrawCommand& command : commands) {
        // Taken again for each command because a push may move the entries and a pop removes the
        // top one. Nothing uses s after either within the same pass.
        State& s = stack.back();
        // Called only by the drawing branches, right before they draw, so state changes in between
        // cost nothing. The stroke style is rebuilt each time, so only its width differs from the
        // defaults.
        auto sync = [&] {
            context.font_name = s.font;
            context.font_size = s.size;
            context.fill = solid(s.fill, s.fill_alpha);
            context.stroke = solid(s.stroke, s.stroke_alpha);
            context.fill_opacity = s.fill_alpha;
            context.stroke_style = raster::StrokeStyle{};
            context.stroke_style.width = s.line_width;
            context.text_rendering_mode = s.mode;
        };
        // A command that matches no branch leaves this at its default and is skipped without an
        // error.
        raster::RasterStatus status;
        if (command.is<core::cmd::SaveState>())
            stack.push_back(s);
        else if (command.is<core::cmd::RestoreState>() && stack.size() > 1)
            stack.pop_back();
        else if (auto* c = command.get_if<core::cmd::SetFontName>())
            s.font = c->name;
        else if (auto* c = command.get_if<core::cmd::SetFontSize>())
            s.size = c->size;
        else if (auto* c = command.get_if<core::cmd::SetFillColor>())
            s.fill = c->color;
        else if (auto* c = command.get_if<core::cmd::SetStrokeColor>())
            s.stroke = c->color;
        else if (auto* c = command.get_if<core::cmd::SetLineWidth>())
            s.line_width = core::pt_to_f32(c->width);
        else if (auto* c = command.get_if<core::cmd::SetTextRenderingMode>())
            s.mode = c->mode;
        else if (auto* c = command.get_if<core::cmd::DrawString>())
            sync(), status = raster::draw_raster_string(*c, context);
        else if (auto* c = command.get_if<core::cmd::DrawStringTransformed>()) {
            sync();
            status = raster::draw_raster_transformed_string(*c, context);
        } else if (auto* c = command.get_if<core::cmd::DrawGlyphRun>()) {
            sync();
            status = raster::draw_raster_glyph_run(*c, context);
        } else if (auto* c = command.get_if<core::cmd::DrawSyntheticBoldGlyphRun>()) {
            sync();
            status = raster::draw_raster_glyph_run(*c, context);
        }
        if (!status.ok()) return status;
    }
    return {};
}

// raster-text OUT_PDF OUT_PNG FONT DPI [TEXT]: writes the fixed text page (or TEXT in three sizes) as a PDF (FONT
// embedded) and as a PNG painted by the raster text entries at DPI, for comparison with a PDF rasteriser.
int run_raster_text(probe::Args args) {
    if (args.size() != 4 && args.size() != 5) return probe::fail("usage: raster-text OUT_PDF OUT_PNG FONT DPI [TEXT]");
    auto registry = std::make_shared<font::FontRegistry>();
    registry->register_font_file(std::string(args[2]), font::FontOrigin::ConfiguredFile);
    // An empty list is how a missing or unusable font file is noticed. If the file gives several
    // faces, only the first is used.
    if (registry->fonts().empty()) return probe::fail("no font in " + std::string(args[2]));
    const std::uint32_t dpi = std::uint32_t(std::stoul(std::string(args[3])));
    const font::RegisteredFont& face = registry->fonts().front();
    const core::Document document =
        args.size() == 5 ? text_page(face.name, std::string(args[4])) : sample_page(face.name, *face.data);

    pdf::PdfDocumentOptions options;
    // Embedding makes a PDF rasteriser use the same outlines as the raster path; with a substitute
    // font the two pictures could not be compared.
    options.embed_registered_fonts = true;
    pdf::HashedOutput output;
    std::shared_ptr<const font::FontRegistry> shared = registry;
    auto written = pdf::write_pdf_bytes(document, pdf::registry_font_source(shared), options, {}, output);
    if (!written.ok()) return probe::fail(written.error().message);
    // The PDF is written before the pixel size is worked out, so a failure after this point leaves
    // a PDF without a PNG.
    if (!probe::write_file(args[0], output.bytes)) return probe::fail("cannot write " + std::string(args[0]));

    // The sizes go in as thousandths of a point, so 360 points are passed as 360000.
    auto width = raster::pt_milli_to_pixels(kPageWidth * 1000, dpi);
    auto height = raster::pt_milli_to_pixels(kPageHeight * 1000, dpi);
    if (!width.ok() || !height.ok()) return probe::fail("bad dpi");
    // The page paints no background of its own, so the buffer starts as white paper.
    auto pixels = raster::make_pixel_buffer(width.value(), height.value(), raster::PixelFill::OpaqueWhite);
    if (!pixels.ok()) return probe::fail(pixels.error().message);
    if (auto status = rasterize_text_page(document, *registry, dpi, pixels.value()); !status.ok()) {
        return probe::fail(status.error().message);
    }
    auto png = raster::encode_page_buffer_png(pixels.value());
    if (!png.ok()) return probe::fail(png.error().message);
    return probe::write_file(args[1], png.value()) ? 0 : probe::fail("cannot write " + std::string(args[1]));
}

// raster-font-match NAME...: for each font name, the installed font file the raster text would use (searching
// QUIREWELL_FONT_DIR and the system font folders) and the candidates tried: "NAME -> PATH" or "NAME -> none",
// then the candidates on one indented line.
int run_raster_font_match(probe::Args args) {
    if (args.empty()) return probe::fail("usage: raster-font-match NAME...");
    std::string out;
    for (std::string_view name : args) {
        const raster::NormalizedRasterFont normalized = raster::normalize_raster_font_name(name);
        const auto match = raster::match_raster_font_family(name);
        // A name without a match is a result and not a failure: it prints "none" and the exit code
        // stays 0. The three spaces here and the one before each candidate make an indent of four.
        out += std::string(name) + " -> " + (match ? match->path.string() : "none") + "\n   ";
        for (const std::string& c : raster::raster_font_candidates(normalized)) out += " " + c;
        out += "\n";
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("raster-font-match", "raster-font-match NAME... (installed font files for raster text)",
                 run_raster_font_match);
QW_PROBE_COMMAND("raster-text", "raster-text OUT_PDF OUT_PNG FONT DPI [TEXT] (a text page as PDF and as raster PNG)",
                 run_raster_text);
