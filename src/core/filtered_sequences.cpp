/*
 * Each next() resumes at the saved position and returns a copy of the first item that passes; the
 * position moves on before the test, so a rejected item is not seen again and a finished sequence
 * keeps returning nothing.
 */
#include "core/filtered_sequences.h"

#include "core/text_utils.h"

namespace quirewell::core {

std::optional<std::string> GridTokensWithoutFlowKeywords::next() {
    while (position_ < tokens_.size()) {
        const std::string& token = tokens_[position_++];
        if (!ascii_iequals(token, "auto-flow") && !ascii_iequals(token, "dense")) return token;
    }
    return std::nullopt;
}

bool CommandsWithoutBoundSlots::passes(const DrawCommand& command) const {
    if (bound_slots_.empty()) return true;
    std::string_view text;
    if (const auto* s = command.get_if<cmd::DrawString>()) {
        text = s->text;
    } else if (const auto* t = command.get_if<cmd::DrawStringTransformed>()) {
        text = t->text;
    } else {
        return true;
    }
    for (const SlotPlaceholder& placeholder : find_slot_placeholders(text)) {
        // One bound name drops the whole command, even if its other placeholders are unbound.
        if (bound_slots_.contains(std::string(placeholder.name))) return false;
    }
    return true;
}

std::optional<DrawCommand> CommandsWithoutBoundSlots::next() {
    while (position_ < commands_.size()) {
        const DrawCommand& command = commands_[position_++];
        if (passes(command)) return command;
    }
    return std::nullopt;
}

}  // namespace quirewell::core
