/*
 * Turns CSS selector text into compound and complex selector structures and computes their
 * specificity. A complex selector is cut at combinators and white space into compounds; a compound
 * is split into names, attribute tests and pseudo segments, and functional pseudo-classes send
 * their arguments back into the same parsers. A depth counter travels down that recursion and
 * stops nested arguments at kMaxSelectorNesting. Failure is an empty optional: argument lists drop
 * such an entry, while a failed compound fails its complex selector. The specificity functions
 * walk the finished structures along the same nesting, and no state is kept between calls.
 */
#include "style/selector.h"

#include <algorithm>
#include <limits>

#include "css_syntax/css_scan.h"
#include "style/limits.h"

namespace quirewell::style {

using css_syntax::ascii_iequals;
using css_syntax::ascii_istarts_with;
using css_syntax::ascii_lower;
using css_syntax::decode_utf8;
using css_syntax::is_ascii_digit;
using css_syntax::is_unicode_space;
using css_syntax::trim_unicode;

// Tests a range of enumerator values, so the answer depends on the declaration order of
// ComponentKind: a kind moved into or out of the span from FirstChild to NthLastOfType changes the
// result.
bool is_positional_kind(ComponentKind kind) {
    const auto k = static_cast<unsigned>(kind);
    return k >= static_cast<unsigned>(ComponentKind::FirstChild) &&
           k <= static_cast<unsigned>(ComponentKind::NthLastOfType);
}

namespace {

// Declared ahead because the parsers call each other in a circle: a complex selector parses
// compounds, a compound parses its pseudo segments, and their arguments are complex selectors or
// compounds again.
std::optional<CompoundSelector> parse_compound_at(std::string_view text, std::uint32_t depth);
std::optional<ComplexSelector> parse_complex_at(std::string_view text, std::uint32_t depth);

SelectorComponent component(ComponentKind kind) {
    SelectorComponent c;
    c.kind = kind;
    return c;
}

// A signed decimal integer (optional sign, digits only) within the signed 32-bit range.
std::optional<std::int32_t> parse_signed_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is one above the 32-bit maximum, so 2147483648 survives until the sign is
        // applied: "-2147483648" is accepted and "2147483648" fails the range test below. Stopping
        // inside the loop also keeps the 64-bit value from overflowing on long digit runs.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// An unsigned integer (optional "+", digits) up to 4294967295.
std::optional<std::uint32_t> parse_unsigned_index(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so the 64-bit accumulator stays far from overflow however long
        // the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads the text between the brackets. The scan looks for the first operator outside quotes, then
// splits there: `lang|="EN" i` gives the name lang, DashMatch, the value EN and the
// case-insensitive flag. The name is lowercased, the value keeps its case.
std::optional<AttributeSelector> parse_attribute(std::string_view raw) {
    const std::string_view text = trim_unicode(raw);
    static constexpr std::pair<std::string_view, AttributeOperator> kOperators[] = {
        {"~=", AttributeOperator::Includes}, {"|=", AttributeOperator::DashMatch}, {"^=", AttributeOperator::Prefix},
        {"$=", AttributeOperator::Suffix},   {"*=", AttributeOperator::Substring}, {"=", AttributeOperator::Equals},
    };
    std::optional<std::size_t> at;
    AttributeOperator op = AttributeOperator::Exists;
    std::size_t op_len = 0;
    char quote = 0;
    for (std::size_t p = 0; p < text.size() && !at; ++p) {
        const char c = text[p];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        for (auto [spelling, kind] : kOperators) {
            if (text.substr(p, spelling.size()) == spelling) {
                at = p;
                op = kind;
                op_len = spelling.size();
                break;
            }
        }
    }
    AttributeSelector selector;
    // Without an operator the whole text is the name and `op` keeps its default; blank brackets
    // give nothing.
    if (!at) {
        selector.name = ascii_lower(text);
        if (selector.name.empty()) return std::nullopt;
        return selector;
    }
    selector.name = ascii_lower(trim_unicode(text.substr(0, *at)));
    if (selector.name.empty()) return std::nullopt;
    selector.op = op;
    const std::string_view value = trim_unicode(text.substr(*at + op_len));
    if (value.empty()) return selector;
    if (value[0] == '"' || value[0] == '\'') {
        const std::size_t close = value.find(value[0], 1);
        if (close == std::string_view::npos) return selector;
        selector.value = std::string(value.substr(1, close - 1));
        // Whatever follows the closing quote is compared as one flag, with or without a space
        // before it. Text other than "i" or "I" leaves the match case-sensitive.
        const std::string_view flag = trim_unicode(value.substr(close + 1));
        selector.case_insensitive = flag == "i" || flag == "I";
        return selector;
    }
    // Unquoted: the first word is the value, a second word "i" the flag.
    const std::vector<std::string_view> words = css_syntax::split_unicode_words(value);
    selector.value = std::string(words[0]);  // the value is trimmed and not empty, so it holds a word
    const std::string_view flag = words.size() > 1 ? words[1] : std::string_view();
    selector.case_insensitive = flag == "i" || flag == "I";
    return selector;
}

// The argument of :not(), :is() and :where(): a forgiving list of complex selectors ("p:not(.a > p)" tests the
// whole ".a > p" against the element, with its ancestors and siblings).
std::optional<std::vector<ComplexSelector>> selector_list_argument(std::string_view segment, std::string_view name,
                                                                   std::uint32_t depth) {
    // The length test comes first because the later ones index the byte after the name and the
    // last byte. Requiring "(" right after the name keeps a longer name with the same beginning
    // from matching.
    if (segment.size() <= name.size() + 1 || segment.back() != ')' || !ascii_istarts_with(segment, name) ||
        segment[name.size()] != '(')
        return std::nullopt;
    // For "not(.a)" with a three-letter name this takes 7 - 3 - 2 = 2 bytes from offset 4, which
    // is ".a".
    const std::string_view inner = trim_unicode(segment.substr(name.size() + 1, segment.size() - name.size() - 2));
    auto pieces = css_syntax::split_css_top_level(inner, ',');
    if (!pieces.ok()) return std::nullopt;
    std::vector<ComplexSelector> list;
    for (const auto& piece : pieces.value())
        if (auto c = parse_complex_at(trim_unicode(piece), depth + 1)) list.push_back(std::move(*c));
    // With no usable entry left the caller sees no match at all, and the segment ends up as
    // Unsupported in pseudo_component.
    if (list.empty()) return std::nullopt;
    return list;
}

// Reads one entry of a :has() argument. "> img" gives Child and the compound img; without a
// leading sign the combinator keeps the default of RelativeSelector. An entry whose compound does
// not parse gives nothing and is left out of the list.
std::optional<RelativeSelector> relative_selector(std::string_view raw, std::uint32_t depth) {
    std::string_view text = trim_unicode(raw);
    RelativeSelector rel;
    if (!text.empty() && (text[0] == '>' || text[0] == '+' || text[0] == '~')) {
        rel.combinator = text[0] == '>' ? Combinator::Child
                         : text[0] == '+' ? Combinator::NextSibling
                                          : Combinator::SubsequentSibling;
        text = trim_unicode(text.substr(1));
    }
    auto compound = parse_compound_at(text, depth + 1);
    if (!compound) return std::nullopt;
    rel.compound = std::move(*compound);
    return rel;
}

// The argument of an nth pseudo-class: the text after its prefix with one closing parenthesis removed.
std::string_view nth_argument(std::string_view segment, std::size_t prefix_len) {
    std::string_view arg = segment.substr(prefix_len);
    if (!arg.empty() && arg.back() == ')') arg.remove_suffix(1);
    return trim_unicode(arg);
}

enum class NthFamily { Child, OfType };

// even / odd / index / An+B for nth-child and nth-of-type; nothing drops the pseudo-class.
std::optional<SelectorComponent> nth_simple(std::string_view arg, NthFamily family) {
    // Tries the narrow forms first, so common arguments get a dedicated kind: "odd" needs no
    // numbers, "3" becomes an index, and "2n+1" becomes the pair (2, 1).
    const bool child = family == NthFamily::Child;
    if (arg.size() == 4 && ascii_iequals(arg, "even"))
        return component(child ? ComponentKind::NthChildEven : ComponentKind::NthOfTypeEven);
    if (arg.size() == 3 && ascii_iequals(arg, "odd"))
        return component(child ? ComponentKind::NthChildOdd : ComponentKind::NthOfTypeOdd);
    // Zero is no index, so "0" goes on to the An+B reader and is stored as (0, 0). Negative
    // numbers take that route as well, since the index reader accepts no minus sign.
    if (auto index = parse_unsigned_index(arg); index && *index != 0) {
        auto c = component(child ? ComponentKind::NthChildIndex : ComponentKind::NthOfTypeIndex);
        c.index = *index;
        return c;
    }
    if (auto ab = parse_an_plus_b(arg)) {
        auto c = component(child ? ComponentKind::NthChild : ComponentKind::NthOfType);
        c.a = ab->first;
        c.b = ab->second;
        return c;
    }
    return std::nullopt;
}

// The counterpart of nth_simple for the families counted from the end: keywords and plain numbers
// are turned into a pair as well, so "odd" is stored as (2, 1) and "3" as (0, 3).
std::optional<SelectorComponent> nth_pair(std::string_view arg, ComponentKind kind) {
    auto ab = parse_nth_argument(arg);
    if (!ab) return std::nullopt;
    auto c = component(kind);
    c.a = ab->first;
    c.b = ab->second;
    return c;
}

// Outcome of one pseudo segment: a component, or nothing when the pseudo-class is dropped.
std::optional<SelectorComponent> pseudo_component(std::string_view segment, std::uint32_t depth) {
    // Bounds the recursion. At the limit the list arguments and :has() are not parsed and the
    // segment falls through to Unsupported; an nth-child argument with an "of" part no longer
    // reads as An+B, so that pseudo-class is dropped.
    const bool nested_ok = depth < kMaxSelectorNesting;
    if (nested_ok) {
        static constexpr std::pair<std::string_view, ComponentKind> kLists[] = {
            {"not", ComponentKind::Not}, {"is", ComponentKind::Is}, {"where", ComponentKind::Where}};
        for (auto [name, kind] : kLists) {
            if (auto list = selector_list_argument(segment, name, depth)) {
                auto c = component(kind);
                c.selectors = std::move(*list);
                return c;
            }
        }
        if (auto arg = functional_pseudo_argument(segment, "has")) {
            auto pieces = css_syntax::split_css_top_level(*arg, ',');
            if (pieces.ok()) {
                std::vector<RelativeSelector> rel;
                for (const auto& piece : pieces.value())
                    if (auto r = relative_selector(piece, depth)) rel.push_back(std::move(*r));
                // If no entry parsed, control leaves the block, and since no later test accepts
                // "has(" the result is Unsupported.
                if (!rel.empty()) {
                    auto c = component(ComponentKind::Has);
                    c.relative = std::move(rel);
                    return c;
                }
            }
        }
    }
    const std::string lower = ascii_lower(segment);
    if (lower == "defined") return component(ComponentKind::Defined);
    if (lower == "empty") return component(ComponentKind::Empty);
    if (lower == "scope") return component(ComponentKind::Scope);
    if (lower == "root") return component(ComponentKind::Root);
    if (auto arg = functional_pseudo_argument(segment, "dir")) {
        const std::string dir = ascii_lower(*arg);
        // Any other direction is kept as an Unsupported component instead of being dropped, so the
        // compound still records that a condition was written.
        if (dir == "ltr" || dir == "rtl") {
            auto c = component(ComponentKind::Dir);
            c.text = dir;
            return c;
        }
        return component(ComponentKind::Unsupported);
    }
    if (auto arg = functional_pseudo_argument(segment, "lang")) {
        // Outer double quotes are stripped first, then single ones, and the range is lowercased:
        // `lang("EN-us")` stores en-us. An argument made of nothing but quotes is Unsupported.
        std::string_view range = *arg;
        while (!range.empty() && range.front() == '"') range.remove_prefix(1);
        while (!range.empty() && range.back() == '"') range.remove_suffix(1);
        while (!range.empty() && range.front() == '\'') range.remove_prefix(1);
        while (!range.empty() && range.back() == '\'') range.remove_suffix(1);
        if (range.empty()) return component(ComponentKind::Unsupported);
        auto c = component(ComponentKind::Lang);
        c.text = ascii_lower(range);
        return c;
    }
    // Pseudo-elements share this table with pseudo-classes, because the split at ":" has already
    // removed the difference between one and two colons.
    static constexpr std::pair<std::string_view, ComponentKind> kPlain[] = {
        {"hover", ComponentKind::Hover},
        {"after", ComponentKind::After},
        {"before", ComponentKind::Before},
        {"marker", ComponentKind::Marker},
        {"last-child", ComponentKind::LastChild},
        {"only-child", ComponentKind::OnlyChild},
        {"first-line", ComponentKind::FirstLine},
        {"first-child", ComponentKind::FirstChild},
        {"last-of-type", ComponentKind::LastOfType},
        {"only-of-type", ComponentKind::OnlyOfType},
        {"first-letter", ComponentKind::FirstLetter},
        {"first-of-type", ComponentKind::FirstOfType},
        {"footnote-call", ComponentKind::FootnoteCall},
        {"footnote-marker", ComponentKind::FootnoteMarker},
    };
    for (auto [name, kind] : kPlain)
        if (lower == name) return component(kind);
    // The shortest prefix tested below, "nth-child(", is ten characters long, so a shorter segment
    // cannot belong to the nth family.
    if (segment.size() < 10) return component(ComponentKind::Unsupported);

    // The nth family; prefixes compare without regard to ASCII case, as CSS requires.
    if (lower.starts_with("nth-child(")) {
        const std::string_view arg = nth_argument(segment, 10);
        if (nested_ok) {
            // "2n+1 of .a, .b" splits into the formula (2, 1) and a list of two compounds. Once an
            // "of" part is found, a bad formula or an empty list drops the pseudo-class; it does
            // not fall back to the formula alone.
            if (auto parts = split_of_selector(arg)) {
                auto ab = parse_nth_argument(parts->first);
                auto pieces = css_syntax::split_css_top_level(parts->second, ',');
                if (ab && pieces.ok()) {
                    std::vector<CompoundSelector> list;
                    for (const auto& piece : pieces.value())
                        if (auto c = parse_compound_at(trim_unicode(piece), depth + 1)) list.push_back(std::move(*c));
                    if (!list.empty()) {
                        auto c = component(ComponentKind::NthChildOf);
                        c.a = ab->first;
                        c.b = ab->second;
                        c.list = std::move(list);
                        return c;
                    }
                }
                return std::nullopt;
            }
        }
        return nth_simple(arg, NthFamily::Child);
    }
    // The numbers passed to nth_argument are the lengths of the prefixes with their opening
    // parenthesis, and must change together with the strings beside them.
    if (lower.starts_with("nth-last-child(")) return nth_pair(nth_argument(segment, 15), ComponentKind::NthLastChild);
    if (lower.starts_with("nth-of-type(")) return nth_simple(nth_argument(segment, 12), NthFamily::OfType);
    if (lower.starts_with("nth-last-of-type("))
        return nth_pair(nth_argument(segment, 17), ComponentKind::NthLastOfType);
    return component(ComponentKind::Unsupported);
}

// Works in stages: split at colons, move simple selectors that trail a pseudo-class back to the
// base, separate attribute texts from names, read the names, then parse pseudo segments and
// attributes. For "li:first-child.active" the base becomes "li.active" and the one pseudo segment
// is "first-child". `depth` is handed to the pseudo segments unchanged; their arguments raise it.
std::optional<CompoundSelector> parse_compound_at(std::string_view raw, std::uint32_t depth) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;

    // Split at ":" outside parentheses, attribute brackets and the quotes inside either, so a colon inside an
    // attribute value or a function argument stays where it belongs.
    std::vector<std::string_view> parts;
    {
        // Closing signs lower these unsigned counters when they are above zero, so a stray ")" or
        // "]" cannot wrap them and hide the colons that follow.
        std::uint32_t parens = 0, brackets = 0;
        char quote = 0;
        std::size_t start = 0;
        for (std::size_t p = 0; p < text.size(); ++p) {
            const char c = text[p];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\\') {
                // An escaped character is part of a name (".print\:hidden"), never a separator.
                p = css_syntax::css_escape_end(text, p) - 1;
                continue;
            }
            if ((c == '"' || c == '\'') && (parens || brackets)) quote = c;
            else if (c == '(') ++parens;
            else if (c == ')') { if (parens) --parens; }
            else if (c == '[') ++brackets;
            else if (c == ']') { if (brackets) --brackets; }
            else if (c == ':' && !parens && !brackets) {
                parts.push_back(text.substr(start, p - start));
                start = p + 1;
            }
        }
        parts.push_back(text.substr(start));
    }
    // A pseudo-class may be followed by more simple selectors ("li:first-child.active", ":hover[title]"): the
    // segment ends at the first ".", "#" or "[" outside its parentheses, and the rest joins the base.
    std::string base_text(parts[0]);
    // Starts at 1 because the part before the first colon is the base itself; it is empty for a
    // selector such as ":hover".
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::uint32_t parens = 0;
        char quote = 0;
        for (std::size_t p = 0; p < parts[i].size(); ++p) {
            const char c = parts[i][p];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\\') {
                // The end is one past the escape; stepping back by one makes up for the loop's own
                // increment.
                p = css_syntax::css_escape_end(parts[i], p) - 1;
            } else if ((c == '"' || c == '\'') && parens) {
                quote = c;
            } else if (c == '(') {
                ++parens;
            } else if (c == ')') {
                if (parens) --parens;
            } else if (!parens && (c == '.' || c == '#' || c == '[')) {
                // The tail is copied before the segment is cut, since shortening it first would
                // lose the text. The break follows because everything after this point now belongs
                // to the base.
                base_text.append(parts[i].substr(p));
                parts[i] = parts[i].substr(0, p);
                break;
            }
        }
    }
    // The view is taken after the last append, which may move the string's storage. The attribute
    // texts collected below point into it too, so `base_text` must stay unchanged until they are
    // parsed at the end.
    const std::string_view base = base_text;

    CompoundSelector out;
    // Attribute texts first; everything outside brackets is the name text.
    std::string rest;
    std::vector<std::string_view> attribute_texts;
    for (std::size_t p = 0; p < base.size();) {
        // The escape is copied with its backslash, so an escaped "[" does not open an attribute
        // here and the name loop can still tell an escaped "." or "#" from a separator.
        if (base[p] == '\\') {
            const std::size_t end = css_syntax::css_escape_end(base, p);
            rest.append(base.substr(p, end - p));
            p = end;
            continue;
        }
        if (base[p] != '[') {
            rest.push_back(base[p++]);
            continue;
        }
        const std::size_t start = p + 1;
        std::size_t q = start;
        char quote = 0;
        // A "]" inside quotes does not close the attribute, so `[title="a]b"]` stays whole.
        while (q < base.size()) {
            const char c = base[q];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ']') {
                break;
            }
            ++q;
        }
        const std::string_view attr = trim_unicode(base.substr(start, q - start));
        if (!attr.empty()) attribute_texts.push_back(attr);
        // Steps over the closing bracket, or stops at the end when there is none; in that case the
        // attribute text is everything after "[".
        p = q < base.size() ? q + 1 : q;
    }
    enum class Mode { Type, Id, Class } mode = Mode::Type;
    std::string token;
    // Files the collected token under the current mode. Empty tokens are ignored, so a selector
    // that starts with "." stores no type name, and names of all three modes are lowercased first.
    auto store = [&] {
        if (token.empty()) return;
        std::string lowered = ascii_lower(token);
        if (mode == Mode::Type) out.type_name = std::move(lowered);
        else if (mode == Mode::Id) out.id = std::move(lowered);
        else out.classes.push_back(std::move(lowered));
        token.clear();
    };
    for (std::size_t p = 0; p < rest.size();) {
        const char c = rest[p];
        // consume_css_escape moves `p` itself, so the loop continues without its own increment.
        // The decoded character goes straight into the token and is never compared with "#" or
        // ".".
        if (c == '\\') {
            // The escape's character, taken as it is ("\:" is a colon, "\31 " the digit 1); a line continuation
            // adds nothing.
            if (const std::optional<char32_t> cp = css_syntax::consume_css_escape(rest, p))
                css_syntax::append_utf8(token, *cp);
            continue;
        }
        if (c == '#') { store(); mode = Mode::Id; }
        else if (c == '.') { store(); mode = Mode::Class; }
        else token.push_back(c);
        ++p;
    }
    // A token is stored when the next separator arrives, so the last one needs this extra call.
    store();

    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view segment = trim_unicode(parts[i]);
        // The second colon of "::before" leaves an empty segment, skipped here, so "::before" and
        // ":before" give the same component.
        if (segment.empty()) continue;
        // A dropped pseudo-class leaves no trace in the compound, while an Unsupported one is
        // stored as a component.
        if (auto c = pseudo_component(segment, depth)) out.components.push_back(std::move(*c));
    }
    for (auto attr : attribute_texts)
        if (auto a = parse_attribute(attr)) out.attributes.push_back(std::move(*a));

    // A compound without any condition counts as a failure. "*" passes because it is stored as a
    // type name; ":nth-child(foo)" alone fails, since its one component was dropped.
    if (!out.type_name && !out.id && out.classes.empty() && out.attributes.empty() && out.components.empty())
        return std::nullopt;
    return out;
}

