// "quirewell.pagination_trace.v1": how content was poured into pages, read back from the page builder's events,
// the flowable boxes and the text draws of each laid-out page, with per-page diagnostics (coverage, overprint,
// dominant owner, likely causes of collapsed pages) and the document-wide lists.

#include <Python.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/document.h"
#include "core/meta_keys.h"
#include "engine/trace_pagination.h"
#include "engine/trace_walk.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

namespace {

namespace cmd = core::cmd;
using engine::EventFieldMap;
using engine::FlowableBbox;
using engine::OwnerScoreMap;
using engine::TraceOwner;
using engine::saturating_add;

using TraceCounts = std::map<std::string, std::uint64_t, std::less<>>;

// One owner and the number of page transitions that named it. The owner is copied from the first
// event that carried its key, and later events with that key only raise the count.
struct HintEntry {
    TraceOwner owner;
    std::uint32_t count = 0;
};
using HintOwners = std::map<std::string, HintEntry, std::less<>>;

// What runs across the whole document.
struct PaginationRun {
    // Index of the next event. It runs on across pages and is never reset, so after the last page
    // it is also the total that the summary gives as its event_count.
    std::uint64_t event_index = 0;
    std::uint64_t transition_count = 0, page_transition_count = 0, frame_transition_count = 0;
    std::uint64_t placement_count = 0, split_count = 0, overflow_event_count = 0;
    std::uint64_t recoverable_overflow_count = 0, fatal_overflow_count = 0;
    std::uint64_t low_coverage_page_count = 0, flowable_overlap_count = 0, text_overlap_count = 0;
    TraceCounts reasons, flowables;
    // Page numbers here start at one, like the page field of the dicts. Entries are added while
    // the page that carries the event is walked and read when the target page is analysed, so a
    // target sees the hints recorded up to that moment.
    std::map<std::uint64_t, HintOwners> hints;  // by to_page
    // These lists are Python objects built together with the struct, so the GIL must be held
    // wherever a PaginationRun is created or destroyed. The export moves them into the result at
    // the end.
    PyRef events = py_list_new();
    PyRef pages = py_list_new();
    PyRef attribution = py_list_new();
    PyRef warnings = py_list_new();
    PyRef samples = py_list_new();
    // Length of samples, kept beside the list so that the document-wide cap of eight can be tested
    // without asking Python.
    std::size_t sample_count = 0;
    PyRef collapse = py_list_new();
    std::size_t collapse_count = 0;
    // Divisor of the occupied area ratio. It comes from the document's page size and is the same
    // for every page. Negative sides count as zero, and an area of zero makes the ratio zero
    // instead of dividing.
    double page_area = 0;
    float page_width = 0, page_height = 0;
};

// What one page collects.
struct PaginationPage {
    // Counts from zero. Everything called a page number in the output, and the keys of the hints,
    // is this value plus one.
    std::size_t index = 0;
    // The owner in force at the current point of the walk. Owner markers change it, and each
    // flowable box is credited to whatever it holds at that moment.
    TraceOwner owner;
    std::vector<TraceOwner> saved_owners;
    std::optional<std::string> template_name;
    std::vector<FlowableBbox> boxes;
    // Fed twice: by the box weights during the walk, then by the text draw weights in
    // analyse_page. The dominant owner may be picked only after both.
    OwnerScoreMap scores;
    TraceCounts reasons, flowables;
    std::uint64_t event_count = 0, layout_event_count = 0, visible_command_count = 0;
};

// Adds weight to the owner's running score, keyed by its owner key. An owner without a key is
// ignored. A negative weight adds nothing but still creates the entry, which matters because
// owner_candidates turns to the hints only when there are no scores at all.
void add_owner_weight(OwnerScoreMap& scores, const TraceOwner& owner, double weight) {
    const std::string* key = engine::trace_owner_key(owner);
    if (key == nullptr) return;
    auto it = scores.find(*key);
    if (it == scores.end()) it = scores.emplace(*key, engine::OwnerScore{owner, 0.0}).first;
    it->second.score += std::max(weight, 0.0);
}

// Counts one page transition towards the owner that was moved onto the page. The key is tested
// before the map is touched, so an owner without a key does not leave an empty hint map behind for
// that page.
void count_hint(PaginationRun& run, std::uint64_t page, const TraceOwner& owner) {
    const std::string* key = engine::trace_owner_key(owner);
    if (key == nullptr) return;
    HintOwners& owners = run.hints[page];
    auto it = owners.find(*key);
    if (it == owners.end()) it = owners.emplace(*key, HintEntry{owner, 0}).first;
    saturating_add(it->second.count);
}

// Raises the count of a name by one, starting from zero. The map's transparent comparison lets the
// lookup use the view as it is; a string is built only when the name is new, so the caller's view
// need not outlive the call.
void bump(TraceCounts& counts, std::string_view key) {
    auto it = counts.find(key);
    if (it == counts.end()) it = counts.emplace(std::string(key), 0).first;
    saturating_add(it->second);
}

// A missing index becomes None and not zero, because zero is a valid index and the reader must be
// able to tell the two apart.
BoundaryStatus set_index_or_none(PyObject* dict, std::string_view key, std::optional<std::uint32_t> value) {
    if (!value) return py_dict_set_str_object(dict, key, py_none());
    return py_dict_set_str_u64(dict, key, *value);
}

// Absent and unusable lengths are kept apart: a missing value is written as None, while an
// infinity or NaN is written as 0.0.
BoundaryStatus set_length_or_none(PyObject* dict, std::string_view key, std::optional<float> value) {
    if (value && !std::isfinite(*value)) value = 0.0f;
    return py_dict_set_str_opt_f32(dict, key, value);
}

// A dict of lengths read from the fields: {name: length or None, ...}.
BoundaryValue<PyRef> length_dict(const EventFieldMap& f,
                                 std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
    PyRef dict = py_dict_new();
    for (const auto& [name, field] : keys) QW_TRY(set_length_or_none(dict.get(), name, engine::event_field_length(f, field)));
    return dict;
}

// Writes an owner as two neighbouring entries, the dict of its fields under one key and its
// readable label under another, so that events, attribution records and page entries share the
// same shape.
BoundaryStatus set_owner(PyObject* dict, std::string_view key, std::string_view label_key, const TraceOwner& owner) {
    QW_TRY_ASSIGN(PyRef owner_dict, owner_fields_to_dict(owner));
    QW_TRY(py_dict_set_str_object(dict, key, std::move(owner_dict)));
    return set_str_or_none(dict, label_key, engine::trace_owner_label(owner));
}

// Turns one event payload into a dict in run.events and updates the counters of the page and the
// run. The text views read from the fields are used until the end of the function, so the field
// map and the payload must both stay alive that long.
BoundaryStatus process_event(PaginationRun& run, PaginationPage& page, std::string_view payload) {
    const EventFieldMap f = engine::parse_pagination_event_fields(payload);
    const TraceOwner owner = engine::owner_fields_b64(f);
    // An event without a type is called "unknown". Like any other type that matches neither branch
    // below, it is still listed and counted, but carries only the common fields.
    const std::string_view type = engine::event_field_text(f, "event").value_or("unknown");
    const std::uint64_t page_number = page.index + 1;
    PyRef event = py_dict_new();
    QW_TRY(py_dict_set_str_u64(event.get(), "event_index", run.event_index));
    QW_TRY(py_dict_set_str_str(event.get(), "event_type", type));
    QW_TRY(py_dict_set_str_u64(event.get(), "page_index", page.index));
    QW_TRY(py_dict_set_str_u64(event.get(), "page", page_number));
    QW_TRY(set_owner(event.get(), "owner", "owner_label", owner));
    if (type == "transition") {
        saturating_add(run.transition_count);
        const auto from_page = engine::event_field_index(f, "from_page");
        const auto to_page = engine::event_field_index(f, "to_page");
        // A missing page number falls back to the page being walked. On page 3, an event with only
        // to_page=4 reads as 3 to 4, a page transition; one with neither field reads as 3 to 3, a
        // frame transition.
        const std::uint64_t from_n = from_page ? std::uint64_t(*from_page) : page_number;
        const std::uint64_t to_n = to_page ? std::uint64_t(*to_page) : page_number;
        const std::string_view reason = engine::event_field_text(f, "reason").value_or("unknown");
        const std::string_view flowable = engine::event_field_text(f, "flowable").value_or("unknown");
        const auto from_frame = engine::event_field_index(f, "from_frame_index");
        const auto to_frame = engine::event_field_index(f, "to_frame_index");
        const auto source_order = engine::event_field_index(f, "source_order");
        const auto segment_index = engine::event_field_index(f, "segment_index");
        QW_TRY(py_dict_set_str_u64(event.get(), "from_page", from_n));
        QW_TRY(py_dict_set_str_u64(event.get(), "to_page", to_n));
        QW_TRY(set_index_or_none(event.get(), "from_frame_index", from_frame));
        QW_TRY(set_index_or_none(event.get(), "to_frame_index", to_frame));
        QW_TRY(py_dict_set_str_str(event.get(), "flowable_name", flowable));
        QW_TRY(set_index_or_none(event.get(), "source_order", source_order));
        QW_TRY(set_index_or_none(event.get(), "segment_index", segment_index));
        QW_TRY(py_dict_set_str_str(event.get(), "reason", reason));
        // The page numbers alone decide the kind of transition. A move that stays on its page is
        // counted as a frame transition and leaves no reason, hint or attribution record.
        if (from_n == to_n) {
            saturating_add(run.frame_transition_count);
        } else {
            saturating_add(run.page_transition_count);
            // The reason and flowable are charged to the page that carries the event, while the
            // owner is hinted for the page it moves to. An event on page 2 that goes from 2 to 3
            // adds to page 2's reasons and to the hints of page 3.
            bump(run.reasons, reason);
            bump(page.reasons, reason);
            bump(page.flowables, flowable);
            bump(run.flowables, flowable);
            count_hint(run, to_n, owner);
            // A second, separate dict for page_break_attribution. The event itself is still
            // appended to the event list further down, so a page break shows up in both.
            PyRef record = py_dict_new();
            QW_TRY(py_dict_set_str_u64(record.get(), "page", page_number));
            QW_TRY(py_dict_set_str_u64(record.get(), "from_page", from_n));
            QW_TRY(py_dict_set_str_u64(record.get(), "to_page", to_n));
            QW_TRY(py_dict_set_str_str(record.get(), "reason", reason));
            QW_TRY(py_dict_set_str_str(record.get(), "flowable_name", flowable));
            QW_TRY(set_owner(record.get(), "owner", "owner_label", owner));
            QW_TRY(set_index_or_none(record.get(), "source_order", source_order));
            QW_TRY(set_index_or_none(record.get(), "segment_index", segment_index));
            QW_TRY(set_index_or_none(record.get(), "from_frame_index", from_frame));
            QW_TRY(set_index_or_none(record.get(), "to_frame_index", to_frame));
            QW_TRY(py_list_append(run.attribution.get(), std::move(record)));
        }
    } else if (type == "layout") {
        saturating_add(page.layout_event_count);
        const std::string_view flowable = engine::event_field_text(f, "flowable").value_or("unknown");
        const std::string_view result = engine::event_field_text(f, "result").value_or("unknown");
        const std::string_view severity = engine::event_field_text(f, "overflow_severity").value_or("none");
        QW_TRY(set_index_or_none(event.get(), "source_order", engine::event_field_index(f, "source_order")));
        QW_TRY(set_index_or_none(event.get(), "segment_index", engine::event_field_index(f, "segment_index")));
        QW_TRY(py_dict_set_str_str(event.get(), "flowable_name", flowable));
        QW_TRY(set_index_or_none(event.get(), "frame_index", engine::event_field_index(f, "frame_index")));
        QW_TRY(py_dict_set_str_bool(event.get(), "is_last_frame", engine::event_field_flag(f, "is_last_frame")));
        QW_TRY(py_dict_set_str_bool(event.get(), "placed_on_page_before",
                                    engine::event_field_flag(f, "placed_on_page_before")));
        QW_TRY(py_dict_set_str_str(event.get(), "result", result));
        QW_TRY(py_dict_set_str_str(event.get(), "reason", engine::event_field_text(f, "reason").value_or("unknown")));
        QW_TRY(py_dict_set_str_str(event.get(), "overflow_severity", severity));
        QW_TRY_ASSIGN(PyRef available,
                      length_dict(f, {{"width", "avail_w"}, {"height", "avail_h"}, {"cursor_y", "cursor_y_before"}}));
        QW_TRY(py_dict_set_str_object(event.get(), "available_before", std::move(available)));
        QW_TRY_ASSIGN(PyRef frame, length_dict(f, {{"x", "frame_x"}, {"y", "frame_y"}, {"w", "frame_w"}, {"h", "frame_h"}}));
        QW_TRY(py_dict_set_str_object(event.get(), "frame_rect", std::move(frame)));
        QW_TRY_ASSIGN(PyRef wrapped, length_dict(f, {{"width", "wrapped_w"}, {"height", "wrapped_h"}}));
        QW_TRY(py_dict_set_str_object(event.get(), "wrapped_size", std::move(wrapped)));
        // The placed size is read as raw integers just to test it. The rectangle is written only
        // if both sides are present and above zero; with a height of 0, or with no width,
        // placed_rect is None instead of an empty box.
        const auto placed_w = engine::event_field_i64(f, "placed_w");
        const auto placed_h = engine::event_field_i64(f, "placed_h");
        if (placed_w && placed_h && *placed_w > 0 && *placed_h > 0) {
            QW_TRY_ASSIGN(PyRef placed,
                          length_dict(f, {{"x", "placed_x"}, {"y", "placed_y"}, {"w", "placed_w"}, {"h", "placed_h"}}));
            QW_TRY(py_dict_set_str_object(event.get(), "placed_rect", std::move(placed)));
        } else {
            QW_TRY(py_dict_set_str_object(event.get(), "placed_rect", py_none()));
        }
        // A plain placement does not touch the flowable counts. The suspect lists are thus built
        // from flowables that split, overflowed or were named in a page transition. Any other
        // result is listed as an event but raises none of these counters.
        if (result == "placed") {
            saturating_add(run.placement_count);
        } else if (result == "split") {
            saturating_add(run.split_count);
            bump(page.flowables, flowable);
            bump(run.flowables, flowable);
        } else if (result == "overflow") {
            saturating_add(run.overflow_event_count);
            bump(page.flowables, flowable);
            bump(run.flowables, flowable);
            // Only the exact text "fatal_unplaceable" counts as fatal. Every other severity,
            // including the "none" used when the field is missing, is recoverable, so each
            // overflow event lands in exactly one of the two counters.
            saturating_add(severity == "fatal_unplaceable" ? run.fatal_overflow_count : run.recoverable_overflow_count);
        }
    }
    QW_TRY(py_list_append(run.events.get(), std::move(event)));
    // Raised after the event has been built with the old value, so the first event of the document
    // has index 0.
    saturating_add(run.event_index);
    saturating_add(page.event_count);
    return {};
}

// The walk of one page's commands (form bodies are not entered).
BoundaryStatus walk_page(PaginationRun& run, PaginationPage& page, const core::CommandList& commands) {
    for (const core::DrawCommand& c : commands) {
        // Visible commands are only counted here; their text is gathered by the separate text draw
        // scan. Facts and markers below do not add to the count, so a page that holds nothing else
        // has a count of zero and is treated as low coverage.
        if (engine::is_visible_trace_command(c)) {
            saturating_add(page.visible_command_count);
            continue;
        }
        if (const auto* bbox = core::page_fact_if<core::fact::Bbox>(c)) {
            page.boxes.push_back(engine::flowable_bbox_of(*bbox));
            // The weight goes to the owner current at this command, so the order of markers and
            // boxes in the list matters. Reading the boxes in a separate pass would lose that
            // link.
            add_owner_weight(page.scores, page.owner, engine::flowable_bbox_weight(page.boxes.back()));
            continue;
        }
        const auto* meta = c.get_if<cmd::Meta>();
        if (meta == nullptr) continue;
        // If a page carries several template markers, the last one gives the name.
        if (meta->key == core::kPageTemplateMarker) {
            page.template_name = meta->text();
        } else if (meta->key == core::kDiagScopeBeginMarker) {
            // Opening a scope saves the owner without clearing it, so the scope starts with the
            // outer owner. With owner A, a begin marker, markers that switch to B, a box and an
            // end marker, the box is credited to B and A is in force again afterwards.
            page.saved_owners.push_back(page.owner);
        } else if (meta->key == core::kDiagScopeEndMarker) {
            // An end marker with no open scope resets the owner to an empty one, so later boxes
            // are not credited to an owner left over from before it.
            if (page.saved_owners.empty()) {
                page.owner = TraceOwner{};
            } else {
                page.owner = std::move(page.saved_owners.back());
                page.saved_owners.pop_back();
            }
        } else if (meta->key == core::kPaginationEventMarker) {
            // Without a head the value is the whole payload and is passed on as it is. Otherwise
            // the full text is built first, and it must be a named string because process_event
            // reads it through a view.
            if (meta->head == nullptr) {
                QW_TRY(process_event(run, page, meta->value));
            } else {
                const std::string whole = meta->text();
                QW_TRY(process_event(run, page, whole));
            }
        } else {
            // Every remaining marker key is offered to the owner reader, so a new marker with its
            // own meaning needs a branch above this one.
            engine::read_owner_markers(page.owner, *meta);
        }
    }
    return {};
}

// Lists the counts in the map's name order, not by size. A limit therefore keeps the first names:
// with limit 5 and seven names, the last two in order are dropped whatever their counts. Passing
// the map's size keeps them all.
BoundaryValue<PyRef> count_list(const TraceCounts& counts, std::string_view name_key, std::size_t limit) {
    PyRef list = py_list_new();
    std::size_t n = 0;
    for (const auto& [name, count] : counts) {
        if (n++ == limit) break;
        PyRef entry = py_dict_new();
        QW_TRY(py_dict_set_str_str(entry.get(), name_key, name));
        QW_TRY(py_dict_set_str_u64(entry.get(), "count", count));
        QW_TRY(py_list_append(list.get(), std::move(entry)));
    }
    return list;
}

// Describes one pair of overlapping text draws. The pair holds positions in the record vector, so
// records must be the same unchanged vector that the overlap scan was run on.
BoundaryValue<PyRef> overlap_sample_dict(std::uint64_t page_number, const engine::OverlapPair& pair,
                                 const std::vector<engine::TextDrawRecord>& records) {
    PyRef sample = py_dict_new();
    QW_TRY(py_dict_set_str_u64(sample.get(), "page", page_number));
    QW_TRY_ASSIGN(PyRef box, trace_rect_dict(pair.x, pair.y, pair.w, pair.h));
    QW_TRY(py_dict_set_str_object(sample.get(), "overlap_bbox", std::move(box)));
    for (const auto& [key, i] : {std::pair<std::string_view, std::uint32_t>{"a", pair.a}, {"b", pair.b}}) {
        const engine::TextDrawRecord& r = records[i];
        PyRef side = py_dict_new();
        QW_TRY(py_dict_set_str_u64(side.get(), "index", r.index));
        QW_TRY(py_dict_set_str_u64(side.get(), "command_index", r.command_index));
        QW_TRY(set_str_or_none(side.get(), "top_role", r.top_role ? &*r.top_role : nullptr));
        QW_TRY(py_dict_set_str_string(side.get(), "text", engine::text_sample(r.text)));
        QW_TRY(py_dict_set_str_object(sample.get(), key, std::move(side)));
    }
    return sample;
}

// For a hinted candidate the score is a number of page transitions, not a content weight, and the
// extra source entry marks this. Candidates ranked by content have no source entry.
BoundaryValue<PyRef> candidate_dict(const TraceOwner& owner, double score, bool hinted) {
    PyRef entry = py_dict_new();
    QW_TRY_ASSIGN(PyRef owner_dict, owner_fields_to_dict(owner));
    QW_TRY(py_dict_set_str_object(entry.get(), "owner", std::move(owner_dict)));
    QW_TRY(set_str_or_none(entry.get(), "label", engine::trace_owner_label(owner)));
    QW_TRY(py_dict_set_str_f64(entry.get(), "score", score));
    if (hinted) QW_TRY(py_dict_set_str_str(entry.get(), "source", "page_transition_hint"));
    return entry;
}

// The page's owner candidates: its five best scores (ties in key order), else the five owners most often moved
// onto it.
BoundaryValue<PyRef> owner_candidates(const PaginationPage& page, const HintOwners* hints) {
    PyRef list = py_list_new();
    // Holds pointers to owners inside the score or hint map, so neither map may change before the
    // dicts are built.
    std::vector<std::pair<const TraceOwner*, double>> ranked;
    bool hinted = false;
    for (const auto& [key, entry] : page.scores) ranked.emplace_back(&entry.owner, entry.score);
    // Hints are a fallback and are never mixed with scores, since counts and weights are on
    // different scales.
    if (ranked.empty() && hints != nullptr) {
        hinted = true;
        for (const auto& [key, entry] : *hints) ranked.emplace_back(&entry.owner, double(entry.count));
    }
    // The maps iterate in key order and the sort is stable, so equal scores keep that order and
    // the output is repeatable. Scores a=2, b=5, c=2 come out as b, a, c.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& p, const auto& q) { return p.second > q.second; });
    if (ranked.size() > 5) ranked.resize(5);
    for (const auto& [owner, score] : ranked) {
        QW_TRY_ASSIGN(PyRef entry, candidate_dict(*owner, score, hinted));
        QW_TRY(py_list_append(list.get(), std::move(entry)));
    }
    return list;
}

// Works out one page's diagnostics and appends its entry to run.pages. It must follow walk_page
// for the same page, whose boxes, reasons and counts it reads, and it completes the owner scores
// with the text draws before choosing a dominant owner.
BoundaryStatus analyse_page(PaginationRun& run, PaginationPage& page, const engine::TextDrawScan& scan) {
    const std::uint64_t page_number = page.index + 1;
    const engine::OverlapScan flowable_overlaps = engine::count_bbox_overlaps(page.boxes);
    saturating_add(run.flowable_overlap_count, flowable_overlaps.count);
    const engine::OverlapScan text_overlaps = engine::collect_text_overlaps(scan.records);
    saturating_add(run.text_overlap_count, text_overlaps.count);
    for (const engine::TextDrawRecord& r : scan.records) add_owner_weight(page.scores, r.owner, engine::text_draw_weight(r));

    PyRef page_samples = py_list_new();
    for (const engine::OverlapPair& pair : text_overlaps.samples) {
        QW_TRY_ASSIGN(PyRef sample, overlap_sample_dict(page_number, pair, scan.records));
        // The document-wide list takes the first eight samples in page order, while the page's own
        // list takes every sample of the scan. Both hold the same dict, so the document list gets
        // its reference before sample is moved away.
        if (run.sample_count < 8) {
            QW_TRY(py_list_append(run.samples.get(), PyRef::borrow(sample.get())));
            ++run.sample_count;
        }
        QW_TRY(py_list_append(page_samples.get(), std::move(sample)));
    }

    double occupied = 0;
    // Sums the box areas without removing overlaps, so the total can exceed the page and is
    // clamped. On a 600 by 800 page, two boxes of 600 by 500 give 600000 / 480000 = 1.25, reported
    // as 1.0. A negative side counts as zero.
    for (const FlowableBbox& b : page.boxes) occupied += double(std::max(b.w, 0.0f)) * double(std::max(b.h, 0.0f));
    const double ratio = run.page_area > 0 ? std::clamp(occupied / run.page_area, 0.0, 1.0) : 0.0;
    // A page is low when it draws nothing visible, or when it has boxes that cover under 0.05
    // percent of it. On a 612 by 792 page the limit is about 242 square points: one 15 by 15 box
    // (225) is low, one 16 by 16 box (256) is not. A page with visible commands but no boxes is
    // not low, as its ratio says nothing.
    const bool low = page.visible_command_count == 0 || (!page.boxes.empty() && ratio < 0.0005);
    if (low) saturating_add(run.low_coverage_page_count);

    if (low) {
        PyRef w = py_dict_new();
        QW_TRY(py_dict_set_str_str(w.get(), "code", "LOW_COVERAGE_PAGE"));
        QW_TRY(py_dict_set_str_u64(w.get(), "page", page_number));
        QW_TRY(py_dict_set_str_u64(w.get(), "visible_command_count", page.visible_command_count));
        QW_TRY(py_dict_set_str_u64(w.get(), "flowable_bbox_count", page.boxes.size()));
        QW_TRY(py_dict_set_str_f64(w.get(), "occupied_area_ratio", ratio));
        QW_TRY(py_list_append(run.warnings.get(), std::move(w)));
    }
    // One warning for each kind of overlap that occurred, carrying the number of pairs, not one
    // warning per pair.
    for (const auto& [code, count] : {std::pair<std::string_view, std::uint32_t>{"FLOWABLE_OVERPRINT", flowable_overlaps.count},
                                      {"TEXT_OVERLAP", text_overlaps.count}}) {
        if (count == 0) continue;
        PyRef w = py_dict_new();
        QW_TRY(py_dict_set_str_str(w.get(), "code", code));
        QW_TRY(py_dict_set_str_u64(w.get(), "page", page_number));
        QW_TRY(py_dict_set_str_u64(w.get(), "overlap_count", count));
        QW_TRY(py_list_append(run.warnings.get(), std::move(w)));
    }

    const auto hints_it = run.hints.find(page_number);
    const HintOwners* hints = hints_it == run.hints.end() ? nullptr : &hints_it->second;
    TraceOwner dominant;
    double dominant_score = 0.0;
    std::string_view source = "none";
    // Content decides first, and hints are used only when no owner can be picked from the scores.
    // The label "content_bbox" also covers text draws, whose weights were added to the same scores
    // above. If neither source yields an owner, the owner stays empty with score 0 and source
    // "none".
    if (const auto* best = engine::pick_dominant_owner(page.scores)) {
        dominant = best->second.owner;
        dominant_score = best->second.score;
        source = "content_bbox";
    } else if (hints != nullptr) {
        if (const auto* hint = engine::pick_dominant_owner(*hints, [](const HintEntry& e) { return e.count; })) {
            dominant = hint->second.owner;
            dominant_score = double(hint->second.count);
            source = "page_transition_hint";
        }
    }

    QW_TRY_ASSIGN(PyRef reasons, count_list(page.reasons, "reason", page.reasons.size()));
    QW_TRY_ASSIGN(PyRef suspects, count_list(page.flowables, "flowable_name", 5));
    QW_TRY_ASSIGN(PyRef candidates, owner_candidates(page, hints));
    PyRef codes = py_list_new();
    // A page with no visible command and no boxes has ratio 0 and gets only the first code. One
    // with visible commands and tiny boxes gets both. One with large boxes but nothing visible is
    // low yet gets neither, because its ratio is above the limit.
    if (ratio < 0.0005 && low) QW_TRY(py_list_append_str(codes.get(), "content_collapsed_into_small_region"));
    if (page.visible_command_count != 0 && low) QW_TRY(py_list_append_str(codes.get(), "root_or_wrapper_sizing_mismatch"));
    // This looks at the reasons of page transitions, not at layout events whose result was
    // "overflow"; those do not add a code by themselves.
    if (page.reasons.contains(std::string_view("frame_overflow"))) {
        QW_TRY(py_list_append_str(codes.get(), "overflow_clipping_or_unbreakable_flowable"));
    }
    if (flowable_overlaps.count != 0) QW_TRY(py_list_append_str(codes.get(), "absolute_or_out_of_flow_overlap"));
    if (text_overlaps.count != 0) QW_TRY(py_list_append_str(codes.get(), "text_collision"));

    PyRef entry = py_dict_new();
    PyObject* e = entry.get();
    QW_TRY(py_dict_set_str_u64(e, "page_index", page.index));
    QW_TRY(py_dict_set_str_u64(e, "page", page_number));
    QW_TRY(py_dict_set_str_f32(e, "width", run.page_width));
    QW_TRY(py_dict_set_str_f32(e, "height", run.page_height));
    QW_TRY(py_dict_set_str_opt_string(e, "template_name", page.template_name));
    QW_TRY(py_dict_set_str_u64(e, "layout_event_count", page.layout_event_count));
    QW_TRY(py_dict_set_str_u64(e, "event_count", page.event_count));
    QW_TRY(py_dict_set_str_u64(e, "visible_command_count", page.visible_command_count));
    QW_TRY(py_dict_set_str_u64(e, "flowable_bbox_count", page.boxes.size()));
    QW_TRY(py_dict_set_str_u64(e, "flowable_overlap_count", flowable_overlaps.count));
    QW_TRY(py_dict_set_str_u64(e, "text_block_count", scan.records.size()));
    QW_TRY(py_dict_set_str_u64(e, "text_overlap_count", text_overlaps.count));
    QW_TRY(py_dict_set_str_object(e, "text_overlap_samples", std::move(page_samples)));
    QW_TRY(py_dict_set_str_f64(e, "occupied_area_ratio", ratio));
    QW_TRY(py_dict_set_str_bool(e, "low_coverage", low));
    QW_TRY(set_owner(e, "dominant_owner", "dominant_owner_label", dominant));
    QW_TRY(py_dict_set_str_f64(e, "dominant_owner_score", dominant_score));
    QW_TRY(py_dict_set_str_str(e, "dominant_owner_source", source));
    // These four lists are shared with the collapse entry below, so they are passed as borrowed
    // references. Moving them here would leave nothing for the second dict.
    QW_TRY(py_dict_set_str_object_borrowed(e, "transition_reasons", reasons.get()));
    QW_TRY(py_dict_set_str_object_borrowed(e, "suspect_flowables", suspects.get()));
    QW_TRY(py_dict_set_str_object_borrowed(e, "owner_candidates", candidates.get()));
    QW_TRY(py_dict_set_str_object_borrowed(e, "suspect_cause_codes", codes.get()));

    // This is wider than low coverage: one page transition with its reason, or a single overlap,
    // is enough to list the page. A listed page therefore does not mean that a collapse was
    // detected; that flag depends on low coverage pages alone.
    if (flowable_overlaps.count != 0 || !page.reasons.empty() || text_overlaps.count != 0 || low) {
        PyRef c = py_dict_new();
        QW_TRY(py_dict_set_str_u64(c.get(), "page", page_number));
        QW_TRY(py_dict_set_str_f64(c.get(), "occupied_area_ratio", ratio));
        QW_TRY(py_dict_set_str_u64(c.get(), "visible_command_count", page.visible_command_count));
        QW_TRY(py_dict_set_str_u64(c.get(), "flowable_bbox_count", page.boxes.size()));
        QW_TRY(py_dict_set_str_object_borrowed(c.get(), "transition_reasons", reasons.get()));
        QW_TRY(py_dict_set_str_object_borrowed(c.get(), "suspect_flowables", suspects.get()));
        QW_TRY(set_owner(c.get(), "dominant_owner", "dominant_owner_label", dominant));
        QW_TRY(py_dict_set_str_str(c.get(), "dominant_owner_source", source));
        QW_TRY(py_dict_set_str_object_borrowed(c.get(), "owner_candidates", candidates.get()));
        QW_TRY(py_dict_set_str_object_borrowed(c.get(), "suspect_cause_codes", codes.get()));
        QW_TRY(py_list_append(run.collapse.get(), std::move(c)));
        ++run.collapse_count;
    }
    return py_list_append(run.pages.get(), std::move(entry));
}

}  // namespace

