/*
 * Turns JSON text into a tree of JsonValue by recursive descent, in one pass from left to right.
 * The reader picks a parsing method by the first byte of a value, and arrays and objects call back
 * into the same choice for their items. The methods share the text and one position, and each
 * leaves the position just after what it has read. The first error ends the parse and travels up
 * through the callers with its byte offset, while the values built so far are dropped. Lookup in
 * the finished tree and the text form of an error are separate functions at the end.
 */
#include "audit_contract/json.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/utf8.h"

namespace quirewell::audit_contract {
namespace {

using Parsed = core::Result<JsonValue, ParseError>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 character that starts with `lead` (1 for a stray continuation or invalid lead byte, so
// the copy always moves on; the reader takes UTF-8 text and does not judge it).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Serves one document: the position starts at 0 and is not reset. It views the text without owning
// it, so the text must stay alive during the parse; string contents are copied into the values.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Parsed document() {
        skip_space();
        Parsed root = value(0);
        if (!root) return root;
        skip_space();
        // Only white space may follow the root: "{} x" fails at offset 3. This also catches a
        // literal with a tail, such as "truex", since literal() stops after the word.
        if (pos_ != text_.size()) return fail(pos_, "trailing data after root value");
        return root;
    }

private:
    static ParseError fail(std::size_t offset, const char* message) { return ParseError{offset, message}; }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skip_space() {
        while (!at_end() && is_space(peek())) ++pos_;
    }

    // Expects the position on the value's first byte, with white space already skipped. The depth
    // is the number of containers around the value.
    Parsed value(std::size_t depth) {
        if (at_end()) return fail(text_.size(), "unexpected end of input");
        const char c = peek();
        if (c == '{' || c == '[') {
            // Bounds the recursion, and with it the stack that hostile or broken input can use.
            // The root has depth 0, so exactly kJsonNestingLimit containers may lie inside one
            // another; plain values at the deepest level are still read.
            if (depth >= kJsonNestingLimit) return fail(pos_, "nesting limit exceeded");
            ++pos_;
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"') {
            ++pos_;
            auto s = string();
            if (!s) return std::move(s).error();
            return JsonValue{std::move(s).value()};
        }
        if (c == '-' || is_digit(c)) return number();
        if (c == 't' || c == 'f' || c == 'n') return literal();
        return fail(pos_, "expected a JSON value");
    }

    Parsed literal() {
        const std::string_view rest = text_.substr(pos_);
        // substr cuts at the end of the text, so a shortened word such as "tru" simply compares
        // unequal and ends as an invalid literal.
        if (rest.substr(0, 4) == "true") {
            pos_ += 4;
            return JsonValue{true};
        }
        if (rest.substr(0, 5) == "false") {
            pos_ += 5;
            return JsonValue{false};
        }
        if (rest.substr(0, 4) == "null") {
            pos_ += 4;
            return JsonValue{JsonNull{}};
        }
        return fail(pos_, "invalid literal");
    }