// Whether the compound holds a :has() (at any depth of :not(), :is(), :where() and "of" lists) inside another
// :has(), `inside_has` telling whether the compound itself sits in one.
bool has_nested_has(const CompoundSelector& compound, bool inside_has) {
    for (const SelectorComponent& c : compound.components) {
        if (c.kind == ComponentKind::Has) {
            if (inside_has) return true;
            for (const RelativeSelector& r : c.relative) {
                if (has_nested_has(r.compound, true)) return true;
            }
        }
        // "of" lists and selector lists pass `inside_has` on unchanged, because they do not start
        // a :has() themselves. For ":has(:is(:has(a)))" the outer one sets the flag, :is() carries
        // it down, and the inner one reports true.
        for (const CompoundSelector& inner : c.list) {
            if (has_nested_has(inner, inside_has)) return true;
        }
        for (const ComplexSelector& inner : c.selectors) {
            for (const CompoundSelector& compound : inner.compounds) {
                if (has_nested_has(compound, inside_has)) return true;
            }
        }
    }
    return false;
}

// Collects characters in `buffer` until a combinator or white space outside brackets ends a
// compound. "ul > li a" gives the compounds ul, li, a and the combinators Child, Descendant.
std::optional<ComplexSelector> parse_complex_at(std::string_view raw, std::uint32_t depth) {
    const std::string_view text = trim_unicode(raw);
    if (text.empty()) return std::nullopt;
    ComplexSelector selector;
    std::optional<Combinator> pending;
    std::string buffer;
    bool failed = false;
    // Returns whether the buffer held a compound.
    auto flush = [&]() -> bool {
        // `trimmed` points into `buffer`, so the buffer may be cleared only after the compound has
        // been parsed.
        const std::string_view trimmed = trim_unicode(buffer);
        if (trimmed.empty()) {
            buffer.clear();
            return false;
        }
        auto compound = parse_compound_at(trimmed, depth);
        buffer.clear();
        // Going over kMaxSelectorCompounds fails the whole selector; it is not cut short, which
        // would make it match something else.
        if (!compound || selector.compounds.size() >= kMaxSelectorCompounds) {
            failed = true;
            return false;
        }
        // The first compound adds no combinator, so there is always one fewer than compounds, and
        // combinator i joins compounds i and i + 1.
        if (!selector.compounds.empty()) selector.combinators.push_back(pending.value_or(Combinator::Descendant));
        selector.compounds.push_back(std::move(*compound));
        pending.reset();
        return true;
    };
    std::uint32_t parens = 0, brackets = 0;
    char quote = 0;
    for (std::size_t p = 0; p < text.size() && !failed;) {
        auto [cp, len] = decode_utf8(text, p);
        // A sequence cut off at the end of the text must not carry `p` past its size.
        len = std::min(len, text.size() - p);
        const char c = text[p];
        if (quote) {
            buffer.append(text.substr(p, len));
            if (c == quote) quote = 0;
            p += len;
            continue;
        }
        if (c == '\\') {
            // An escape stays with its compound, the white space that ends a hex escape included.
            const std::size_t end = css_syntax::css_escape_end(text, p);
            buffer.append(text.substr(p, end - p));
            p = end;
            continue;
        }
        if ((c == '"' || c == '\'') && (parens || brackets)) {
            quote = c;
        } else if (c == '(') {
            ++parens;
        } else if (c == ')') {
            if (parens) --parens;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets) --brackets;
        } else if (!parens && !brackets) {
            // Inside parentheses or brackets these signs belong to the compound, as the "+" in
            // ":nth-child(2n+1)" or the "~" in "[class~=a]".
            if (c == '>' || c == '+' || c == '~') {
                // The finished compound must be stored before `pending` changes: flush uses the
                // combinator to its left and then resets it. The other order would join it with
                // the sign to its right.
                flush();
                pending = c == '>'   ? Combinator::Child
                          : c == '+' ? Combinator::NextSibling
                                     : Combinator::SubsequentSibling;
                p += len;
                continue;
            }
            if (is_unicode_space(cp)) {
                // White space means Descendant just when it ended a compound. In "a > b" the space
                // after ">" finds an empty buffer, so the pending Child is kept.
                if (flush()) pending = Combinator::Descendant;
                p += len;
                continue;
            }
        }
        buffer.append(text.substr(p, len));
        p += len;
    }
    // The last compound has no separator behind it and is stored here.
    if (!failed) flush();
    if (failed || selector.compounds.empty()) return std::nullopt;
    // CSS does not allow :has() inside :has() (matching it would be exponential in the nesting): the selector is
    // invalid, like any other that does not parse. Checked once, on the whole selector: an argument of :is() that
    // failed on its own would only be dropped from its forgiving list.
    if (depth == 0) {
        for (const CompoundSelector& compound : selector.compounds) {
            if (has_nested_has(compound, false)) return std::nullopt;
        }
    }
    return selector;
}

}  // namespace

