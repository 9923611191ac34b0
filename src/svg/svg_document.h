#pragma once

// The compiled SVG document: a flat, ordered list of drawing nodes in document space. Document space is in
// points, x to the right, y downwards, (0, 0) at the top-left corner of the box the drawing was sized for. The
// root viewport and every transform met on the way down are already applied (path segments are stored
// transformed; text and rotated images carry their own matrix), so the painter only adds a drawing origin.
// Order is painting order. Every node owns its data; nothing refers back to the XML document, which is gone once
// the compile returns. A compiled list is never changed after it is built and is shared read-only.
//
// Stored coordinates are whole numbers of thousandths of a point (single-precision floats).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "core/image_asset.h"
#include "core/paint_records.h"
#include "core/pt.h"
#include "svg_path/svg_path_seg.h"
#include "xml/svg_style.h"

namespace quirewell::svg {

using svg_path::SvgPathSeg;
using xml::SvgStyle;
using xml::TextAnchor;

struct SvgNode;

// The outline of a clip path and its fill rule.
struct SvgClip {
    std::vector<SvgPathSeg> segs;
    bool evenodd = false;
    friend bool operator==(const SvgClip&, const SvgClip&) = default;
};

// A shape: its outline, its style (stroke width and dashes in document space; fill_shading set when the fill
// names a usable gradient) and the clip path it names, if that resolved.
struct CompiledPath {
    std::vector<SvgPathSeg> segs;
    SvgStyle style;
    std::optional<SvgClip> clip;
    friend bool operator==(const CompiledPath&, const CompiledPath&) = default;
};

// A raster or SVG image. Without a transform (x, y, width, height) is the rectangle in document space; with one it
// is the rectangle in the element's own user space and the matrix maps it into document space (present only when
// the matrix rotates or skews). `source` is the href exactly as written, never empty.
struct CompiledImage {
    float x = 0, y = 0, width = 0, height = 0;
    std::string source;
    float opacity = 1.0f;  // 0 to 1
    std::optional<core::Matrix> transform;
    friend bool operator==(const CompiledImage&, const CompiledImage&) = default;
};

// One run of text. (x, y) is the pen at the run's left end on the baseline, in the text's user space; the
// transform maps that space into document space. Text conversion always stores Start as the anchor (anchoring is
// applied to the pen first); the painter still honours the others.
struct CompiledText {
    float x = 0, y = 0;
    std::string text;
    std::string font_name;
    float font_size = 0;  // user units, never negative
    float advance_width = 0;
    bool synthetic_bold = false;
    float italic_shear = 0;  // 0 for upright text
    core::Color fill;
    float opacity = 1.0f;
    TextAnchor anchor = TextAnchor::Start;
    core::Matrix transform;
    friend bool operator==(const CompiledText&, const CompiledText&) = default;
};

// A clip over a whole group. paints_anything false: the group is hidden whole (its items are kept).
struct CompiledMask {
    std::vector<SvgPathSeg> segs;
    bool evenodd = false;
    bool paints_anything = true;
    friend bool operator==(const CompiledMask&, const CompiledMask&) = default;
};

// Content drawn as one unit: through a paint filter, under a mask, or tagged with an authoring id.
struct CompiledGroup {
    std::vector<SvgNode> items;  // painting order; never empty when made by the compiler
    std::optional<core::PaintFilterSpec> filter;
    std::optional<CompiledMask> mask;
    std::optional<std::string> source_id;  // the element's trimmed, non-empty data-qw-id
    friend bool operator==(const CompiledGroup&, const CompiledGroup&) = default;
};

// One drawing node; the alternatives are in their fixed order (0 to 3).
struct SvgNode {
    std::variant<CompiledPath, CompiledImage, CompiledText, CompiledGroup> value;
    friend bool operator==(const SvgNode&, const SvgNode&) = default;
};

using SvgNodes = std::vector<SvgNode>;

// Where an element tagged with data-qw-id landed: the box of its group in document space. `reserved` is always 0
// here; its consumers outside the SVG code give it a meaning.
struct SvgAuthoringFragment {
    core::Pt x;
    core::Pt y;
    core::Pt width;
    core::Pt height;
    std::string source_id;
    std::uint32_t reserved = 0;
    friend bool operator==(const SvgAuthoringFragment&, const SvgAuthoringFragment&) = default;
};

// An SVG compiled for one drawing size: built once, never changed, shared by an SVG flowable and its draws.
struct PreparedSvg {
    core::Pt width;
    core::Pt height;
    std::uint64_t text_hash = 0;  // SipHash-1-3 (zero key) over the canonical forms of the text nodes
    // The drawing as a PNG image when a raster fallback was asked for and made; drawn in place of the nodes.
    core::ImageHandle raster_fallback;
    SvgNodes nodes;
    std::vector<SvgAuthoringFragment> fragments;
    bool expansion_cut = false;  // the expansion budget or the node limit left part of the drawing out
};
using SharedPreparedSvg = std::shared_ptr<const PreparedSvg>;

// The canonical text form of a record: its name, then every field in declaration order. Deterministic; equal
// records give equal text. Used to key filtered groups and to hash text nodes.
std::string canonical_text(const SvgNode& node);
std::string canonical_text(const CompiledText& text);

// Feeds the canonical text of every Text node (groups walked depth first, in place) to `out` as its bytes followed
// by 0xFF; paths and images add nothing.
void append_svg_text_node_stream(const SvgNodes& nodes, std::string& out);

}  // namespace quirewell::svg
