/*
 * Reads event payload text back into typed values and measures boxes for overlaps and weights. A
 * payload is first split into a map of views, so it must outlive the map; the typed readers then
 * look up one key each and report a missing or malformed value as absent, or as false for a flag.
 * Both overlap functions turn their boxes into corner rectangles, leave out those with NaN, and
 * share one sweep that reports pairs by position in the caller's list. The weights and the
 * visibility test keep no state.
 */
#include "engine/trace_pagination.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/base64.h"
#include "core/text.h"
#include "core/utf8.h"

namespace quirewell::engine {

namespace {

namespace cmd = core::cmd;

// A rectangle as its two corners, for the overlap sweep.
struct SweepRect {
    float x0, y0, x1, y1;
};

// Every counted pair among `rects` (indexes into the caller's list in `index`): two rectangles overlap by x, y
// (the larger lower corner), w, h (up to the smaller upper corner), and count when w and h are at least 1 and the
// area is at least 4. Found by a sweep over the rectangles sorted by their left edge: a rectangle stays active
// only while its right edge reaches 1 pt past the left edge being visited, so pages whose boxes do not overlap
// cost n log n, and a page of boxes that all overlap costs one cheap test per pair. The first four pairs in list
// order (a ascending, then b) are kept.
OverlapScan sweep_overlaps(const std::vector<SweepRect>& rects, const std::vector<std::uint32_t>& index) {
    struct Active {
        SweepRect r;
        std::uint32_t index;
    };
    OverlapScan scan;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> order(rects.size());
    std::iota(order.begin(), order.end(), 0u);
    // `order` holds positions in `rects`, while `index` maps those to the caller's list; the two
    // differ once a caller has skipped a box.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t p, std::uint32_t q) { return rects[p].x0 < rects[q].x0; });
    auto before = [](const OverlapPair& p, const OverlapPair& q) { return p.a != q.a ? p.a < q.a : p.b < q.b; };
    std::vector<Active> active;
    for (const std::uint32_t cur : order) {
        const SweepRect b = rects[cur];
        const std::uint32_t ib = index[cur];
        std::size_t kept = 0;
        // Compacts `active` in place while testing it: `kept` never passes k, so no unread entry
        // is overwritten, and the resize after the loop drops the rest. An entry is kept before
        // the overlap test, so a rectangle that misses this one can still meet a later one.
        for (std::size_t k = 0; k < active.size(); ++k) {
            const Active a = active[k];
            // Left edges only grow from here, so a rectangle that ends within 1 pt of this one's left edge never
            // overlaps a later one by 1 pt either.
            if (a.r.x1 - b.x0 < 1.0f) continue;
            active[kept++] = a;
            const float x = std::max(a.r.x0, b.x0);
            const float y = std::max(a.r.y0, b.y0);
            const float w = std::min(a.r.x1, b.x1) - x;
            const float h = std::min(a.r.y1, b.y1) - y;
            // The negated form also rejects a NaN size. A 1 by 3 overlap fails on area, while 1 by
            // 4 and 2 by 2 both count.
            if (!(w >= 1.0f && h >= 1.0f && w * h >= 4.0f)) continue;
            ++count;
            const OverlapPair pair{std::min(a.index, ib), std::max(a.index, ib), x, y, w, h};
            // Pairs turn up by left edge, not in list order, so a low pair can come late. With
            // (0,1), (0,2), (1,2), (2,3) kept, a new (0,3) pushes out (2,3) and lands third.
            if (scan.samples.size() == 4) {
                if (!before(pair, scan.samples.back())) continue;
                scan.samples.pop_back();
            }
            scan.samples.insert(std::upper_bound(scan.samples.begin(), scan.samples.end(), pair, before), pair);
        }
        active.resize(kept);
        active.push_back(Active{b, ib});
    }
    // The sum is kept in 64 bits because pairs grow with the square of the boxes: 100000 boxes
    // that all overlap make 4999950000 pairs, past the 32-bit limit.
    scan.count = count > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(count);
    return scan;
}

// A NaN left edge would break the strict weak order the sweep's sort requires, so both callers
// filter with this before they sweep.
bool has_nan(const SweepRect& r) { return std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1); }

// Divides in double and rounds to float once at the end: 12500 becomes 12.5.
float milli_to_f32(std::int64_t milli) { return float(double(milli) / 1000.0); }

}  // namespace

