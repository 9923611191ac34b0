#pragma once
// What an SVG filter element named from CSS (filter: url(#id)) must satisfy to be drawn, and the two facts of the
// element itself that reach painting: its filter region and its colour-interpolation space. A reference over one
// unreadable value is void as a whole (the element walk then drops the filter list it stands in), so a document
// never shows a filter half-applied.
#include <optional>
#include <string_view>
#include <vector>

#include "core/paint_records.h"
#include "core/svg_filter_graph.h"
#include "html_dom/dom.h"

namespace quirewell::story {

struct FilterElementFacts {
    core::FilterRegion region;  // bounding-box fractions; width and height are never negative
    bool linear_rgb = true;     // colour-interpolation-filters is not "sRGB"
};

// The facts of `filter` (an element named "filter"), or nothing when the reference is void: a region attribute
// (x, y, width, height) that does not read as a bounding-box fraction, an element child that is not a primitive
// the engine draws (feGaussianBlur, feOffset, feFlood, feBlend, feComposite, feMorphology, feDropShadow,
// feColorMatrix, feComponentTransfer, feMerge), no such child at all, or a primitive whose required or numeric
// value does not read: a missing or unreadable stdDeviation of feGaussianBlur or radius of feMorphology, an
// unreadable dx or dy, an unreadable flood-opacity of feFlood or feDropShadow, an feComposite operator other than
// "in", an feColorMatrix type other than matrix (exactly 20 values), saturate, hueRotate (one value) or
// luminanceToAlpha. Filter units are not read: the region is always a fraction of the filtered box.
std::optional<FilterElementFacts> read_filter_element(const html_dom::DomNode& filter);

// The program the rasteriser runs for `filter`: its region and colour space (as read_filter_element reads them)
// and one node per primitive child in document order, each with its inputs, its values in points (user units are
// CSS pixels) and its result name. None exactly when read_filter_element refuses the element.
std::optional<core::SvgFilterGraph> read_filter_graph(const html_dom::DomNode& filter);

// An SVG number list: pieces separated by white space (tab, line feed, form feed, carriage return, space) and
// commas, empty pieces skipped, each a finite number. Nothing for absent text or any piece that does not read.
std::optional<std::vector<float>> parse_svg_number_list(std::optional<std::string_view> text);

}  // namespace quirewell::story
