#include "flowable/container_flowable.h"

#include <algorithm>
#include <utility>

#include "flowable/container_flowable_internal.h"
#include "flowable/container_paint_helpers.h"
#include "flowable/css_line_box.h"
#include "flowable/kind_cast.h"
#include "flowable/meta_flowable.h"
#include "paint/box_paint_table.h"

namespace quirewell::flowable {

using paint::CornerRadii;

using core::pt_max;
using core::pt_min;
using core::pt_to_milli;

static_assert(kind_matches_table<ContainerFlowable>());

namespace {

std::vector<FlowablePtr> clone_children(std::span<const FlowablePtr> children) {
    std::vector<FlowablePtr> out;
    out.reserve(children.size());
    for (const FlowablePtr& child : children) out.push_back(child->clone_box());
    return out;
}

// A container, or metadata wrappers around one: its break record already holds a forced break after.
bool is_wrapped_container(const Flowable& flowable) {
    const Flowable* f = &flowable;
    while (const auto* meta = kind_cast<MetaFlowable>(f)) f = &meta->child();
    return kind_cast<ContainerFlowable>(f) != nullptr;
}

}  // namespace

// ---- Shared small rules ----

std::int64_t layout_key(Pt v) { return pt_to_milli(v); }

Pt collapse_margins(Pt a, Pt b) { return pt_max(pt_max(a, b), Pt{}) + pt_min(pt_min(a, b), Pt{}); }

Pt margin_overlap(Pt a, Pt b) { return (a + b) - collapse_margins(a, b); }

bool has_fixed_height(const CssLength& height) {
    if (is_auto_like(height) || height.is<CssLength::Percent>()) return false;
    if (const auto* calc = height.get_if<CssLength::Calc>()) return calc->value.percent == 0.0f;
    return true;
}

// ---- Child records ----

void PackedChildRecords::push_back(const ChildRecord& record) {
    Packed packed{record.size,        record.top_trim, record.bottom_trim, record.flow_after,
                  record.clear_floor, record.breaks_through, 0};
    if (record.is_float || record.reach_below || record.float_drop != Pt{}) {
        extras_.push_back(Extra{record.reach_below, record.float_drop, record.is_float});
        packed.extra = std::uint32_t(extras_.size());
    }
    records_.push_back(packed);
}

void PackedChildRecords::set_last_float_drop(Pt drop) {
    Packed& last = records_.back();
    if (last.extra == 0) {
        if (drop == Pt{}) return;
        extras_.push_back(Extra{});
        last.extra = std::uint32_t(extras_.size());
    }
    extras_[last.extra - 1].float_drop = drop;
}

void ChildRecords::adopt(PackedChildRecords records) {
    head_ = PackedChildRecords();
    tail_ = PackedChildRecords();
    from_ = 0;
    flow_shift_ = Pt{};
    breaks_shift_ = 0;
    // One record is kept as an own record: sharing it would cost an allocation of its own, and the rest of a box
    // of one child has nothing to take over from it (a level of a nested chain is laid out twice a page).
    if (records.size() <= 1) {
        count_ = 0;
        shared_ = nullptr;
        head_ = std::move(records);
        return;
    }
    count_ = records.size();
    shared_ = std::make_shared<const PackedChildRecords>(std::move(records));
}

void ChildRecords::push_back(const ChildRecord& record) {
    (count_ == 0 ? head_ : tail_).push_back(record);
}

void ChildRecords::append_shifted(const ChildRecords& other, std::size_t first, std::size_t end, Pt flow_shift,
                                  std::uint32_t breaks_shift) {
    if (first >= end) return;
    const std::size_t run_begin = other.head_.size();
    const std::size_t run_end = run_begin + other.count_;
    if (count_ == 0 && tail_.empty() && first >= run_begin && end <= run_end) {
        shared_ = other.shared_;
        from_ = other.from_ + (first - run_begin);
        count_ = end - first;
        flow_shift_ = other.flow_shift_ + flow_shift;
        breaks_shift_ = other.breaks_shift_ + breaks_shift;
        return;
    }
    for (std::size_t i = first; i < end; ++i) {
        ChildRecord r = other[i];
        r.flow_after = r.flow_after + flow_shift;
        if (r.clear_floor) r.clear_floor = *r.clear_floor + flow_shift;
        r.breaks_through += breaks_shift;
        push_back(r);
    }
}

void ChildRecords::lower_head_floors(std::size_t count) {
    count = std::min(count, head_.size());
    if (count == 0) return;
    std::optional<Pt> floor;
    if (count < size()) floor = (*this)[count].clear_floor;
    for (std::size_t i = count; i-- > 0;) {
        PackedOptionalPt& own = head_.clear_floor(i);
        if (own && floor) {
            own = pt_min(*own, *floor);
        } else if (!own) {
            own = floor;
        }
        floor = own;
    }
}

bool operator==(const ChildRecords& a, const ChildRecords& b) {
    const std::size_t n = a.size();
    if (b.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

// ---- The layout cache ----

std::optional<ContainerLayout> ContainerLayoutCache::find(std::int64_t width_key, std::int64_t height_key) const {
    if (std::shared_ptr<const ContainerLayout> hit = find_shared(width_key, height_key)) return *hit;
    return std::nullopt;
}

std::shared_ptr<const ContainerLayout> ContainerLayoutCache::find_shared(std::int64_t width_key,
                                                                         std::int64_t height_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (entry_ && entry_->width_key == width_key && entry_->height_key == height_key) {
        ++hits_;
        return entry_;
    }
    ++misses_;
    return nullptr;
}

std::shared_ptr<const ContainerLayout> ContainerLayoutCache::latest() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return entry_;
}

std::pair<std::shared_ptr<const ContainerLayout>, bool> ContainerLayoutCache::find_or_latest(
    std::int64_t width_key, std::int64_t height_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    const bool hit = entry_ && entry_->width_key == width_key && entry_->height_key == height_key;
    ++(hit ? hits_ : misses_);
    return {entry_, hit};
}

std::int32_t ContainerLayoutCache::same_height_form(std::int64_t height_key) {
    if (height_key == layout_key(kIndefiniteHeight)) return kSameIndefinite;
    if (height_key > INT32_MIN && height_key < INT32_MAX) return std::int32_t(height_key);
    return kNoSameHeight;
}

std::pair<std::shared_ptr<const ContainerLayout>, bool> ContainerLayoutCache::find_or_latest_same(
    std::int64_t width_key, std::int64_t height_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    const bool hit = entry_ && entry_->width_key == width_key &&
                     (entry_->height_key == height_key ||
                      (same_height_key_ != kNoSameHeight && same_height_key_ == same_height_form(height_key)));
    ++(hit ? hits_ : misses_);
    return {entry_, hit};
}

void ContainerLayoutCache::note_same_height(const ContainerLayout* layout, std::int64_t height_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (entry_.get() == layout) same_height_key_ = same_height_form(height_key);
}

void ContainerLayoutCache::store(ContainerLayout layout) {
    store_shared(std::make_shared<const ContainerLayout>(std::move(layout)));
}

void ContainerLayoutCache::store_shared(std::shared_ptr<const ContainerLayout> layout) {
    std::lock_guard<MemoMutex> lock(mutex_);
    entry_ = std::move(layout);
    same_height_key_ = kNoSameHeight;
}

void ContainerLayoutCache::release_layout() {
    std::shared_ptr<const ContainerLayout> entry;
    std::shared_ptr<const ContainerLayout> short_entry;
    BoxEntry box;
    std::vector<LayoutLineage> lineage;
    {
        std::lock_guard<MemoMutex> lock(mutex_);
        entry = std::move(entry_);
        same_height_key_ = kNoSameHeight;
        box = std::move(box_entry_);
        if (intrinsic_ && intrinsic_->rare) {
            lineage = std::move(intrinsic_->rare->lineage);
            intrinsic_->rare->lineage.clear();
            short_entry = std::move(intrinsic_->rare->short_layout);
        }
    }
    // They are freed here, outside the lock: the last reference to a layout may free a long run of records.
}

bool ContainerLayoutCache::keeps_answers() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return intrinsic_ != nullptr;
}

std::vector<LayoutLineage> ContainerLayoutCache::lineage() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_ || !intrinsic_->rare) return {};
    return intrinsic_->rare->lineage;
}

