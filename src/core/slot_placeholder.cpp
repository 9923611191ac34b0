/*
 * Finds slots in one left-to-right pass: the text between each pair of braces is trimmed, then
 * kept only if its length and bytes pass.
 */
#include "core/slot_placeholder.h"

#include "core/text.h"

namespace quirewell::core {

namespace {

bool is_name_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

std::vector<SlotPlaceholder> find_slot_placeholders(std::string_view text) {
    std::vector<SlotPlaceholder> found;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        // In "{{ id }}" open is 0 and close is 6, so the four bytes " id " are trimmed to "id".
        const std::string_view name = trim_unicode_white_space(text.substr(open + 2, close - open - 2));
        // Moved on before the tests, since a rejected candidate continues the loop and would
        // otherwise be found again without end.
        pos = close + 2;
        if (name.empty() || name.size() > kMaxSlotNameBytes) continue;
        bool ok = true;
        for (const char c : name) ok = ok && is_name_byte(c);
        if (ok) found.push_back(SlotPlaceholder{open, close + 2, name});
    }
    return found;
}

}  // namespace quirewell::core
