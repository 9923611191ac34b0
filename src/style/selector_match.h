#pragma once

// Selector matching over per-element records. The records of one document are built once (for example by
// build_element_match_tree) and borrowed by the matcher; siblings and children are reached through the parent's
// child list, so building them is linear in the number of elements.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/paint_records.h"
#include "core/pt.h"
#include "style/selector.h"

namespace quirewell::style {

// Pseudo-element a compound is matched for: 0 the element itself, then ::before .. ::first-line.
enum class PseudoElement : std::uint8_t {
    None = 0, Before = 1, After = 2, Marker = 3, FootnoteCall = 4, FootnoteMarker = 5, FirstLetter = 6, FirstLine = 7
};

// What container queries of an element's descendants read of it. Written once the element's style is computed
// (before any descendant is styled); a record whose facts were never written is no container.
struct ContainerFacts {
    std::optional<core::Pt> width, height, inline_size, block_size;
    std::vector<std::string> names;
    std::uint8_t container_type = 0;  // normal, inline-size, size, scroll-state
    friend bool operator==(const ContainerFacts&, const ContainerFacts&) = default;
};

// A list that costs one pointer while it is empty (most elements carry no class and no attribute): its entries
// live in a vector made on the first insertion. Read like a vector (iteration, size, front, []); copies copy the
// entries.
template <typename T>
class CompactList {
public:
    CompactList() = default;
    CompactList(std::vector<T> items) { *this = std::move(items); }  // NOLINT: assigned where a vector was
    CompactList(std::initializer_list<T> items) { *this = std::vector<T>(items); }
    CompactList(const CompactList& other) { *this = other; }
    CompactList(CompactList&&) noexcept = default;
    CompactList& operator=(const CompactList& other) {
        if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
        return *this;
    }
    CompactList& operator=(CompactList&&) noexcept = default;
    CompactList& operator=(std::vector<T> items) {
        items_ = items.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(items));
        return *this;
    }
    CompactList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

    const T* begin() const { return items_ ? items_->data() : nullptr; }
    const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
    std::size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& front() const { return items_->front(); }
    const T& operator[](std::size_t i) const { return (*items_)[i]; }
    void push_back(T item) { list().push_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) { return list().emplace_back(std::forward<Args>(args)...); }
    void clear() { items_.reset(); }

    friend bool operator==(const CompactList& a, const CompactList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<T>& list() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    std::unique_ptr<std::vector<T>> items_;
};

// The lower-case tag name of a matching record: one pointer to a text that outlives the record (the document's
// element name, a lower-cased copy its tree keeps, or a name the code spells), where a string of its own would
// cost every element's record 24 bytes more. Compares and reads as a string.
class MatchTag {
public:
    MatchTag() = default;
    // A name the code spells (a literal): the one process-wide copy of it, made on first use.
    explicit MatchTag(const char* name);
    MatchTag& operator=(const char* name) { return *this = MatchTag(name); }
    // Borrows `name`, which must outlive every record that holds it.
    static MatchTag borrow(const std::string& name) {
        MatchTag tag;
        if (!name.empty()) tag.name_ = &name;
        return tag;
    }

    const std::string& str() const { return name_ != nullptr ? *name_ : empty_name(); }
    operator const std::string&() const { return str(); }  // NOLINT: read where a string was
    operator std::string_view() const { return str(); }     // NOLINT
    bool empty() const { return name_ == nullptr; }
    std::size_t size() const { return str().size(); }
    const char* data() const { return str().data(); }

    friend bool operator==(const MatchTag& a, const MatchTag& b) { return a.name_ == b.name_ || a.str() == b.str(); }
    friend bool operator==(const MatchTag& a, std::string_view b) { return std::string_view(a.str()) == b; }

private:
    static const std::string& empty_name();
    const std::string* name_ = nullptr;  // null for the empty name
};
std::ostream& operator<<(std::ostream& out, const MatchTag& tag);

struct ElementMatchInfo;

// The element children of a matching record: a view of its tree's child list of the element (none for a leaf),
// one pointer wide.
class ChildMatchRecords {
public:
    using List = std::vector<const ElementMatchInfo*>;
    ChildMatchRecords() = default;
    ChildMatchRecords(const List& list) : list_(&list) {}  // NOLINT: assigned where a view of the list was

