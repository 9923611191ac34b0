#include "paginate/running_content.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quirewell::paginate {

namespace {

// The four policy values of one name on one page from the value carried in and the page's occurrences; the
// carried value becomes the page's last occurrence.
template <typename Value>
std::array<std::optional<Value>, kRunningPositionCount> policy_values(std::optional<Value>& carried,
                                                                      const std::vector<Value>* occurrences) {
    std::array<std::optional<Value>, kRunningPositionCount> out;
    const bool here = occurrences != nullptr && !occurrences->empty();
    out[0] = carried ? carried : here ? std::optional<Value>(occurrences->front()) : std::nullopt;
    out[1] = here ? std::optional<Value>(occurrences->front()) : carried;
    out[2] = here ? std::optional<Value>(occurrences->back()) : carried;
    if (!here) out[3] = carried;
    if (here) carried = occurrences->back();
    return out;
}

// Fills `target` for every name carried in or met on the page (each once).
template <typename Value>
void resolve_page(std::map<std::string, std::array<std::optional<Value>, kRunningPositionCount>>& target,
                  std::unordered_map<std::string, std::optional<Value>>& carried,
                  std::unordered_map<std::string, std::vector<Value>>& occurrences) {
    for (auto& [name, list] : occurrences) {
        target.emplace(name, policy_values(carried[name], &list));
    }
    for (auto& [name, value] : carried) {
        if (target.count(name) != 0) continue;
        target.emplace(name, policy_values<Value>(value, nullptr));
    }
}

}  // namespace

std::vector<PageRunningContent> collect_running_elements_and_strings(const std::vector<core::Page>& pages) {
    std::unordered_map<std::string_view, std::pair<core::Pt, core::Pt>> forms;
    for (const core::Page& page : pages) {
        for (const core::DrawCommand& command : page.commands) {
            if (const auto* form = command.get_if<core::cmd::DefineForm>()) {
                forms.try_emplace(form->resource_id, form->width, form->height);
            } else if (const auto* isolated = command.get_if<core::cmd::DefineIsolatedForm>()) {
                forms.try_emplace(isolated->resource_id, isolated->width, isolated->height);
            }
        }
    }
    std::unordered_map<std::string, std::optional<RunningElementValue>> carried_elements;
    std::unordered_map<std::string, std::optional<std::string>> carried_strings;
    std::vector<PageRunningContent> out;
    out.reserve(pages.size());
    std::unordered_map<std::string, std::vector<RunningElementValue>> elements;
    std::unordered_map<std::string, std::vector<std::string>> strings;
    for (const core::Page& page : pages) {
        elements.clear();
        strings.clear();
        for (const core::DrawCommand& command : page.commands) {
            const auto* meta = command.get_if<core::cmd::Meta>();
            if (meta == nullptr) continue;
            const std::string_view key = meta->key;
            if (key.starts_with(core::kRunningElementMarkerPrefix)) {
                const auto form = forms.find(meta->value);
                if (form == forms.end()) continue;
                elements[std::string(key.substr(core::kRunningElementMarkerPrefix.size()))].push_back(
                    RunningElementValue{form->second.first, form->second.second, meta->value});
            } else if (key.starts_with(core::kNamedStringMarkerPrefix)) {
                strings[std::string(key.substr(core::kNamedStringMarkerPrefix.size()))].push_back(meta->value);
            }
        }
        PageRunningContent content;
        resolve_page(content.running_elements, carried_elements, elements);
        resolve_page(content.named_strings, carried_strings, strings);
        out.push_back(std::move(content));
    }
    return out;
}

}  // namespace quirewell::paginate