std::optional<LayoutLineage> ContainerLayoutCache::find_lineage(std::int64_t width_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_ || !intrinsic_->rare) return std::nullopt;
    for (const LayoutLineage& entry : intrinsic_->rare->lineage) {
        if (entry.layout && entry.layout->width_key == width_key) return entry;
    }
    return std::nullopt;
}

std::size_t ContainerLayoutCache::lineage_size() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return intrinsic_ && intrinsic_->rare ? intrinsic_->rare->lineage.size() : 0;
}

std::shared_ptr<const ContainerLayout> ContainerLayoutCache::find_short(std::int64_t width_key,
                                                                      std::int64_t height_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_ || !intrinsic_->rare) return nullptr;
    const std::shared_ptr<const ContainerLayout>& known = intrinsic_->rare->short_layout;
    if (known && known->width_key == width_key && known->height_key == height_key) return known;
    return nullptr;
}

void ContainerLayoutCache::store_short(std::shared_ptr<const ContainerLayout> layout) {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_) intrinsic_ = std::make_unique<IntrinsicEntries>();
    intrinsic_->rare_record().short_layout.swap(layout);
}

std::uint8_t ContainerLayoutCache::plain_flow() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return plain_flow_;
}

std::uint8_t ContainerLayoutCache::widths_ignore_containing_width() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return known_bits_ & 3;
}

