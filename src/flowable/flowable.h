#pragma once

// Flowable: the interface of every layout object. A flowable is measured with wrap (or one of its variants),
// then split, placed or drawn; queries may come at any time and in any order. Every operation takes the
// flowable read-only: an operation that derives a changed flowable returns a new owned one, and a split leaves
// the flowable it was asked untouched. Flowables are never shared between owners; a second copy is made with
// clone_box, deep for owned children, while data a kind holds by reference count stays shared.
//
// The operations, their order, arguments, results and shared defaults come from the table in flowable_table.h.
// A kind overrides only what it needs; callers rely on the defaults (an absent intrinsic width means the kind
// has no value of its own, an absent split that the flowable cannot be split). A flowable draws with its
// top-left corner at the (x, y) it is given, y growing downward; baselines are distances measured downward from
// the top edge of the flowable that reports them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/canvas.h"
#include "core/geometry.h"
#include "core/pt.h"
#include "core/text_style.h"
#include "flowable/flowable_table.h"
#include "flowable/shared_value.h"

namespace quirewell::flowable {

using core::Canvas;
using core::Color;
using core::Pt;
using core::Rect;
using core::Size;

class Flowable;

// An available height that stands for no height limit when a flowable measures a child.
inline constexpr Pt kUnboundedHeight = Pt::from_int(1'000'000'000);

// ---- Break properties ----

// The CSS break values as they travel in BreakProperties.
enum class BreakCode : std::uint8_t {
    Auto = 0,  // also unset and initial
    Avoid = 1,
    Always = 2,
    All = 3,
    AvoidPage = 4,
    Page = 5,
    Left = 6,
    Right = 7,
    Recto = 8,
    Verso = 9,
    AvoidColumn = 10,
    Column = 11,
    AvoidRegion = 12,
    Region = 13,
};

// True for the codes that force a page break: always, all, page, left, right, recto and verso. avoid-page does
// not; column forces only a column break, which multi-column layout tests for itself.
constexpr bool is_forced_break(BreakCode code) {
    switch (code) {
        case BreakCode::Always:
        case BreakCode::All:
        case BreakCode::Page:
        case BreakCode::Left:
        case BreakCode::Right:
        case BreakCode::Recto:
        case BreakCode::Verso:
            return true;
        default:
            return false;
    }
}

// The fragmentation record of a flowable. A value-initialised record is the default one: no named page,
// orphans 2, widows 2, every break auto.
struct BreakProperties {
    // The named page of the box as a key that is only ever compared for equality; absent when it names none.
    std::optional<std::uint64_t> page;
    core::SharedText page_name;  // the name text of `page` (empty when absent): equal pages have equal keys and names
    std::uint32_t orphans = 2;  // lines left at least at the bottom of a fragment
    std::uint32_t widows = 2;   // lines carried at least to the top of the next fragment
    BreakCode break_inside = BreakCode::Auto;
    BreakCode break_before = BreakCode::Auto;
    BreakCode break_after = BreakCode::Auto;
    friend bool operator==(const BreakProperties&, const BreakProperties&) = default;
};

// Fragmentation settings in the room of one pointer (the default record, orphans and widows 2, for none): the
// paragraphs and boxes of one style share one record.
const BreakProperties& default_break_properties();
using SharedBreakProperties = SharedValue<BreakProperties, &default_break_properties>;

// Whether two boxes name the same page: both name none, or both the same key and the same name text.
inline bool same_named_page(const BreakProperties& a, const BreakProperties& b) {
    return a.page == b.page && (!a.page || a.page_name == b.page_name);
}

// ---- An owned child with deep copies ----

// One owned flowable that copies itself with clone_box, so records holding children (a list item's marker, a
// footnote's body) get deep copies from their default copy operations. Never null once built by a kind.
class FlowableBox {
public:
    FlowableBox() = default;
    // Takes over an owned flowable of any kind (implicit: an owned flowable is a box).
    template <typename Kind>
    FlowableBox(std::unique_ptr<Kind> flowable) : flowable_(std::move(flowable)) {}  // NOLINT
    FlowableBox(const FlowableBox& other);
    FlowableBox& operator=(const FlowableBox& other);
    FlowableBox(FlowableBox&& other) noexcept;
    FlowableBox& operator=(FlowableBox&& other) noexcept;
    ~FlowableBox();

    const Flowable& operator*() const { return *flowable_; }
    const Flowable* operator->() const { return flowable_.get(); }
    const Flowable* get() const { return flowable_.get(); }
    explicit operator bool() const { return flowable_ != nullptr; }
    // Hands the flowable to the caller; the box is empty afterwards.
    std::unique_ptr<Flowable> release() && { return std::move(flowable_); }

private:
    std::unique_ptr<Flowable> flowable_;
};

// One owned flowable shared by the copies of the record holding it (a flex item): nothing changes a flowable
// through its box, so a copy costs a reference instead of a copy of everything inside (items nested in items
// would otherwise copy their whole depth at every level). Taking the flowable out (release) moves it when this
// box is its only holder and gives a deep copy otherwise. Costs one allocation more than FlowableBox, so records
// made by the hundred thousand (paragraph wrappers) keep FlowableBox.
class SharedFlowableBox {
public:
    SharedFlowableBox() = default;
    template <typename Kind>
    SharedFlowableBox(std::unique_ptr<Kind> flowable)  // NOLINT: an owned flowable is a box
        : holder_(flowable ? std::make_shared<Holder>(Holder{std::move(flowable)}) : nullptr) {}
    SharedFlowableBox(FlowableBox box) : SharedFlowableBox(std::move(box).release()) {}  // NOLINT

    const Flowable& operator*() const { return *holder_->flowable; }
    const Flowable* operator->() const { return holder_->flowable.get(); }
    const Flowable* get() const { return holder_ ? holder_->flowable.get() : nullptr; }
    explicit operator bool() const { return holder_ && holder_->flowable; }
    // Hands the flowable to the caller; the box is empty afterwards.
    std::unique_ptr<Flowable> release() &&;

private:
    struct Holder {
        std::unique_ptr<Flowable> flowable;
    };
    std::shared_ptr<Holder> holder_;
};

// ---- Footnote records ----

enum class FootnoteDisplay : std::uint8_t { Block = 0, Inline = 1, Compact = 2 };
enum class FootnotePolicy : std::uint8_t { Auto = 0, Line = 1, Block = 2 };

// One footnote: the footnote area's settings (copied into every record; pagination reads them from the first
// record of a page) and the footnote's own body, display and policy. Copies are deep: the body is copied
// through its clone_box.
struct FootnoteEntry {
    std::optional<Pt> area_max_height;  // never negative; cleared on records deferred to a later page
    Pt separator_thickness;             // counted in the area's height only when separator_visible
    Pt area_spacing;                    // counted once in the area's height
    Color separator_color;              // black when the settings give none
    bool separator_visible = false;
    std::uint8_t separator_line = 0;    // 0 solid, 1 dotted, 2 dashed, 3 double
    FlowableBox body;
    FootnoteDisplay display = FootnoteDisplay::Block;
    FootnotePolicy policy = FootnotePolicy::Auto;
};

// ---- The records that pass through the operations ----

using FlowablePtr = std::unique_ptr<Flowable>;  // null only where an operation's result is "absent"
using OptionalPt = std::optional<Pt>;
using PtPair = std::pair<Pt, Pt>;
using OptionalPtPair = std::optional<PtPair>;
using FootnoteList = std::vector<FootnoteEntry>;
using MetaAttributes = std::vector<std::pair<std::string, std::string>>;  // outer values replace inner ones

// The two parts of a split: what fits, and the remainder.
struct SplitParts {
    FlowablePtr fits;
    FlowablePtr rest;
};
using SplitResult = std::optional<SplitParts>;  // absent: cannot split

// A split inside a grid row; the flag tells whether the row may be split there (true for kinds that split with
// their ordinary split).
struct GridRowSplit {
    FlowablePtr fits;
    FlowablePtr rest;
    bool flag = true;
};
using GridRowSplitResult = std::optional<GridRowSplit>;

// The four resolved margins; an absent side is auto.
struct Margins {
    OptionalPt top;
    OptionalPt right;
    OptionalPt bottom;
    OptionalPt left;
    friend bool operator==(const Margins&, const Margins&) = default;
};
using OptionalMargins = std::optional<Margins>;

// Side code (set by the float kind) and the floated box's wrapped size.
struct FloatPlacement {
    std::uint8_t side = 0;
    Size size;
    // The float's own clear code (0 left, 1 right, 2 both, 255 none): it starts below the earlier floats it clears.
    std::uint8_t clear = 255;
    friend bool operator==(const FloatPlacement&, const FloatPlacement&) = default;
};
using OptionalFloatPlacement = std::optional<FloatPlacement>;

// The clear code that means no clearance.
inline constexpr std::uint8_t kNoClearance = 255;

// A copy without its bottom-anchored absolute boxes, and those boxes.
struct BottomAnchoredExtraction {
    FlowablePtr flowable;
    std::vector<FlowablePtr> anchored;
};

// ---- The interface ----

// The 83 operations are declared from the table, in its order. Operations without a shared default (clone_box,
// extract_bottom_anchored, with_length_override, the derived copies, without_text_decoration and type_name) are
// pure; FlowableKind (flowable_kind.h) gives every kind their plain-copy forms.
class Flowable {
public:
    virtual ~Flowable() = default;

#define QW_FLOWABLE_PURE_EACH = 0
#define QW_FLOWABLE_PURE_NONE
#define QW_FLOWABLE_PURE_PLACED
#define QW_FLOWABLE_PURE_CLAMP_WIDTH
#define QW_FLOWABLE_PURE_CLAMP_HEIGHT
#define QW_FLOWABLE_PURE_CLEAR_NONE
#define QW_FLOWABLE_PURE_ONE
#define QW_FLOWABLE_DECLARE(number, name, Result, Parameters, Default) \
    virtual Result name Parameters const QW_FLOWABLE_PURE_##Default;
    QW_FLOWABLE_OPERATIONS(QW_FLOWABLE_DECLARE)
#undef QW_FLOWABLE_DECLARE
#undef QW_FLOWABLE_PURE_EACH
#undef QW_FLOWABLE_PURE_NONE
#undef QW_FLOWABLE_PURE_PLACED
#undef QW_FLOWABLE_PURE_CLAMP_WIDTH
#undef QW_FLOWABLE_PURE_CLAMP_HEIGHT
#undef QW_FLOWABLE_PURE_CLEAR_NONE
#undef QW_FLOWABLE_PURE_ONE

protected:
    Flowable() = default;
    Flowable(const Flowable&) = default;
    Flowable& operator=(const Flowable&) = default;
};

inline constexpr std::size_t kFlowableOperationCount = 83;

}  // namespace quirewell::flowable
