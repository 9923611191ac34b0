/*
 * Lays out a string or a recorded glyph run, builds each glyph's outline and paints it through a
 * matrix into the target pixels. The font bytes are first parsed into a RasterFontProgram, whose
 * metrics serve the layout and whose prepared outlines serve the painting; the overloads taking
 * bytes parse and then forward. A string becomes a list of placements, by shaping or by the cmap,
 * while a run carries its own glyph ids and moves its pen as it paints. One outline builder is
 * shared by a command's glyphs, so it must be reset before each. A result tells an allocation
 * error apart from an ordinary reason why nothing was drawn.
 */
#include "raster/text_glyphs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/text.h"
#include "sfnt_outline/outline.h"
#include "shaping/shape.h"

namespace quirewell::raster {

namespace {

using sfnt_outline::GlyphRect;

// Moves the font-unit segments appended from `from` on into the builder's space in place, with the builder's
// rules: a segment needs a current point and finite coordinates, a MoveTo with a non-finite point is left out.
void transform_appended(RasterOutlineBuilder& b, std::size_t from) {
    // Compacts while it transforms: `out` never passes `i`, so a kept segment lands on one already
    // read. Segments before `from` belong to earlier appends and stay untouched.
    auto& segs = b.segments;
    std::size_t out = from;
    // With scale 0.012 (size 12 over 1000 units) and offset 100, a font-unit x of 500 lands at 500
    // * 0.012 + 100 = 106.
    auto tx = [&](float x) { return x * b.scale + b.offset_x; };
    auto ty = [&](float y) { return y * b.scale + b.offset_y; };
    for (std::size_t i = from; i < segs.size(); ++i) {
        PathSegment s = segs[i];
        bool keep = false;
        // Of the segment kinds, a MoveTo alone sets has_current. If the first one after a reset is
        // dropped, the segments behind it are dropped too, until a finite MoveTo arrives.
        if (auto* m = std::get_if<MoveTo>(&s)) {
            m->x = tx(m->x);
            m->y = ty(m->y);
            if (std::isfinite(m->x) && std::isfinite(m->y)) {
                keep = b.has_current = b.has_start = true;
                b.current_x = b.start_x = m->x;
                b.current_y = b.start_y = m->y;
            }
        } else if (auto* l = std::get_if<LineTo>(&s)) {
            l->x = tx(l->x);
            l->y = ty(l->y);
            keep = b.has_current && std::isfinite(l->x) && std::isfinite(l->y);
            if (keep) b.current_x = l->x, b.current_y = l->y;
        } else if (auto* q = std::get_if<QuadTo>(&s)) {
            // The control point is tested as well as the end point: one overflowing coordinate
            // drops the whole curve, and the current point stays where it was.
            q->cx = tx(q->cx);
            q->cy = ty(q->cy);
            q->x = tx(q->x);
            q->y = ty(q->y);
            keep = b.has_current && std::isfinite(q->cx) && std::isfinite(q->cy) && std::isfinite(q->x) &&
                   std::isfinite(q->y);
            if (keep) b.current_x = q->x, b.current_y = q->y;
        } else if (auto* c = std::get_if<CurveTo>(&s)) {
            c->c1x = tx(c->c1x);
            c->c1y = ty(c->c1y);
            c->c2x = tx(c->c2x);
            c->c2y = ty(c->c2y);
            c->x = tx(c->x);
            c->y = ty(c->y);
            keep = b.has_current && std::isfinite(c->c1x) && std::isfinite(c->c1y) && std::isfinite(c->c2x) &&
                   std::isfinite(c->c2y) && std::isfinite(c->x) && std::isfinite(c->y);
            if (keep) b.current_x = c->x, b.current_y = c->y;
        } else {
            // What remains is a close. It has no coordinates to test and puts the current point
            // back at the contour's start, where a following segment without a MoveTo would begin.
            keep = b.has_current && b.has_start;
            if (keep) b.current_x = b.start_x, b.current_y = b.start_y;
        }
        if (keep) segs[out++] = s;
    }
    // Cuts off the tail left by dropped segments, which would otherwise still hold stale copies.
    segs.resize(out);
}

// Must run before each glyph when a builder is reused. Stale segments would be painted again, and
// a stale current point would let a new outline continue from the previous glyph.
void reset_builder(RasterOutlineBuilder& b, float offset_x, float offset_y, float scale) {
    b.segments.clear();  // keeps its storage for the next glyph
    b.has_current = b.has_start = false;
    b.current_x = b.current_y = b.start_x = b.start_y = 0;
    b.offset_x = offset_x;
    b.offset_y = offset_y;
    b.scale = scale;
}

// Each character of `text` as a code point; malformed bytes read as U+FFFD, one byte at a time.
template <typename Fn>
void for_each_char(std::string_view text, Fn&& fn) {
    // Steps by the decoded length, so the loop ends only because a decode consumes at least one
    // byte, malformed input included.
    std::size_t at = 0;
    while (at < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, at);
        fn(std::uint32_t(d.code_point));
        at += d.length;
    }
}

// Writes by length rather than as a C string, so a NUL byte inside a font name does not cut the
// line short. The flush makes it appear at once.
void write_stderr(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string_view raster_text_failure_name(RasterTextFailure failure) {
    switch (failure) {
        case RasterTextFailure::ParseFailed:
            return "parse_failed";
        case RasterTextFailure::MissingOutlines:
            return "missing_outlines";
        case RasterTextFailure::NoPlacements:
            return "no_placements";
        case RasterTextFailure::NoOutlines:
            return "no_outlines";
    }
    // Reached only by a value outside the enumeration; it keeps every path returning a name.
    return "no_outlines";
}

std::variant<PreparedRasterFont, RasterTextFailure> prepare_raster_font(std::span<const std::uint8_t> font) {
    auto dir = sfnt::parse_sfnt_tables(font, 0);
    if (!dir.ok()) return RasterTextFailure::ParseFailed;
    // The directory moves into the result here, so the steps below must read out.dir; the local
    // one is left moved-from.
    PreparedRasterFont out{std::move(dir.value()), TrueTypeOutlines{}, 1000};
    out.units_per_em = sfnt::units_per_em_of(out.dir);
    // Both tables are required, as 'loca' holds the positions of the glyphs within 'glyf'. A face
    // with just one of them goes on to the CFF checks.
    if (out.dir.has(sfnt::make_tag("glyf")) && out.dir.has(sfnt::make_tag("loca"))) {
        out.source = TrueTypeOutlines{sfnt_outline::TrueTypeGlyphTables::of(out.dir)};
        return out;
    }
    if (out.dir.has(sfnt::make_tag("CFF "))) {
        auto table = sfnt_cff::parse_cff_table(out.dir);
        // A 'CFF ' table that is present but unreadable ends the search: 'CFF2' is not tried after
        // it.
        if (!table) return RasterTextFailure::ParseFailed;
        out.source = CffOutlines{std::move(*table)};
        return out;
    }
    if (out.dir.has(sfnt::make_tag("CFF2"))) {
        auto table = sfnt_cff::parse_cff2_table(out.dir);
        if (!table) return RasterTextFailure::ParseFailed;
        out.source = Cff2Outlines{std::move(*table)};
        return out;
    }
    return RasterTextFailure::MissingOutlines;
}

// Appends without clearing, so the caller resets the builder first. The CFF readers write through
// the builder, which scales the points itself; the TrueType reader appends raw font units to its
// segment list, hence the separate transform at the end.
std::optional<GlyphRect> outline_raster_glyph(const sfnt::SfntTableDirectory& dir, const OutlineSource& source,
                                              std::uint16_t glyph, RasterOutlineBuilder& builder,
                                              sfnt_outline::GlyphOutlineScratch& scratch) {
    if (const auto* cff = std::get_if<CffOutlines>(&source)) {
        return sfnt_outline::cff_glyph_raster_path(cff->table, glyph, builder);
    }
    if (const auto* cff2 = std::get_if<Cff2Outlines>(&source)) {
        return sfnt_outline::cff2_glyph_raster_path(cff2->table, glyph, builder);
    }
    if (!dir.has(sfnt::make_tag("glyf")) || !dir.has(sfnt::make_tag("loca"))) {
        // A TrueType source over a face without 'glyf': read the face's CFF outlines instead.
        if (dir.has(sfnt::make_tag("CFF "))) {
            const auto table = sfnt_cff::parse_cff_table(dir);
            return table ? sfnt_outline::cff_glyph_raster_path(*table, glyph, builder) : std::nullopt;
        }
        // No check for the table comes first: the parse result alone decides between an outline
        // and nothing.
        const auto table = sfnt_cff::parse_cff2_table(dir);
        return table ? sfnt_outline::cff2_glyph_raster_path(*table, glyph, builder) : std::nullopt;
    }
    // The TrueType contours come in font units (implied on-curve points already resolved); they are moved into
    // the builder's space where they were appended.
    const auto& prepared = std::get<TrueTypeOutlines>(source).tables;
    // The get above cannot throw, because both CFF alternatives have returned by now. Tables
    // prepared with the font are reused; a source made by hand has has_glyf unset and looks them
    // up in the face for each glyph.
    const sfnt_outline::TrueTypeGlyphTables tables =
        prepared.has_glyf ? prepared : sfnt_outline::TrueTypeGlyphTables::of(dir);
    // Remembers where this glyph starts, so that segments already in the builder are not scaled a
    // second time.
    const std::size_t from = builder.segments.size();
    const auto box = sfnt_outline::truetype_glyph_outline(tables, glyph, builder.segments, scratch);
    // Runs even when no box came back, so whatever was appended is in the builder's space before
    // the caller decides to drop it.
    transform_appended(builder, from);
    return box;
}

std::optional<GlyphRect> outline_raster_glyph(const sfnt::SfntTableDirectory& dir, const OutlineSource& source,
                                              std::uint16_t glyph, RasterOutlineBuilder& builder) {
    // This scratch lasts for one glyph; a loop should keep its own and call the overload above.
    sfnt_outline::GlyphOutlineScratch scratch;
    return outline_raster_glyph(dir, source, glyph, builder, scratch);
}

// Never fails outright. With an unreadable directory the program comes back with `directory` empty
// and zero metrics, and `prepared` holds the reason.
RasterFontProgram RasterFontProgram::parse(std::span<const std::uint8_t> font) {
    RasterFontProgram p;
    p.bytes = font;
    p.prepared = prepare_raster_font(font);
    // The directory is parsed a second time because prepare_raster_font keeps its own inside its
    // result and gives none back on failure. Layout and advance() thus still work for a face
    // without drawable outlines.
    auto dir = sfnt::parse_sfnt_tables(font, 0);
    if (!dir.ok()) return p;
    p.directory = std::move(dir.value());
    p.units_per_em = sfnt::units_per_em_of(*p.directory);
    p.cmap = sfnt::CharMap::of(*p.directory);
    const sfnt::BeBytes maxp = p.directory->table(sfnt::make_tag("maxp"));
    const sfnt::BeBytes hhea = p.directory->table(sfnt::make_tag("hhea"));
    // numGlyphs is a two-byte value at offset 4, so 6 bytes is the shortest table that holds it;
    // in the same way the metric count at offset 34 needs 36 bytes.
    p.num_glyphs = maxp.size() >= 6 ? maxp.u16(4) : 0;
    p.long_metrics = hhea.size() >= 36 ? hhea.u16(34) : 0;
    p.has_hmtx = p.directory->has(sfnt::make_tag("hmtx"));
    p.hmtx = p.directory->table(sfnt::make_tag("hmtx"));
    return p;
}

std::optional<std::uint16_t> RasterFontProgram::advance(std::uint16_t glyph) const {
    // num_glyphs is 0 without a usable 'maxp' and long_metrics 0 without a usable 'hhea': both read as absent.
    if (glyph >= num_glyphs || long_metrics == 0 || !has_hmtx) return std::nullopt;
    // Glyphs past the last long metric share its advance: with long_metrics 3, glyph 10 reads
    // index 2, at byte 8. The zero test above keeps the subtraction from going below 0.
    const std::size_t index = std::min<std::size_t>(glyph, long_metrics - 1);
    // Each long metric takes four bytes, the advance in the first two. A truncated table gives no
    // advance instead of a read past its end.
    if (!hmtx.fits(4 * index, 2)) return std::nullopt;
    return hmtx.u16(4 * index);
}

std::vector<GlyphPlacement> layout_raster_text_by_cmap(const RasterFontProgram& program, std::string_view text,
                                                       float size, float x0, float y0) {
    std::vector<GlyphPlacement> out;
    if (!program.directory) return out;
    const float upm = float(program.units_per_em);
    const float scale = size / upm;
    // The pen is kept relative to x0 and added when a glyph is placed; y0 is the same for the
    // whole string, since this layout has no vertical movement.
    float p = 0;
    for_each_char(text, [&](std::uint32_t c) {
        const auto glyph = program.cmap.unicode_glyph(c);
        if (!glyph) {
            p += size * 0.5f;
            return;
        }
        out.push_back(GlyphPlacement{x0 + p, y0, scale, *glyph});
        const auto advance = program.advance(*glyph);
        // An advance of 600 at size 12 with 1000 units per em moves the pen 7.2. An advance of 0
        // is treated like a missing one and moves it 6, so a zero-width mark takes up room here.
        const float step = advance ? float(*advance) * size / upm : 0.0f;
        p += step > 0 ? step : size * 0.5f;
    });
    return out;
}

std::vector<GlyphPlacement> layout_raster_text_by_cmap(std::span<const std::uint8_t> font, std::string_view text,
                                                       float size, float x0, float y0) {
    // The parsed program is a temporary, but the placements hold plain numbers and borrow nothing
    // from it.
    return layout_raster_text_by_cmap(RasterFontProgram::parse(font), text, size, x0, y0);
}

std::vector<GlyphPlacement> layout_raster_text(const RasterFontProgram& program, std::string_view text, float size,
                                               float x0, float y0, bool shaping, sfnt::RunFlags flags,
                                               const core::ShapedGlyphs* measured) {
    // With shaping off, both `flags` and `measured` are ignored.
    if (!shaping) return layout_raster_text_by_cmap(program, text, size, x0, y0);
    const core::TextShaping switches{flags.kerning == sfnt::Kerning::On, flags.ligatures == sfnt::Ligatures::On};
    // Text laid out by the engine arrives with its glyphs; only a string without them (or shaped with another
    // font) is shaped here.
    std::optional<shaping::ShapedText> own;
    // Points into either `measured` or `own`. That is why `own` is declared outside the branch: it
    // has to live until the loop below is done.
    const std::vector<core::ShapedGlyph>* glyphs = nullptr;
    std::uint16_t units_per_em = 1000;
    // Glyph ids mean something only in the font that produced them, so measured glyphs must match
    // this program's bytes and the same switches. Their units per em come along with them, because
    // their advances and offsets are counted in those units.
    if (measured != nullptr && measured->fits(program.bytes.data(), switches)) {
        glyphs = &measured->glyphs;
        units_per_em = measured->units_per_em;
    } else {
        own = shaping::shape_text(program.bytes, 0, text, flags);
        if (own) {
            glyphs = &own->glyphs;
            units_per_em = own->units_per_em;
        }
    }
    if (glyphs == nullptr || glyphs->empty()) return layout_raster_text_by_cmap(program, text, size, x0, y0);
    const float upm = float(units_per_em);
    std::vector<GlyphPlacement> out;
    out.reserve(glyphs->size());
    float px = 0, py = 0;
    for (const core::ShapedGlyph& g : *glyphs) {
        // Glyph 0 is left out, but its advance still moves the pen, so the glyphs after it keep
        // their places.
        if (g.glyph_id != 0) {
            // An offset shifts this glyph alone and not the pen: an x_offset of 50 at size 12 with
            // 1000 units per em is 0.6 to the right.
            out.push_back(GlyphPlacement{x0 + px + float(g.x_offset) * size / upm,
                                         y0 + py + float(g.y_offset) * size / upm, size / upm, g.glyph_id});
        }
        px += float(g.x_advance) * size / upm;
        py += float(g.y_advance) * size / upm;
    }
    return out;
}

std::vector<GlyphPlacement> layout_raster_text(std::span<const std::uint8_t> font, std::string_view text, float size,
                                               float x0, float y0, bool shaping, sfnt::RunFlags flags) {
    return layout_raster_text(RasterFontProgram::parse(font), text, size, x0, y0, shaping, flags);
}

// A point maps as x' = m0 x + m1 y + m4 and y' = m2 x + m3 y + m5, with `a` applied before `t`. If
// `t` doubles and then moves by (5, 7), and `a` moves by (10, 20), the translation is (25, 47);
// swapped arguments would give (15, 27).
RasterMatrix compose_text_matrix(const RasterMatrix& t, const RasterMatrix& a) {
    RasterMatrix n;
    n.m0 = t.m0 * a.m0 + t.m1 * a.m2;
    n.m1 = t.m0 * a.m1 + t.m1 * a.m3;
    n.m2 = t.m2 * a.m0 + t.m3 * a.m2;
    n.m3 = t.m2 * a.m1 + t.m3 * a.m3;
    n.m4 = t.m0 * a.m4 + t.m1 * a.m5 + t.m4;
    n.m5 = t.m2 * a.m4 + t.m3 * a.m5 + t.m5;
    return n;
}

GlyphPaintResult draw_string_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                       std::string_view text, float size, float x, float y, bool shaping,
                                       sfnt::RunFlags flags, bool debug, FontFallback fallback) {
    return draw_string_with_font(RasterFontProgram::parse(font), state, text, size, x, y, shaping, flags, debug,
                                 fallback);
}

GlyphPaintResult draw_string_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                       std::string_view text, float size, float x, float y, bool shaping,
                                       sfnt::RunFlags flags, bool debug, FontFallback fallback,
                                       const core::ShapedGlyphs* measured) {
    // An unusable font is returned as a reason on the success side of the result, which leaves the
    // caller free to try another font; the error side stops the render.
    if (const auto* failure = std::get_if<RasterTextFailure>(&font.prepared)) return std::optional(*failure);
    const PreparedRasterFont& pf = std::get<PreparedRasterFont>(font.prepared);
    const std::vector<GlyphPlacement> placements =
        layout_raster_text(font, text, size, x, y, shaping, flags, measured);
    if (placements.empty()) return std::optional(RasterTextFailure::NoPlacements);
    RasterOutlineBuilder builder;
    sfnt_outline::GlyphOutlineScratch scratch;
    std::size_t drawn = 0;
    const std::uint8_t mode = state.text_rendering_mode;
    for (const GlyphPlacement& p : placements) {
        reset_builder(builder, p.x, p.y, p.scale);
        // Segments left by a glyph that failed halfway are discarded by the next reset.
        if (!outline_raster_glyph(pf.dir, pf.source, p.glyph_id, builder, scratch) || builder.segments.empty())
            continue;
        // Counted before the mode is looked at, so a string in a mode that paints nothing still
        // succeeds and does not report NoOutlines.
        ++drawn;
        if (mode == 0 || mode == 2) {
            RasterStatus s = fill_path_layered(*state.target, builder.segments, state.fill, FillRule::NonZero,
                                               state.device, state.clip, state.raw_blend);
            if (!s.ok()) return std::move(s.error());
        }
        // In mode 2 the stroke follows the fill of the same glyph and so lies over it.
        if (mode == 1 || mode == 2) {
            RasterStatus s = stroke_path_layered(*state.target, builder.segments, state.stroke, state.stroke_style,
                                                 state.device, state.clip, state.raw_blend);
            if (!s.ok()) return std::move(s.error());
        }
    }
    // A string of nothing but spaces ends here too; unlike a glyph run, a string does not tell
    // blank glyphs from missing ones.
    if (drawn == 0) return std::optional(RasterTextFailure::NoOutlines);
    if (debug) {
        std::string line = "[raster-text] draw font='";
        line.append(state.font_name);
        line += "' fallback=";
        line += bool_text(fallback == FontFallback::Yes);
        line += " size=" + format_fixed2(size) + " fill_opacity=" + format_fixed2(state.fill_opacity);
        line += " clip=";
        line += bool_text(state.clip != nullptr);
        line += " glyphs=" + std::to_string(drawn) + " at=(" + format_fixed2(x) + "," + format_fixed2(y) + ")";
        // front() is valid because an empty layout returned earlier. It is the first placement,
        // even if that glyph had no outline.
        line += " first=(" + format_fixed2(placements.front().x) + "," + format_fixed2(placements.front().y) + ")";
        line += " text='" + text_debug_preview(text) + "'\n";
        write_stderr(line);
    }
    return std::optional<RasterTextFailure>();
}