void ContainerLayoutCache::set_widths_ignore_containing_width(std::uint8_t value) {
    std::lock_guard<MemoMutex> lock(mutex_);
    known_bits_ = std::uint8_t((known_bits_ & ~3) | (value & 3));
}

std::uint8_t ContainerLayoutCache::monolithic() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return (known_bits_ >> 2) & 3;
}

void ContainerLayoutCache::set_monolithic(std::uint8_t value) {
    std::lock_guard<MemoMutex> lock(mutex_);
    known_bits_ = std::uint8_t((known_bits_ & ~12) | ((value & 3) << 2));
}

std::uint32_t ContainerLayoutCache::plain_pull() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return intrinsic_ && intrinsic_->rare ? intrinsic_->rare->plain_pull : 0;
}

std::uint32_t ContainerLayoutCache::plain_pull_ppm() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return intrinsic_ && intrinsic_->rare ? intrinsic_->rare->plain_pull_ppm : 0;
}

void ContainerLayoutCache::set_plain_flow(std::uint8_t value, std::uint32_t pull, std::uint32_t pull_ppm) {
    std::lock_guard<MemoMutex> lock(mutex_);
    plain_flow_ = value;
    // Nearly every box pulls back nothing: a sum is kept in the rare record, made only for one that does.
    if ((pull != 0 || pull_ppm != 0) && !intrinsic_) intrinsic_ = std::make_unique<IntrinsicEntries>();
    if (pull != 0 || pull_ppm != 0) {
        intrinsic_->rare_record().plain_pull = pull;
        intrinsic_->rare->plain_pull_ppm = pull_ppm;
    } else if (intrinsic_ && intrinsic_->rare) {
        intrinsic_->rare->plain_pull = 0;
        intrinsic_->rare->plain_pull_ppm = 0;
    }
}

std::optional<std::uint32_t> ContainerLayoutCache::flow_breaks() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_ || !intrinsic_->rare) return std::nullopt;
    return intrinsic_->rare->flow_breaks;
}

void ContainerLayoutCache::set_flow_breaks(std::uint32_t count) {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_) intrinsic_ = std::make_unique<IntrinsicEntries>();
    intrinsic_->rare_record().flow_breaks = count;
}

void ContainerLayoutCache::set_lineage(std::vector<LayoutLineage> lineage) {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (!intrinsic_) {
        if (lineage.empty()) return;
        intrinsic_ = std::make_unique<IntrinsicEntries>();
    }
    if (!intrinsic_->rare && lineage.empty()) return;
    intrinsic_->rare_record().lineage.swap(lineage);
}

std::optional<ResolvedBox> ContainerLayoutCache::find_box(std::int64_t width_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (box_entry_ && box_entry_->first == width_key) return box_entry_->second;
    return std::nullopt;
}

