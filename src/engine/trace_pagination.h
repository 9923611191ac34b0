#pragma once

// The plain pieces of the pagination trace: the page builder's event payloads read back ("event=layout|..."),
// flowable boxes, the pairwise overlap tests and the weights that pick a page's dominant owner. The dicts are built
// in python_abi/trace_ops.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/draw_command.h"
#include "engine/trace_walk.h"

namespace quirewell::engine {

// The fields of one payload: cut at every "|", each piece at its first "="; pieces without "=" are skipped, a
// later key replaces an earlier one. Views into the payload.
using EventFieldMap = std::unordered_map<std::string_view, std::string_view>;
EventFieldMap parse_pagination_event_fields(std::string_view payload);

std::optional<std::string_view> event_field_text(const EventFieldMap& fields, std::string_view key);
// An optional "+" or "-" and one or more ASCII digits within the signed 64-bit range; nothing else.
std::optional<std::int64_t> parse_trace_integer(std::string_view text);
std::optional<std::int64_t> event_field_i64(const EventFieldMap& fields, std::string_view key);
// event_field_i64 within 0 to 4294967295.
std::optional<std::uint32_t> event_field_index(const EventFieldMap& fields, std::string_view key);
// True only for the value "1".
bool event_field_flag(const EventFieldMap& fields, std::string_view key);
// URL-safe unpadded Base64 of UTF-8 text, strictly; absent on any fault.
std::optional<std::string> event_field_b64_text(const EventFieldMap& fields, std::string_view key);
// A length in thousandths of a point, as points rounded to single precision.
std::optional<float> event_field_length(const EventFieldMap& fields, std::string_view key);
// The owner an event carries in its seven "owner_*_b64" fields.
TraceOwner owner_fields_b64(const EventFieldMap& fields);

// One flowable box in points, as recorded (top-down).
struct FlowableBbox {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const FlowableBbox&, const FlowableBbox&) = default;
};
FlowableBbox flowable_bbox_of(const core::fact::Bbox& fact);
// max(w, 0) * max(h, 0), at least 1.
double flowable_bbox_weight(const FlowableBbox& box);
// The box's area when positive, else the characters of the text trimmed of white space (at least 1).
double text_draw_weight(const TextDrawRecord& record);

// One overlapping pair: indexes into the list (a before b) and the overlap box.
struct OverlapPair {
    std::uint32_t a = 0, b = 0;
    float x = 0, y = 0, w = 0, h = 0;
};
struct OverlapScan {
    std::uint32_t count = 0;           // saturating
    std::vector<OverlapPair> samples;  // the first four counted pairs, a ascending then b ascending
};
// Pairs of flowable boxes with positive sizes that overlap at least 1 by 1 pt with an area of at least 4.
OverlapScan count_bbox_overlaps(std::span<const FlowableBbox> boxes);
// Pairs of text draws whose boxes overlap at least 1 by 1 pt with an area of at least 4.
OverlapScan collect_text_overlaps(std::span<const TextDrawRecord> records);

// The fourteen command kinds that put ink on the page (paths painted, text, glyph runs, images, forms, shadings,
// backdrop filters); rectangles, masked forms, state, clips, definitions and markers do not count.
bool is_visible_trace_command(const core::DrawCommand& command);

}  // namespace quirewell::engine
