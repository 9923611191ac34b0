/*
 * Adapts a shared font registry to the interface the PDF writer reads. The source builds one face
 * per registered font in its constructor and remembers each face by address, so character, advance
 * and shaping calls get back to the registry font without a name search. Outlines and subsets are
 * asked for by family name and converted into the writer's own types. When fonts come from files,
 * the registry is filled first and wrapped last, because a source knows only the fonts present
 * when it is built.
 */
#include "pdf/pdf_font_registry.h"

#include <map>
#include <unordered_map>

#include "font/glyph_queries.h"
#include "font/registry.h"
#include "font/shaped_glyphs.h"
#include "font_subset/embed.h"

namespace quirewell::pdf {
namespace {

PdfFontFace face_of(const font::RegisteredFont& font) {
    PdfFontFace face;
    face.family = font.name;
    face.face_name = font.name;
    face.program = font.data;
    face.cff = font.is_cff;
    // Bitmaps in CBDT are located through the CBLC index, so both tables must be there. A font
    // with only one of them goes on to the sbix test.
    if (font.directory.has(sfnt::make_tag("CBDT")) && font.directory.has(sfnt::make_tag("CBLC"))) {
        face.colour_bitmaps = "CBDT";
    } else if (font.directory.has(sfnt::make_tag("sbix"))) {
        face.colour_bitmaps = "sbix";
    }
    face.fixed_pitch = font.face.is_fixed_pitch;
    face.symbolic = font.face.uses_symbol_cmap;
    face.bbox = {font.face.bbox_x_min, font.face.bbox_y_min, font.face.bbox_x_max, font.face.bbox_y_max};
    face.italic_angle = font.face.italic_angle;
    face.ascent = font.face.ascent;
    face.descent = font.face.descent;
    face.cap_height = font.face.cap_height;
    face.stem_v = font.face.stem_v;
    face.missing_width = font.face.default_width;
    face.widths = font.face.fast_widths;
    face.glyph_ids = font.face.fast_glyph_ids;
    return face;
}

// Serves both subset types of the font module. Null passes through as null, which the writer takes
// to mean that there is no subset of this kind.
template <typename Subset>
std::shared_ptr<const PdfFontSubset> subset_of(const std::shared_ptr<const Subset>& from) {
    if (!from) return nullptr;
    auto subset = std::make_shared<PdfFontSubset>();
    subset->program = from->program;
    subset->compressed = from->compressed;
    subset->glyph_count = from->glyph_count;
    for (int i = 0; i < 6; ++i) subset->tag[i] = std::uint8_t(from->tag_letters[i]);
    // Compiled only for a subset type that has a glyph map. For the other type cids stays empty,
    // meaning that glyph ids were not renumbered.
    if constexpr (requires { from->glyph_map; }) subset->cids = from->glyph_map;
    return subset;
}

class RegistryFontSource final : public PdfFontSource {
public:
    explicit RegistryFontSource(std::shared_ptr<const font::FontRegistry> registry) : registry_(std::move(registry)) {
        // Faces are added in registry order, so position i in faces_ is font i of the registry.
        // The address used as key is that of the face itself, which does not move when the vector
        // of pointers grows.
        faces_.reserve(registry_->fonts().size());
        for (const font::RegisteredFont& font : registry_->fonts()) {
            faces_.push_back(std::make_shared<const PdfFontFace>(face_of(font)));
            index_of_face_.emplace(faces_.back().get(), std::uint32_t(faces_.size() - 1));
        }
    }

    const font::FontRegistry* font_registry() const override { return registry_.get(); }

