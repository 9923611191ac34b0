#pragma once

// FootnoteContinuationFlowable carries the footnote records pagination deferred from a page: it is put at the
// front of the remaining story, takes no room, paints nothing, answers the footnotes question with its records
// and asks for a page break before itself (not after: the story continues on the page of the footnotes).

#include <string_view>
#include <utility>

#include "flowable/flowable_kind.h"

namespace quirewell::flowable {

class FootnoteContinuationFlowable final : public FlowableKind<FootnoteContinuationFlowable> {
public:
    static constexpr std::string_view kTypeName = "FootnoteContinuationFlowable";

    explicit FootnoteContinuationFlowable(FootnoteList entries) : entries_(std::move(entries)) {}
    const FootnoteList& entries() const { return entries_; }

    // A deep copy of the carried records, in order.
    FootnoteList footnotes() const override { return entries_; }
    // The default record with break-before page.
    BreakProperties break_properties() const override;

private:
    FootnoteList entries_;
};

}  // namespace quirewell::flowable
