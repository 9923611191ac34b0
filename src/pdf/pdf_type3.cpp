// Type3 fonts: glyph runs are shown through fonts whose glyph procedures are the glyph outlines of the registered
// font, 256 glyphs (one glyph-id high byte) per font and stroke width; synthetic bold strokes the outline.

#include <cmath>
#include <limits>

#include "pdf/pdf_fonts.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

// Both uses index this with a value of 0 through 15, a masked nibble or a byte shifted right by
// four.
constexpr char kHexUpper[] = "0123456789ABCDEF";

// The span points into the text's own storage and is valid only as long as that text lives and
// stays unchanged.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void point(std::string& out, float x, float y) {
    append_pdf_real(out, x);
    out.push_back(' ');
    append_pdf_real(out, y);
}

}  // namespace

// Finds or creates the font for this family, glyph high byte and stroke, and notes the glyph as
// used. Nothing is written yet: write_type3_fonts later writes the object under the number taken
// here. Glyph 0, a missing font source, an unresolved family and a glyph without an outline give
// nullopt and leave the font table as it was.
std::optional<std::string> register_type3_font(PdfWriter& writer, std::string_view family, std::uint16_t glyph,
                                               std::uint32_t stroke) {
    if (glyph == 0 || !writer.fonts) return std::nullopt;
    const std::string resolved = canonical_font_name(writer, family);
    auto face = writer.fonts->lookup(resolved);
    if (!face || !writer.fonts->glyph_outline(*face, glyph)) return std::nullopt;
    // A Type3 font has one-byte codes, so the high byte picks the font and the low byte is the
    // code in it: glyph 0x0141 is code 65 of the font with high byte 1. Two glyphs of one font
    // therefore never share a code.
    Type3Key key{font_lookup_key(resolved), std::uint8_t(glyph >> 8), stroke};
    auto it = writer.type3_fonts.find(key);
    if (it == writer.type3_fonts.end()) {
        Type3FontResource font;
        font.family = resolved;
        font.resource_name = "T3F" + std::to_string(writer.type3_counter++);
        font.object = writer.alloc_object_id();
        font.face = std::move(face);
        it = writer.type3_fonts.emplace(std::move(key), std::move(font)).first;
    }
    // Done for existing fonts as well, because glyph procedures are written only for the glyphs
    // gathered here.
    it->second.glyphs.insert(glyph);
    return it->second.resource_name;
}

