/*
 * Turns parsed style-sheet rules into selectors made of compounds, and finds the ones that match
 * an element of an SVG document. Collecting flattens the sheet into a list that carries
 * specificity and source order. Matching then either walks that whole list or asks an index for
 * candidates, tests each in full, and sorts the matches from weakest to strongest. The index
 * stores positions in the list, so it has to be used with the same, unchanged list it was built
 * from.
 */
#include "svg/svg_rules.h"

#include <algorithm>

#include "css_syntax/css_scan.h"
#include "svg/limits.h"
#include "svg/svg_xml.h"
#include "svg_path/svg_numbers.h"

namespace quirewell::svg {
namespace {

// Names are ASCII only: an escape or a non-ASCII byte ends the name, and the compound is then
// refused.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// This limits type names only; after # or . a name may begin with a digit or hyphen, so ".1a"
// parses.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// Reads one compound, such as "rect#a.b.c" into type rect, id a and classes b and c.
// Pseudo-classes, attribute tests and the combinators > + ~ refuse it, and so does a second id.
std::optional<SelectorCompound> parse_compound(std::string_view token) {
    if (token.find_first_of(":[]>+~") != std::string_view::npos) return std::nullopt;
    SelectorCompound compound;
    std::size_t i = 0;
    if (i < token.size() && token[i] == '*') {
        ++i;
    } else if (i < token.size() && is_name_start(token[i])) {
        const std::size_t start = i;
        while (i < token.size() && is_name_char(token[i])) ++i;
        compound.type_name = ascii_lower(token.substr(start, i - start));
    }
    while (i < token.size()) {
        const char kind = token[i];
        if (kind != '#' && kind != '.') return std::nullopt;
        ++i;
        const std::size_t start = i;
        while (i < token.size() && is_name_char(token[i])) ++i;
        if (i == start) return std::nullopt;
        const std::string name(token.substr(start, i - start));
        if (kind == '#') {
            if (compound.id) return std::nullopt;
            compound.id = name;
        } else {
            compound.classes.push_back(name);
        }
    }
    // A bare * is refused because it leaves nothing to test, while "*.a" is kept as ".a". Each
    // accepted compound therefore has at least one key the index can file it under.
    if (!compound.type_name && !compound.id && compound.classes.empty()) return std::nullopt;
    return compound;
}

// Splits on white space into compounds, outermost first, so "g.a rect" gives g.a and then rect.
// One refused compound refuses the whole selector, since dropping just that part would make it
// match more elements. In "g > rect" the lone > is such a compound.
std::optional<SvgStyleRule> parse_selector(std::string_view selector) {
    SvgStyleRule rule;
    bool bad = false;
    std::size_t i = 0;
    std::size_t start = 0;
    const auto flush = [&](std::size_t end) {
        // Empty runs are skipped, so leading, trailing and repeated white space adds no compound.
        if (bad || end <= start) return;
        auto c = parse_compound(selector.substr(start, end - start));
        if (!c) {
            bad = true;
            return;
        }
        rule.compounds.push_back(std::move(*c));
    };
    while (i < selector.size()) {
        const std::size_t ws = svg_path::svg_white_space_length(selector.substr(i));
        if (ws == 0) {
            ++i;
            continue;
        }
        flush(i);
        i += ws;
        start = i;
    }
    flush(selector.size());
    if (bad || rule.compounds.empty()) return std::nullopt;
    for (const SelectorCompound& c : rule.compounds) {
        // The counts add up over all compounds: "g.a #b.c" has one id, two classes and one type.
        // They stop at 0xFFFF because a wrapped count would rank a heavy selector below a light
        // one.
        if (c.id) rule.ids = std::uint16_t(std::min<int>(rule.ids + 1, 0xFFFF));
        rule.classes = std::uint16_t(std::min<std::size_t>(rule.classes + c.classes.size(), 0xFFFF));
        if (c.type_name) rule.types = std::uint16_t(std::min<int>(rule.types + 1, 0xFFFF));
    }
    return rule;
}

// Recursion follows @media nesting, which the style-sheet reader bounds.
void collect(const std::vector<css_syntax::CssRule>& rules, std::vector<SvgStyleRule>& out, std::uint32_t& counter) {
    for (const css_syntax::CssRule& rule : rules) {
        if (rule.is_style()) {
            if (!rule.declarations.empty()) {
                std::vector<std::string> selectors;
                auto split = css_syntax::split_css_top_level(rule.selector_text, ',');
                if (split.ok()) {
                    selectors = std::move(split.value());
                } else {
                    // A list that cannot be split is tried as a single selector.
                    selectors.push_back(rule.selector_text);
                }
                for (const std::string& s : selectors) {
                    auto parsed = parse_selector(s);
                    // A refused selector drops only itself: "rect, a:hover" still yields rect.
                    if (!parsed) continue;
                    parsed->declarations = rule.declarations;
                    parsed->source_order = counter;
                    out.push_back(std::move(*parsed));
                }
            }
            // The counter moves once per style rule, even one without declarations, so selectors
            // from one list share a source order. It belongs to the caller, which lets a later
            // call continue the numbering.
            if (counter != UINT32_MAX) ++counter;
        } else if (rule.name == "media" && !rule.rules.empty()) {
            // Nested rules share the counter and so keep their place in the sheet's order. Other
            // at-rules add nothing.
            collect(rule.rules, out, counter);
        }
    }
}

// Whether `name` is one of the white-space separated words of `list`.
bool has_class(std::string_view list, std::string_view name) {
    std::size_t i = 0, start = 0;
    while (true) {
        // The end of the list counts as a separator, so the last word is compared by the same code
        // as the others.
        const std::size_t ws = i < list.size() ? svg_path::svg_white_space_length(list.substr(i)) : 1;
        if (ws == 0) {
            ++i;
            continue;
        }
        if (i > start && list.substr(start, i - start) == name) return true;
        if (i >= list.size()) return false;
        i += ws;
        start = i;
    }
}

}  // namespace

void collect_svg_style_rules(const std::vector<css_syntax::CssRule>& rules, std::vector<SvgStyleRule>& out,
                             std::uint32_t& counter) {
    collect(rules, out, counter);
}

// Only the parts the compound names are tested, and all of them must hold. Types compare without
// regard to case, ids and classes exactly; class="a b" satisfies ".b.a".
bool svg_compound_matches(const xml::XmlDocument& document, std::uint32_t element, const SelectorCompound& compound) {
    if (compound.type_name && !svg_equals_ignore_case(*compound.type_name, xml_element_local_name(document, element))) {
        return false;
    }
    if (compound.id) {
        const auto id = xml::xml_element_attribute(document, element, "id");
        if (!id || *id != *compound.id) return false;
    }
    if (!compound.classes.empty()) {
        const auto list = xml::xml_element_attribute(document, element, "class");
        if (!list) return false;
        for (const std::string& c : compound.classes) {
            if (!has_class(*list, c)) return false;
        }
    }
    return true;
}

// Works from right to left: the last compound must match the element itself, then each earlier one
// takes the nearest matching ancestor. Taking the nearest is enough, as it leaves the most
// ancestors for the compounds still to place.
bool svg_rule_matches(const xml::XmlDocument& document, std::uint32_t element, const SvgStyleRule& rule) {
    if (rule.compounds.empty()) return false;
    if (!svg_compound_matches(document, element, rule.compounds.back())) return false;
    // Each rule's ancestor search is bounded so that deep documents cannot make matching quadratic.
    std::uint32_t current = element;
    // Counts the ancestors passed over for the whole rule, not per compound; going over the limit
    // means no match.
    std::uint32_t steps = 0;
    // With three compounds k runs 1, 0; with one the body is skipped. The empty case has already
    // returned, so the subtraction cannot wrap.
    for (std::size_t k = rule.compounds.size() - 1; k-- > 0;) {
        std::optional<std::uint32_t> up = document.elements[current].parent;
        while (up && !svg_compound_matches(document, *up, rule.compounds[k])) {
            if (++steps > kMaxSelectorAncestorSteps) return false;
            up = document.elements[*up].parent;
        }
        if (!up) return false;
        current = *up;
    }
    return true;
}

// Continues after the last rule returned, in list order, and keeps giving null once the list is
// used up.
const SvgStyleRule* SvgRuleMatches::next() {
    while (position_ < rules_.size()) {
        const SvgStyleRule& rule = rules_[position_++];
        if (svg_rule_matches(document_, element_, rule)) return &rule;
    }
    return nullptr;
}

// Files each rule once, under its last compound's id, else its first class, else its type: "g
// .a.b" goes under a alone. An element that matches the rule must carry that key, so the lookup
// cannot miss it.
SvgRuleIndex::SvgRuleIndex(const std::vector<SvgStyleRule>& rules) {
    for (std::uint32_t i = 0; i < rules.size(); ++i) {
        if (rules[i].compounds.empty()) continue;
        const SelectorCompound& subject = rules[i].compounds.back();
        if (subject.id) {
            by_id_[*subject.id].push_back(i);
        } else if (!subject.classes.empty()) {
            by_class_[subject.classes.front()].push_back(i);
        } else if (subject.type_name) {
            by_type_[*subject.type_name].push_back(i);
        }
    }
}

void SvgRuleIndex::candidates(const xml::XmlDocument& document, std::uint32_t element,
                              std::vector<std::uint32_t>& out) const {
    out.clear();
    const auto add = [&](const std::unordered_map<std::string, std::vector<std::uint32_t>>& map, const std::string& key) {
        if (map.empty()) return;
        const auto it = map.find(key);
        if (it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    if (const auto id = xml::xml_element_attribute(document, element, "id")) add(by_id_, std::string(*id));
    if (const auto list = xml::xml_element_attribute(document, element, "class"); list && !by_class_.empty()) {
        // Each distinct class once: a rule filed under a class is a candidate once however often it is listed.
        std::vector<std::string_view> words;
        std::size_t i = 0, start = 0;
        const std::string_view text = *list;
        while (true) {
            const std::size_t ws = i < text.size() ? svg_path::svg_white_space_length(text.substr(i)) : 1;
            if (ws == 0) {
                ++i;
                continue;
            }
            if (i > start) words.push_back(text.substr(start, i - start));
            if (i >= text.size()) break;
            i += ws;
            start = i;
        }
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        for (const std::string_view w : words) add(by_class_, std::string(w));
    }
    if (!by_type_.empty()) {
        // Lowercased because the type keys were lowercased when the selectors were parsed.
        std::string type(xml_element_local_name(document, element));
        for (char& c : type) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        add(by_type_, type);
    }
    // Puts the positions gathered from the three maps back into list order, the order a full walk
    // would give.
    std::sort(out.begin(), out.end());
}

// Returns pointers into `rules`, which must stay alive and unchanged while they are used. When
// `tested` is given, it receives the number of rules tried, not the number matched.
std::vector<const SvgStyleRule*> svg_matching_rules_in_order(const std::vector<SvgStyleRule>& rules,
                                                              const xml::XmlDocument& document, std::uint32_t element,
                                                              const SvgRuleIndex* index, std::size_t* tested) {
    std::vector<const SvgStyleRule*> matched;
    if (index) {
        std::vector<std::uint32_t> candidates;
        index->candidates(document, element, candidates);
        if (tested) *tested = candidates.size();
        for (const std::uint32_t i : candidates) {
            if (svg_rule_matches(document, element, rules[i])) matched.push_back(&rules[i]);
        }
    } else {
        if (tested) *tested = rules.size();
        SvgRuleMatches walk(rules, document, element);
        while (const SvgStyleRule* r = walk.next()) matched.push_back(r);
    }
    // Ids decide before classes and classes before types, so one id outranks twenty classes. Full
    // ties come from the same selector list, and the stable sort keeps them in the order they were
    // written.
    std::stable_sort(matched.begin(), matched.end(), [](const SvgStyleRule* a, const SvgStyleRule* b) {
        if (a->ids != b->ids) return a->ids < b->ids;
        if (a->classes != b->classes) return a->classes < b->classes;
        if (a->types != b->types) return a->types < b->types;
        return a->source_order < b->source_order;
    });
    return matched;
}

}  // namespace quirewell::svg
