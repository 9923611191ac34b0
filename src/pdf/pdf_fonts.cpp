/*
 * Gives each font family a resource name and later writes it as PDF objects. Registration resolves
 * the family to one key, picks the kind of font and reserves its object numbers at once, so pages
 * can refer to a font before it is written. Glyph uses, missing codes and alias codes gathered in
 * the entry decide what the subset, widths and CMaps contain, so write_font_objects must run after
 * the last page has added its glyphs. Composite fonts may also allocate extra streams while they
 * are written.
 */
#include "pdf/pdf_fonts.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"
#include "flate/zlib_compress.h"
#include "pdf/limits.h"
#include "pdf/pdf_tokens.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Writes the low 16 bits as exactly four digits, highest first: 31 becomes 001F. Higher bits are
// dropped.
void append_hex4(std::string& out, std::uint32_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexUpper[(value >> shift) & 0xF]);
}

// The span borrows the characters, so the text must outlive it. A temporary string passed straight
// into a write call lives until that call has returned.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// maxp numGlyphs of an sfnt program, read through its table directory; nothing when the directory is malformed.
std::optional<std::uint32_t> sfnt_maxp_glyph_count(std::span<const std::uint8_t> font) {
    // Both readers compare by subtraction after checking the start, so an offset near the top of
    // the range cannot overflow its way past the test.
    auto u16 = [&font](std::size_t at) -> std::optional<std::uint32_t> {
        if (at > font.size() || font.size() - at < 2) return std::nullopt;
        return std::uint32_t(font[at]) << 8 | font[at + 1];
    };
    auto u32 = [&font](std::size_t at) -> std::optional<std::uint32_t> {
        if (at > font.size() || font.size() - at < 4) return std::nullopt;
        return std::uint32_t(font[at]) << 24 | std::uint32_t(font[at + 1]) << 16 | std::uint32_t(font[at + 2]) << 8 |
               font[at + 3];
    };
    // The table count is at byte 4, the directory starts at byte 12, and each record takes 16
    // bytes. A font with 10 tables therefore needs at least 172 bytes before any record is read.
    const auto tables = u16(4);
    if (!tables || font.size() < 12 + std::size_t(*tables) * 16) return std::nullopt;
    for (std::uint32_t i = 0; i < *tables; ++i) {
        const std::size_t record = 12 + std::size_t(i) * 16;
        const auto offset = u32(record + 8);
        const auto length = u32(record + 12);
        // Each record up to maxp must describe a range inside the file; one that does not makes
        // the whole directory count as malformed.
        if (!offset || !length || *offset > font.size() || font.size() - *offset < *length) return std::nullopt;
        if (font[record] == 'm' && font[record + 1] == 'a' && font[record + 2] == 'x' && font[record + 3] == 'p') {
            // numGlyphs occupies bytes 4 and 5 of the table, hence the minimum length of 6. A
            // shorter or absent table gives 0, which write_composite_font refuses just as it
            // refuses no answer.
            return *length >= 6 ? u16(*offset + 4).value_or(0) : 0;
        }
    }
    return 0;
}

