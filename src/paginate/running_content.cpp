#include "paginate/running_content.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/continued_pairs.h"
#include "core/meta_keys.h"

namespace quirewell::paginate {

namespace {

// The values of one name met on one page, in order, and whether the first came before any content was drawn.
template <typename Value>
struct Occurrences {
    std::vector<Value> values;
    bool first_at_top = false;
};

// Commands that put content on the page: text, images and forms. Boxes and rules drawn around content (the page
// background, an empty container's box) do not make an assignment stop being the first thing on the page.
bool draws_content(const core::DrawCommand& command) {
    return command.is<core::cmd::DrawString>() || command.is<core::cmd::DrawStringTransformed>() ||
           command.is<core::cmd::DrawGlyphRun>() || command.is<core::cmd::DrawSyntheticBoldGlyphRun>() ||
           command.is<core::cmd::DrawImage>() || command.is<core::cmd::DrawForm>() ||
           command.is<core::cmd::DrawFilteredForm>() || command.is<core::cmd::DrawMaskedForm>();
}

// The four policy values of one name on one page from the value carried in and the page's occurrences; the
// carried value becomes the page's last occurrence.
template <typename Value>
std::array<std::optional<Value>, kRunningPositionCount> policy_values(std::optional<Value>& carried,
                                                                      const Occurrences<Value>* occurrences) {
    std::array<std::optional<Value>, kRunningPositionCount> out;
    const bool here = occurrences != nullptr && !occurrences->values.empty();
    const bool at_top = here && occurrences->first_at_top;
    out[0] = carried && !at_top ? carried : here ? std::optional<Value>(occurrences->values.front()) : std::nullopt;
    out[1] = here ? std::optional<Value>(occurrences->values.front()) : carried;
    out[2] = here ? std::optional<Value>(occurrences->values.back()) : carried;
    if (!here) out[3] = carried;
    if (here) carried = occurrences->values.back();
    return out;
}

// Fills `target` for every name carried in or met on the page (each once).
template <typename Value>
void resolve_page(std::map<std::string, std::array<std::optional<Value>, kRunningPositionCount>>& target,
                  std::unordered_map<std::string, std::optional<Value>>& carried,
                  std::unordered_map<std::string, Occurrences<Value>>& occurrences) {
    for (auto& [name, list] : occurrences) {
        target.emplace(name, policy_values(carried[name], &list));
    }
    for (auto& [name, value] : carried) {
        if (target.count(name) != 0) continue;
        target.emplace(name, policy_values<Value>(value, nullptr));
    }
}

// The same for a page that shows only `shown` (sorted): every name met on the page still moves its carried value
// on, but only shown names get an entry, so the page does not visit every name carried in.
template <typename Value>
void resolve_page_shown(std::map<std::string, std::array<std::optional<Value>, kRunningPositionCount>>& target,
                        std::unordered_map<std::string, std::optional<Value>>& carried,
                        std::unordered_map<std::string, Occurrences<Value>>& occurrences,
                        const std::vector<std::string>& shown) {
    for (auto& [name, list] : occurrences) {
        auto values = policy_values(carried[name], &list);
        if (std::binary_search(shown.begin(), shown.end(), name)) target.emplace(name, std::move(values));
    }
    for (const std::string& name : shown) {
        if (occurrences.count(name) != 0) continue;
        const auto found = carried.find(name);
        if (found != carried.end()) target.emplace(name, policy_values<Value>(found->second, nullptr));
    }
}

}  // namespace

std::vector<PageRunningContent> collect_running_elements_and_strings(const std::vector<core::Page>& pages,
                                                                     const std::set<std::string>* wanted,
                                                                     const ShownNamesByTemplate* shown) {
    // No margin box shows a running element or a named string: every page's content is empty, and reading each
    // kept page's commands twice would only find that out.
    if (wanted != nullptr && wanted->empty()) return std::vector<PageRunningContent>(pages.size());
    // Keys are copies: a packed page's commands are decoded one at a time and do not outlive the visit. Pages are
    // walked in place, never unpacked whole (one page of deep content holds a great many commands).
    std::unordered_map<std::string, std::pair<core::Pt, core::Pt>> forms;
    for (const core::Page& page : pages) {
        core::for_each_page_command(page, [&](const core::DrawCommand& command) {
            if (const auto* form = command.get_if<core::cmd::DefineForm>()) {
                forms.try_emplace(form->resource_id, form->width, form->height);
            } else if (const auto* isolated = command.get_if<core::cmd::DefineIsolatedForm>()) {
                forms.try_emplace(isolated->resource_id, isolated->width, isolated->height);
            }
        });
    }
    std::unordered_map<std::string, std::optional<RunningElementValue>> carried_elements;
    std::unordered_map<std::string, std::optional<std::string>> carried_strings;
    std::vector<PageRunningContent> out;
    out.reserve(pages.size());
    std::unordered_map<std::string, Occurrences<RunningElementValue>> elements;
    std::unordered_map<std::string, Occurrences<std::string>> strings;
    // Appends a value; the first of a page notes whether it came before the page's content.
    auto add = [](auto& occurrences, auto value, bool at_top) {
        if (occurrences.values.empty()) occurrences.first_at_top = at_top;
        occurrences.values.push_back(std::move(value));
    };
    // The open wrapper scopes of a page, each noting whether it is a later fragment of a split element. One that
    // closes after the page opened is the rest of a box carried over from the page before, drawn ahead of
    // whatever the page assigns next; one still open around an assignment is an ancestor of it (the body's
    // rest), no content before it.
    std::vector<bool> scopes;
    for (const core::Page& page : pages) {
        elements.clear();
        strings.clear();
        scopes.clear();
        bool opened = false;  // the page's opening commands (background, template marker) are behind us
        bool drawn = false;   // content was drawn after the opening
        bool continued = false;  // inside the pairs of a later fragment of a split element
        // The page's first template marker, copied: a packed page's commands do not outlive their visit.
        std::optional<std::string> template_name;
        core::for_each_page_command(page, [&](const core::DrawCommand& command) {
            if (const auto* element = core::page_fact_if<core::fact::RunningElement>(command)) {
                if (wanted != nullptr && wanted->count(element->name) == 0) return;
                const auto form = forms.find(element->form);
                if (form == forms.end()) return;
                add(elements[element->name],
                    RunningElementValue{form->second.first, form->second.second, element->form}, !drawn);
                return;
            }
            if (const auto* named = core::page_fact_if<core::fact::NamedString>(command)) {
                // A split element assigned its strings where it began; its later fragments assign nothing.
                if (continued) return;
                if (wanted != nullptr && wanted->count(named->name) == 0) return;
                add(strings[named->name], named->value, !drawn);
                return;
            }
            const auto* meta = command.get_if<core::cmd::Meta>();
            if (meta == nullptr) {
                drawn = drawn || (opened && draws_content(command));
                return;
            }
            if (meta->key == core::kPageTemplateMarker) {
                opened = true;
                if (shown != nullptr && !template_name) template_name = meta->value;
            }
            if (meta->key == core::kDiagScopeBeginMarker) {
                scopes.push_back(false);
            } else if (meta->key == core::kDiagScopeEndMarker) {
                if (scopes.empty()) return;
                drawn = drawn || (opened && scopes.back());
                scopes.pop_back();
            } else if (meta->key == core::kContinuedPairsMarker) {
                continued = meta->text() == core::kContinuedPairsBegin;
                if (continued && !scopes.empty()) scopes.back() = true;
            }
        });
        PageRunningContent content;
        const auto listed = template_name ? shown->find(*template_name) : ShownNamesByTemplate::const_iterator{};
        if (template_name && listed != shown->end()) {
            static const std::vector<std::string> kNone;
            const std::vector<std::string>& names = listed->second != nullptr ? *listed->second : kNone;
            resolve_page_shown(content.running_elements, carried_elements, elements, names);
            resolve_page_shown(content.named_strings, carried_strings, strings, names);
        } else {
            resolve_page(content.running_elements, carried_elements, elements);
            resolve_page(content.named_strings, carried_strings, strings);
        }
        out.push_back(std::move(content));
    }
    return out;
}

}  // namespace quirewell::paginate
