#include "font_subset/truetype_subset.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "sfnt/be_bytes.h"

namespace quirewell::font_subset {

namespace {

using sfnt::BeBytes;
using sfnt::put_u16;
using sfnt::put_u32;

constexpr std::uint16_t kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                        kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080, kHaveInstructions = 0x0100;

std::uint32_t table_checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < bytes.size() ? bytes[i + k] : 0);
        sum += word;
    }
    return sum;
}

struct Table {
    std::string tag;
    std::span<const std::uint8_t> data;
};

// 'post' as format 3: the 32-byte header (italic angle, underline metrics, fixed pitch) without glyph names. A
// PDF viewer draws TrueType glyphs by id, never by name, and the names of a large font cost tens of kilobytes.
// A table too short to hold the header is kept as it is.
std::vector<std::uint8_t> post_without_names(std::span<const std::uint8_t> post) {
    if (post.size() < 32) return std::vector<std::uint8_t>(post.begin(), post.end());
    std::vector<std::uint8_t> out(post.begin(), post.begin() + 32);
    sfnt::put_u32(out.data(), 0x00030000);
    return out;
}

// Whether a 'name' record is one an embedded program needs: copyright, family, subfamily, unique id, full name,
// version, PostScript name, trademark, and the typographic family and subfamily. Licence texts, descriptions,
// URLs and sample texts are dropped (in DejaVu Sans the licence alone is 14 KB).
bool is_kept_name(std::uint16_t name_id) { return name_id <= 7 || name_id == 16 || name_id == 17; }

// 'name' with only the kept records, as format 0 with its strings repacked. Records whose string lies outside
// the table, and language-tag records of format 1, are dropped; a table whose header or record array does not
// fit is kept as it is, as it always was before names were trimmed.
std::vector<std::uint8_t> name_with_needed_records(std::span<const std::uint8_t> bytes) {
    const sfnt::BeBytes name(bytes);
    if (!name.fits(0, 6)) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    const std::uint16_t format = name.u16(0), count = name.u16(2), storage = name.u16(4);
    if (format > 1 || !name.fits(6, std::size_t(count) * 12) || storage > name.size()) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    struct Record {
        std::uint16_t platform, encoding, language, name_id;
        std::span<const std::uint8_t> text;
    };
    std::vector<Record> kept;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 12 * i;
        const Record r{name.u16(at), name.u16(at + 2), name.u16(at + 4), name.u16(at + 6), {}};
        const std::size_t length = name.u16(at + 8), offset = std::size_t(storage) + name.u16(at + 10);
        if (!is_kept_name(r.name_id) || (format == 1 && r.language >= 0x8000) || !name.fits(offset, length)) continue;
        kept.push_back(r);
        kept.back().text = bytes.subspan(offset, length);
    }
    std::vector<std::uint8_t> out(6 + 12 * kept.size(), 0);
    sfnt::put_u16(out.data() + 2, std::uint16_t(kept.size()));
    sfnt::put_u16(out.data() + 4, std::uint16_t(out.size()));
    std::size_t strings = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::uint8_t* rec = out.data() + 6 + 12 * i;
        const Record& r = kept[i];
        sfnt::put_u16(rec, r.platform);
        sfnt::put_u16(rec + 2, r.encoding);
        sfnt::put_u16(rec + 4, r.language);
        sfnt::put_u16(rec + 6, r.name_id);
        sfnt::put_u16(rec + 8, std::uint16_t(r.text.size()));
        sfnt::put_u16(rec + 10, std::uint16_t(strings));
        strings += r.text.size();
    }
    // Records that shared one string in the source each get their own copy here, so the repacked strings may
    // outgrow the 16-bit offsets; such a table is kept whole.
    if (strings > 0xFFFF) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    for (const Record& r : kept) out.insert(out.end(), r.text.begin(), r.text.end());
    return out;
}

