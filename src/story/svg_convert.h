#pragma once
// SVG met while the story is built: inline svg elements serialised back to SVG text and converted into one
// replaced flowable in a block box, the natural size of SVG source text, the clip shapes of clipPath elements
// written in the document, and the picture of a list-style-image marker.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/pt.h"
#include "flowable/flowable.h"
#include "html_dom/dom.h"
#include "story/replaced_convert.h"
#include "story/story.h"
#include "style/basic_shape.h"
#include "style/computed_style.h"
#include "svg/svg_document.h"
#include "svg/svg_painter.h"

namespace quirewell::story {

// Appends the SVG text of `node` and its subtree: elements by local name with their attributes in name order
// (values escaped for a double-quoted attribute), an svg element without an xmlns attribute given the SVG
// namespace, texts with &, < and > escaped, every element with a separate end tag. Documents, doctypes and
// comments write nothing. Nesting is walked with an explicit stack, so a deep document never overflows the C++
// stack.
void serialize_inline_svg(const html_dom::DomNode& node, std::string& out);
// Appends `value` escaped for a double-quoted XML attribute (&, <, >, " and ').
void append_xml_escaped_attribute(std::string& out, std::string_view value);

// The natural size of SVG source text: the first svg element's width and height attributes (CSS pixels), one of
// them completed by the viewBox ratio, or the viewBox size alone. None when the text does not parse, has no svg
// element, or gives neither.
std::optional<std::pair<core::Pt, core::Pt>> svg_element_intrinsic_size(std::string_view source);

// A numeric attribute in user units (CSS pixels, an optional "px") as points; absent gives 0. Another unit, a
// percentage or a non-finite value fails (none).
std::optional<core::Pt> parse_svg_user_length(std::optional<std::string_view> text);
// A bounding-box fraction: "50%" and "0.5" are both 0.5; absent gives `default_value`; unreadable text fails.
std::optional<float> parse_svg_bbox_fraction(std::optional<std::string_view> text, float default_value);

// The clip shape of a clipPath element whose only child node is one circle, ellipse or rect element: absolute
// lengths in user units, percentages of the reference box in bounding-box units. None otherwise, and when any
// attribute it reads does not read.
std::optional<style::BasicShape> svg_shape_from_element(const std::vector<html_dom::DomHandle>& children,
                                                        bool bounding_box_units);

// `shape` when there is one; otherwise, in user units, one path of the d attributes of the path children
// (scaled to points), with `evenodd` as its explicit fill rule. None in bounding-box units, when a path child has
// no d, or when no segment was read.
std::optional<style::BasicShape> svg_clip_path_from_element(std::optional<style::BasicShape> shape,
                                                            const std::vector<html_dom::DomHandle>& children,
                                                            bool bounding_box_units, bool evenodd);

// The settled size of an inline svg element: its style attribute, its width and height attributes, its computed
// size, the viewBox ratio and the default object size of 300 x 150 CSS pixels, in that precedence; at least
// 1 pt each way.
core::Size settle_inline_svg_size(const html_dom::DomNode& element, const style::ComputedStyle& style);

// The item of an inline svg element: an SvgFlowable (or, with the raster fallback on and needed and made, an
// ImageFlowable of the PNG) with role "Figure", inside the element's block box. Zero or one item.
std::vector<StoryItem> convert_svg_element(const html_dom::DomNode& element, const style::ComputedStyle& style,
                                           const ReplacedContext& context);

// The drawable source of each image href in `nodes` that is not a data: URI: the bundle asset it names, as a
// registered image (shared through `images` when given). Only the bundle is consulted, never the filesystem;
// null when nothing resolved.
std::shared_ptr<const svg::SvgImageSources> resolve_svg_image_sources(const svg::SvgNodes& nodes,
                                                                      const assets::AssetBundle* bundle,
                                                                      assets::ImageRegistry* images = nullptr);

// The list-style-image marker of `style`: an SvgFlowable for an SVG document, else an ImageFlowable (a raster
// asset at its pixel size, anything else one font size square, at least 1 pt), role "Lbl". Nothing without a
// reference, and nothing yet for a gradient marker (its box paint is drawn elsewhere).
flowable::FlowablePtr convert_list_marker_image(const style::ComputedStyle& style, const ReplacedContext& context);

// A list-marker or generated-content picture of `reference` at `width` × `height` (`natural`: the size is the
// raster's own): `svg_text` (the reference's SVG, when it is one) as vectors or, when the drawing needs a raster, a
// PNG; anything else as an image. It carries the style's breaks, visibility, blend mode and filter and is tagged
// `role`; `drawn_at_own_size` drops the SVG's shared load cache (it is never drawn at another size).
flowable::FlowablePtr make_content_picture(const std::string& reference, std::optional<std::string> svg_text,
                                           core::Pt width, core::Pt height, bool natural,
                                           const style::ComputedStyle& style, const ReplacedContext& context,
                                           std::string_view role, bool drawn_at_own_size);

}  // namespace quirewell::story