GlyphPaintResult draw_transformed_string_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                                   std::string_view text, float size, bool shaping,
                                                   sfnt::RunFlags flags, const RasterMatrix& a) {
    return draw_transformed_string_with_font(RasterFontProgram::parse(font), state, text, size, shaping, flags, a);
}

GlyphPaintResult draw_transformed_string_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                                   std::string_view text, float size, bool shaping,
                                                   sfnt::RunFlags flags, const RasterMatrix& a,
                                                   const core::ShapedGlyphs* measured) {
    if (const auto* failure = std::get_if<RasterTextFailure>(&font.prepared)) return std::optional(*failure);
    const PreparedRasterFont& pf = std::get<PreparedRasterFont>(font.prepared);
    const std::vector<GlyphPlacement> placements =
        layout_raster_text(font, text, size, 0, 0, shaping, flags, measured);
    if (placements.empty()) return std::optional(RasterTextFailure::NoPlacements);
    // One matrix serves the whole string, since the placements already sit in the builder's
    // offsets; it includes the device matrix, which must not be applied again.
    const RasterMatrix n = compose_text_matrix(state.device, a);
    RasterOutlineBuilder builder;
    sfnt_outline::GlyphOutlineScratch scratch;
    std::size_t drawn = 0;
    for (const GlyphPlacement& p : placements) {
        reset_builder(builder, p.x, p.y, p.scale);
        if (!outline_raster_glyph(pf.dir, pf.source, p.glyph_id, builder, scratch) || builder.segments.empty())
            continue;
        ++drawn;
        RasterStatus s = fill_path_layered(*state.target, builder.segments, state.fill, FillRule::NonZero, n,
                                           state.clip, state.raw_blend);
        if (!s.ok()) return std::move(s.error());
    }
    if (drawn == 0) return std::optional(RasterTextFailure::NoOutlines);
    return std::optional<RasterTextFailure>();
}

