#pragma once

// What the PDF writer needs of the font registry, as an interface: the font module sits beside the writer and
// provides an adapter, so the writer neither parses font tables nor runs the subsetter itself. Every call is
// read-only; an implementation is shared by reference count and used from the writer's thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/shaped_glyphs.h"

namespace quirewell::font {
class FontRegistry;
}

namespace quirewell::pdf {

// The face data of a registered font that the font objects are written from. Lengths are thousandths of the em.
struct PdfFontFace {
    std::string family;     // the registered family name (the font key's source)
    std::string face_name;  // the basis of every BaseFont name
    std::shared_ptr<const std::vector<std::uint8_t>> program;  // the whole font file
    bool cff = false;        // outlines from a CFF table
    // "CBDT" or "sbix" for a face whose glyphs are colour bitmaps, which a PDF viewer never draws; else empty.
    std::string colour_bitmaps;
    bool fixed_pitch = false;
    bool symbolic = false;   // the face's cmap is a symbol cmap
    std::array<std::int16_t, 4> bbox{};  // xMin, yMin, xMax, yMax
    std::int16_t italic_angle = 0;
    std::int16_t ascent = 0;
    std::int16_t descent = 0;
    std::int16_t cap_height = 0;
    std::int16_t stem_v = 80;
    std::uint16_t missing_width = 0;
    std::array<std::uint16_t, 224> widths{};     // codes 32..255
    std::array<std::uint16_t, 224> glyph_ids{};  // codes 32..255, 0 where the face has no glyph
};

// One glyph outline in font units, y upward.
struct PdfGlyphSegment {
    enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
    Kind kind = Kind::MoveTo;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // control points first, end point last
};
struct PdfGlyphOutline {
    std::uint16_t units_per_em = 1000;
    std::uint16_t advance = 0;
    std::vector<PdfGlyphSegment> segments;
};

// A subset font program. TrueType subsets keep the full font's glyph ids; CFF subsets renumber them and give
// the map from full-font glyph id to subset CID.
struct PdfFontSubset {
    std::vector<std::uint8_t> program;
    std::optional<std::vector<std::uint8_t>> compressed;  // a zlib copy of `program`
    std::uint32_t glyph_count = 0;
    std::array<std::uint8_t, 6> tag{};
    std::map<std::uint16_t, std::uint16_t> cids;  // CFF subsets only
};

class PdfFontSource {
public:
    virtual ~PdfFontSource() = default;
    // The registered face of a family (name as the registry normalises it), or null.
    virtual std::shared_ptr<const PdfFontFace> lookup(std::string_view family) const = 0;
    // The glyph of a character through the face's cmap (a symbol cmap tried again at U+F000 + code); 0 for none.
    virtual std::uint16_t glyph_id_for_char(const PdfFontFace& face, char32_t c) const = 0;
    // The advance in font units (0 included) and the unitsPerEm (at least 1), or nothing when the font cannot be read
    // or its metrics do not cover the glyph.
    virtual std::optional<std::pair<std::uint16_t, std::uint16_t>> glyph_advance(const PdfFontFace& face,
                                                                                 std::uint16_t glyph) const = 0;
    // The outline of a glyph, or nothing when the glyph id is not in the font.
    virtual std::optional<PdfGlyphOutline> glyph_outline(const PdfFontFace& face, std::uint16_t glyph) const = 0;
    // A TrueType subset over the glyphs (glyph ids unchanged), or null (a CFF face, an unreadable font).
    virtual std::shared_ptr<const PdfFontSubset> subset_truetype(const PdfFontFace& face,
                                                                 const std::set<std::uint16_t>& glyphs) const = 0;
    // A CFF subset over the glyphs, or null (a TrueType face, an unreadable font).
    virtual std::shared_ptr<const PdfFontSubset> subset_cff(const PdfFontFace& face,
                                                            const std::set<std::uint16_t>& glyphs) const = 0;
    // The face's program shaped over `text` (face 0) with the switches `shaping`, tagged with the program's
    // address; null when shaping fails. Only for a string whose command carries no glyphs that fit the face: text
    // laid out by the engine arrives shaped. A source may answer from what it shaped earlier, as long as the
    // glyphs are the same. The default shapes the program through the font module.
    virtual core::SharedShapedGlyphs shape_text(const PdfFontFace& face, std::string_view text,
                                                core::TextShaping shaping) const;
    // The registry the faces come from, for drawing text into pictures of filtered forms; null when the source
    // has none (its text is then drawn with installed fonts).
    virtual const font::FontRegistry* font_registry() const { return nullptr; }
};

}  // namespace quirewell::pdf
