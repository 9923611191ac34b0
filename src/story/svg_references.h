#pragma once
// References from an element's CSS into SVG elements of the same document (url(#id) in filter, backdrop-filter
// and mask-image), checked while the story is built so that painting never consults the DOM. What the SVG side
// compiles from the referenced elements (filter programs, mask images, clip shapes) belongs to the SVG
// converters; here a filter list whose reference cannot resolve is dropped whole, and the mask modes are padded
// for fragment references.
#include <cstdint>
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

// Whether a url() of a filter list resolves: a fragment reference to a `filter` element that
// read_filter_element accepts (every value readable, every element child a primitive the engine draws).
bool filter_reference_resolves(std::string_view url, const IdIndex& ids);

// What a filter list filters: the box's own painting, or the backdrop behind it.
enum class FilterUse : std::uint8_t { Paint, Backdrop };

// The filter list with its url() references compiled. For a box's own painting each referenced filter element
// becomes the program the rasteriser runs (an Svg operation holding its core::SvgFilterGraph), except a chain of
// colour primitives that recolouring draws exactly: that one, like every reference of a backdrop filter, is
// compiled as the SVG renderer compiles a filter (svg/svg_filter_reference.h) and takes the reference's place as
// the functions it folds to. The list takes the references' filter region (their intersection) and, when its only
// colour functions come from folded references in linear light, the linear-light flag. None when one reference
// does not resolve (the whole list, its other functions included, is dropped).
std::optional<style::PaintFilterSpec> resolve_filter_urls(const style::PaintFilterSpec& spec, const IdIndex& ids,
                                                        FilterUse use = FilterUse::Paint);

// The keyword tests of SVG attribute texts: trimmed of white space, compared ignoring ASCII case.
bool is_srgb_keyword(std::string_view text);
bool is_object_bounding_box_keyword(std::string_view text);

// Whether the node, or one of its direct children, asks for the even-odd clip rule: its clip-rule attribute, or
// a clip-rule declaration of its style attribute, is "evenodd". Grandchildren are not looked at.
bool node_or_child_declares_evenodd(const html_dom::DomNode& node);

// Rewrites what the element walk resolves of `style` in place: the filter and backdrop-filter lists (above);
// mask-image layers that name a mask element become standalone SVG images (data URIs) of its content, their
// match-source modes taken from its mask-type, the mode list padded with match-source to one mode per layer; a
// clip-path naming a clipPath element becomes its shape (the inset clip cleared). Ids are looked up exactly.
// Returns whether anything changed.
bool resolve_svg_references(style::ComputedStyle& style, const IdIndex& ids);

// Whether `style` holds anything resolve_svg_references would look at (a cheap test before copying a style).
bool has_svg_references(const style::ComputedStyle& style);

}  // namespace quirewell::story
