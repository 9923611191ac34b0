/*
 * Parses a small selector language and finds the elements of a DOM tree that match it. A selector
 * list is cut at its top-level commas, each piece becomes compounds joined by combinators, and a
 * matcher per piece is then asked about the nodes in walk order. Matching runs right to left: an
 * element is tested against the last compound, and the combinators lead from there to parents or
 * earlier siblings. The matchers cache answers by node address, so the tree must stay unchanged
 * while a query runs.
 */
#include "html_dom/query.h"

#include "html_dom/dom_walk.h"
#include "html_dom/html_parser.h"
#include "html_dom/html_parser_internal.h"

#include <unordered_map>
#include <unordered_set>

namespace quirewell::html_dom {

namespace {

using SelectorResult = core::Result<DomQuerySelector, std::string>;

constexpr std::string_view kEmptySelector = "empty selector";
constexpr std::string_view kMisplacedCombinator = "misplaced selector combinator";
constexpr std::string_view kIncomplete = "incomplete selector";
constexpr std::string_view kNoAttributeName = "attribute selector has no name";
constexpr std::string_view kEmptyIdOrClass = "empty id or class selector";
constexpr std::string_view kPseudo = "pseudo-classes are outside QuireWell's DOM query subset";
constexpr std::string_view kInvalidCompound = "invalid compound selector";

bool is_query_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// Only ASCII letters, digits, hyphen and underscore continue a name. Another byte, such as a
// backslash or part of a non-ASCII letter, ends it and then fails as an invalid compound.
bool is_query_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Splits `text` at white space into non-empty pieces.
bool has_whitespace_piece(std::string_view text, std::string_view wanted) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_query_whitespace(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_query_whitespace(text[i])) ++i;
        // Trailing white space leaves an empty run here, which the length check drops. An empty
        // wanted string therefore never matches.
        if (i > start && text.substr(start, i - start) == wanted) return true;
    }
    return false;
}

// Reads one compound from left to right: an optional tag, which can only stand first, then ids,
// classes and attribute tests in any order. For example, "a.x[rel]" gives tag "a", class "x" and
// an Exists test on "rel". A compound without a tag leaves the field unset, which matches like
// "*".
core::Result<DomQueryCompound, std::string> parse_compound(std::string_view text) {
    using R = core::Result<DomQueryCompound, std::string>;
    DomQueryCompound compound;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '*' || is_ascii_alpha(text[0]) || text[0] == '-' || text[0] == '_')) {
        i = 1;
        while (i < text.size() && is_query_name_char(text[i])) ++i;
        compound.tag = ascii_lower(text.substr(0, i));
    }
    while (i < text.size()) {
        char c = text[i];
        if (c == '[') {
            // Finds the closing bracket, passing over brackets inside quotes, so the value in
            // [title="a]b"] stays whole.
            std::size_t j = i + 1;
            char quote = 0;
            while (j < text.size()) {
                char d = text[j];
                if (quote != 0) {
                    if (d == '\\') {
                        // Skips the escaped character too, so an escaped quote does not end the
                        // string. This can carry j past the end, which is why the check after the
                        // loop uses >= and not ==.
                        j += 2;
                        continue;
                    }
                    if (d == quote) quote = 0;
                } else if (d == '"' || d == '\'') {
                    quote = d;
                } else if (d == ']') {
                    break;
                }
                ++j;
            }
            if (j >= text.size()) return R(std::string(kIncomplete));
            std::string_view inner = trim_unicode_whitespace(text.substr(i + 1, j - i - 1));
            // The plain "=" has to come last because the other tokens contain it: tried first, it
            // would split rel~=next into the name "rel~" and the value "next".
            static constexpr std::pair<std::string_view, DomQueryAttributeOperator> kOperators[] = {
                {"~=", DomQueryAttributeOperator::Includes}, {"|=", DomQueryAttributeOperator::DashMatch},
                {"^=", DomQueryAttributeOperator::Prefix},   {"$=", DomQueryAttributeOperator::Suffix},
                {"*=", DomQueryAttributeOperator::Substring}, {"=", DomQueryAttributeOperator::Equals},
            };
            DomQueryAttributeTest test;
            // Without an operator the whole inner text is the name, and the test keeps its Exists
            // default and no value.
            std::string_view name = inner;
            for (const auto& [token, op] : kOperators) {
                std::size_t at = inner.find(token);
                if (at == std::string_view::npos) continue;
                test.op = op;
                name = inner.substr(0, at);
                std::string_view value = trim_unicode_whitespace(inner.substr(at + token.size()));
                // Quotes are removed only as a matching pair. The length check keeps a lone quote
                // character from counting as both its own start and end. From rel~="next" the
                // value is six characters long here and becomes next.
                if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
                    value = value.substr(1, value.size() - 2);
                }
                test.value = std::string(value);
                break;
            }
            test.name = ascii_lower(trim_unicode_whitespace(name));
            // Catches both empty brackets and an operator with nothing before it, as in [=x].
            if (test.name.empty()) return R(std::string(kNoAttributeName));
            compound.attributes.push_back(std::move(test));
            i = j + 1;
        } else if (c == '#' || c == '.') {
            std::size_t j = i + 1;
            while (j < text.size() && is_query_name_char(text[j])) ++j;
            if (j == i + 1) return R(std::string(kEmptyIdOrClass));
            std::string name(text.substr(i + 1, j - i - 1));
            if (c == '#') {
                compound.id = std::move(name);
            } else {
                compound.classes.push_back(std::move(name));
            }
            i = j;
        } else if (c == ':') {
            return R(std::string(kPseudo));
        } else {
            return R(std::string(kInvalidCompound));
        }
    }
    return R(std::move(compound));
}

