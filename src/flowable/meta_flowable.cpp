/*
 * Wraps flowables so that metadata reaches the recorded canvas, and records running elements as
 * named forms. A MetaFlowable forwards each measure, draw and split to its child, then adjusts the
 * result: measured applies a minimum height, draw_scoped surrounds the child's commands with the
 * pairs, and rewrap puts returned flowables back under the same record. That record is a
 * reference-counted MetaRecord shared between wrappers, while the continuation bit belongs to the
 * individual reference, so marking one fragment leaves the others alone.
 * RunningElementMarkerFlowable::draw renders its child on a private canvas first, because the
 * form's name is hashed from the finished commands.
 */
#include "flowable/meta_flowable.h"

#include <algorithm>
#include <utility>

#include "core/continued_pairs.h"
#include "core/result.h"
#include "core/stable_hash.h"
#include "flowable/container_flowable.h"
#include "flowable/spacer.h"

namespace quirewell::flowable {

// Checked while compiling, so a kind that fails the check stops the build.
static_assert(kind_matches_table<MetaFlowable>());
static_assert(kind_matches_table<RunningElementMarkerFlowable>());

namespace {
// The smallest height of a wrapper that carries metadata other than the reading-layout hint.
const Pt kMetaMinHeight = core::pt_from_milli(10);
}  // namespace

// Repeated calls return the same two pointers, and MetaRecordRef::of relies on that: it recognises
// these markers by pointer, not by content. An equal list built elsewhere works but gets a record
// of its own.
const SharedMetaPairs& reading_layout_pairs(bool block) {
    static const SharedMetaPairs block_pairs =
        std::make_shared<const MetaPairs>(MetaPairs{{std::string(core::kReadingLayoutKey), "block"}});
    static const SharedMetaPairs inline_pairs =
        std::make_shared<const MetaPairs>(MetaPairs{{std::string(core::kReadingLayoutKey), "inline"}});
    return block ? block_pairs : inline_pairs;
}

MetaRecord::MetaRecord(SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head)
    : pairs_(std::move(pairs)), path_head_(std::move(path_head)) {
    QW_CHECK(pairs_ != nullptr);
    // Computed once, since the pairs are const, so that measured can test a flag instead of
    // comparing keys on each call.
    reading_layout_only_ = std::all_of(pairs_->begin(), pairs_->end(),
                                       [](const auto& pair) { return pair.first == core::kReadingLayoutKey; });
}

// The pointer's lowest bit is free for the continuation mark because a MetaRecord is aligned to
// more than one byte. A new record starts with zero holders, and this reference makes it one.
MetaRecordRef::MetaRecordRef(const MetaRecord* record) noexcept : bits_(reinterpret_cast<std::uintptr_t>(record)) {
    record->holders_.fetch_add(1);
}

MetaRecordRef::~MetaRecordRef() {
    const MetaRecord* held = &record();
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. With
    // two holders, the first destructor sees 2 and leaves the record, and the second sees 1 and
    // deletes it.
    if (held->holders_.fetch_sub(1) == 1) delete held;
}

MetaRecordRef MetaRecordRef::of(SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head) {
    if (!path_head) {
        // Held by a reference that is never destroyed, so they outlive every wrapper on every thread.
        static const MetaRecordRef* const block_marker =
            new MetaRecordRef(new MetaRecord(reading_layout_pairs(true), nullptr));
        static const MetaRecordRef* const inline_marker =
            new MetaRecordRef(new MetaRecord(reading_layout_pairs(false), nullptr));
        // The returned copy adds a holder and has its own continuation bit, so marking a wrapper
        // never alters the static marker.
        if (pairs == reading_layout_pairs(true)) return *block_marker;
        if (pairs == reading_layout_pairs(false)) return *inline_marker;
    }
    return MetaRecordRef(new MetaRecord(std::move(pairs), std::move(path_head)));
}

MetaFlowable::MetaFlowable(FlowablePtr child, MetaPairs pairs)
    : MetaFlowable(std::move(child), std::make_shared<const MetaPairs>(std::move(pairs))) {}

MetaFlowable::MetaFlowable(FlowablePtr child, SharedMetaPairs pairs)
    : MetaFlowable(std::move(child), std::move(pairs), nullptr) {}

MetaFlowable::MetaFlowable(FlowablePtr child, SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head)
    : child_(std::move(child)), record_(MetaRecordRef::of(std::move(pairs), std::move(path_head))) {
    // The shorter constructors that take pairs delegate here, so this check covers them as well.
    QW_CHECK(child_);
}

// Copying the reference also copies its continuation bit, which is why the bit is cleared here.
// rewrap sets the standing it wants after construction.
MetaFlowable::MetaFlowable(FlowablePtr child, const MetaRecordRef& record) : child_(std::move(child)), record_(record) {
    QW_CHECK(child_);
    record_.set_continued(false);
}

// ---- measuring ----

Size MetaFlowable::measured(Size child_size) const {
    // The width is never changed. With an owner id among the pairs, an in-flow child of 100 pt by
    // 0 becomes 100 pt by 0.01 pt; a child that already has height, or is out of flow, keeps its
    // size.
    if (record_.record().reading_layout_only() || child_size.height > Pt{} || child_->is_out_of_flow()) return child_size;
    return Size{child_size.width, kMetaMinHeight};
}

Size MetaFlowable::wrap(Pt avail_w, Pt avail_h) const { return measured(child_->wrap(avail_w, avail_h)); }
Size MetaFlowable::wrap_item(Pt avail_w, Pt avail_h) const { return measured(child_->wrap_item(avail_w, avail_h)); }
// The three wrap variants must all go through measured, or the same wrapper would report different
// heights depending on which query the caller used.
Size MetaFlowable::wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const {
    return measured(child_->wrap_item_with_extent(avail_w, extent, avail_h));
}

// ---- drawing ----

// Scope begin, the pairs, the child's commands, the owner box, scope end. The child is measured only after it
// has drawn (`measure`), and the owner box is the child's placed_rect with the measured box.
template <typename DrawChild, typename Measure>
void MetaFlowable::draw_scoped(Canvas& canvas, DrawChild draw_child, Measure measure, Pt x, Pt y, Pt avail_w,
                               Pt avail_h) const {
    // The order of steps matters: the pairs come before the child's commands so that they stand at
    // the head of the scope, and nested wrappers open and close their scopes inside this one.
    static const core::MetaKey kScopeBegin(core::kDiagScopeBeginMarker);
    static const core::MetaKey kScopeEnd(core::kDiagScopeEndMarker);
    canvas.meta_known(kScopeBegin, kDiagScopeValue);
    const bool continued = record_.continued();
    const MetaPairs& pairs = *record_.record().pairs();
    const std::shared_ptr<const std::string>& path_head = record_.record().path_head();
    if (continued) canvas.meta(core::kContinuedPairsMarker, core::kContinuedPairsBegin);
    for (const auto& [key, value] : pairs) {
        // The head and the value are passed separately here; meta_attributes joins the same two
        // into one string.
        if (path_head && key == core::kOwnerDomPathKey) {
            canvas.meta_with_head(key, path_head, value);
        } else if (key.starts_with(core::kNamedStringMarkerPrefix)) {
            // Named strings come with the element's pairs; they leave as typed facts pagination reads.
            canvas.mark_named_string(key.substr(core::kNamedStringMarkerPrefix.size()), value);
        } else {
            canvas.meta(key, value);
        }
    }
    if (continued) canvas.meta(core::kContinuedPairsMarker, core::kContinuedPairsEnd);
    draw_child();
    const Size box = measure();
    // A second walk over the pairs finds the first owner id with a value; empty ones are skipped.
    // The loop stops there even when the box is negative and no box is recorded, so a scope gets
    // at most one from this wrapper. A box of zero size is still recorded.
    for (const auto& [key, value] : pairs) {
        if (key != core::kOwnerSourceIdKey || value.empty()) continue;
        if (box.width >= Pt{} && box.height >= Pt{}) {
            canvas.mark_bbox(child_->placed_rect(x, y, avail_w, avail_h, box.width, box.height));
        }
        break;
    }
    canvas.meta_known(kScopeEnd, kDiagScopeValue);
}

// Each draw variant measures with the query that matches it, so the owner box agrees with how the
// child was laid out. The child is asked directly, so the minimum height from measured does not
// enter the box.
void MetaFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_scoped(
        canvas, [&] { child_->draw(canvas, x, y, avail_w, avail_h); },
        [&] { return child_->wrap(avail_w, avail_h); }, x, y, avail_w, avail_h);
}

void MetaFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_scoped(
        canvas, [&] { child_->draw_stretched(canvas, x, y, avail_w, avail_h); },
        [&] { return child_->wrap(avail_w, avail_h); }, x, y, avail_w, avail_h);
}

// Item draws measure through wrap_item, not wrap, since the child may answer the two differently.
void MetaFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const {
    draw_scoped(
        canvas, [&] { child_->draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch); },
        [&] { return child_->wrap_item(avail_w, avail_h); }, x, y, avail_w, avail_h);
}

void MetaFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                                bool stretch) const {
    draw_scoped(
        canvas, [&] { child_->draw_with_extent_and_stretch(canvas, x, y, avail_w, extent, avail_h, stretch); },
        [&] { return child_->wrap_item_with_extent(avail_w, extent, avail_h); }, x, y, avail_w, avail_h);
}

// The child fills the offered height, so the box takes avail_h and only the width is measured.
void MetaFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    draw_scoped(
        canvas, [&] { child_->draw_full_height(canvas, x, y, avail_w, avail_h); },
        [&] { return Size{child_->wrap(avail_w, avail_h).width, avail_h}; }, x, y, avail_w, avail_h);
}

// The caller has already fixed the box, so its size is used as given and the child is not measured
// again.
void MetaFlowable::draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const {
    draw_scoped(
        canvas, [&] { child_->draw_in_box(canvas, x, y, avail_w, avail_h, origin); },
        [&] { return Size{avail_w, avail_h}; }, x, y, avail_w, avail_h);
}

