/*
 * Turns a PDF font dictionary into a PdfFont record: the name, the embedded program, the widths
 * and the maps from codes to text and glyph ids. load_pdf_font drives the work, and its steps
 * depend on their order: the name is settled before the registration name is built from it, and
 * the Type0 branch returns before the steps for simple fonts. The small readers ahead of it follow
 * references and answer null or nullopt for a missing or malformed value, so the loader can keep a
 * default instead of failing. No state is kept between calls.
 */
#include "pdf_raster/pdf_font.h"

#include <cmath>
#include <numeric>

#include "core/text.h"
#include "core/utf8.h"
#include "pdf_raster/raster_objects.h"
#include "pdf_raster/to_unicode_cmap.h"
#include "pdf_reader/filters.h"

namespace quirewell::pdf_raster {
namespace {

using pdf_reader::PdfArray;
using pdf_reader::PdfDictionary;
using pdf_reader::PdfDocument;
using pdf_reader::PdfObject;

const PdfObject* resolved(const PdfDocument& document, const PdfObject* value) {
    return value != nullptr ? resolve_pdf_reference_or_none(document, *value) : nullptr;
}

// An absent key and a reference that does not resolve both come back as null, so callers need one
// check to fall back to their default.
const PdfObject* member(const PdfDocument& document, const PdfDictionary& dictionary, std::string_view key) {
    return resolved(document, dictionary.get(key));
}

// A code or CID: an Integer 0..65535, or a Real in that range rounded half away from zero.
std::optional<std::uint16_t> code_value(const PdfObject* value) {
    if (value == nullptr) return std::nullopt;
    // Out-of-range numbers give nullopt instead of wrapping: 65536 cast to 16 bits would turn into
    // code 0. The comparisons on the Real also reject NaN, and 12.5 becomes 13.
    if (const std::int64_t* i = value->if_integer()) {
        if (*i >= 0 && *i <= 65535) return static_cast<std::uint16_t>(*i);
        return std::nullopt;
    }
    if (const float* r = value->if_real()) {
        if (*r >= 0.0f && *r <= 65535.0f) return static_cast<std::uint16_t>(std::round(*r));
    }
    return std::nullopt;
}

// A missing value, a non-stream and a stream whose filters fail all give nullopt. A stream that
// decodes to nothing is still a success with an empty vector, which is why callers that need
// content check the size as well.
std::optional<std::vector<std::uint8_t>> decoded(const PdfObject* value) {
    if (value == nullptr) return std::nullopt;
    const pdf_reader::PdfStream* stream = value->if_stream();
    if (stream == nullptr) return std::nullopt;
    auto bytes = pdf_reader::decode_stream_filters(*stream);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "Body-T3-0A-B120": the engine writes its Type3 fonts under the family, "-T3-", two hex digits, "-B" and the
// synthetic-bold number.
void read_engine_type3_name(PdfFont& font) {
    // The name is parsed from its end, and the font is changed after the last check, so a name
    // that merely resembles the form stays whole. "Body-T3-0A-B120" splits at the last "-B" into
    // "120" and "Body-T3-0A"; the last "-T3-" then leaves the digits "0A" and the family "Body",
    // with synthetic_bold 120.
    const std::string& name = font.name;
    const std::size_t b = name.rfind("-B");
    if (b == std::string::npos) return;
    std::string_view number = std::string_view(name).substr(b + 2);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return;
    std::uint64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is, and the later cast to 32 bits loses nothing.
        if (value > 0xFFFFFFFFull) return;
    }
    const std::string_view before = std::string_view(name).substr(0, b);
    const std::size_t t3 = before.rfind("-T3-");
    if (t3 == std::string_view::npos) return;
    const std::string_view digits = before.substr(t3 + 4);
    const std::string_view family = before.substr(0, t3);
    if (digits.size() != 2 || !is_hex(digits[0]) || !is_hex(digits[1]) || family.empty()) return;
    font.synthetic_bold = static_cast<std::uint32_t>(value);
    font.engine_type3 = true;
    font.name = std::string(family);
}

// The fallback covers a missing or non-numeric value; a negative number is a value of its own and
// becomes 0, not the fallback.
float non_negative_number(const PdfObject* value, float fallback) {
    if (value == nullptr) return fallback;
    auto number = pdf_number(*value);
    if (!number) return fallback;
    return std::max(0.0f, *number);
}

// The W array of a CIDFont. Later entries win; they are applied from the last to the first with a "next CID not
// yet set" forest, so a hostile array of a million full-range entries still costs one pass.
void read_cid_widths(const PdfDocument& document, const PdfArray& w, std::map<std::uint16_t, float>& widths) {
    struct Run {
        std::uint32_t lo;
        std::uint32_t hi;
        float width;
    };
    // Runs are collected in array order and painted afterwards. The array mixes two forms: [10
    // [500 600] 20 30 700] gives CID 10 width 500, CID 11 width 600, and CIDs 20 to 30 width 700.
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < w.size()) {
        const auto first = code_value(resolved(document, &w[i]));
        // An element that cannot start a group is stepped over alone, so reading picks up again at
        // the next code instead of dropping the rest of the array.
        if (!first) {
            ++i;
            continue;
        }
        if (i + 1 >= w.size()) break;
        const PdfObject* next = resolved(document, &w[i + 1]);
        if (next == nullptr) {
            ++i;
            continue;
        }
        if (const PdfArray* list = next->if_array()) {
            // The width's position fixes its CID, so an entry that is not a number leaves a gap
            // and does not shift those after it. The last bound stops the list at CID 65535.
            for (std::size_t j = 0; j < list->size() && j < 65536 && *first + j <= 65535; ++j) {
                const PdfObject* value = resolved(document, &(*list)[j]);
                if (value == nullptr) continue;
                if (auto number = pdf_number(*value)) {
                    const auto cid = static_cast<std::uint32_t>(*first + j);
                    runs.push_back({cid, cid, std::max(0.0f, *number)});
                }
            }
            i += 2;
            continue;
        }
        const auto last = code_value(next);
        // Only the first element is dropped here; the one that failed as an end code is tried
        // again as the start of a group.
        if (!last) {
            ++i;
            continue;
        }
        if (i + 2 >= w.size()) break;
        const PdfObject* value = resolved(document, &w[i + 2]);
        // A reversed range adds no run, but its three elements are still consumed, so the width is
        // not mistaken for the next start code.
        if (value != nullptr && *last >= *first) {
            if (auto number = pdf_number(*value)) runs.push_back({*first, *last, std::max(0.0f, *number)});
        }
        i += 3;
    }
    // next_unset[c] leads to the lowest CID at or above c that has no width yet. The extra entry
    // 65536 is an end mark: setting CID 65535 points there, and since it lies above any run's hi,
    // the painting loop stops.
    std::vector<std::uint32_t> next_unset(65537);
    std::iota(next_unset.begin(), next_unset.end(), 0u);
    auto find = [&](std::uint32_t c) {
        while (next_unset[c] != c) {
            // Halves the path on the way, so long stretches of set CIDs are crossed quickly by
            // later runs.
            next_unset[c] = next_unset[next_unset[c]];
            c = next_unset[c];
        }
        return c;
    };
    // With runs 5–10 of width 500 and then 7–8 of width 600, the second is painted first. The
    // first run then sets 5 and 6, jumps from 6 to 9 and ends after 10, so 7 and 8 keep 600.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        for (std::uint32_t c = find(run->lo); c <= run->hi; c = find(c)) {
            widths[static_cast<std::uint16_t>(c)] = run->width;
            next_unset[c] = c + 1;
        }
    }
}

}  // namespace

