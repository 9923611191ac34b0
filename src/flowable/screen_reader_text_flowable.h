#pragma once

// ScreenReaderTextFlowable: text that takes no room and is not painted, but reaches the tagged structure as the
// actual text of an empty "Span". Copies share the text.

#include <string_view>

#include "core/text_style.h"
#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class ScreenReaderTextFlowable final : public FlowableKind<ScreenReaderTextFlowable> {
public:
    static constexpr std::string_view kTypeName = "screen-reader-text";

    ScreenReaderTextFlowable(core::SharedText text, BreakProperties break_properties)
        : break_properties_(break_properties), text_(std::move(text)) {}
    const core::SharedText& text() const { return text_; }

    // wrap keeps the shared default (0, 0).
    OptionalPt natural_width() const override { return Pt{}; }
    OptionalPt min_content_width(Pt containing_w) const override { return Pt{}; }
    OptionalPt max_content_width(Pt containing_w) const override { return Pt{}; }
    BreakProperties break_properties() const override { return break_properties_; }

    // Nothing when the text is only white space; otherwise BeginTagActualText {next marked-content id, "Span",
    // the whole text} and EndTag. Position and size are ignored. Every draw variant does the same.
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    QW_FLOWABLE_DRAW_VARIANTS_FROM_DRAW

private:
    BreakProperties break_properties_;
    core::SharedText text_;
};

}  // namespace quirewell::flowable