// ---- flowables handed back, wrapped again ----

FlowablePtr MetaFlowable::rewrap(FlowablePtr flowable, bool continued) const {
    // Null means the child had nothing to hand back, and must stay null because the constructor
    // rejects a null child.
    if (!flowable) return nullptr;
    auto wrapped = std::make_unique<MetaFlowable>(std::move(flowable), record_);
    wrapped->record_.set_continued(continued);
    return wrapped;
}

SplitResult MetaFlowable::rewrap(SplitResult split) const {
    if (!split) return std::nullopt;
    // Splitting an element twice shows the rule: the first fragment is unmarked and the rest is
    // marked; when that rest is split again, both of its parts are marked, because the first part
    // inherits the mark.
    return SplitParts{rewrap(std::move(split->fits)), rewrap(std::move(split->rest), true)};
}

SplitResult MetaFlowable::split(Pt avail_w, Pt avail_h) const { return rewrap(child_->split(avail_w, avail_h)); }
SplitResult MetaFlowable::split_owned(Pt avail_w, Pt avail_h) && {
    // The child leaves the wrapper while it is being split, so child_ must not be used until it is
    // put back below. The final rewrap needs only record_.
    FlowablePtr child = std::move(child_).release();
    SplitResult parts = split_taking(child, avail_w, avail_h);
    child_ = FlowableBox(std::move(child));  // whole again after a refusal; what is left of it after a split
    return rewrap(std::move(parts));
}
SplitResult MetaFlowable::split_becoming_rest(FlowablePtr& self, Pt avail_w, Pt avail_h) {
    // self is moved into the result at the end, so it has to be the pointer that owns this very
    // object.
    QW_CHECK(self.get() == this);
    FlowablePtr child = std::move(child_).release();
    SplitResult parts = split_taking_whole(child, avail_w, avail_h);
    // On this path self stays with the caller, so the wrapper must still hold a child: a
    // zero-height spacer stands in when the split used up the whole child. The continuation bit is
    // left as it was.
    if (!parts || !parts->rest) {
        // Whole again after a refusal; what is left of the child (or nothing) when there is no rest to hold.
        if (!child) child = std::make_unique<Spacer>(Pt{}, BreakProperties{});
        child_ = FlowableBox(std::move(child));
        return rewrap(std::move(parts));
    }
    // Must come before set_continued below: rewrap reads the current bit, and the first part would
    // otherwise be marked as a continuation and its pairs recorded as repeats.
    FlowablePtr first = rewrap(std::move(parts->fits));
    child_ = FlowableBox(std::move(parts->rest));
    record_.set_continued(true);
    // Moving self transfers ownership without moving the object, so this wrapper lives on as the
    // rest and no second wrapper is allocated.
    return SplitParts{std::move(first), std::move(self)};
}

// The result has the form of a split, so its second part is marked as a continuation just as in
// split.
SplitResult MetaFlowable::without_footnotes(Pt avail_w) const { return rewrap(child_->without_footnotes(avail_w)); }
SplitResult MetaFlowable::split_spanned_rows(Pt avail_w, Pt avail_h) const {
    return rewrap(child_->split_spanned_rows(avail_w, avail_h));
}
FlowablePtr MetaFlowable::scaled_to_fit(Pt w, Pt h) const { return rewrap(child_->scaled_to_fit(w, h)); }

