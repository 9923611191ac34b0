#pragma once

// The nested records of spilled commands (gradients, paint filters with their SVG filter programs, table
// semantics), written and read in place by the command codec. Internal to src/spill.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/paint_records.h"
#include "core/result.h"
#include "core/svg_filter_graph.h"
#include "spill/spill_codec.h"

namespace quirewell::spill {

void write_spill_shading(SpillWriter& out, const core::Shading& shading);
core::Result<core::Shading, SpillError> read_spill_shading(SpillReader& in);

void write_spill_drop_shadow(SpillWriter& out, const core::FilterDropShadowSpec& shadow);
core::Result<core::FilterDropShadowSpec, SpillError> read_spill_drop_shadow(SpillReader& in);

// A paint filter: the seven factors, the blur, the shadows and the operations, then the SVG region (option of
// four f32) and the linear-light flag that SVG filter references set.
void write_spill_filter_spec(SpillWriter& out, const core::PaintFilterSpec& filter);
core::Result<core::PaintFilterSpec, SpillError> read_spill_filter_spec(SpillReader& in);

void write_spill_filter_operation(SpillWriter& out, const core::FilterOperation& op);
core::Result<core::FilterOperation, SpillError> read_spill_filter_operation(SpillReader& in);

void write_spill_svg_primitive(SpillWriter& out, const core::SvgFilterPrimitive& primitive);
core::Result<core::SvgFilterPrimitive, SpillError> read_spill_svg_primitive(SpillReader& in);

void write_spill_table_semantics(SpillWriter& out, const core::TableSemanticNode& node);
core::Result<std::shared_ptr<const core::TableSemanticNode>, SpillError> read_spill_table_semantics(SpillReader& in);

// Blend modes by position, 18 and above Normal (SetBlendMode and the Blend primitive).
core::BlendMode spill_blend_mode(std::uint8_t code);

// Shared by the command and record codecs.
// The invalid-data error "unknown {what} tag {tag}".
SpillError spill_unknown_tag(const char* what, std::uint8_t tag);
void write_spill_colour(SpillWriter& out, const core::Color& color);
core::Result<core::Color, SpillError> read_spill_colour(SpillReader& in);
// Reserves room for a list of `n` elements read from a file, at most kMaxSpillReserve ahead.
template <typename T>
void reserve_spill_list(std::vector<T>& list, std::uint32_t n) {
    list.reserve(std::min<std::size_t>(n, kMaxSpillReserve));
}

}  // namespace quirewell::spill
