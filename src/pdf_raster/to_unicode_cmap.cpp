/*
 * Turns the bytes of a ToUnicode stream into a map from character codes to text, in two passes.
 * The tokenizer first cuts the stream into words, hex strings and array brackets and drops the
 * rest; the parser then walks that list by index, looks for the two section openers and reads
 * pairs or triples of tokens inside them. Single mappings and array destinations become UTF-8 text
 * at once, while a range with one hex destination keeps its code units. No state is shared between
 * calls, and the range index is built last, when no more ranges will be added.
 */
#include "pdf_raster/to_unicode_cmap.h"

#include "core/utf8.h"
#include "pdf_raster/raster_objects.h"

namespace quirewell::pdf_raster {
namespace {

bool is_space(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

// A slash is not in this set, so a name keeps its slash and stays a word: "/CMapName" is one token
// and can never equal a section keyword.
bool ends_word(std::uint8_t b) {
    return is_space(b) || b == '%' || b == '(' || b == ')' || b == '<' || b == '>' || b == '[' || b == ']';
}

int hex_digit(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

// Big-endian: the bytes 01 02 give 0x0102. Only four bytes fit, and a longer string would lose its
// leading ones, so callers test the size first.
std::uint32_t code_of(const std::string& bytes) {
    std::uint32_t code = 0;
    for (char c : bytes) code = code << 8 | static_cast<std::uint8_t>(c);
    return code;
}

// An index past the end gives null just as a token of another kind does, so callers may probe j +
// 1 and j + 2 without a bounds check. The pointer leads into the token list and holds only while
// that list is unchanged.
const std::string* hex_at(const std::vector<CMapToken>& tokens, std::size_t i) {
    if (i >= tokens.size()) return nullptr;
    const CMapHex* hex = std::get_if<CMapHex>(&tokens[i]);
    return hex != nullptr ? &hex->bytes : nullptr;
}

bool word_at(const std::vector<CMapToken>& tokens, std::size_t i, std::string_view word) {
    if (i >= tokens.size()) return false;
    const CMapWord* w = std::get_if<CMapWord>(&tokens[i]);
    return w != nullptr && w->bytes == word;
}

}  // namespace

std::string utf16be_text_lossy(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() % 2 != 0) return core::utf8_lossy(bytes);
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = static_cast<std::uint8_t>(bytes[i]) << 8 | static_cast<std::uint8_t>(bytes[i + 1]);
        // A high surrogate needs two more bytes after its own. If they hold no low surrogate, only
        // this unit becomes U+FFFD and the next one is decoded on its own turn.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t l = static_cast<std::uint8_t>(bytes[i + 2]) << 8 | static_cast<std::uint8_t>(bytes[i + 3]);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of two,
                // added to the loop's own, passes over the low half.
                core::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                i += 2;
                continue;
            }
        }
        core::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::vector<CMapToken> tokenize_to_unicode_cmap(std::span<const std::uint8_t> bytes) {
    std::vector<CMapToken> tokens;
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (is_space(b)) {
            ++i;
        } else if (b == '%') {
            while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        } else if (b == '[') {
            tokens.emplace_back(CMapArrayOpen{});
            ++i;
        } else if (b == ']') {
            tokens.emplace_back(CMapArrayClose{});
            ++i;
        } else if (b == '<') {
            // Dictionary brackets yield no token, so what stands between them is read as ordinary
            // tokens. This test must come before the hex string is read, which also starts with
            // "<".
            if (i + 1 < n && bytes[i + 1] == '<') {
                i += 2;
                continue;
            }
            std::size_t close = i + 1;
            while (close < n && bytes[close] != '>') ++close;
            if (close >= n) break;  // no closing bracket: tokenising ends
            std::string digits;
            bool valid = true;
            for (std::size_t k = i + 1; k < close; ++k) {
                if (is_space(bytes[k])) continue;
                if (hex_digit(bytes[k]) < 0) {
                    valid = false;
                    break;
                }
                digits.push_back(static_cast<char>(bytes[k]));
            }
            // A string with a bad digit leaves no token at all, and reading resumes after its ">".
            // An odd last digit is the high half of a byte: <414> becomes 41 40. An empty <> still
            // yields a token, with no bytes.
            if (valid) {
                if (digits.size() % 2 != 0) digits.push_back('0');
                std::string value;
                for (std::size_t k = 0; k < digits.size(); k += 2) {
                    value.push_back(static_cast<char>(hex_digit(digits[k]) << 4 | hex_digit(digits[k + 1])));
                }
                tokens.emplace_back(CMapHex{std::move(value)});
            }
            i = close + 1;
        } else if (b == '>') {
            i += (i + 1 < n && bytes[i + 1] == '>') ? 2 : 1;
        } else if (b == '(') {
            // Literal strings are skipped whole, so a keyword inside one cannot open a section.
            // Nested parentheses are counted, and a backslash hides the byte after it: in "(a\)b)"
            // only the last parenthesis closes.
            std::size_t depth = 1;
            ++i;
            while (i < n && depth > 0) {
                if (bytes[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (bytes[i] == '(') ++depth;
                else if (bytes[i] == ')') --depth;
                ++i;
            }
        } else {
            std::size_t end = i;
            while (end < n && !ends_word(bytes[end])) ++end;
            if (end == i) {
                ++i;  // a stray ")"
                continue;
            }
            tokens.emplace_back(CMapWord{std::string(reinterpret_cast<const char*>(bytes.data() + i), end - i)});
            i = end;
        }
    }
    return tokens;
}

pdf_reader::ToUnicodeCMap parse_to_unicode_cmap(std::span<const std::uint8_t> bytes) {
    pdf_reader::ToUnicodeCMap map;
    const std::vector<CMapToken> tokens = tokenize_to_unicode_cmap(bytes);
    std::size_t i = 0;
    // Tokens outside the two sections are passed one at a time, so the count before an opener and
    // the codespace ranges have no effect.
    while (i < tokens.size()) {
        if (word_at(tokens, i, "beginbfchar")) {
            std::size_t j = i + 1;
            while (j < tokens.size() && !word_at(tokens, j, "endbfchar")) {
                const std::string* src = hex_at(tokens, j);
                const std::string* dst = hex_at(tokens, j + 1);
                if (src != nullptr && dst != nullptr) {
                    // An unusable source is still consumed together with its destination, which
                    // keeps the following pairs aligned. The key includes the byte length because
                    // <41> and <0041> both have the code 0x41. A repeated source takes the later
                    // text.
                    if (!src->empty() && src->size() <= 4) {
                        map.chars[pdf_reader::ToUnicodeCMap::key(std::uint8_t(src->size()), code_of(*src))] =
                            utf16be_text_lossy(*dst);
                    }
                    j += 2;
                } else {
                    // Moving by one token finds the next pair again: in "<01> x <02> <0041>" the
                    // first two tokens are passed and the last two are stored.
                    ++j;
                }
            }
            // Without a closing keyword the reading stops here, but the pairs already stored stay
            // in the map.
            if (j >= tokens.size()) break;
            i = j + 1;
        } else if (word_at(tokens, i, "beginbfrange")) {
            std::size_t j = i + 1;
            // The break inside the array loop's check leaves only the section loop, with j still
            // inside the list; this flag carries the stop out to the outer loop.
            bool ended = false;
            while (j < tokens.size() && !word_at(tokens, j, "endbfrange")) {
                const std::string* lo = hex_at(tokens, j);
                const std::string* hi = hex_at(tokens, j + 1);
                if (lo == nullptr || hi == nullptr) {
                    ++j;
                    continue;
                }
                // The size tests come before code_of, so both codes fit in 32 bits, and equal
                // sizes let one byte_len serve both ends. A range whose end lies below its start
                // is refused.
                if (lo->empty() || lo->size() > 4 || lo->size() != hi->size() || code_of(*hi) < code_of(*lo)) {
                    j += 2;
                    continue;
                }
                pdf_reader::ToUnicodeRange range;
                range.lo = code_of(*lo);
                range.hi = code_of(*hi);
                range.byte_len = static_cast<std::uint8_t>(lo->size());
                if (const std::string* dest = hex_at(tokens, j + 2)) {
                    auto units = utf16be_units({reinterpret_cast<const std::uint8_t*>(dest->data()), dest->size()});
                    // A destination that cannot be split into units drops this range only; its
                    // three tokens are consumed either way.
                    if (units) {
                        range.dest = std::move(*units);
                        map.ranges.push_back(std::move(range));
                    }
                    j += 3;
                } else if (j + 2 < tokens.size() && std::holds_alternative<CMapArrayOpen>(tokens[j + 2])) {
                    std::vector<std::string> texts;
                    std::size_t k = j + 3;
                    while (k < tokens.size() && !std::holds_alternative<CMapArrayClose>(tokens[k])) {
                        if (const std::string* hex = hex_at(tokens, k)) texts.push_back(utf16be_text_lossy(*hex));
                        ++k;
                    }
                    if (k >= tokens.size()) {
                        ended = true;  // no closing bracket: reading ends
                        break;
                    }
                    if (!texts.empty()) {
                        range.dest = std::move(texts);
                        map.ranges.push_back(std::move(range));
                    }
                    j = k + 1;
                } else {
                    j += 3;
                }
            }
            if (ended || j >= tokens.size()) break;
            i = j + 1;
        } else {
            ++i;
        }
    }
    // Each early stop above breaks out to this point, so even a truncated stream returns a map
    // whose ranges are indexed.
    map.build_range_index();
    return map;
}

}  // namespace quirewell::pdf_raster
