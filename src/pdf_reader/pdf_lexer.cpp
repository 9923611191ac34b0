#include "pdf_reader/pdf_lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "pdf_reader/limits.h"

namespace quirewell::pdf_reader {

namespace {

constexpr bool kWhitespace[256] = {
    true, false, false, false, false, false, false, false, false, true, true, false, true, true,  // 0x00-0x0D
};

// Signed 64-bit decimal: an optional single sign, then one or more digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view token) {
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    if (digits.front() == '-') {
        if (digits.size() == 1 || digits[1] < '0' || digits[1] > '9') return std::nullopt;
    } else if (digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The whole token read as a single-precision float (sign, digits, fraction, exponent, and the words for infinity
// and not-a-number, which the caller rejects as non-finite); nothing when any of it is left over. Magnitudes beyond
// the float range give an infinity, tiny ones a signed zero.
std::optional<float> parse_f32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;  // no "nan(...)" payloads
    // from_chars takes no hexadecimal here (general format) and reads infinity and nan words in any case.
    float value = 0.0f;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + text.size()) {
        // Beyond the float range: infinite when the magnitude is large, zero when it is tiny (as a correctly
        // rounding parser gives). A double tells which.
        double wide = 0.0;
        const auto again = std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
        const bool negative = text.front() == '-';
        const bool huge = again.ec == std::errc() ? std::fabs(wide) > 1.0 : text.find_first_of("eE") != std::string_view::npos &&
                                                                              text[text.find_first_of("eE") + 1] != '-';
        if (huge) return negative ? -INFINITY : INFINITY;
        return negative ? -0.0f : 0.0f;
    }
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

PdfResult<PdfObject> parse_real(std::string_view token) {
    const std::optional<float> value = parse_f32(token);
    if (!value) return PdfError::parse("invalid PDF real number");
    if (!std::isfinite(*value)) return PdfError::parse("non-finite PDF real number");
    return PdfObject::real(*value);
}

// A number token at the position, and a reference when "gen R" follows a non-negative integer.
PdfResult<PdfObject> parse_number(PdfLexer& lexer) {
    const std::string_view token = lexer.read_regular_token();
    if (!core::is_valid_utf8(token)) return PdfError::parse("invalid PDF number");
    if (token.find_first_of(".eE") != std::string_view::npos) return parse_real(token);
    const std::optional<std::int64_t> value = parse_i64(token);
    if (!value) return parse_real(token);
    if (*value < 0) return PdfObject::integer(*value);

    const std::size_t after_first = lexer.position();
    lexer.skip_whitespace();
    const std::string_view generation_token = lexer.read_regular_token();
    if (!generation_token.empty() && generation_token.find('.') == std::string_view::npos) {
        const std::optional<std::int64_t> generation = parse_i64(generation_token);
        if (generation && *generation >= 0) {
            lexer.skip_whitespace();
            if (lexer.match_keyword("R") && *value <= std::int64_t{UINT32_MAX} && *generation <= 65535)
                return PdfObject::reference(std::uint32_t(*value), std::uint16_t(*generation));
        }
    }
    lexer.set_position(after_first);
    return PdfObject::integer(*value);
}

// The position after the escape sequence whose backslash stands just before `pos`, or nothing when the data ends
// first. A backslash takes one byte; CR also an LF after it; an octal digit up to two more octal digits.
std::optional<std::size_t> escape_end(std::span<const std::uint8_t> data, std::size_t pos) {
    if (pos >= data.size()) return std::nullopt;
    const std::uint8_t e = data[pos++];
    if (e == '\r') {
        if (pos < data.size() && data[pos] == '\n') ++pos;
    } else if (e >= '0' && e <= '7') {
        for (int k = 0; k < 2 && pos < data.size() && data[pos] >= '0' && data[pos] <= '7'; ++k) ++pos;
    }
    return pos;
}

// A literal string at the position (on its "("). With `out`, its bytes are decoded into it; without, the string
// is only stepped over (through the lexer's string index when it has one).
PdfResult<void> parse_literal_string(PdfLexer& lexer, std::string* out) {
    const auto data = lexer.data();
    auto unterminated = [] { return PdfError::parse("unterminated PDF literal string"); };
    if (ScanAids* aids = lexer.scan_aids()) {
        const std::optional<std::size_t> end = aids->strings.end_after(lexer.position());
        if (!end) return unterminated();
        if (out == nullptr) {
            lexer.set_position(*end);
            return {};
        }
    }
    std::size_t pos = lexer.position() + 1;  // past "("
    std::uint32_t nesting = 1;
    auto put = [&](char c) {
        if (out != nullptr) out->push_back(c);
    };
    while (true) {
        if (pos >= data.size()) return unterminated();
        const std::uint8_t b = data[pos++];
        if (b == '(') {
            ++nesting;
            put('(');
        } else if (b == ')') {
            if (--nesting == 0) break;
            put(')');
        } else if (b == '\\') {
            const std::size_t escape_start = pos;
            const std::optional<std::size_t> end = escape_end(data, pos);
            if (!end) return unterminated();
            pos = *end;
            const std::uint8_t e = data[escape_start];
            switch (e) {
                case 'n': put('\n'); break;
                case 'r': put('\r'); break;
                case 't': put('\t'); break;
                case 'b': put('\b'); break;
                case 'f': put('\f'); break;
                case '\n':
                case '\r': break;  // a line continuation
                default:
                    if (e >= '0' && e <= '7') {
                        unsigned value = 0;
                        for (std::size_t k = escape_start; k < pos; ++k) value = value * 8 + (data[k] - '0');
                        put(char(value & 0xFF));
                    } else {
                        put(char(e));  // ( ) \ and any other byte stand for themselves
                    }
            }
        } else {
            put(char(b));
        }
    }
    lexer.set_position(pos);
    return {};
}

// One open array or dictionary on the parser's stack.
struct Frame {
    bool is_array = true;
    std::uint32_t child_depth = 0;  // the depth its elements or values are parsed at
    PdfArray array;
    PdfDictionary dict;
    std::string key;  // the dictionary key whose value is being parsed
};

// Parses one value at `depth`; when `dictionary_at` is set, the lexer must stand on "<<" and the value is the
// dictionary whose values are parsed at `depth` (the entry of parse_pdf_dictionary). With `skim` set, nothing is
// built: the checks and the end position are the same, and `skim` receives the kind and a top-level Length.
PdfResult<PdfObject> parse_value(PdfLexer& lexer, std::uint32_t depth, bool dictionary_at,
                                 SkimmedObject* skim = nullptr) {
    const bool build = skim == nullptr;
    std::vector<Frame> stack;
    std::optional<PdfObject> done;
    PdfKind top_kind = PdfKind::Null;

    auto open_dictionary = [&](std::uint32_t child_depth) {
        lexer.advance(2);
        Frame f;
        f.is_array = false;
        f.child_depth = child_depth;
        stack.push_back(std::move(f));
    };

    if (dictionary_at) {
        if (!(lexer.peek_is(0, '<') && lexer.peek_is(1, '<'))) return PdfError::parse("expected PDF dictionary");
        open_dictionary(depth);
    }

    while (true) {
        // With a container on top, either close it or find where its next value starts.
        if (!done && !stack.empty()) {
            Frame& top = stack.back();
            lexer.skip_whitespace();
            if (top.is_array) {
                if (!lexer.at_end() && lexer.peek() == ']') {
                    lexer.advance();
                    done = PdfObject(std::move(top.array));
                    top_kind = PdfKind::Array;
                    stack.pop_back();
                } else {
                    depth = top.child_depth;
                }
            } else if (lexer.peek_is(0, '>') && lexer.peek_is(1, '>')) {
                lexer.advance(2);
                done = PdfObject(std::move(top.dict));
                top_kind = PdfKind::Dictionary;
                stack.pop_back();
            } else {
                auto key = parse_pdf_name(lexer);
                if (!key.ok()) return std::move(key).error();
                top.key = std::move(key.value().bytes);
                depth = top.child_depth;
            }
        }

        if (!done) {
            // Parse the value that starts here at `depth`.
            if (depth > kMaxObjectNesting) return PdfError::parse("PDF object nesting limit exceeded");
            lexer.skip_whitespace();
            if (lexer.at_end()) return PdfError::parse("unexpected end of PDF object");
            const std::uint8_t b = lexer.peek();
            switch (b) {
                case '(': {
                    PdfString string;
                    auto read = parse_literal_string(lexer, build ? &string.bytes : nullptr);
                    if (!read.ok()) return std::move(read).error();
                    done = build ? PdfObject(std::move(string)) : PdfObject();
                    top_kind = PdfKind::String;
                    break;
                }
                case '/': {
                    auto n = parse_pdf_name(lexer);
                    if (!n.ok()) return std::move(n).error();
                    done = PdfObject(std::move(n).value());
                    top_kind = PdfKind::Name;
                    break;
                }
                case '<':
                    if (lexer.peek_is(1, '<')) {
                        open_dictionary(depth + 1);
                        continue;
                    } else {
                        auto h = parse_pdf_hex_string(lexer);
                        if (!h.ok()) return std::move(h).error();
                        done = build ? PdfObject(std::move(h).value()) : PdfObject();
                        top_kind = PdfKind::String;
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
                    if (lexer.match_keyword("true")) {
                        done = PdfObject(true);
                        top_kind = PdfKind::Boolean;
                    } else if (lexer.match_keyword("false")) {
                        done = PdfObject(false);
                        top_kind = PdfKind::Boolean;
                    } else if (lexer.match_keyword("null")) {
                        done = PdfObject();
                        top_kind = PdfKind::Null;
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
                        top_kind = done->kind();
                    } else {
                        return PdfError::parse("unexpected PDF object token at byte " +
                                               std::to_string(lexer.position()));
                    }
            }
        }

        // Hand the finished value to its container, or return it.
        if (stack.empty()) {
            if (skim != nullptr) skim->kind = top_kind;
            return std::move(*done);
        }
        Frame& top = stack.back();
        if (!build) {
            // Only the outermost dictionary's direct Length matters to a skimming caller (stream framing).
            if (stack.size() == 1 && !top.is_array && top.key == "Length") {
                const std::int64_t* length = done->if_integer();
                if (length != nullptr && *length >= 0 && *length <= std::int64_t{UINT32_MAX}) {
                    skim->length = std::uint64_t(*length);
                } else {
                    skim->length.reset();
                }
            }
        } else if (top.is_array) {
            top.array.push_back(std::move(*done));
        } else {
            top.dict.set(top.key, std::move(*done));
        }
        done.reset();
    }
}

}  // namespace

int pdf_hex_digit(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool is_pdf_whitespace(std::uint8_t byte) { return byte == 0x20 || kWhitespace[byte]; }

bool is_pdf_delimiter(std::uint8_t byte) {
    switch (byte) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

void PdfLexer::skip_whitespace() {
    while (pos_ < data_.size()) {
        const std::uint8_t b = data_[pos_];
        if (is_pdf_whitespace(b)) {
            ++pos_;
        } else if (b == '%') {
            LineEndCache* cache = aids_ != nullptr ? &aids_->line_ends : nullptr;
            if (cache != nullptr && pos_ >= cache->from && pos_ < cache->end) {
                pos_ = cache->end;
                continue;
            }
            const std::size_t from = pos_;
            while (pos_ < data_.size() && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
            if (cache != nullptr) *cache = LineEndCache{from, pos_};
        } else {
            break;
        }
    }
}

void LiteralStringIndex::build() {
    built_ = true;
    // One pass per run of strings: from a "(" the depth is followed to where it returns to 0 (or the end). Every
    // "(" met on the way, escaped or not, starts a string that ends at the first ")" bringing the pass's depth
    // below the depth it had just after that "(" was read; pending starts form a stack ordered by that depth.
    constexpr std::size_t kUnterminated = SIZE_MAX;
    std::vector<std::pair<std::size_t, std::uint64_t>> pending;  // (index into ends_, depth after the "(")
    std::size_t i = 0;
    while (i < data_.size()) {
        const void* hit = std::memchr(data_.data() + i, '(', data_.size() - i);
        if (hit == nullptr) break;
        i = std::size_t(static_cast<const std::uint8_t*>(hit) - data_.data());
        pending.clear();
        std::uint64_t depth = 1;
        ends_.emplace_back(i, kUnterminated);
        pending.emplace_back(ends_.size() - 1, depth);
        std::size_t j = i + 1;
        while (j < data_.size() && depth > 0) {
            const std::uint8_t b = data_[j];
            if (b == '\\') {
                if (j + 1 < data_.size() && data_[j + 1] == '(') {
                    ends_.emplace_back(j + 1, kUnterminated);
                    pending.emplace_back(ends_.size() - 1, depth);
                }
                const std::optional<std::size_t> end = escape_end(data_, j + 1);
                j = end ? *end : data_.size();
            } else if (b == '(') {
                ++depth;
                ends_.emplace_back(j, kUnterminated);
                pending.emplace_back(ends_.size() - 1, depth);
                ++j;
            } else if (b == ')') {
                --depth;
                while (!pending.empty() && pending.back().second == depth + 1) {
                    ends_[pending.back().first].second = j + 1;
                    pending.pop_back();
                }
                ++j;
            } else {
                ++j;
            }
        }
        i = j;
    }
}

std::optional<std::size_t> LiteralStringIndex::end_after(std::size_t open) {
    if (!built_) build();
    auto it = std::lower_bound(ends_.begin(), ends_.end(), std::pair<std::size_t, std::size_t>{open, 0});
    if (it == ends_.end() || it->first != open || it->second == SIZE_MAX) return std::nullopt;
    return it->second;
}

std::string_view PdfLexer::read_regular_token() {
    const std::size_t start = pos_;
    while (pos_ < data_.size() && !is_pdf_token_boundary(data_[pos_])) ++pos_;
    return std::string_view(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
}

bool PdfLexer::match_keyword(std::string_view keyword) {
    if (!pdf_keyword_at(data_, pos_, keyword)) return false;
    pos_ += keyword.size();
    return true;
}

bool pdf_keyword_at(std::span<const std::uint8_t> data, std::size_t position, std::string_view keyword) {
    if (position > data.size() || data.size() - position < keyword.size()) return false;
    if (std::memcmp(data.data() + position, keyword.data(), keyword.size()) != 0) return false;
    const std::size_t after = position + keyword.size();
    return after == data.size() || is_pdf_token_boundary(data[after]);
}

PdfResult<PdfObject> parse_pdf_object(PdfLexer& lexer, std::uint32_t depth) { return parse_value(lexer, depth, false); }

PdfResult<SkimmedObject> skim_pdf_object(PdfLexer& lexer, std::uint32_t depth) {
    SkimmedObject skim;
    auto value = parse_value(lexer, depth, false, &skim);
    if (!value.ok()) return std::move(value).error();
    return skim;
}

PdfResult<SkimmedObject> skim_pdf_dictionary(PdfLexer& lexer, std::uint32_t depth) {
    SkimmedObject skim;
    auto value = parse_value(lexer, depth, true, &skim);
    if (!value.ok()) return std::move(value).error();
    return skim;
}

PdfResult<PdfDictionary> parse_pdf_dictionary(PdfLexer& lexer, std::uint32_t depth) {
    auto value = parse_value(lexer, depth, true);
    if (!value.ok()) return std::move(value).error();
    return std::move(*value.value().if_dictionary());
}

PdfResult<PdfName> parse_pdf_name(PdfLexer& lexer) {
    if (lexer.at_end() || lexer.peek() != '/') return PdfError::parse("expected PDF name");
    const auto data = lexer.data();
    std::size_t pos = lexer.position() + 1;
    std::string out;
    while (pos < data.size() && !is_pdf_token_boundary(data[pos])) {
        const std::uint8_t b = data[pos];
        if (b == '#' && pos + 2 < data.size() && pdf_hex_digit(data[pos + 1]) >= 0 && pdf_hex_digit(data[pos + 2]) >= 0) {
            out.push_back(char(pdf_hex_digit(data[pos + 1]) * 16 + pdf_hex_digit(data[pos + 2])));
            pos += 3;
        } else {
            out.push_back(char(b));
            ++pos;
        }
    }
    lexer.set_position(pos);
    return PdfName{std::move(out)};
}

PdfResult<PdfString> parse_pdf_hex_string(PdfLexer& lexer) {
    const auto data = lexer.data();
    std::size_t pos = lexer.position() + 1;  // past "<"
    std::string out;
    int high = -1;
    while (true) {
        if (pos >= data.size()) return PdfError::parse("unterminated PDF hex string");
        const std::uint8_t b = data[pos++];
        if (b == '>') break;
        if (is_pdf_whitespace(b)) continue;
        const int v = pdf_hex_digit(b);
        if (v < 0) return PdfError::parse("invalid PDF hex string");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(char(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) out.push_back(char(high * 16));
    lexer.set_position(pos);
    return PdfString{std::move(out), true};
}

PdfResult<std::uint64_t> read_unsigned_token(PdfLexer& lexer) {
    std::string_view token = lexer.read_regular_token();
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    std::uint64_t value = 0;
    if (token.empty() || token.front() < '0' || token.front() > '9')
        return PdfError::parse("expected unsigned PDF integer");
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size())
        return PdfError::parse("expected unsigned PDF integer");
    return value;
}

}  // namespace quirewell::pdf_reader
