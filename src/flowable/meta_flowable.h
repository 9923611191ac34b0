#pragma once

// Two kinds that carry information from the story to the recorded pages without taking part in layout.
//
// MetaFlowable wraps one child with an ordered list of (key, value) pairs. It measures, splits and answers every
// query as the child does, except that a wrapper with any key other than "qw.reading.layout" never measures
// shorter than 0.01 pt (so an owner box of empty content still occupies a place). Its draws record, in this
// order: Meta {"__qw_diag_scope_begin", "flowable"}, its pairs as Meta commands (a named-string pair, keyed by
// core::kNamedStringMarkerPrefix + name, as a typed NamedString fact instead), the child's own commands, the owner
// box (a Bbox fact, for the first "qw.owner.source_id" pair with a non-empty value, when the box is not negative)
// and Meta {"__qw_diag_scope_end", "flowable"}. Every flowable it hands back (split parts, copies) is
// wrapped again with the same pairs, which are shared by reference count and never change. The parts after the
// first of a split element are continuations: they record their pairs between Meta {"__qw_continued_pairs",
// "begin"} and {"__qw_continued_pairs", "end"}, so that page data and named strings count the element once, on
// the page where it began, while traces still find every fragment's owner.
//
// RunningElementMarkerFlowable stands where a CSS running element left the flow. It takes no room; when drawn
// it renders its content once on a separate canvas and records it as a form named "css-running-" + the FNV-1a
// 64 hash (16 lower-case hex digits) of the name, the size and the form's commands, followed by the typed facts
// RunningElement {name, form name} and one NamedString {name, value} per named string. Equal name, size and
// content give equal form names in every run and on every thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/meta_keys.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

inline constexpr std::string_view kDiagScopeValue = "flowable";
inline constexpr std::string_view kRunningFormPrefix = "css-running-";

using MetaPairs = std::vector<std::pair<std::string, std::string>>;
using SharedMetaPairs = std::shared_ptr<const MetaPairs>;

// The pairs of the reading-layout marker of block items (("qw.reading.layout", "block")) and of inline items
// (("qw.reading.layout", "inline")), shared by every marker.
const SharedMetaPairs& reading_layout_pairs(bool block);

// What a MetaFlowable shares with every wrapper it hands back (split parts, copies): its pairs and its path head,
// counted in the record itself. A wrapper then holds one pointer to it, and the wrappers made by the hundred
// thousand (a reading-layout marker around every block of a long document) fit the allocator's smallest chunk.
class MetaRecord {
public:
    MetaRecord(SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head);
    MetaRecord(const MetaRecord&) = delete;
    MetaRecord& operator=(const MetaRecord&) = delete;

    const SharedMetaPairs& pairs() const { return pairs_; }
    const std::shared_ptr<const std::string>& path_head() const { return path_head_; }
    // Every key is "qw.reading.layout" (true for no pairs).
    bool reading_layout_only() const { return reading_layout_only_; }

private:
    friend class MetaRecordRef;
    mutable std::atomic<std::uint32_t> holders_{0};
    bool reading_layout_only_ = false;
    SharedMetaPairs pairs_;
    std::shared_ptr<const std::string> path_head_;
};

// A counted reference to a MetaRecord whose lowest bit marks the holder as a continuation (a later fragment of a
// split element). Never empty once made.
class MetaRecordRef {
public:
    // The record for `pairs` and `path_head`: the reading-layout markers' pairs without a head share one record
    // each for the whole process, any other pairs get a record of their own.
    static MetaRecordRef of(SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head);

    MetaRecordRef(const MetaRecordRef& other) noexcept : bits_(other.bits_) { record().holders_.fetch_add(1); }
    MetaRecordRef& operator=(const MetaRecordRef& other) noexcept {
        MetaRecordRef copy(other);
        std::swap(bits_, copy.bits_);
        return *this;
    }
    ~MetaRecordRef();

    const MetaRecord& record() const { return *reinterpret_cast<const MetaRecord*>(bits_ & ~std::uintptr_t{1}); }
    bool continued() const { return (bits_ & 1) != 0; }
    void set_continued(bool continued) { bits_ = (bits_ & ~std::uintptr_t{1}) | (continued ? 1 : 0); }

private:
    explicit MetaRecordRef(const MetaRecord* record) noexcept;
    std::uintptr_t bits_;
};

