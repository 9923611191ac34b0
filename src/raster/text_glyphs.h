#pragma once

// Raster text layout and glyph painting. Given one font program (the bytes of an sfnt file, face 0) and one text
// command's data, the glyphs are laid out (shaped, or mapped through 'cmap' and 'hmtx'), each glyph's outline is
// built straight into page space by a RasterOutlineBuilder and painted with the fill and stroke operations under
// the state's clip and blend mode. Every operation reports whether it painted anything and, when not, why; the
// text commands use the answer to try another font and for their diagnostic lines.
//
// A font program is parsed once into a RasterFontProgram (table directory, outline source, character map and
// horizontal metrics); the text commands keep one per font for the whole rasterising call (raster/font_programs.h),
// and the operations taking bytes parse a program for the one command. Each glyph reuses the builder's segment
// storage and the outline reader's scratch, so a long run allocates nothing per glyph once the storage has grown.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/paint_records.h"
#include "core/pt.h"
#include "core/shaped_glyphs.h"
#include "raster/coverage.h"
#include "raster/paint.h"
#include "raster/raster_path.h"
#include "raster/stroke.h"
#include "sfnt/run_flags.h"
#include "sfnt/sfnt.h"
#include "sfnt_cff/cff.h"
#include "sfnt_outline/raster_path.h"

namespace quirewell::raster {

// Why a painting operation painted nothing.
enum class RasterTextFailure : std::uint8_t { ParseFailed, MissingOutlines, NoPlacements, NoOutlines };
// "parse_failed", "missing_outlines", "no_placements", "no_outlines".
std::string_view raster_text_failure_name(RasterTextFailure failure);

// Where one glyph of a laid-out string goes: its origin on the baseline in page space and its scale (font size
// / units per em).
struct GlyphPlacement {
    float x = 0, y = 0;
    float scale = 0;
    std::uint16_t glyph_id = 0;
    friend bool operator==(const GlyphPlacement&, const GlyphPlacement&) = default;
};

// How a face's outlines are read, chosen once per font program: 'glyf' with 'loca', else a parsed 'CFF ', else a
// parsed 'CFF2'.
struct TrueTypeOutlines {
    sfnt_outline::TrueTypeGlyphTables tables;  // looked up once; empty when made by hand (then read from the face)
};
struct CffOutlines {
    sfnt_cff::CffTable table;
};
struct Cff2Outlines {
    sfnt_cff::Cff2Table table;
};
using OutlineSource = std::variant<TrueTypeOutlines, CffOutlines, Cff2Outlines>;

// The glyph path sink: font-unit points land at (scale x + offset_x, scale y + offset_y); segments with a
// non-finite point or without a current point are left out.
using RasterOutlineBuilder = sfnt_outline::RasterGlyphSink;

// A font program ready for outlines: the face-0 directory (borrowing the bytes), the outline source and the
// units per em.
struct PreparedRasterFont {
    sfnt::SfntTableDirectory dir;
    OutlineSource source;
    std::uint16_t units_per_em = 1000;
};
// Fails with ParseFailed (directory, 'CFF ' or 'CFF2' unreadable) or MissingOutlines (no outline table).
std::variant<PreparedRasterFont, RasterTextFailure> prepare_raster_font(std::span<const std::uint8_t> font);

// Appends glyph `glyph`'s outline to `builder` (in its space) and returns the font-unit box; nothing when the
// glyph has no usable outline (a space, an id out of range, a malformed glyph), in which case the caller drops
// whatever was appended. `scratch` is working storage a caller keeps from glyph to glyph.
std::optional<sfnt_outline::GlyphRect> outline_raster_glyph(const sfnt::SfntTableDirectory& dir,
                                                            const OutlineSource& source, std::uint16_t glyph,
                                                            RasterOutlineBuilder& builder,
                                                            sfnt_outline::GlyphOutlineScratch& scratch);
std::optional<sfnt_outline::GlyphRect> outline_raster_glyph(const sfnt::SfntTableDirectory& dir,
                                                            const OutlineSource& source, std::uint16_t glyph,
                                                            RasterOutlineBuilder& builder);

// A font program parsed once for any number of commands: the prepared outlines (or why they cannot be drawn) and
// the layout's character map and horizontal metrics. Borrows the bytes, which must outlive it.
struct RasterFontProgram {
    std::span<const std::uint8_t> bytes;
    std::variant<PreparedRasterFont, RasterTextFailure> prepared = RasterTextFailure::ParseFailed;
    // The layout's view of the face, present whenever its directory reads (also when its outlines cannot be
    // drawn): units per em, character map and metrics.
    std::optional<sfnt::SfntTableDirectory> directory;
    std::uint16_t units_per_em = 1000;
    sfnt::CharMap cmap;
    std::uint16_t num_glyphs = 0;    // maxp numGlyphs, 0 without a usable 'maxp'
    std::uint16_t long_metrics = 0;  // hhea numberOfHMetrics, 0 without a usable 'hhea'
    bool has_hmtx = false;
    sfnt::BeBytes hmtx;

