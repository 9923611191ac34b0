#pragma once
// The styles of one document's elements for story building: the selector-matching record of every element and
// the cascade run for an element under its parent's style and its ancestors' styles.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html_dom/dom.h"
#include "style/computed_cascade.h"
#include "style/dom_match.h"

namespace quirewell::story {

// The container facts of an element styled `style` (its width and height as points where they resolve without a
// containing block, swapped into inline and block size for a vertical writing mode, its container names and type)
// written into its match record, replacing what it held.
void record_container_facts(style::ElementMatchInfo& record, const style::ComputedStyle& style);

// Whether two records have the same parent and the same keys selectors test on an element itself (tag, id,
// classes, attributes, language, direction, root, empty and defined): their matches differ only through their
// positions among the siblings and their descendants.
bool same_match_keys(const style::ElementMatchInfo& a, const style::ElementMatchInfo& b);

class ElementStyler {
public:
    // Builds the match records of every element below `document`; `document` must outlive the styler, which
    // keeps its own copy of `context` (with its own style sharing cache for this document). When no selector of
    // the sheet looks at siblings, children or containers (see SiblingStyle), the records are made per element
    // as the walk asks for them instead, and a record the walk has left is given back a while later (see
    // LazyRecords): a long document then holds the records of the open elements and of the last few thousand
    // left, not one per element.
    ElementStyler(const html_dom::DomNode& document, const style::StyleContext& context);
    ElementStyler(const ElementStyler&) = delete;  // the context points at the styler's own sharing cache
    ElementStyler& operator=(const ElementStyler&) = delete;

    const style::StyleContext& context() const { return context_; }

    // The match record of `element`; null for a node that is not an element of the document. A record made per
    // element has no `children` and no `siblings` (nothing reads them then); it stays valid while the walk is
    // inside the element, and for at least the next kLazyKeep records the walk leaves after it.
    const style::ElementMatchInfo* match_info(const html_dom::DomNode& element) const;
    // Whether the records are made per element (see above).
    bool records_per_element() const { return lazy_ != nullptr; }
    // Whether the styler may still read `element`'s match record (which reads the element's attributes): always
    // when the whole tree's records are kept; per element, until the record is given back.
    bool keeps_record_of(const html_dom::DomNode& element) const;
    static constexpr std::size_t kLazyKeep = 4096;
    // How many records the styler holds now (every element's when the whole tree is built).
    std::size_t records_kept() const;

    // The style of `element` under `parent` (absent for the root) with the match records of its open ancestors,
    // root first (their container facts decide @container rules); its "style" attribute is read as inline style.
    // Nothing for a node that is not an element of the document.
    std::optional<style::ElementStyle> style_of(const html_dom::DomNode& element, const style::ElementStyle* parent,
                                                const style::AncestorRecords& ancestors) const;

    // Writes the container facts of `element`, styled `style`, into its match record, so that container queries
    // of its descendants see it. Does nothing for a node that is not an element of the document.
    void record_container_facts(const html_dom::DomNode& element, const style::ComputedStyle& style) const;

    // The style of `element`'s pseudo-element `kind`; nothing when no rule creates it.
    std::optional<style::ElementStyle> pseudo_style_of(const html_dom::DomNode& element,
                                                       const style::ElementStyle& originating,
                                                       style::PseudoElement kind) const;

    // The style of `element`'s ::marker, also when no rule gives it content (its font, colour and list style
    // then shape the marker the list style makes); nothing for an element that is not a list item.
    std::optional<style::ElementStyle> marker_style_of(const html_dom::DomNode& element,
                                                       const style::ElementStyle& originating) const;

private:
    // The last element styled (style_of) and what its style was made from. A later sibling with the same parent
    // style and the same keys of matching (tag, id, classes, attributes, language, direction, emptiness) takes
    // the same style without matching: when no selector of the sheet tells siblings apart (structural
    // pseudo-classes, sibling combinators, :has()) and no rule hangs on a container query or a scope, the two
    // match the same rules, so the cascade would build the style the sharing cache already holds for the first.
    struct SiblingStyle {
        const style::ElementMatchInfo* record = nullptr;
        style::SharedComputedStyle parent_style;  // held, so the address names no other record meanwhile
        style::SharedCustomProperties parent_custom;
        std::optional<std::string_view> inline_style;
        style::ElementStyle style;
    };
    bool siblings_share_ = false;
    mutable std::optional<SiblingStyle> last_;

    // Elements with the same parent style record and the same matched rules (siblings such as the <b> and <i>
    // words of a paragraph, or the paragraphs of one body) share one finished style instead of building it again.
    mutable style::StyleSharingCache sharing_;
    style::StyleContext context_;
    // The records gain their container facts while the elements are styled (record_container_facts); nothing
    // else in them changes after construction, and their addresses are stable.
    mutable style::ElementTree tree_;
    // The element nodes in pre-order, the order of tree_.elements: order_[i] is the node of record i. The walk
    // asks for the elements in about that order, so a lookup starts where the last one ended (hint_) and looks a
    // short way ahead; one that lands elsewhere (a long subtree skipped, a look back) scans the records, until
    // such scans have cost a few passes over them all (scanned_), and from then on goes through by_address_,
    // (node, index) sorted by node address, made then. A document styled in order pays a pointer per element and
    // no sort.
    std::vector<const html_dom::DomNode*> order_;
    mutable std::size_t hint_ = 0;
    mutable std::size_t scanned_ = 0;
    mutable std::vector<std::pair<const html_dom::DomNode*, std::uint32_t>> by_address_;
    // The index of `element`'s record, or tree_.elements.size() when it has none.
    std::size_t index_of(const html_dom::DomNode& element) const;

    // The records made per element (element_styler.cpp); null when the whole tree is built.
    struct LazyRecords;
    struct LazyRecordsDeleter {
        void operator()(LazyRecords* records) const;
    };
    std::unique_ptr<LazyRecords, LazyRecordsDeleter> lazy_;
    style::ElementMatchInfo* lazy_record(const html_dom::DomNode& element) const;
};

}  // namespace quirewell::story
