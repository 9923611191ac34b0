/*
 * Applies one lookup of a font's GPOS table at one glyph of the buffer, and afterwards turns the
 * recorded attachments into final offsets. apply_gpos_lookup unwraps extensions and tries the
 * subtables in order; context subtables come back into it through apply_gpos_lookup_records, one
 * depth deeper. Value records and cursive joins change advances and offsets at once, with cursive
 * heights kept relative to a parent, while marks store just a base index and a distance. Once the
 * lookups have run, resolve_cursive_offsets has to come before resolve_mark_offsets, because a
 * mark takes over the settled height of its base.
 */
#include <algorithm>
#include <tuple>

#include "shaping/shaping_internal.h"
#include "unicode_data/unicode_data.h"

namespace quirewell::shaping {

namespace {

// Bounds the walk through extensions that point at further extensions, so that one pointing at
// itself ends instead of looping.
constexpr int kMaxExtensionHops = 8;

// Each set bit in the low byte of the format stands for one 16-bit field, so the size is twice the
// bit count: 0x0005 gives 4 bytes. Device offsets (bits 4 to 7) count too, although they are not
// applied, because the next record starts after them.
std::size_t value_record_size(std::uint16_t format) {
    std::size_t bits = 0;
    for (int b = 0; b < 8; ++b) bits += (format >> b) & 1;
    return 2 * bits;
}

// Adds in 64 bits and clamps, since repeated lookups can pile adjustments onto one glyph and
// signed 32-bit overflow is undefined.
std::int32_t sat_add(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::clamp<std::int64_t>(std::int64_t(a) + b, INT32_MIN, INT32_MAX));
}

// Adds the record to what earlier lookups left in the glyph. The fields are packed in bit order
// with absent ones taking no space, so p moves only past fields that exist: with format 0x0005 the
// x advance sits at at + 2. The whole record is bounds-checked first, so a false return leaves the
// glyph untouched.
bool apply_value_record(sfnt::BeBytes t, std::size_t at, std::uint16_t format, ShapingGlyph& g) {
    if (!t.fits(at, value_record_size(format))) return false;
    std::size_t p = at;
    if (format & 0x1) { g.x_offset = sat_add(g.x_offset, t.i16(p)); p += 2; }
    if (format & 0x2) { g.y_offset = sat_add(g.y_offset, t.i16(p)); p += 2; }
    if (format & 0x4) { g.x_advance = sat_add(g.x_advance, t.i16(p)); p += 2; }
    if (format & 0x8) { g.y_advance = sat_add(g.y_advance, t.i16(p)); p += 2; }
    return true;  // device and variation tables are stepped over
}

// All three anchor formats begin with format, x and y, so six bytes are enough. The contour point
// of format 2 and the device offsets of format 3 are not read.
std::optional<std::pair<std::int32_t, std::int32_t>> read_anchor(sfnt::BeBytes t, std::size_t at) {
    if (!t.fits(at, 6)) return std::nullopt;
    const std::uint16_t format = t.u16(at);
    if (format < 1 || format > 3) return std::nullopt;
    return std::pair<std::int32_t, std::int32_t>{t.i16(at + 2), t.i16(at + 4)};
}

// (class, anchor) of mark `index` of a MarkArray.
std::optional<std::tuple<std::uint16_t, std::int32_t, std::int32_t>> read_mark_record(sfnt::BeBytes t, std::size_t array,
                                                                                       std::size_t index) {
    // The order of the tests matters: the count must be readable before index is compared with it,
    // and index must be in range before its record is located. Record 3 starts at array + 14.
    if (!t.fits(array, 2) || index >= t.u16(array) || !t.fits(array + 2 + 4 * index, 4)) return std::nullopt;
    const std::size_t rec = array + 2 + 4 * index;
    // The anchor offset counts from the start of the MarkArray, not from the record.
    auto anchor = read_anchor(t, array + t.u16(rec + 2));
    if (!anchor) return std::nullopt;
    return std::tuple{t.u16(rec), anchor->first, anchor->second};
}

void attach_mark(GlyphBuffer& buffer, std::size_t base, std::size_t mark, std::pair<std::int32_t, std::int32_t> base_anchor,
                 std::int32_t mark_x, std::int32_t mark_y) {
    ShapingGlyph& m = buffer[mark];
    m.mark_base = std::uint32_t(base);
    // The distance that brings the mark's anchor onto the base's anchor. Both coordinates come
    // from 16-bit values, so the difference cannot overflow.
    m.mark_dx = base_anchor.first - mark_x;
    m.mark_dy = base_anchor.second - mark_y;
    // The final offsets come from resolve_mark_offsets once every lookup has run and the pens are known.
}

// Runs the nested lookups of a matched context. Each 4-byte record pairs an index into the matched
// positions with a lookup index. The positions can stay constant because positioning neither adds
// nor removes glyphs. If no nested lookup takes effect the result is NotApplied, and the calling
// lookup goes on to its next subtable.
Apply apply_gpos_lookup_records(const FontTables& t, std::size_t records, std::size_t count,
                                const PositionList& positions, GlyphBuffer& buffer, std::uint32_t depth,
                                bool rtl) {
    const sfnt::BeBytes g = t.gpos;
    if (!g.fits(records, 4 * count)) return Apply::Malformed;
    bool applied = false;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t seq = g.u16(records + 4 * r), lookup_index = g.u16(records + 4 * r + 2);
        if (seq >= positions.size()) return Apply::Malformed;
        const auto lookup = lookup_offset_by_index(g, lookup_index);
        if (!lookup) return Apply::Malformed;
        // The raised depth is what ends lookups that call each other in a circle: past
        // kMaxLookupDepth, apply_gpos_lookup returns NotApplied.
        const Apply result = apply_gpos_lookup(t, *lookup, buffer, positions[seq], depth + 1, rtl);
        if (result == Apply::Malformed) return Apply::Malformed;
        applied = applied || result == Apply::Applied;
    }
    return applied ? Apply::Applied : Apply::NotApplied;
}