std::optional<CompoundSelector> parse_compound_selector(std::string_view text) { return parse_compound_at(text, 0); }

std::optional<ComplexSelector> parse_complex_selector(std::string_view text) { return parse_complex_at(text, 0); }

std::optional<std::vector<ComplexSelector>> parse_selector_list_argument(std::string_view segment,
                                                                         std::string_view name) {
    return selector_list_argument(segment, name, 0);
}

// Texts that do not parse are left out and the rest keep their order, so the result may be shorter
// than the input or empty.
std::vector<CompoundSelector> parse_forgiving_compound_list(const std::vector<std::string>& texts) {
    std::vector<CompoundSelector> list;
    for (const auto& t : texts)
        if (auto c = parse_compound_selector(trim_unicode(t))) list.push_back(std::move(*c));
    return list;
}

std::optional<std::string> functional_pseudo_argument(std::string_view segment, std::string_view name) {
    const std::size_t open = segment.find('(');
    // Comparing the position of "(" with the length of the name demands the exact name, in any
    // ASCII case, before the argument is touched.
    if (open == std::string_view::npos || open != name.size() || !ascii_iequals(segment.substr(0, open), name))
        return std::nullopt;
    if (segment.back() != ')' || segment.size() < open + 2) return std::nullopt;
    // "has(> a)" yields 8 - 3 - 2 = 3 bytes, "> a". "has()" yields an empty string, which is
    // different from nothing: the name did match.
    return std::string(trim_unicode(segment.substr(open + 1, segment.size() - open - 2)));
}

