#include "pdf/pdf_shaped_text.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "font/shaped_glyphs.h"
#include "pdf/pdf_font_source.h"
#include "pdf/pdf_tokens.h"
#include "sfnt/run_flags.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf {
namespace {

// v × 10^8 / d rounded half away from zero, saturated to 64 bits.
std::int64_t scaled_1e8(std::int64_t v, std::uint16_t d) {
    // Font units are small: their product stays within 64 bits (|v| * 10^8 + d / 2 < 2^63), where the division
    // truncates as the 128-bit one does.
    constexpr std::int64_t kSmall = 92'000'000'000;
    if (v > -kSmall && v < kSmall) {
        const std::int64_t divisor = d == 0 ? 1 : d;
        std::int64_t product = v * 100000000;
        product += product >= 0 ? divisor / 2 : -(divisor / 2);
        return product / divisor;
    }
    const __int128 divisor = d == 0 ? 1 : d;
    __int128 product = __int128(v) * 100000000;
    product += product >= 0 ? divisor / 2 : -(divisor / 2);
    const __int128 q = product / divisor;
    if (q > __int128(INT64_MAX)) return INT64_MAX;
    if (q < __int128(INT64_MIN)) return INT64_MIN;
    return std::int64_t(q);
}

}  // namespace

core::SharedShapedGlyphs PdfFontSource::shape_text(const PdfFontFace& face, std::string_view text,
                                                   core::TextShaping shaping) const {
    if (!face.program) return nullptr;
    return font::program_shaped_glyphs(*face.program, text, shaping);
}

std::optional<HmtxAdvances> HmtxAdvances::of(std::span<const std::uint8_t> font_bytes) {
    auto dir = sfnt::parse_sfnt_tables(font_bytes, 0);
    if (!dir.ok()) return std::nullopt;
    HmtxAdvances advances;
    advances.hmtx_ = dir.value().table(sfnt::make_tag("hmtx"));
    const sfnt::BeBytes maxp = dir.value().table(sfnt::make_tag("maxp"));
    const sfnt::BeBytes hhea = dir.value().table(sfnt::make_tag("hhea"));
    advances.glyphs_ = maxp.size() < 6 ? 0 : maxp.u16(4);
    advances.metrics_ = hhea.size() < 36 ? 0 : hhea.u16(34);
    return advances;
}

std::string format_decimal_1e8(std::int64_t v, std::uint16_t d) { return format_pdf_number(scaled_1e8(v, d), 5); }

bool draws_nothing(char32_t c) {
    // Default_Ignorable_Code_Point of Unicode's DerivedCoreProperties, plus C0 and C1 controls and the two
    // shaping switches of the private-use plane 15.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F ||
           c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF) || c == 0xF0000 || c == 0xF0001;
}

namespace {

constexpr std::string_view kJoiner = "\u200D";

// Letters of the cursive scripts (Arabic, Syriac, N'Ko, Mandaic and the Arabic extensions; Mongolian), whose
// joined forms a zero width joiner asks for.
bool is_cursive(char32_t c) { return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x1800 && c <= 0x18AF); }

// `text` without the zero width joiners at its start and end next to a cursive letter: they ask the shaper for
// the letter's joined form (the pieces of a word cut by elements carry them), and the text read back says what
// the letters are. Joiners elsewhere (between emoji, or typed between Latin letters) stay.
std::string_view without_edge_joiners(std::string_view text) {
    while (text.size() > kJoiner.size() && text.substr(0, kJoiner.size()) == kJoiner &&
           is_cursive(core::first_utf8_char(text.substr(kJoiner.size())))) {
        text.remove_prefix(kJoiner.size());
    }
    while (text.size() > kJoiner.size() && text.substr(text.size() - kJoiner.size()) == kJoiner &&
           is_cursive(core::last_utf8_char(text.substr(0, text.size() - kJoiner.size())))) {
        text.remove_suffix(kJoiner.size());
    }
    return text;
}

}  // namespace

std::optional<PreparedShow> write_shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                                sfnt::RunFlags flags) {
    // Every character of `text` is shown: the kerning and ligature switches arrive in `flags`, never in the text.
    const core::TextShaping shaping{flags.kerning == sfnt::Kerning::On, flags.ligatures == sfnt::Ligatures::On};
    const core::SharedShapedGlyphs shaped = font::program_shaped_glyphs(font_bytes, text, shaping);
    if (!shaped) return std::nullopt;
    return shaped_tj_text(font_bytes, text, *shaped);
}

