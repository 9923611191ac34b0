/*
 * Turns CSS text into a list of rules, first strictly and, if that fails, rule by rule.
 * parse_stylesheet_recovering tries parse_stylesheet_rules on the whole text; on an error
 * recover_rules marks off one rule at a time and gives each to the same strict reader. That reader
 * finds the end of a prelude and of its block, then passes the inside to a declaration reader, the
 * page reader or itself. The strict functions take a piece of text with its base offset, so that
 * errors point into the whole text, and share one CssParseCounters, which carries the limits
 * across nesting.
 */
#include "css_syntax/css_rules.h"

#include <algorithm>

#include "core/json_text.h"
#include "css_syntax/limits.h"

namespace quirewell::css_syntax {

namespace {

// Offsets in errors are 32-bit; a larger one is held at UINT32_MAX instead of wrapping to a small,
// misleading position.
CssError error_at(std::string message, std::size_t offset) {
    return CssError{std::move(message), static_cast<std::uint32_t>(std::min<std::size_t>(offset, UINT32_MAX))};
}

// The sum is formed in size_t and then capped, so a position near the 32-bit limit does not wrap
// round.
std::uint32_t add_offset(std::uint32_t base, std::size_t local) {
    const std::size_t sum = std::size_t(base) + local;
    return static_cast<std::uint32_t>(std::min<std::size_t>(sum, UINT32_MAX));
}

void raise_count(std::uint32_t& n) {
    if (n != UINT32_MAX) ++n;
}
// Stopping at zero makes a stray closing bracket harmless: in "a) {" the count stays 0, and the
// brace still ends the prelude.
void lower_count(std::uint32_t& n) {
    if (n > 0) --n;
}


// Bytes from 0x80 up are accepted singly, so a multi-byte character passes whole without being
// decoded.
bool is_at_name_byte(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

// Skips white space and comments from `p`; fails on an unclosed comment.
CssResult<std::size_t> skip_space_and_comments(std::string_view text, std::uint32_t base, std::size_t p) {
    while (p < text.size()) {
        if (is_css_space(text[p])) {
            ++p;
        } else if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t close = text.find("*/", p + 2);
            if (close == std::string_view::npos) return error_at("unterminated comment", add_offset(base, p));
            p = close + 2;
        } else {
            break;
        }
    }
    return p;
}

// The at-rule name starting at `p` (just after "@"): letters, digits, "_", "-", non-ASCII and escapes.
std::size_t scan_at_name(std::string_view text, std::size_t p) {
    while (p < text.size()) {
        if (text[p] == '\\') {
            // An escape is stepped over as a unit, so an escaped character that could not stand in
            // a name by itself does not end it.
            p = css_escape_end(text, p);
        } else if (is_at_name_byte(text[p])) {
            ++p;
        } else {
            break;
        }
    }
    return p;
}

// Raises the count first and compares afterwards, so exactly kMaxRulesPerRead rules are allowed
// and the next one fails. The error carries the position just after the rule that went over.
CssResult<void> count_rule(CssParseCounters& counters, std::uint32_t base, std::size_t resume) {
    raise_count(counters.rules);
    if (counters.rules > kMaxRulesPerRead) return error_at("rule limit exceeded", add_offset(base, resume));
    return {};
}

// A "page" block: its declarations, plus the margin-box and footnote at-rules written inside it, which a plain
// declaration reader would swallow as part of the next declaration.
CssResult<void> parse_page_block(std::string_view text, std::uint32_t base, CssParseCounters& counters,
                                 CssRule& page) {
    // Each turn of the loop handles one item of the block: a stray ";", an at-rule or a
    // declaration. The block "size: A4; @top-left { content: none } margin: 0" gives two
    // declarations in page.declarations and one nested rule in page.rules.
    std::size_t p = 0;
    while (true) {
        auto skipped = skip_space_and_comments(text, base, p);
        if (!skipped.ok()) return std::move(skipped).error();
        p = skipped.value();
        if (p >= text.size()) return {};
        if (text[p] == ';') {
            ++p;
            continue;
        }
        if (text[p] == '@') {
            const std::size_t name_end = scan_at_name(text, p + 1);
            auto end = find_prelude_end(text, base, name_end);
            if (!end.ok()) return std::move(end).error();
            // The text ended before a "{" or ";", so the unfinished at-rule is dropped and the
            // page keeps what was read before it.
            if (!end.value()) return {};
            const PreludeEnd found = *end.value();
            // An at-rule without a block leaves no record on the page; reading goes on after its
            // ";".
            if (found.character == ';') {
                p = found.position + 1;
                continue;
            }
            auto block = find_block_end(text, base, found.position);
            if (!block.ok()) return std::move(block).error();
            // A bare "@" without a name still has its block matched above, so that p can move past
            // it, but no rule is made from it.
            if (name_end > p + 1) {
                CssRule nested;
                nested.kind = CssRule::Kind::At;
                auto name = strip_css_comments(text.substr(p + 1, name_end - p - 1), add_offset(base, p + 1));
                if (!name.ok()) return std::move(name).error();
                nested.name = ascii_lower(name.value());
                auto prelude = strip_css_comments(text.substr(name_end, found.position - name_end),
                                                  add_offset(base, name_end));
                if (!prelude.ok()) return std::move(prelude).error();
                nested.prelude = std::move(prelude).value();
                nested.block_kind = AtRuleBlockKind::Declarations;
                // The base is the byte after the "{", because the inner text starts there. The
                // inner declarations count towards the same limit as those of the page itself.
                auto decls = parse_declaration_block(block.value().inner, add_offset(base, found.position + 1),
                                                     counters);
                if (!decls.ok()) return std::move(decls).error();
                nested.declarations = std::move(decls).value();
                auto counted = count_rule(counters, base, block.value().after);
                if (!counted.ok()) return counted;
                page.rules.push_back(std::move(nested));
            }
            p = block.value().after;
            continue;
        }
        // One declaration, up to the next top-level ";".
        const std::size_t start = p;
        BracketDepth depth;
        // The ";" is tested before the bracket is tracked, and only at top level, so one inside
        // "(...)" stays part of the value.
        const CssScanEnd end = scan_css_top_level(text, p, [&](std::size_t, char c) {
            if (c == ';' && depth.top_level()) return true;
            depth.track(c);
            return false;
        });
        p = end.position;
        if (end.open_comment) return error_at("unterminated comment", add_offset(base, p));
        if (end.in_string) return error_at("unterminated string", add_offset(base, text.size()));
        auto one = parse_one_declaration(text.substr(start, p - start), add_offset(base, start), page.declarations,
                                         counters);
        if (!one.ok()) return one;
        // Steps over the ";" that ended the declaration. A last declaration without one leaves p
        // at the end of the text, and the next turn returns.
        if (p < text.size()) ++p;
    }
}

}  // namespace

// The comparison is exact, so callers must pass the name already in lower case, as both readers
// below do through ascii_lower. A name in neither this list nor the next has its block kept as raw
// text.
bool at_rule_has_nested_rules(std::string_view n) {
    return n == "media" || n == "layer" || n == "scope" || n == "supports" || n == "container" ||
           n == "starting-style";
}

bool at_rule_has_declarations(std::string_view n) {
    return n == "page" || n == "property" || n == "font-face" || n == "counter-style" || n == "view-transition";
}

// Finds the first "{" or ";" that ends a rule's prelude, from `start` on. There are three
// outcomes: its position and character, an empty optional when the text ends first, or an error
// for an open comment or string. Callers must tell the empty case from an error, since it is not a
// failure.
CssResult<std::optional<PreludeEnd>> find_prelude_end(std::string_view text, std::uint32_t base, std::size_t start) {
    // Braces are not counted here: a top-level "{" ends the prelude and any other one is ignored.
    std::uint32_t parens = 0, brackets = 0;
    bool found = false;
    const CssScanEnd end = scan_css_top_level(text, start, [&](std::size_t, char c) {
        switch (c) {
            case '(': raise_count(parens); break;
            case ')': lower_count(parens); break;
            case '[': raise_count(brackets); break;
            case ']': lower_count(brackets); break;
            case '{': case ';':
                // Inside round or square brackets both characters belong to the prelude: "@import
                // url(a;b);" ends at its second semicolon.
                if (!parens && !brackets) {
                    found = true;
                    return true;
                }
                break;
            default: break;
        }
        return false;
    });
    if (found) return std::optional<PreludeEnd>(PreludeEnd{end.position, text[end.position]});
    if (end.open_comment) return error_at("unterminated comment", add_offset(base, end.position));
    if (end.in_string) return error_at("unterminated string", add_offset(base, text.size()));
    return std::optional<PreludeEnd>{};
}

// `open` is the position of the "{" itself. The result holds the text between the braces and the
// position from which reading goes on.
CssResult<BlockEnd> find_block_end(std::string_view text, std::uint32_t base, std::size_t open) {
    // Only braces nest here. The end of the text closes every block still open, as CSS reads it, so a sheet whose
    // last rule lacks its "}" keeps that rule; a text that ends inside a string or a comment is still refused
    // (an unterminated block, or comment), since what the open string swallowed cannot be told apart.
    std::uint32_t depth = 1;
    bool closed = false;
    // depth starts at 1 for the brace at `open`. In "{a{}b}" with open at 0 it rises to 2 and
    // falls back to 1, and the last brace closes: the inner text is "a{}b" and `after` is 6.
    const CssScanEnd end = scan_css_top_level(text, open + 1, [&](std::size_t, char c) {
        if (c == '{') {
            raise_count(depth);
        } else if (c == '}') {
            if (depth == 1) {
                closed = true;
                return true;
            }
            --depth;
        }
        return false;
    });
    if (closed) return BlockEnd{text.substr(open + 1, end.position - open - 1), end.position + 1};
    if (end.open_comment) return error_at("unterminated comment", add_offset(base, end.position));
    if (end.in_string) return error_at("unterminated block", add_offset(base, open));
    return BlockEnd{text.substr(open + 1), text.size()};
}

// Splits one piece at its first top-level colon and appends the result to `list`. A piece with no
// colon, no name or no value, or whose name starts with "@", is passed over without an error, so
// success does not mean that something was added. "margin : 0 !important" gives the name "margin",
// the value "0" and the flag set.
CssResult<void> parse_one_declaration(std::string_view piece, std::uint32_t base, std::vector<CssDeclaration>& list,
                                      CssParseCounters& counters) {
    BracketDepth depth;
    std::optional<std::size_t> colon;
    const CssScanEnd end = scan_css_top_level(piece, 0, [&](std::size_t p, char c) {
        if (c == ':' && depth.top_level()) {
            colon = p;
            return true;
        }
        depth.track(c);
        return false;
    });
    // The scan stops at the colon, so this catches a comment left open before it. One left open in
    // the value is found by strip_css_comments further down.
    if (end.open_comment) return error_at("unterminated comment", add_offset(base, end.position));
    if (!colon) return {};
    auto name = strip_css_comments(piece.substr(0, *colon), base);
    if (!name.ok()) return std::move(name).error();
    if (name.value().empty() || name.value()[0] == '@') return {};
    auto value = strip_css_comments(piece.substr(*colon + 1), add_offset(base, *colon + 1));
    if (!value.ok()) return std::move(value).error();
    auto [text, important] = split_important_flag(value.value());
    if (text.empty()) return {};
    // Counted only after the checks above, so skipped pieces do not use up the limit.
    raise_count(counters.declarations);
    if (counters.declarations > kMaxDeclarationsPerRead) return error_at("declaration limit exceeded", base);
    // Repeated properties are all kept, in source order; nothing here decides which one wins.
    list.push_back(CssDeclaration{std::move(name).value(), std::move(text), important});
    return {};
}

namespace {

// Whether a declaration-block piece is a custom property declaration, whose value may hold a {} block.
bool is_custom_property_piece(std::string_view piece) {
    std::size_t p = 0;
    while (p < piece.size() && is_css_space(piece[p])) ++p;
    // p is at most the length of the piece, so substr cannot throw; a blank piece gives an empty
    // text and the answer no.
    return piece.substr(p, 2) == "--";
}

// Records where a skipped rule begins, moved past leading white space to its first character. The
// list is optional: with a null pointer nothing is recorded.
void note_nested_rule(CssParseCounters& counters, std::string_view text, std::uint32_t base, std::size_t start) {
    while (start < text.size() && is_css_space(text[start])) ++start;
    if (counters.nested_rules_skipped != nullptr) counters.nested_rules_skipped->push_back(add_offset(base, start));
}

}  // namespace

// Cuts a block into declarations in one pass and leaves out rules nested in it, noting their
// offsets. For "color: red; a { x: y } margin: 0" the list holds color and margin, and offset 12,
// where the "a" stands, is noted. A nested rule is no error, so the surrounding rule keeps its
// other declarations.
CssResult<std::vector<CssDeclaration>> parse_declaration_block(std::string_view text, std::uint32_t base,
                                                              CssParseCounters& counters) {
    std::vector<CssDeclaration> list;
    BracketDepth depth;
    std::size_t piece_start = 0;
    bool in_nested_rule = false;  // inside the block of a rule nested in this one
    std::optional<CssError> failed;
    const CssScanEnd end = scan_css_top_level(text, 0, [&](std::size_t p, char c) {
        if (in_nested_rule) {
            // The bracket is tracked before the test, so that the "}" matching the rule's own "{"
            // has already brought the depth back to top level. Deeper braces leave it above that.
            depth.track(c);
            if (c == '}' && depth.top_level()) {  // the nested rule ends: skipped whole
                note_nested_rule(counters, text, base, piece_start);
                in_nested_rule = false;
                piece_start = p + 1;
            }
            return false;
        }
        // A top-level "{" means that the piece so far was a selector, even one with a colon such
        // as "a:hover". Custom properties are the exception: in "--x: {a;b}" the brace is merely
        // tracked, and the ";" inside it does not split the value.
        if (c == '{' && depth.top_level() && !is_custom_property_piece(text.substr(piece_start, p - piece_start))) {
            in_nested_rule = true;
            depth.track(c);
            return false;
        }
        if (c == ';' && depth.top_level()) {
            auto one = parse_one_declaration(text.substr(piece_start, p - piece_start), add_offset(base, piece_start),
                                             list, counters);
            if (!one.ok()) {
                // The callback can only answer whether to stop, so the error is kept aside and
                // returned once the scan has ended.
                failed = std::move(one).error();
                return true;
            }
            piece_start = p + 1;
        }
        depth.track(c);
        return false;
    });
    if (failed) return std::move(*failed);
    if (end.open_comment) return error_at("unterminated comment", add_offset(base, end.position));
    if (in_nested_rule) {  // a nested rule left open runs to the end of the block
        note_nested_rule(counters, text, base, piece_start);
        if (end.in_string) return error_at("unterminated string", add_offset(base, text.size()));
        return list;
    }
    // The last piece is read before the string check, so an error inside it is the one reported.
    auto last = parse_one_declaration(text.substr(std::min(piece_start, text.size())), add_offset(base, piece_start),
                                      list, counters);
    if (!last.ok()) return std::move(last).error();
    if (end.in_string) return error_at("unterminated string", add_offset(base, text.size()));
    return list;
}

// Reads rules one after another until the text ends, and returns the first error in place of the
// whole list. Each turn sets `resume` to where the next rule starts and, unless the construct is
// to be dropped, fills `rule`. For "@media print { p { color: red } }" it calls itself on the
// block, and the counter ends at 2 rules.
CssResult<std::vector<CssRule>> parse_stylesheet_rules(std::string_view text, std::uint32_t base, std::uint32_t depth,
                                                       CssParseCounters& counters) {
    // Checked on entry because each nested block costs one recursive call; this bounds the stack
    // depth.
    if (depth > kMaxRuleNestingDepth) return error_at("at-rule nesting limit exceeded", base);
    std::vector<CssRule> rules;
    std::size_t p = 0;
    while (true) {
        auto skipped = skip_space_and_comments(text, base, p);
        if (!skipped.ok()) return std::move(skipped).error();
        p = skipped.value();
        if (p >= text.size()) return rules;
        const std::size_t start = p;
        if (text[p] == '}') return error_at("unexpected closing brace", add_offset(base, p));
        std::optional<CssRule> rule;
        // Starts out equal to `start`, so a branch that failed to move it would be caught by the
        // progress check below instead of looping for ever.
        std::size_t resume = start;
        if (text[p] != '@') {
            auto end = find_prelude_end(text, base, start);
            if (!end.ok()) return std::move(end).error();
            if (!end.value()) {
                // Text with neither a block nor a ";" cannot form a rule, so the rest is dropped
                // without an error.
                resume = text.size();
            } else if (end.value()->character == ';') {
                resume = end.value()->position + 1;
            } else {
                const std::size_t brace = end.value()->position;
                auto selector = strip_css_comments(text.substr(start, brace - start), add_offset(base, start));
                if (!selector.ok()) return std::move(selector).error();
                auto block = find_block_end(text, base, brace);
                if (!block.ok()) return std::move(block).error();
                resume = block.value().after;
                // A block with an empty selector makes no rule and its declarations are not read,
                // yet `resume` has already moved past it.
                if (!selector.value().empty()) {
                    auto decls = parse_declaration_block(block.value().inner, add_offset(base, brace + 1), counters);
                    if (!decls.ok()) return std::move(decls).error();
                    CssRule style;
                    style.selector_text = std::move(selector).value();
                    style.declarations = std::move(decls).value();
                    rule = std::move(style);
                }
            }
        } else {
            const std::size_t name_end = scan_at_name(text, p + 1);
            // An "@" with no name is skipped together with its statement or block, and is not
            // counted as a rule.
            if (name_end == p + 1) {
                auto end = find_prelude_end(text, base, p + 1);
                if (!end.ok()) return std::move(end).error();
                if (!end.value()) {
                    resume = text.size();
                } else if (end.value()->character == ';') {
                    resume = end.value()->position + 1;
                } else {
                    auto block = find_block_end(text, base, end.value()->position);
                    if (!block.ok()) return std::move(block).error();
                    resume = block.value().after;
                }
            } else {
                CssRule at;
                at.kind = CssRule::Kind::At;
                auto name = strip_css_comments(text.substr(p + 1, name_end - p - 1), add_offset(base, p + 1));
                if (!name.ok()) return std::move(name).error();
                at.name = ascii_lower(name.value());
                auto end = find_prelude_end(text, base, name_end);
                if (!end.ok()) return std::move(end).error();
                // The default serves an at-rule cut off by the end of the text: its prelude then
                // runs to that end. With a ";" or "{" the prelude stops just before that
                // character.
                std::size_t prelude_end = text.size();
                std::optional<BlockEnd> block;
                std::size_t brace = 0;
                if (!end.value()) {
                    resume = text.size();
                } else if (end.value()->character == ';') {
                    prelude_end = end.value()->position;
                    resume = prelude_end + 1;
                } else {
                    brace = prelude_end = end.value()->position;
                    auto found = find_block_end(text, base, brace);
                    if (!found.ok()) return std::move(found).error();
                    block = found.value();
                    resume = found.value().after;
                }
                auto prelude = strip_css_comments(text.substr(name_end, prelude_end - name_end),
                                                  add_offset(base, name_end));
                if (!prelude.ok()) return std::move(prelude).error();
                at.prelude = std::move(prelude).value();
                // `block` stays empty for statements such as "@import", which keep only their name
                // and prelude.
                if (block) {
                    const std::uint32_t inner_base = add_offset(base, brace + 1);
                    if (at_rule_has_nested_rules(at.name)) {
                        at.block_kind = AtRuleBlockKind::Rules;
                        auto nested = parse_stylesheet_rules(block->inner, inner_base, depth + 1, counters);
                        if (!nested.ok()) return std::move(nested).error();
                        at.rules = std::move(nested).value();
                    } else if (at.name == "page") {
                        at.block_kind = AtRuleBlockKind::Declarations;
                        auto read = parse_page_block(block->inner, inner_base, counters, at);
                        if (!read.ok()) return std::move(read).error();
                    } else if (at_rule_has_declarations(at.name)) {
                        at.block_kind = AtRuleBlockKind::Declarations;
                        auto decls = parse_declaration_block(block->inner, inner_base, counters);
                        if (!decls.ok()) return std::move(decls).error();
                        at.declarations = std::move(decls).value();
                    } else {
                        // The contents of an at-rule in neither list, such as "@keyframes", are
                        // kept as text without comments, for a later reader to interpret.
                        at.block_kind = AtRuleBlockKind::Raw;
                        auto raw = strip_css_comments(block->inner, base);
                        if (!raw.ok()) return std::move(raw).error();
                        at.raw = std::move(raw).value();
                    }
                }
                rule = std::move(at);
            }
        }
        if (resume <= start) return error_at("parser made no forward progress", add_offset(base, start));
        if (rule) {
            // The rules inside a block were counted during the recursive call, so an at-rule is
            // counted after its contents.
            auto counted = count_rule(counters, base, resume);
            if (!counted.ok()) return std::move(counted).error();
            rules.push_back(std::move(*rule));
        }
        p = resume;
    }
}

namespace {

// Where the rule starting at `start` ends, read the way CSS error recovery reads it: a string also ends at a raw
// line break, and a block or comment left open runs to the end of the text.
struct RecoveryExtent {
    // One past the last byte of the rule, so the next rule can be looked for from here.
    std::size_t end = 0;
    std::optional<std::size_t> open;  // the "{" of the rule's block
    bool closed = false;              // the block's "}" was found (it is the byte before `end`)
};

// Works on raw characters and cannot fail, which lets it mark off rules that the strict scanners
// refuse. The rule ends at a top-level ";", at the "}" matching its first block brace, or at the
// end of the text.
RecoveryExtent recovery_rule_extent(std::string_view text, std::size_t start) {
    RecoveryExtent extent;
    std::uint32_t parens = 0, brackets = 0, braces = 0;
    char quote = 0;
    std::size_t p = start;
    while (p < text.size()) {
        const char c = text[p];
        // Tested before the quote state, so that an escaped quote inside a string does not close
        // it.
        if (c == '\\') {
            p = css_escape_end(text, p);
            continue;
        }
        if (quote) {
            if (c == quote || c == '\n' || c == '\r' || c == '\f') quote = 0;
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t close = text.find("*/", p + 2);
            if (close == std::string_view::npos) break;
            p = close + 2;
            continue;
        }
        switch (c) {
            case '"': case '\'': quote = c; break;
            case '(': raise_count(parens); break;
            case ')': lower_count(parens); break;
            case '[': raise_count(brackets); break;
            case ']': lower_count(brackets); break;
            case '{':
                // A brace inside open brackets does not start the block. Once the block is open,
                // brackets no longer matter: in "a{b(}" the "}" still closes the rule, so a
                // forgotten ")" costs no more than this one.
                if (braces == 0 && (parens || brackets)) break;
                if (braces == 0) extent.open = p;
                raise_count(braces);
                break;
            case '}':
                if (braces > 0) {
                    --braces;
                    if (braces == 0) {
                        extent.end = p + 1;
                        extent.closed = true;
                        return extent;
                    }
                }
                break;
            case ';':
                if (!braces && !parens && !brackets) {
                    extent.end = p + 1;
                    return extent;
                }
                break;
            default: break;
        }
        ++p;
    }
    // Reached when nothing closed the rule. `open` may still be set, so the caller can read into
    // an unfinished block.
    extent.end = text.size();
    return extent;
}

// Recognises limit errors by their wording, so the texts given to error_at in count_rule and
// parse_one_declaration must stay the same as here. The last test compares only the beginning,
// because a number follows it.
bool is_limit_error(const CssError& e) {
    return e.message == "rule limit exceeded" || e.message == "declaration limit exceeded" ||
           e.message.rfind("input exceeds", 0) == 0;
}

}  // namespace

namespace {

// The state shared by all levels of one recovering read. It holds the sink by reference, so the
// sink must outlive it, and `stopped` ends the loops of every level once a limit is reached.
struct Recovery {
    const CssErrorSink& sink;
    CssParseCounters counters{};
    std::size_t reported = 0;
    bool stopped = false;
    // counters.nested_rules_skipped points at this vector, so moving or copying the object after
    // that pointer is set would leave the new one writing to the old list.
    std::vector<std::uint32_t> nested_rules_skipped{};