    std::shared_ptr<const PdfFontFace> lookup(std::string_view family) const override {
        const auto index = registry_->index_of(family);
        // The bound covers a font whose registry index lies past the faces built by the
        // constructor: the answer is null instead of a read past the end.
        return index && *index < faces_.size() ? faces_[*index] : nullptr;
    }
    std::uint16_t glyph_id_for_char(const PdfFontFace& face, char32_t c) const override {
        // The faces this source handed out are known by address: no name lookup per glyph.
        if (const font::RegisteredFont* font = registered(face)) {
            // The fast table holds the cmap's glyph of every character in its range.
            const font::FontFaceInfo& info = font->face;
            // The table starts at fast_first, so with a first code of 32 the letter A, code 65, is
            // read from entry 33. Characters outside the range go through the cmap, and 0 stands
            // for no glyph.
            if (c >= info.fast_first && c <= info.fast_last) return info.fast_glyph_ids[c - info.fast_first];
            return font->cmap.glyph(std::uint32_t(c)).value_or(0);
        }
        return font::glyph_id_for_char(*registry_, face.family, std::uint32_t(c));
    }
    core::SharedShapedGlyphs shape_text(const PdfFontFace& face, std::string_view text,
                                        core::TextShaping shaping) const override {
        const auto index = index_of_face_.find(&face);
        // A face that this source did not make has no registry index, so its own program is shaped
        // by the default implementation.
        if (index == index_of_face_.end()) return PdfFontSource::shape_text(face, text, shaping);
        return font::registered_shaped_glyphs(*registry_, index->second, text, shaping);
    }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> glyph_advance(const PdfFontFace& face,
                                                                         std::uint16_t glyph) const override {
        if (const font::RegisteredFont* font = registered(face)) {
            // A glyph the metrics do not cover has no advance (the writer gives it the missing width); an
            // advance of 0 is a real one.
            const std::optional<std::uint16_t> advance = sfnt::hmtx_advance(font->directory, glyph);
            if (!advance) return std::nullopt;
            const std::uint16_t units = sfnt::units_per_em_of(font->directory);
            // The units are raised to at least 1 because callers divide by them.
            return std::pair<std::uint16_t, std::uint16_t>{*advance, std::max<std::uint16_t>(units, 1)};
        }
        auto advance = font::glyph_advance(*registry_, face.family, glyph);
        if (!advance) return std::nullopt;
        return std::pair<std::uint16_t, std::uint16_t>{advance->advance, std::max<std::uint16_t>(advance->units_per_em, 1)};
    }
    std::optional<PdfGlyphOutline> glyph_outline(const PdfFontFace& face, std::uint16_t glyph) const override {
        auto outline = font::glyph_outline_by_id(*registry_, face.family, glyph);
        if (!outline) return std::nullopt;
        PdfGlyphOutline out;
        out.units_per_em = outline->units_per_em;
        out.advance = outline->advance;
        out.segments.reserve(outline->segments.size());
        using K = PdfGlyphSegment::Kind;
        // Coordinates stay in font units. Control points a segment does not use are zero: a
        // quadratic curve keeps its single one in x1 and y1, and only a cubic fills x2 and y2.
        // Whatever is none of the four drawn kinds becomes a close.
        for (const auto& segment : outline->segments) {
            PdfGlyphSegment s;
            if (const auto* m = std::get_if<sfnt_outline::MoveTo>(&segment)) {
                s = {K::MoveTo, 0, 0, 0, 0, m->x, m->y};
            } else if (const auto* l = std::get_if<sfnt_outline::LineTo>(&segment)) {
                s = {K::LineTo, 0, 0, 0, 0, l->x, l->y};
            } else if (const auto* q = std::get_if<sfnt_outline::QuadTo>(&segment)) {
                s = {K::QuadTo, q->cx, q->cy, 0, 0, q->x, q->y};
            } else if (const auto* c = std::get_if<sfnt_outline::CurveTo>(&segment)) {
                s = {K::CubicTo, c->c1x, c->c1y, c->c2x, c->c2y, c->x, c->y};
            } else {
                s.kind = K::Close;
            }
            out.segments.push_back(s);
        }
        return out;
    }
    std::shared_ptr<const PdfFontSubset> subset_truetype(const PdfFontFace& face,
                                                         const std::set<std::uint16_t>& glyphs) const override {
        return subset_of(font_subset::embed_truetype_tables(*registry_, face.family, glyphs));
    }
    std::shared_ptr<const PdfFontSubset> subset_cff(const PdfFontFace& face,
                                                    const std::set<std::uint16_t>& glyphs) const override {
        return subset_of(font_subset::embed_fonts_for_pdf(*registry_, face.family, glyphs));
    }

private:
    // Goes by the address of the face, not by its contents, so a copy of a face is not recognised.
    // The result points into the registry's own list and must not be kept across a change to it.
    const font::RegisteredFont* registered(const PdfFontFace& face) const {
        const auto index = index_of_face_.find(&face);
        return index == index_of_face_.end() ? nullptr : &registry_->fonts()[index->second];
    }

    std::shared_ptr<const font::FontRegistry> registry_;
    std::vector<std::shared_ptr<const PdfFontFace>> faces_;  // by registry index
    // The keys are addresses of faces owned by faces_, so the two members have to be changed
    // together.
    std::unordered_map<const PdfFontFace*, std::uint32_t> index_of_face_;
};

}  // namespace

std::shared_ptr<const PdfFontSource> registry_font_source(std::shared_ptr<const font::FontRegistry> registry) {
    return std::make_shared<const RegistryFontSource>(std::move(registry));
}

core::Result<RegisteredFontFiles> font_source_from_files(const std::vector<std::string>& paths) {
    auto registry = std::make_shared<font::FontRegistry>();
    RegisteredFontFiles result;
    for (const std::string& path : paths) {
        // The size before registration tells whether the file added anything and where its first
        // face landed. With 2 fonts present and a file that adds 3, before is 2 and the name of
        // font 2 is reported.
        const std::size_t before = registry->fonts().size();
        registry->register_font_file(path, font::FontOrigin::ConfiguredFile);
        if (registry->fonts().size() == before) return core::Error::value("cannot register font file " + path);
        result.families.push_back(registry->fonts()[before].name);
    }
    result.source = registry_font_source(std::move(registry));
    return result;
}

}  // namespace quirewell::pdf
