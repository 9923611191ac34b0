/*
 * Turns PDF syntax in a byte buffer into objects, with the lexer's position as the state the parse
 * functions share. Both entry points, for any object and for a dictionary alone, run parse_value,
 * a loop that keeps open arrays and dictionaries on its own stack and hands each finished value to
 * the container on top. Strings, names and numbers go to helpers that expect the lexer to stand on
 * their first byte, so whitespace has to be skipped before they are called. The string and name
 * helpers work on a local position and store it back only on success.
 */
#include "pdf_native/pdf_lexer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "core/value_tokens.h"
#include "pdf_native/limits.h"

namespace quirewell::pdf_native {

namespace {

// Entries not listed are false. The space, 0x20, is among them, which is why is_pdf_whitespace
// tests it separately.
constexpr bool kWhitespace[256] = {
    true, false, false, false, false, false, false, false, false, true, true, false, true, true,  // 0x00-0x0D
};

// The value of one hex digit in either case, or -1 for any other byte, so callers test the sign
// before they use it.
int hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

// Signed 64-bit decimal: an optional single sign, then one or more digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view token) {
    std::string_view digits = token;
    // std::from_chars accepts a minus sign but no plus, so a leading plus is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    if (digits.front() == '-') {
        if (digits.size() == 1 || digits[1] < '0' || digits[1] > '9') return std::nullopt;
    } else if (digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value outside 64 bits fails on ec, and trailing bytes as in "12x" fail on end.
    // parse_number then tries the same token as a real.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

PdfResult<PdfObject> parse_real(std::string_view token) {
    const std::optional<float> value = core::parse_f32(token);
    if (!value) return PdfError::parse("invalid PDF real number");
    // A number object built here is therefore finite, and later arithmetic does not start from an
    // infinity or NaN.
    if (!std::isfinite(*value)) return PdfError::parse("non-finite PDF real number");
    return PdfObject::real(*value);
}

// A number token at the position, and a reference when "gen R" follows a non-negative integer.
PdfResult<PdfObject> parse_number(PdfLexer& lexer) {
    const std::string_view token = lexer.read_regular_token();
    if (!core::is_valid_utf8(token)) return PdfError::parse("invalid PDF number");
    if (token.find_first_of(".eE") != std::string_view::npos) return parse_real(token);
    const std::optional<std::int64_t> value = parse_i64(token);
    // An integer too large for 64 bits, such as 9223372036854775808, is not rejected yet but tried
    // as a real.
    if (!value) return parse_real(token);
    // An object number cannot be negative, so there is no reference to look for.
    if (*value < 0) return PdfObject::integer(*value);

    // The lookahead below may read past numbers that belong to the next values. In "[1 2 3]" it
    // reads 2 while parsing 1, finds no R, and must return here so that 2 is parsed as its own
    // element.
    const std::size_t after_first = lexer.position();
    lexer.skip_whitespace();
    const std::string_view generation_token = lexer.read_regular_token();
    if (!generation_token.empty() && generation_token.find('.') == std::string_view::npos) {
        const std::optional<std::int64_t> generation = parse_i64(generation_token);
        if (generation && *generation >= 0) {
            lexer.skip_whitespace();
            // match_keyword runs first and moves past the R even if a range test then fails; the
            // reset below undoes that. The limits keep the two casts from truncating.
            if (lexer.match_keyword("R") && *value <= std::int64_t{UINT32_MAX} && *generation <= 65535)
                return PdfObject::reference(std::uint32_t(*value), std::uint16_t(*generation));
        }
    }
    lexer.set_position(after_first);
    return PdfObject::integer(*value);
}

// Expects the lexer on the opening parenthesis. Nested parentheses are counted and kept without a
// backslash: "(a(b)c)" takes nesting through 1, 2, 1, 0 and yields "a(b)c".
PdfResult<PdfString> parse_literal_string(PdfLexer& lexer) {
    const auto data = lexer.data();
    std::size_t pos = lexer.position() + 1;  // past "("
    std::string out;
    std::uint32_t nesting = 1;
    auto unterminated = [] { return PdfError::parse("unterminated PDF literal string"); };
    while (true) {
        if (pos >= data.size()) return unterminated();
        const std::uint8_t b = data[pos++];
        if (b == '(') {
            ++nesting;
            out.push_back('(');
        } else if (b == ')') {
            // Only the parenthesis that brings the count to zero ends the string, and it is not
            // part of the text.
            if (--nesting == 0) break;
            out.push_back(')');
        } else if (b == '\\') {
            // A backslash as the last byte of the data has nothing to escape, and the string has
            // no end either.
            if (pos >= data.size()) return unterminated();
            const std::uint8_t e = data[pos++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                // A backslash before a line end joins the two lines, so neither byte reaches the
                // text.
                case '\n': break;
                case '\r':
                    // CR followed by LF is one line end; without this step the LF would be left in
                    // the text.
                    if (pos < data.size() && data[pos] == '\n') ++pos;
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        unsigned value = e - '0';
                        // Takes at most two more octal digits after the first. "\1012" gives 1*64
                        // + 0*8 + 1 = 65, the letter A, and the 2 stays an ordinary character.
                        for (int k = 0; k < 2 && pos < data.size() && data[pos] >= '0' && data[pos] <= '7'; ++k)
                            value = value * 8 + (data[pos++] - '0');
                        // Three digits can exceed a byte: "\777" is 511, and the mask keeps 255.
                        out.push_back(char(value & 0xFF));
                    } else {
                        out.push_back(char(e));  // ( ) \ and any other byte stand for themselves
                    }
            }
        } else {
            out.push_back(char(b));
        }
    }
    lexer.set_position(pos);
    return PdfString{std::move(out), false};
}

// One open array or dictionary on the parser's stack.
struct Frame {
    // Selects which of the two containers below is in use; the other stays empty.
    bool is_array = true;
    std::uint32_t child_depth = 0;  // the depth its elements or values are parsed at
    PdfArray array;
    PdfDictionary dict;
    std::string key;  // the dictionary key whose value is being parsed
};

// Parses one value at `depth`; when `dictionary_at` is set, the lexer must stand on "<<" and the value is the
// dictionary whose values are parsed at `depth` (the entry of parse_pdf_dictionary).
PdfResult<PdfObject> parse_value(PdfLexer& lexer, std::uint32_t depth, bool dictionary_at) {
    // Nesting grows this vector instead of the call stack, so deeply nested input cannot exhaust
    // the latter.
    std::vector<Frame> stack;
    // The finished value that waits for its container. While it is empty, the loop still has a
    // value to parse.
    std::optional<PdfObject> done;

    auto open_dictionary = [&](std::uint32_t child_depth) {
        // Steps over "<<" without looking, so each caller has to check for it first.
        lexer.advance(2);
        Frame f;
        f.is_array = false;
        f.child_depth = child_depth;
        stack.push_back(std::move(f));
    };

    if (dictionary_at) {
        if (!(lexer.peek_is(0, '<') && lexer.peek_is(1, '<'))) return PdfError::parse("expected PDF dictionary");
        // Here the depth passed in is already that of the values, so it is not raised by one as it
        // is for a nested dictionary.
        open_dictionary(depth);
    }

    while (true) {
        // With a container on top, either close it or find where its next value starts.
        if (!done && !stack.empty()) {
            Frame& top = stack.back();
            lexer.skip_whitespace();
            if (top.is_array) {
                // At the end of the data this test fails too, and the value parsing below reports
                // the unexpected end.
                if (!lexer.at_end() && lexer.peek() == ']') {
                    lexer.advance();
                    // The contents are moved out before the pop, which destroys the frame that
                    // `top` refers to.
                    done = PdfObject(std::move(top.array));
                    stack.pop_back();
                } else {
                    // Set again for each element, because a nested container that has just closed
                    // leaves its own deeper value in `depth`.
                    depth = top.child_depth;
                }
            } else if (lexer.peek_is(0, '>') && lexer.peek_is(1, '>')) {
                lexer.advance(2);
                done = PdfObject(std::move(top.dict));
                stack.pop_back();
            } else {
                // Anything but a name here, including the end of the data, ends the parse with an
                // error.
                auto key = parse_pdf_name(lexer);
                if (!key.ok()) return std::move(key).error();
                top.key = std::move(key.value().bytes);
                depth = top.child_depth;
            }
        }

        if (!done) {
            // Parse the value that starts here at `depth`.
            if (depth > kMaxObjectNesting) return PdfError::parse("PDF object nesting limit exceeded");
            // Needed for a value after a dictionary key and for the first value of a call; inside
            // arrays the space is already gone.
            lexer.skip_whitespace();
            if (lexer.at_end()) return PdfError::parse("unexpected end of PDF object");
            const std::uint8_t b = lexer.peek();
            switch (b) {
                case '(': {
                    auto s = parse_literal_string(lexer);
                    if (!s.ok()) return std::move(s).error();
                    done = PdfObject(std::move(s).value());
                    break;
                }
                case '/': {
                    auto n = parse_pdf_name(lexer);
                    if (!n.ok()) return std::move(n).error();
                    done = PdfObject(std::move(n).value());
                    break;
                }
                case '<':
                    if (lexer.peek_is(1, '<')) {
                        // Only opens the frame. The depth limit is tested when a value starts, so
                        // an empty container at the deepest allowed level still passes, while any
                        // element in it fails.
                        open_dictionary(depth + 1);
                        // Goes back to the top of the outer loop, since there is no finished value
                        // to hand over yet.
                        continue;
                    } else {
                        auto h = parse_pdf_hex_string(lexer);
                        if (!h.ok()) return std::move(h).error();
                        done = PdfObject(std::move(h).value());
                    }
                    break;
                case '[': {
                    lexer.advance();
                    Frame f;
                    f.is_array = true;
                    f.child_depth = depth + 1;
                    stack.push_back(std::move(f));
                    continue;
                }
                case 't':
                case 'f':
                case 'n':
                    // The match needs a token boundary after the word, so "nullx" is an error and
                    // not a null followed by x.
                    if (lexer.match_keyword("true")) {
                        done = PdfObject(true);
                    } else if (lexer.match_keyword("false")) {
                        done = PdfObject(false);
                    } else if (lexer.match_keyword("null")) {
                        done = PdfObject();
                    } else {
                        return PdfError::parse("unexpected PDF object token at byte " +
                                               std::to_string(lexer.position()));
                    }
                    break;
                default:
                    if (b == '+' || b == '-' || b == '.' || (b >= '0' && b <= '9')) {
                        auto n = parse_number(lexer);
                        if (!n.ok()) return std::move(n).error();
                        done = std::move(n).value();
                    } else {
                        return PdfError::parse("unexpected PDF object token at byte " +
                                               std::to_string(lexer.position()));
                    }
            }
        }

        // Hand the finished value to its container, or return it.
        if (stack.empty()) return std::move(*done);
        Frame& top = stack.back();
        if (top.is_array) {
            top.array.push_back(std::move(*done));
        } else {
            top.dict.set(top.key, std::move(*done));
        }
        // Moving out of an optional leaves it engaged, so without the reset the next round would
        // take the emptied value for a finished one.
        done.reset();
    }
}

}  // namespace

