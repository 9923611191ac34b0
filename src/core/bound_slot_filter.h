#pragma once

// The commands of a page that carry no bound slot: a lazy filter over a command list that yields a copy of every
// command except the DrawString and DrawStringTransformed commands whose text holds a "{{slot}}" placeholder
// naming one of the given slots. The paint-program builder of compiled documents steps through it to find the
// fixed part of a page. Nothing is computed ahead of the caller; the sources are never changed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "core/draw_command.h"

namespace quirewell::core {

using SlotNameSet = std::unordered_set<std::string>;

class CommandsWithoutBoundSlots {
public:
    // Borrows both: they must outlive the filter.
    CommandsWithoutBoundSlots(std::span<const DrawCommand> commands, const SlotNameSet& slots)
        : commands_(commands), slots_(slots) {}

    // A copy of the next command that carries no bound slot, or nothing at the end.
    std::optional<DrawCommand> next();

private:
    bool carries_bound_slot(const DrawCommand& command) const;

    std::span<const DrawCommand> commands_;
    const SlotNameSet& slots_;
    std::size_t position_ = 0;
};

// A text command passes when the set is empty, when its text holds no placeholder, or when no placeholder names
// a slot of the set; every other kind of command passes.
inline CommandsWithoutBoundSlots commands_without_bound_slots(std::span<const DrawCommand> commands,
                                                              const SlotNameSet& slots) {
    return CommandsWithoutBoundSlots(commands, slots);
}

}  // namespace quirewell::core