void ContainerLayoutCache::store_box(std::int64_t width_key, const ResolvedBox& box) {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (box_entry_ && box_entry_.use_count() == 1) *box_entry_ = {width_key, box};
    else box_entry_ = std::make_shared<std::pair<std::int64_t, ResolvedBox>>(width_key, box);
}

ContainerLayoutCache::BoxEntry ContainerLayoutCache::find_box_entry(std::int64_t width_key) const {
    std::lock_guard<MemoMutex> lock(mutex_);
    if (box_entry_ && box_entry_->first == width_key) return box_entry_;
    return nullptr;
}

void ContainerLayoutCache::share_box_entry(BoxEntry entry) {
    std::lock_guard<MemoMutex> lock(mutex_);
    box_entry_.swap(entry);
}

std::uint64_t ContainerLayoutCache::hits() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return hits_;
}

std::uint64_t ContainerLayoutCache::misses() const {
    std::lock_guard<MemoMutex> lock(mutex_);
    return misses_;
}

ContainerLayout ContainerFlowable::layout_cached(Pt avail_w, Pt avail_h) const {
    return *layout_cached_shared(avail_w, avail_h);
}

std::shared_ptr<const ContainerLayout> ContainerFlowable::layout_cached_shared(Pt avail_w, Pt avail_h) const {
    auto [known, hit] = layout_cache->find_or_latest(layout_key(avail_w), layout_key(avail_h));
    if (hit) return known;
    // The lock is not held here: a concurrent miss computes too, and the later store wins. An entry for another
    // height often serves: an auto-height box gives its children the same room at every height, and pagination
    // asks for a new height on every page.
    std::optional<ContainerLayout> derived;
    if (known) derived = relayout_height(*known, avail_w, avail_h);
    if (!derived) derived = layout_from_lineage(avail_w, avail_h);
    auto computed = std::make_shared<const ContainerLayout>(derived ? std::move(*derived)
                                                                    : layout(avail_w, avail_h, true));
    layout_cache->store_shared(computed);
    return computed;
}

std::shared_ptr<const ContainerLayout> layout_for_draw(const ContainerFlowable& c, Pt avail_w, Pt avail_h) {
    auto [known, hit] = c.layout_cache->find_or_latest_same(layout_key(avail_w), layout_key(avail_h));
    if (hit) return known;
    // A float's box is drawn at its own height, which its layout at the float's available height already gives:
    // no copy of that layout (nor a store that would push it out of the cache) for every draw.
    if (known && relayout_keeps(c, *known, avail_w, avail_h)) {
        c.layout_cache->note_same_height(known.get(), layout_key(avail_h));
        return known;
    }
    return c.layout_cached_shared(avail_w, avail_h);
}

// ---- The record ----

const ContainerCold& default_container_cold() {
    static const ContainerCold record;
    return record;
}

ContainerFlowable::ContainerFlowable(std::vector<FlowablePtr> children_in, Pt font_size_in, Pt root_font_size_in)
    : font_size(font_size_in),
      root_font_size(root_font_size_in),
      children(std::move(children_in)),
      paint_(paint::default_box_paint()) {}

void ContainerFlowable::share_default_cold() {
    if (&cold_.get() != &default_container_cold() && cold_.get() == default_container_cold())
        cold_ = default_container_cold();
}

ContainerCold& ContainerFlowable::cold() { return cold_.edit(); }

paint::BoxPaint& ContainerFlowable::box_paint_mut() {
    // A record the box holds alone was made here, as a record that is not const: it may be written in place.
    if (!paint_.ptr.unique()) paint_.ptr = core::CountedPtr<paint::BoxPaint>::make(*paint_.ptr);
    paint_complete_ = false;
    return const_cast<paint::BoxPaint&>(*paint_.ptr);
}

paint::SharedBoxPaint ContainerFlowable::painting_record() const {
    if (paint_complete_) return paint_.ptr;
    return paint::SharedBoxPaint::make(box_paint_of(*this));
}

void ContainerFlowable::share_box_paint(paint::BoxPaintTable* table) {
    paint::BoxPaint record = box_paint_of(*this);
    paint_.ptr = table != nullptr ? table->share(record) : paint::SharedBoxPaint::make(std::move(record));
    paint_complete_ = true;
}