class MetaFlowable final : public FlowableKind<MetaFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::MetaFlowable";

    // `child` must not be null.
    MetaFlowable(FlowablePtr child, MetaPairs pairs);
    MetaFlowable(FlowablePtr child, SharedMetaPairs pairs);
    // With `path_head` (null for none): the text the "qw.owner.dom_path" pair's value continues, shared by every
    // element under one parent, so a path's recorded text is *path_head then the pair's value.
    MetaFlowable(FlowablePtr child, SharedMetaPairs pairs, std::shared_ptr<const std::string> path_head);
    // Around `child`, sharing the pairs and path head of `record` (a fresh wrapper, not a continuation).
    MetaFlowable(FlowablePtr child, const MetaRecordRef& record);

    const Flowable& child() const { return *child_; }
    // The same wrapper (pairs, path, continuation) around another child.
    FlowablePtr around(FlowablePtr other_child) const { return rewrap(std::move(other_child)); }
    const MetaPairs& pairs() const { return *record_.record().pairs(); }
    const SharedMetaPairs& shared_pairs() const { return record_.record().pairs(); }
    const std::shared_ptr<const std::string>& path_head() const { return record_.record().path_head(); }
    // What this wrapper shares with the wrappers it hands back.
    const MetaRecordRef& record() const { return record_; }
    // A later fragment of a split element (see above).
    bool continued() const { return record_.continued(); }

    // The child's size; a height of 0 or below becomes 0.01 pt unless every key is "qw.reading.layout" or the
    // child is out of flow.
    Size wrap(Pt avail_w, Pt avail_h) const override;
    Size wrap_item(Pt avail_w, Pt avail_h) const override;
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The split of a wrapper the caller gives up when it succeeds: the child splits by taking (a container moves
    // its children into the fragments instead of copying them), and both parts are wrapped again. A refused split
    // leaves the wrapper whole.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    // The split of a wrapper its owner gives up whole: `self` owns this wrapper, which becomes the rest itself
    // (a continuation around its child's rest, taken the same way), so that only the first part is wrapped anew;
    // on success `self` is empty and the wrapper is the parts' rest. A refused split leaves the wrapper whole.
    SplitResult split_becoming_rest(FlowablePtr& self, Pt avail_w, Pt avail_h);
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override;
    SplitResult without_footnotes(Pt avail_w) const override;
    FlowablePtr scaled_to_fit(Pt w, Pt h) const override;
    SplitResult split_spanned_rows(Pt avail_w, Pt avail_h) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    BottomAnchoredExtraction extract_bottom_anchored() const override;
    FlowablePtr with_length_override(Pt length) const override;
    FlowablePtr derived_copy_69() const override { return rewrap(child_->derived_copy_69()); }
    FlowablePtr derived_copy_70() const override { return rewrap(child_->derived_copy_70()); }
    FlowablePtr derived_copy_71() const override { return rewrap(child_->derived_copy_71()); }
    FlowablePtr derived_copy_72() const override { return rewrap(child_->derived_copy_72()); }
    FlowablePtr derived_copy_73(Pt length) const override { return rewrap(child_->derived_copy_73(length)); }
    FlowablePtr without_text_decoration() const override { return rewrap(child_->without_text_decoration()); }
    FlowablePtr derived_copy_76() const override { return rewrap(child_->derived_copy_76()); }
    FlowablePtr derived_copy_77() const override { return rewrap(child_->derived_copy_77()); }
    FlowablePtr derived_copy_78() const override { return rewrap(child_->derived_copy_78()); }
    // The child's pairs with the own pairs laid over them: an equal key takes the own value in place, new keys
    // follow in this wrapper's order.
    MetaAttributes meta_attributes() const override;

    // ---- answered by the child, unchanged ----
    Rect placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const override {
        return child_->placed_rect(x, y, avail_w, avail_h, w, h);
    }
    FootnoteList footnotes() const override { return child_->footnotes(); }
    bool has_auto_height() const override { return child_->has_auto_height(); }
    QW_FLOWABLE_FORWARD_BOX_QUERIES(child_)
    OptionalPt natural_width() const override { return child_->natural_width(); }
    bool is_leader() const override { return child_->is_leader(); }
    bool is_collapsible_space() const override { return child_->is_collapsible_space(); }
    QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child_)
    QW_FLOWABLE_FORWARD_HEIGHTS_AND_BASELINES(child_)
    bool is_multiline(Pt avail_w) const override { return child_->is_multiline(avail_w); }
    OptionalPt inline_baseline(Pt avail_w) const override { return child_->inline_baseline(avail_w); }
    OptionalPt x_height(Pt avail_w) const override { return child_->x_height(avail_w); }
    OptionalPtPair font_ascent_descent(Pt avail_w) const override { return child_->font_ascent_descent(avail_w); }
    OptionalPt last_line_baseline() const override { return child_->last_line_baseline(); }
    OptionalPtPair box_extents(Pt containing_w) const override { return child_->box_extents(containing_w); }
    OptionalPt forced_break_line_height() const override { return child_->forced_break_line_height(); }
    bool is_out_of_flow() const override { return child_->is_out_of_flow(); }
    bool uses_local_containing_block() const override { return child_->uses_local_containing_block(); }
    bool contains_out_of_flow() const override { return child_->contains_out_of_flow(); }
    bool is_bottom_anchored() const override { return child_->is_bottom_anchored(); }
    OptionalPt first_line_extent(Pt avail_w) const override { return child_->first_line_extent(avail_w); }
    bool contains_replaced() const override { return child_->contains_replaced(); }
    bool is_replaced() const override { return child_->is_replaced(); }
    bool is_monolithic() const override { return child_->is_monolithic(); }
    bool content_fits_fixed_height(Pt w, Pt h) const override { return child_->content_fits_fixed_height(w, h); }
    bool is_caption() const override { return child_->is_caption(); }
    OptionalPt max_unbreakable_width(Pt containing_w) const override {
        return child_->max_unbreakable_width(containing_w);
    }
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override {
        return child_->positioned_size(containing_w, containing_h);
    }
    bool is_positioned() const override { return child_->is_positioned(); }
    OptionalFloatPlacement float_placement(Pt avail_w, Pt avail_h) const override {
        return child_->float_placement(avail_w, avail_h);
    }
    std::uint8_t clear_side() const override { return child_->clear_side(); }
    std::int32_t z_index() const override { return child_->z_index(); }
    BreakProperties break_properties() const override { return child_->break_properties(); }
    bool spans_all_columns() const override { return child_->spans_all_columns(); }
    bool forces_break_after() const override { return child_->forces_break_after(); }
    bool has_percent_height() const override { return child_->has_percent_height(); }
    bool has_complex_layout() const override { return child_->has_complex_layout(); }
    bool has_column_cursor() const override { return child_->has_column_cursor(); }
    OptionalPt fragmented_flow_height(Pt w, Pt h) const override { return child_->fragmented_flow_height(w, h); }
    std::uint32_t grid_row_span() const override { return child_->grid_row_span(); }
    std::uint32_t grid_column_span() const override { return child_->grid_column_span(); }
    OptionalPt spanning_max_content_width(Pt containing_w) const override {
        return child_->spanning_max_content_width(containing_w);
    }
    bool is_spacer() const override { return child_->is_spacer(); }
    bool has_text_decoration() const override { return child_->has_text_decoration(); }
    bool is_fixed_position() const override { return child_->is_fixed_position(); }
    bool is_running_element_marker() const override { return child_->is_running_element_marker(); }