// A CMap in the one layout the three kinds share.
std::string cmap_text(std::string_view system_info, std::string_view name, bool cid_encoding, std::string_view codespace,
                      const std::vector<std::string>& entries, std::string_view begin, std::string_view end) {
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    out += system_info;
    out += "\n/CMapName /";
    out += name;
    out += " def\n";
    // Type 1 maps codes to CIDs and needs a writing mode, here horizontal; type 2 maps codes to
    // Unicode text.
    out += cid_encoding ? "/CMapType 1 def\n/WMode 0 def\n" : "/CMapType 2 def\n";
    out += "1 begincodespacerange\n";
    out += codespace;
    out += "\nendcodespacerange\n";
    // The CMap format limits how many entries one block may hold, and each block announces its own
    // count. If the block size is 100, 250 entries become blocks of 100, 100 and 50. No entries
    // give no block at all.
    for (std::size_t start = 0; start < entries.size(); start += kCmapBlockSize) {
        const std::size_t stop = std::min(entries.size(), start + kCmapBlockSize);
        out += std::to_string(stop - start) + " " + std::string(begin) + "\n";
        for (std::size_t i = start; i < stop; ++i) out += entries[i] + "\n";
        out += std::string(end) + "\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

constexpr std::string_view kIdentityInfo = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def";

// What a font file stream is written from. The program, its compressed copy and the subtype are
// borrowed, so their owners must live until write_font_file_stream returns.
struct FontProgram {
    ObjectId object = 0;
    std::span<const std::uint8_t> program;
    const std::vector<std::uint8_t>* compressed = nullptr;
    std::string_view subtype;  // the FontFile3 /Subtype ("OpenType", "CIDFontType0C", "Type1C"); empty for TrueType
    std::uint32_t source_length = 0;
    bool subset = false;
    std::uint32_t glyph_count = 0;
};

core::Result<void> write_font_file_stream(PdfWriter& writer, const FontProgram& p) {
    // /Length1 belongs to TrueType and OpenType programs; a bare CFF program has no such length.
    const bool bare_cff = p.subtype == "CIDFontType0C" || p.subtype == "Type1C";
    // The length is that of the uncompressed program, even when the compressed copy is the one
    // written below.
    std::string dict = bare_cff ? "" : "/Length1 " + std::to_string(p.program.size());
    if (!p.subtype.empty()) dict += std::string(bare_cff ? "" : " ") + "/Subtype /" + std::string(p.subtype);
    add_saturating(writer.stats.font_program_source_bytes, p.source_length);
    add_saturating(writer.stats.font_program_subset_bytes, p.program.size());
    if (p.subset) {
        add_saturating(writer.stats.font_program_subsets, 1);
        add_saturating(writer.stats.font_program_subset_glyphs, p.glyph_count);
    }
    // The compressed copy is used only when it is really smaller: 25,000 bytes against 40,000 are
    // written with the Flate filter, while a copy of equal size is left aside. Without a usable
    // copy the program goes out as it is.
    if ((p.subset || bare_cff) && p.compressed != nullptr && p.compressed->size() < p.program.size()) {
        dict += " /Filter /FlateDecode";
        add_saturating(writer.stats.font_program_encoded_bytes, p.compressed->size());
        add_saturating(writer.stats.font_program_compressed, 1);
        return write_stream_object(writer, p.object, dict, *p.compressed);
    }
    add_saturating(writer.stats.font_program_encoded_bytes, p.program.size());
    return write_stream_object(writer, p.object, dict, p.program);
}

std::string font_descriptor(const PdfFontFace& face, std::string_view base_font, ObjectId program) {
    // Symbolic is 4 and nonsymbolic 32, and exactly one of them must be set; fixed pitch adds 1. A
    // fixed-pitch text font gets 33.
    const int flags = (face.symbolic ? 4 : 32) + (face.fixed_pitch ? 1 : 0);
    // The text must end in the two closing brackets, because write_composite_font inserts its
    // CIDSet entry directly in front of them.
    return "<< /Type /FontDescriptor /FontName /" + std::string(base_font) + " /Flags " + std::to_string(flags) +
           " /FontBBox [" + std::to_string(face.bbox[0]) + " " + std::to_string(face.bbox[1]) + " " +
           std::to_string(face.bbox[2]) + " " + std::to_string(face.bbox[3]) + "] /ItalicAngle " +
           std::to_string(face.italic_angle) + " /Ascent " + std::to_string(face.ascent) + " /Descent " +
           std::to_string(face.descent) + " /CapHeight " + std::to_string(face.cap_height) + " /StemV " +
           std::to_string(face.stem_v) + " /MissingWidth " + std::to_string(face.missing_width) + " /" +
           (face.cff ? "FontFile3" : "FontFile2") + " " + std::to_string(program) + " 0 R >>";
}

// An entry without a face gives null, which both font writers turn into an error naming the
// family.
const PdfFontFace* find_face(const PdfWriter& writer, const FontResource& font) {
    if (font.face) return font.face.get();
    return nullptr;
}

// The bare CFF program of an OpenType font with CFF outlines, for PDF/A-1: that standard is based on PDF 1.4,
// which knows FontFile3 /Subtype /CIDFontType0C and /Type1C but not /OpenType (PDF 1.6). The 'CFF ' table is a
// complete CFF font; glyph selection is the same as through the OpenType wrapper (CIDs of a name-keyed CFF are
// its glyph indices). A face whose outlines are not in a 'CFF ' table (CFF2) cannot be written under PDF/A-1.
struct BareCff {
    std::vector<std::uint8_t> program;
    std::optional<std::vector<std::uint8_t>> compressed;
};
core::Result<BareCff> bare_cff_program(std::span<const std::uint8_t> sfnt_program, const std::string& family) {
    auto dir = sfnt::parse_sfnt_tables(sfnt_program, 0);
    // An unreadable table directory is treated like an absent table: both leave an empty view and
    // end in the same error. Four bytes is the size of a CFF header, so anything shorter cannot be
    // a font.
    const sfnt::BeBytes cff = dir.ok() ? dir.value().table(sfnt::make_tag("CFF ")) : sfnt::BeBytes{};
    if (cff.size() < 4) {
        return core::Error::value("PDF/A-1 cannot embed font " + family +
                                  ": its outlines are not in a CFF table (CFF2 needs PDF/A-2 or later)");
    }
    BareCff out;
    out.program.assign(cff.bytes.begin(), cff.bytes.end());
    std::vector<std::uint8_t> stream = flate::zlib_compress(out.program, 64);
    if (stream.size() < out.program.size()) out.compressed = std::move(stream);
    return out;
}

// The program a font's stream holds: `sfnt_program` itself, or its bare CFF under PDF/A-1 for a CFF face.
struct ChosenProgram {
    std::span<const std::uint8_t> program;
    const std::vector<std::uint8_t>* compressed = nullptr;
    std::string_view subtype;
    std::optional<BareCff> bare;  // owns the bytes of a bare CFF program
};
// Fills the caller's object in place because its program and compressed members may point into its
// own bare member. The object must not be copied or moved afterwards, and must live until the
// stream is written.
core::Result<void> choose_program(const PdfWriter& writer, const PdfFontFace& face, FontKind kind,
                                  std::span<const std::uint8_t> sfnt_program,
                                  const std::optional<std::vector<std::uint8_t>>* compressed, ChosenProgram& out) {
    out.program = sfnt_program;
    // The outer pointer is null when the whole font is embedded, and the optional inside is empty
    // when a subset came without a compressed copy. Both mean that there is no compressed form.
    out.compressed = compressed != nullptr && *compressed ? &**compressed : nullptr;
    out.subtype = face.cff ? "OpenType" : "";
    if (!face.cff || !profile_is_pdfa1(writer.options.pdf_profile)) return {};
    QW_TRY_ASSIGN(out.bare, bare_cff_program(sfnt_program, face.family));
    out.program = out.bare->program;
    // The earlier compressed copy belongs to the OpenType wrapper, so it has to be replaced
    // together with the program, even if that leaves none.
    out.compressed = out.bare->compressed ? &*out.bare->compressed : nullptr;
    out.subtype = kind == FontKind::Composite ? "CIDFontType0C" : "Type1C";
    return {};
}

// Writes three objects: the font program, its descriptor and the font dictionary, in the order of
// the reserved numbers. Registration picks this kind when the profile demands embedded fonts but
// embedding of registered fonts is switched off.
core::Result<void> write_simple_font(PdfWriter& writer, const FontResource& font) {
    const PdfFontFace* face = find_face(writer, font);
    if (face == nullptr || !writer.fonts) return core::Error::value("font not found in registry: " + font.family);
    std::set<std::uint16_t> glyphs;
    // The subset covers the glyph of each code from 32 to 255 and not just those used, because the
    // Widths array describes that whole range. Entries of 0 have no glyph and are left out.
    for (std::uint16_t g : face->glyph_ids) {
        if (g != 0) glyphs.insert(g);
    }
    // Only a TrueType subset is tried. When there is none, as for a CFF face, the whole program is
    // embedded and the name carries no subset tag.
    const auto subset = writer.fonts->subset_truetype(*face, glyphs);
    const std::string base = subset_tag(*face, subset ? std::optional(subset->tag) : std::nullopt);
    const auto& whole = *face->program;
    ChosenProgram chosen;
    QW_TRY(choose_program(writer, *face, FontKind::Simple, subset ? std::span<const std::uint8_t>(subset->program) : whole,
                          subset ? &subset->compressed : nullptr, chosen));
    FontProgram program{font.first_object, chosen.program, chosen.compressed, chosen.subtype,
                        std::uint32_t(std::min<std::size_t>(whole.size(), 0xFFFFFFFFu)), subset != nullptr,
                        subset ? subset->glyph_count : 0};
    QW_TRY(write_font_file_stream(writer, program));
    QW_TRY(writer.write_object(font.first_object + 1, font_descriptor(*face, base, font.first_object)));
    std::string widths;
    // Entry i is the width of code i + 32, so the letter A, code 65, takes entry 33. The 224
    // entries must match FirstChar and LastChar below.
    for (std::size_t i = 0; i < face->widths.size(); ++i) {
        if (i > 0) widths += ' ';
        widths += std::to_string(face->widths[i]);
    }
    // A symbolic font gets no Encoding, so its codes go through the font's own mapping instead of
    // WinAnsi.
    const std::string dict = "<< /Type /Font /Subtype /" + std::string(face->cff ? "Type1" : "TrueType") +
                             " /BaseFont /" + base + " /FirstChar 32 /LastChar 255 /Widths [" + widths +
                             "] /FontDescriptor " + std::to_string(font.first_object + 1) + " 0 R" +
                             (face->symbolic ? "" : " /Encoding /WinAnsiEncoding") + " >>";
    return writer.write_object(font.first_object + 2, dict);
}

// Writes five objects at the reserved numbers: program, descriptor, CID font, ToUnicode map and
// the Type0 font that ties them together. Page content uses glyph ids of the full font as codes,
// plus codes for missing characters and aliases, and everything below has to agree on that
// numbering.
core::Result<void> write_composite_font(PdfWriter& writer, const FontResource& font) {
    const PdfFontFace* face = find_face(writer, font);
    if (face == nullptr || !writer.fonts) return core::Error::value("font not found in registry: " + font.family);
    // Works on a copy, since the space, and later the alias texts, are added for this output only.
    std::map<std::uint16_t, std::string> glyph_map = font.glyph_usage;
    // The space glyph is always embedded and always maps to a space, so extraction keeps word breaks.
    const std::uint16_t space = writer.fonts->glyph_id_for_char(*face, U' ');
    if (space != 0) glyph_map[space] = " ";
    // Codes of characters the face has no glyph for are not glyphs: they are mapped to a stand-in glyph below,
    // .notdef (a visible box) without a conformance profile, else the space glyph, since PDF/A-2 and later and
    // PDF/UA forbid showing .notdef. Their ToUnicode entries keep the text.
    std::set<std::uint16_t> missing;
    for (const auto& entry : font.missing_codes) missing.insert(entry.second);
    const std::uint16_t stand_in = profile_requires_embedded_fonts(writer.options.pdf_profile) ? space : 0;
    std::set<std::uint16_t> glyphs;
    // A missing-character code stays in glyph_map, so its text can still be extracted, but it must
    // not reach the subsetter, which would take it for a glyph id.
    for (const auto& entry : glyph_map) {
        if (missing.count(entry.first) == 0) glyphs.insert(entry.first);
    }
    // Alias codes draw a glyph of the face and read as their own text (none for an empty one).
    for (const auto& [code, alias] : font.alias_glyphs) {
        // Only the glyph that the alias draws goes into the subset. The alias code itself gets its
        // own text entry, replacing one already recorded for that code.
        glyphs.insert(alias.first);
        if (!alias.second.empty()) glyph_map[code] = alias.second;
    }
    const auto truetype = writer.fonts->subset_truetype(*face, glyphs);
    const auto cff = writer.fonts->subset_cff(*face, glyphs);
    // The subset programs are tried as TrueType first and then as CFF. With neither, the whole
    // font is embedded under its plain name and the glyph ids stay as they are.
    const PdfFontSubset* subset = truetype ? truetype.get() : cff.get();
    const std::string base = subset_tag(*face, subset ? std::optional(subset->tag) : std::nullopt);
    std::string descriptor = font_descriptor(*face, base, font.first_object);
    const PdfProfile profile = writer.options.pdf_profile;
    if ((profile == PdfProfile::Pdfa1a || profile == PdfProfile::Pdfa1b) && subset != nullptr) {
        // A CFF subset reports its own count, while for TrueType the count is read back from the
        // subset program itself.
        std::optional<std::uint32_t> count = cff ? std::optional(cff->glyph_count) : sfnt_maxp_glyph_count(truetype->program);
        if (!count || *count == 0) return core::Error::value("PDF/A-1 subset font has no readable CID namespace");
        // A TrueType font's missing-character codes are CIDs above its glyphs, each drawn by the stand-in.
        if (!cff && !missing.empty()) count = std::max<std::uint32_t>(*count, std::uint32_t(*missing.rbegin()) + 1);
        if (!cff && !font.alias_glyphs.empty()) {
            count = std::max<std::uint32_t>(*count, std::uint32_t(font.alias_glyphs.rbegin()->first) + 1);
        }
        // One bit stands for each CID, highest bit first, and the unused bits of the last byte
        // must be zero. A count of 10 gives two bytes, FF and C0.
        std::vector<std::uint8_t> cidset((*count + 7) / 8, 0xFF);
        if (*count % 8 != 0) cidset[cidset.size() - 1] = std::uint8_t(0xFF << (8 - *count % 8));
        const ObjectId cidset_id = writer.alloc_object_id();
        QW_TRY(write_stream_object(writer, cidset_id, "", cidset));
        // Two characters before the end is just in front of the closing brackets, so the entry
        // becomes part of the dictionary.
        descriptor.insert(descriptor.size() - 2, "/CIDSet " + std::to_string(cidset_id) + " 0 R ");
    }
    const auto& whole = *face->program;
    ChosenProgram chosen;
    QW_TRY(choose_program(writer, *face, FontKind::Composite,
                          subset ? std::span<const std::uint8_t>(subset->program) : whole,
                          subset ? &subset->compressed : nullptr, chosen));
    FontProgram program{font.first_object, chosen.program, chosen.compressed, chosen.subtype,
                        std::uint32_t(std::min<std::size_t>(whole.size(), 0xFFFFFFFFu)), subset != nullptr,
                        subset ? subset->glyph_count : 0};
    QW_TRY(write_font_file_stream(writer, program));
    QW_TRY(writer.write_object(font.first_object + 1, descriptor));
    std::string widths;
    for (std::uint16_t g : glyphs) {
        // A glyph's width is its advance, 0 included (marks and points): the shows assume exactly that. Only a
        // glyph the font has no metrics for takes the missing width.
        std::string width = std::to_string(face->missing_width);
        if (const auto advance = writer.fonts->glyph_advance(*face, g)) {
            const std::uint64_t upem = advance->second == 0 ? 1 : advance->second;
            // Scales the advance to thousandths of the em with five decimals, rounded to nearest
            // by adding half the divisor. An advance of 1229 at 2048 units per em gives 60009766,
            // written as 600.09766. The 64-bit product cannot overflow with a 16-bit advance.
            width = format_pdf_number(std::int64_t((std::uint64_t(advance->first) * 100000000ull + upem / 2) / upem), 5);
        }
        // Widths are keyed by CID, and a CFF subset renumbers its glyphs. If glyph 300 became CID
        // 2, its width is listed under 2; a glyph absent from the map keeps its own number.
        std::uint16_t cid = g;
        if (cff) {
            if (auto it = cff->cids.find(g); it != cff->cids.end()) cid = it->second;
        }
        if (!widths.empty()) widths += ' ';
        widths += std::to_string(cid) + " [" + width + "]";
    }
    // A missing character advances by the .notdef width it was laid out with, whatever glyph stands in for it.
    // (A CFF font's widths belong to CIDs, so there its codes take the stand-in's width.)
    if (!face->cff && !missing.empty()) {
        std::string width = std::to_string(face->missing_width);
        if (const auto advance = writer.fonts->glyph_advance(*face, 0)) {
            const std::uint64_t upem = advance->second == 0 ? 1 : advance->second;
            width = format_pdf_number(std::int64_t((std::uint64_t(advance->first) * 100000000ull + upem / 2) / upem), 5);
        }
        for (std::uint16_t code : missing) {
            if (!widths.empty()) widths += ' ';
            widths += std::to_string(code) + " [" + width + "]";
        }
    }
    // A TrueType font's alias codes are CIDs of their own (extractors that key text by CID then read each as its
    // text), as wide as the glyph they draw. They come after the missing-character codes, whatever their order.
    if (!face->cff) {
        for (const auto& [code, alias] : font.alias_glyphs) {
            std::string width = std::to_string(face->missing_width);
            if (const auto advance = writer.fonts->glyph_advance(*face, alias.first)) {
                const std::uint64_t upem = advance->second == 0 ? 1 : advance->second;
                width = format_pdf_number(std::int64_t((std::uint64_t(advance->first) * 100000000ull + upem / 2) / upem), 5);
            }
            if (!widths.empty()) widths += ' ';
            widths += std::to_string(code) + " [" + width + "]";
        }
    }
    // With no widths at all the W key is left out and the string stays empty.
    if (!widths.empty()) widths = "/W [" + widths + "]";
    std::string encoding = "/Identity-H";
    std::string subtype = "CIDFontType0";
    std::string cid_to_gid;
    // A CFF font needs its own CMap when the subset renumbered glyphs or extra codes exist; a
    // whole CFF font without such codes keeps Identity-H. A TrueType font also keeps Identity-H,
    // and there the CIDToGIDMap handles the extra codes.
    if (face->cff && (cff || !missing.empty() || !font.alias_glyphs.empty())) {
        std::map<std::uint16_t, std::uint16_t> cids;
        if (cff) {
            cids = cff->cids;
        } else {
            // The CMap replaces Identity-H for the entire font, so ordinary glyphs have to be
            // listed too, each mapped to itself.
            for (std::uint16_t g : glyphs) cids.emplace(g, g);
        }
        std::uint16_t stand_in_cid = stand_in;
        if (cff) stand_in_cid = cff->cids.count(stand_in) != 0 ? cff->cids.at(stand_in) : 0;
        // Inserting with emplace leaves an existing entry alone, so a code that is already mapped
        // as a glyph keeps its CID.
        for (std::uint16_t code : missing) cids.emplace(code, stand_in_cid);
        for (const auto& [code, alias] : font.alias_glyphs) {
            std::uint16_t cid = alias.first;
            if (cff) cid = cff->cids.count(alias.first) != 0 ? cff->cids.at(alias.first) : 0;
            cids.emplace(code, cid);
        }
        const ObjectId cmap = writer.alloc_object_id();
        QW_TRY(write_stream_object(writer, cmap, "", bytes_of(write_cff_subset_cmap(cids))));
        encoding = std::to_string(cmap) + " 0 R";
    } else if (!face->cff) {
        subtype = "CIDFontType2";
        cid_to_gid = "/CIDToGIDMap /Identity";
        if (!missing.empty() || !font.alias_glyphs.empty()) {
            // CIDs below the face's glyph count are its glyphs; the codes above stand for missing characters
            // (drawn by the stand-in) or are aliases of a glyph. Outside PDF/A-1 (whose CIDSet lists every CID)
            // glyphs the document never draws map to 0, which keeps the map small once compressed.
            std::size_t cids = missing.empty() ? 0 : std::size_t(*missing.rbegin()) + 1;
            if (!font.alias_glyphs.empty()) cids = std::max<std::size_t>(cids, font.alias_glyphs.rbegin()->first + 1u);
            const bool every_cid = profile == PdfProfile::Pdfa1a || profile == PdfProfile::Pdfa1b;
            std::vector<std::uint8_t> map(2 * cids);
            for (std::size_t cid = 0; cid < cids; ++cid) {
                std::uint16_t gid = every_cid || glyphs.count(std::uint16_t(cid)) != 0 ? std::uint16_t(cid) : 0;
                if (missing.count(std::uint16_t(cid)) != 0) gid = stand_in;
                if (auto alias = font.alias_glyphs.find(std::uint16_t(cid)); alias != font.alias_glyphs.end()) {
                    gid = alias->second.first;
                }
                // Glyph ids are stored high byte first, two bytes per CID, so CID 70 is found at
                // bytes 140 and 141.
                map[2 * cid] = std::uint8_t(gid >> 8);
                map[2 * cid + 1] = std::uint8_t(gid & 0xFF);
            }
            const ObjectId map_id = writer.alloc_object_id();
            QW_TRY(write_flate_stream_object(writer, map_id, "", map));
            cid_to_gid = "/CIDToGIDMap " + std::to_string(map_id) + " 0 R";
        }
    }
    QW_TRY(writer.write_object(font.first_object + 2,
                               "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + base +
                                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                                   "/FontDescriptor " +
                                   std::to_string(font.first_object + 1) + " 0 R " + widths + " " + cid_to_gid + " >>"));
    // This map is keyed by the codes in the page content and not by the CIDs of a subset, so it
    // needs no translation when glyphs were renumbered.
    QW_TRY(write_stream_object(writer, font.first_object + 3, "", bytes_of(write_identity_tounicode_cmap(glyph_map))));
    return writer.write_object(font.first_object + 4,
                               "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding " + encoding +
                                   " /DescendantFonts [" + std::to_string(font.first_object + 2) + " 0 R] /ToUnicode " +
                                   std::to_string(font.first_object + 3) + " 0 R >>");
}

// Follows the current font through the commands and records it only when text is drawn, so a font
// that is set but never used is not collected. Text before the first SetFontName counts as
// Helvetica.
void collect_fonts(std::span<const core::DrawCommand> commands, std::set<std::string>& names) {
    std::string current = "Helvetica";
    for (const core::DrawCommand& command : commands) {
        if (const auto* set = command.get_if<core::cmd::SetFontName>()) {
            current = set->name;
        } else if (command.is<core::cmd::DrawString>() || command.is<core::cmd::DrawStringTransformed>()) {
            names.insert(current);
        } else if (const auto* form = command.get_if<core::cmd::DefineForm>()) {
            // Each form starts again from Helvetica, and a font set inside it does not carry over
            // to the commands that follow the form.
            collect_fonts(form->body(), names);
        } else if (const auto* group = command.get_if<core::cmd::DefineIsolatedForm>()) {
            collect_fonts(group->commands, names);
        }
    }
}

}  // namespace

// White space is trimmed before the quotes, and double quotes go before single ones: Body in
// single quotes inside double quotes comes out as Body. Spaces inside the quotes stay. The result
// is a view into the caller's text and must not outlive it.
std::string_view strip_font_quotes(std::string_view name) {
    name = core::trim_unicode_white_space(name);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
    return name;
}

// Only ASCII letters are folded, so TIMES-ROMAN and a quoted Times-Roman both give times-roman,
// while letters beyond ASCII must match exactly.
std::string font_lookup_key(std::string_view name) {
    return core::ascii_lower(strip_font_quotes(name));
}

// Keeps only characters that need no escaping in a PDF name: spaces become hyphens and the rest is
// dropped. Noto Sans (UI) becomes Noto-Sans-UI. A name with nothing left falls back to Helvetica,
// since an empty BaseFont would be useless.
std::string pdf_font_base_name(std::string_view name) {
    std::string out;
    for (char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('-');
        }
    }
    return out.empty() ? "Helvetica" : out;
}