bool is_pdf_whitespace(std::uint8_t byte) { return byte == 0x20 || kWhitespace[byte]; }

bool is_pdf_delimiter(std::uint8_t byte) {
    switch (byte) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

// Comments count as whitespace. The inner loop stops at the line end, which the next round skips
// as ordinary whitespace.
void PdfLexer::skip_whitespace() {
    while (pos_ < data_.size()) {
        const std::uint8_t b = data_[pos_];
        if (is_pdf_whitespace(b)) {
            ++pos_;
        } else if (b == '%') {
            while (pos_ < data_.size() && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
        } else {
            break;
        }
    }
}

// Returns an empty view when the lexer stands on a boundary byte or at the end. The view points
// into the lexer's data and must not outlive it.
std::string_view PdfLexer::read_regular_token() {
    const std::size_t start = pos_;
    while (pos_ < data_.size() && !is_pdf_token_boundary(data_[pos_])) ++pos_;
    return std::string_view(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
}

// Moves the position only on a match, so several keywords can be tried in turn from the same
// place.
bool PdfLexer::match_keyword(std::string_view keyword) {
    if (!pdf_keyword_at(data_, pos_, keyword)) return false;
    pos_ += keyword.size();
    return true;
}

bool pdf_keyword_at(std::span<const std::uint8_t> data, std::size_t position, std::string_view keyword) {
    // Testing the position first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow in position plus length.
    if (position > data.size() || data.size() - position < keyword.size()) return false;
    if (std::memcmp(data.data() + position, keyword.data(), keyword.size()) != 0) return false;
    const std::size_t after = position + keyword.size();
    return after == data.size() || is_pdf_token_boundary(data[after]);
}

PdfResult<PdfObject> parse_pdf_object(PdfLexer& lexer, std::uint32_t depth) { return parse_value(lexer, depth, false); }

PdfResult<PdfDictionary> parse_pdf_dictionary(PdfLexer& lexer, std::uint32_t depth) {
    auto value = parse_value(lexer, depth, true);
    if (!value.ok()) return std::move(value).error();
    // The pointer needs no null test: started on "<<", parse_value succeeds only with the
    // dictionary it opened first.
    return std::move(*value.value().if_dictionary());
}

PdfResult<PdfName> parse_pdf_name(PdfLexer& lexer) {
    if (lexer.at_end() || lexer.peek() != '/') return PdfError::parse("expected PDF name");
    const auto data = lexer.data();
    std::size_t pos = lexer.position() + 1;
    std::string out;
    while (pos < data.size() && !is_pdf_token_boundary(data[pos])) {
        const std::uint8_t b = data[pos];
        // "#41" becomes 4*16 + 1 = 65, the letter A. A "#" without two hex digits after it is kept
        // as it stands. The boundary test sees raw bytes, so "#20" puts a space in the name
        // without ending it.
        if (b == '#' && pos + 2 < data.size() && hex_value(data[pos + 1]) >= 0 && hex_value(data[pos + 2]) >= 0) {
            out.push_back(char(hex_value(data[pos + 1]) * 16 + hex_value(data[pos + 2])));
            pos += 3;
        } else {
            out.push_back(char(b));
            ++pos;
        }
    }
    lexer.set_position(pos);
    return PdfName{std::move(out)};
}

// Expects the lexer on a single "<"; parse_value has ruled out "<<" before it calls this.
PdfResult<PdfString> parse_pdf_hex_string(PdfLexer& lexer) {
    const auto data = lexer.data();
    std::size_t pos = lexer.position() + 1;  // past "<"
    std::string out;
    // The first digit of a pair, or -1 when none is pending. Whitespace between the two digits
    // does not disturb it.
    int high = -1;
    while (true) {
        if (pos >= data.size()) return PdfError::parse("unterminated PDF hex string");
        const std::uint8_t b = data[pos++];
        if (b == '>') break;
        if (is_pdf_whitespace(b)) continue;
        const int v = hex_value(b);
        if (v < 0) return PdfError::parse("invalid PDF hex string");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(char(high * 16 + v));
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed: "<414>" gives the bytes 0x41 and 0x40.
    if (high >= 0) out.push_back(char(high * 16));
    lexer.set_position(pos);
    return PdfString{std::move(out), true};
}

// Does not skip leading whitespace: standing on it, the token is empty and the call fails. After a
// failure the lexer stays behind the token it read.
PdfResult<std::uint64_t> read_unsigned_token(PdfLexer& lexer) {
    std::string_view token = lexer.read_regular_token();
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    std::uint64_t value = 0;
    if (token.empty() || token.front() < '0' || token.front() > '9')
        return PdfError::parse("expected unsigned PDF integer");
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Rejects values above 64 bits and tokens with trailing bytes, such as "12x".
    if (ec != std::errc() || end != token.data() + token.size())
        return PdfError::parse("expected unsigned PDF integer");
    return value;
}

}  // namespace quirewell::pdf_native
