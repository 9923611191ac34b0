#pragma once

// Binding each rendered page to the template it is later composed onto, from the markers layout left on the page:
// the name of its page template and the feature flags its content raised.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/result.h"
#include "finalize/finalize_input.h"

namespace quirewell::finalize {

inline constexpr std::string_view kPageTemplateMarker = "qw.page_template";

struct TemplateBindingConfig {
    std::string feature_prefix = "qw.feature.";
    std::optional<std::string> default_template_id;
    std::map<std::string, std::string, std::less<>> by_page_template;
    std::map<std::string, std::string, std::less<>> by_feature;
};

enum class TemplateBindingSource : std::uint8_t { Feature, PageTemplate, Default };

// "feature", "page_template" or "default".
std::string_view template_binding_source_name(TemplateBindingSource source);

struct PageTemplateBinding {
    std::uint32_t page_index = 0;
    std::optional<std::string> page_template_name;
    std::vector<std::string> feature_hits;  // ascending; empty unless the source is Feature
    std::string template_id;
    TemplateBindingSource source = TemplateBindingSource::Default;
    friend bool operator==(const PageTemplateBinding&, const PageTemplateBinding&) = default;
};

// Per page, the value of its first `key` marker whose value is not blank, untrimmed.
std::vector<std::optional<std::string>> collect_page_template_names(const core::Document& document,
                                                                    std::string_view key);
// Per page, the features raised by markers `prefix` + name whose value is 1, on, yes or true (trimmed, any ASCII
// case).
std::vector<std::set<std::string>> collect_page_feature_hits(const core::Document& document, std::string_view prefix);
// One binding per page: a mapped feature, else a mapped page-template name, else the default; the first page that
// none binds (or whose features name different templates) fails.
FinalizeResult<std::vector<PageTemplateBinding>> resolve_page_template_bindings(
    const TemplateBindingConfig& config, const std::vector<std::optional<std::string>>& names,
    const std::vector<std::set<std::string>>& hits);
FinalizeResult<std::vector<PageTemplateBinding>> bind_page_templates(const core::Document& document,
                                                                     const TemplateBindingConfig& config);

}  // namespace quirewell::finalize
