#pragma once

// The glue every flowable kind carries, and the compile-time check that a kind provides exactly the operations
// its row of the table (flowable_table.h) lists.
//
//   class Spacer final : public FlowableKind<Spacer> {
//   public:
//       static constexpr std::string_view kTypeName = "quirewell::flowable::Spacer";
//       ... the kind's own operations ...
//   };
//   static_assert(kind_matches_table<Spacer>());   // in spacer.cpp
//
// FlowableKind<Kind> gives type_name (Kind::kTypeName), clone_box (a copy made by Kind's copy constructor, deep
// because owned children sit in FlowableBox), extract_bottom_anchored (the copy and no boxes) and the derived
// copies (the plain copy, the length argument ignored). A kind with an adjustment of its own overrides the
// derived copy in question.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "flowable/flowable.h"

namespace quirewell::flowable {

template <typename Kind>
class FlowableKind : public Flowable {
public:
    FlowablePtr clone_box() const override { return std::make_unique<Kind>(static_cast<const Kind&>(*this)); }
    std::string_view type_name() const override { return Kind::kTypeName; }
    BottomAnchoredExtraction extract_bottom_anchored() const override { return {clone_box(), {}}; }
    FlowablePtr with_length_override(Pt length) const override { return clone_box(); }
    FlowablePtr derived_copy_69() const override { return clone_box(); }
    FlowablePtr derived_copy_70() const override { return clone_box(); }
    FlowablePtr derived_copy_71() const override { return clone_box(); }
    FlowablePtr derived_copy_72() const override { return clone_box(); }
    FlowablePtr derived_copy_73(Pt length) const override { return clone_box(); }
    FlowablePtr without_text_decoration() const override { return clone_box(); }
    FlowablePtr derived_copy_76() const override { return clone_box(); }
    FlowablePtr derived_copy_77() const override { return clone_box(); }
    FlowablePtr derived_copy_78() const override { return clone_box(); }

protected:
    FlowableKind() = default;
};

// Forwarders for a kind that has no behaviour of its own in the wrap variants: wrap_item and
// wrap_item_with_extent answer with wrap (avail_w, avail_h), the extent dropped. Placed inside the class body.
#define QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP                                                                        \
    ::quirewell::flowable::Size wrap_item(::quirewell::flowable::Pt avail_w, ::quirewell::flowable::Pt avail_h)    \
        const override {                                                                                           \
        return wrap(avail_w, avail_h);                                                                             \
    }                                                                                                              \
    ::quirewell::flowable::Size wrap_item_with_extent(::quirewell::flowable::Pt avail_w,                           \
                                                      ::quirewell::flowable::Pt extent,                            \
                                                      ::quirewell::flowable::Pt avail_h) const override {          \
        return wrap(avail_w, avail_h);                                                                             \
    }

// Forwarders for a kind without stretch behaviour: draw_stretched, draw_with_stretch, draw_full_height and
// draw_in_box call draw with the same canvas, position and size; draw_with_extent_and_stretch calls it with the
// extent and the flag dropped. Placed inside the class body.
#define QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW                                                                          \
    void draw_stretched(::quirewell::flowable::Canvas& canvas, ::quirewell::flowable::Pt x,                          \
                        ::quirewell::flowable::Pt y, ::quirewell::flowable::Pt avail_w,                              \
                        ::quirewell::flowable::Pt avail_h) const override {                                          \
        draw(canvas, x, y, avail_w, avail_h);                                                                        \
    }                                                                                                                \
    void draw_with_stretch(::quirewell::flowable::Canvas& canvas, ::quirewell::flowable::Pt x,                       \
                           ::quirewell::flowable::Pt y, ::quirewell::flowable::Pt avail_w,                           \
                           ::quirewell::flowable::Pt avail_h, bool stretch) const override {                         \
        draw(canvas, x, y, avail_w, avail_h);                                                                        \
    }                                                                                                                \
    void draw_with_extent_and_stretch(::quirewell::flowable::Canvas& canvas, ::quirewell::flowable::Pt x,            \
                                      ::quirewell::flowable::Pt y, ::quirewell::flowable::Pt avail_w,                \
                                      ::quirewell::flowable::Pt extent, ::quirewell::flowable::Pt avail_h,           \
                                      bool stretch) const override {                                                 \
        draw(canvas, x, y, avail_w, avail_h);                                                                        \
    }                                                                                                                \
    void draw_full_height(::quirewell::flowable::Canvas& canvas, ::quirewell::flowable::Pt x,                        \
                          ::quirewell::flowable::Pt y, ::quirewell::flowable::Pt avail_w,                            \
                          ::quirewell::flowable::Pt avail_h) const override {                                        \
        draw(canvas, x, y, avail_w, avail_h);                                                                        \
    }                                                                                                                \
    void draw_in_box(::quirewell::flowable::Canvas& canvas, ::quirewell::flowable::Pt x,                             \
                     ::quirewell::flowable::Pt y, ::quirewell::flowable::Pt avail_w,                                 \
                     ::quirewell::flowable::Pt avail_h, ::quirewell::flowable::Pt origin) const override {           \
        draw(canvas, x, y, avail_w, avail_h);                                                                        \
    }

// Forwarders for wrappers that answer a group of queries with their child's answer to the same arguments;
// `child` is an expression for the child flowable (a FlowableBox or pointer). Placed inside the class body.
// The box queries: margins, horizontal_extras, clamp_width, clamp_height.
#define QW_FLOWABLE_FORWARD_BOX_QUERIES(child)                                                                     \
    ::quirewell::flowable::OptionalMargins margins(::quirewell::flowable::Pt containing_w) const override {        \
        return child->margins(containing_w);                                                                       \
    }                                                                                                              \
    ::quirewell::flowable::Pt horizontal_extras(::quirewell::flowable::Pt containing_w) const override {           \
        return child->horizontal_extras(containing_w);                                                             \
    }                                                                                                              \
    ::quirewell::flowable::Pt clamp_width(::quirewell::flowable::Pt width, ::quirewell::flowable::Pt containing_w) \
        const override {                                                                                           \
        return child->clamp_width(width, containing_w);                                                            \
    }                                                                                                              \
    ::quirewell::flowable::Pt clamp_height(::quirewell::flowable::Pt height, ::quirewell::flowable::Pt containing_w, \
                                           ::quirewell::flowable::Pt containing_h) const override {                \
        return child->clamp_height(height, containing_w, containing_h);                                            \
    }
// The intrinsic widths: min_content_width, max_content_width and the two contributions.
#define QW_FLOWABLE_FORWARD_INTRINSIC_WIDTHS(child)                                                                \
    ::quirewell::flowable::OptionalPt min_content_width(::quirewell::flowable::Pt containing_w) const override {   \
        return child->min_content_width(containing_w);                                                             \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt max_content_width(::quirewell::flowable::Pt containing_w) const override {   \
        return child->max_content_width(containing_w);                                                             \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt min_content_contribution(::quirewell::flowable::Pt containing_w)             \
        const override {                                                                                           \
        return child->min_content_contribution(containing_w);                                                      \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt max_content_contribution(::quirewell::flowable::Pt containing_w)             \
        const override {                                                                                           \
        return child->max_content_contribution(containing_w);                                                      \
    }
// The content heights and the first and last baselines.
#define QW_FLOWABLE_FORWARD_HEIGHTS_AND_BASELINES(child)                                                           \
    ::quirewell::flowable::OptionalPt min_content_height(::quirewell::flowable::Pt w, ::quirewell::flowable::Pt h) \
        const override {                                                                                           \
        return child->min_content_height(w, h);                                                                    \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt max_content_height(::quirewell::flowable::Pt w, ::quirewell::flowable::Pt h) \
        const override {                                                                                           \
        return child->max_content_height(w, h);                                                                    \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt first_baseline(::quirewell::flowable::Pt avail_w) const override {          \
        return child->first_baseline(avail_w);                                                                     \
    }                                                                                                              \
    ::quirewell::flowable::OptionalPt last_baseline(::quirewell::flowable::Pt avail_w) const override {           \
        return child->last_baseline(avail_w);                                                                      \
    }

// ---- Reading the table ----

// A set of operation numbers (0 to 82).
struct OperationSet {
    std::uint64_t low = 0;   // operations 0 to 63
    std::uint64_t high = 0;  // operations 64 to 82

    constexpr void add(int number) {
        if (number < 64) {
            low |= std::uint64_t(1) << number;
        } else {
            high |= std::uint64_t(1) << (number - 64);
        }
    }
    constexpr bool contains(int number) const {
        return number < 64 ? (low >> number & 1) != 0 : (high >> (number - 64) & 1) != 0;
    }
    friend constexpr bool operator==(const OperationSet&, const OperationSet&) = default;
};

// One element of a kind's row: a single operation or a closed range of them.
struct OperationRange {
    int first = 0;
    int last = 0;
    constexpr OperationRange(int number) : first(number), last(number) {}  // NOLINT: a number is a range of one
    constexpr OperationRange(int first_number, int last_number) : first(first_number), last(last_number) {}
};

struct OperationRow {
    int number = 0;
    std::string_view name;
    bool each_kind = false;  // no shared default
};

struct KindRow {
    std::string_view kind;
    std::string_view type_name;
    OperationSet operations;  // without the EACH operations
};

namespace detail {
template <std::size_t N>
constexpr OperationSet operation_set(const OperationRange (&ranges)[N]) {
    OperationSet set;
    for (const OperationRange& range : ranges) {
        for (int n = range.first; n <= range.last; ++n) set.add(n);
    }
    return set;
}
}  // namespace detail

#define QW_FLOWABLE_OPERATION_ROW(number, name, Result, Parameters, Default) \
    OperationRow{number, #name, std::string_view(#Default) == "EACH"},
inline constexpr std::array<OperationRow, kFlowableOperationCount> kOperationRows{
    {QW_FLOWABLE_OPERATIONS(QW_FLOWABLE_OPERATION_ROW)}};
#undef QW_FLOWABLE_OPERATION_ROW

#define QW_FLOWABLE_KIND_ROW(kind, type_name, ...)                                                         \
    KindRow{#kind, type_name, [] {                                                                           \
                const OperationRange ranges[] = {__VA_ARGS__};                                               \
                return detail::operation_set(ranges);                                                        \
            }()},
inline constexpr KindRow kKindRows[] = {QW_FLOWABLE_KINDS(QW_FLOWABLE_KIND_ROW)};
#undef QW_FLOWABLE_KIND_ROW

// The operations that have no shared default.
constexpr OperationSet each_kind_operations() {
    OperationSet set;
    for (const OperationRow& row : kOperationRows) {
        if (row.each_kind) set.add(row.number);
    }
    return set;
}

// The row of the kind with that type name, or null.
constexpr const KindRow* find_kind_row(std::string_view type_name) {
    for (const KindRow& row : kKindRows) {
        if (row.type_name == type_name) return &row;
    }
    return nullptr;
}

// The operations Kind answers other than with the shared default: those it (or a glue base between it and
// Flowable) declares, told apart from Flowable's own declarations by the class of the member pointer.
template <typename Kind>
constexpr OperationSet provided_operations() {
    OperationSet set;
#define QW_FLOWABLE_PROVIDED(number, name, Result, Parameters, Default) \
    if (!std::is_same_v<decltype(&Kind::name), Result (Flowable::*) Parameters const>) set.add(number);
    QW_FLOWABLE_OPERATIONS(QW_FLOWABLE_PROVIDED)
#undef QW_FLOWABLE_PROVIDED
    return set;
}

// The operations the table expects Kind to provide: its row and the EACH operations.
template <typename Kind>
constexpr OperationSet expected_operations() {
    const KindRow* row = find_kind_row(Kind::kTypeName);
    OperationSet set = each_kind_operations();
    if (row == nullptr) return set;
    set.low |= row->operations.low;
    set.high |= row->operations.high;
    return set;
}

// True when Kind has a row and provides exactly the operations the table lists for it.
template <typename Kind>
constexpr bool kind_matches_table() {
    return find_kind_row(Kind::kTypeName) != nullptr && provided_operations<Kind>() == expected_operations<Kind>();
}

}  // namespace quirewell::flowable