// Tests one element against one compound, ignoring combinators; every part that is present must
// hold. Tag names compare without regard to ASCII case, while id, class and attribute values must
// match exactly.
bool match_compound(const DomQueryCompound& compound, const DomNode& element) {
    if (!element.is_element()) return false;
    if (compound.tag && *compound.tag != "*" && !ascii_iequals(*compound.tag, element.local_name())) return false;
    if (compound.id) {
        auto id = element.attribute("id");
        if (!id || *id != *compound.id) return false;
    }
    if (!compound.classes.empty()) {
        // A missing class attribute reads as empty text, in which no class name is found.
        std::string_view classes = element.attribute("class").value_or(std::string_view());
        for (const auto& name : compound.classes) {
            if (!has_whitespace_piece(classes, name)) return false;
        }
    }
    for (const auto& test : compound.attributes) {
        auto value = element.attribute(test.name);
        if (!value) return false;
        const std::string_view a = *value;
        const std::string_view v = test.value ? std::string_view(*test.value) : std::string_view();
        switch (test.op) {
            case DomQueryAttributeOperator::Exists: break;
            case DomQueryAttributeOperator::Equals:
                if (a != v) return false;
                break;
            case DomQueryAttributeOperator::Includes:
                if (!has_whitespace_piece(a, v) || v.empty()) return false;
                break;
            case DomQueryAttributeOperator::DashMatch:
                // Matches the whole value or a prefix followed by a hyphen: "en" matches "en" and
                // "en-US", but not "english", where the character at index 2 is "g". The size
                // comparison must come first, as it keeps a[v.size()] in range.
                if (!(a == v || (a.size() > v.size() && a.substr(0, v.size()) == v && a[v.size()] == '-'))) return false;
                break;
            case DomQueryAttributeOperator::Prefix:
                // substr stops at the end of a, so an attribute shorter than the prefix simply
                // compares unequal.
                if (a.substr(0, v.size()) != v) return false;
                break;
            case DomQueryAttributeOperator::Suffix:
                // The size check must run first: with a shorter attribute the unsigned subtraction
                // would wrap around and substr would throw.
                if (a.size() < v.size() || a.substr(a.size() - v.size()) != v) return false;
                break;
            case DomQueryAttributeOperator::Substring:
                if (a.find(v) == std::string_view::npos) return false;
                break;
        }
    }
    return true;
}

}  // namespace

