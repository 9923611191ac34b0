/*
 * Turns the character codes and glyph names of simple PDF fonts into Unicode text. Codes go
 * through one of five 256-entry tables, picked by the encoding that parse_pdf_encoding_name
 * recognises. Glyph names go through glyph_name_to_char, which tries a series of spellings in a
 * fixed order and ends with a binary search in a sorted table. Nothing here keeps state, and a
 * code or name without a character gives nullopt rather than a substitute.
 */
#include "pdf_raster/encodings.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"

namespace quirewell::pdf_raster {

// A const array at namespace scope is local to its source file unless declared extern, so the
// definitions of these tables need external linkage too. Each is indexed by character code, and an
// entry of 0 means the code has no character.
extern const std::array<std::uint16_t, 256> kStandardEncoding;
extern const std::array<std::uint16_t, 256> kMacRomanEncoding;
extern const std::array<std::uint16_t, 256> kMacExpertEncoding;
extern const std::array<std::uint16_t, 256> kWinAnsiEncoding;
extern const std::array<std::uint16_t, 256> kPdfDocEncoding;

namespace {

// The text may be longer than one character: "ffi" gives three letters. That is why lookups return
// a string and not a code point.
struct NamedGlyph {
    std::string_view name;
    std::string_view text;  // UTF-8
};

// Sorted by name (byte order) for binary search.
constexpr NamedGlyph kNamedGlyphs[] = {
    {"AE", "\u00C6"},           {"OE", "\u0152"},           {"ae", "\u00E6"},
    {"ampersand", "&"},         {"asciicircum", "^"},       {"asciitilde", "~"},
    {"asterisk", "*"},          {"at", "@"},                {"backslash", "\\"},
    {"bar", "|"},               {"braceleft", "{"},         {"braceright", "}"},
    {"bracketleft", "["},       {"bracketright", "]"},      {"bullet", "\u2022"},
    {"colon", ":"},             {"comma", ","},             {"copyright", "\u00A9"},
    {"degree", "\u00B0"},       {"dollar", "$"},            {"dotlessi", "i"},
    {"eight", "8"},             {"ellipsis", "\u2026"},     {"emdash", "\u2014"},
    {"endash", "\u2013"},       {"equal", "="},             {"exclam", "!"},
    {"ff", "ff"},               {"ffi", "ffi"},             {"ffl", "ffl"},
    {"fi", "fi"},               {"five", "5"},              {"fl", "fl"},
    {"four", "4"},              {"germandbls", "\u00DF"},   {"greater", ">"},
    {"hyphen", "-"},            {"less", "<"},              {"mu", "\u00B5"},
    {"nbspace", " "},           {"nine", "9"},              {"nonbreakingspace", " "},
    {"numbersign", "#"},        {"oe", "\u0153"},           {"one", "1"},
    {"paragraph", "\u00B6"},    {"parenleft", "("},         {"parenright", ")"},
    {"percent", "%"},           {"period", "."},            {"plus", "+"},
    {"question", "?"},          {"quotedbl", "\u201D"},     {"quotedblleft", "\u201C"},
    {"quotedblright", "\u201D"}, {"quoteleft", "\u2018"},   {"quoteright", "\u2019"},
    {"quotesingle", "\u2019"},  {"registered", "\u00AE"},   {"section", "\u00A7"},
    {"semicolon", ";"},         {"seven", "7"},             {"six", "6"},
    {"slash", "/"},             {"space", " "},             {"tab", "\t"},
    {"three", "3"},             {"trademark", "\u2122"},    {"two", "2"},
    {"underscore", "_"},        {"uni00A0", " "},           {"zero", "0"},
};

// Empty text is refused, so a prefix with no digits after it does not count as a number.
bool all_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Expects text that has passed all_hex, of at most 8 digits so that it fits 32 bits. Setting bit
// 0x20 lowers a capital: 'C' becomes 'c', and 'c' - 'a' + 10 is 12. "00E9" gives 233.
std::uint32_t hex_value(std::string_view text) {
    std::uint32_t v = 0;
    for (char c : text) v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// A no-break space becomes a plain space, as it does for "nbspace" in the table, so that all
// spellings of it yield the same text.
void append_glyph_char(std::string& out, std::uint32_t cp) { core::append_utf8(out, cp == 0xA0 ? 0x20 : cp); }

}  // namespace

std::optional<PdfBaseEncoding> parse_pdf_encoding_name(std::string_view name) {
    if (name == "StandardEncoding") return PdfBaseEncoding::Standard;
    if (name == "MacRomanEncoding") return PdfBaseEncoding::MacRoman;
    if (name == "MacExpertEncoding") return PdfBaseEncoding::MacExpert;
    if (name == "WinAnsiEncoding") return PdfBaseEncoding::WinAnsi;
    if (name == "PDFDocEncoding") return PdfBaseEncoding::PdfDoc;
    return std::nullopt;
}

std::optional<char32_t> base_encoding_char(PdfBaseEncoding encoding, std::uint8_t code) {
    // The preset table also covers an enum value outside the listed cases, which then reads as
    // Standard. The index needs no check, since a uint8_t cannot pass 255.
    const std::array<std::uint16_t, 256>* table = &kStandardEncoding;
    switch (encoding) {
        case PdfBaseEncoding::Standard: table = &kStandardEncoding; break;
        case PdfBaseEncoding::MacRoman: table = &kMacRomanEncoding; break;
        case PdfBaseEncoding::MacExpert: table = &kMacExpertEncoding; break;
        case PdfBaseEncoding::WinAnsi: table = &kWinAnsiEncoding; break;
        case PdfBaseEncoding::PdfDoc: table = &kPdfDocEncoding; break;
    }
    const std::uint16_t value = (*table)[code];
    if (value == 0) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The order of the steps matters: a suffix is removed first, then come the numeric forms, one-byte
// names and finally the table.
std::optional<std::string> glyph_name_to_char(std::string_view raw) {
    if (!core::is_valid_utf8(raw)) return std::nullopt;
    const std::string_view name = core::trim_unicode_white_space(raw);
    if (name.empty()) return std::nullopt;
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        // The part before the first dot holds no dot itself, so the recursion goes one level deep.
        // "A.alt" gives "A". For ".notdef" that part is empty, so the whole name goes through the
        // later steps and ends as nullopt.
        if (auto base = glyph_name_to_char(name.substr(0, dot))) {
            if (name.size() >= 3 && name.substr(name.size() - 3) == ".sc") {
                for (char& c : *base) {
                    // Only ASCII letters are raised: "a.sc" gives "A" and "ffi.sc" gives "FFI",
                    // but "ae.sc" keeps its small letter. The bytes of longer UTF-8 sequences fall
                    // outside 'a' to 'z' and stay intact.
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                }
            }
            return base;
        }
    }
    if (name.size() > 3 && name.substr(0, 3) == "uni") {
        const std::string_view digits = name.substr(3);
        // Each group of four digits is one character, so "uni00410042" gives "AB". A digit count
        // that is not a multiple of four leaves the name to the later steps.
        if (all_hex(digits) && digits.size() % 4 == 0) {
            std::string out;
            for (std::size_t k = 0; k < digits.size(); k += 4) {
                const std::uint32_t cp = hex_value(digits.substr(k, 4));
                // A surrogate is not a character and has no valid UTF-8 form; one such group
                // rejects the whole name, even after good groups.
                if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
                append_glyph_char(out, cp);
            }
            return out;
        }
    }
    // Four to six digits after the 'u', so "u1F600" gives U+1F600. A value past U+10FFFF or a
    // surrogate falls through and finds no match below.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && all_hex(name.substr(1))) {
        const std::uint32_t cp = hex_value(name.substr(1));
        if (cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            std::string out;
            append_glyph_char(out, cp);
            return out;
        }
    }
    // A single byte of valid UTF-8 is ASCII and stands for itself, which is why the table needs no
    // letters such as "A".
    if (name.size() == 1) return std::string(name);
    const auto* end = std::end(kNamedGlyphs);
    const auto* it = std::lower_bound(std::begin(kNamedGlyphs), end, name,
                                      [](const NamedGlyph& g, std::string_view n) { return g.name < n; });
    // lower_bound gives the first entry not below the name, which may be a different one: "eighty"
    // lands on "ellipsis". Only the equality test makes it a match.
    if (it != end && it->name == name) return std::string(it->text);
    return std::nullopt;
}

}  // namespace quirewell::pdf_raster