bool is_standard14_font(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "courier",     "courier-bold", "courier-oblique", "courier-boldoblique", "helvetica",
        "helvetica-bold", "helvetica-oblique", "helvetica-boldoblique", "times-roman", "times-bold",
        "times-italic", "times-bolditalic", "symbol", "zapfdingbats",
    };
    const std::string key = font_lookup_key(name);
    return std::find(std::begin(kNames), std::end(kNames), key) != std::end(kNames);
}

// The registry has the last word, so names that lead to the same face give one result. An unknown
// family, or a writer without fonts, keeps the stripped spelling with its letter case.
std::string canonical_font_name(const PdfWriter& writer, std::string_view family) {
    const std::string_view stripped = strip_font_quotes(family);
    if (writer.fonts) {
        if (auto face = writer.fonts->lookup(stripped)) return face->family;
    }
    return std::string(stripped);
}

core::Result<std::string> register_font_resource(PdfWriter& writer, std::string_view family) {
    const std::string resolved = canonical_font_name(writer, family);
    const std::string key = font_lookup_key(resolved);
    // Recorded before the early return below, so a document that reuses a font registered by an
    // earlier one still lists it among its own.
    writer.document_fonts[writer.document_index].insert(resolved);
    if (auto it = writer.font_resources.find(key); it != writer.font_resources.end()) return it->second.resource_name;
    const PdfProfile profile = writer.options.pdf_profile;
    std::shared_ptr<const PdfFontFace> face = writer.fonts ? writer.fonts->lookup(resolved) : nullptr;
    FontKind kind = FontKind::Standard;
    // Without an embedding requirement a standard name stays a plain font reference even when a
    // face is registered for it, and so does a family that has no face. With the requirement, a
    // family without a face is an error.
    if (!profile_requires_embedded_fonts(profile)) {
        if (!is_standard14_font(resolved) && writer.options.embed_registered_fonts && face) kind = FontKind::Composite;
    } else {
        const std::string name(pdf_profile_name(profile));
        if (!writer.fonts) return core::Error::value(name + " requires a font registry for embedded font resolution");
        if (!face) {
            return core::Error::value(name + " requires embedded fonts; unresolved font '" + std::string(family) +
                                      "'. register an embeddable font asset.");
        }
        kind = writer.options.embed_registered_fonts ? FontKind::Composite : FontKind::Simple;
    }
    FontResource font;
    font.family = resolved;
    font.resource_name = "F" + std::to_string(writer.font_counter++);
    font.kind = kind;
    // The counts must match what the writers fill in: one object for a standard font, three for a
    // simple one and five for a composite one. Numbers of different fonts would collide if a
    // writer used more than it reserved.
    font.first_object = writer.alloc_object_ids(kind == FontKind::Standard ? 1 : kind == FontKind::Simple ? 3 : 5);
    // The face is kept in the entry, so the font is later written from the face found now, without
    // another lookup.
    if (kind != FontKind::Standard) font.face = std::move(face);
    const std::string name = font.resource_name;
    writer.font_resources.emplace(key, std::move(font));
    return name;
}