std::optional<RelativeSelector> parse_relative_selector(std::string_view text) { return relative_selector(text, 0); }

// The pair is (A, B) of An+B: "odd" is (2, 1), "even" is (2, 0) and "5" is (0, 5). The keyword
// tests compare the full length, so surrounding white space must be trimmed by the caller.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_nth_argument(std::string_view text) {
    if (text.size() == 3 && ascii_iequals(text, "odd")) return std::pair{2, 1};
    if (text.size() == 4 && ascii_iequals(text, "even")) return std::pair{2, 0};
    if (auto n = parse_signed_int(text)) return std::pair{0, *n};
    return parse_an_plus_b(text);
}

// Spaces are removed and letters lowercased before the text is split at the first "n": "-N + 3"
// becomes "-n+3" and gives (-1, 3). Without an "n" the whole text must be an integer, stored with
// A = 0.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_an_plus_b(std::string_view raw) {
    std::string text;
    for (char c : raw)
        if (c != ' ') text.push_back(css_syntax::ascii_lower(c));
    if (text.empty()) return std::nullopt;
    const std::size_t n = text.find('n');
    if (n == std::string::npos) {
        auto value = parse_signed_int(text);
        if (!value) return std::nullopt;
        return std::pair{0, *value};
    }
    const std::string_view a_part = std::string_view(text).substr(0, n);
    std::int32_t a = 0;
    // A missing coefficient means one, so "n" and "+n" give 1 and "-n" gives -1; parse_signed_int
    // would reject a bare sign.
    if (a_part.empty() || a_part == "+") a = 1;
    else if (a_part == "-") a = -1;
    else if (auto v = parse_signed_int(a_part)) a = *v;
    else return std::nullopt;
    std::size_t p = n;
    while (p < text.size() && text[p] == 'n') ++p;
    std::string_view b_part = std::string_view(text).substr(p);
    std::int32_t b = 0;
    if (b_part.empty()) {
        b = 0;
    } else if (b_part == "+" || b_part == "-") {
        return std::nullopt;
    } else if (b_part[0] == '-') {
        auto v = parse_signed_int(b_part);
        if (!v) return std::nullopt;
        b = *v;
    } else {
        if (b_part[0] == '+') b_part.remove_prefix(1);
        // parse_signed_int accepts a sign of its own, so without this test "2n+-1" would be read
        // as (2, -1).
        if (b_part.empty() || b_part[0] == '+' || b_part[0] == '-') return std::nullopt;
        auto v = parse_signed_int(b_part);
        if (!v) return std::nullopt;
        b = *v;
    }
    return std::pair{a, b};
}