// Builds the path text and its bounding box in one pass, then puts the width and box in front,
// since the d1 operator must come before the path. Coordinates are in thousandths of an em with y
// pointing down.
Type3GlyphProc write_type3_glyph_procs(const PdfGlyphOutline& outline, std::uint32_t stroke) {
    // Scales font units to 1000 per em: with 2048 units per em, 1024 becomes 500. A zero em size
    // is taken as 1 to avoid dividing by zero.
    const float s = 1000.0f / float(outline.units_per_em == 0 ? 1 : outline.units_per_em);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
    // A NaN coordinate leaves the box as it is; x and y are judged separately.
    auto grow = [&](float x, float y) {
        if (!std::isnan(x)) {
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
        }
        if (!std::isnan(y)) {
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    };
    std::string path;
    float cx = 0, cy = 0, sx = 0, sy = 0;
    for (const PdfGlyphSegment& seg : outline.segments) {
        // The negated y is paired with the -0.001 in the FontMatrix of write_type3_fonts. Changing
        // one sign without the other turns the glyphs upside down.
        const float x = seg.x * s, y = -seg.y * s;
        switch (seg.kind) {
            case PdfGlyphSegment::Kind::MoveTo:
                point(path, x, y);
                path += " m\n";
                grow(x, y);
                cx = sx = x;
                cy = sy = y;
                break;
            case PdfGlyphSegment::Kind::LineTo:
                point(path, x, y);
                path += " l\n";
                grow(x, y);
                cx = x;
                cy = y;
                break;
            case PdfGlyphSegment::Kind::QuadTo: {
                const float qx = seg.x1 * s, qy = -seg.y1 * s;
                // PDF has no quadratic curve operator, so each control point of the cubic lies two
                // thirds of the way from an end point to the quadratic one. From (0,0) by
                // (300,600) to (600,0) this gives (200,400) and (400,400).
                const float k = 0.6666667f;
                point(path, cx + (qx - cx) * k, cy + (qy - cy) * k);
                path.push_back(' ');
                point(path, x + (qx - x) * k, y + (qy - y) * k);
                path.push_back(' ');
                point(path, x, y);
                path += " c\n";
                // The box takes in control points as well as end points. A curve stays within the
                // hull of its control points, so the box contains it but may be larger than the
                // ink.
                grow(qx, qy);
                grow(x, y);
                cx = x;
                cy = y;
                break;
            }
            case PdfGlyphSegment::Kind::CubicTo: {
                const float ax = seg.x1 * s, ay = -seg.y1 * s, bx = seg.x2 * s, by = -seg.y2 * s;
                point(path, ax, ay);
                path.push_back(' ');
                point(path, bx, by);
                path.push_back(' ');
                point(path, x, y);
                path += " c\n";
                grow(ax, ay);
                grow(bx, by);
                grow(x, y);
                cx = x;
                cy = y;
                break;
            }
            case PdfGlyphSegment::Kind::Close:
                path += "h\n";
                // Closing moves the current point back to the start of the subpath, and a QuadTo
                // that follows without a MoveTo is computed from there.
                cx = sx;
                cy = sy;
                break;
        }
    }
    // An outline without points, such as a space, leaves the box at its infinite start values; it
    // becomes a zero box.
    if (!std::isfinite(min_x)) min_x = min_y = max_x = max_y = 0;
    const float g = float(stroke) / 1000.0f;
    if (g > 0) {
        min_x -= g / 2;
        min_y -= g / 2;
        max_x += g / 2;
        max_y += g / 2;
    }
    Type3GlyphProc proc;
    proc.bbox = {min_x, min_y, max_x, max_y};
    proc.width = float(outline.advance) * s;
    append_pdf_real(proc.text, proc.width);
    proc.text += " 0 ";
    point(proc.text, min_x, min_y);
    proc.text.push_back(' ');
    point(proc.text, max_x, max_y);
    proc.text += " d1\n";
    // A glyph procedure inherits the graphics state of the text around it, so cap, join, miter
    // limit and width are set here.
    if (g > 0) proc.text += "0 J\n0 j\n4 M\n" + format_pdf_number(std::int64_t(stroke), 3) + " w\n";
    proc.text += path;
    proc.text += g > 0 ? "B\n" : "f\n";
    return proc;
}

core::Result<void> write_type3_fonts(PdfWriter& writer, const std::map<Type3Key, Type3FontResource>& type3,
                                     const std::map<std::string, FontResource>& fonts) {
    for (const auto& [key, font] : type3) {
        std::vector<std::pair<std::uint16_t, Type3GlyphProc>> procs;
        if (writer.fonts && font.face) {
            for (std::uint16_t glyph : font.glyphs) {
                if (auto outline = writer.fonts->glyph_outline(*font.face, glyph)) {
                    procs.emplace_back(glyph, write_type3_glyph_procs(*outline, key.stroke));
                }
            }
        }
        // The object number was handed out at registration, so a font left without outlines still
        // gets an object, with one code of width 0.
        if (procs.empty()) {
            QW_TRY(writer.write_object(font.object,
                                       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 -0.001 0 "
                                       "0] /CharProcs << >> /Encoding << /Type /Encoding /Differences [] >> /FirstChar 0 "
                                       "/LastChar 0 /Widths [0] /Resources << >> >>"));
            continue;
        }
        // One number more than there are glyphs: the first is .notdef, and glyph i follows at
        // first + 1 + i. With first = 20 and three glyphs, the procedures are 21 to 23.
        const ObjectId first = writer.alloc_object_ids(std::uint32_t(procs.size() + 1));
        QW_TRY(write_stream_object(writer, first, "", bytes_of("0 0 d0\n")));
        std::string char_procs = "/.notdef " + std::to_string(first) + " 0 R";
        std::string differences;
        std::map<std::uint8_t, float> widths;
        std::array<float, 4> box{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (std::size_t i = 0; i < procs.size(); ++i) {
            const auto& [glyph, proc] = procs[i];
            const ObjectId object = first + ObjectId(i) + 1;
            QW_TRY(write_stream_object(writer, object, "", bytes_of(proc.text)));
            std::string name = "g";
            for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHexUpper[(glyph >> shift) & 0xF]);
            char_procs += " /" + name + " " + std::to_string(object) + " 0 R";
            // Glyph 0x0141 gives the name g0141 and the entry "65 /g0141". The same code keys its
            // width and its ToUnicode text.
            const std::uint8_t code = std::uint8_t(glyph & 0xFF);
            if (!differences.empty()) differences += ' ';
            differences += std::to_string(code) + " /" + name;
            widths[code] = proc.width;
            box[0] = std::min(box[0], proc.bbox[0]);
            box[1] = std::min(box[1], proc.bbox[1]);
            box[2] = std::max(box[2], proc.bbox[2]);
            box[3] = std::max(box[3], proc.bbox[3]);
        }
        const int first_char = widths.begin()->first, last_char = widths.rbegin()->first;
        std::string width_text;
        // The widths must cover the whole range without gaps, so unused codes get 0. The counter
        // is an int because a byte would wrap after 255 and never end the loop.
        for (int code = first_char; code <= last_char; ++code) {
            if (!width_text.empty()) width_text += ' ';
            auto it = widths.find(std::uint8_t(code));
            width_text += it == widths.end() ? "0" : format_pdf_real(it->second);
        }
        std::string to_unicode;
        if (auto resource = fonts.find(key.font_key); resource != fonts.end()) {
            std::map<std::uint8_t, std::string> codes;
            for (const auto& [glyph, proc] : procs) {
                if (auto text = resource->second.glyph_usage.find(glyph);
                    text != resource->second.glyph_usage.end() && !text->second.empty()) {
                    codes[std::uint8_t(glyph & 0xFF)] = text->second;
                }
            }
            if (!codes.empty()) {
                const ObjectId cmap = writer.alloc_object_id();
                QW_TRY(write_stream_object(writer, cmap, "", bytes_of(write_tounicode_cmaps(codes))));
                to_unicode = " /ToUnicode " + std::to_string(cmap) + " 0 R";
            }
        }
        char high[3] = {kHexUpper[key.high_byte >> 4], kHexUpper[key.high_byte & 0xF], 0};
        const std::string base =
            pdf_font_base_name(font.family) + "-T3-" + high + "-B" + std::to_string(key.stroke);
        std::string bbox;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) bbox += ' ';
            bbox += format_pdf_real(box[i]);
        }
        QW_TRY(writer.write_object(font.object, "<< /Type /Font /Subtype /Type3 /BaseFont /" + base + " /FontBBox [" +
                                                    bbox + "] /FontMatrix [0.001 0 0 -0.001 0 0] /CharProcs << " +
                                                    char_procs + " >> /Encoding << /Type /Encoding /Differences [" +
                                                    differences + "] >> /FirstChar " + std::to_string(first_char) +
                                                    " /LastChar " + std::to_string(last_char) + " /Widths [" +
                                                    width_text + "] /Resources << >>" + to_unicode + " >>"));
    }
    return {};
}

}  // namespace quirewell::pdf
