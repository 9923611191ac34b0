#pragma once

// StructureRole: the structure role of a block box or a paragraph ("P", "H1", "LI", "Caption", ...) or none, in the
// room of one pointer. Boxes and paragraphs of one role share one record of its text (SharedValue), so a long run
// of paragraphs holds no text of its own for it. None is the empty text: no element is given an empty role.

#include <memory>
#include <string>
#include <string_view>

#include "flowable/shared_value.h"

namespace quirewell::flowable {

// The text "" that stands for no structure role: one for the process.
inline const std::string& no_structure_role() {
    static const std::string none;
    return none;
}

class StructureRole {
public:
    StructureRole() = default;
    // The role `text`; null and "" give none.
    StructureRole(const std::shared_ptr<const std::string>& text)  // NOLINT(google-explicit-constructor)
        : value_(text ? Text(*text) : Text()) {}
    explicit StructureRole(std::string_view text) : value_(std::string(text)) {}
    explicit operator bool() const { return !value_.get().empty(); }
    // The role's text ("" for none); borrowed from the shared record, which lives as long as any holder.
    const std::string& operator*() const { return value_.get(); }
    const std::string* operator->() const { return &value_.get(); }
    void reset() { value_ = Text(); }
    friend bool operator==(const StructureRole&, const StructureRole&) = default;

private:
    using Text = SharedValue<std::string, &no_structure_role>;
    Text value_;
};

// The role `text`: the roles story building gives boxes and paragraphs (P, Span, H1-H6, L, LI, LBody, Lbl, TR, TD,
// Caption, BlockQuote, Code) are records made once for the process and shared by every holder; any other is a
// record of its own (or one of the last few this thread made, see SharedValue).
StructureRole common_structure_role(std::string_view text);

}  // namespace quirewell::flowable
