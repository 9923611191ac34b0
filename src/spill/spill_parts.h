#pragma once

// The parts several command records share, written and read in place by the command codec. Internal to
// src/spill. Readers check every count against the bytes left before they reserve anything.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/draw_command.h"
#include "core/result.h"
#include "spill/spill_codec.h"

namespace quirewell::spill {

void write_option_u32(SpillWriter& out, const std::optional<std::uint32_t>& value);
void write_option_string(SpillWriter& out, const core::OptionalBox<std::string>& value);
core::Result<std::optional<std::uint32_t>, SpillError> read_option_u32(SpillReader& in);
core::Result<std::optional<std::string>, SpillError> read_option_string(SpillReader& in);

// Four lengths in this order.
void write_rect(SpillWriter& out, core::Pt x, core::Pt y, core::Pt width, core::Pt height);
core::Result<core::Rect, SpillError> read_rect(SpillReader& in);

// A count, then two lengths per pair (glyph advances and offsets).
void write_pairs(SpillWriter& out, const std::vector<std::pair<core::Pt, core::Pt>>& pairs);
core::Result<std::vector<std::pair<core::Pt, core::Pt>>, SpillError> read_pairs(SpillReader& in);

// A count, then one u16 per glyph.
void write_glyph_ids(SpillWriter& out, const std::vector<std::uint16_t>& ids);
core::Result<std::vector<std::uint16_t>, SpillError> read_glyph_ids(SpillReader& in);

// A string's shaping switches (one byte: 1 kerning, 2 ligatures), then its shaped glyphs as an option: the
// font's identity (an address within this process, compared and never read through), the switches, the units
// per em and the glyphs (cluster u32, advances and offsets i32, glyph id u16).
void write_shaping(SpillWriter& out, core::TextShaping shaping, const core::SharedShapedGlyphs& glyphs);
core::Result<void, SpillError> read_shaping(SpillReader& in, core::TextShaping& shaping,
                                            core::SharedShapedGlyphs& glyphs);

// The registered image of a DrawImage: 0 none; 1 an image new to this file (id, media type, format byte, pixel
// width and height, bytes); 2 and the number of an image written before in this file.
void write_image(SpillWriter& out, const core::ImageHandle& image);
core::Result<core::ImageHandle, SpillError> read_image(SpillReader& in);

// A form body: a count and that many command records, nested at most kMaxSpillFormDepth deep.
void write_body(SpillWriter& out, const core::CommandList& commands);
core::Result<core::CommandList, SpillError> read_body(SpillReader& in);

// A DefineForm with a shared body (tag 55): id, width, height, then 1 and the body when it is new to this file,
// or 2 and the number of the body written before (bodies are numbered as they are completed, on both sides).
void write_shared_form(SpillWriter& out, const core::cmd::DefineForm& form);
core::Result<core::DrawCommand, SpillError> read_shared_form(SpillReader& in);

// A marker with a shared head (tag 56): key, then 1 and the head text when it is new to this file, or 2 and the
// number of the head written before, then the marker's own value.
void write_shared_meta(SpillWriter& out, const core::cmd::Meta& meta);
core::Result<core::DrawCommand, SpillError> read_shared_meta(SpillReader& in);

// A page fact (tag 54): the fact's kind (0 to 8 in the order of cmd::PageFact) and its fields.
void write_page_fact(SpillWriter& out, const core::cmd::PageFact& page_fact);
core::Result<core::DrawCommand, SpillError> read_page_fact(SpillReader& in);

}  // namespace quirewell::spill