// Scans the text once, collecting the characters of a compound in current and handing them to
// parse_compound when white space, a combinator or the end of the text is reached. Inside brackets
// everything is collected as is, so a space or ">" in an attribute value does not split the
// selector.
SelectorResult parse_dom_query_selector(std::string_view text) {
    DomQuerySelector selector;
    std::string current;
    bool pending_descendant = false;
    int depth = 0;
    char quote = 0;

    auto flush = [&]() -> std::optional<std::string> {
        // Returns before touching pending_descendant, so a run of several spaces does not lose the
        // descendant combinator that may be due.
        if (current.empty()) return std::nullopt;
        auto compound = parse_compound(current);
        current.clear();
        if (!compound.ok()) return std::move(compound).error();
        // White space becomes a combinator only once another compound follows it. In "a b" the
        // space sets the flag and reading "b" adds Descendant; in "a " nothing follows, so no
        // combinator is left dangling.
        if (pending_descendant && !selector.compounds.empty() &&
            selector.combinators.size() < selector.compounds.size()) {
            selector.combinators.push_back(DomQueryCombinator::Descendant);
        }
        pending_descendant = false;
        selector.compounds.push_back(std::move(compound).value());
        return std::nullopt;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (depth > 0) {
            current.push_back(c);
            if (quote != 0) {
                if (c == '\\' && i + 1 < text.size()) {
                    // Copies the escaped character without looking at it, so an escaped quote does
                    // not close the string.
                    current.push_back(text[++i]);
                } else if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            }
            continue;
        }
        if (c == '[') {
            ++depth;
            current.push_back(c);
            continue;
        }
        if (c == ']') continue;  // a stray "]" at depth zero is ignored
        if (is_query_whitespace(c) || c == '>' || c == '+' || c == '~') {
            if (auto error = flush()) return SelectorResult(std::move(*error));
            if (is_query_whitespace(c)) {
                if (!selector.compounds.empty()) pending_descendant = true;
                continue;
            }
            // A combinator needs a compound before it that has none yet. "> a" fails with no
            // compounds, and "a > > b" fails at the second symbol, where both counts are 1.
            if (selector.compounds.empty() || selector.combinators.size() == selector.compounds.size()) {
                return SelectorResult(std::string(kMisplacedCombinator));
            }
            selector.combinators.push_back(c == '>'   ? DomQueryCombinator::Child
                                           : c == '+' ? DomQueryCombinator::NextSibling
                                                      : DomQueryCombinator::SubsequentSibling);
            // The white space before the symbol had marked a descendant; the explicit combinator
            // replaces it, so "a > b" yields Child alone.
            pending_descendant = false;
            while (i + 1 < text.size() && is_query_whitespace(text[i + 1])) ++i;
            continue;
        }
        current.push_back(c);
    }
    if (depth > 0 || quote != 0) return SelectorResult(std::string(kIncomplete));
    if (auto error = flush()) return SelectorResult(std::move(*error));
    // Ensures one combinator between each two neighbouring compounds, which the matcher relies on
    // when it reads combinators[index - 1]. "a >" fails here with one compound and one combinator,
    // and blank text fails with no compounds.
    if (selector.compounds.empty() || selector.combinators.size() + 1 != selector.compounds.size()) {
        return SelectorResult(std::string(kIncomplete));
    }
    return SelectorResult(std::move(selector));
}

namespace {

// Decides "element matches compound i and, through the combinators, every compound before it" for one selector,
// each (element, compound) once: a descendant or subsequent-sibling combinator asks whether some ancestor or
// earlier sibling matches the compound before, and that answer is kept per element too, built from the parent's
// or the previous sibling's. The work is linear in elements times compounds instead of exponential in the
// compounds. The cached answers hold for the tree as it is; the matcher lives for one query.
class QueryMatcher {
public:
    // Keeps a reference to the selector, which must outlive the matcher. Both caches get one map
    // per compound here and are not resized later, so references to a map stay valid during nested
    // calls.
    explicit QueryMatcher(const DomQuerySelector& selector)
        : selector_(selector), matches_(selector.compounds.size()), before_(selector.compounds.size()) {}