Apply apply_subtable(const FontTables& t, std::uint16_t type, std::size_t st, GlyphBuffer& buffer, std::size_t index,
                     const LookupProps& props, std::uint32_t depth, bool rtl) {
    const sfnt::BeBytes g = t.gpos;
    if (type == 7 || type == 8) {
        ContextMatch match;
        const Apply m = match_context(g, st, type == 8, buffer, index, t, props, match);
        if (m != Apply::Applied) return m;
        return apply_gpos_lookup_records(t, match.records, match.record_count, match.positions, buffer, depth, rtl);
    }
    if (type < 1 || type > 6) return Apply::NotApplied;
    if (!g.fits(st, 4)) return Apply::Malformed;
    const std::uint16_t format = g.u16(st);
    ShapingGlyph& cur = buffer[index];
    // Types 1 to 6 all keep the offset of their main coverage table at st + 2. It must cover the
    // current glyph: the first of a pair, the later glyph of a cursive join, or the mark being
    // attached.
    const auto cov = coverage_index(g, st + g.u16(st + 2), cur.glyph_id);
    if (!cov) return Apply::NotApplied;
    switch (type) {
        case 1: {
            if (!g.fits(st + 4, 2)) return Apply::Malformed;
            const std::uint16_t vf = g.u16(st + 4);
            std::size_t at = st + 6;
            // Format 1 holds one record shared by all covered glyphs; format 2 holds one for each
            // coverage index. With vf 0x0004 and coverage index 3, the record is at st + 8 + 2 * 3
            // = st + 14.
            if (format == 2) {
                if (!g.fits(st + 6, 2)) return Apply::Malformed;
                if (*cov >= g.u16(st + 6)) return Apply::Malformed;
                at = st + 8 + value_record_size(vf) * *cov;
            } else if (format != 1) {
                return Apply::NotApplied;
            }
            return apply_value_record(g, at, vf, cur) ? Apply::Applied : Apply::Malformed;
        }
        case 2: {
            // The partner is the next glyph that the lookup flags do not skip, so a kerning pair
            // can still match across ignored marks.
            std::size_t second = index + 1;
            while (second < buffer.size() &&
                   lookup_skips_glyph(t, buffer[second].glyph_id, buffer[second].codepoint, props)) {
                ++second;
            }
            if (second >= buffer.size()) return Apply::NotApplied;
            if (!g.fits(st, 8)) return Apply::Malformed;
            const std::uint16_t vf1 = g.u16(st + 4), vf2 = g.u16(st + 6);
            const std::size_t s1 = value_record_size(vf1), s2 = value_record_size(vf2);
            if (format == 1) {
                if (!g.fits(st + 8, 2)) return Apply::Malformed;
                const std::size_t sets = g.u16(st + 8);
                if (*cov >= sets || !g.fits(st + 10 + 2 * std::size_t(*cov), 2)) return Apply::Malformed;
                const std::size_t set = st + g.u16(st + 10 + 2 * std::size_t(*cov));
                if (!g.fits(set, 2)) return Apply::Malformed;
                // Each pair record is the second glyph's id followed by both value records. With
                // vf1 = 0x0004 and vf2 = 0, s1 is 2 and s2 is 0, so records are 4 bytes apart.
                const std::size_t count = g.u16(set), rec_size = 2 + s1 + s2;
                if (!g.fits(set + 2, rec_size * count)) return Apply::Malformed;
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t rec = set + 2 + rec_size * k;
                    if (g.u16(rec) != buffer[second].glyph_id) continue;
                    if (!apply_value_record(g, rec + 2, vf1, buffer[index]) ||
                        !apply_value_record(g, rec + 2 + s1, vf2, buffer[second])) {
                        return Apply::Malformed;
                    }
                    return Apply::Applied;
                }
                // No record names the second glyph, so a later subtable, often a class-based one,
                // still gets its chance.
                return Apply::NotApplied;
            }
            if (format == 2) {
                if (!g.fits(st, 16)) return Apply::Malformed;
                const std::size_t cd1 = st + g.u16(st + 8), cd2 = st + g.u16(st + 10);
                const std::size_t count1 = g.u16(st + 12), count2 = g.u16(st + 14);
                // A glyph for which the lookup yields no class counts as class 0, which has its
                // own row and column in the matrix.
                const std::size_t c1 = class_def_lookup(g, cd1, buffer[index].glyph_id).value_or(0);
                const std::size_t c2 = class_def_lookup(g, cd2, buffer[second].glyph_id).value_or(0);
                if (c1 >= count1 || c2 >= count2) return Apply::Malformed;
                // The matrix is stored row by row, one row for each first class. With c1 = 2, c2 =
                // 3, count2 = 5 and 2 bytes in each cell, the cell is number 13 and starts at st +
                // 16 + 26.
                const std::size_t rec = st + 16 + (c1 * count2 + c2) * (s1 + s2);
                if (!apply_value_record(g, rec, vf1, buffer[index]) ||
                    !apply_value_record(g, rec + s1, vf2, buffer[second])) {
                    return Apply::Malformed;
                }
                // A cell of zeros also counts as applied, so once both glyphs have valid classes
                // no later subtable is tried for this pair.
                return Apply::Applied;
            }
            return Apply::NotApplied;
        }
        case 3: {
            if (format != 1 || index == 0) return Apply::NotApplied;
            if (!g.fits(st, 6)) return Apply::Malformed;
            std::size_t prev = index;
            bool found = false;
            // The test comes before the decrement, so glyph 0 is examined too. If nothing is
            // found, prev has wrapped around, which is why found is tracked separately.
            while (prev-- > 0) {
                if (!lookup_skips_glyph(t, buffer[prev].glyph_id, buffer[prev].codepoint, props)) {
                    found = true;
                    break;
                }
            }
            if (!found) return Apply::NotApplied;
            const auto prev_cov = coverage_index(g, st + g.u16(st + 2), buffer[prev].glyph_id);
            if (!prev_cov) return Apply::NotApplied;
            const std::size_t count = g.u16(st + 4);
            if (*cov >= count || *prev_cov >= count || !g.fits(st + 6, 4 * count)) return Apply::Malformed;
            // Each 4-byte record holds an entry offset and then an exit offset. The current glyph
            // supplies its entry and the previous one its exit: with coverage indexes 2 and 1
            // these are read at st + 14 and st + 12.
            const std::size_t entry_off = g.u16(st + 6 + 4 * std::size_t(*cov));
            const std::size_t exit_off = g.u16(st + 6 + 4 * std::size_t(*prev_cov) + 2);
            // A zero offset means the glyph has no anchor on that side, so the two do not join
            // here.
            if (entry_off == 0 || exit_off == 0) return Apply::NotApplied;
            const auto entry = read_anchor(g, st + entry_off), exit = read_anchor(g, st + exit_off);
            if (!entry || !exit) return Apply::Malformed;
            ShapingGlyph& p = buffer[prev];
            ShapingGlyph& c = buffer[index];
            // Left to right, the previous glyph's advance ends at its exit, and the current glyph
            // is pulled back by its entry. With exit x 500, entry x 40, an advance of 600 and zero
            // offsets, the previous advance becomes 500, the current advance 560 and the current
            // offset -40, so both anchors meet at pen 500.
            if (!rtl) {
                p.x_advance = sat_add(exit->first, p.x_offset);
                const std::int32_t d = sat_add(entry->first, c.x_offset);
                c.x_advance = sat_add(c.x_advance, -d);
                c.x_offset = sat_add(c.x_offset, -d);
            } else {
                // Right to left the roles swap: the previous glyph loses the space beyond its
                // exit, and the current glyph's advance is cut to its entry.
                const std::int32_t d = sat_add(exit->first, p.x_offset);
                p.x_advance = sat_add(p.x_advance, -d);
                p.x_offset = sat_add(p.x_offset, -d);
                c.x_advance = sat_add(entry->first, c.x_offset);
            }
            // Lookup flag bit 0 chooses which glyph keeps its own height. When clear, the later
            // glyph hangs from the earlier one; when set, the earlier hangs from the later. The y
            // offset stored here is relative to the parent until resolve_cursive_offsets adds the
            // parent's.
            if ((props.lookup_flag & 0x0001) == 0) {
                c.cursive_parent = std::uint32_t(prev);
                c.y_offset = exit->second - entry->second;
            } else {
                p.cursive_parent = std::uint32_t(index);
                p.y_offset = entry->second - exit->second;
            }
            return Apply::Applied;
        }
        case 4:
        case 5:
        case 6: {
            if (format != 1) return Apply::NotApplied;
            if (!g.fits(st, 12)) return Apply::Malformed;
            const std::size_t class_count = g.u16(st + 6);
            const std::size_t mark_array = st + g.u16(st + 8), other_array = st + g.u16(st + 10);
            std::optional<std::size_t> base;
            if (type == 4 || type == 5) {
                // The base is the nearest glyph before the mark that is not a mark, whatever the clusters say:
                // a reph moved behind a spacing matra attaches to nothing when the font does not cover that
                // matra as a base.
                if (cur.base_before != 0xFFFFFFFFu) base = cur.base_before;
            } else if (index > 0 && is_mark_glyph(t, buffer[index - 1].codepoint, buffer[index - 1].glyph_id)) {
                base = index - 1;
            }
            if (!base) return Apply::NotApplied;
            const auto base_cov = coverage_index(g, st + g.u16(st + 4), buffer[*base].glyph_id);
            if (!base_cov) return Apply::NotApplied;
            const auto mark = read_mark_record(g, mark_array, *cov);
            if (!mark) return Apply::Malformed;
            const auto [mark_class, mark_x, mark_y] = *mark;
            // Keeping mark_class below class_count is what stops the anchor index from running
            // into the next row.
            if (mark_class >= class_count || !g.fits(other_array, 2) || *base_cov >= g.u16(other_array)) {
                return Apply::Malformed;
            }
            std::size_t anchor_rec = 0, anchor_base = other_array;
            // A ligature has one row of anchors for each component, so one more table is read to
            // find the row.
            if (type == 5) {
                if (!g.fits(other_array + 2 + 2 * std::size_t(*base_cov), 2)) return Apply::Malformed;
                const std::size_t attach = other_array + g.u16(other_array + 2 + 2 * std::size_t(*base_cov));
                if (!g.fits(attach, 2)) return Apply::Malformed;
                const std::size_t components = g.u16(attach);
                if (components == 0) return Apply::NotApplied;
                std::size_t component = components - 1;
                const ShapingGlyph& lig = buffer[*base];
                // The mark goes to the component it followed before the ligature was formed, as
                // recorded by apply_ligature in gsub.cpp; without a matching id it goes to the
                // last one. Stored component 2 gives row 1, and with two classes and mark_class 1
                // the offset is read at attach + 8. The minimum covers ligatures that list fewer
                // components than were joined.
                if (cur.ligature_id != 0 && cur.ligature_id == lig.ligature_id && cur.ligature_component != 0) {
                    component = std::min<std::size_t>(cur.ligature_component - 1, components - 1);
                }
                // Ligature anchor offsets count from the attach table, while those of base and
                // mark arrays count from the array itself.
                anchor_base = attach;
                anchor_rec = attach + 2 + 2 * (component * class_count + mark_class);
            } else {
                anchor_rec = other_array + 2 + 2 * (std::size_t(*base_cov) * class_count + mark_class);
            }
            if (!g.fits(anchor_rec, 2)) return Apply::Malformed;
            const std::size_t anchor_off = g.u16(anchor_rec);
            if (anchor_off == 0) return Apply::NotApplied;
            const auto anchor = read_anchor(g, anchor_base + anchor_off);
            if (!anchor) return Apply::Malformed;
            attach_mark(buffer, *base, index, *anchor, mark_x, mark_y);
            return Apply::Applied;
        }
        default:
            return Apply::NotApplied;
    }
}

