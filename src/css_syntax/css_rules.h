#pragma once

// The rule reader: style sheet text to a tree of CssRule records, declaration blocks to CssDeclaration lists.
// Selector texts, preludes, names and values stay comment-free trimmed text; nothing here parses selectors or
// property values. Nesting depth, rule count and declaration count are capped (css_syntax/limits.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "css_syntax/css_scan.h"

namespace quirewell::css_syntax {

// One declaration: name as written (never empty, never starting with "@"), value without the important flag.
struct CssDeclaration {
    std::string name;
    std::string value;
    bool important = false;
    friend bool operator==(const CssDeclaration&, const CssDeclaration&) = default;
};

// What the block of an at-rule holds; decided by the at-rule's lower-cased name alone.
enum class AtRuleBlockKind : std::uint8_t { None, Rules, Declarations, Raw };

// A style rule (selector text and declarations) or an at-rule (lower-cased name, prelude and optional block).
struct CssRule {
    enum class Kind : std::uint8_t { Style, At };
    Kind kind = Kind::Style;
    std::string selector_text;                  // style rule: the prelude, comment-stripped and trimmed
    std::string name;                           // at-rule: ASCII lower-cased
    std::string prelude;                        // at-rule: comment-stripped and trimmed, may be empty
    AtRuleBlockKind block_kind = AtRuleBlockKind::None;
    std::vector<CssDeclaration> declarations;   // style rule, or an at-rule block of kind Declarations
    std::vector<CssRule> rules;                 // at-rule block of kind Rules; for "page" the margin-box
                                                // and footnote at-rules nested in its declaration block
    std::string raw;                            // at-rule block of kind Raw

    bool is_style() const { return kind == Kind::Style; }
    bool is_at(std::string_view at_name) const { return kind == Kind::At && name == at_name; }
};

// Rules and declarations read so far in one top-level read (all depths together); both saturate.
struct CssParseCounters {
    std::uint32_t rules = 0;
    std::uint32_t declarations = 0;
    // When set, the read appends here the offset of each rule nested in a declaration block ("a { img { ... } }",
    // "& b { ... }") that it skipped (nested rules are not applied yet).
    std::vector<std::uint32_t>* nested_rules_skipped = nullptr;
};

// The message of the record the recovering reader writes for a skipped nested rule.
inline constexpr std::string_view kNestedRuleSkipped = "nested rule inside a declaration block skipped";

bool at_rule_has_nested_rules(std::string_view lower_name);
bool at_rule_has_declarations(std::string_view lower_name);

// Reads a style sheet; the first problem ends the read with an error whose offset points into the top-level
// text (`base` is the offset of `text` in it). Top-level callers pass base 0, depth 0 and fresh counters.
CssResult<std::vector<CssRule>> parse_stylesheet_rules(std::string_view text, std::uint32_t base, std::uint32_t depth,
                                                       CssParseCounters& counters);

// Reads a declaration block (the text between the braces, or a style attribute). A rule nested in it (a piece
// that opens a block, other than a custom property's value) is skipped whole, as one unit, up to its closing
// brace, and the next declaration starts right after it; the declarations around it are kept.
CssResult<std::vector<CssDeclaration>> parse_declaration_block(std::string_view text, std::uint32_t base,
                                                              CssParseCounters& counters);

// Appends at most one declaration read from `piece` (one ";"-separated part of a block).
CssResult<void> parse_one_declaration(std::string_view piece, std::uint32_t base, std::vector<CssDeclaration>& list,
                                      CssParseCounters& counters);

// The block whose "{" is at `open`: its inner text and the position after its "}".
struct BlockEnd {
    std::string_view inner;
    std::size_t after = 0;
};
CssResult<BlockEnd> find_block_end(std::string_view text, std::uint32_t base, std::size_t open);

// The "{" or ";" that ends a prelude starting at `start`; nothing when the text ends first.
struct PreludeEnd {
    std::size_t position = 0;
    char character = 0;
};
CssResult<std::optional<PreludeEnd>> find_prelude_end(std::string_view text, std::uint32_t base, std::size_t start);

// Receives one record per syntax error that error recovery stepped over. Optional everywhere.
using CssErrorSink = std::function<void(const CssError&)>;

// Reads a style sheet with CSS error recovery: a syntax error (an unterminated string, block or comment, a
// stray "}") drops only the rule it breaks, reports it to `sink`, and reading goes on with the next rule; inside
// a broken @media, @supports, @layer, ... block, recovery goes on rule by rule within the block. A text without
// errors gives exactly what parse_stylesheet_rules gives. Reaching the rule or declaration limit ends the read
// with the rules read before the rule that crossed it (reported as well).
std::vector<CssRule> parse_stylesheet_recovering(std::string_view text, const CssErrorSink& sink);

// The debug-log record of one recovered error: {"type":"css.parse_error","message":"...","offset":N}.
std::string css_error_record(const CssError& error);

// Escapes a text for the inside of a JSON string literal (quotes, backslash, control characters).
std::string json_escape(std::string_view text);

}  // namespace quirewell::css_syntax