// Builds the whole trace in one pass over the pages, then assembles the totals. Pages must be
// handled in document order, because event indexes, the first eight samples and the hints for
// following pages all build up in the run.
BoundaryResult export_pagination_trace(const core::Document& document, const engine::EngineState& engine) {
    PyRef result = py_dict_new();
    QW_TRY(set_trace_head(result.get(), "quirewell.pagination_trace.v1"));
    QW_TRY(py_dict_set_str_str(result.get(), "extractor", "render_time_layout"));
    QW_TRY(py_dict_set_str_str(result.get(), "source", "engine_doc_template"));
    PaginationRun run;
    run.page_width = core::pt_to_f32(document.page_size.width);
    run.page_height = core::pt_to_f32(document.page_size.height);
    run.page_area = double(std::max(run.page_width, 0.0f)) * double(std::max(run.page_height, 0.0f));
    PyRef page_size = py_dict_new();
    QW_TRY(py_dict_set_str_f32(page_size.get(), "width", run.page_width));
    QW_TRY(py_dict_set_str_f32(page_size.get(), "height", run.page_height));

    // The font registry is dereferenced here, so the engine state must hold one even for a
    // document without pages.
    const engine::TextWidthFn width = engine::registry_text_width(*engine.font_registry);
    // Lives outside the loop because the command list returned for a page may refer to it. That
    // list is to be used only within its own iteration, before the next page is read.
    core::CommandList scratch;
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        const core::CommandList& commands = core::read_page_commands(document.pages[i], scratch);
        // The page's own geometry supplies only the height for the text scan. The reported width
        // and height and the coverage ratio use the document's page size.
        const core::PageGeometry g =
            core::find_page_geometry(commands, document.page_size.width, document.page_size.height);
        const engine::TextDrawScan scan = engine::collect_text_draw_scopes(commands, g.height, width);
        PaginationPage page;
        page.index = i;
        QW_TRY(walk_page(run, page, commands));
        QW_TRY(analyse_page(run, page, scan));
    }

    PyRef summary = py_dict_new();
    PyObject* s = summary.get();
    QW_TRY(py_dict_set_str_u64(s, "page_count", document.pages.size()));
    QW_TRY(py_dict_set_str_u64(s, "event_count", run.event_index));
    QW_TRY(py_dict_set_str_u64(s, "transition_count", run.transition_count));
    QW_TRY(py_dict_set_str_u64(s, "page_transition_count", run.page_transition_count));
    QW_TRY(py_dict_set_str_u64(s, "frame_transition_count", run.frame_transition_count));
    QW_TRY(py_dict_set_str_u64(s, "placement_count", run.placement_count));
    QW_TRY(py_dict_set_str_u64(s, "split_count", run.split_count));
    QW_TRY(py_dict_set_str_u64(s, "overflow_event_count", run.overflow_event_count));
    QW_TRY(py_dict_set_str_u64(s, "recoverable_overflow_count", run.recoverable_overflow_count));
    QW_TRY(py_dict_set_str_u64(s, "fatal_overflow_count", run.fatal_overflow_count));
    QW_TRY(py_dict_set_str_u64(s, "low_coverage_page_count", run.low_coverage_page_count));
    QW_TRY(py_dict_set_str_u64(s, "flowable_overlap_count", run.flowable_overlap_count));
    QW_TRY(py_dict_set_str_u64(s, "text_overlap_count", run.text_overlap_count));
    QW_TRY(py_dict_set_str_bool(s, "layout_collapse_detected", run.low_coverage_page_count != 0));

    PyRef collapse = py_dict_new();
    QW_TRY(py_dict_set_str_bool(collapse.get(), "detected", run.low_coverage_page_count != 0));
    // Counts the pages listed in the diagnostics, which can be more than the low coverage pages
    // behind the detected flag.
    QW_TRY(py_dict_set_str_u64(collapse.get(), "page_count", run.collapse_count));
    QW_TRY(py_dict_set_str_object(collapse.get(), "pages", std::move(run.collapse)));
    QW_TRY_ASSIGN(PyRef triggers, count_list(run.reasons, "reason", run.reasons.size()));
    QW_TRY_ASSIGN(PyRef suspects, count_list(run.flowables, "flowable_name", 8));

    // From here on the run's lists are moved into the result, so nothing may append to them
    // afterwards.
    PyObject* r = result.get();
    QW_TRY(py_dict_set_str_bool(r, "ok", true));
    QW_TRY(py_dict_set_str_object(r, "page_size", std::move(page_size)));
    QW_TRY(py_dict_set_str_object(r, "pages", std::move(run.pages)));
    QW_TRY(py_dict_set_str_object(r, "events", std::move(run.events)));
    QW_TRY(py_dict_set_str_object(r, "page_break_attribution", std::move(run.attribution)));
    QW_TRY(py_dict_set_str_object(r, "text_overlap_samples", std::move(run.samples)));
    QW_TRY(py_dict_set_str_object(r, "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(r, "layout_collapse_diagnostics", std::move(collapse)));
    QW_TRY(py_dict_set_str_object(r, "dominant_break_triggers", std::move(triggers)));
    QW_TRY(py_dict_set_str_object(r, "suspect_flowables", std::move(suspects)));
    QW_TRY(py_dict_set_str_object(r, "warnings", std::move(run.warnings)));
    QW_TRY(py_dict_set_str_u64(r, "generated_at_unix_ms", trace_unix_ms_now()));
    // Gives up ownership of the dict to the caller. On the earlier error returns the PyRef still
    // owns it and drops it.
    return result.release();
}

}  // namespace quirewell::python_abi
