#pragma once

// ContainerFlowable: the block box of the HTML layout. Every element that generates a block-level box becomes one,
// and so do the anonymous wrappers story building puts around floated, cleared and positioned content. It keeps
// the element's box style with its lengths unresolved (each consumer resolves them against its own reference and
// the record's two font sizes), its children, its fragmentation data and a one-entry layout cache shared with its
// clones.
//
// For an available size the container resolves its horizontal box against the available width (resolve_box),
// lays its children out in block flow (layout: sibling margin collapsing, collapsing through its edges, floats
// and clearance, auto, explicit, aspect-ratio and clamped heights) and keeps the result as a ContainerLayout in
// its cache (layout_cached). wrap, split and draw for the same size reuse that one layout. The layout records the
// children's sizes, edge trims and the flow position after each child; the draw replays the same flow walk to
// place them. A layout at another height, and the layout of a rest fragment, are taken from an earlier layout
// where that gives the walk's answer, so pagination does not walk every later child on every page.
//
// Builder style: ContainerFlowable's constructor makes the record with neutral defaults, the converters assign
// the style fields directly and box it once; a boxed container is never changed again (only its cache's content
// is), except that split_owned empties a box its owner gives up into the fragments. Every variant (derived
// copies, split fragments) is a changed clone. Groups of four sides are top, right, bottom, left throughout. All
// sums and differences of lengths are Pt arithmetic on thousandths of a point.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/css_length.h"
#include "core/paint_records.h"
#include "core/text_style.h"
#include "core/counted_ptr.h"
#include "flowable/child_list.h"
#include "paint/box_effects.h"
#include "paint/box_paint.h"
#include "paint/box_paint_table.h"
#include "paint/corner_radii.h"
#include "flowable/flowable_kind.h"
#include "flowable/lazy_cache_handle.h"
#include "flowable/memo_mutex.h"
#include "flowable/shared_value.h"
#include "flowable/structure_role.h"
#include "flowable/side_lengths.h"
#include "flowable/small_list.h"
#include "style/background_value.h"
#include "style/basic_shape.h"
#include "style/gradient.h"
#include "style/transform_value.h"

namespace quirewell::paint {
class BoxPaintTable;
}

