/*
 * Each call of next walks on from a saved position, asks carries_bound_slot about one command
 * after another and copies out the first that passes, so a filter makes a single pass.
 */
#include "core/bound_slot_filter.h"

#include "core/slot_placeholder.h"

namespace quirewell::core {

bool CommandsWithoutBoundSlots::carries_bound_slot(const DrawCommand& command) const {
    const std::string* text = nullptr;
    if (const auto* s = command.get_if<cmd::DrawString>()) text = &s->text;
    if (const auto* t = command.get_if<cmd::DrawStringTransformed>()) text = &t->text;
    if (text == nullptr || slots_.empty()) return false;
    for (const SlotPlaceholder& slot : find_slot_placeholders(*text)) {
        // The set is keyed by std::string, so the name is copied for the lookup.
        if (slots_.count(std::string(slot.name)) != 0) return true;
    }
    return false;
}

std::optional<DrawCommand> CommandsWithoutBoundSlots::next() {
    while (position_ < commands_.size()) {
        const DrawCommand& command = commands_[position_++];
        if (!carries_bound_slot(command)) return command;
    }
    return std::nullopt;
}

}  // namespace quirewell::core