// The quotes and slashes go first because the subset tag is recognised by position:
// "/ABCDEF+Arial" has its plus at index 7 until the slash is gone, and then at 6, which leaves
// "Arial". Letters of either case count as a tag; a plus elsewhere, as in "A+B", stays in the
// name.
std::string clean_base_font_name(std::string_view text) {
    std::string_view name = core::trim_unicode_white_space(text, core::Utf8Reading::Lenient);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
    while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
    const std::size_t plus = name.find('+');
    if (plus == 6) {
        bool tag = true;
        for (std::size_t k = 0; k < 6; ++k) {
            const char c = name[k];
            tag = tag && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        }
        if (tag) name.remove_prefix(7);
    }
    return std::string(name);
}

FontProgram load_embedded_font_program(const PdfDocument& document, const PdfObject& descriptor_object) {
    const PdfObject* descriptor = resolve_pdf_reference_or_none(document, descriptor_object);
    const PdfDictionary* dictionary = descriptor != nullptr ? descriptor->if_dictionary() : nullptr;
    if (dictionary == nullptr) return nullptr;
    // A key whose stream is missing, fails to decode or is empty does not end the search; the next
    // key is tried. Null means that none of the three gave bytes.
    for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
        auto bytes = decoded(member(document, *dictionary, key));
        if (bytes && !bytes->empty()) return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
    return nullptr;
}