    bool matches(const DomHandle& element, std::size_t index) {
        // Also ends the chains: the missing parent of a top node, a missing earlier sibling and a
        // parent that is not an element all count as no match.
        if (!element || !element->is_element()) return false;
        auto& memo = matches_[index];
        if (auto found = memo.find(element.get()); found != memo.end()) return found->second;
        bool result = match_compound(selector_.compounds[index], *element);
        if (result && index > 0) {
            // Each step to another element lowers the index by one, so the recursion is as deep as
            // the selector has compounds, however deep the tree is.
            switch (selector_.combinators[index - 1]) {
                case DomQueryCombinator::Descendant:
                    result = some_ancestor_matches(element, index - 1);
                    break;
                case DomQueryCombinator::Child:
                    result = matches(element->parent(), index - 1);
                    break;
                case DomQueryCombinator::NextSibling:
                    result = matches(previous_element_sibling(element), index - 1);
                    break;
                case DomQueryCombinator::SubsequentSibling:
                    result = some_earlier_sibling_matches(element, index - 1);
                    break;
            }
        }
        memo.emplace(element.get(), result);
        return result;
    }

private:
    // Whether an element ancestor of `element` matches compound `index`: walks up to the nearest ancestor whose
    // answer is known, then records the answers on the way down.
    bool some_ancestor_matches(const DomHandle& element, std::size_t index) {
        // Slot index belongs to the combinator that follows compound index. As that is a single
        // combinator, ancestor answers and sibling answers never share a map.
        auto& memo = before_[index];
        std::vector<DomHandle> path;
        bool result = false;
        // Starts at the element itself because the map records, for each node, whether something
        // above it matches, not whether the node does. Reaching the top without a known answer
        // leaves result false.
        for (DomHandle node = element; node;) {
            if (auto found = memo.find(node.get()); found != memo.end()) {
                result = found->second;
                break;
            }
            path.push_back(node);
            node = node->parent();
        }
        // path[k]'s answer: its parent's answer, or whether its parent itself matches.
        for (std::size_t k = path.size(); k-- > 0;) {
            DomHandle parent = path[k]->parent();
            // Once true, the answer holds for all nodes further down. For "html p" and the path p,
            // body, html, it is false for html, true for body because its parent matches, and
            // carried over to p without another test.
            result = result || (parent && matches(parent, index));
            memo.emplace(path[k].get(), result);
        }
        return result;
    }

    // Whether an element sibling before `element` matches compound `index`.
    bool some_earlier_sibling_matches(const DomHandle& element, std::size_t index) {
        auto& memo = before_[index];
        std::vector<DomHandle> path;
        bool result = false;
        // Same scheme as for ancestors, stepping to the left. When siblings are queried in
        // document order, the previous one often has its answer already and the walk stops after a
        // single step.
        for (DomHandle node = element; node;) {
            if (auto found = memo.find(node.get()); found != memo.end()) {
                result = found->second;
                break;
            }
            path.push_back(node);
            node = previous_element_sibling(node);
        }
        // Goes from the farthest sibling back to the element, so each answer can build on the one
        // to its left.
        for (std::size_t k = path.size(); k-- > 0;) {
            DomHandle previous = previous_element_sibling(path[k]);
            result = result || (previous && matches(previous, index));
            memo.emplace(path[k].get(), result);
        }
        return result;
    }

    // The nearest element sibling before `node`, from an index of each parent's children built once.
    DomHandle previous_element_sibling(const DomHandle& node) {
        DomHandle parent = node->parent();
        if (!parent) return nullptr;
        const auto& children = parent->children();
        auto [indexed, fresh] = indexed_parents_.insert(parent.get());
        // Records the positions of all children on the first request for this parent. Later
        // requests look up their position instead of searching the child list again, which matters
        // for parents with many children.
        if (fresh) {
            for (std::size_t i = 0; i < children.size(); ++i) child_index_[children[i].get()] = i;
        }
        auto found = child_index_.find(node.get());
        if (found == child_index_.end()) return nullptr;
        // The test reads i before lowering it, so the first child looked at is the one just before
        // the node, and position 0 ends the loop without wrapping. Nodes that are not elements,
        // such as text between list items, are passed over.
        for (std::size_t i = found->second; i-- > 0;) {
            if (children[i]->is_element()) return children[i];
        }
        return nullptr;
    }