GridRowSplitResult MetaFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    GridRowSplitResult split = child_->split_grid_row(avail_w, avail_h);
    if (!split) return std::nullopt;
    // The flag is the child's answer about the row and passes through unchanged.
    return GridRowSplit{rewrap(std::move(split->fits)), rewrap(std::move(split->rest), true), split->flag};
}

BottomAnchoredExtraction MetaFlowable::extract_bottom_anchored() const {
    BottomAnchoredExtraction extraction = child_->extract_bottom_anchored();
    extraction.flowable = rewrap(std::move(extraction.flowable));
    // The anchored boxes keep this wrapper's standing, unlike the rest of a split, which is always
    // marked as a continuation.
    for (FlowablePtr& box : extraction.anchored) box = rewrap(std::move(box));
    return extraction;
}

FlowablePtr MetaFlowable::with_length_override(Pt length) const {
    // Negative lengths are raised to zero before the child's clone sees them.
    return rewrap(child_->clone_box()->with_length_override(core::pt_max(length, Pt{})));
}

MetaAttributes MetaFlowable::meta_attributes() const {
    MetaAttributes merged = child_->meta_attributes();
    const std::shared_ptr<const std::string>& path_head = record_.record().path_head();
    for (const auto& [key, value] : *record_.record().pairs()) {
        // The search includes own pairs added earlier in this loop, so the last of several equal
        // keys wins. A child's [a=1, b=2] under own pairs [b=3, c=4] gives [a=1, b=3, c=4]; with
        // nested wrappers the outer value prevails.
        const auto same =
            std::find_if(merged.begin(), merged.end(), [&key = key](const auto& entry) { return entry.first == key; });
        std::string text = path_head && key == core::kOwnerDomPathKey ? *path_head + value : value;
        if (same != merged.end()) {
            same->second = std::move(text);
        } else {
            merged.emplace_back(key, std::move(text));
        }
    }
    return merged;
}

// ---- running elements ----

RunningElementMarkerFlowable::RunningElementMarkerFlowable(BreakProperties break_properties, FlowablePtr child,
                                                           std::string name, MetaPairs named_strings)
    : break_properties_(std::move(break_properties)),
      child_(std::move(child)),
      name_(std::make_shared<const std::string>(std::move(name))),
      named_strings_(std::make_shared<const MetaPairs>(std::move(named_strings))) {
    QW_CHECK(child_);
}

std::string running_element_form_name(std::string_view name, Pt width, Pt height,
                                      std::span<const core::DrawCommand> commands) {
    core::Fnv1a64 hash;
    hash.add(name);
    hash.add_le64(std::uint64_t(width.thousandths()));
    hash.add_le64(std::uint64_t(height.thousandths()));
    std::string text;
    for (const core::DrawCommand& command : commands) {
        // append_text_form adds to the buffer, so without clearing it the earlier commands would
        // be hashed again with each new one. The buffer is reused to save allocations.
        text.clear();
        core::append_text_form(text, command);
        hash.add(text);
    }
    std::string form(kRunningFormPrefix);
    form += core::hex16(hash.value());
    return form;
}

void RunningElementMarkerFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    const OptionalPt natural = child_->natural_width();
    Pt width = natural && *natural > Pt{} ? *natural : avail_w;
    width = core::pt_max(width, Pt{});
    // An early return here or below skips the named strings too, not just the form.
    if (width == Pt{}) return;
    // The height is measured without a limit, so the form is as tall as the whole content and does
    // not depend on the space left on the page.
    const Pt height = core::pt_max(child_->wrap(width, kUnboundedHeight).height, Pt{});
    if (height == Pt{}) return;

    // The child draws at the origin of its own canvas, which keeps the marker's position out of
    // the commands and so out of the form name: the same content gives the same name wherever the
    // marker stands.
    Canvas form_canvas(width, height);
    child_->draw(form_canvas, Pt{}, Pt{}, width, height);
    core::Document document = std::move(form_canvas).finish();
    core::CommandList commands;
    if (!document.pages.empty()) commands = std::move(document.pages.front().commands);

    // The name has to be computed before the commands are moved into DefineForm. DefineForm
    // receives a copy of the name because the marker below still needs it.
    std::string form_name = running_element_form_name(*name_, width, height, commands);
    canvas.push(core::cmd::DefineForm{form_name, width, height, std::move(commands)});
    canvas.mark_running_element(*name_, std::move(form_name));
    for (const auto& [string_name, value] : *named_strings_) canvas.mark_named_string(string_name, value);
}

}  // namespace quirewell::flowable
