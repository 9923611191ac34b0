#pragma once

// Page-local bindings of compiled documents: "{{slot}}" placeholders that layout left in the text of a page's
// top-level text commands get one value per row without a new layout. At compile time each page is split into
// the commands that never change and, for every text command that carries a slot, a self-contained replay group
// that re-creates the graphics state the text had at its place (the binding plan). At render time the caller's
// columns are checked against the compiled slots, and each row's values go into the replay groups: spliced into
// content encoded once (a slot template) or substituted into copies of the commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "engine/engine_error.h"

namespace quirewell::engine {

using SlotIndex = std::unordered_map<std::string, std::uint32_t>;

struct BindingPagePlan {
    core::CommandList base_commands;    // the page without its slot text commands
    core::CommandList replay_commands;  // one replay group per slot text command, in page order
    std::uint32_t slot_occurrences = 0;
};

struct BindingCommandPlan {
    SlotIndex slot_index;  // every compiled slot name to its position in the ascending list
    std::uint32_t base_command_total = 0;    // saturating
    std::uint32_t replay_command_total = 0;  // saturating
    std::vector<BindingPagePlan> pages;
};

// The plan of `document` for the ascending, distinct, non-empty `slots`, or the message why none can be made:
// "compiled binding slots inside form XObjects are not supported", or "compiled binding slot "NAME" is not a
// page-local text command".
core::Result<BindingCommandPlan> build_binding_plan(const core::Document& document,
                                                    const std::vector<std::string>& slots);

// The caller's columns: slot name to one value per row.
using BindingColumns = std::unordered_map<std::string, std::vector<std::string>>;

// The columns in slot order (position = slot index), borrowed, with their common length.
struct AlignedColumns {
    std::vector<const std::vector<std::string>*> columns;
    std::uint32_t rows = 0;
};

// Holds the columns against the compiled slot names: `empty_message` for no slots; then a count mismatch
// (missing names in slot order, unknown names ascending), a slot without a column, a column of another length
// (all invalid configuration), and zero rows (the NoDocuments error, "no documents provided to merge").
core::Result<AlignedColumns, EngineError> check_binding_columns(const std::vector<std::string>& slots,
                                                               const BindingColumns& columns,
                                                               std::string_view empty_message);

// `text` with every placeholder whose name is a slot replaced by that slot's value at `row`; other
// placeholders stay as they are.
std::string substitute_slot_values(std::string_view text, const SlotIndex& index, const AlignedColumns& columns,
                                   std::uint32_t row);

// Copies of `commands` with the texts of DrawString and DrawStringTransformed substituted (nested form lists are
// not searched).
core::CommandList bind_page_commands(const core::CommandList& commands, const SlotIndex& index,
                                     const AlignedColumns& columns, std::uint32_t row);

// Encoded content cut at the placeholders whose trimmed name is a slot: literal byte pieces and slot references.
struct SlotTemplatePiece {
    std::string literal;     // the bytes of a literal piece (never empty); empty for a slot reference
    std::uint32_t slot = 0;  // the slot index of a slot reference
    bool is_slot = false;
};
struct SlotTemplate {
    std::vector<SlotTemplatePiece> pieces;
    std::uint32_t slot_count = 0;            // saturating
    std::uint32_t literal_byte_count = 0;    // saturating
};
SlotTemplate parse_slot_template(std::string_view content, const SlotIndex& index);

// The pieces with the row's values written as the inside of PDF literal strings (ASCII escaped; anything else
// in WinAnsi with "?" for what it lacks), into `out` (cleared first, capacity kept).
void append_bound_text_literal(const std::vector<SlotTemplatePiece>& pieces, const AlignedColumns& columns,
                               std::uint32_t row, std::string& out);

}  // namespace quirewell::engine
