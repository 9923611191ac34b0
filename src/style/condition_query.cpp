/*
 * Reads @container conditions into a tree and answers @supports conditions on the spot. Both go
 * through read_condition, which takes the and/or/not structure apart and calls back into one of
 * the two readers here; a reader recurses by calling read_condition on its items with the depth it
 * was handed. In a container condition one unreadable part discards the whole tree, while an
 * @supports condition reports Undecided. Leaves end in parse_container_feature or in the engine's
 * own property and selector parsers.
 */
#include "style/condition_query.h"

#include "css_syntax/css_scan.h"
#include "style/condition_list.h"
#include "style/selector.h"
#include "style/property_dispatch.h"
#include "style/specified_style.h"

namespace quirewell::style {

using css_syntax::ascii_lower;
using css_syntax::trim_unicode;
using css_syntax::trim_unicode_start;

// Trims and lowercases the name itself, so callers may pass raw slices such as the middle of a
// range. It knows no "min-" or "max-" forms; parse_container_feature strips those prefixes first.
std::optional<ContainerFeature> container_feature_id(std::string_view name) {
    const std::string lower = ascii_lower(trim_unicode(name));
    if (lower == "width") return ContainerFeature::Width;
    if (lower == "height") return ContainerFeature::Height;
    if (lower == "inline-size") return ContainerFeature::InlineSize;
    if (lower == "block-size") return ContainerFeature::BlockSize;
    if (lower == "aspect-ratio") return ContainerFeature::AspectRatio;
    if (lower == "orientation") return ContainerFeature::Orientation;
    return std::nullopt;
}

// The feature decides the grammar, so "landscape" is a value for orientation and nothing for
// width. Only the field that matches `kind` is filled; the others keep their defaults.
std::optional<ContainerValue> parse_container_value(ContainerFeature feature, std::string_view text) {
    ContainerValue v;
    switch (feature) {
        case ContainerFeature::Width:
        case ContainerFeature::Height:
        case ContainerFeature::InlineSize:
        case ContainerFeature::BlockSize: {
            auto px = css_syntax::parse_css_dimension(text);
            if (!px) return std::nullopt;
            v.kind = ContainerValue::Kind::Length;
            // The tree stores points, not the CSS pixels the parser returns; in CSS 96px equal
            // 72pt.
            v.length = pt_from_css_px(*px);
            return v;
        }
        case ContainerFeature::AspectRatio: {
            auto r = parse_ratio(text);
            if (!r) return std::nullopt;
            v.kind = ContainerValue::Kind::Ratio;
            v.ratio = *r;
            return v;
        }
        case ContainerFeature::Orientation: {
            const std::string lower = ascii_lower(trim_unicode(text));
            if (lower != "portrait" && lower != "landscape") return std::nullopt;
            v.kind = ContainerValue::Kind::Keyword;
            // Stored in lower case, so "Portrait" and "portrait" compare equal as values.
            v.keyword = lower;
            return v;
        }
    }
    // Reached only when `feature` holds none of the listed enumerators, since each case returns.
    return std::nullopt;
}

// Walks the bytes outside quoted strings with a bracket depth and keeps the first colon at depth
// zero. In "(a:b):c" the colon at 2 is nested, so the position is 5.
TopLevelColon find_top_level_colon(std::string_view text) {
    TopLevelColon out;
    std::uint32_t depth = 0;
    bool stray_closer = false;
    const bool in_string = css_syntax::for_each_unquoted_byte(text, [&](std::size_t p, char c) {
        // The depth sticks at its maximum instead of wrapping to zero, which would make nested
        // text look top-level.
        if (c == '(' || c == '[' || c == '{') { if (depth != UINT32_MAX) ++depth; }
        else if (c == ')' || c == ']' || c == '}') {
            // Leaving before the decrement keeps the unsigned depth from wrapping below zero.
            if (depth == 0) {
                stray_closer = true;
                return true;
            }
            --depth;
        } else if (c == ':' && depth == 0 && !out.position) {
            out.position = p;
        }
        return false;
    });
    // A colon found before the stray closer stays in `position` here, so callers must test
    // `malformed` first.
    if (stray_closer) {
        out.malformed = true;
        return out;
    }
    if (in_string || depth) {
        out.malformed = true;
        out.position.reset();
    }
    return out;
}

// Tells the forms apart by punctuation: a top-level colon means "name: value", otherwise the
// number of comparison operators decides between a bare feature (none), a comparison (one) and a
// range (two). Text that fits no form gives nothing.
std::optional<ContainerCondition> parse_container_feature(std::string_view text) {
    const TopLevelColon colon = find_top_level_colon(text);
    if (colon.malformed) return std::nullopt;
    ContainerCondition c;
    if (colon.position) {
        std::string name = ascii_lower(trim_unicode(text.substr(0, *colon.position)));
        const std::string_view value = trim_unicode(text.substr(*colon.position + 1));
        std::optional<ComparisonOp> op;
        // The prefix becomes an operator: "min-width: 400px" is stored as Compare, width, Ge,
        // 400px, the same as "width >= 400px". A bare "min-" leaves an empty name, which the
        // feature lookup refuses.
        if (name.size() >= 4 && name.starts_with("min-")) {
            name.erase(0, 4);
            op = ComparisonOp::Ge;
        } else if (name.size() >= 4 && name.starts_with("max-")) {
            name.erase(0, 4);
            op = ComparisonOp::Le;
        }
        // The feature has to be known before the value, because it selects how the value is read.
        auto feature = container_feature_id(name);
        if (!feature) return std::nullopt;
        auto v = parse_container_value(*feature, value);
        if (!v) return std::nullopt;
        c.feature = *feature;
        c.value = std::move(*v);
        if (op) {
            c.kind = ContainerCondition::Kind::Compare;
            c.op = *op;
        } else {
            c.kind = ContainerCondition::Kind::Equals;
        }
        return c;
    }
    auto ops = find_comparison_operators(text);
    if (!ops) return std::nullopt;
    if (ops->empty()) {
        auto feature = container_feature_id(text);
        if (!feature) return std::nullopt;
        c.kind = ContainerCondition::Kind::BareFeature;
        c.feature = *feature;
        return c;
    }
    if (ops->size() == 1) {
        const auto& op = (*ops)[0];
        const std::string_view left = trim_unicode(text.substr(0, op.position));
        const std::string_view right = trim_unicode(text.substr(op.position + op.length));
        c.kind = ContainerCondition::Kind::Compare;
        // The feature name may stand on either side. If the left side names one, the right side
        // must be its value, and a bad value fails at once without trying the other order.
        if (auto feature = container_feature_id(left)) {
            auto v = parse_container_value(*feature, right);
            if (!v) return std::nullopt;
            c.feature = *feature;
            c.value = std::move(*v);
            c.op = op.op;
            return c;
        }
        if (auto feature = container_feature_id(right)) {
            auto v = parse_container_value(*feature, left);
            if (!v) return std::nullopt;
            c.feature = *feature;
            c.value = std::move(*v);
            // The stored operator is read with the feature on the left, so "400px <= width"
            // becomes width >= 400px.
            c.op = reverse_op(op.op);
            return c;
        }
        return std::nullopt;
    }
    // The feature stands between the operators and the values outside: "100px <= width < 500px"
    // stores 100px with "<=" and 500px with "<". Unlike the single comparison, nothing is
    // reversed, so the first operator has its value on the left and the feature on the right.
    if (ops->size() == 2) {
        const auto& a = (*ops)[0];
        const auto& b = (*ops)[1];
        auto feature = container_feature_id(text.substr(a.position + a.length, b.position - a.position - a.length));
        if (!feature) return std::nullopt;
        auto first = parse_container_value(*feature, trim_unicode(text.substr(0, a.position)));
        auto second = parse_container_value(*feature, trim_unicode(text.substr(b.position + b.length)));
        if (!first || !second) return std::nullopt;
        c.kind = ContainerCondition::Kind::Range;
        c.feature = *feature;
        c.value = std::move(*first);
        c.second_value = std::move(*second);
        c.op = a.op;
        c.second_op = b.op;
        return c;
    }
    return std::nullopt;
}

std::optional<std::string_view> function_argument(std::string_view raw, std::string_view name) {
    const std::string_view text = trim_unicode(raw);
    auto ident = leading_ident(text);
    if (!ident || ident->size() != name.size() || !css_syntax::ascii_iequals(*ident, name)) return std::nullopt;
    // The subtraction relies on leading_ident returning a view into `text`, not a copy.
    const std::size_t name_end = std::size_t(ident->data() - text.data()) + ident->size();
    const std::string_view rest = trim_unicode_start(text.substr(name_end));
    if (rest.empty() || rest[0] != '(') return std::nullopt;
    return strip_outer_parens(rest);
}

namespace {

// A container condition read into a tree; style() and scroll-state() queries never match.
struct ContainerConditionReader {
    using Value = std::optional<ContainerCondition>;