GlyphPaintResult draw_glyph_run_with_font(std::span<const std::uint8_t> font, const GlyphPaintState& state,
                                          const GlyphRunPaint& run, bool debug, FontFallback fallback) {
    return draw_glyph_run_with_font(RasterFontProgram::parse(font), state, run, debug, fallback);
}

// Paints while the pen moves, without a placement list. Every glyph moves the pen, whether or not
// it was drawn, so recorded positions hold even around blanks.
GlyphPaintResult draw_glyph_run_with_font(const RasterFontProgram& font, const GlyphPaintState& state,
                                          const GlyphRunPaint& run, bool debug, FontFallback fallback) {
    if (const auto* failure = std::get_if<RasterTextFailure>(&font.prepared)) return std::optional(*failure);
    const PreparedRasterFont& pf = std::get<PreparedRasterFont>(font.prepared);
    sfnt_outline::GlyphOutlineScratch scratch;
    const float scale = run.size / float(pf.units_per_em);
    float px = run.x, py = run.y;
    // `blank` counts glyphs without an outline that do have an advance, `missing` those with
    // neither. Glyph 0 and outlines without segments enter none of the counts.
    std::size_t blank = 0, missing = 0, drawn = 0;
    RasterOutlineBuilder builder;
    for (std::size_t i = 0; i < run.glyph_ids.size(); ++i) {
        const std::uint16_t g = run.glyph_ids[i];
        if (g != 0) {
            // Built at the origin, unlike a string's glyphs: the position goes into the glyph's
            // matrix, so the run's 2x2 part turns or slants each glyph about its own origin.
            reset_builder(builder, 0, 0, scale);
            if (!outline_raster_glyph(pf.dir, pf.source, g, builder, scratch)) {
                if (font.advance(g))
                    ++blank;
                else
                    ++missing;
            } else if (!builder.segments.empty()) {
                float dx = 0, dy = 0;
                // The offsets may be fewer than the glyphs; those beyond the end stay on the pen.
                if (i < run.offsets.size()) {
                    dx = core::pt_to_f32(run.offsets[i].first);
                    dy = core::pt_to_f32(run.offsets[i].second);
                }
                // Passed in the order m00, m10, m01, m11, which makes (m00, m01) the direction of
                // the baseline. dy is subtracted because offsets count down while page space
                // counts up.
                const RasterMatrix glyph{run.m00, run.m10, run.m01, run.m11, px + dx, py - dy};
                const RasterMatrix m = compose_text_matrix(state.device, glyph);
                RasterStatus s = fill_path_layered(*state.target, builder.segments, state.fill, FillRule::NonZero, m,
                                                   state.clip, state.raw_blend);
                if (!s.ok()) return std::move(s.error());
                if (run.stroke != nullptr) {
                    s = stroke_path_layered(*state.target, builder.segments, state.stroke, *run.stroke, m, state.clip,
                                            state.raw_blend);
                    if (!s.ok()) return std::move(s.error());
                }
                ++drawn;
            }
        }
        // Recorded advances are canvas offsets (y down), as the offsets are and as the PDF content reads them;
        // the pen lives in page space (y up).
        float ax = 0, ay = 0;
        // A recorded advance is taken as it is, without the run's matrix: (7, 2) moves the pen 7
        // right and 2 down.
        if (i < run.advances.size()) {
            ax = core::pt_to_f32(run.advances[i].first);
            ay = -core::pt_to_f32(run.advances[i].second);
        } else if (const auto w = font.advance(g)) {
            // A font width has to be turned along the baseline: 600 units at scale 0.012 is 7.2,
            // and with (m00, m01) = (0, 1) the pen moves 7.2 up.
            const float width = float(*w) * scale;
            ax = width * run.m00;
            ay = width * run.m01;
        } else {
            ax = run.size * 0.5f;
        }
        // A non-finite step is skipped, axis by axis; once added, it would spoil the position of
        // every later glyph.
        if (std::isfinite(ax)) px += ax;
        if (std::isfinite(ay)) py += ay;
    }
    if (drawn == 0) {
        // Needs at least one blank and no missing glyph. An empty run, or one made of glyph 0
        // alone, therefore reports NoOutlines, as does a single missing glyph among blanks.
        if (blank >= 1 && missing == 0) return std::optional<RasterTextFailure>();
        return std::optional(RasterTextFailure::NoOutlines);
    }
    if (debug) {
        std::string line = "[raster-glyph] draw font='";
        line.append(state.font_name);
        line += "' fallback=";
        line += bool_text(fallback == FontFallback::Yes);
        line += " size=" + format_fixed2(run.size) + " clip=";
        line += bool_text(state.clip != nullptr);
        line +=
            " glyphs=" + std::to_string(drawn) + " at=(" + format_fixed2(run.x) + "," + format_fixed2(run.y) + ")\n";
        write_stderr(line);
    }
    return std::optional<RasterTextFailure>();
}

std::string text_debug_preview(std::string_view text) {
    std::string out;
    std::size_t count = 0, at = 0;
    while (at < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, at);
        // The limit is tested after another character has been found, so a text of exactly 48
        // characters is shown whole and the 49th brings the dots.
        if (count == 48) return out + "...";
        const char32_t c = d.code_point;
        // A malformed byte decodes to U+FFFD with length 1 and is written as that character's
        // three bytes, which keeps the line valid UTF-8. A real U+FFFD in the text is three bytes
        // long and is copied like other characters.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += ' ';
        else if (c == 0xFFFD && d.length == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(at, d.length));
        ++count;
        at += d.length;
    }
    return out;
}

std::string format_fixed2(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The widest finite float needs 43 characters here (a sign, 39 digits, the point and two
    // decimals), so the conversion cannot run out of room and its error code is not looked at.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

}  // namespace quirewell::raster