core::Result<PdfFont> load_pdf_font(const PdfDocument& document, const PdfObject& font_object) {
    // The one error exit of this function; the faults handled further down leave a default in
    // place.
    auto resolution = resolve_pdf_reference(document, font_object);
    if (!resolution) return std::move(resolution).error();
    PdfFont font;
    const PdfDictionary* dict = resolution.value()->if_dictionary();
    if (dict == nullptr) return font;  // the default record, default width 0

    // 1-3: the name, and the engine's own Type3 form of it.
    if (const PdfObject* base = dict->get("BaseFont"); base != nullptr && base->if_name() != nullptr) {
        font.name = clean_base_font_name(core::utf8_lossy(base->if_name()->bytes));
    }
    // Has to run before the registration name is set, so that an engine Type3 font is registered
    // under its family and not under the long form.
    read_engine_type3_name(font);
    font.registration_name = font.name;
    // Looks at the object as passed in, since the resolved dictionary no longer tells its id. A
    // reference 12 0 to Arial gives "Arial#12.0".
    if (const pdf_reader::PdfObjectId* id = font_object.if_reference()) {
        font.registration_name += "#" + std::to_string(id->number) + "." + std::to_string(id->generation);
    }

    // 4: ToUnicode.
    if (auto bytes = decoded(member(document, *dict, "ToUnicode"))) font.to_unicode = parse_to_unicode_cmap(*bytes);

    // 5-6: kind and program.
    const PdfObject* subtype = dict->get("Subtype");
    font.type0 = subtype != nullptr && subtype->is_name("Type0");
    const PdfDictionary* descendant = nullptr;
    if (font.type0) {
        if (const PdfObject* list = dict->get("DescendantFonts"); list != nullptr && list->if_array() != nullptr &&
                                                                  !list->if_array()->empty()) {
            const PdfObject* first = resolved(document, &list->if_array()->front());
            const PdfDictionary* d = first != nullptr ? first->if_dictionary() : nullptr;
            if (d != nullptr && d->get("FontDescriptor") != nullptr) {
                font.program = load_embedded_font_program(document, *d->get("FontDescriptor"));
            }
        }
        // The descendant for the widths and the glyph map: DescendantFonts may be given by reference here.
        if (const PdfObject* list = member(document, *dict, "DescendantFonts");
            list != nullptr && list->if_array() != nullptr && !list->if_array()->empty()) {
            const PdfObject* first = resolved(document, &list->if_array()->front());
            if (first != nullptr) descendant = first->if_dictionary();
        }
    } else if (const PdfObject* descriptor = dict->get("FontDescriptor")) {
        font.program = load_embedded_font_program(document, *descriptor);
    }

    if (font.type0) {
        // 7: two-byte codes, widths.
        const PdfObject* encoding = member(document, *dict, "Encoding");
        if (encoding != nullptr && (encoding->is_name("Identity-H") || encoding->is_name("Identity-V"))) {
            font.two_byte = true;
        } else {
            // Without an Identity encoding the ToUnicode map decides: one entry for a code of two
            // or more bytes makes the whole font two-byte. The upper 32 bits of a chars key are
            // compared in the same way as byte_len of a range. With no such entry, codes are read
            // as one byte.
            bool wide = false;
            for (const auto& [key, text] : font.to_unicode.chars) wide = wide || (key >> 32) >= 2;
            for (const auto& range : font.to_unicode.ranges) wide = wide || range.byte_len >= 2;
            font.two_byte = wide;
        }
        font.default_width = 1000.0f;
        if (descendant != nullptr) {
            font.default_width = non_negative_number(member(document, *descendant, "DW"), 1000.0f);
            if (const PdfObject* w = member(document, *descendant, "W"); w != nullptr && w->if_array() != nullptr) {
                read_cid_widths(document, *w->if_array(), font.widths);
            }
            // 9: glyph map.
            if (const PdfObject* map = member(document, *descendant, "CIDToGIDMap")) {
                if (map->is_name("Identity")) {
                    font.glyph_map.kind = PdfGlyphMap::Kind::Identity;
                } else if (auto bytes = decoded(map); bytes && bytes->size() >= 2) {
                    font.glyph_map.kind = PdfGlyphMap::Kind::Table;
                    font.glyph_map.table.reserve(bytes->size() / 2);
                    // Big-endian pairs, indexed by CID: bytes 00 05 01 02 map CID 0 to glyph 5 and
                    // CID 1 to glyph 258. An odd last byte is ignored.
                    for (std::size_t k = 0; k + 1 < bytes->size(); k += 2) {
                        font.glyph_map.table.push_back(static_cast<std::uint16_t>((*bytes)[k] << 8 | (*bytes)[k + 1]));
                    }
                }
            }
        }
        // Base encoding and differences keep their defaults for a Type0 font, since the code that
        // reads them comes after this return.
        return font;
    }

    // 8: simple fonts.
    font.default_width = 500.0f;
    if (const PdfObject* descriptor = member(document, *dict, "FontDescriptor");
        descriptor != nullptr && descriptor->if_dictionary() != nullptr) {
        font.default_width = non_negative_number(member(document, *descriptor->if_dictionary(), "MissingWidth"), 500.0f);
    }
    const std::uint32_t first_code = code_value(member(document, *dict, "FirstChar")).value_or(0);
    if (const PdfObject* widths = member(document, *dict, "Widths"); widths != nullptr && widths->if_array() != nullptr) {
        const PdfArray& list = *widths->if_array();
        // Widths run on from FirstChar: with FirstChar 32, the entry at index 3 belongs to code
        // 35. A bad entry is skipped but keeps its place, so later codes stay aligned and the
        // missing one uses default_width.
        for (std::size_t i = 0; i < list.size() && i < 65536 && first_code + i <= 65535; ++i) {
            const PdfObject* value = resolved(document, &list[i]);
            if (value == nullptr) continue;
            if (auto number = pdf_number(*value)) {
                font.widths[static_cast<std::uint16_t>(first_code + i)] = std::max(0.0f, *number);
            }
        }
    }
    const PdfObject* encoding = member(document, *dict, "Encoding");
    const PdfDictionary* encoding_dict = encoding != nullptr ? encoding->if_dictionary() : nullptr;
    if (encoding != nullptr && encoding->if_name() != nullptr) {
        // An unknown encoding name falls back to Standard, which is also what a dictionary without
        // a BaseEncoding keeps.
        font.base_encoding = parse_pdf_encoding_name(encoding->if_name()->bytes).value_or(PdfBaseEncoding::Standard);
    } else if (encoding_dict != nullptr) {
        const PdfObject* base = member(document, *encoding_dict, "BaseEncoding");
        if (base != nullptr && base->if_name() != nullptr) {
            font.base_encoding = parse_pdf_encoding_name(base->if_name()->bytes).value_or(PdfBaseEncoding::Standard);
        }
    }
    const PdfObject* differences = encoding_dict != nullptr ? member(document, *encoding_dict, "Differences") : nullptr;
    const PdfArray* diff_list = differences != nullptr ? differences->if_array() : nullptr;
    if (diff_list != nullptr) {
        // A number sets the current code and each name takes it and moves on by one: [65 /A /B 97
        // /a] assigns A to 65, B to 66 and a to 97.
        std::uint32_t code = 0;
        for (const PdfObject& raw : *diff_list) {
            const PdfObject* element = resolved(document, &raw);
            if (element == nullptr) continue;
            if (auto c = code_value(element)) {
                code = *c;
            } else if (const pdf_reader::PdfName* name = element->if_name()) {
                // The key of differences is one byte, so without this check code 256 would
                // overwrite the entry of code 0. A name with no known text is left out but still
                // uses up its code.
                if (code < 256) {
                    if (auto text = glyph_name_to_char(core::utf8_lossy(name->bytes))) {
                        font.differences[static_cast<std::uint8_t>(code)] = std::move(*text);
                    }
                }
                if (code < 65535) ++code;
            }
        }
    }
    // 9: the engine's Type3 fonts name their glyphs g + four hex digits of the glyph id.
    if (subtype != nullptr && subtype->is_name("Type3") && diff_list != nullptr) {
        // Codes without a glyph name of this form stay at glyph 0. [33 /g012C] puts 300 at index
        // 33.
        std::vector<std::uint16_t> table(256, 0);
        bool any = false;
        std::uint32_t code = 0;
        for (const PdfObject& raw : *diff_list) {
            const PdfObject* element = resolved(document, &raw);
            if (auto c = element != nullptr ? code_value(element) : std::nullopt) {
                code = *c;
                continue;
            }
            if (element != nullptr && element->if_name() != nullptr && code < 256) {
                const std::string& n = element->if_name()->bytes;
                // The five-character and hex checks also guarantee that stoul below gets valid
                // digits and does not throw, and that the value fits 16 bits.
                if (n.size() == 5 && n[0] == 'g' && is_hex(n[1]) && is_hex(n[2]) && is_hex(n[3]) && is_hex(n[4])) {
                    table[code] = static_cast<std::uint16_t>(std::stoul(n.substr(1), nullptr, 16));
                    any = true;
                }
            }
            if (code < 65535) ++code;
        }
        // A Type3 font whose glyph names follow another scheme keeps Kind::None instead of
        // receiving a table of zeros.
        if (any) {
            font.glyph_map.kind = PdfGlyphMap::Kind::Table;
            font.glyph_map.table = std::move(table);
        }
    }
    return font;
}

}  // namespace quirewell::pdf_raster