// Pens: the sum of the advances before a glyph (left to right) or after it (right to left).
std::vector<std::int64_t> pens_of(const GlyphBuffer& buffer, bool rtl) {
    // 64-bit sums keep a long run of large advances from overflowing. For advances 500 and 300 the
    // pens are 0 and 500 left to right, and 300 and 0 right to left.
    std::vector<std::int64_t> pens(buffer.size(), 0);
    std::int64_t sum = 0;
    if (!rtl) {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            pens[i] = sum;
            sum += buffer[i].x_advance;
        }
    } else {
        for (std::size_t i = buffer.size(); i-- > 0;) {
            pens[i] = sum;
            sum += buffer[i].x_advance;
        }
    }
    return pens;
}

// InProgress marks records on the chain being walked, and Done marks those whose offsets are final
// and may be built on.
enum class Visit : std::uint8_t { Unvisited, InProgress, Done };

// Resolves every record along its chain of parents (cursive parent or mark base) before the record itself,
// without recursion: the chain is walked up to a resolved record, then settled from the top down. A parent in
// progress is not followed, which cuts cycles.
template <typename Parent, typename Settle>
void resolve_chains(GlyphBuffer& buffer, Parent&& parent_of, Settle&& settle) {
    std::vector<Visit> state(buffer.size(), Visit::Unvisited);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (state[i] != Visit::Unvisited) continue;
        chain.clear();
        std::size_t cur = i;
        while (true) {
            state[cur] = Visit::InProgress;
            chain.push_back(cur);
            const std::optional<std::uint32_t> p = parent_of(buffer[cur]);
            // The walk stops at a root, at a parent outside the buffer, at one already settled, or
            // at one on this same chain.
            if (!p || *p >= buffer.size() || state[*p] != Visit::Unvisited) break;
            cur = *p;
        }
        // Settles from the topmost ancestor down. For 5 whose parent is 3 whose parent is 1, the
        // chain is 5, 3, 1: record 1 has nothing to add, then 3 builds on 1 and 5 on 3. Each
        // record is settled at most once, so settle may add to a value in place.
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t r = chain[k];
            const std::optional<std::uint32_t> p = parent_of(buffer[r]);
            // In a cycle, the topmost record finds its parent still in progress and keeps its own
            // offsets; the others then build on it.
            if (p && *p < buffer.size() && state[*p] == Visit::Done) settle(r, std::size_t(*p));
            state[r] = Visit::Done;
        }
    }
}

}  // namespace