    // Checks the JSON grammar by hand first, since from_chars would accept forms that JSON
    // forbids, such as "01". Only then is the whole span converted, as an integer where it fits
    // and as a double otherwise.
    Parsed number() {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) {
            ++pos_;
            if (at_end() || !is_digit(peek())) return fail(pos_, "expected digits after sign");
        }
        const std::size_t int_start = pos_;
        // A digit is certain here: value() saw it, or the check after the sign did. A zero must
        // stand alone before a point or exponent, so "0", "-0" and "0.5" pass and "012" fails.
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && is_digit(peek())) return fail(pos_, "leading zero in number");
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        const std::size_t int_end = pos_;
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++pos_;
            if (at_end() || !is_digit(peek())) return fail(pos_, "expected digits after decimal point");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        const std::size_t mantissa_end = pos_;
        std::int64_t exponent = 0;  // saturated: only its sign and rough size matter past the double range
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            bool exp_negative = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                exp_negative = peek() == '-';
                ++pos_;
            }
            if (at_end() || !is_digit(peek())) return fail(pos_, "expected exponent digits");
            while (!at_end() && is_digit(peek())) {
                // Stops growing at nine significant digits, at most 999999999, so a very long
                // exponent cannot overflow the integer. The remaining digits are still consumed.
                if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
                ++pos_;
            }
            if (exp_negative) exponent = -exponent;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        JsonNumber number;
        // Integers are tried before doubles to keep all 64 bits: 9007199254740993 would become
        // 9007199254740992 as a double. One that does not fit, such as 18446744073709551616,
        // leaves this block and is read as a Float. "1.0" and "1e3" are Float from the start
        // because of their form.
        if (!is_float) {
            if (!negative) {
                std::uint64_t u = 0;
                auto [end, ec] = std::from_chars(first, last, u);
                if (ec == std::errc() && end == last) {
                    number.kind = JsonNumber::Kind::Unsigned;
                    number.u = u;
                    return JsonValue{number};
                }
            } else {
                std::int64_t i = 0;
                auto [end, ec] = std::from_chars(first, last, i);
                if (ec == std::errc() && end == last) {
                    number.kind = JsonNumber::Kind::Signed;
                    number.i = i;
                    return JsonValue{number};
                }
            }
        }
        // A float, correctly rounded. from_chars reports both overflow and underflow as out of range; the decimal
        // exponent of the first significant digit tells them apart.
        double f = 0.0;
        auto [end, ec] = std::from_chars(first, last, f);
        if (ec == std::errc::result_out_of_range) {
            bool found = false;
            std::int64_t leading = 0;  // decimal exponent of the first non-zero digit
            // Starts as the number of integer digits and drops by one per digit, so it is the
            // power of ten of the digit at hand. In 12.5 the 1 has place 1; in 0.001 the 1 has
            // place -3.
            std::int64_t place = static_cast<std::int64_t>(int_end - int_start);
            for (std::size_t k = int_start; k < mantissa_end; ++k) {
                const char d = text_[k];
                if (d == '.') continue;
                --place;
                if (d != '0') {
                    found = true;
                    leading = place;
                    break;
                }
            }
            // An out-of-range number of 1 or more is too large, one below 1 too small. 1e400 gives
            // 0 + 400 and is refused; 0.001e-400 gives -3 - 400 and becomes zero. The mantissa
            // must be counted in, since its own zeros can shift the size.
            if (found && leading + exponent >= 0) {
                return fail(pos_, "number is outside the supported range");
            }
            // The sign survives, so -1e-400 becomes -0.0.
            f = negative ? -0.0 : 0.0;  // underflow is no error
        } else if (ec != std::errc() || end != last) {
            return fail(pos_, "number is outside the supported range");
        }
        // Refuses infinity by value as well, so a stored Float is finite.
        if (f == std::numeric_limits<double>::infinity() || f == -std::numeric_limits<double>::infinity()) {
            return fail(pos_, "number is outside the supported range");
        }
        number.kind = JsonNumber::Kind::Float;
        number.f = f;
        return JsonValue{number};
    }

    // Four hexadecimal digits at the position, or the offset of the first byte that is not one.
    core::Result<std::uint32_t, ParseError> four_hex() {
        std::uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail(text_.size(), "expected four hexadecimal Unicode digits");
            const int h = hex_value(peek());
            if (h < 0) return fail(pos_, "expected four hexadecimal Unicode digits");
            unit = unit * 16 + static_cast<std::uint32_t>(h);
            ++pos_;
        }
        return unit;
    }

    // Expects the position just after the opening quote and consumes the closing one. Serves both
    // string values and object keys, and returns the text with its escapes resolved.
    core::Result<std::string, ParseError> string() {
        std::string out;
        while (true) {
            if (at_end()) return fail(text_.size(), "unterminated string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) return fail(pos_, "unescaped control byte in string");
            if (c >= 0x80) {
                // Characters beyond ASCII are copied whole, without a look at their continuation
                // bytes, which is why the text has to be UTF-8. The minimum keeps the position
                // from passing the end when the last character is cut short; the next turn then
                // reports the unterminated string.
                const std::size_t n = std::min(utf8_length(c), text_.size() - pos_);
                out.append(text_.substr(pos_, n));
                pos_ += n;
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) return fail(text_.size(), "unterminated escape sequence");
            const char e = peek();
            // The escape letter is consumed before the switch, so four_hex() starts on the first
            // digit, and the error offsets below lie past the letter.
            ++pos_;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    auto high = four_hex();
                    if (!high) return std::move(high).error();
                    const std::uint32_t u = high.value();
                    // A low surrogate is only valid as the second half of a pair, and the pair is
                    // consumed as one below, so meeting one here means that its first half is
                    // missing.
                    if (u >= 0xDC00 && u <= 0xDFFF) return fail(pos_, "unexpected low surrogate");
                    if (u < 0xD800 || u > 0xDBFF) {
                        core::append_utf8(out, u);
                        break;
                    }
                    if (at_end() || peek() != '\\') {
                        return fail(pos_, "high surrogate must be followed by a low surrogate");
                    }
                    ++pos_;
                    if (at_end() || peek() != 'u') {
                        return fail(pos_, "high surrogate must be followed by a low surrogate");
                    }
                    ++pos_;
                    auto low = four_hex();
                    if (!low) return std::move(low).error();
                    const std::uint32_t l = low.value();
                    if (l < 0xDC00 || l > 0xDFFF) return fail(pos_, "invalid low surrogate");
                    core::append_utf8(out, 0x10000 + (u - 0xD800) * 0x400 + (l - 0xDC00));
                    break;
                }
                default: return fail(pos_, "unknown escape sequence");
            }
        }
    }

    // Expects the position just after the bracket; depth is already that of the items.
    Parsed array(std::size_t depth) {
        JsonArray items;
        skip_space();
        // The empty array is accepted only here, before the loop. After a comma the loop demands a
        // value, so "[1,]" fails on the bracket with "expected a JSON value".
        if (!at_end() && peek() == ']') {
            ++pos_;
            return JsonValue{std::move(items)};
        }
        while (true) {
            skip_space();
            Parsed item = value(depth);
            if (!item) return item;
            items.push_back(std::move(item).value());
            skip_space();
            if (at_end()) return fail(text_.size(), "expected ',' or ']' in array");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return JsonValue{std::move(items)};
            }
            return fail(pos_, "expected ',' or ']' in array");
        }
    }

    // Follows the same pattern as array(), with a key and a colon before each value. After a comma
    // a quoted key is demanded, so a trailing comma fails here too.
    Parsed object(std::size_t depth) {
        JsonObject members;
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return JsonValue{std::move(members)};
        }
        while (true) {
            skip_space();
            if (at_end()) return fail(text_.size(), "expected a quoted object key");
            if (peek() != '"') return fail(pos_, "expected a quoted object key");
            ++pos_;
            auto key = string();
            if (!key) return std::move(key).error();
            skip_space();
            if (at_end()) return fail(text_.size(), "expected ':' after object key");
            if (peek() != ':') return fail(pos_, "expected ':' after object key");
            ++pos_;
            skip_space();
            Parsed item = value(depth);
            if (!item) return item;
            // A repeated key replaces the earlier value, so {"a":1,"a":2} yields a = 2 without an
            // error.
            members.insert_or_assign(std::move(key).value(), std::move(item).value());
            skip_space();
            if (at_end()) return fail(text_.size(), "expected ',' or '}' in object");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return JsonValue{std::move(members)};
            }
            return fail(pos_, "expected ',' or '}' in object");
        }
    }

    std::string_view text_;
    // Offset of the next unread byte. It only moves forward and never passes the text's size;
    // peek() has no check of its own, so at_end() has to be ruled out before it.
    std::size_t pos_ = 0;
};

}  // namespace

// For "[1,tru]" this gives ParseError { offset: 3, message: "invalid literal" }. The message goes
// between the quotes without escaping.
std::string format_parse_error(const ParseError& error) {
    return "ParseError { offset: " + std::to_string(error.offset) + ", message: \"" + error.message + "\" }";
}

// Empty text is an error at offset 0, not a null value.
core::Result<JsonValue, ParseError> parse_json_document(std::string_view text) { return Reader(text).document(); }

// Returns nullptr both for a missing key and for a value that is no object, so lookups can be
// tried without a type check first. A member that holds JSON null gives a non-null pointer. The
// result points into the given value and is valid only as long as that value stays alive and
// unchanged.
const JsonValue* json_object_get(const JsonValue& value, std::string_view key) {
    const JsonObject* object = value.as_object();
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

}  // namespace quirewell::audit_contract