    const DomQuerySelector& selector_;
    std::vector<std::unordered_map<const DomNode*, bool>> matches_;  // per compound
    std::vector<std::unordered_map<const DomNode*, bool>> before_;   // per compound: an ancestor or earlier sibling
    std::unordered_set<const DomNode*> indexed_parents_;
    std::unordered_map<const DomNode*, std::size_t> child_index_;
};

}  // namespace

// Builds a new matcher on each call, so no cached answers carry over from one call to the next. An
// index out of range gives false.
bool match_dom_query_selector(const DomQuerySelector& selector, std::size_t index, const DomHandle& element) {
    if (!element || index >= selector.compounds.size()) return false;
    return QueryMatcher(selector).matches(element, index);
}

core::Result<std::vector<DomHandle>, std::string> query_selector_all(const DomHandle& root, std::string_view selectors) {
    using R = core::Result<std::vector<DomHandle>, std::string>;
    std::vector<std::string_view> pieces;
    {
        int depth = 0;
        char quote = 0;
        std::size_t start = 0;
        // Runs one step past the end so that the end of the text closes the last piece just as a
        // comma would. Commas within quotes, brackets or parentheses do not split, so
        // a[title="x,y"], b gives two pieces.
        for (std::size_t i = 0; i <= selectors.size(); ++i) {
            if (i < selectors.size()) {
                char c = selectors[i];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote = c;
                    continue;
                }
                if (c == '(' || c == '[') ++depth;
                if ((c == ')' || c == ']') && depth > 0) --depth;
                if (c != ',' || depth != 0) continue;
            }
            std::string_view piece = trim_unicode_whitespace(selectors.substr(start, i - start));
            // Blank pieces are dropped, so "a,,b" is read as two selectors; only a list with no
            // other pieces is an error.
            if (!piece.empty()) pieces.push_back(piece);
            start = i + 1;
        }
    }
    if (pieces.empty()) return R(std::string(kEmptySelector));
    std::vector<DomQuerySelector> parsed;
    for (auto piece : pieces) {
        auto selector = parse_dom_query_selector(piece);
        // One bad selector fails the whole query, before any element is looked at.
        if (!selector.ok()) return R(std::move(selector).error());
        parsed.push_back(std::move(selector).value());
    }
    std::vector<QueryMatcher> matchers;
    matchers.reserve(parsed.size());
    // The matchers refer to the elements of parsed, so they are created only after it is complete;
    // adding to it later could move the selectors and leave those references dangling.
    for (const auto& selector : parsed) matchers.emplace_back(selector);
    std::vector<DomHandle> out;
    auto visit = [&](const DomHandle& node) {
        if (!node->is_element()) return;
        for (std::size_t k = 0; k < parsed.size(); ++k) {
            // The last compound is the one the element itself must match. Parsing guarantees at
            // least one compound, so the subtraction cannot wrap.
            if (matchers[k].matches(node, parsed[k].compounds.size() - 1)) {
                out.push_back(node);
                // Stops at the first selector that matches, so an element matching several of them
                // is added once.
                return;
            }
        }
    };
    // The root is dereferenced here and must not be null. Visiting it before the walk puts it
    // ahead of its descendants in the result.
    visit(root);
    DomPreorder walk(root);
    while (DomHandle node = walk.next()) visit(node);
    return R(std::move(out));
}

core::Result<DomHandle, std::string> query_selector(const DomHandle& root, std::string_view selectors) {
    using R = core::Result<DomHandle, std::string>;
    // Runs the complete query and then takes the front, so it costs as much as collecting every
    // match.
    auto all = query_selector_all(root, selectors);
    if (!all.ok()) return R(std::move(all).error());
    if (all.value().empty()) return R(std::string("selector matched no elements"));
    return R(std::move(all.value().front()));
}

}  // namespace quirewell::html_dom