// Every field is copied as is, except the children, which are cloned (or left out for a fragment that gets its
// own list) and the shared role and cache, which gain a holder.
ContainerFlowable::ContainerFlowable(const ContainerFlowable& other) : ContainerFlowable(other, true) {}

ContainerFlowable::ContainerFlowable(const ContainerFlowable& other, bool with_children)
    : FlowableKind<ContainerFlowable>(other),
      own_break_properties(other.own_break_properties),
      fragment_geometry(other.fragment_geometry),
      margin(other.margin),
      border_width(other.border_width),
      padding(other.padding),
      width(other.width),
      max_width(other.max_width),
      min_width(other.min_width),
      height(other.height),
      min_height(other.min_height),
      max_height(other.max_height),
      aspect_ratio(other.aspect_ratio),
      background_color(other.background_color),
      structure_role(other.structure_role),
      font_size(other.font_size),
      root_font_size(other.root_font_size),
      children(with_children ? clone_children(other.children) : std::vector<FlowablePtr>{}),
      layout_cache(other.layout_cache),
      opacity(other.opacity),
      decorate_each_fragment(other.decorate_each_fragment),
      outline_visible(other.outline_visible),
      isolated_pass(other.isolated_pass),
      will_change_root(other.will_change_root),
      will_change_pass(other.will_change_pass),
      mask_root(other.mask_root),
      mask_pass(other.mask_pass),
      transform_box_content(other.transform_box_content),
      snap_x_to_css_pixel(other.snap_x_to_css_pixel),
      snap_y_to_css_pixel(other.snap_y_to_css_pixel),
      formatting_root(other.formatting_root),
      visible(other.visible),
      absolute_containing_block(other.absolute_containing_block),
      stacking_context(other.stacking_context),
      spans_all_columns_flag(other.spans_all_columns_flag),
      starts_at_sibling_break(other.starts_at_sibling_break),
      box_sizing(other.box_sizing),
      isolation(other.isolation),
      transform_style_flag(other.transform_style_flag),
      overflow_x(other.overflow_x),
      overflow_y(other.overflow_y),
      clip_path_kind(other.clip_path_kind),
      mix_blend_mode(other.mix_blend_mode),
      border_style(other.border_style),
      paint_complete_(other.paint_complete_),
      cold_(other.cold_),
      paint_(other.paint_) {
    if (with_children) footnote_tally_ = other.footnote_tally_;
}

ContainerFlowable& ContainerFlowable::operator=(const ContainerFlowable& other) {
    if (this != &other) *this = ContainerFlowable(other);
    return *this;
}

std::unique_ptr<ContainerFlowable> ContainerFlowable::boxed_copy(bool with_children) const {
    return std::unique_ptr<ContainerFlowable>(new ContainerFlowable(*this, with_children));
}

std::unique_ptr<ContainerFlowable> ContainerFlowable::boxed_clone_with_fresh_cache() const {
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(true);
    copy->layout_cache.renew();
    return copy;
}

ContainerFlowable ContainerFlowable::clone_with_fresh_cache() const {
    ContainerFlowable copy(*this);
    copy.layout_cache.renew();
    return copy;
}

// ---- Derived copies ----

namespace {

// A clone whose children are each child's answer to `derive`, with a fresh cache (the children differ).
template <typename Derive>
FlowablePtr forward_to_children(const ContainerFlowable& self, Derive derive) {
    std::unique_ptr<ContainerFlowable> copy = self.boxed_copy(false);
    std::vector<FlowablePtr> derived;
    derived.reserve(self.children.size());
    for (const FlowablePtr& child : self.children) derived.push_back(derive(*child));
    copy->children = std::move(derived);
    copy->layout_cache.renew();
    return copy;
}

}  // namespace

FlowablePtr ContainerFlowable::derived_copy_69() const {
    std::unique_ptr<ContainerFlowable> copy = boxed_clone_with_fresh_cache();
    copy->formatting_root = true;
    return copy;
}

FlowablePtr ContainerFlowable::derived_copy_70() const {
    return forward_to_children(*this, [](const Flowable& child) { return child.derived_copy_70(); });
}

FlowablePtr ContainerFlowable::derived_copy_71() const {
    return forward_to_children(*this, [](const Flowable& child) { return child.derived_copy_71(); });
}

