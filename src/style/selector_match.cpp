/*
 * Decides whether an element, or a pseudo-element of it, matches parsed selectors, and fills in
 * the parent, child and sibling links that the matching walks. finish_element_tree has to run over
 * a whole tree first, because positional, sibling and ancestor tests read the indexes and pointers
 * it sets. A complex selector is matched from its last compound leftwards: match_from tests a
 * compound on an element, then moves to a parent or earlier sibling, and arguments of nested
 * pseudo-classes come back through the same functions. An optional MatchCache keeps per-list and
 * per-element answers keyed by object addresses, so it holds good only while those selectors and
 * elements stay in place and unchanged.
 */
#include "style/selector_match.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <set>
#include <unordered_map>

#include "css_syntax/css_scan.h"

namespace quirewell::style {

using css_syntax::ascii_iequals;
using css_syntax::ascii_lower;
using css_syntax::is_css_space;

MatchTag::MatchTag(const char* name) {
    // A null or empty name leaves name_ as it was initialised and adds nothing to the set.
    if (name == nullptr || *name == '\0') return;
    // Names the code spells are few and fixed; the set keeps each one's text at a stable address for good.
    static std::mutex mutex;
    // The set is allocated and never freed, so pointers into it hold even while other static
    // objects are being destroyed at exit.
    static std::set<std::string, std::less<>>* names = new std::set<std::string, std::less<>>();
    const std::lock_guard<std::mutex> lock(mutex);
    // Set nodes do not move on later inserts, and emplace returns the existing node for a repeated
    // name, so equal names share one pointer. The lock is needed because tags may be built on
    // several threads at once.
    name_ = &*names->emplace(name).first;
}

// Hands out one shared empty string that is never destroyed, so the reference stays valid for the
// whole run.
const std::string& MatchTag::empty_name() {
    static const std::string* empty = new std::string();
    return *empty;
}

std::ostream& operator<<(std::ostream& out, const MatchTag& tag) { return out << tag.str(); }

// Compares bytes without folding case, so the caller must pass the name in the case in which the
// element stores it. With duplicate names the first entry wins. The result points into the
// element's own attribute storage.
const std::string_view* ElementMatchInfo::attribute(std::string_view lower_name) const {
    for (const auto& [name, value] : attributes)
        if (name == lower_name) return &value;
    return nullptr;
}

// child_index counts from 1, so the element itself sits at child_index - 1 and its predecessor at
// child_index - 2. The check for less than 2 covers the first child and keeps the subtraction from
// going below zero.
const ElementMatchInfo* ElementMatchInfo::previous_sibling() const {
    if (!siblings || child_index < 2) return nullptr;
    return (*siblings)[child_index - 2];
}

// Because child_index counts from 1, it is also the zero-based slot of the following sibling: the
// second of three children reads slot 2, and the third stops at the size check.
const ElementMatchInfo* ElementMatchInfo::next_sibling() const {
    if (!siblings || child_index >= siblings->size()) return nullptr;
    return (*siblings)[child_index];
}

namespace {

bool equal_case(std::string_view a, std::string_view b, bool insensitive) {
    return insensitive ? ascii_iequals(a, b) : a == b;
}

bool starts_case(std::string_view text, std::string_view prefix, bool insensitive) {
    return text.size() >= prefix.size() && equal_case(text.substr(0, prefix.size()), prefix, insensitive);
}

bool ends_case(std::string_view text, std::string_view suffix, bool insensitive) {
    return text.size() >= suffix.size() && equal_case(text.substr(text.size() - suffix.size()), suffix, insensitive);
}

bool contains_case(std::string_view text, std::string_view needle, bool insensitive) {
    if (!insensitive) return text.find(needle) != std::string_view::npos;
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (ascii_iequals(text.substr(i, needle.size()), needle)) return true;
    return false;
}

bool match_attribute(const AttributeSelector& test, const ElementMatchInfo& element) {
    const std::string_view* actual = element.attribute(test.name);
    if (!actual) return false;
    if (test.op == AttributeOperator::Exists) return true;
    // An operator that needs a value but has none, as after an unreadable value, matches nothing
    // rather than falling back to a presence test.
    if (!test.value) return false;
    const std::string_view v = *test.value;
    const std::string_view a = *actual;
    const bool ci = test.case_insensitive;
    switch (test.op) {
        case AttributeOperator::Equals: return equal_case(a, v, ci);
        // Splits the attribute at CSS white space and compares whole words, so "note" is found in
        // "big note" but not in "notes".
        case AttributeOperator::Includes: {
            std::size_t p = 0;
            while (p < a.size()) {
                while (p < a.size() && is_css_space(a[p])) ++p;
                const std::size_t start = p;
                while (p < a.size() && !is_css_space(a[p])) ++p;
                // Trailing white space ends the scan with p equal to start; the check keeps that
                // empty word from being compared.
                if (p > start && equal_case(a.substr(start, p - start), v, ci)) return true;
            }
            return false;
        }
        case AttributeOperator::DashMatch:
            // With the value "en" this accepts "en" and "en-US" but not "english", whose character
            // at position 2 is not a hyphen. The size test comes first so that a[v.size()] is
            // always inside the text.
            return equal_case(a, v, ci) || (a.size() > v.size() && starts_case(a, v, ci) && a[v.size()] == '-');
        case AttributeOperator::Prefix: return starts_case(a, v, ci);
        case AttributeOperator::Suffix: return ends_case(a, v, ci);
        case AttributeOperator::Substring: return contains_case(a, v, ci);
        case AttributeOperator::Exists: return true;
    }
    return false;
}

// Tells whether i equals a*n + b for some n of zero or more. For 2n+1 and i = 5, 5 >= 1 and 4 % 2
// is 0, so it matches. For -n+3, i = 2 matches and i = 4 fails the bound. The zero step is handled
// first because it would otherwise divide by zero.
bool nth_matches(std::int64_t a, std::int64_t b, std::int64_t i) {
    if (a == 0) return i == b;
    if (a > 0) return i >= b && (i - b) % a == 0;
    // The 64-bit parameters let the smallest 32-bit step be negated without overflow.
    return i <= b && (b - i) % (-a) == 0;
}

bool any_compound(const std::vector<CompoundSelector>& list, const ElementMatchInfo& e, PseudoElement pseudo,
                  MatchCache* cache) {
    for (const auto& c : list)
        if (match_compound_selector(c, e, pseudo, cache)) return true;
    return false;
}

// An argument of :not(), :is() or :where() matched at `e`: a single compound directly; a complex selector
// through the full matcher, remembered per element in the cache so nested arguments that walk the ancestors
// are answered once per element, not once per path that reaches it.
bool any_selector(const std::vector<ComplexSelector>& list, const ElementMatchInfo& e, PseudoElement pseudo,
                  MatchCache* cache) {
    // An empty list matches nothing, which makes :is() false and :not() true for it.
    for (const auto& s : list) {
        if (s.compounds.size() == 1) {
            if (match_compound_selector(s.compounds[0], e, pseudo, cache)) return true;
            continue;
        }
        if (!cache) {
            if (match_complex_selector(s, e, pseudo, nullptr)) return true;
            continue;
        }
        // The addresses of the selector and the element identify the question. The pseudo-element
        // is not part of the key; it is stored beside the answer instead.
        const auto key = std::pair<const void*, const void*>(&s, &e);
        const auto found = cache->nested_matches.find(key);
        // An entry made for another pseudo-element is not an answer to this question, so it is
        // worked out again and overwritten below.
        if (found != cache->nested_matches.end() && found->second.first == pseudo) {
            if (found->second.second) return true;
            continue;
        }
        const bool matched = match_complex_selector(s, e, pseudo, cache);
        cache->nested_matches[key] = {pseudo, matched};
        if (matched) return true;
    }
    return false;
}

// Looks forward from e for an element that fits the relative selector. The element e itself is
// never a candidate, and candidates are tested as plain elements, without a pseudo-element.
bool has_relative(const RelativeSelector& rel, const ElementMatchInfo& e, MatchCache* cache) {
    switch (rel.combinator) {
        case Combinator::Child:
            for (const auto* child : e.children)
                if (match_compound_selector(rel.compound, *child, PseudoElement::None, cache)) return true;
            return false;
        case Combinator::NextSibling: {
            const auto* next = e.next_sibling();
            return next && match_compound_selector(rel.compound, *next, PseudoElement::None, cache);
        }
        case Combinator::SubsequentSibling:
            if (!e.siblings) return false;
            if (cache) {
                // One backward pass per sibling list: whether some later sibling matches.
                const auto key = std::pair<const void*, const void*>(&rel, e.siblings);
                // subsequent_sibling_step keeps its entries in this same map with a different
                // meaning for the bytes. The two cannot collide, because one is keyed by a
                // RelativeSelector and the other by an entry of a combinators vector, which are
                // separate objects.
                auto it = cache->sibling_steps.find(key);
                if (it == cache->sibling_steps.end()) {
                    const auto& siblings = *e.siblings;
                    std::vector<std::uint8_t> later(siblings.size(), 0);
                    bool seen = false;
                    for (std::size_t k = siblings.size(); k-- > 0;) {
                        // The flag is written before sibling k is tested, so an element never
                        // counts as its own later sibling. If only the third of three siblings
                        // matches, the list becomes 1, 1, 0.
                        later[k] = seen ? 1 : 0;
                        seen = seen || match_compound_selector(rel.compound, *siblings[k], PseudoElement::None, cache);
                    }
                    it = cache->sibling_steps.emplace(key, std::move(later)).first;
                }
                const std::size_t k = e.child_index - 1;
                return k < it->second.size() && it->second[k] != 0;
            }
            // child_index is the zero-based slot of the next sibling, so the scan starts just
            // after e.
            for (std::size_t i = e.child_index; i < e.siblings->size(); ++i)
                if (match_compound_selector(rel.compound, *(*e.siblings)[i], PseudoElement::None, cache)) return true;
            return false;
        case Combinator::Descendant: {
            // Pre-order with an explicit stack: each child before its own children.
            std::vector<const ElementMatchInfo*> stack(e.children.rbegin(), e.children.rend());
            while (!stack.empty()) {
                const auto* node = stack.back();
                stack.pop_back();
                if (match_compound_selector(rel.compound, *node, PseudoElement::None, cache)) return true;
                // Children go on in reverse so that the first child ends up on top and is tested
                // next. Keeping the stack on the heap means a deep tree does not deepen the call
                // stack.
                stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
            }
            return false;
        }
    }
    return false;
}

// Answers one component from the element's precomputed fields where it can; only :not(), :is(),
// :where(), :has() and the "of" form of :nth-child go on to match further selectors.
bool match_component(const SelectorComponent& c, const ElementMatchInfo& e, PseudoElement pseudo,
                     MatchCache* cache) {
    switch (c.kind) {
        case ComponentKind::Root:
        case ComponentKind::Scope: return e.is_root;
        case ComponentKind::Empty: return e.is_empty;
        case ComponentKind::Defined: return e.is_defined;
        case ComponentKind::Dir: return e.dir && ascii_iequals(*e.dir, c.text);
        case ComponentKind::Lang: {
            if (!e.lang) return false;
            const std::string& lang = *e.lang;
            if (ascii_iequals(lang, c.text)) return true;
            // A longer tag must continue with a hyphen, so "en" covers "en-GB" but not "eng".
            return lang.size() > c.text.size() && ascii_iequals(lang.substr(0, c.text.size()), c.text) &&
                   lang[c.text.size()] == '-';
        }
        case ComponentKind::FirstChild: return e.child_index == 1;
        case ComponentKind::LastChild: return e.child_index == e.sibling_count;
        case ComponentKind::OnlyChild: return e.sibling_count == 1;
        case ComponentKind::FirstOfType: return e.type_index == 1;
        case ComponentKind::LastOfType: return e.type_index == e.type_count;
        case ComponentKind::OnlyOfType: return e.type_count == 1;
        case ComponentKind::NthChildEven: return e.child_index % 2 == 0;
        case ComponentKind::NthChildOdd: return e.child_index % 2 == 1;
        case ComponentKind::NthChildIndex: return e.child_index == c.index;
        case ComponentKind::NthChild: return nth_matches(c.a, c.b, e.child_index);
        case ComponentKind::NthChildOf: {
            // The element must itself fit the list before its position counts, since index_of
            // gives a number to non-matching siblings too.
            if (!any_compound(c.list, e, PseudoElement::None, cache)) return false;
            if (cache) return nth_matches(c.a, c.b, cache->index_of(c, e));
            // Without a cache the position is one plus the number of earlier siblings that fit the
            // list, recounted for each element asked about.
            std::int64_t i = 1;
            if (e.siblings)
                for (std::uint32_t k = 0; k + 1 < e.child_index; ++k)
                    if (any_compound(c.list, *(*e.siblings)[k], PseudoElement::None, nullptr)) ++i;
            return nth_matches(c.a, c.b, i);
        }
        case ComponentKind::NthLastChild:
            // Counts from the end starting at 1: the second of five children gives 5 + 1 - 2 = 4.
            // Widening to 64 bits first keeps the arithmetic signed.
            return nth_matches(c.a, c.b, std::int64_t(e.sibling_count) + 1 - e.child_index);
        case ComponentKind::NthOfTypeEven: return e.type_index % 2 == 0;
        case ComponentKind::NthOfTypeOdd: return e.type_index % 2 == 1;
        case ComponentKind::NthOfTypeIndex: return e.type_index == c.index;
        case ComponentKind::NthOfType: return nth_matches(c.a, c.b, e.type_index);
        case ComponentKind::NthLastOfType:
            return nth_matches(c.a, c.b, std::int64_t(e.type_count) + 1 - e.type_index);
        case ComponentKind::Hover:
        case ComponentKind::Unsupported: return false;
        case ComponentKind::Before: return pseudo == PseudoElement::Before;
        case ComponentKind::After: return pseudo == PseudoElement::After;
        case ComponentKind::Marker: return pseudo == PseudoElement::Marker;
        case ComponentKind::FootnoteCall: return pseudo == PseudoElement::FootnoteCall;
        case ComponentKind::FootnoteMarker: return pseudo == PseudoElement::FootnoteMarker;
        case ComponentKind::FirstLetter: return pseudo == PseudoElement::FirstLetter;
        case ComponentKind::FirstLine: return pseudo == PseudoElement::FirstLine;
        case ComponentKind::Not: return !any_selector(c.selectors, e, pseudo, cache);
        case ComponentKind::Is:
        case ComponentKind::Where: return any_selector(c.selectors, e, pseudo, cache);
        case ComponentKind::Has:
            for (const auto& rel : c.relative)
                if (has_relative(rel, e, cache)) return true;
            return false;
    }
    return false;
}

// Outcome of matching the compounds left of some position, with how far a caller may usefully retry.
enum class Walk { Matched, RestartFromClosestLaterSibling, RestartFromClosestDescendant, NotMatchedGlobally };

// A failed compound asks for a farther sibling or ancestor. RestartFromClosestDescendant means
// other siblings cannot help but a farther ancestor may. NotMatchedGlobally means the ancestors
// have run out, so every enclosing retry would fail as well.
Walk match_from(const ComplexSelector& sel, std::size_t index, const ElementMatchInfo& element, PseudoElement pseudo,
                MatchCache* cache);

// The subsequent-sibling step for compound `index` - 1 from `element`: the outcome of the nearest earlier sibling
// whose outcome is not "try a farther sibling". With a cache, one pass over the sibling list answers every
// sibling, so a long list costs linear time instead of a scan per element.
Walk subsequent_sibling_step(const ComplexSelector& sel, std::size_t index, const ElementMatchInfo& element,
                             MatchCache* cache) {
    if (cache && element.siblings) {
        // The address of the combinator stands for both the selector and the step within it. The
        // index is valid here because match_from calls this function only after reading
        // SubsequentSibling from that very entry.
        const auto key = std::pair<const void*, const void*>(&sel.combinators[index - 1], element.siblings);
        auto it = cache->sibling_steps.find(key);
        if (it == cache->sibling_steps.end()) {
            const auto& siblings = *element.siblings;
            std::vector<std::uint8_t> before(siblings.size());
            Walk running = Walk::RestartFromClosestDescendant;  // no earlier sibling decides
            for (std::size_t k = 0; k < siblings.size(); ++k) {
                // Stored before sibling k is tried, so each slot describes only the siblings in
                // front of it. For "h1 ~ p" over h1, div, p the slots are
                // RestartFromClosestDescendant, Matched, Matched.
                before[k] = static_cast<std::uint8_t>(running);
                const Walk r = match_from(sel, index - 1, *siblings[k], PseudoElement::None, cache);
                // A sibling that only asks for a farther one leaves the earlier outcome standing,
                // which gives the same result as the backward scan used without a cache.
                if (r != Walk::RestartFromClosestLaterSibling) running = r;
            }
            it = cache->sibling_steps.emplace(key, std::move(before)).first;
        }
        const std::size_t k = element.child_index - 1;
        // A position outside the stored list is treated like having no earlier sibling.
        return k < it->second.size() ? static_cast<Walk>(it->second[k]) : Walk::RestartFromClosestDescendant;
    }
    for (const ElementMatchInfo* next = element.previous_sibling(); next; next = next->previous_sibling()) {
        const Walk r = match_from(sel, index - 1, *next, PseudoElement::None, cache);
        if (r != Walk::RestartFromClosestLaterSibling) return r;
    }
    return Walk::RestartFromClosestDescendant;
}

// Matches compounds[index] on the element and then everything to its left, recursing once per
// compound. For "div > p span", a nearest p whose parent is not a div returns
// RestartFromClosestDescendant, and the span's loop goes on to an outer p instead of giving up.
Walk match_from(const ComplexSelector& sel, std::size_t index, const ElementMatchInfo& element, PseudoElement pseudo,
                MatchCache* cache) {
    if (!match_compound_selector(sel.compounds[index], element, pseudo, cache))
        return Walk::RestartFromClosestLaterSibling;
    if (index == 0) return Walk::Matched;
    // A missing combinator entry is read as the descendant combinator, so a short combinators
    // vector is never read past its end.
    const Combinator comb = index - 1 < sel.combinators.size() ? sel.combinators[index - 1] : Combinator::Descendant;
    if (comb == Combinator::SubsequentSibling) return subsequent_sibling_step(sel, index, element, cache);
    const bool sibling = comb == Combinator::NextSibling;
    const ElementMatchInfo* next = sibling ? element.previous_sibling() : element.parent;
    while (true) {
        // Running out of siblings ends only this sibling list, while running out of ancestors ends
        // the whole match, because any farther ancestor has even fewer above it.
        if (!next) return sibling ? Walk::RestartFromClosestDescendant : Walk::NotMatchedGlobally;
        // The pseudo-element belongs to the subject alone, so compounds further left are matched
        // with None and a pseudo-element component there fails.
        const Walk result = match_from(sel, index - 1, *next, PseudoElement::None, cache);
        if (result == Walk::Matched || result == Walk::NotMatchedGlobally || comb == Combinator::NextSibling)
            return result;
        // All siblings share this parent, so trying another sibling would meet the same failure;
        // only a farther ancestor can change the result.
        if (comb == Combinator::Child) return Walk::RestartFromClosestDescendant;
        next = next->parent;  // Descendant: try the next ancestor (at most the tree depth)
    }
}

}  // namespace

// Gives the 1-based position of the element among the siblings that fit the component's list. The
// number is meaningful only for an element that fits the list itself, which the caller checks
// beforehand.
std::uint32_t MatchCache::index_of(const SelectorComponent& component, const ElementMatchInfo& element) {
    if (!element.siblings) return 1;
    const auto key = std::pair<const void*, const void*>(&component, element.siblings);
    auto it = prefix_.find(key);
    if (it == prefix_.end()) {
        // One pass over the sibling list answers every sibling's index at once.
        const auto& siblings = *element.siblings;
        std::vector<std::uint32_t> prefix(siblings.size());
        std::uint32_t count = 0;
        for (std::size_t k = 0; k < siblings.size(); ++k) {
            // Counts matches strictly before sibling k. If siblings 1, 3 and 4 of four fit, the
            // stored values are 1, 2, 2, 3, and the 2 held for the second sibling is never used.
            prefix[k] = 1 + count;
            if (any_compound(component.list, *siblings[k], PseudoElement::None, this)) ++count;
        }
        // Inserted only after the pass is complete, because matching the list can itself add
        // entries to this cache through nested components.
        it = prefix_.emplace(key, std::move(prefix)).first;
    }
    const std::size_t k = element.child_index - 1;
    return k < it->second.size() ? it->second[k] : 1;
}

// All parts must hold, and the first that fails ends the test, with the plain name, id and class
// comparisons ahead of the components that may walk the tree. These comparisons are exact, so the
// element's id and classes must already be folded the way the parser folds the selector's. A
// compound with no parts matches every element.
bool match_compound_selector(const CompoundSelector& compound, const ElementMatchInfo& element, PseudoElement pseudo,
                             MatchCache* cache) {
    if (compound.type_name && *compound.type_name != "*" && *compound.type_name != element.tag) return false;
    if (compound.id && (!element.id || *element.id != *compound.id)) return false;
    for (const auto& cls : compound.classes)
        if (std::find(element.classes.begin(), element.classes.end(), cls) == element.classes.end()) return false;
    for (const auto& attr : compound.attributes)
        if (!match_attribute(attr, element)) return false;
    for (const auto& c : compound.components)
        if (!match_component(c, element, pseudo, cache)) return false;
    return true;
}

bool match_complex_selector(const ComplexSelector& selector, const ElementMatchInfo& subject, PseudoElement pseudo,
                            MatchCache* cache) {
    // Besides giving an empty selector a defined answer, this keeps size() - 1 below from wrapping
    // around.
    if (selector.compounds.empty()) return false;
    return match_from(selector, selector.compounds.size() - 1, subject, pseudo, cache) == Walk::Matched;
}

// Every scope level must hold on its own, so an empty list of levels accepts any element, and a
// level without start selectors rejects all of them.
bool match_scope_conditions(const std::vector<ScopeCondition>& scopes, const ElementMatchInfo& element) {
    auto any_match = [](const std::vector<ComplexSelector>& list, const ElementMatchInfo& e) {
        for (const auto& s : list)
            if (match_complex_selector(s, e)) return true;
        return false;
    };
    for (const auto& scope : scopes) {
        if (scope.start.empty()) return false;
        bool held = false;
        for (const ElementMatchInfo* root = &element; root && !held; root = root->parent) {
            if (!any_match(scope.start, *root)) continue;
            // The element may be its own scope root, in which case no limit lies between the two
            // and the end selectors are not consulted.
            if (root == &element || scope.end.empty()) {
                held = true;
                break;
            }
            // A limit between the root (exclusive) and the element (inclusive) rejects this root.
            bool limited = false;
            for (const ElementMatchInfo* e = &element; e != root; e = e->parent)
                if (any_match(scope.end, *e)) {
                    limited = true;
                    break;
                }
            // With start .card and end .body, a paragraph inside .body is rejected while the .card
            // itself is accepted. A limit below a near root is also below every farther root, so
            // an outer .card cannot bring the paragraph back.
            if (!limited) held = true;
        }
        if (!held) return false;
    }
    return true;
}

// Links a flat list of elements into a tree. parents needs one entry per element, holding the
// parent's index or a negative number for a root. The records end up pointing at each other inside
// elements, so that vector must not be resized or copied on its own afterwards.
void finish_element_tree(ElementTree& tree, const std::vector<std::int64_t>& parents,
                         const std::vector<bool>& has_content) {
    auto& els = tree.elements;
    const std::size_t n = els.size();
    // The list of each element that has element children; parents come before their children in pre-order.
    constexpr std::uint32_t kNoList = UINT32_MAX;
    std::vector<std::uint32_t> list_of(n, kNoList);
    std::size_t lists = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t parent = parents[i];
        // Numbers the lists in order of first use. For parents -1, 0, 0, 1, element 0 gets list 0,
        // element 1 gets list 1, and the others keep kNoList.
        if (parent >= 0 && list_of[std::size_t(parent)] == kNoList) list_of[std::size_t(parent)] = std::uint32_t(lists++);
    }
    // One more list, the last, for the roots' sibling links: the records point at their sibling list, and a list
    // held inside child_lists stays where it is when the tree is moved (root_list, a member, moves with it).
    tree.child_lists.assign(lists + 1, {});
    tree.root_list.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t parent = parents[i];
        if (parent < 0) {
            tree.root_list.push_back(&els[i]);
            els[i].parent = nullptr;
        } else {
            // Elements are visited in index order, so each sibling list comes out in document
            // order. The first pass has already given this parent a list number.
            tree.child_lists[list_of[std::size_t(parent)]].push_back(&els[i]);
            els[i].parent = &els[std::size_t(parent)];
        }
    }
    // Stores the address of the list in each record, so it must be given a list that lives on
    // inside the tree, not a temporary. Types are counted in a first pass because type_count is
    // needed from the first child on: for p, em, p the type indexes are 1, 1, 2 and the counts 2,
    // 1, 2.
    auto link = [&](const std::vector<const ElementMatchInfo*>& list) {
        std::unordered_map<std::string_view, std::uint32_t> type_counts;
        for (const auto* child : list) ++type_counts[child->tag];
        std::unordered_map<std::string_view, std::uint32_t> type_seen;
        for (std::size_t k = 0; k < list.size(); ++k) {
            // The lists hold pointers to const, so the position is worked out from the address to
            // reach the writable record.
            ElementMatchInfo* e = &els[std::size_t(list[k] - els.data())];
            e->siblings = &list;
            e->child_index = std::uint32_t(k + 1);
            e->sibling_count = std::uint32_t(list.size());
            e->type_index = ++type_seen[e->tag];
            e->type_count = type_counts[e->tag];
        }
    };
    // Every list is complete here, so the views taken of them stay valid.
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_children = list_of[i] != kNoList;
        if (has_children) {
            const std::vector<const ElementMatchInfo*>& list = tree.child_lists[list_of[i]];
            els[i].children = list;
            link(list);
        } else {
            els[i].children = {};
        }
        // An element is empty when it has neither element children nor content of its own; a
        // has_content shorter than the element list counts as no content for the rest.
        els[i].is_empty = !has_children && !(i < has_content.size() && has_content[i]);
    }
    // The roots are linked through this copy, so :first-child and sibling combinators work on them
    // as on any other element.
    tree.child_lists.back() = tree.root_list;
    link(tree.child_lists.back());
    // Only the first root is flagged, even when there are several, and an empty tree has none to
    // flag.
    if (!tree.root_list.empty()) els[std::size_t(tree.root_list.front() - els.data())].is_root = true;
}

}  // namespace quirewell::style