std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> rebuild_glyf_loca(
    sfnt::BeBytes glyf, const std::vector<std::uint32_t>& offsets, std::uint16_t num_glyphs,
    const std::set<std::uint16_t>& kept, bool long_offsets) {
    std::vector<std::uint8_t> new_glyf;
    std::vector<std::uint32_t> new_offsets;
    new_offsets.reserve(std::size_t(num_glyphs) + 1);
    for (std::uint32_t i = 0; i < num_glyphs; ++i) {
        new_offsets.push_back(std::uint32_t(new_glyf.size()));
        if (kept.count(std::uint16_t(i)) == 0) continue;
        const std::uint32_t start = offsets[i], end = offsets[i + 1];
        if (end < start || !glyf.fits(start, end - start)) return std::nullopt;
        new_glyf.insert(new_glyf.end(), glyf.bytes.begin() + start, glyf.bytes.begin() + end);
        if (new_glyf.size() % 2 != 0) new_glyf.push_back(0);
    }
    new_offsets.push_back(std::uint32_t(new_glyf.size()));
    std::vector<std::uint8_t> loca(new_offsets.size() * (long_offsets ? 4 : 2));
    for (std::size_t i = 0; i < new_offsets.size(); ++i) {
        if (long_offsets) {
            sfnt::put_u32(loca.data() + 4 * i, new_offsets[i]);
        } else {
            if (new_offsets[i] % 2 != 0 || new_offsets[i] > 131070) return std::nullopt;
            sfnt::put_u16(loca.data() + 2 * i, std::uint16_t(new_offsets[i] / 2));
        }
    }
    return std::pair{std::move(new_glyf), std::move(loca)};
}