    static RasterFontProgram parse(std::span<const std::uint8_t> font);
    // The glyph's hmtx advance in font units, as sfnt::hmtx_advance reads it from the face.
    std::optional<std::uint16_t> advance(std::uint16_t glyph) const;
};

// The glyphs of `text` at `size` from the origin: shaped with `flags` when `shaping` is on (falling back to the
// cmap layout when shaping fails or gives no glyph), else by cmap. Glyph 0 is never placed.
std::vector<GlyphPlacement> layout_raster_text(std::span<const std::uint8_t> font, std::string_view text, float size,
                                               float x0, float y0, bool shaping, sfnt::RunFlags flags = {});
// One glyph per character the cmap maps, advancing by its hmtx width (half the size when it has none); an
// unmapped character places nothing and advances half the size. Empty when the font does not parse.
std::vector<GlyphPlacement> layout_raster_text_by_cmap(std::span<const std::uint8_t> font, std::string_view text,
                                                       float size, float x0, float y0);

// The same layouts from a parsed program (its directory, character map and metrics are not read again). With
// shaping on, `measured` (the glyphs layout shaped the string to, when its command carries them) is laid out as it
// is when it was shaped with this program and `flags`: the text is not shaped again.
std::vector<GlyphPlacement> layout_raster_text(const RasterFontProgram& program, std::string_view text, float size,
                                               float x0, float y0, bool shaping, sfnt::RunFlags flags = {},
                                               const core::ShapedGlyphs* measured = nullptr);
std::vector<GlyphPlacement> layout_raster_text_by_cmap(const RasterFontProgram& program, std::string_view text,
                                                       float size, float x0, float y0);

// What the painting operations read of the executor's state, borrowed for one command.
struct GlyphPaintState {
    PixelBuffer* target = nullptr;
    RasterMatrix device;             // page space (points, y up) to pixels
    RasterPaint fill;                // the state's fill colour and opacity as a paint
    RasterPaint stroke;              // the state's stroke colour and opacity as a paint
    StrokeStyle stroke_style;        // the state's line settings, for text rendering modes 1 and 2
    const ClipMask* clip = nullptr;  // the state's clip, when it has one
    core::BlendMode raw_blend = core::BlendMode::Normal;
    std::uint8_t text_rendering_mode = 0;
    std::string_view font_name;  // for the diagnostic lines only
    float fill_opacity = 1;      // for the diagnostic line only
};

// Whether a font was the registered one or a fallback (system font), as the diagnostic lines print it.
enum class FontFallback : std::uint8_t { No, Yes };

// The outcome of a painting operation: the reason nothing was painted (absent on success), or the allocation
// error that stopped painting.
using GlyphPaintResult = core::Result<std::optional<RasterTextFailure>, RasterError>;

// A string with its baseline origin at (x, y) in page space; text rendering mode 0 fills, 1 strokes, 2 does both,
// others paint nothing (the glyphs still count). With `debug` one "[raster-text] draw" line goes to standard
// error on success.
GlyphPaintResult draw_string_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                       std::string_view text, float size, float x, float y, bool shaping,
                                       sfnt::RunFlags flags, bool debug, FontFallback fallback);
GlyphPaintResult draw_string_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                       std::string_view text, float size, float x, float y, bool shaping,
                                       sfnt::RunFlags flags, bool debug, FontFallback fallback,
                                       const core::ShapedGlyphs* measured = nullptr);

// A string laid out from (0, 0) and placed by its own matrix `a` (after which the device matrix applies); filled
// only, whatever the text rendering mode; no diagnostic line.
GlyphPaintResult draw_transformed_string_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                                   std::string_view text, float size, bool shaping,
                                                   sfnt::RunFlags flags, const RasterMatrix& a);
GlyphPaintResult draw_transformed_string_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                                   std::string_view text, float size, bool shaping,
                                                   sfnt::RunFlags flags, const RasterMatrix& a,
                                                   const core::ShapedGlyphs* measured = nullptr);

// A run of glyph ids with its pen start (x, y) in page space. An advance entry (dx, dy) moves the pen right by
// dx and down by dy, as recorded on the canvas; a missing entry takes the glyph's hmtx width along (m00, m01) in
// page space, or half the size; an offset entry moves its glyph right by dx and down by dy. With
// `stroke` each glyph is also stroked with the state's stroke paint.
struct GlyphRunPaint {
    float size = 0;
    float x = 0, y = 0;
    std::span<const std::uint16_t> glyph_ids;
    std::span<const std::pair<core::Pt, core::Pt>> advances;
    std::span<const std::pair<core::Pt, core::Pt>> offsets;
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    const StrokeStyle* stroke = nullptr;
};
// A run whose glyphs all lack outlines but have advances (spaces) succeeds without painting; with `debug` and
// at least one glyph drawn, one "[raster-glyph] draw" line goes to standard error.
GlyphPaintResult draw_glyph_run_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                          const GlyphRunPaint& run, bool debug, FontFallback fallback);
GlyphPaintResult draw_glyph_run_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                          const GlyphRunPaint& run, bool debug, FontFallback fallback);

// `outer` after `inner` in 32-bit floats, term by term: how a string's or a glyph's own matrix joins the device
// matrix.
RasterMatrix compose_text_matrix(const RasterMatrix& outer, const RasterMatrix& inner);

// The first 48 characters of `text`, control characters (below U+0020 and U+007F to U+009F) as spaces, and "..."
// when the text was longer: how texts appear in the diagnostic lines.
std::string text_debug_preview(std::string_view text);

// `value` with two decimals, as the diagnostic lines print numbers ("NaN", "inf" and "-inf" for the rest).
std::string format_fixed2(float value);

}  // namespace quirewell::raster