    const ElementMatchInfo* const* begin() const { return list_ != nullptr ? list_->data() : nullptr; }
    const ElementMatchInfo* const* end() const { return begin() + size(); }
    auto rbegin() const { return std::reverse_iterator(end()); }
    auto rend() const { return std::reverse_iterator(begin()); }
    std::size_t size() const { return list_ != nullptr ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    const ElementMatchInfo* operator[](std::size_t i) const { return (*list_)[i]; }

private:
    const List* list_ = nullptr;
};

struct ElementMatchInfo {
    // Absent reads as the default facts (no container): few elements are containers, and the facts would make
    // every element's record a quarter larger.
    core::OptionalBox<ContainerFacts> container;
    MatchTag tag;                       // lower-case tag name
    core::OptionalBox<std::string> id;  // ASCII lower-cased
    CompactList<std::string> classes;   // each ASCII lower-cased
    // Lower-cased name, value as written: the value borrowed from the document the tree was built from (a src
    // holding a data: URI runs to megabytes), which outlives the tree.
    CompactList<std::pair<std::string, std::string_view>> attributes;
    // The inherited language and direction text, when any (null when none), borrowed from the tree's texts: the
    // element that sets them and every descendant that inherits them point at one string, so a document-wide lang
    // costs one string, not one per record.
    const std::string* lang = nullptr;
    const std::string* dir = nullptr;
    std::uint32_t child_index = 1;      // 1-based among element siblings
    std::uint32_t sibling_count = 1;    // element siblings, this element included
    std::uint32_t type_index = 1;       // 1-based among siblings with the same tag
    std::uint32_t type_count = 1;
    bool is_root = false;
    bool is_empty = false;
    bool is_defined = true;
    // The first option of a drop-down select none of whose options is selected: the option the select prints.
    bool shown_option = false;

    // Borrowed links. `siblings` is the parent's element-child list (this element at child_index - 1);
    // for the root it is a one-element list holding the root itself.
    const ElementMatchInfo* parent = nullptr;
    const std::vector<const ElementMatchInfo*>* siblings = nullptr;
    // The element children: a view of the tree's child list of this element (empty for a leaf).
    ChildMatchRecords children;

    const std::string_view* attribute(std::string_view lower_name) const;
    const ElementMatchInfo* previous_sibling() const;
    const ElementMatchInfo* next_sibling() const;
};

// The records of an element's open ancestors, root first, parent last.
using AncestorRecords = std::vector<const ElementMatchInfo*>;

// Per-tree memory of the matcher that keeps wide sibling lists linear: per ":nth-child(An+B of S)" component
// and sibling list, how many earlier siblings match S; and per subsequent-sibling step of a selector and sibling
// list, the outcome of the nearest earlier sibling that decides the step. One cache serves one element tree and
// the selectors it was used with (it keys on their addresses, so both must outlive it); it belongs to one thread.
class MatchCache {
public:
    // 1 + the number of element siblings before `element` that match one compound of the component's list.
    std::uint32_t index_of(const SelectorComponent& component, const ElementMatchInfo& element);

    struct KeyHash {
        std::size_t operator()(const std::pair<const void*, const void*>& k) const {
            return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
        }
    };
    // Internal to the matcher: outcome codes per (selector step, sibling list).
    std::unordered_map<std::pair<const void*, const void*>, std::vector<std::uint8_t>, KeyHash> sibling_steps;
    // Internal to the matcher: per (complex argument of :not/:is/:where, element), the pseudo-element it was
    // matched for and the answer.
    std::unordered_map<std::pair<const void*, const void*>, std::pair<PseudoElement, bool>, KeyHash> nested_matches;

private:
    std::unordered_map<std::pair<const void*, const void*>, std::vector<std::uint32_t>, KeyHash> prefix_;
};

// Whether `element` satisfies every test of `compound` for the given pseudo-element. `cache` is optional.
bool match_compound_selector(const CompoundSelector& compound, const ElementMatchInfo& element,
                             PseudoElement pseudo = PseudoElement::None, MatchCache* cache = nullptr);

// Whether `selector` matches `subject`, right to left. Descendant and subsequent-sibling steps backtrack to
// farther candidates when a nearer one fails further left (so ".x > .y .z" finds an outer .y), with the usual
// restart rules that keep the work bounded by tree depth and sibling count per compound.
bool match_complex_selector(const ComplexSelector& selector, const ElementMatchInfo& subject,
                            PseudoElement pseudo = PseudoElement::None, MatchCache* cache = nullptr);

// Whether the element satisfies every enclosing @scope condition (true for an empty list).
bool match_scope_conditions(const std::vector<ScopeCondition>& scopes, const ElementMatchInfo& element);

// Records of one element tree. Nodes are filled by the caller (tag, id, classes, attributes, parent index);
// finish_element_tree computes the links, indexes, counts and flags that depend on the tree.
struct ElementTree {
    std::vector<ElementMatchInfo> elements;  // document pre-order; never resized after finish
    // One list per element that has element children (most elements are leaves: an empty list each would cost
    // every record 24 bytes more); the records' `children` and `siblings` borrow them. The last list repeats
    // root_list: the roots' `siblings` borrow that copy, which keeps its address when the tree is moved.
    std::vector<std::vector<const ElementMatchInfo*>> child_lists;
    std::vector<const ElementMatchInfo*> root_list;
    // The language and direction texts the records borrow (lang, dir); each held on its own, so moving the tree
    // leaves them where the records point.
    std::vector<std::unique_ptr<const std::string>> texts;
};

// Links the records: `parents[i]` is the index of element i's parent (or -1 for the root(s)), `has_content[i]`
// tells whether the element holds text or other non-element content besides element children.
void finish_element_tree(ElementTree& tree, const std::vector<std::int64_t>& parents,
                         const std::vector<bool>& has_content);

}  // namespace quirewell::style