FlowablePtr ContainerFlowable::derived_copy_72() const {
    return forward_to_children(*this, [](const Flowable& child) { return child.derived_copy_72(); });
}

FlowablePtr ContainerFlowable::derived_copy_73(Pt length) const {
    return forward_to_children(*this, [length](const Flowable& child) { return child.derived_copy_73(length); });
}

FlowablePtr ContainerFlowable::without_text_decoration() const {
    return forward_to_children(*this, [](const Flowable& child) { return child.without_text_decoration(); });
}

FlowablePtr ContainerFlowable::derived_copy_76() const {
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(true);  // only the draw reads the flag: the cache is kept
    copy->snap_x_to_css_pixel = true;
    return copy;
}

FlowablePtr ContainerFlowable::derived_copy_77() const {
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(true);
    copy->snap_y_to_css_pixel = true;
    return copy;
}

FlowablePtr ContainerFlowable::with_length_override(Pt length) const {
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(true);
    if (copy->fragment_geometry) {
        copy->fragment_geometry->full_height = copy->fragment_geometry->full_height + pt_max(Pt{}, length);
    }
    return copy;
}

BottomAnchoredExtraction ContainerFlowable::extract_bottom_anchored() const {
    // The box is the containing block of its positioned descendants: they stay with it.
    if (absolute_containing_block) return {boxed_copy(true), {}};
    std::vector<FlowablePtr> kept;
    kept.reserve(children.size());
    std::vector<FlowablePtr> taken;
    for (const FlowablePtr& child : children) {
        BottomAnchoredExtraction part = child->extract_bottom_anchored();
        if (part.flowable) kept.push_back(std::move(part.flowable));
        for (FlowablePtr& anchored : part.anchored) taken.push_back(std::move(anchored));
    }
    std::unique_ptr<ContainerFlowable> copy = boxed_copy(false);
    copy->children = std::move(kept);
    copy->layout_cache.renew();
    return {std::move(copy), std::move(taken)};
}

// ---- Box queries ----

namespace {

// The two ways a wrap that misses the cache makes a layout, each out of line: a box's wrap asks its children
// inside its own layout, so a deep nest of boxes (floats nested hundreds deep, each cut on every page) recurses
// through every level's wrap, and the layout records these hold (about 500 bytes each) would otherwise sit in
// the frame of every level, twice.
// The size from a layout carried on from the box's lineage, stored; absent when there is none.
[[gnu::noinline]] std::optional<Size> wrap_from_lineage(const ContainerFlowable& c, Pt avail_w, Pt avail_h) {
    std::optional<ContainerLayout> derived = c.layout_from_lineage(avail_w, avail_h);
    if (!derived) return std::nullopt;
    auto computed = std::make_shared<const ContainerLayout>(std::move(*derived));
    c.layout_cache->store_shared(computed);
    return Size{computed->outer_width, computed->outer_height};
}

// The size from a full layout, stored.
[[gnu::noinline]] Size wrap_laid_out(const ContainerFlowable& c, Pt avail_w, Pt avail_h) {
    auto computed = std::make_shared<const ContainerLayout>(c.layout(avail_w, avail_h, true));
    c.layout_cache->store_shared(computed);
    return Size{computed->outer_width, computed->outer_height};
}

}  // namespace

Size ContainerFlowable::wrap(Pt avail_w, Pt avail_h) const {
    // Taken at once: a request for a measure cut short is for this wrap alone, not for a later one.
    const std::optional<std::optional<Pt>> bounded = take_bounded_request(*this);
    const auto [known, hit] = layout_cache->find_or_latest_same(layout_key(avail_w), layout_key(avail_h));
    if (hit) return Size{known->outer_width, known->outer_height};
    // A wrap at a new height needs only the size: when the children get the same room it comes from the last
    // layout without copying its per-child records (pagination asks a long box at two heights on every page).
    // A draw or split at this height makes the full record. Where the layout at this height would be the entry
    // itself the cache notes it, so the next wrap or draw here answers at once.
    if (known) {
        if (const std::optional<RelayoutCheck> check = relayout_check(*this, *known, avail_w, avail_h)) {
            if (check->keeps) layout_cache->note_same_height(known.get(), layout_key(avail_h));
            return check->size;
        }
    }
    if (const std::optional<Size> size = wrap_from_lineage(*this, avail_w, avail_h)) return *size;
    if (bounded) {
        if (const std::optional<Size> size = wrap_bounded(avail_w, avail_h, *bounded)) return *size;
    }
    return wrap_laid_out(*this, avail_w, avail_h);
}

