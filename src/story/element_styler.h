#pragma once
// The styles of one document's elements for story building: the selector-matching record of every element and
// the cascade run for an element under its parent's style and its ancestors' styles.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html_dom/dom.h"
#include "style/computed_cascade.h"
#include "style/dom_match.h"

namespace quirewell::story {

class ElementStyler {
public:
    // Builds the match records of every element below `document`; both arguments must outlive the styler.
    ElementStyler(const html_dom::DomNode& document, const style::StyleContext& context);

    const style::StyleContext& context() const { return context_; }

    // The match record of `element`; null for a node that is not an element of the document.
    const style::ElementMatchInfo* match_info(const html_dom::DomNode& element) const;

    // The style of `element` under `parent` (absent for the root) with the computed styles of its open
    // ancestors, root first; its "style" attribute is read as inline style. Nothing for a node that is not an
    // element of the document.
    std::optional<style::ElementStyle> style_of(const html_dom::DomNode& element, const style::ElementStyle* parent,
                                                const std::vector<style::SharedComputedStyle>& ancestors) const;

    // The style of `element`'s pseudo-element `kind`; nothing when no rule creates it.
    std::optional<style::ElementStyle> pseudo_style_of(const html_dom::DomNode& element,
                                                       const style::ElementStyle& originating,
                                                       style::PseudoElement kind) const;

private:
    const style::StyleContext& context_;
    style::ElementTree tree_;
    std::unordered_map<const html_dom::DomNode*, std::size_t> index_;
};

}  // namespace quirewell::story
