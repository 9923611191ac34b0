/*
 * Turns pagination decisions into flat "|key=value" text and stores each one as a single Meta
 * value on the canvas. Both recorders start from an "event=" head, append their fields in a fixed
 * order, put the owner pairs last and store the text under the same marker key, so the head is
 * what tells the two kinds apart. Owner pairs are borrowed through the event's pointer and must
 * stay alive until the recorder returns.
 */
#include "paginate/pagination_events.h"

#include <array>
#include <charconv>

#include "core/base64.h"
#include "core/json_text.h"
#include "core/meta_keys.h"
#include "flowable/container_flowable.h"
#include "flowable/meta_flowable.h"
#include "paginate/limits.h"

namespace quirewell::paginate {

namespace {

// Left is the metadata key looked up, right the field name written. Detection and encoding both
// walk this table, so a new row takes effect in both, and row order is output order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kOwnerFields = {{
    {core::kOwnerSelectorKey, "owner_selector_b64"},
    {core::kOwnerDomPathKey, "owner_dom_path_b64"},
    {core::kOwnerRoleKey, "owner_role_b64"},
    {core::kOwnerComponentKey, "owner_component_b64"},
    {core::kOwnerTagKey, "owner_tag_b64"},
    {core::kOwnerIdKey, "owner_id_b64"},
    {core::kOwnerClassesKey, "owner_classes_b64"},
}};

// The longest 64-bit value, the minimum with its sign, takes 20 characters, so 24 always suffice
// and the conversion cannot fail. No terminator is written; the returned end pointer bounds the
// append.
void append_int(std::string& out, std::int64_t v) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    out.append(buffer, end);
}

// "|key=value" with an integer value.
void field(std::string& out, std::string_view key, std::int64_t v) {
    out += '|';
    out += key;
    out += '=';
    append_int(out, v);
}
// The text goes in verbatim. Owner values arrive as unpadded base64url, which contains neither '|'
// nor '='.
void field(std::string& out, std::string_view key, std::string_view v) {
    out += '|';
    out += key;
    out += '=';
    out += v;
}
// Lengths are written as integer thousandths: 12.5 becomes 12500.
void length_field(std::string& out, std::string_view key, core::Pt v) { field(out, key, core::pt_to_milli(v)); }

bool names_owner(const flowable::MetaAttributes& pairs) {
    for (const auto& [key, name] : kOwnerFields) {
        for (const auto& pair : pairs)
            if (pair.first == key) return true;
    }
    return false;
}

}  // namespace

flowable::MetaAttributes break_owner(const flowable::MetaAttributes& own, const flowable::Flowable* next) {
    // One owner key is enough, even with an empty value; the two sources are never merged.
    if (names_owner(own)) return own;
    // Down the chain of first children, as deep as boxes nest (bounded: a page break looks at most this far).
    for (std::size_t depth = 0; next != nullptr && depth < kMaxBreakOwnerDepth; ++depth) {
        flowable::MetaAttributes pairs = next->meta_attributes();
        if (names_owner(pairs)) return pairs;
        // A wrapper's own pairs were tested just above, so they win over its child's. Each wrapper
        // or box passed uses up one step of the depth bound.
        if (const auto* meta = dynamic_cast<const flowable::MetaFlowable*>(next)) {
            next = &meta->child();
        } else if (const auto* box = dynamic_cast<const flowable::ContainerFlowable*>(next)) {
            next = box->children.empty() ? nullptr : box->children.front().get();
        } else {
            next = nullptr;
        }
    }
    // Nothing below named an owner: the caller gets its own pairs back, which encode to an empty
    // string.
    return own;
}

std::string encode_owner_metadata(const flowable::MetaAttributes& pairs) {
    std::string out;
    // The table drives the outer loop, so the order of `pairs` does not matter. An owner id of "a"
    // gives "|owner_id_b64=YQ".
    for (const auto& [key, name] : kOwnerFields) {
        for (const auto& pair : pairs) {
            if (pair.first != key) continue;
            field(out, name, core::base64_encode(std::string_view(pair.second), core::kBase64UrlSafe,
                                                   core::Base64Padding::Omit));
            break;
        }
    }
    return out;
}