// Returns the result of the first subtable that applies or is malformed; later ones are then not
// tried.
Apply apply_gpos_lookup(const FontTables& t, std::size_t lookup, GlyphBuffer& buffer, std::size_t index,
                        std::uint32_t depth, bool rtl) {
    if (depth > kMaxLookupDepth || index >= buffer.size()) return Apply::NotApplied;
    auto header = read_lookup_header(t.gpos, lookup);
    if (!header) return Apply::Malformed;
    // Set for every GPOS lookup, whatever the header says. The same props reach the pair, cursive
    // and context searches, so the start glyph and its neighbours are filtered alike.
    header->props.skip_default_ignorables = true;
    if (lookup_skips_glyph(t, buffer[index].glyph_id, buffer[index].codepoint, header->props)) {
        return Apply::NotApplied;
    }
    for (std::size_t k = 0; k < header->subtable_count; ++k) {
        std::size_t st = header->subtable(t.gpos, k);
        std::uint16_t type = header->type;
        int hops = 0;
        bool skip = false;
        while (type == 9) {
            // Eight extensions in a row are followed; a ninth makes this subtable count as not
            // applying, and the loop goes on to the next.
            if (++hops > kMaxExtensionHops) {
                skip = true;
                break;
            }
            if (!t.gpos.fits(st, 8)) return Apply::Malformed;
            if (t.gpos.u16(st) != 1) {
                skip = true;
                break;
            }
            type = t.gpos.u16(st + 2);
            // The 32-bit offset counts from the extension subtable itself. The sum is made in 64
            // bits so that it cannot wrap before it is compared with the table size.
            const std::uint64_t next = std::uint64_t(st) + t.gpos.u32(st + 4);
            if (next > t.gpos.size()) return Apply::Malformed;
            st = std::size_t(next);
        }
        if (skip) continue;
        const Apply result = apply_subtable(t, type, st, buffer, index, header->props, depth, rtl);
        if (result != Apply::NotApplied) return result;
    }
    return Apply::NotApplied;
}