private:
    // A flowable handed back by the child, wrapped with the same pairs; null stays null.
    FlowablePtr rewrap(FlowablePtr flowable, bool continued) const;
    FlowablePtr rewrap(FlowablePtr flowable) const { return rewrap(std::move(flowable), continued()); }
    // The parts of a split: the first keeps this wrapper's standing, the rest is a continuation.
    SplitResult rewrap(SplitResult split) const;
    Size measured(Size child_size) const;
    // The shared steps of every draw around `draw_child`; `measure` gives the owner box's size after the draw.
    template <typename DrawChild, typename Measure>
    void draw_scoped(Canvas& canvas, DrawChild draw_child, Measure measure, Pt x, Pt y, Pt avail_w,
                     Pt avail_h) const;

    FlowableBox child_;
    MetaRecordRef record_;  // pairs, path head and the continuation bit
};

class RunningElementMarkerFlowable final : public FlowableKind<RunningElementMarkerFlowable> {
public:
    static constexpr std::string_view kTypeName = "css-running-element-marker";

    // `child` must not be null; the name and the named strings are shared by the marker's clones.
    RunningElementMarkerFlowable(BreakProperties break_properties, FlowablePtr child, std::string name,
                                 MetaPairs named_strings);

    const Flowable& child() const { return *child_; }
    const std::string& name() const { return *name_; }
    const MetaPairs& named_strings() const { return *named_strings_; }

    // Renders the content and records the form and the markers; nothing when the width (the child's natural
    // width when above 0, else avail_w) or the content height comes out as 0 or below. x, y and avail_h are not
    // used.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW
    BreakProperties break_properties() const override { return break_properties_; }
    bool is_running_element_marker() const override { return true; }

private:
    BreakProperties break_properties_;
    FlowableBox child_;
    std::shared_ptr<const std::string> name_;
    SharedMetaPairs named_strings_;
};

// "css-running-" and the FNV-1a 64 hash of the name bytes, the width and height (whole thousandths of a point,
// 8 bytes little-endian each) and the text form of each command in order.
std::string running_element_form_name(std::string_view name, Pt width, Pt height,
                                      std::span<const core::DrawCommand> commands);

}  // namespace quirewell::flowable