OptionalMargins ContainerFlowable::margins(Pt containing_w) const {
    auto side = [&](const CssLength& length) -> OptionalPt {
        if (length.is<CssLength::Auto>()) return std::nullopt;
        return core::resolve_length(length, containing_w, font_size, root_font_size);
    };
    return Margins{side(margin[0]), side(margin[1]), side(margin[2]), side(margin[3])};
}

Pt ContainerFlowable::horizontal_extras(Pt containing_w) const {
    auto r = [&](const CssLength& length) {
        return core::resolve_length(length, containing_w, font_size, root_font_size);
    };
    const ResolvedBox box = resolve_box(containing_w);
    return r(margin[1]) + r(margin[3]) + box.border[1] + box.border[3] + box.padding[1] + box.padding[3];
}

bool ContainerFlowable::has_auto_height() const { return is_auto_like(height); }

bool ContainerFlowable::has_percent_height() const {
    if (height.is<CssLength::Percent>()) return true;
    if (const auto* calc = height.get_if<CssLength::Calc>()) return !(calc->value.percent == 0.0f);
    return false;
}

OptionalPt ContainerFlowable::first_line_extent(Pt avail_w) const {
    if (children.size() != 1) return std::nullopt;
    if (!is_auto_like(height) || !is_auto_like(min_height) || !is_auto_like(max_height)) return std::nullopt;
    const CssLength zero = CssLength::absolute(Pt{});
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(margin[i] == zero) || !(border_width[i] == zero) || !(padding[i] == zero)) return std::nullopt;
    }
    if (background_color || cold().background_paint || !cold().background_layers.images.empty() ||
        cold().first_box_shadow || !cold().box_shadows.empty()) {
        return std::nullopt;
    }
    return children.front()->first_line_extent(resolve_box(avail_w).content_width);
}

OptionalPtPair ContainerFlowable::box_extents(Pt containing_w) const {
    const ResolvedBox box = resolve_box(containing_w);
    return PtPair{box.margin[0], box.margin[2]};
}

// first_baseline and last_baseline: container_baselines.cpp.

OptionalPt ContainerFlowable::last_line_baseline() const {
    OptionalPt last;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow() || child->is_running_element_marker()) continue;
        last = child->last_line_baseline();
        if (!last) return std::nullopt;
    }
    return last;
}

OptionalPt ContainerFlowable::max_unbreakable_width(Pt containing_w) const {
    OptionalPt best;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow()) continue;
        if (OptionalPt w = child->max_unbreakable_width(containing_w); w && (!best || *best < *w)) best = w;
    }
    return best;
}

bool ContainerFlowable::contains_out_of_flow() const {
    for (const FlowablePtr& child : children) {
        if (child->contains_out_of_flow()) return true;
    }
    return false;
}

bool ContainerFlowable::contains_replaced() const {
    for (const FlowablePtr& child : children) {
        if (child->contains_replaced()) return true;
    }
    return false;
}

bool ContainerFlowable::has_text_decoration() const {
    for (const FlowablePtr& child : children) {
        if (child->has_text_decoration()) return true;
    }
    return false;
}

bool ContainerFlowable::is_caption() const { return structure_role && *structure_role == "Caption"; }