// Turns relative cursive heights into absolute ones: 10 at the root, then 5 and -3 along the
// chain, become 10, 15 and 12. It adds in place, so a second run would count the parents twice.
void resolve_cursive_offsets(GlyphBuffer& buffer) {
    resolve_chains(
        buffer, [](const ShapingGlyph& g) { return g.cursive_parent; },
        [&](std::size_t r, std::size_t p) { buffer[r].y_offset = sat_add(buffer[r].y_offset, buffer[p].y_offset); });
}

// The pens are taken once, from the advances as they are now, so no advance may change afterwards.
// Going parent first lets a mark on another mark build on that mark's final offset.
void resolve_mark_offsets(GlyphBuffer& buffer, bool rtl) {
    const std::vector<std::int64_t> pens = pens_of(buffer, rtl);
    resolve_chains(
        buffer, [](const ShapingGlyph& g) { return g.mark_base; },
        [&](std::size_t r, std::size_t b) {
            // Replaces the mark's offset with the distance from its own pen to the attachment
            // point. Left to right, with the base at pen 0, the mark at pen 600 and mark_dx 250, x
            // is 0 + 0 + 250 - 600 = -350.
            const std::int64_t x = pens[b] + buffer[b].x_offset + buffer[r].mark_dx - pens[r];
            buffer[r].x_offset = std::int32_t(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
            buffer[r].y_offset = sat_add(buffer[r].mark_dy, buffer[b].y_offset);
        });
}

}  // namespace quirewell::shaping