    void report(const CssError& e) {
        ++reported;
        if (sink) sink(e);
    }
    // The records of the nested rules skipped since `from` (not errors: they do not count as reported).
    void note_nested_rules(std::size_t from) {
        for (std::size_t i = from; i < nested_rules_skipped.size(); ++i) {
            if (sink) sink(CssError{std::string(kNestedRuleSkipped), nested_rules_skipped[i]});
        }
    }
};

// Reads the rules of text[from, text.size()) one at a time, each delimited the forgiving way and read on its own,
// so a broken rule costs only itself. A broken block rule (@media, @supports, ...) is recovered inside its block.
std::vector<CssRule> recover_rules(std::string_view text, std::size_t from, std::uint32_t depth, Recovery& r) {
    std::vector<CssRule> rules;
    std::size_t p = from;
    while (p < text.size() && !r.stopped) {
        if (is_css_space(text[p])) {
            ++p;
            continue;
        }
        if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            const std::size_t close = text.find("*/", p + 2);
            if (close == std::string_view::npos) {
                r.report(error_at("unterminated comment", p));
                break;
            }
            p = close + 2;
            continue;
        }
        if (text[p] == '}') {
            r.report(error_at("unexpected closing brace", p));
            ++p;
            continue;
        }
        const RecoveryExtent extent = recovery_rule_extent(text, p);
        // Guarantees a step of at least one byte, which the loop relies on to end.
        const std::size_t end = std::max(extent.end, p + 1);
        // A block at-rule whose block holds rules (@media, @supports, ...) is read level by level: its prelude here,
        // its rules by this same reader, each once. Reading it strictly first and recovering inside only after
        // a failure would read every nested level again for each level above it.
        std::optional<CssRule> nested;
        // At the depth limit the rule goes to the strict reader instead, whose own recursive call
        // then reports the nesting error.
        if (text[p] == '@' && extent.open && depth < kMaxRuleNestingDepth) {
            const std::size_t name_end = scan_at_name(text, p + 1);
            auto name = strip_css_comments(text.substr(p + 1, name_end - p - 1), static_cast<std::uint32_t>(p + 1));
            // The position test also keeps the length computed for the prelude from wrapping below
            // zero.
            if (name.ok() && name_end <= *extent.open && at_rule_has_nested_rules(ascii_lower(name.value()))) {
                auto prelude = strip_css_comments(text.substr(name_end, *extent.open - name_end),
                                                  static_cast<std::uint32_t>(name_end));
                if (prelude.ok()) {
                    // The closing "}" is left out, since the inner reading would report it as
                    // unexpected.
                    const std::size_t inner_end = extent.closed ? end - 1 : end;
                    CssRule at;
                    at.kind = CssRule::Kind::At;
                    at.name = ascii_lower(name.value());
                    at.prelude = std::move(prelude).value();
                    at.block_kind = AtRuleBlockKind::Rules;
                    // Passes the text from its very beginning and moves only the start, so
                    // positions inside the block are already offsets into the whole text and no
                    // base has to be carried along.
                    at.rules = recover_rules(text.substr(0, inner_end), *extent.open + 1, depth + 1, r);
                    nested = std::move(at);
                }
            }
        }
        // A block whose "}" is missing ends with the text, as the strict reader reads it: nothing to report
        // unless something inside it was broken, which the nested reading reported.
        if (!nested) {
            // Taken before the strict attempt, so that a rule that fails can give back what it
            // added to the counts.
            const CssParseCounters before = r.counters;
            const std::size_t skipped_before = r.nested_rules_skipped.size();
            auto one =
                parse_stylesheet_rules(text.substr(p, end - p), static_cast<std::uint32_t>(p), depth, r.counters);
            if (one.ok()) {
                r.note_nested_rules(skipped_before);
                for (auto& rule : one.value()) rules.push_back(std::move(rule));
                p = end;
                continue;
            }
            // Restoring the counters does not shorten this list, as they hold only a pointer to
            // it, so it is cut back separately. Otherwise skipped rules inside a dropped rule
            // would be announced later.
            r.nested_rules_skipped.resize(skipped_before);
            // A used-up limit would fail the following rules too, so reading stops here after one
            // report instead of repeating it for each of them.
            if (is_limit_error(one.error())) {
                r.report(one.error());
                r.stopped = true;
                break;
            }
            r.counters = before;
            r.report(one.error());
            p = end;
            continue;
        }
        // If a limit was reached inside the block, the enclosing rule is not added either.
        if (!r.stopped) {
            auto counted = count_rule(r.counters, 0, end);
            if (!counted.ok()) {
                r.report(counted.error());
                r.stopped = true;
                break;
            }
            rules.push_back(std::move(*nested));
        }
        p = end;
    }
    return rules;
}

}  // namespace