std::optional<PreparedShow> shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                           const core::ShapedGlyphs& shaped_text, GlyphCodes* codes, core::Pt font_size) {
    const std::string_view visible = text;
    const std::optional<HmtxAdvances> advances = HmtxAdvances::of(font_bytes);
    if (!advances) return std::nullopt;
    const core::ShapedGlyphs* shaped = &shaped_text;
    if (shaped->glyphs.empty()) return std::nullopt;
    const HmtxAdvances& default_advance = *advances;
    const std::uint16_t upem = shaped->units_per_em == 0 ? 1 : shaped->units_per_em;
    const auto& glyphs = shaped->glyphs;

    std::vector<std::uint32_t> bounds;
    bounds.reserve(glyphs.size() + 1);
    for (const auto& g : glyphs) bounds.push_back(g.cluster);
    if (!std::is_sorted(bounds.begin(), bounds.end())) std::sort(bounds.begin(), bounds.end());  // sorted unless RTL
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    const std::uint32_t length = std::uint32_t(visible.size());
    if (bounds.empty() || bounds.back() != length) bounds.push_back(length);

    // The text of the cluster that starts at byte `start`: up to the next cluster start, or empty. Glyphs mostly
    // come in cluster order, so the bound found last and the one after it are tried before a search.
    std::size_t hint = 0;  // index in `bounds` of the last cluster start found
    auto holds = [&](std::size_t k, std::uint32_t start) {
        return k < bounds.size() && bounds[k] <= start && (k + 1 == bounds.size() || bounds[k + 1] > start);
    };
    auto cluster_text = [&](std::uint32_t cluster) -> std::string_view {
        const std::uint32_t start = std::min(cluster, length);
        std::size_t next;  // index of the first bound above `start`
        if (holds(hint, start)) {
            next = hint + 1;
        } else if (holds(hint + 1, start)) {
            next = ++hint + 1;
        } else {
            next = std::size_t(std::upper_bound(bounds.begin(), bounds.end(), start) - bounds.begin());
            if (next > 0) hint = next - 1;
        }
        const std::uint32_t end = next == bounds.size() ? length : std::min(bounds[next], length);
        return start < end ? visible.substr(start, end - start) : std::string_view();
    };

    // The text this show gives each glyph's own code, as views into `text`, in the order found (empty: drawn under
    // its own code, which reads as nothing yet); glyph 0 first when a cluster has no glyph. Sorted by glyph once
    // complete, it becomes the shared map.
    struct GlyphText {
        std::uint16_t glyph;
        std::string_view text;
    };
    std::vector<GlyphText> firsts;
    auto missing = std::make_shared<std::vector<std::string>>();
    // One byte per glyph: whether it is shown (a packed bit vector costs more per glyph than the whole test).
    std::vector<std::uint8_t> shown_glyph(glyphs.size(), 0);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto& g = glyphs[i];
        if (g.glyph_id != 0) continue;
        const std::string_view cluster = cluster_text(g.cluster);
        if (cluster.empty()) continue;
        if (firsts.empty()) firsts.push_back({0, cluster});
        bool visible_character = false;
        for (std::size_t pos = 0; pos < cluster.size() && !visible_character;) {
            const core::DecodedChar d = core::decode_utf8_at(cluster, pos);
            visible_character = !draws_nothing(d.code_point);
            pos += d.length;
        }
        if (visible_character) {
            missing->emplace_back(cluster);
            shown_glyph[i] = 1;
        }
    }
    // The direction overrides and pops that wrap a directed run, and the joiners at the edges of a piece of a
    // word cut by elements, steer the shaper only: a zero-advance glyph standing for nothing but such controls is
    // left out, so neither a glyph nor its text reaches the page. So is the empty glyph of a joiner at the edge
    // of a letter's cluster (the letter keeps its glyph and reads as itself).
    const std::uint16_t blank = codes != nullptr ? codes->glyph_of(U' ') : 0;
    auto steers_only = [&](std::size_t i) {
        if (glyphs[i].x_advance != 0 || glyphs[i].x_offset != 0 || glyphs[i].y_offset != 0) return false;
        const std::string_view cluster = cluster_text(glyphs[i].cluster);
        if (cluster.empty()) return false;
        if (blank != 0 && glyphs[i].glyph_id == blank && without_edge_joiners(cluster).size() != cluster.size()) {
            return true;
        }
        // A joiner alone in its cluster steers the shaper only before a cursive letter.
        const std::size_t after = std::size_t(cluster.data() - visible.data()) + cluster.size();
        const bool joins_next = is_cursive(core::first_utf8_char(visible.substr(after)));
        for (std::size_t pos = 0; pos < cluster.size();) {
            const core::DecodedChar d = core::decode_utf8_at(cluster, pos);
            if (!((d.code_point >= 0x202A && d.code_point <= 0x202E) ||
                  (d.code_point >= 0x2066 && d.code_point <= 0x2069) || (d.code_point == 0x200D && joins_next))) {
                return false;
            }
            pos += d.length;
        }
        return true;
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        shown_glyph[i] = (glyphs[i].glyph_id != 0 || shown_glyph[i] != 0) && !steers_only(i);
    }
    auto shown = [&](std::size_t i) { return shown_glyph[i] != 0; };

    // Runs of shown glyphs of one cluster, in the order they are drawn.
    struct Run {
        std::size_t first, last;  // glyph indexes, inclusive
        std::size_t count;        // shown glyphs
        std::string_view text;    // the cluster's text
    };
    std::vector<Run> runs;
    runs.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (!shown(i)) continue;
        if (!runs.empty() && glyphs[runs.back().last].cluster == glyphs[i].cluster) {
            runs.back().last = i;
            ++runs.back().count;
        } else {
            runs.push_back({i, i, 1, without_edge_joiners(cluster_text(glyphs[i].cluster))});
        }
    }
    // Glyph → its index in `firsts`: open addressing over a power-of-two table at most half full (a line shows a
    // few dozen distinct glyphs, so clearing a table for every glyph id would cost more than the line). Glyph 0
    // was entered above with its first cluster; its shown clusters get codes of the font's own through `missing`.
    constexpr std::uint32_t kFree = UINT32_MAX;
    std::size_t slots = 16;
    while (slots < 2 * glyphs.size() + 2) slots <<= 1;
    std::vector<std::uint32_t> slot_entry(slots, kFree);
    auto slot_of = [&](std::uint16_t glyph) -> std::uint32_t& {
        std::size_t h = (std::size_t(glyph) * 0x9E3779B1u >> 7) & (slots - 1);
        while (slot_entry[h] != kFree && firsts[slot_entry[h]].glyph != glyph) h = (h + 1) & (slots - 1);
        return slot_entry[h];
    };
    // The text a glyph's own code reads as: what this show gave it, else what the document gave it; none while
    // neither gave it one.
    auto own_text = [&](std::uint16_t glyph) -> std::optional<std::string_view> {
        if (const std::uint32_t slot = slot_of(glyph); slot != kFree) {
            if (!firsts[slot].text.empty()) return firsts[slot].text;
        }
        if (codes != nullptr) {
            if (const std::string* known = codes->own_text(glyph)) return std::string_view(*known);
        }
        return std::nullopt;
    };
    // Gives a glyph's own code the text `t` (empty: the glyph is drawn but its code reads as nothing yet). Only
    // called while the code reads as nothing or as `t` already, so an own code never changes its text.
    auto claim = [&](std::uint16_t glyph, std::string_view t) {
        std::uint32_t& slot = slot_of(glyph);
        if (slot == kFree) {
            slot = std::uint32_t(firsts.size());
            firsts.push_back({glyph, t});
        } else if (firsts[slot].text.empty()) {
            firsts[slot].text = t;
        }
    };

    // The code each glyph is drawn under (its id unless it reads as another text there), and the runs wrapped in
    // marked content with their cluster's text as ActualText. Lone glyphs go first, so a glyph seen both alone and
    // inside a larger cluster keeps its own code for what it means alone.
    std::vector<std::uint16_t> code_of(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) code_of[i] = glyphs[i].glyph_id;
    std::vector<bool> actual_text(runs.size(), false);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            if ((run.count == 1) != (pass == 0) || run.text.empty()) continue;
            // A cluster with a glyph raised or lowered by a text rise also carries its text as ActualText: an
            // extractor that groups text by baseline would otherwise read the moved glyph as a word of its own.
            bool raised = false;
            for (std::size_t i = run.first; i <= run.last; ++i) raised = raised || (shown(i) && glyphs[i].y_offset != 0);
            actual_text[r] = raised;
            if (run.count == 1) {
                const std::uint16_t glyph = glyphs[run.first].glyph_id;
                if (glyph == 0) continue;
                const std::optional<std::string_view> own = own_text(glyph);
                if (!own) {
                    claim(glyph, run.text);
                } else if (*own != run.text) {
                    // The glyph's own code reads as another text: a code of the font's own reads as this one.
                    const std::optional<std::uint16_t> alias = codes != nullptr ? codes->alias(glyph, run.text)
                                                                                : std::nullopt;
                    if (alias) {
                        code_of[run.first] = *alias;
                    } else {
                        actual_text[r] = true;
                    }
                }
                continue;
            }
            // Several glyphs: when each is the cmap's glyph of one character of the cluster, in reading order,
            // their own codes spell the cluster (a base and its marks), and read so anywhere else too (no alias
            // codes needed).
            bool spelled = codes != nullptr;
            std::size_t pos = 0;
            for (std::size_t i = run.first; i <= run.last && spelled; ++i) {
                if (!shown(i)) continue;
                if (pos >= run.text.size()) {
                    spelled = false;
                    break;
                }
                const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
                const std::uint16_t glyph = glyphs[i].glyph_id;
                const std::optional<std::string_view> own = glyph != 0 ? own_text(glyph) : std::nullopt;
                spelled = glyph != 0 && codes->glyph_of(d.code_point) == glyph &&
                          (!own || *own == run.text.substr(pos, d.length));
                pos += d.length;
            }
            if (spelled && pos == run.text.size()) {
                pos = 0;
                for (std::size_t i = run.first; i <= run.last; ++i) {
                    if (!shown(i)) continue;
                    const core::DecodedChar d = core::decode_utf8_at(run.text, pos);
                    claim(glyphs[i].glyph_id, run.text.substr(pos, d.length));
                    pos += d.length;
                }
                // The cluster still carries its text as ActualText: extractors that read codes get it from
                // the own codes, but one that groups characters by position may not join a mark to its base.
                actual_text[r] = true;
                continue;
            }
            // Otherwise the cluster's text cannot come from the glyphs' own codes: extractors that read marked
            // content take the ActualText, and for those that read codes only, the glyphs in the order drawn read
            // as the cluster's characters in reading order, one each and the rest on the last (a glyph left
            // without a character reads as nothing).
            actual_text[r] = true;
            std::size_t left = 0;  // the cluster's glyphs still to come
            for (std::size_t i = run.first; i <= run.last; ++i) left += shown(i) && glyphs[i].glyph_id != 0;
            pos = 0;
            for (std::size_t i = run.first; i <= run.last; ++i) {
                const std::uint16_t glyph = glyphs[i].glyph_id;
                if (!shown(i) || glyph == 0) continue;
                const std::size_t from = pos;
                if (--left == 0) {
                    pos = run.text.size();
                } else if (pos < run.text.size()) {
                    pos += core::decode_utf8_at(run.text, pos).length;
                }
                const std::string_view want = run.text.substr(from, pos - from);
                const std::optional<std::string_view> own = own_text(glyph);
                if (own && *own == want) continue;
                const std::optional<std::uint16_t> alias = codes != nullptr ? codes->alias(glyph, want) : std::nullopt;
                if (alias) {
                    code_of[i] = *alias;
                } else {
                    claim(glyph, std::string_view());  // drawn under its own code, whatever that reads as
                }
            }
        }
    }

    // The TJ arrays are written straight into `out`: `open` while an array has its first element, `in_string`
    // while its last element is a string of glyph codes that the next code may join.
    std::string out;
    out.reserve(glyphs.size() * 5 + 16);
    bool open = false;
    bool in_string = false;
    auto element = [&]() -> std::string& {
        out += open ? ' ' : '[';
        open = true;
        in_string = false;
        return out;
    };
    // Ends the TJ array built so far; TJ moves the text position, so the next array continues where it stopped.
    auto flush = [&]() {
        if (!open) return;
        out += "] TJ\n";
        open = false;
        in_string = false;
    };
    // The text rise in force (the shaper's y offset, font units): glyphs moved up or down are shown raised by
    // their offset at the font size, and the rise is set back to 0 before the show ends.
    // A length in font units at the font size, in hundred-thousandths of a point (rounded half away from zero).
    auto scaled_points = [&](std::int64_t units) -> std::int64_t {
        const __int128 scaled = __int128(units) * font_size.thousandths() * 100;
        const __int128 q = (scaled + (scaled >= 0 ? upem / 2 : -(upem / 2))) / upem;
        return std::int64_t(std::clamp<__int128>(q, -__int128(INT64_MAX), __int128(INT64_MAX)));
    };
    // Rise and spacing are lengths at the font size: a show made without one keeps to TJ adjustments.
    const bool sized = font_size > core::Pt{};
    std::int32_t rise = 0;
    auto set_rise = [&](std::int32_t offset) {
        flush();
        append_pdf_number(out, scaled_points(offset), 5);
        out += " Ts\n";
        rise = offset;
    };
    static constexpr char kHex[] = "0123456789ABCDEF";
    bool shows_a_glyph = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        if (actual_text[r]) {
            flush();
            out += "/Span <</ActualText <FEFF";
            append_utf16be_hex(out, run.text);
            out += ">>> BDC\n";
        }
        for (std::size_t i = run.first; i <= run.last; ++i) {
            if (!shown(i)) continue;
            const auto& g = glyphs[i];
            shows_a_glyph = shows_a_glyph || g.glyph_id != 0;
            if (sized && g.y_offset != rise) set_rise(g.y_offset);
            if (g.x_offset != 0) append_pdf_number(element(), scaled_1e8(-std::int64_t(g.x_offset), upem), 5);
            const std::uint16_t code = code_of[i];
            const char hex[4] = {kHex[code >> 12], kHex[(code >> 8) & 15], kHex[(code >> 4) & 15], kHex[code & 15]};
            // Codes shown one after another with no adjustment between them share one string. A "<0000>"
            // placeholder always stands alone, so the emitter can find and replace it.
            auto show_code = [&]() {
                if (in_string && code != 0) {
                    out.back() = hex[0];
                    out.append(hex + 1, 3);
                    out += '>';
                    return;
                }
                element() += '<';
                out.append(hex, 4);
                out += '>';
                in_string = code != 0;
            };
            // The offset moved this glyph only: it is taken back together with the advance correction, so the
            // glyphs after it keep their places.
            const std::int64_t after = std::int64_t(default_advance(g.glyph_id)) - g.x_advance + g.x_offset;
            if (sized && run.count > 1 && i == run.last && after != 0) {
                // The last glyph of a cluster of several moves the pen to the cluster's end through character
                // spacing rather than a TJ adjustment: extractors take a glyph to end where its advance and
                // spacing end (and place an ActualText from the first glyph's start to the last one's end), so a
                // mark pulled back over its base would otherwise end the cluster early and read as a word break
                // before the next character.
                flush();
                append_pdf_number(out, scaled_points(-after), 5);
                out += " Tc\n";
                show_code();
                flush();
                out += "0 Tc\n";
                continue;
            }
            show_code();
            if (after != 0) append_pdf_number(element(), scaled_1e8(after, upem), 5);
        }
        if (actual_text[r]) {
            flush();
            out += "EMC\n";
        }
    }
    if (rise != 0) set_rise(0);
    flush();
    if (!shows_a_glyph) return std::nullopt;
    // Glyphs are unique in `firsts`, so the order of equal keys never matters.
    std::sort(firsts.begin(), firsts.end(), [](const GlyphText& a, const GlyphText& b) { return a.glyph < b.glyph; });
    auto texts = std::make_shared<std::map<std::uint16_t, std::string>>();
    for (const GlyphText& e : firsts) texts->emplace_hint(texts->end(), e.glyph, e.text);
    PreparedShow result;
    result.show = std::make_shared<const std::string>(std::move(out));
    result.glyph_texts = std::move(texts);
    if (!missing->empty()) result.missing = std::move(missing);
    return result;
}