namespace quirewell::flowable {

using paint::CornerRadii;

using core::CssLength;

// The image records of the box style (an image value, border images, background and mask layer lists) are the
// painter's.
using paint::BackgroundLayers;
using paint::BorderImageSlice;
using paint::BorderImageSpec;
using paint::BorderImageWidth;
using paint::CssImage;
using paint::LayerRepeat;
using paint::MaskSpec;

// The available height that stands for "no limit": an auto-height container hands exactly this to its children,
// and any height whose integer part reaches it counts as indefinite (percentages against it count as auto).
inline constexpr Pt kIndefiniteHeight = Pt::from_int(1'000'000'000);
inline constexpr Pt INDEFINITE_HEIGHT = kIndefiniteHeight;

// True when the integer part of `height` is at least 1,000,000,000 pt.
constexpr bool is_indefinite_height(Pt height) { return (height.raw() >> 32) >= 1'000'000'000; }

// True for auto, inherit and initial: the lengths that set no size and no limit in the box.
using paint::is_auto_like;

// ---- Style records the container only stores ----

// An aspect ratio or none, in the room of one float: none is a signalling NaN no arithmetic makes (the converter
// stores only finite positive ratios). Read and written as a std::optional<float> is.
class OptionalRatio {
public:
    OptionalRatio() = default;
    OptionalRatio(float ratio) : value_(ratio) {}  // NOLINT(google-explicit-constructor): assigned as a float
    OptionalRatio(const std::optional<float>& ratio)  // NOLINT(google-explicit-constructor)
        : value_(ratio ? *ratio : std::bit_cast<float>(kNoneBits)) {}
    bool has_value() const { return std::bit_cast<std::uint32_t>(value_) != kNoneBits; }
    explicit operator bool() const { return has_value(); }
    float operator*() const { return value_; }
    void reset() { value_ = std::bit_cast<float>(kNoneBits); }
    friend bool operator==(const OptionalRatio& a, const OptionalRatio& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }

private:
    static constexpr std::uint32_t kNoneBits = 0x7fa5'a5a5u;
    float value_ = std::bit_cast<float>(kNoneBits);
};

// A colour or none, in the room of one colour: none is a red channel holding a signalling NaN no colour parser or
// arithmetic makes. Read and written as a std::optional<Color> is; a box holds one for its background, so the
// flag's four bytes add up over a long document.
class OptionalColor {
public:
    OptionalColor() = default;
    OptionalColor(const Color& color) : value_(color) {}  // NOLINT(google-explicit-constructor)
    OptionalColor(const std::optional<Color>& color)       // NOLINT(google-explicit-constructor)
        : value_(color ? *color : none()) {}
    bool has_value() const { return std::bit_cast<std::uint32_t>(value_.r) != kNoneBits; }
    explicit operator bool() const { return has_value(); }
    const Color& operator*() const { return value_; }
    const Color* operator->() const { return &value_; }
    operator std::optional<Color>() const {  // NOLINT(google-explicit-constructor)
        return has_value() ? std::optional<Color>(value_) : std::nullopt;
    }
    void reset() { value_ = none(); }
    friend bool operator==(const OptionalColor& a, const OptionalColor& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }

private:
    static constexpr std::uint32_t kNoneBits = 0x7fa5'a5a5u;
    static Color none() { return Color{std::bit_cast<float>(kNoneBits), 0.0f, 0.0f}; }
    Color value_ = none();
};

// The clip rectangle and the whole-box geometry of a fragment are the effect painter's records; so is the
// resolution of the corner radii.
using paint::ClipRectSpec;
using paint::FragmentGeometry;
using paint::resolve_radius_lengths;

// A lower bound on a length, or none, in the room of one Pt: Pt::min() stands for none, which bounds nothing as
// a lower bound either. Read and written as a std::optional<Pt> is (every container has one, so eight bytes
// less per container add up over a long document).
class OptionalLowerBound {
public:
    OptionalLowerBound() = default;
    OptionalLowerBound(Pt value) : value_(value) {}
    OptionalLowerBound(std::optional<Pt> value) : value_(value.value_or(Pt::min())) {}
    bool has_value() const { return value_ != Pt::min(); }
    explicit operator bool() const { return has_value(); }
    Pt operator*() const { return value_; }
    void reset() { value_ = Pt::min(); }
    friend bool operator==(const OptionalLowerBound&, const OptionalLowerBound&) = default;

private:
    Pt value_ = Pt::min();
};

// The whole-box geometry of a fragment (FragmentGeometry) and the least outer height of a first fragment, held
// behind one pointer and copied with their box; empty for a box that is no fragment. Every fragment has its own while
// the cold records stay shared: a fragment that wrote its geometry into its cold record got a copy of the whole
// record (more than ten times the geometry) for every fragment of every box cut at every level of a nesting, and
// caches of cuts keep many fragments. Read as an optional geometry; the height through min_outer_height().
class FragmentGeometryField {
public:
    FragmentGeometryField() = default;
    FragmentGeometryField(const FragmentGeometryField& other)
        : ptr_(other.ptr_ ? std::make_unique<Record>(*other.ptr_) : nullptr) {}
    FragmentGeometryField(FragmentGeometryField&&) noexcept = default;
    FragmentGeometryField& operator=(const FragmentGeometryField& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<Record>(*other.ptr_) : nullptr;
        return *this;
    }
    FragmentGeometryField& operator=(FragmentGeometryField&&) noexcept = default;
    FragmentGeometryField& operator=(const FragmentGeometry& geometry) {
        if (!ptr_) ptr_ = std::make_unique<Record>();
        ptr_->geometry = geometry;
        return *this;
    }
    FragmentGeometryField& operator=(const std::optional<FragmentGeometry>& geometry) {
        if (geometry) return *this = *geometry;
        reset();
        return *this;
    }
    explicit operator bool() const { return ptr_ && ptr_->geometry; }
    const FragmentGeometry& operator*() const { return *ptr_->geometry; }
    FragmentGeometry& operator*() { return *ptr_->geometry; }
    const FragmentGeometry* operator->() const { return get(); }
    FragmentGeometry* operator->() { return ptr_ && ptr_->geometry ? &*ptr_->geometry : nullptr; }
    const FragmentGeometry* get() const { return ptr_ && ptr_->geometry ? &*ptr_->geometry : nullptr; }
    // Drops the geometry (the least outer height stays).
    void reset() {
        if (!ptr_) return;
        ptr_->geometry.reset();
        if (!ptr_->min_outer_height) ptr_.reset();
    }
    OptionalLowerBound min_outer_height() const { return ptr_ ? ptr_->min_outer_height : OptionalLowerBound(); }
    void set_min_outer_height(OptionalLowerBound height) {
        if (!ptr_) {
            if (!height) return;
            ptr_ = std::make_unique<Record>();
        }
        ptr_->min_outer_height = height;
        if (!height && !ptr_->geometry) ptr_.reset();
    }
    // Both parts compare: geometry with geometry, height with height.
    friend bool operator==(const FragmentGeometryField& a, const FragmentGeometryField& b) {
        const FragmentGeometry* x = a.get();
        const FragmentGeometry* y = b.get();
        return (x ? y && *x == *y : !y) && a.min_outer_height() == b.min_outer_height();
    }

private:
    struct Record {
        std::optional<FragmentGeometry> geometry;
        OptionalLowerBound min_outer_height;
    };
    std::unique_ptr<Record> ptr_;
};

// An optional Pt in the room of one Pt: Pt::min(), which no flow position or length of a layout reaches, stands
// for none. Read and written as a std::optional<Pt> is (a long body's layout keeps a record of two of them for
// each of its children).
class PackedOptionalPt {
public:
    PackedOptionalPt() = default;
    PackedOptionalPt(std::nullopt_t) {}  // NOLINT: assigned where a std::optional<Pt> was
    PackedOptionalPt(Pt value) : value_(value) {}  // NOLINT
    PackedOptionalPt(std::optional<Pt> value) : value_(value.value_or(Pt::min())) {}  // NOLINT
    bool has_value() const { return value_ != Pt::min(); }
    explicit operator bool() const { return has_value(); }
    Pt operator*() const { return value_; }
    operator std::optional<Pt>() const { return has_value() ? std::optional<Pt>(value_) : std::nullopt; }  // NOLINT
    void reset() { value_ = Pt::min(); }
    friend bool operator==(const PackedOptionalPt&, const PackedOptionalPt&) = default;

private:
    Pt value_ = Pt::min();
};

// An optional Size in the room of one Size: a width of Pt::min() stands for none. Read as a std::optional<Size> is.
class PackedOptionalSize {
public:
    PackedOptionalSize() = default;
    PackedOptionalSize(std::nullopt_t) {}  // NOLINT: assigned where a std::optional<Size> was
    PackedOptionalSize(Size value) : value_(value) {}  // NOLINT
    PackedOptionalSize(std::optional<Size> value) : value_(value.value_or(Size{Pt::min(), Pt{}})) {}  // NOLINT
    bool has_value() const { return value_.width != Pt::min(); }
    explicit operator bool() const { return has_value(); }
    const Size& operator*() const { return value_; }
    const Size* operator->() const { return &value_; }
    operator std::optional<Size>() const { return has_value() ? std::optional<Size>(value_) : std::nullopt; }  // NOLINT
    void reset() { value_ = Size{Pt::min(), Pt{}}; }
    friend bool operator==(const PackedOptionalSize&, const PackedOptionalSize&) = default;

private:
    Size value_{Pt::min(), Pt{}};
};

// The box style records that few containers set (nine-slice images, layer lists, masks, corner radii, effects
// and transforms). They sit behind one shared pointer: a container that sets none of them shares one record of
// defaults, and clones and fragments share their box's record until one of them changes it (copy on write), so
// the common box and every copy of it stay small.
struct ContainerCold {
    BorderImageSpec border_image;
    std::optional<CssImage> background_paint;
    MaskSpec mask;
    std::array<CssLength, 8> border_radius{
        CssLength::absolute(Pt{}), CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
        CssLength::absolute(Pt{}), CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
        CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};  // horizontal radii, then vertical radii
    std::array<CssLength, 3> transform_origin{CssLength::percent(0.5f), CssLength::percent(0.5f),
                                              CssLength::absolute(Pt{})};
    std::array<CssLength, 3> perspective_origin{CssLength::percent(0.5f), CssLength::percent(0.5f),
                                                CssLength::absolute(Pt{})};
    CssLength overflow_clip_margin = CssLength::absolute(Pt{});
    std::array<CssLength, 4> scrollbar_gutter{CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
                                              CssLength::absolute(Pt{}),
                                              CssLength::absolute(Pt{})};  // added to the paddings of the same sides
    std::optional<ClipRectSpec> clip_rect;
    std::optional<core::BoxShadow> first_box_shadow;
    std::optional<CssLength> perspective;
    std::optional<style::BasicShape> clip_path;
    std::optional<core::PaintFilterSpec> filter;
    std::optional<core::PaintFilterSpec> backdrop_filter;
    BackgroundLayers background_layers;
    std::vector<core::BoxShadow> box_shadows;
    std::vector<style::TransformFunction> transforms;
    // The outline, read only when the box's outline_visible is set (and written only then).
    CssLength outline_width = CssLength::absolute(Pt{});
    CssLength outline_offset = CssLength::absolute(Pt{});
    Color outline_color;
    std::uint8_t outline_style = 0;
    // line-clamp: the most lines the box keeps, and the line height that counts them (set only together).
    std::optional<std::uint32_t> line_clamp;
    Pt clamp_line_height;
    // A box that roots its own formatting context and stands beside floats is laid out with its side margins
    // raised to the room the floats take (narrowed_beside_floats); these are its own right and left margins,
    // which the fragment after a cut takes back, since the floats beside the first fragment stay on its page.
    std::optional<std::array<CssLength, 2>> own_side_margins;
    friend bool operator==(const ContainerCold&, const ContainerCold&) = default;
};
// The record of defaults every container starts with (never written: a box's cold() copies it first).
const ContainerCold& default_container_cold();

// ---- Layout records ----

// The used horizontal box for one containing width. Margins may be negative; top and bottom include the collapse
// with the first and last in-flow child. Paddings include the scrollbar gutters.
struct ResolvedBox {
    std::array<Pt, 4> margin;
    std::array<Pt, 4> border;
    std::array<Pt, 4> padding;
    Pt content_width;     // never negative: the width every child is laid out in
    Pt border_box_width;
    friend bool operator==(const ResolvedBox&, const ResolvedBox&) = default;
};

// A child margin that collapses through the container's top or bottom edge: the child's index (out-of-flow
// children counted) and the margin.
struct EdgeTrim {
    std::uint32_t index = 0;
    Pt margin;
    friend bool operator==(const EdgeTrim&, const EdgeTrim&) = default;
};
struct EdgeMarginTrims {
    std::optional<EdgeTrim> top;
    std::optional<EdgeTrim> bottom;
    friend bool operator==(const EdgeMarginTrims&, const EdgeMarginTrims&) = default;
};

// What a layout records for one child. `size` is absent for floats and out-of-flow children; `top_trim` and
// `bottom_trim` are the child margins that collapse through the container's edges (0 for every other child);
// `flow_after` is the flow position after the child and `breaks_through` the forced-break events counted up to it
// (each in-flow child's break after, and from the second on the boundary in front of it; 0 when not counted).
// `clear_floor` is the lowest flow position at which a child with clearance, this one or a later one, met its
// clearance (absent when none follows): where it is not below 0 and the box has no float, no clearance moved a
// child, so the children from here on add the same whatever comes in front of them.
struct ChildRecord {
    PackedOptionalSize size;
    Pt top_trim;
    Pt bottom_trim;
    Pt flow_after;
    std::uint32_t breaks_through = 0;
    // A child without a size (an out-of-flow one): whether it is a float, and how far it reaches below its flow
    // position (a float's height, at least 0, or what a static box reaches). A rest fragment's layout reads them
    // from the record it takes over instead of measuring again every float still ahead on each page. (The flag
    // sits beside the break count and the optional size and positions keep their "none" in the value's own room,
    // so that a record of a long body's million children takes 72 bytes.)
    bool is_float = false;
    PackedOptionalPt clear_floor;
    PackedOptionalPt reach_below;
    // A float that followed text in its paragraph: how far below its flow position it is placed, at the line
    // that holds its marker (see anchored_float_cursor). Every walk that places the floats again adds it.
    Pt float_drop;
    friend bool operator==(const ChildRecord&, const ChildRecord&) = default;
};

// How a layout stores its child records: 56 bytes a record, where a ChildRecord takes 72. The fields only a child
// without a size sets (whether it is a float, its reach below its flow position and a float's drop) sit in a side
// list that records without them do not index, so a long body of paragraphs keeps no room for them per child.
// Reads give the whole ChildRecord back as it was stored.
class PackedChildRecords {
public:
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    void reserve(std::size_t n) { records_.reserve(n); }
    void push_back(const ChildRecord& record);
    ChildRecord operator[](std::size_t i) const {
        const Packed& packed = records_[i];
        ChildRecord record;
        record.size = packed.size;
        record.top_trim = packed.top_trim;
        record.bottom_trim = packed.bottom_trim;
        record.flow_after = packed.flow_after;
        record.breaks_through = packed.breaks_through;
        record.clear_floor = packed.clear_floor;
        if (packed.extra != 0) {
            const Extra& extra = extras_[packed.extra - 1];
            record.is_float = extra.is_float;
            record.reach_below = extra.reach_below;
            record.float_drop = extra.float_drop;
        }
        return record;
    }
    // The clearance floor of record i, in place (the layout lowers the floors after its walk).
    PackedOptionalPt& clear_floor(std::size_t i) { return records_[i].clear_floor; }
    // Sets the last record's float drop (the walk learns it after recording the float).
    void set_last_float_drop(Pt drop);

private:
    struct Packed {
        PackedOptionalSize size;
        Pt top_trim;
        Pt bottom_trim;
        Pt flow_after;
        PackedOptionalPt clear_floor;
        std::uint32_t breaks_through = 0;
        std::uint32_t extra = 0;  // 1 + the index of the record's fields in extras_, or 0: they are the defaults
    };
    struct Extra {
        PackedOptionalPt reach_below;
        Pt float_drop;
        bool is_float = false;
    };
    static_assert(sizeof(Packed) == 56, "a stored child record grew: every child of a long body pays for it");
    std::vector<Packed> records_;
    std::vector<Extra> extras_;
};

// The child records of a layout, in child order: own records for the first children, then a run of records
// shared with the layout this one continues (each moved by the same flow and break shift), then own records for
// the last children. A rest fragment's layout shares the run of whole children it took over from its box's
// layout, so it costs its own few records, not one per remaining child. Records are never changed once shared.
class ChildRecords {
public:
    std::size_t size() const { return head_.size() + count_ + tail_.size(); }
    bool empty() const { return size() == 0; }
    // The record of child i (i < size()), with the shift applied when it lies in the shared run.
    ChildRecord operator[](std::size_t i) const {
        if (i < head_.size()) return head_[i];
        i -= head_.size();
        if (i < count_) {
            ChildRecord r = (*shared_)[from_ + i];
            r.flow_after = r.flow_after + flow_shift_;
            if (r.clear_floor) r.clear_floor = *r.clear_floor + flow_shift_;
            r.breaks_through += breaks_shift_;
            return r;
        }
        return tail_[i - count_];
    }
    // Child i's record as stored and the flow shift operator[] adds to its positions: a loop over many records
    // that reads a few fields takes them without shifting each record.
    std::pair<ChildRecord, Pt> stored(std::size_t i) const {
        if (i < head_.size()) return {head_[i], Pt{}};
        i -= head_.size();
        if (i < count_) return {(*shared_)[from_ + i], flow_shift_};
        return {tail_[i - count_], Pt{}};
    }
    // Replaces every record with `records`, kept as a run later layouts can share.
    void adopt(PackedChildRecords records);
    // Appends one own record.
    void push_back(const ChildRecord& record);
    // Appends the records [first, end) of `other`, their flow positions (and clearance floors) moved by
    // `flow_shift` and their break counts by `breaks_shift` (modulo 2^32, as the counts themselves). The records are shared when they lie in
    // `other`'s shared run and no run was appended here yet, else copied.
    void append_shifted(const ChildRecords& other, std::size_t first, std::size_t end, Pt flow_shift,
                        std::uint32_t breaks_shift);
    // Lowers the clearance floor of each of the first `count` records (own records, in front of any shared run)
    // to the lowest floor at or after it.
    void lower_head_floors(std::size_t count);
    // How many of the records are held in a shared run (for tests: the rest layout shares, not copies).
    std::size_t shared_count() const { return count_; }
    friend bool operator==(const ChildRecords& a, const ChildRecords& b);

private:
    PackedChildRecords head_;
    std::shared_ptr<const PackedChildRecords> shared_;
    std::size_t from_ = 0;
    std::size_t count_ = 0;
    Pt flow_shift_;
    std::uint32_t breaks_shift_ = 0;
    PackedChildRecords tail_;
};

// The in-flow children of a layout that stand beside floats, each replaced by a copy whose lines are shortened
// beside them (narrowed_beside_floats), by child position, ascending. The layout measured the copies, and the draw
// and the split take them in place of the children.
struct NarrowedChildren {
    std::vector<std::uint32_t> positions;
    std::vector<std::shared_ptr<const Flowable>> copies;
    // The copy of child `position`, or null.
    const Flowable* find(std::size_t position) const;
};

// Where a layout finds its narrowed children: its own, and a run it shares with the layout it continues (a rest
// fragment's layout taken from its box's: the same copies, child i here being child i - run_shift there, for
// run_from <= i < run_to), so that the rest of a long box does not copy every narrowed child on each page.
struct NarrowedLookup {
    std::shared_ptr<const NarrowedChildren> own;
    std::shared_ptr<const NarrowedChildren> run;
    std::int64_t run_shift = 0;
    std::size_t run_from = 0;
    std::size_t run_to = 0;
    const Flowable* find(std::size_t i) const {
        if (own) {
            if (const Flowable* copy = own->find(i)) return copy;
        }
        if (run && i >= run_from && i < run_to) return run->find(std::size_t(std::int64_t(i) - run_shift));
        return nullptr;
    }
    bool empty() const { return !own && !run; }
    // Whether a child at a position in [lo, hi) is narrowed.
    bool any_in(std::size_t lo, std::size_t hi) const;
    friend bool operator==(const NarrowedLookup&, const NarrowedLookup&) = default;
};

// What a layout's children without a size reach from each of them to the last one, so that the rest of a long box
// of floats takes over what the floats still ahead reach without reading each of their records on every page (the
// innermost box of a deep nest of floats holds every later float, and its rest is laid out again on each page).
// Entry `from + m` covers the layout's unsized children from index `begin + m` to the end of the list; its reach
// is the lowest bottom (flow position after the child plus what it reaches below it) among them, in the
// coordinates of the layout that built the entries, which `shift` moves to this layout's. A rest whose tail floats
// are the last of its box's shares the entries. Derived from the records, so it takes no part in comparisons.
struct UnsizedReach {
    struct Entry {
        Pt reach;
        bool has_reach = false;
        bool any_float = false;
        bool any_drop = false;  // a float placed below its flow position: the rest's walk must place it again
    };
    std::shared_ptr<const std::vector<Entry>> entries;
    std::size_t begin = 0;
    std::size_t from = 0;
    Pt shift;
    // The entry for the layout's unsized children from index i on, or null when there is none.
    const Entry* from_index(std::size_t i) const {
        if (!entries || i < begin || from + (i - begin) >= entries->size()) return nullptr;
        return &(*entries)[from + (i - begin)];
    }
    friend bool operator==(const UnsizedReach&, const UnsizedReach&) { return true; }
};

// The container's child layout for one available size. The keys are the available width and height in
// thousandths of a point (rounded half away from zero); the cache compares requests with them.
struct ContainerLayout {
    std::array<Pt, 4> margin;
    std::array<Pt, 4> border;
    std::array<Pt, 4> padding;
    std::int64_t width_key = 0;
    std::int64_t height_key = 0;
    Pt content_width;
    Pt flow_height;
    Pt border_box_width;
    Pt content_height;
    Pt border_box_height;
    Pt outer_width;
    Pt outer_height;
    Pt child_available_height;
    ChildRecords children;  // one per child
    // The positions of the children without a size (floats and out-of-flow children), ascending.
    // Both lists hold their first two entries in place: a box of one float, as each level of a nested chain is,
    // allocates nothing for them on each of its layouts. Longer ones are shared with copies of the layout and
    // with the layouts of the box's rests (see floats_only).
    PrefixSharedList<std::uint32_t, 2> unsized_children;
    // One per unsized child: 1 when it goes where it stands in the flow when the box is cut (flows_with_siblings).
    // A cut on each page reads it here instead of asking every child still ahead again.
    PrefixSharedList<std::uint8_t, 2> unsized_in_place;
    // What a later layout of the same children at another height, or of a rest fragment cut from them, reuses
    // instead of walking every child again (pagination asks for both once per page, so a walk would make a long
    // document quadratic). `walked_height` is the flow height before the forced-break estimate, `forced_breaks`
    // the breaks that estimate counts and `counted_breaks` whether it was made (the measuring layout).
    // `simple_flow`: no float among the children and every term of the walk far from the saturation range, so a
    // run of children adds exactly the difference of its `flow_after` ends when no clearance in it moved a child
    // (see ChildRecord::clear_floor).
    Pt walked_height;
    std::uint32_t forced_breaks = 0;
    std::uint32_t in_flow_count = 0;
    bool counted_breaks = false;
    bool simple_flow = false;
    // The lowest bottom, from the content box's top, of what takes no room in the flow but is drawn in it: the
    // floats and statically placed absolute boxes among the children, and what such boxes inside in-flow children
    // reach. Absent when there is none.
    OptionalPt float_reach;
    // A float stands among the children (simple_flow then still holds where no clearance moved a child), and an
    // in-flow child's own floats or static boxes reach below it.
    bool has_floats = false;
    bool inflow_reach = false;
    // Every child is a float that goes where it stands when the box is cut, recorded at flow position 0 with no
    // drop, trim or clearance floor (a box of nothing but floats: its walk met no in-flow child). The rest of
    // such a box cut between two of its floats continues this layout without reading each float's record.
    bool floats_only = false;
    // The children narrowed beside floats.
    NarrowedLookup narrowed;
    // What the unsized children reach from each of them on (built for long lists only; see UnsizedReach).
    UnsizedReach unsized_reach;
    // Child i as this layout measured it: its narrowed copy, or `children[i]`.
    const Flowable& child(std::span<const FlowablePtr> children, std::size_t i) const {
        if (!narrowed.empty()) {
            if (const Flowable* copy = narrowed.find(i)) return *copy;
        }
        return *children[i];
    }
    friend bool operator==(const ContainerLayout&, const ContainerLayout&) = default;
};

// How a rest fragment's children continue the children of the box it was cut from, so that its layout can be
// taken from the box's layout. The fragment's children are `head` in-flow children laid out afresh (a piece of a
// cut child and the first whole child after it), then `tail_count` of the box's own in-flow children (each the
// very child the box's layout measured, the first one directly after the last head child in the box's flow), then
// out-of-flow children only. The tail children are the box's children at positions tail_front to tail_back but
// those listed in `skipped` (ascending; positions outside that range are ignored).
struct RestOrigin {
    std::shared_ptr<const ContainerLayout> parent;  // the box's measuring layout at the fragment's size
    std::size_t head = 0;
    std::size_t before_tail = 0;       // the box position of the last head child (a whole child of the box)
    std::size_t tail_count = 0;
    std::uint32_t tail_front = 0;
    std::uint32_t tail_back = 0;
    std::span<const std::uint32_t> skipped;
    // The tail's floats and statically placed absolute boxes stand among the fragment's tail children where they
    // stood in the box (they are not in `skipped`), and floats may follow the tail among the out-of-flow children.
    bool in_place = false;
    // Floats and static boxes among the head (in front of its first child or between its children), laid out
    // afresh with it: the head is the fragment's first head + head_extra children.
    std::size_t head_extra = 0;
};

// The height basis of a layout: whether the height is auto, what the children get as available height, and for
// border-box sizing the specified border-box height.
struct HeightBasis {
    bool is_auto = true;
    Pt child_available_height = kIndefiniteHeight;
    std::optional<Pt> border_box_spec;
    friend bool operator==(const HeightBasis&, const HeightBasis&) = default;
};

// The used heights settled after the child walk.
struct FinalHeights {
    Pt content_height;
    Pt border_box_height;
    Pt outer_height;
    friend bool operator==(const FinalHeights&, const FinalHeights&) = default;
};

// A measuring layout at another width that a rest fragment's children continue: the fragment's child
// `own_from` (a whole child) and every child after it are the children `mapped_from` onwards of the box `layout`
// measured, in the same order, and the fragment has no out-of-flow children. Pages of different widths (left and
// right pages whose margins are not mirror images, named pages of other sizes) lay a long box's rest out at a
// width its direct parent was not laid out at; the last layout at that width still has every later child's size.
struct LayoutLineage {
    std::shared_ptr<const ContainerLayout> layout;
    std::uint32_t own_from = 0;
    std::uint32_t mapped_from = 0;
};

// The widths a rest fragment keeps a lineage layout for, the most recently used first (the least recent is dropped).
// Named pages of many margins take their widths in turn, and a rest that kept fewer widths than a document has
// measured every child after it on each page of a dropped width; each kept layout holds one record per child, so
// what is kept stays a fixed multiple of the box.
inline constexpr std::size_t kMaxLineageWidths = 32;

// What a container's break_properties takes from its children: the first in-flow child's named page and break
// before, the last one's break after (absent fields when it has no in-flow child).
struct ContainerChildBreaks {
    std::optional<std::uint64_t> page;
    core::SharedText page_name;
    BreakCode break_before = BreakCode::Auto;
    BreakCode break_after = BreakCode::Auto;
    bool any_in_flow = false;
};

// The one-entry cache of a container's last layout, shared by reference count between a container and its plain
// clones. The lock is held only to compare and copy the entry and to replace it, never while laying out: two
// threads that miss at once both compute, and the last store wins.
class ContainerLayoutCache {
public:
    // A copy of the entry when its keys equal the two given, else absent.
    std::optional<ContainerLayout> find(std::int64_t width_key, std::int64_t height_key) const;
    // The entry itself when its keys equal the two given, else absent (null); counted like find.
    std::shared_ptr<const ContainerLayout> find_shared(std::int64_t width_key, std::int64_t height_key) const;
    // The entry whatever its keys (null when empty); not counted.
    std::shared_ptr<const ContainerLayout> latest() const;
    // The entry whatever its keys (null when empty) and whether its keys equal the two given, under one lock:
    // find_shared then latest for a request that may miss; counted like find.
    std::pair<std::shared_ptr<const ContainerLayout>, bool> find_or_latest(std::int64_t width_key,
                                                                           std::int64_t height_key) const;
    // find_or_latest that also hits at the one other height the entry was noted to stand for (note_same_height):
    // for the readers that take nothing from the entry's height key (a wrap's size, a draw).
    std::pair<std::shared_ptr<const ContainerLayout>, bool> find_or_latest_same(std::int64_t width_key,
                                                                                std::int64_t height_key) const;
    // Notes that the entry `layout` (when it still is the entry) is also the layout at `height_key` but for its
    // key, as relayout_keeps found: a box cut at a page end keeps the layout its split made at the room it had,
    // and its next page asks for its size and draw at its parent's child height several times. One height is
    // kept; the note goes with the entry.
    void note_same_height(const ContainerLayout* layout, std::int64_t height_key) const;
    void store(ContainerLayout layout);
    void store_shared(std::shared_ptr<const ContainerLayout> layout);
    // Drops the layout entry and the resolved box (the intrinsic answers stay): the next request computes them
    // again. A parent that has recorded a child's size calls it for a child it will not place soon, so a long
    // run of siblings does not keep one layout per child for the whole of pagination.
    void release_layout();
    // Whether the cache keeps answers that take a walk to work out again (intrinsic widths, a lineage); the layout
    // entry, the resolved box and the packed child breaks do not count.
    bool keeps_answers() const;
    // Counters for the benchmark: layouts served from the entry, and layouts computed.
    std::uint64_t hits() const;
    std::uint64_t misses() const;
    // The resolved box for a containing width (its layout_key), kept apart from the layout entry: resolving a
    // box asks the first and last children for their margins, which ask theirs, so without this entry every
    // wrap down a chain of nested boxes would walk the whole chain again (quadratic in its depth).
    std::optional<ResolvedBox> find_box(std::int64_t width_key) const;
    void store_box(std::int64_t width_key, const ResolvedBox& box);
    // The resolved box's entry itself when it is for `width_key` (null otherwise), and the store of such an entry
    // as this cache's own: the two fragments of a box cut on every page (a level of a nest of floats) take the
    // box's entry instead of an entry each.
    using BoxEntry = std::shared_ptr<std::pair<std::int64_t, ResolvedBox>>;
    BoxEntry find_box_entry(std::int64_t width_key) const;
    void share_box_entry(BoxEntry entry);
    // The intrinsic answers (natural, min-content and max-content widths and the two contributions) kept per
    // kind code and containing width (layout_key): a parent's fit-content width asks every child for both of its
    // content widths, so without them nested shrink-to-fit boxes would cost 2^depth walks. The outer optional
    // says whether an answer is kept; the inner one is the answer (absent when the box has none).
    std::optional<std::optional<Pt>> find_intrinsic(std::uint8_t kind, std::int64_t width_key) const;
    void store_intrinsic(std::uint8_t kind, std::int64_t width_key, std::optional<Pt> answer);
    // The layouts at other widths the box's children continue (LayoutLineage), set by the split that made the
    // box; released with the layout entry.
    std::vector<LayoutLineage> lineage() const;
    void set_lineage(std::vector<LayoutLineage> lineage);
    // The lineage entry whose layout has the width `width_key`, if any.
    std::optional<LayoutLineage> find_lineage(std::int64_t width_key) const;
    // The number of widths the lineage holds.
    std::size_t lineage_size() const;
    // A measure cut short at the page's foot (bounded_measure.h): the layout of the first children only, whose
    // heights are lower bounds of the whole box's. Kept apart from the entry, which every other reader takes for
    // the whole box's layout; released with it.
    std::shared_ptr<const ContainerLayout> find_short(std::int64_t width_key, std::int64_t height_key) const;
    void store_short(std::shared_ptr<const ContainerLayout> layout);
    // Whether every child is in flow and the margins in the box's subtree that can come out negative are known
    // at every width, so that a walk over the children never falls back by more than they add up to (see
    // plain_flow in container_flowable_partial.cpp): 0 not known yet, 1 yes, 2 no. With 1, `pull` is that sum
    // over the children's subtrees in thousandths of a point (the box's own margins left out), and `pull_ppm` the
    // part that grows with the box's content width, in millionths of it (percentages, calc()). It depends on the
    // children alone: a rest cut from a box that has it has it too, with at most the same sum.
    std::uint8_t plain_flow() const;
    std::uint32_t plain_pull() const;
    std::uint32_t plain_pull_ppm() const;
    void set_plain_flow(std::uint8_t value, std::uint32_t pull = 0, std::uint32_t pull_ppm = 0);
    // For a box of plain flow: how many of the places between two of its children in flow fall on a forced break
    // (a break after or before, or a change of named page), a lower bound for a rest cut from it. Absent when not
    // known yet.
    std::optional<std::uint32_t> flow_breaks() const;
    void set_flow_breaks(std::uint32_t count);
    // What break_properties takes from the children, kept beside the intrinsic answers (it depends on the
    // children alone): a parent asks each child it walks, and working it out asks the child's first and last
    // children, so down a chain of nested boxes each question would walk the rest of the chain.
    std::optional<ContainerChildBreaks> find_child_breaks() const;
    void store_child_breaks(const ContainerChildBreaks& breaks);
    // Whether the box's intrinsic widths are the same at every containing width (no length in its subtree refers
    // to it): 0 not known yet, 1 yes, 2 no. It depends on the box and its children alone.
    std::uint8_t widths_ignore_containing_width() const;
    void set_widths_ignore_containing_width(std::uint8_t value);
    // Whether a box with children moves whole (is_monolithic): 0 not known yet, 1 yes, 2 no. It depends on the
    // children alone, and asking it walks down every box whose only in-flow child is a box, so down a chain of
    // nested boxes each question walked the rest of the chain.
    std::uint8_t monolithic() const;
    void set_monolithic(std::uint8_t value);

private:
    struct IntrinsicEntry {
        std::int64_t width_key = 0;
        Pt answer;
        std::uint8_t kind = 0;
        bool has_answer = false;
    };
    // A rest fragment's lineage and short measure, and child breaks that name a page: rarer still than the
    // intrinsic answers, so behind a pointer of their own.
    struct IntrinsicRare {
        std::vector<LayoutLineage> lineage;
        std::optional<ContainerChildBreaks> child_breaks;
        std::shared_ptr<const ContainerLayout> short_layout;  // see find_short
        std::optional<std::uint32_t> flow_breaks;              // see flow_breaks
        std::uint32_t plain_pull = 0;                          // see plain_pull
        std::uint32_t plain_pull_ppm = 0;                      // see plain_pull_ppm
    };
    // The intrinsic answers and the rare record, made on first use. The first two answers sit in place: a box
    // asked its natural and min-content widths (every shrink-to-fit box, a level of tables nested thousands deep)
    // holds one block, not a record, a list and the record of a lineage it never has.
    struct IntrinsicEntries {
        static constexpr std::size_t kInPlace = 2;
        std::array<IntrinsicEntry, kInPlace> first{};
        std::vector<IntrinsicEntry> more;  // the entries after the first two
        std::uint8_t count = 0;
        std::uint8_t next = 0;  // the entry replaced next once all are used, the oldest first
        std::unique_ptr<IntrinsicRare> rare;
        IntrinsicEntry& at(std::size_t i) { return i < kInPlace ? first[i] : more[i - kInPlace]; }
        IntrinsicRare& rare_record() {
            if (!rare) rare = std::make_unique<IntrinsicRare>();
            return *rare;
        }
    };
    mutable MemoMutex mutex_;
    std::shared_ptr<const ContainerLayout> entry_;
    // Each made on its first store: a container that is never laid out (most of a long story, while it is being
    // built) pays a pointer for each, and most boxes never answer an intrinsic question.
    // Shared with the caches of fragments cut from the box (share_box_entry); written in place only when this
    // cache is its only holder.
    BoxEntry box_entry_;
    std::unique_ptr<IntrinsicEntries> intrinsic_;
    mutable std::uint32_t hits_ = 0;
    mutable std::uint32_t misses_ = 0;
    // The other height key the entry stands for (note_same_height), in 32 bits so that the record, made with every
    // box, stays small: the key itself when it fits, kSameIndefinite for the indefinite height's (the one a box
    // of auto height gives its children), kNoSameHeight for none. Other keys are not noted.
    static constexpr std::int32_t kNoSameHeight = INT32_MIN;
    static constexpr std::int32_t kSameIndefinite = INT32_MAX;
    static std::int32_t same_height_form(std::int64_t height_key);
    mutable std::int32_t same_height_key_ = kNoSameHeight;
    // The child breaks when they name no page (the common answer: every box a long run of paragraphs is measured
    // through asks its children once), packed here instead of in the intrinsic record, which would cost each such
    // box an allocation of its own for the whole of pagination. 0: not kept here.
    std::uint16_t plain_child_breaks_ = 0;
    std::uint8_t plain_flow_ = 0;
    // Two of the tri-states above in one byte (two bits each), so that the record stays as small as it was.
    std::uint8_t known_bits_ = 0;
};
using SharedLayoutCache = std::shared_ptr<ContainerLayoutCache>;

// A container's hold on its layout cache, made on first use (a box not laid out yet costs no cache); copies share
// it.
using LayoutCacheHandle = LazyCacheHandle<ContainerLayoutCache>;

// The number of footnote entries in a container's subtree, worked out on first use and then kept, so that asking
// a box with none costs nothing however much it holds (the split asks every child it places, and the child left
// over from the previous page is everything still to come). The split hands the answer on to its fragments. A
// count is only valid while the children stay as they were, which a boxed container guarantees; a copy without
// children starts unknown. Atomic because two threads may work it out at once: both store the same value.
class FootnoteTally {
public:
    static constexpr std::uint32_t kUnknown = UINT32_MAX;
    static constexpr std::uint32_t kMany = UINT32_MAX - 1;  // saturated: at least this many

    FootnoteTally() = default;
    FootnoteTally(const FootnoteTally& other) noexcept : count_(other.count_.load(std::memory_order_relaxed)) {}
    FootnoteTally& operator=(const FootnoteTally& other) noexcept {
        count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    // The count when known (never kUnknown), else absent.
    std::optional<std::uint32_t> known() const {
        const std::uint32_t n = count_.load(std::memory_order_relaxed);
        if (n == kUnknown) return std::nullopt;
        return n;
    }
    // Records `n` (clamped to kMany).
    void set(std::uint64_t n) const {
        count_.store(std::uint32_t(n < kMany ? n : kMany), std::memory_order_relaxed);
    }
    void forget() const { count_.store(kUnknown, std::memory_order_relaxed); }

private:
    mutable std::atomic<std::uint32_t> count_{kUnknown};
};

// v in points times 1000, rounded half away from zero: the key of a cached layout.
std::int64_t layout_key(Pt v);

// The collapsed value of two adjoining vertical margins: the largest positive plus the most negative.
Pt collapse_margins(Pt a, Pt b);
// (a + b) - collapse_margins(a, b): how far the second box moves up when the two margins collapse.
Pt margin_overlap(Pt a, Pt b);

// Where a child that clears floats may start: the bottom of the left floats (clear 0), the right ones (1) or both
// (2), from the float bottoms the layout walk keeps.
inline Pt clearance_target(std::uint8_t clear, Pt float_left, Pt float_right) {
    return clear == 0 ? float_left : clear == 1 ? float_right : pt_max(float_left, float_right);
}

// Codes of the overflow fields: 0 is visible, any other value clips or scrolls.
inline constexpr std::uint8_t kOverflowVisible = 0;

// The effects a repeated painting of a box has switched off (the effect chain's record).
using paint::EffectPasses;

struct ShortWalk;

// ---- The record ----

class ContainerFlowable final : public FlowableKind<ContainerFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::ContainerFlowable";

    // Takes the children (possibly none) and the em and rem bases; every other field gets its default and the
    // record a fresh, empty layout cache.
    ContainerFlowable(std::vector<FlowablePtr> children, Pt font_size, Pt root_font_size);
    ContainerFlowable(const ContainerFlowable& other);
    ContainerFlowable& operator=(const ContainerFlowable& other);
    ContainerFlowable(ContainerFlowable&&) noexcept = default;
    ContainerFlowable& operator=(ContainerFlowable&&) noexcept = default;
    ~ContainerFlowable() override = default;

    // 1. Fragmentation
    SharedBreakProperties own_break_properties;  // the box's own record; break_properties() completes it
    // A fragment's unsplit box (set by the split) and the least outer height of a first fragment, which its
    // outer height is raised to (min_outer_height(); none for every other box).
    FragmentGeometryField fragment_geometry;
    OptionalLowerBound min_outer_height() const { return fragment_geometry.min_outer_height(); }
    void set_min_outer_height(OptionalLowerBound height) { fragment_geometry.set_min_outer_height(height); }
    // 2-4. Border image, single background image, mask: in cold()
    // 5. Box lengths
    // Each group in a record boxes of equal sides share (SideLengths), read and assigned as an array.
    SideLengths margin;
    SideLengths border_width;
    SideLengths padding;
    // Each a shared record too (SharedLength), read and assigned as a CssLength; auto by default.
    SharedLength width;
    SharedLength max_width;
    SharedLength min_width;
    SharedLength height;
    SharedLength min_height;
    SharedLength max_height;
    // 6. Optional style records
    OptionalRatio aspect_ratio;
    OptionalColor background_color;
    // 7. Role, font sizes (the border colours are in the painting record, box_paint())
    StructureRole structure_role;
    Pt font_size;
    Pt root_font_size;
    // 8. Content (a rest fragment's list may still hold the slots of the children an earlier page took)
    // The list's last word has room for the footnote tally beside it (footnote_tally_).
    [[no_unique_address]] ChildList children;

private:
    // Footnote counts (see footnote_count()): copied with the children; unknown in a copy made without them.
    FootnoteTally footnote_tally_;

public:
    // 9-10. Background layers and lists: in cold(); the border styles sit with the codes below
    // 11. The shared layout cache
    LayoutCacheHandle layout_cache;
    // 12. Opacity (the background alpha is in box_paint(); the outline's colour, width, offset and style in cold())
    float opacity = 1.0f;
    // 13. Flags and codes. The flags share two bytes and the codes sit beside them, so the record fits the
    // allocator's 224-byte chunk.
    bool decorate_each_fragment : 1 = false;  // box-decoration-break: clone
    bool outline_visible : 1 = false;
    bool isolated_pass : 1 = false;
    bool will_change_root : 1 = false;
    bool will_change_pass : 1 = false;
    bool mask_root : 1 = false;
    bool mask_pass : 1 = false;
    bool transform_box_content : 1 = false;
    bool snap_x_to_css_pixel : 1 = false;
    bool snap_y_to_css_pixel : 1 = false;
    bool formatting_root : 1 = false;
    bool visible : 1 = true;
    bool absolute_containing_block : 1 = false;
    bool stacking_context : 1 = false;
    bool spans_all_columns_flag : 1 = false;
    // Set by the split on a rest fragment that begins with a whole child (the cut fell between two children).
    // Unless the break was forced, the fragment's top margin (its first child's, collapsed through the cut
    // edge) is truncated.
    bool starts_at_sibling_break : 1 = false;
    // The two-valued codes share one byte, so that the codes, border styles and flags end within the record's
    // 200 bytes (the allocator's 208-byte chunk).
    std::uint8_t box_sizing : 1 = 0;  // 0 content-box, 1 border-box
    std::uint8_t isolation : 1 = 0;
    std::uint8_t transform_style_flag : 1 = 0;
    std::uint8_t overflow_x = kOverflowVisible;
    std::uint8_t overflow_y = kOverflowVisible;
    std::uint8_t clip_path_kind = 1;
    std::uint8_t mix_blend_mode = 0;
    // Beside the one-byte codes (and the private tally after them), so the record has no padding hole.
    std::array<std::uint8_t, 4> border_style{};  // 0 solid, 1 dotted, 2 dashed, 3 double, 4 groove, ...

    // The rarely set style records (border radii, images, layers, masks, effects, transforms). Read through a
    // const container they are shared; the first access through a container that is not const gives it a copy
    // of its own (copy on write), so set them on a container being built.
    const ContainerCold& cold() const { return cold_.get(); }
    ContainerCold& cold();
    // After the cold records were written: a container whose records all hold their defaults shares the one
    // default record again instead of keeping its own copy.
    void share_default_cold();

    // The painting record of the box's style (paint::BoxPaint). The values only painting reads (the border
    // colours and their alphas, the background colour's alpha) live here alone: set them through
    // box_paint_mut(). The record's other values are copies of the box's fields, made by share_box_paint; until
    // then they hold their defaults, and painting_record() builds the whole record for each painting.
    const paint::BoxPaint& box_paint() const { return *paint_.ptr; }
    // The record to set the painting-only values on while the box is built (a copy of its own when it is shared;
    // the box then has to be shared again).
    paint::BoxPaint& box_paint_mut();
    // Completes the record from the box's style fields and keeps the equal record `table` holds (one of its own
    // without a table), so clones and boxes of equal style share one. Call once the box's style is final: no
    // painting value may change afterwards except through box_paint_mut().
    void share_box_paint(paint::BoxPaintTable* table);
    // The complete record painting reads: the shared one after share_box_paint, else one built from the fields.
    paint::SharedBoxPaint painting_record() const;

    // ---- Box resolution, layout and its cache ----

    // The used horizontal box for the containing width `cw`. Pure; never fails.
    ResolvedBox resolve_box(Pt cw) const;
    // The same without the cache's box entry (resolve_box keeps its answer there).
    ResolvedBox resolve_box_uncached(Pt cw) const;
    // The limit a max-width or min-width length sets for `cw`; absent when it sets none. Never negative.
    std::optional<Pt> resolve_width_limit(const CssLength& length, Pt cw) const;
    // The first and last in-flow child margins that collapse through the top and bottom edges, for the content
    // width `w` and the resolved top and bottom borders and paddings.
    EdgeMarginTrims edge_margin_trims(Pt w, Pt border_top, Pt border_bottom, Pt padding_top,
                                      Pt padding_bottom) const;
    // The uncached child layout for one available size. `account_forced_breaks` adds a page height per forced
    // break between in-flow children to an auto height (the measuring path); the split passes false.
    ContainerLayout layout(Pt avail_w, Pt avail_h, bool account_forced_breaks) const;
    // The layout for the size from the shared cache, computed and stored on a miss. The caller owns the copy.
    ContainerLayout layout_cached(Pt avail_w, Pt avail_h) const;
    // The same layout without the copy: the cache's entry, shared.
    std::shared_ptr<const ContainerLayout> layout_cached_shared(Pt avail_w, Pt avail_h) const;
    // The split's measure of a fresh rest fragment: the border-box height of layout(avail_w, avail_h, false).
    // The measuring layout for the same size comes out of the same child walk and goes to the cache, so the
    // fragment's next wrap at that size (pagination offers it the next frame) does not walk its children again.
    // With `origin` both are taken from the layout of the box the fragment was cut from where that gives the
    // walk's answer.
    Pt layout_for_split(Pt avail_w, Pt avail_h, const RestOrigin* origin = nullptr) const;
    // The measuring layout for (avail_w, avail_h) taken from `known`, a measuring layout of this box at the same
    // width whose children got the same available height; absent when they would not get it.
    std::optional<ContainerLayout> relayout_height(const ContainerLayout& known, Pt avail_w, Pt avail_h) const;
    // The measuring layout of this rest fragment taken from its origin; absent where that cannot give exactly
    // what the child walk gives (floats, clearance, another content width or child height, lengths near the
    // saturation range).
    std::optional<ContainerLayout> layout_from_origin(const RestOrigin& origin, Pt avail_w, Pt avail_h) const;
    // The measuring layout at (avail_w, avail_h) taken from the cache's lineage layout of that width; absent when
    // there is none or layout_from_origin refuses it.
    std::optional<ContainerLayout> layout_from_lineage(Pt avail_w, Pt avail_h) const;
    // The height basis and the final heights of a layout.
    HeightBasis height_basis(const ResolvedBox& box, Pt avail_h) const;
    FinalHeights final_heights(const ResolvedBox& box, const HeightBasis& basis, Pt flow_height, Pt avail_h) const;

    // ---- Flowable operations ----

    Size wrap(Pt avail_w, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    // The split of a box its owner gives up: the same fragments as split, but the children move into them
    // instead of being copied (a copy of every later child per page made long documents quadratic). On success
    // the box is left hollow and must only be destroyed; a refused split (absent) leaves it whole and usable.
    SplitResult split_owned(Pt avail_w, Pt avail_h) &&;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // draw with the given effects switched off: the effect chain first (a group it records paints everything),
    // then the main painting.
    void draw_with_passes(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, const EffectPasses& passes) const;
    // The main painting, after the effect chain recorded no group: layer set, tag, markers, transform, clip,
    // decorations, overflow clip and children.
    void paint_main(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, const EffectPasses& passes) const;
    // The height a fragment of a sliced fixed-height box needs for its whole flow (margins, borders, paddings
    // and in-flow content of its layout for the size) when that exceeds its wrapped height; absent otherwise and
    // for boxes that are not such fragments.
    OptionalPt fragmented_flow_height(Pt avail_w, Pt avail_h) const override;
    // One cell of a grid row cut at (avail_w, avail_h): the box's own split when it has one (flag true); else,
    // for a box without a fixed height and with room left, a piece holding all the content and an empty piece,
    // the content in the first when its natural height fits (flag true) and in the rest otherwise (flag false).
    // Absent when neither applies. The box is unchanged; both pieces have fresh caches.
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override {
        draw(canvas, x, y, avail_w, avail_h);
    }
    // The size-imposing variants. Each works on a private deep copy with a fresh cache; the container and its
    // cache stay as they were. wrap_item and draw_with_stretch fill the available width (less the horizontal
    // margins, and under content-box the borders and paddings); draw_with_stretch with `stretch` then hands the
    // copy to draw_stretched. draw_full_height fills the available height whatever `height` says; draw_stretched
    // does so only for an auto height (its children then get their derived_copy_78), else it is draw.
    Size wrap_item(Pt avail_w, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    // The flex-item forms: percentages of the margins, paddings and min and max widths resolve against `extent`
    // (the flex container's width), then wrap_item or draw_with_stretch runs on that copy.
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    // Every margin resolved against the containing width, auto ones absent.
    OptionalMargins margins(Pt containing_w) const override;
    // Right and left margins, border widths and paddings (with gutters) resolved and summed.
    Pt horizontal_extras(Pt containing_w) const override;
    // height is Auto, Inherit or Initial.
    bool has_auto_height() const override;
    OptionalPt first_line_extent(Pt avail_w) const override;
    bool has_percent_height() const override;
    // Always present: the top and bottom margins of the resolved box (child margins collapsed in).
    OptionalPtPair box_extents(Pt containing_w) const override;
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override;
    // Where the box sits on a line: a box that clips its overflow on its bottom margin edge (its whole height),
    // any other on the baseline of its last line (absent here: the line takes the last baseline).
    OptionalPt inline_baseline(Pt avail_w) const override;
    OptionalPt last_line_baseline() const override;
    OptionalPt max_unbreakable_width(Pt containing_w) const override;
    // The intrinsic widths (outer: margins, borders and paddings included). natural_width is the preferred width
    // with nothing constraining it (absent for a width that depends on the containing block); the content widths
    // pass `containing_w` to the children; absent as soon as an in-flow child has no answer. Memoised in the
    // layout cache per containing width; pure otherwise.
    OptionalPt natural_width() const override;
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt containing_w) const override;
    // The least and greatest outer width a flex or grid parent may give the box (min_width and max_width, the
    // automatic minimum for an auto min_width; absent max for an auto max_width).
    OptionalPt min_content_contribution(Pt containing_w) const override;
    OptionalPt max_content_contribution(Pt containing_w) const override;
    // The same for heights: the automatic minimum height wraps the in-flow children at an indefinite height.
    OptionalPt min_content_height(Pt w, Pt h) const override;
    OptionalPt max_content_height(Pt w, Pt h) const override;
    bool contains_out_of_flow() const override;
    // How far below the box's top edge its floats and statically placed absolute boxes (its own and those of its
    // in-flow descendants) reach, and, for a box of fixed height, its in-flow content that overflows it, when that
    // is below its outer height; absent otherwise, and for a box that clips its content. Pagination cuts what
    // reaches past its frame, so visible overflow is carried to the next pages instead of drawn below the last.
    OptionalPt out_of_flow_reach(Pt avail_w, Pt avail_h) const;
    bool contains_replaced() const override;
    bool has_text_decoration() const override;
    bool is_caption() const override;
    bool is_positioned() const override { return stacking_context; }
    // The own record, completed from the first and last in-flow child where it says auto or names no page.
    BreakProperties break_properties() const override;
    bool spans_all_columns() const override { return spans_all_columns_flag; }
    bool forces_break_after() const override;
    // The first and the last in-flow child (floats and other out-of-flow boxes skipped), or null when there is
    // none. A box known to hold nothing in flow (its cached child breaks say so: the rest of a box of floats cut
    // on every page) answers without passing its children.
    const Flowable* first_in_flow_child() const;
    const Flowable* last_in_flow_child() const;
    // Every child's footnotes in document order, out-of-flow children included. Empty at once when the subtree
    // holds none (footnote_count).
    FootnoteList footnotes() const override;
    // How many footnote entries the subtree holds (saturating at FootnoteTally::kMany): counted over the children
    // on the first call, then kept. Read by footnotes() and handed on by the split.
    std::uint32_t footnote_count() const;
    // Records the count of a box whose children were just assembled and are known to hold `count` entries.
    void set_footnote_count(std::uint64_t count) const { footnote_tally_.set(count); }
    // The box cut inside its first child with footnotes, in front of the line that calls the first of them, when
    // that footnote's policy is line and the child can be cut there; absent otherwise and for clipping boxes.
    SplitResult without_footnotes(Pt avail_w) const override;
    // Without children: the height is fixed. With children: exactly one in-flow child that is not a running
    // element marker, and that child is monolithic.
    bool is_monolithic() const override;
    // A fixed-height box cut at `avail_h` keeps all of its in-flow content above the cut.
    bool content_fits_fixed_height(Pt avail_w, Pt avail_h) const override;

    // ---- Derived copies ----

    BottomAnchoredExtraction extract_bottom_anchored() const override;
    FlowablePtr with_length_override(Pt length) const override;
    FlowablePtr derived_copy_69() const override;
    FlowablePtr derived_copy_70() const override;
    FlowablePtr derived_copy_71() const override;
    FlowablePtr derived_copy_72() const override;
    FlowablePtr derived_copy_73(Pt length) const override;
    FlowablePtr without_text_decoration() const override;
    FlowablePtr derived_copy_76() const override;
    FlowablePtr derived_copy_77() const override;

    // A clone with a new, empty layout cache of its own.
    ContainerFlowable clone_with_fresh_cache() const;
    std::unique_ptr<ContainerFlowable> boxed_clone_with_fresh_cache() const;

    // A boxed copy of every field, with the children cloned or left out (the copy then has none); it shares the
    // layout cache. Made on the heap directly: the record is large, and the split and the derived copies recurse
    // through nested boxes, so none of them keeps a whole record in its stack frame.
    std::unique_ptr<ContainerFlowable> boxed_copy(bool with_children) const;

private:
    ContainerFlowable(const ContainerFlowable& other, bool with_children);
    // A shared record that is never null, not even in a container moved from: a move shares the record instead of
    // taking it.
    template <typename Record>
    struct SharedHandle {
        core::CountedPtr<Record> ptr;
        explicit SharedHandle(core::CountedPtr<Record> p) : ptr(std::move(p)) {}
        SharedHandle(const SharedHandle&) = default;
        SharedHandle(SharedHandle&& other) noexcept : ptr(other.ptr) {}
        SharedHandle& operator=(const SharedHandle&) = default;
        SharedHandle& operator=(SharedHandle&& other) noexcept {
            ptr = other.ptr;
            return *this;
        }
    };
    // Set by share_box_paint: the record holds every painting value of the box. Declared beside the one-byte
    // codes.
    bool paint_complete_ = false;
    // The rarely set style records, the process's record of defaults until a field is written (copied first).
    SharedValue<ContainerCold, &default_container_cold> cold_;
    SharedHandle<const paint::BoxPaint> paint_;
    // layout(), and when `plain_border_box_height` is given the border-box height without the forced-break
    // extra there too.
    // With `short_walk` the walk may stop once the box is known to be taller than its limit (ShortWalk).
    ContainerLayout layout_walk(Pt avail_w, Pt avail_h, bool account_forced_breaks, Pt* plain_border_box_height,
                                ShortWalk* short_walk = nullptr) const;
    // The wrap's answer from a walk that stops past the page's foot, for a caller that asked for one
    // (bounded_measure.h), with `stop` the outer height the answer must exceed (absent: the box's own room).
    // Absent when the box does not qualify or the walk could not stop early; a walk that ran to the end is
    // stored as the box's layout and answered.
    std::optional<Size> wrap_bounded(Pt avail_w, Pt avail_h, std::optional<Pt> stop) const;
};

// ---- Split helpers ----

// Splits `flowable`, which the caller gives up when the split succeeds: a container moves its children into
// the fragments (split_owned), a metadata wrapper takes its child the same way, a single-line flex row moves its
// items (FlexFlowable::split_owned), every other kind splits as usual. A refused split leaves `flowable` whole.
SplitResult split_taking(FlowablePtr& flowable, Pt avail_w, Pt avail_h);
// split_taking for an owner that discards `flowable` after a successful split (a float's content, a float its box
// cuts): a block container then becomes its own rest fragment instead of a copy of itself, and so do a metadata
// wrapper and a float around their child's rest, so `flowable` is empty afterwards. A box cut on every page of a
// deep chain keeps its records from page to page; only its first fragments are new.
SplitResult split_taking_whole(FlowablePtr& flowable, Pt avail_w, Pt avail_h);
// True when split_taking gives `flowable` up on success (a container or a single-line flex row, or metadata
// wrappers around one, also inside a float or a statically placed absolute box): after a successful split only
// its parts hold its content, and the flowable itself must not be drawn.
bool split_takes(const Flowable& flowable);

// A block container whose width comes from its content (auto or fit-content) gets the width it takes at this
// size as its specified width, so that the pieces a split cuts from it keep the whole box's width. Anything else
// is left as it is.
void pin_used_width(FlowablePtr& flowable, Pt avail_w, Pt avail_h);

// While one is alive on this thread, the full height of the frame pagination is filling. A float or statically
// placed absolute box that does not fit below the content in front of it and must not be cut (break-inside
// avoid, or content that cannot be cut) moves whole to the next frame when it is no taller than this and does
// not already stand at the frame's top. Without one, the height of the box being split stands for it.
class FrameHeightScope {
public:
    explicit FrameHeightScope(Pt height);
    ~FrameHeightScope();
    FrameHeightScope(const FrameHeightScope&) = delete;
    FrameHeightScope& operator=(const FrameHeightScope&) = delete;
    static std::optional<Pt> current();

private:
    std::optional<Pt> previous_;
};

// While one is alive on this thread (and on), a container split that can place nothing at its top, because its
// first child neither fits nor splits, places that child whole, overflowing, and cuts after it. The paginator
// opens one on an empty frame when the plain split refuses: placing the whole box instead would draw everything
// after that child below the page. A box passes it on to its first child only, while nothing is placed before.
class ForcedProgress {
public:
    explicit ForcedProgress(bool on);
    ~ForcedProgress();
    ForcedProgress(const ForcedProgress&) = delete;
    ForcedProgress& operator=(const ForcedProgress&) = delete;
    static bool active();

private:
    bool previous_;
};

// A height-like length resolved against the available height for the split: absent for auto and for percentages
// (and calc() with a percentage part) against an indefinite height; otherwise at least 0.
std::optional<Pt> definite_length_for_split(const ContainerFlowable& container, const CssLength& length,
                                            Pt avail_h);
// The page side a forced break asks for: left, right, recto and verso stay, every other code is a page break.
BreakCode forced_break_page_side(BreakCode code);
// Appends clones of children[first, end) to `out`.
template <typename List>
void extend_with_clones(List& out, std::span<const FlowablePtr> children, std::size_t first, std::size_t end) {
    if (first >= end) return;
    out.reserve(out.size() + (end - first));
    for (std::size_t i = first; i < end; ++i) out.push_back(children[i]->clone_box());
}
// The whole-box geometry record of `container` laid out for the size, with the given border widths and paddings.
FragmentGeometry build_fragment_geometry(const ContainerFlowable& container, Pt avail_w, Pt avail_h,
                                         const std::array<Pt, 4>& borders, const std::array<Pt, 4>& paddings);
// The cut edges of a fragment: the bottom (top) margin, border width and padding become 0, and so do the two
// corner radii of that edge in both radius groups. `padding_too` false keeps the top padding.
void clear_bottom_cut_edge(ContainerFlowable& c);
void clear_top_cut_edge(ContainerFlowable& c, bool padding_too);
// True when `height` is fixed for the split: every kind except auto, percentages, inherit, initial and calc()
// with a percentage part.
bool has_fixed_height(const CssLength& height);

// ---- Canvas records the draw keeps across nested containers ----

// A containing block for positioned descendants, pushed on Canvas::container_stack_a by a container with
// absolute_containing_block set while its children draw.
struct ContainingBlockRecord final : core::ContainerStackRecord {
    explicit ContainingBlockRecord(Rect box) : rect(box) {}
    Rect rect;
};
// A page area (frame) rectangle, pushed on Canvas::container_stack_b by pagination while a frame draws (the
// painter's record, read by fragment decorations and filter groups).
using paint::PageAreaRecord;

}  // namespace quirewell::flowable
