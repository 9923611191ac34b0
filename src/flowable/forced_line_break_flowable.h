#pragma once

// ForcedLineBreakFlowable: a forced line break (<br>) carrying the line height of its line. It takes no width,
// draws nothing, and reports its line height to inline layout through forced_break_line_height.

#include <string_view>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class ForcedLineBreakFlowable final : public FlowableKind<ForcedLineBreakFlowable> {
public:
    // The kind is made by the HTML converter, hence the name outside the flowable namespace.
    static constexpr std::string_view kTypeName = "quirewell::html::ForcedLineBreakFlowable";

    explicit ForcedLineBreakFlowable(Pt line_height) : line_height_(line_height) {}
    Pt line_height() const { return line_height_; }

    // (0, line height); the available sizes are ignored.
    Size wrap(Pt avail_w, Pt avail_h) const override { return Size{Pt{}, line_height_}; }
    QW_FLOWABLE_WRAP_VARIANTS_FROM_WRAP
    OptionalPt forced_break_line_height() const override { return line_height_; }

private:
    Pt line_height_;
};

}  // namespace quirewell::flowable