namespace {

// Writes `value` in the form append_pdf_number gives it (scale 5) at `to`, returning the end.
char* put_number(char* to, std::int64_t value) { return write_pdf_number(to, value, 5); }

// The longest a glyph can write: " " number " <XXXX>" then " " number, a number being at most a sign, 19 digits,
// a point and 5 decimals (each written through room for kMaxPdfNumberBytes).
constexpr std::size_t kMaxGlyphBytes = 2 * kMaxPdfNumberBytes + 10;

}  // namespace

bool append_plain_show(std::string& out, const HmtxAdvances& advances, std::string_view text,
                       const core::ShapedGlyphs& shaped, PlainShowScratch& scratch) {
    // The road of nearly every line of prose, in one pass. What makes a run plain is exactly what lets the general
    // writer's passes collapse: no glyph 0 (nothing missing), no zero-advance glyph (which might stand for bidi
    // controls only), one glyph per cluster in rising order (so each cluster's text ends where the next glyph's
    // starts, every run counts one glyph and no ActualText is needed for several glyphs), and no glyph standing
    // for two texts (which would need ActualText).
    const auto& glyphs = shaped.glyphs;
    if (glyphs.empty()) return false;
    const std::uint32_t length = std::uint32_t(text.size());
    const std::uint16_t upem = shaped.units_per_em == 0 ? 1 : shaped.units_per_em;
    constexpr std::uint32_t kFree = UINT32_MAX;
    std::size_t slots = 16;
    while (slots < 2 * glyphs.size() + 2) slots <<= 1;
    scratch.slots.assign(slots, kFree);
    scratch.firsts.clear();
    const std::size_t start = out.size();
    // The show is written through a pointer into the scratch block, which is handed on to `out` whenever the
    // next glyph might not fit it (and at the end): the block is made once, so a show neither fills room it does
    // not use nor grows `out` more than once per block.
    constexpr std::size_t kBlockBytes = 128 * kMaxGlyphBytes + 8;
    if (scratch.block.size() < kBlockBytes) scratch.block.resize(kBlockBytes);
    char* const block = scratch.block.data();
    char* const block_end = block + kBlockBytes - 8;  // the last bytes are kept for the closing "] TJ"
    char* to = block;
    auto hand_on = [&]() {
        out.append(block, std::size_t(to - block));
        to = block;
    };
    static constexpr char kHex[] = "0123456789ABCDEF";
    bool in_string = false;  // the array's last element is a string of glyph codes
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const core::ShapedGlyph& g = glyphs[i];
        const std::uint32_t end = i + 1 < glyphs.size() ? glyphs[i + 1].cluster : length;
        if (g.glyph_id == 0 || (g.x_advance == 0 && g.x_offset == 0) || g.y_offset != 0 || g.cluster >= end ||
            end > length) {
            out.resize(start);
            return false;
        }
        if (std::size_t(block_end - to) < kMaxGlyphBytes) hand_on();
        const std::string_view cluster = text.substr(g.cluster, end - g.cluster);
        std::size_t h = (std::size_t(g.glyph_id) * 0x9E3779B1u >> 7) & (slots - 1);
        while (scratch.slots[h] != kFree && scratch.firsts[scratch.slots[h]].glyph != g.glyph_id) h = (h + 1) & (slots - 1);
        if (scratch.slots[h] == kFree) {
            scratch.slots[h] = std::uint32_t(scratch.firsts.size());
            scratch.firsts.push_back({g.glyph_id, cluster});
        } else {
            const std::string_view seen = scratch.firsts[scratch.slots[h]].text;
            if (seen.size() != cluster.size() || (cluster.size() == 1 ? seen[0] != cluster[0] : seen != cluster)) {
                out.resize(start);
                return false;
            }
        }
        // Glyphs with no adjustment between them share one string: the last one's ">" gives way to this one.
        if (in_string && g.x_offset == 0) {
            if (to == block) {
                out.pop_back();  // the ">" went on with the last block
            } else {
                --to;
            }
        } else {
            *to++ = i == 0 ? '[' : ' ';
            if (g.x_offset != 0) {
                to = put_number(to, scaled_1e8(-std::int64_t(g.x_offset), upem));
                *to++ = ' ';
            }
            *to++ = '<';
        }
        to[0] = kHex[g.glyph_id >> 12];
        to[1] = kHex[(g.glyph_id >> 8) & 15];
        to[2] = kHex[(g.glyph_id >> 4) & 15];
        to[3] = kHex[g.glyph_id & 15];
        to[4] = '>';
        to += 5;
        in_string = true;
        const std::int64_t after = std::int64_t(advances(g.glyph_id)) - g.x_advance + g.x_offset;
        if (after != 0) {
            *to++ = ' ';
            to = put_number(to, scaled_1e8(after, upem));
            in_string = false;
        }
    }
    std::memcpy(to, "] TJ\n", 5);
    to += 5;
    hand_on();
    return true;
}

std::string shaped_show_cache_key(std::string_view font_key, core::Pt font_size, std::string_view text) {
    std::string key;
    key.reserve(font_key.size() + text.size() + 16);
    key += font_key;
    key.push_back('\0');
    key += std::to_string(font_size.thousandths());
    key.push_back('\0');
    key += text;
    return key;
}

}  // namespace quirewell::pdf