void collect_command_fonts(std::span<const core::DrawCommand> commands, std::set<std::string>& names) {
    collect_fonts(commands, names);
}

std::string subset_tag(const PdfFontFace& face, const std::optional<std::array<std::uint8_t, 6>>& tag) {
    const std::string base = pdf_font_base_name(face.face_name);
    // No tag means that the whole font is embedded, and the plain base name says so. With the tag
    // QWERTY, Noto Sans becomes QWERTY+Noto-Sans.
    if (!tag) return base;
    std::string text(tag->begin(), tag->end());
    std::size_t pos = 0;
    bool valid = true;
    while (pos < text.size() && valid) {
        std::uint32_t c = 0;
        // The tag is read as UTF-8 one character at a time, and a length of 0 marks bytes that do
        // not decode. The loop then ends and the fixed AAAAAA takes the place of the tag.
        const std::size_t n = core::decode_utf8_scalar(tag->data() + pos, tag->size() - pos, c);
        valid = n != 0;
        pos += n;
    }
    return (valid ? text : std::string("AAAAAA")) + "+" + base;
}

// Each entry pairs a two-byte code with its text in UTF-16: code 36 for the letter A gives <0024>
// <0041>. Entries come out in code order because the map is sorted.
std::string write_identity_tounicode_cmap(const std::map<std::uint16_t, std::string>& glyphs) {
    std::vector<std::string> entries;
    entries.reserve(glyphs.size());
    for (const auto& [glyph, text] : glyphs) {
        if (text.empty()) continue;  // drawn, but its code stands for no text of its own
        std::string line = "<";
        append_hex4(line, glyph);
        line += "> <";
        append_utf16be_hex(line, text);
        line += ">";
        entries.push_back(std::move(line));
    }
    return cmap_text(kIdentityInfo, "Adobe-Identity-UCS", false, "<0000> <FFFF>", entries, "beginbfchar", "endbfchar");
}