std::optional<std::vector<std::uint8_t>> assemble_sfnt(const std::vector<Table>& tables,
                                                       const std::vector<std::uint8_t>& glyf,
                                                       const std::vector<std::uint8_t>& loca) {
    static const char* const kKeep[] = {"cmap", "cvt ", "fpgm", "gasp", "head", "hhea", "hmtx",
                                        "maxp", "name", "OS/2", "post", "prep", "glyf", "loca"};
    struct Out {
        std::string tag;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Out> kept;
    for (const Table& t : tables) {
        if (std::find(std::begin(kKeep), std::end(kKeep), t.tag) == std::end(kKeep)) continue;
        if (t.tag == "glyf") kept.push_back({t.tag, glyf});
        else if (t.tag == "loca") kept.push_back({t.tag, loca});
        else if (t.tag == "post") kept.push_back({t.tag, post_without_names(t.data)});
        else if (t.tag == "name") kept.push_back({t.tag, name_with_needed_records(t.data)});
        else kept.push_back({t.tag, std::vector<std::uint8_t>(t.data.begin(), t.data.end())});
        if (t.tag == "head") {
            if (kept.back().bytes.size() < 12) return std::nullopt;
            sfnt::put_u32(kept.back().bytes.data() + 8, 0);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Out& a, const Out& b) {
        return sfnt::BeBytes(std::span(reinterpret_cast<const std::uint8_t*>(a.tag.data()), 4)).u32(0) <
               sfnt::BeBytes(std::span(reinterpret_cast<const std::uint8_t*>(b.tag.data()), 4)).u32(0);
    });
    const std::size_t n = kept.size();
    std::size_t power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    std::vector<std::uint8_t> file(12 + 16 * n, 0);
    sfnt::put_u32(file.data(), 0x00010000);
    sfnt::put_u16(file.data() + 4, std::uint16_t(n));
    sfnt::put_u16(file.data() + 6, std::uint16_t(16 * power));
    sfnt::put_u16(file.data() + 8, std::uint16_t(log));
    sfnt::put_u16(file.data() + 10, std::uint16_t(16 * n - 16 * power));
    std::optional<std::size_t> head_at;
    for (std::size_t i = 0; i < n; ++i) {
        while (file.size() % 4 != 0) file.push_back(0);
        const std::size_t offset = file.size();
        file.insert(file.end(), kept[i].bytes.begin(), kept[i].bytes.end());
        while (file.size() % 4 != 0) file.push_back(0);
        std::uint8_t* rec = file.data() + 12 + 16 * i;
        std::memcpy(rec, kept[i].tag.data(), 4);
        sfnt::put_u32(rec + 4, table_checksum(kept[i].bytes));
        sfnt::put_u32(rec + 8, std::uint32_t(offset));
        sfnt::put_u32(rec + 12, std::uint32_t(kept[i].bytes.size()));
        if (kept[i].tag == "head") head_at = offset;
    }
    if (!head_at) return std::nullopt;
    sfnt::put_u32(file.data() + *head_at + 8, 0xB1B0AFBAu - table_checksum(file));
    if (table_checksum(file) != 0xB1B0AFBAu) return std::nullopt;
    return file;
}

bool has_bitmap_glyphs(const std::map<std::string, std::span<const std::uint8_t>>& by_tag) {
    return (by_tag.count("CBDT") != 0 && by_tag.count("CBLC") != 0) || by_tag.count("sbix") != 0 ||
           (by_tag.count("EBDT") != 0 && by_tag.count("EBLC") != 0);
}

// The program of a bitmap-only font: every glyph an empty outline ('loca' all zeros, an empty 'glyf') and a
// version 1.0 'maxp' (TrueType outlines need its limits; all are zero for empty glyphs).
std::optional<TrueTypeSubsetProgram> empty_outline_program(std::vector<Table> tables, std::uint16_t num_glyphs,
                                                           bool long_offsets, const std::set<std::uint16_t>& used) {
    std::vector<std::uint8_t> maxp(32, 0);
    sfnt::put_u32(maxp.data(), 0x00010000);
    sfnt::put_u16(maxp.data() + 4, num_glyphs);
    sfnt::put_u16(maxp.data() + 14, 1);  // maxZones: the glyph zone alone
    for (Table& t : tables) {
        if (t.tag == "maxp") t.data = maxp;
    }
    tables.push_back(Table{"glyf", {}});
    tables.push_back(Table{"loca", {}});
    const std::vector<std::uint8_t> loca((std::size_t(num_glyphs) + 1) * (long_offsets ? 4 : 2), 0);
    auto file = assemble_sfnt(tables, {}, loca);
    if (!file) return std::nullopt;
    TrueTypeSubsetProgram out;
    out.kept = used;
    out.kept.insert(0);
    out.program = std::move(*file);
    return out;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_loca(std::span<const std::uint8_t> loca_bytes,
                                                     std::uint16_t num_glyphs, bool long_offsets,
                                                     std::size_t glyf_length) {
    const sfnt::BeBytes loca(loca_bytes);
    const std::size_t entry = long_offsets ? 4 : 2, count = std::size_t(num_glyphs) + 1;
    if (loca.size() < count * entry) return std::nullopt;
    std::vector<std::uint32_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = long_offsets ? loca.u32(4 * i) : std::uint32_t(loca.u16(2 * i)) * 2;
        if ((i > 0 && v < offsets[i - 1]) || v > glyf_length) return std::nullopt;
        offsets[i] = v;
    }
    return offsets;
}

bool close_composite_glyphs(std::span<const std::uint8_t> glyf_bytes, const std::vector<std::uint32_t>& offsets,
                            std::uint16_t num_glyphs, std::set<std::uint16_t>& kept) {
    const sfnt::BeBytes glyf(glyf_bytes);
    std::deque<std::uint16_t> queue(kept.begin(), kept.end());
    std::set<std::uint16_t> examined;
    while (!queue.empty()) {
        const std::uint16_t g = queue.front();
        queue.pop_front();
        if (!examined.insert(g).second) continue;
        if (g >= num_glyphs || std::size_t(g) + 1 >= offsets.size()) return false;
        const std::uint32_t start = offsets[g], end = offsets[g + 1];
        if (end < start || !glyf.fits(start, end - start)) return false;
        if (end == start) continue;
        const sfnt::BeBytes data = glyf.sub(start, end - start);
        if (data.size() < 10) return false;
        if (data.i16(0) >= 0) continue;
        std::size_t at = 10, records = 0;
        std::uint16_t flags = 0;
        do {
            if (++records > num_glyphs || !data.fits(at, 4)) return false;
            flags = data.u16(at);
            const std::uint16_t component = data.u16(at + 2);
            if (component >= num_glyphs) return false;
            std::size_t size = 4 + ((flags & kArgsAreWords) ? 4 : 2);
            if (flags & kHaveScale) size += 2;
            else if (flags & kHaveXYScale) size += 4;
            else if (flags & kHaveTwoByTwo) size += 8;
            if (!data.fits(at, size)) return false;
            at += size;
            if (kept.insert(component).second) queue.push_back(component);
        } while (flags & kMoreComponents);
        if (flags & kHaveInstructions) {
            if (!data.fits(at, 2) || !data.fits(at + 2, data.u16(at))) return false;
        }
    }
    return true;
}

std::optional<TrueTypeSubsetProgram> build_truetype_subset(std::span<const std::uint8_t> font_bytes,
                                                           const std::set<std::uint16_t>& used) {
    const sfnt::BeBytes f(font_bytes);
    if (f.size() < 6 || f.u32(0) != 0x00010000) return std::nullopt;
    const std::size_t num_tables = f.u16(4);
    if (num_tables < 1 || num_tables > 4096 || !f.fits(0, 12 + 16 * num_tables)) return std::nullopt;
    std::vector<Table> tables;
    std::map<std::string, std::span<const std::uint8_t>> by_tag;
    for (std::size_t i = 0; i < num_tables; ++i) {
        const std::size_t rec = 12 + 16 * i;
        std::string tag(reinterpret_cast<const char*>(font_bytes.data() + rec), 4);
        const std::uint64_t offset = f.u32(rec + 8), length = f.u32(rec + 12);
        if (by_tag.count(tag) != 0 || offset + length > 0xFFFFFFFFull || offset + length > f.size()) {
            return std::nullopt;
        }
        const auto data = font_bytes.subspan(std::size_t(offset), std::size_t(length));
        by_tag.emplace(tag, data);
        tables.push_back(Table{tag, data});
    }
    // A font whose glyphs are colour bitmaps alone (no 'glyf' outlines) gets empty outlines: a PDF viewer draws
    // no bitmap strike, and the program keeps the ids, advances and character map the page's text relies on.
    const bool bitmaps_only = has_bitmap_glyphs(by_tag) && by_tag.count("glyf") == 0 && by_tag.count("loca") == 0 &&
                              by_tag.count("CFF ") == 0 && by_tag.count("CFF2") == 0;
    for (const char* required : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}) {
        const std::string_view tag = required;
        const bool made_here = bitmaps_only && (tag == "glyf" || tag == "loca");
        if (by_tag.count(required) == 0 && !made_here) return std::nullopt;
    }
    // Colour layers and SVG documents draw over outlines that a subset would keep without them: such fonts are
    // embedded whole. Bitmap strikes are left out of the subset (viewers draw the outlines, never the strikes).
    for (const char* refused : {"SVG ", "CFF2", "COLR"}) {
        if (by_tag.count(refused) != 0) return std::nullopt;
    }
    const sfnt::BeBytes head(by_tag["head"]), maxp(by_tag["maxp"]);
    if (head.size() < 54 || maxp.size() < 6) return std::nullopt;
    const std::uint16_t num_glyphs = maxp.u16(4);
    const std::int16_t loc_format = head.i16(50);
    if (num_glyphs == 0 || (loc_format != 0 && loc_format != 1)) return std::nullopt;
    if (bitmaps_only) return empty_outline_program(tables, num_glyphs, loc_format == 1, used);
    const auto glyf = by_tag["glyf"];
    auto offsets = parse_loca(by_tag["loca"], num_glyphs, loc_format == 1, glyf.size());
    if (!offsets) return std::nullopt;
    TrueTypeSubsetProgram out;
    out.kept = used;
    out.kept.insert(0);
    if (!close_composite_glyphs(glyf, *offsets, num_glyphs, out.kept)) return std::nullopt;
    auto rebuilt = rebuild_glyf_loca(sfnt::BeBytes(glyf), *offsets, num_glyphs, out.kept, loc_format == 1);
    if (!rebuilt) return std::nullopt;
    auto file = assemble_sfnt(tables, rebuilt->first, rebuilt->second);
    if (!file) return std::nullopt;
    out.program = std::move(*file);
    return out;
}

}  // namespace quirewell::font_subset
