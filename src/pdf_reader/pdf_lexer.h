#pragma once

// The byte cursor every PDF reader shares, and the object parser on top of it.
//
// The parser reads exactly one object and leaves the cursor behind it; it knows nothing of obj, endobj, stream or
// content operators, which its callers handle. Nesting is kept on an explicit stack bounded by
// kMaxObjectNesting, so hostile input never recurses on the C++ stack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_reader {

// White space: NUL, TAB, LF, FF, CR, SP.
bool is_pdf_whitespace(std::uint8_t byte);
// Delimiters: ( ) < > [ ] { } / %.
bool is_pdf_delimiter(std::uint8_t byte);
// The value of a hexadecimal digit (either case), or -1.
int pdf_hex_digit(std::uint8_t byte);
// White space or a delimiter: where a token ends.
inline bool is_pdf_token_boundary(std::uint8_t byte) { return is_pdf_whitespace(byte) || is_pdf_delimiter(byte); }

// Where each literal string of a file ends, for readers that parse the same bytes from many starting points (the
// repair scan). A string that starts at a "(" is read in the same escape state by any parse that passes over
// that "(", so one pass per run of nested strings settles every string start in it. Built on first use.
class LiteralStringIndex {
public:
    explicit LiteralStringIndex(std::span<const std::uint8_t> data) : data_(data) {}
    // For a "(" at `open`: the position after its closing ")", or nothing when the string never ends.
    std::optional<std::size_t> end_after(std::size_t open);

private:
    void build();
    std::span<const std::uint8_t> data_;
    bool built_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> ends_;  // (open, end after ")" or SIZE_MAX), by open
};

// The span of the last comment skipped: no CR or LF lies in [from, end), so a later comment starting inside it
// ends at `end` as well. Keeps skipping one long comment line from many starting points linear.
struct LineEndCache {
    std::size_t from = 0;
    std::size_t end = 0;
};

// The helpers a lexer may use when the same bytes are parsed again and again; owned by the caller.
struct ScanAids {
    explicit ScanAids(std::span<const std::uint8_t> data) : strings(data) {}
    LiteralStringIndex strings;
    LineEndCache line_ends;
};

// A cursor over borrowed bytes. The position never passes the end.
class PdfLexer {
public:
    explicit PdfLexer(std::span<const std::uint8_t> data, std::size_t position = 0)
        : data_(data), pos_(position < data.size() ? position : data.size()) {}

    std::span<const std::uint8_t> data() const { return data_; }
    std::size_t position() const { return pos_; }
    void set_position(std::size_t position) { pos_ = position < data_.size() ? position : data_.size(); }
    bool at_end() const { return pos_ >= data_.size(); }
    // The byte at the position; only when !at_end().
    std::uint8_t peek() const { return data_[pos_]; }
    // True when the byte `ahead` places after the position exists and equals `byte`.
    bool peek_is(std::size_t ahead, std::uint8_t byte) const {
        return pos_ + ahead < data_.size() && data_[pos_ + ahead] == byte;
    }
    void advance(std::size_t count = 1) { set_position(pos_ + count); }

    // Advances over white space and % comments (a comment runs up to, not including, the next CR or LF).
    void skip_whitespace();
    // The run of regular bytes at the position (possibly empty), advancing past it.
    std::string_view read_regular_token();
    // True, advancing past it, when `keyword` stands at the position followed by the end, white space or a
    // delimiter; otherwise false and the position is unchanged.
    bool match_keyword(std::string_view keyword);

    // Lets this lexer use (and fill) `aids`, which must cover the same bytes; nullptr turns them off.
    void use_scan_aids(ScanAids* aids) { aids_ = aids; }
    ScanAids* scan_aids() const { return aids_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    ScanAids* aids_ = nullptr;
};

// True when `keyword` stands at `position` of `data` followed by the end or a token boundary byte.
bool pdf_keyword_at(std::span<const std::uint8_t> data, std::size_t position, std::string_view keyword);

// Skips white space and comments, then parses one object at `depth` (0 at top level). Fails with Parse; the
// position is unspecified after a failure.
PdfResult<PdfObject> parse_pdf_object(PdfLexer& lexer, std::uint32_t depth);
// What skimming an object learned: its kind and, for a dictionary, a direct Length between 0 and 2^32 - 1.
struct SkimmedObject {
    PdfKind kind = PdfKind::Null;
    std::optional<std::uint64_t> length;
};
// Checks the object at the position exactly as parse_pdf_object would, with the same result and end position,
// but builds no values (strings are not copied), so a failing attempt costs little.
PdfResult<SkimmedObject> skim_pdf_object(PdfLexer& lexer, std::uint32_t depth);
// The same for parse_pdf_dictionary.
PdfResult<SkimmedObject> skim_pdf_dictionary(PdfLexer& lexer, std::uint32_t depth);
// A name at the position ("expected PDF name" when there is no slash).
PdfResult<PdfName> parse_pdf_name(PdfLexer& lexer);
// A dictionary at the position ("expected PDF dictionary" without <<); its values are parsed at `depth`.
PdfResult<PdfDictionary> parse_pdf_dictionary(PdfLexer& lexer, std::uint32_t depth);
// A hexadecimal string at the position (the lexer stands on the <).
PdfResult<PdfString> parse_pdf_hex_string(PdfLexer& lexer);

// The next regular token as an unsigned decimal integer: an optional +, then digits, within 64 bits. Does not
// skip white space. Fails with Parse "expected unsigned PDF integer".
PdfResult<std::uint64_t> read_unsigned_token(PdfLexer& lexer);

}  // namespace quirewell::pdf_reader