void record_pagination_event(core::Canvas& canvas, const LayoutEvent& event, const PlacementTrace& trace) {
    // Indexed by the trace's outcome number, so the order must match PlacementOutcome.
    static constexpr std::array<std::string_view, 3> kOutcome = {"placed", "split", "overflow"};
    std::string value = "event=layout";
    field(value, "source_order", event.source_order);
    field(value, "segment_index", event.segment_index);
    field(value, "flowable", event.type_name);
    field(value, "frame_index", event.frame_index);
    field(value, "is_last_frame", event.is_last_frame ? 1 : 0);
    field(value, "placed_on_page_before", event.placed_on_page_before ? 1 : 0);
    // Any number past the table reads as "overflow", which keeps the index in range.
    field(value, "result", kOutcome[trace.outcome < 3 ? trace.outcome : 2]);
    field(value, "reason", trace.reason);
    field(value, "overflow_severity", event.overflow_severity.value_or("none"));
    length_field(value, "cursor_y_before", trace.cursor_y_before);
    length_field(value, "avail_w", trace.avail_w);
    length_field(value, "avail_h", trace.avail_h);
    length_field(value, "frame_x", trace.frame.x);
    length_field(value, "frame_y", trace.frame.y);
    length_field(value, "frame_w", trace.frame.width);
    length_field(value, "frame_h", trace.frame.height);
    // An attempt refused for lack of remaining height returns before measuring, so these still
    // hold their initial values.
    length_field(value, "wrapped_w", trace.wrapped_w);
    length_field(value, "wrapped_h", trace.wrapped_h);
    // Without a placed box a default one is written, so the four keys are present in every layout
    // event; "result" tells the cases apart.
    const core::Rect placed = trace.placed.value_or(core::Rect{});
    length_field(value, "placed_x", placed.x);
    length_field(value, "placed_y", placed.y);
    length_field(value, "placed_w", placed.width);
    length_field(value, "placed_h", placed.height);
    if (event.owner != nullptr) value += encode_owner_metadata(*event.owner);
    canvas.meta_value(core::kPaginationEventMarker, std::move(value));
}

void record_page_break_event(core::Canvas& canvas, core::DiagnosticsSink* debug_log,
                             const TransitionEvent& event) {
    std::string value = "event=transition";
    field(value, "from_page", event.from_page);
    field(value, "to_page", event.to_page);
    field(value, "from_frame_index", event.from_frame);
    field(value, "to_frame_index", event.to_frame);
    field(value, "reason", event.reason);
    field(value, "flowable", event.type_name);
    field(value, "source_order", event.source_order);
    field(value, "segment_index", event.segment_index);
    if (event.owner != nullptr) value += encode_owner_metadata(*event.owner);
    canvas.meta_value(core::kPaginationEventMarker, std::move(value));
    // The marker is already on the canvas here; only the log line and the counter depend on the
    // sink.
    if (debug_log == nullptr) return;
    std::string line = R"({"type":"jit.page_break","doc_id":)";
    // Tests presence, not value: document 0 is written as 0, and only an absent index becomes
    // null.
    if (event.document_index) {
        append_int(line, *event.document_index);
    } else {
        line += "null";
    }
    line += R"(,"code":"PAGE_BREAK_TRIGGER","reason":")";
    line += event.reason;  // a fixed identifier
    line += R"(","from_page":)";
    append_int(line, event.from_page);
    line += R"(,"to_page":)";
    append_int(line, event.to_page);
    // The frame being left; the destination frame appears only in the marker.
    line += R"(,"frame_index":)";
    append_int(line, event.from_frame);
    line += R"(,"flowable":")";
    core::append_json_escaped(line, event.type_name);
    line += "\"}";
    debug_log->write_line(line);
    debug_log->add_count("jit.page_break.trigger", 1);
}

}  // namespace quirewell::paginate
