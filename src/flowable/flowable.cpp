/*
 * Gives the two owning boxes their copy and hand-over rules, and defines the shared default
 * operations of Flowable. A FlowableBox clones on every copy, while SharedFlowableBox copies share
 * one holder and clone only on release. The defaults are generated by macros from the operation
 * table.
 */
#include "flowable/flowable.h"

namespace quirewell::flowable {

FlowableBox::FlowableBox(const FlowableBox& other) : flowable_(other.flowable_ ? other.flowable_->clone_box() : nullptr) {}
FlowableBox& FlowableBox::operator=(const FlowableBox& other) {
    // The clone is complete before the old flowable is destroyed, so a clone_box that throws
    // leaves this box unchanged.
    if (this != &other) flowable_ = other.flowable_ ? other.flowable_->clone_box() : nullptr;
    return *this;
}
// Defaulted here because destroying the unique_ptr needs the complete Flowable, which the header
// only declares before the box.
FlowableBox::FlowableBox(FlowableBox&& other) noexcept = default;
FlowableBox& FlowableBox::operator=(FlowableBox&& other) noexcept = default;
FlowableBox::~FlowableBox() = default;

std::unique_ptr<Flowable> SharedFlowableBox::release() && {
    // Moving the holder empties this box without changing the count: with two boxes the first
    // release sees 2 and clones, the second sees 1 and moves.
    std::shared_ptr<Holder> holder = std::move(holder_);
    if (!holder || !holder->flowable) return nullptr;
    // The only holder gives the flowable itself; a shared one stays with the other boxes.
    if (holder.use_count() == 1) return std::move(holder->flowable);
    return holder->flowable->clone_box();
}

namespace {

// The value-initialised answer of an operation: absent, false, 0, (0, 0), an empty list, the default record.
template <typename T>
T value_initialised() {
    return T{};
}
template <>
void value_initialised<void>() {}

}  // namespace

// The shared defaults, one definition per table row that has one.
#define QW_FLOWABLE_BODY_NONE(Result) return value_initialised<Result>();
// These bodies use the parameter names of the table row, so a row with this default must name x,
// y, w and h.
#define QW_FLOWABLE_BODY_PLACED(Result) return Rect{x, y, w, h};
#define QW_FLOWABLE_BODY_CLAMP_WIDTH(Result) return core::pt_max(width, Pt{});
#define QW_FLOWABLE_BODY_CLAMP_HEIGHT(Result) return core::pt_max(height, Pt{});
#define QW_FLOWABLE_BODY_CLEAR_NONE(Result) return kNoClearance;
#define QW_FLOWABLE_BODY_ONE(Result) return 1;

#define QW_FLOWABLE_DEFINE_EACH(name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_WITH(Default, name, Result, Parameters) \
    Result Flowable::name Parameters const { QW_FLOWABLE_BODY_##Default(Result) }
#define QW_FLOWABLE_DEFINE_NONE(name, Result, Parameters) QW_FLOWABLE_DEFINE_WITH(NONE, name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_PLACED(name, Result, Parameters) QW_FLOWABLE_DEFINE_WITH(PLACED, name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_CLAMP_WIDTH(name, Result, Parameters) \
    QW_FLOWABLE_DEFINE_WITH(CLAMP_WIDTH, name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_CLAMP_HEIGHT(name, Result, Parameters) \
    QW_FLOWABLE_DEFINE_WITH(CLAMP_HEIGHT, name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_CLEAR_NONE(name, Result, Parameters) \
    QW_FLOWABLE_DEFINE_WITH(CLEAR_NONE, name, Result, Parameters)
#define QW_FLOWABLE_DEFINE_ONE(name, Result, Parameters) QW_FLOWABLE_DEFINE_WITH(ONE, name, Result, Parameters)
// Default selects the macro by pasting: ONE yields a body returning 1, EACH yields nothing because
// those operations are pure.
#define QW_FLOWABLE_DEFINE(number, name, Result, Parameters, Default) \
    QW_FLOWABLE_DEFINE_##Default(name, Result, Parameters)

QW_FLOWABLE_OPERATIONS(QW_FLOWABLE_DEFINE)

}  // namespace quirewell::flowable
