#pragma once
// References from an element's CSS into SVG elements of the same document (url(#id) in filter, backdrop-filter
// and mask-image), checked while the story is built so that painting never consults the DOM. What the SVG side
// compiles from the referenced elements (filter programs, mask images, clip shapes) belongs to the SVG
// converters; here a filter list whose reference cannot resolve is dropped whole, and the mask modes are padded
// for fragment references.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html_dom/dom.h"
#include "style/computed_style.h"

namespace quirewell::story {

// The first element of a document with each id (the attribute's value as written), built on the first look-up:
// one pass over the document however many references the story resolves.
class IdIndex {
public:
    explicit IdIndex(const html_dom::DomNode& document) : document_(document) {}
    // The first element in document order whose id attribute equals `id`; null when none has it.
    const html_dom::DomNode* find(std::string_view id) const;

private:
    const html_dom::DomNode& document_;
    mutable std::optional<std::unordered_map<std::string, const html_dom::DomNode*>> ids_;
};

// The id of a fragment reference: the text, trimmed of white space, starts with "#" and has at least one
// character after it. None for anything else.
std::optional<std::string_view> fragment_id(std::string_view url);

// Whether a url() of a filter list resolves: a fragment reference to a `filter` element whose element children
// are all filter primitives the engine draws (feGaussianBlur, feOffset, feFlood, feBlend, feComposite,
// feMorphology, feDropShadow, feColorMatrix, feComponentTransfer, feMerge), at least one of them.
bool filter_reference_resolves(std::string_view url, const IdIndex& ids);

// The filter list with its url() references checked: none when one of them does not resolve (the whole list,
// its other functions included, is dropped); the list unchanged otherwise.
std::optional<style::PaintFilterSpec> resolve_filter_urls(const style::PaintFilterSpec& spec, const IdIndex& ids);

// Rewrites what the element walk resolves of `style` in place: the filter and backdrop-filter lists (above),
// and, when a mask-image layer is a fragment reference, the mask-mode list padded with match-source to one mode
// per layer. Returns whether anything changed.
bool resolve_svg_references(style::ComputedStyle& style, const IdIndex& ids);

// Whether `style` holds anything resolve_svg_references would look at (a cheap test before copying a style).
bool has_svg_references(const style::ComputedStyle& style);

}  // namespace quirewell::story