    Value fail() { return std::nullopt; }
    // Shared by "and" and "or". One unreadable item discards the list, even when the others would
    // be enough for an "or". The depth was already raised by read_condition and is passed on
    // unchanged.
    Value list(ContainerCondition::Kind kind, const std::vector<std::string_view>& items, std::uint32_t depth) {
        ContainerCondition c;
        c.kind = kind;
        for (std::string_view item : items) {
            auto child = read_condition(item, depth, *this);
            if (!child) return std::nullopt;
            c.children.push_back(std::move(*child));
        }
        return c;
    }
    Value any_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        return list(ContainerCondition::Kind::Or, items, depth);
    }
    Value all_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        return list(ContainerCondition::Kind::And, items, depth);
    }
    Value negate(std::string_view rest, std::uint32_t depth) {
        auto child = read_condition(rest, depth, *this);
        if (!child) return std::nullopt;
        ContainerCondition c;
        c.kind = ContainerCondition::Kind::Not;
        c.children.push_back(std::move(*child));
        return c;
    }
    // An empty outer optional means "not one of these functions, go on reading". A recognised one
    // becomes a node instead of a failure, so "style(--a: b) or (width > 300px)" can still match
    // through its second item.
    std::optional<Value> function(std::string_view text) {
        if (!function_argument(text, "style") && !function_argument(text, "scroll-state")) return std::nullopt;
        ContainerCondition c;
        c.kind = ContainerCondition::Kind::NeverMatches;
        return Value(std::move(c));
    }
    // A feature has to be in parentheses: "width > 300px" on its own is unreadable.
    Value bare(std::string_view) { return std::nullopt; }
    bool nests(std::string_view) { return false; }
    Value leaf(std::string_view inner) { return parse_container_feature(inner); }
};

