/*
 * Finds one value of a page's named strings, giving null alike for an out-of-range position, an
 * unknown name and a position that holds no value.
 */
#include "paginate/named_strings.h"

namespace quirewell::paginate {

const std::string* named_string_lookup(const PageRunningContent& content, std::string_view name, std::size_t kind) {
    if (kind >= kRunningPositionCount || content.named_strings.empty()) return nullptr;
    const auto found = content.named_strings.find(std::string(name));
    if (found == content.named_strings.end()) return nullptr;
    const std::optional<std::string>& value = found->second[kind];
    return value ? &*value : nullptr;
}

}  // namespace quirewell::paginate