// Maps the codes of the page content to the CIDs of the embedded font, the code in hexadecimal and
// the CID in decimal: code 300 for CID 5 gives <012C> 5.
std::string write_cff_subset_cmap(const std::map<std::uint16_t, std::uint16_t>& cids) {
    std::vector<std::string> entries;
    entries.reserve(cids.size());
    for (const auto& [glyph, cid] : cids) {
        std::string line = "<";
        append_hex4(line, glyph);
        line += "> " + std::to_string(cid);
        entries.push_back(std::move(line));
    }
    return cmap_text(kIdentityInfo, "QuireWell-CFFSubset", true, "<0000> <FFFF>", entries, "begincidchar", "endcidchar");
}

// Codes here are single bytes, so they are written with two digits and the codespace ends at FF.
// Code 65 becomes <41>; the digit count and the codespace have to agree.
std::string write_tounicode_cmaps(const std::map<std::uint8_t, std::string>& codes) {
    std::vector<std::string> entries;
    entries.reserve(codes.size());
    for (const auto& [code, text] : codes) {
        std::string line = "<";
        line.push_back(kHexUpper[code >> 4]);
        line.push_back(kHexUpper[code & 0xF]);
        line += "> <";
        append_utf16be_hex(line, text);
        line += ">";
        entries.push_back(std::move(line));
    }
    return cmap_text("/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def", "QuireWell-Type3-UCS",
                     false, "<00> <FF>", entries, "beginbfchar", "endbfchar");
}

// Fonts are written in key order, which keeps the output stable. References do not depend on that
// order, since each font already has its numbers. The first failure ends the loop and is returned.
core::Result<void> write_font_objects(PdfWriter& writer, std::map<std::string, FontResource>& fonts) {
    for (auto& [key, font] : fonts) {
        switch (font.kind) {
            case FontKind::Standard:
                // Nothing is embedded and no widths are given: a viewer supplies the metrics of a
                // standard font from its name.
                QW_TRY(writer.write_object(font.first_object, "<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                                                  pdf_font_base_name(font.family) +
                                                                  " /Encoding /WinAnsiEncoding >>"));
                break;
            case FontKind::Simple:
                QW_TRY(write_simple_font(writer, font));
                break;
            case FontKind::Composite:
                QW_TRY(write_composite_font(writer, font));
                break;
        }
    }
    return {};
}

}  // namespace quirewell::pdf