// An @supports condition: an "or" list is Undecided when any item is, a selector() function asks the selector
// parser and a declaration the property parser.
struct SupportsConditionReader {
    using Value = TriState;

    TriState fail() { return TriState::Undecided; }
    TriState any_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        bool any_true = false;
        for (std::string_view item : items) {
            const TriState r = read_condition(item, depth, *this);
            if (r == TriState::Undecided) return r;
            // A True item does not end the loop, because a later Undecided one must still win:
            // "(display: block) or bogus" is Undecided.
            any_true = any_true || r == TriState::True;
        }
        return any_true ? TriState::True : TriState::False;
    }
    TriState all_of(const std::vector<std::string_view>& items, std::uint32_t depth) {
        // Unlike "or", this stops at the first item that is not True, so a False item hides an
        // unreadable one after it.
        return all_true(items, depth, *this);
    }
    TriState negate(std::string_view rest, std::uint32_t depth) { return negated(rest, depth, *this); }
    std::optional<TriState> function(std::string_view text) {
        auto arg = function_argument(text, "selector");
        if (!arg) return std::nullopt;
        // A selector the parser refuses is False, not Undecided, so "not selector(...)" is then
        // True.
        return supports_selector(trim_unicode(*arg)) ? TriState::True : TriState::False;
    }
    TriState bare(std::string_view) { return TriState::Undecided; }
    // Sends "(selector(a:hover))" back through read_condition, where function() answers it. As a
    // leaf it would be Undecided, since its colon is not at the top level.
    bool nests(std::string_view inner) { return function_argument(inner, "selector").has_value(); }
    // Splits at the first top-level colon, so the value may hold more of them. A missing name or
    // value is Undecided, while a complete declaration that the property parser refuses is False.
    TriState leaf(std::string_view inner) {
        const TopLevelColon colon = find_top_level_colon(inner);
        if (colon.malformed || !colon.position) return TriState::Undecided;
        const std::string_view name = trim_unicode(inner.substr(0, *colon.position));
        const std::string_view value = trim_unicode(inner.substr(*colon.position + 1));
        if (name.empty() || value.empty()) return TriState::Undecided;
        return supports_declaration(name, value) ? TriState::True : TriState::False;
    }
};

}  // namespace

// `depth` counts towards kMaxConditionDepth from the caller's starting value; beyond the limit the
// result is nothing.
std::optional<ContainerCondition> parse_container_condition(std::string_view raw, std::uint32_t depth) {
    ContainerConditionReader reader;
    return read_condition(raw, depth, reader);
}

bool supports_declaration(std::string_view name, std::string_view value) {
    // A declaration is supported when the property parser accepts it: "(display: bogus-value)" is false.
    style::SpecifiedStyle probe;
    // The probe only gives the parser somewhere to write and is then dropped; the returned flag is
    // the answer.
    return style::dispatch_property(trim_unicode(name), value, probe);
}

bool supports_selector(std::string_view text) { return style::parse_complex_selector(text).has_value(); }

// Undecided is kept apart from False so that a "not" in front of unreadable text cannot turn it
// into a match.
TriState eval_supports_condition(std::string_view raw, std::uint32_t depth) {
    SupportsConditionReader reader;
    return read_condition(raw, depth, reader);
}

}  // namespace quirewell::style