std::optional<std::pair<std::string, std::string>> split_of_selector(std::string_view text) {
    const std::string lower = ascii_lower(text);
    // The search runs on a lowercased copy, but both halves are cut from the original text. This
    // works because ASCII folding keeps the byte positions, and it preserves the case of the
    // selector part.
    const std::size_t at = lower.find(" of ");
    if (at == std::string::npos) return std::nullopt;
    const std::string_view before = trim_unicode(text.substr(0, at));
    const std::string_view after = trim_unicode(text.substr(at + 4));
    if (before.empty() || after.empty()) return std::nullopt;
    return std::pair{std::string(before), std::string(after)};
}

namespace {

// The running maximum starts from a default Specificity, which is also the result for an empty
// list.
Specificity largest(const std::vector<CompoundSelector>& list) {
    Specificity best;
    for (const auto& c : list) best = std::max(best, compound_specificity(c));
    return best;
}

// :is() and :not() count as their most specific argument, each argument the sum over its compounds.
Specificity largest(const std::vector<ComplexSelector>& list) {
    Specificity best;
    for (const auto& c : list) best = std::max(best, selector_specificity(c));
    return best;
}

}  // namespace

Specificity compound_specificity(const CompoundSelector& compound) {
    Specificity s;
    s.ids = compound.id ? 1 : 0;
    // The universal selector is stored as a type name but adds no weight.
    s.types = (compound.type_name && *compound.type_name != "*") ? 1 : 0;
    s.classes = std::uint16_t(compound.classes.size() + compound.attributes.size());
    for (const auto& c : compound.components) {
        const auto k = static_cast<unsigned>(c.kind);
        // The test uses the numeric values of ComponentKind, so adding or reordering enumerators
        // shifts which kinds count as a class. Check these ranges whenever that enumeration
        // changes.
        if (k <= 15 || (k >= 17 && k <= 31)) s.classes = std::uint16_t(s.classes + 1);
        switch (c.kind) {
            // The heaviest compound of the "of" list is added as well: "of .a.b, .c" contributes
            // the two classes of ".a.b", not the sum of both entries.
            case ComponentKind::NthChildOf:
                s.classes = std::uint16_t(s.classes + 1);
                s += largest(c.list);
                break;
            // Where has no case here, so its arguments add nothing, whereas ":is(.a, .b.c)" adds
            // the two classes of its second argument.
            case ComponentKind::Not:
            case ComponentKind::Is:
                s += largest(c.selectors);
                break;
            case ComponentKind::Has: {
                Specificity best;
                // The combinator in front of an argument has no weight; the compounds alone are
                // compared.
                for (const auto& r : c.relative) best = std::max(best, compound_specificity(r.compound));
                s += best;
                break;
            }
            default:
                break;
        }
    }
    return s;
}

// Adds up the compounds and ignores the combinators: "ul > li.a" counts two types and one class.
// Nested arguments come back here through `largest`, so the recursion is as deep as the selector
// was parsed.
Specificity selector_specificity(const ComplexSelector& selector) {
    Specificity s;
    for (const auto& c : selector.compounds) s += compound_specificity(c);
    return s;
}

}  // namespace quirewell::style