namespace {

ContainerChildBreaks child_breaks_of(const ChildList& children) {
    ContainerChildBreaks out;
    // Searched from both ends: pagination asks a long box on every page.
    const Flowable* first = nullptr;
    const Flowable* last = nullptr;
    for (const FlowablePtr& child : children) {
        if (child->is_out_of_flow()) continue;
        first = child.get();
        break;
    }
    if (first == nullptr) return out;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->is_out_of_flow()) continue;
        last = it->get();
        break;
    }
    out.any_in_flow = true;
    const BreakProperties first_bp = first->break_properties();
    out.page = first_bp.page;
    out.page_name = first_bp.page_name;
    out.break_before = first_bp.break_before;
    // A lone child is asked once, so a chain of single children costs one pass down it.
    out.break_after = last == first ? first_bp.break_after : last->break_properties().break_after;
    // A container child's record already holds its forced break after (as Page), and so does a metadata
    // wrapper's around one (it passes both questions on), so only other kinds are asked; asking containers
    // again would walk their last-child chain once per level.
    if (out.break_after == BreakCode::Auto && !is_wrapped_container(*last) && last->forces_break_after()) {
        out.break_after = BreakCode::Page;
    }
    return out;
}

}  // namespace

BreakProperties ContainerFlowable::break_properties() const {
    BreakProperties out = own_break_properties;
    if (children.empty()) return out;
    std::optional<ContainerChildBreaks> from_children;
    if (children.size() == 1 && kind_cast<CssLineBoxFlowable>(children.front().get()) != nullptr) {
        // A lone line box (the one child of every plain paragraph's box) answers in two calls: asking it skips
        // the cache's lock and copies, and the cache a measured box gave back is not made again for this.
        from_children = child_breaks_of(children);
    } else {
        // A box without children (also one a moving split emptied) keeps nothing in the cache it may share.
        from_children = layout_cache->find_child_breaks();
        if (!from_children) {
            from_children = child_breaks_of(children);
            layout_cache->store_child_breaks(*from_children);
        }
    }
    if (!from_children->any_in_flow) return out;
    if (!out.page) {
        out.page = from_children->page;
        out.page_name = from_children->page_name;
    }
    if (out.break_before == BreakCode::Auto) out.break_before = from_children->break_before;
    if (out.break_after == BreakCode::Auto) out.break_after = from_children->break_after;
    return out;
}

namespace {

// Whether the box's cached child breaks say it holds no in-flow child (a cache not made yet is not made for
// the question: most boxes asked hold an in-flow child).
template <typename Handle>
bool known_without_in_flow(const Handle& cache) {
    const auto* made = cache.made();
    if (made == nullptr) return false;
    const std::optional<ContainerChildBreaks> breaks = made->find_child_breaks();
    return breaks && !breaks->any_in_flow;
}

}  // namespace

const Flowable* ContainerFlowable::first_in_flow_child() const {
    if (children.empty() || known_without_in_flow(layout_cache)) return nullptr;
    for (const FlowablePtr& child : children) {
        if (!child->is_out_of_flow()) return child.get();
    }
    return nullptr;
}

const Flowable* ContainerFlowable::last_in_flow_child() const {
    if (children.empty() || known_without_in_flow(layout_cache)) return nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->is_out_of_flow()) return it->get();
    }
    return nullptr;
}

bool ContainerFlowable::forces_break_after() const {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->is_out_of_flow()) return (*it)->forces_break_after();
    }
    return false;
}

// ---- Split helpers ----

std::optional<Pt> definite_length_for_split(const ContainerFlowable& container, const CssLength& length,
                                            Pt avail_h) {
    if (is_auto_like(length)) return std::nullopt;
    const bool indefinite = is_indefinite_height(avail_h);
    if (length.is<CssLength::Percent>() && indefinite) return std::nullopt;
    if (const auto* calc = length.get_if<CssLength::Calc>(); calc && indefinite && !(calc->value.percent == 0.0f)) {
        return std::nullopt;
    }
    return pt_max(Pt{}, core::resolve_length(length, avail_h, container.font_size, container.root_font_size));
}

BreakCode forced_break_page_side(BreakCode code) {
    switch (code) {
        case BreakCode::Left:
        case BreakCode::Right:
        case BreakCode::Recto:
        case BreakCode::Verso:
            return code;
        default:
            return BreakCode::Page;
    }
}

FragmentGeometry build_fragment_geometry(const ContainerFlowable& container, Pt avail_w, Pt avail_h,
                                         const std::array<Pt, 4>& borders, const std::array<Pt, 4>& paddings) {
    const ContainerLayout laid_out = container.layout_cached(avail_w, avail_h);
    return FragmentGeometry{container.cold().border_radius, Pt{}, laid_out.border_box_height, borders, paddings};
}

}  // namespace quirewell::flowable