EventFieldMap parse_pagination_event_fields(std::string_view payload) {
    EventFieldMap fields;
    std::size_t start = 0;
    // start ends at size + 1, so `<=` lets an empty last piece be visited and the loop still
    // stops. "event=layout|x=a=b|" gives event as "layout" and x as "a=b"; the empty piece has no
    // "=" and is skipped.
    while (start <= payload.size()) {
        std::size_t end = payload.find('|', start);
        if (end == std::string_view::npos) end = payload.size();
        const std::string_view piece = payload.substr(start, end - start);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) fields[piece.substr(0, eq)] = piece.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

std::optional<std::string_view> event_field_text(const EventFieldMap& fields, std::string_view key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> parse_trace_integer(std::string_view text) {
    // from_chars accepts no leading "+", so it is removed here. A "-" after it is not taken as a
    // sign, so "+-5" fails the digit test.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    const bool negative = !plus && !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // The text still carries its "-", so the lowest 64-bit value parses too, which negating a
    // parsed positive number would not allow. A value out of range comes back as an error.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> event_field_i64(const EventFieldMap& fields, std::string_view key) {
    const auto text = event_field_text(fields, key);
    if (!text) return std::nullopt;
    return parse_trace_integer(*text);
}

std::optional<std::uint32_t> event_field_index(const EventFieldMap& fields, std::string_view key) {
    const auto value = event_field_i64(fields, key);
    // Tested before the cast, which would otherwise turn -1 into 4294967295.
    if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
    return std::uint32_t(*value);
}

bool event_field_flag(const EventFieldMap& fields, std::string_view key) {
    const auto text = event_field_text(fields, key);
    return text && *text == "1";
}

std::optional<std::string> event_field_b64_text(const EventFieldMap& fields, std::string_view key) {
    const auto text = event_field_text(fields, key);
    if (!text) return std::nullopt;
    auto bytes = core::base64_decode(*text, core::kBase64UrlSafe, core::Base64Padding::Omit);
    if (!bytes) return std::nullopt;
    std::string out(bytes.value().begin(), bytes.value().end());
    // Well-formed Base64 can still decode to bytes that are not text, so the result is checked
    // separately.
    if (!core::is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::optional<float> event_field_length(const EventFieldMap& fields, std::string_view key) {
    const auto value = event_field_i64(fields, key);
    if (!value) return std::nullopt;
    return milli_to_f32(*value);
}

TraceOwner owner_fields_b64(const EventFieldMap& fields) {
    TraceOwner owner;
    // The seven fields are read independently: one that is missing or malformed leaves only its
    // own member absent.
    owner.selector = event_field_b64_text(fields, "owner_selector_b64");
    owner.dom_path = event_field_b64_text(fields, "owner_dom_path_b64");
    owner.role = event_field_b64_text(fields, "owner_role_b64");
    owner.component = event_field_b64_text(fields, "owner_component_b64");
    owner.tag = event_field_b64_text(fields, "owner_tag_b64");
    owner.id = event_field_b64_text(fields, "owner_id_b64");
    owner.classes = event_field_b64_text(fields, "owner_classes_b64");
    return owner;
}

FlowableBbox flowable_bbox_of(const core::fact::Bbox& fact) {
    return FlowableBbox{milli_to_f32(fact.box.x.thousandths()), milli_to_f32(fact.box.y.thousandths()),
                        milli_to_f32(fact.box.width.thousandths()), milli_to_f32(fact.box.height.thousandths())};
}

double flowable_bbox_weight(const FlowableBbox& box) {
    // Each side is clamped before multiplying, so two negative sides cannot produce a positive
    // area.
    const double area = double(std::max(box.w, 0.0f)) * double(std::max(box.h, 0.0f));
    return std::max(area, 1.0);
}

double text_draw_weight(const TextDrawRecord& record) {
    const double area = double(std::max(record.bbox.x1 - record.bbox.x0, 0.0f)) *
                        double(std::max(record.bbox.y1 - record.bbox.y0, 0.0f));
    // An area of 0.5 is raised to 1. A zero or NaN area fails this test and falls through to the
    // character count.
    if (area > 0) return std::max(area, 1.0);
    const std::string_view trimmed = core::trim_unicode_white_space(record.text);
    std::size_t chars = 0;
    // Steps by decoded characters, not bytes, so a two-byte letter adds 1 to the weight.
    for (std::size_t pos = 0; pos < trimmed.size(); pos += core::decode_utf8_at(trimmed, pos).length) ++chars;
    return std::max(double(chars == 0 ? 1 : chars), 1.0);
}

OverlapScan count_bbox_overlaps(std::span<const FlowableBbox> boxes) {
    std::vector<SweepRect> rects;
    std::vector<std::uint32_t> index;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const FlowableBbox& b = boxes[i];
        // Written as a negation so that a NaN size is dropped along with zero and negative ones.
        if (!(b.w > 0 && b.h > 0)) continue;
        const SweepRect r{b.x, b.y, b.x + b.w, b.y + b.h};
        if (has_nan(r)) continue;
        rects.push_back(r);
        // Skipped boxes shift the positions in `rects`, so the place in the original list is
        // recorded beside each one.
        index.push_back(std::uint32_t(i));
    }
    OverlapScan scan = sweep_overlaps(rects, index);
    // Callers of this variant get the count alone; the samples the sweep gathered are discarded.
    scan.samples.clear();
    return scan;
}

OverlapScan collect_text_overlaps(std::span<const TextDrawRecord> records) {
    std::vector<SweepRect> rects;
    std::vector<std::uint32_t> index;
    rects.reserve(records.size());
    index.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TraceBox& b = records[i].bbox;
        // No size check is needed here: an overlap is never wider or taller than either box, so an
        // empty or reversed box cannot reach 1 pt.
        const SweepRect r{b.x0, b.y0, b.x1, b.y1};
        // A box without numbers overlaps nothing.
        if (has_nan(r)) continue;
        rects.push_back(r);
        index.push_back(std::uint32_t(i));
    }
    return sweep_overlaps(rects, index);
}

// A form draw counts as visible without a look at what its body paints.
bool is_visible_trace_command(const core::DrawCommand& c) {
    return c.is<cmd::ApplyBackdropFilter>() || c.is<cmd::ShadingFill>() || c.is<cmd::Fill>() ||
           c.is<cmd::FillEvenOdd>() || c.is<cmd::Stroke>() || c.is<cmd::FillStroke>() ||
           c.is<cmd::FillStrokeEvenOdd>() || c.is<cmd::DrawString>() || c.is<cmd::DrawStringTransformed>() ||
           c.is<cmd::DrawGlyphRun>() || c.is<cmd::DrawSyntheticBoldGlyphRun>() || c.is<cmd::DrawImage>() ||
           c.is<cmd::DrawForm>() || c.is<cmd::DrawFilteredForm>();
}

}  // namespace quirewell::engine