// Does not fail: errors go to `sink`, and the result holds the rules that could be read. Text over
// the size limit gives one error and an empty list.
std::vector<CssRule> parse_stylesheet_recovering(std::string_view text, const CssErrorSink& sink) {
    Recovery recovery{sink};
    recovery.counters.nested_rules_skipped = &recovery.nested_rules_skipped;
    if (text.size() > kMaxCssTextBytes) {
        recovery.report(error_at("input exceeds " + std::to_string(kMaxCssTextBytes) + " bytes", kMaxCssTextBytes));
        return {};
    }
    {
        // The strict attempt has counters of its own, so a failure leaves those of the recovery at
        // zero and the second reading does not count the same rules twice.
        CssParseCounters counters;
        counters.nested_rules_skipped = &recovery.nested_rules_skipped;
        auto whole = parse_stylesheet_rules(text, 0, 0, counters);
        if (whole.ok()) {
            recovery.note_nested_rules(0);
            return std::move(whole).value();
        }
        // The second reading finds the same nested rules again, so keeping the notes of the first
        // would announce them twice. The error of the first attempt is not reported here for the
        // same reason.
        recovery.nested_rules_skipped.clear();
    }
    return recover_rules(text, 0, 0, recovery);
}

std::string json_escape(std::string_view text) { return core::json_escape(text); }

// Formats an error as one JSON object. Only the message is escaped, since the type is fixed text
// and the offset is made of digits.
std::string css_error_record(const CssError& error) {
    return "{\"type\":\"css.parse_error\",\"message\":\"" + json_escape(error.message) +
           "\",\"offset\":" + std::to_string(error.offset) + "}";
}

}  // namespace quirewell::css_syntax
