/*
 * Turns the markers recorded on each page into two parallel lists, one optional template name and
 * one set of raised features per page, then walks both lists together to choose one template id
 * per page. bind_page_templates runs the whole chain, while the collectors and the resolver can
 * also be called apart. The collectors have no error result; failures come from the resolver, and
 * one failing page discards the bindings already made.
 */
#include "finalize/template_bindings.h"

#include "core/debug_text.h"
#include "core/text.h"

namespace quirewell::finalize {

namespace {

// Calls `visit(const core::Meta&)` with each marker of the page, in recorded order.
template <class F>
void for_each_marker(const core::Page& page, F&& visit) {
    core::for_each_page_command(page, [&](const core::DrawCommand& command) {
        if (const auto* meta = command.get_if<core::cmd::Meta>()) visit(*meta);
    });
}

// The match is exact after trimming and lowering: " Yes " raises the feature, while "0", "2", "y"
// or an empty value does not.
bool raises_feature(std::string_view value) {
    std::string word(core::trim_unicode_white_space(value));
    // Only A to Z change, so the result does not depend on the locale and multi-byte characters
    // pass through untouched.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return word == "1" || word == "on" || word == "yes" || word == "true";
}

// ["a", "b"] or {"a", "b"}: each text quoted with escapes, in the given order.
template <class Texts>
std::string text_list(const Texts& texts, char open, char close) {
    std::string out(1, open);
    bool first = true;
    for (const std::string& text : texts) {
        if (!first) out += ", ";
        first = false;
        core::append_debug_str(out, text);
    }
    out += close;
    return out;
}

}  // namespace

std::string_view template_binding_source_name(TemplateBindingSource source) {
    switch (source) {
        case TemplateBindingSource::Feature: return "feature";
        case TemplateBindingSource::PageTemplate: return "page_template";
        case TemplateBindingSource::Default: return "default";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "default";
}

std::vector<std::optional<std::string>> collect_page_template_names(const core::Document& document,
                                                                    std::string_view key) {
    std::vector<std::optional<std::string>> names;
    names.reserve(document.pages.size());
    for (const core::Page& page : document.pages) {
        std::optional<std::string> name;
        for_each_marker(page, [&](const core::cmd::Meta& meta) {
            // The walk goes on after a name is found, so this test is what makes the first usable
            // marker win: values " ", "A", "B" give "A".
            if (name || meta.key != key) return;
            std::string value = meta.text();
            // Trimming serves the blank test only. The stored name keeps its white space and is
            // later looked up with it.
            if (!core::trim_unicode_white_space(value).empty()) name = std::move(value);
        });
        // A page without a name still gets an entry, which keeps list positions equal to page
        // indexes.
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::set<std::string>> collect_page_feature_hits(const core::Document& document, std::string_view prefix) {
    std::vector<std::set<std::string>> hits;
    hits.reserve(document.pages.size());
    for (const core::Page& page : document.pages) {
        std::set<std::string> features;
        for_each_marker(page, [&](const core::cmd::Meta& meta) {
            // An empty prefix lets every key through, the whole key then being the feature name.
            if (meta.key.size() < prefix.size() || std::string_view(meta.key).substr(0, prefix.size()) != prefix) return;
            const std::string_view feature = core::trim_unicode_white_space(std::string_view(meta.key).substr(prefix.size()));
            // A marker with any other value adds nothing, and it does not withdraw a feature that
            // another marker of the page raised.
            if (feature.empty() || !raises_feature(meta.text())) return;
            features.emplace(feature);
        });
        hits.push_back(std::move(features));
    }
    return hits;
}

FinalizeResult<std::vector<PageTemplateBinding>> resolve_page_template_bindings(
    const TemplateBindingConfig& config, const std::vector<std::optional<std::string>>& names,
    const std::vector<std::set<std::string>>& hits) {
    // The loop below indexes both lists by the same i, so unequal lengths must stop here.
    if (names.size() != hits.size()) {
        return FinalizeError{"finalize binding mismatch: page_template_names=" + std::to_string(names.size()) +
                             " page_features=" + std::to_string(hits.size())};
    }
    std::vector<PageTemplateBinding> bindings;
    bindings.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Messages count pages from 1, while page_index counts from 0.
        const std::string page_number = std::to_string(i + 1);
        PageTemplateBinding binding;
        binding.page_index = std::uint32_t(i);
        // Kept whichever source wins, so a binding made by feature or default still shows the
        // page's name.
        binding.page_template_name = names[i];
        std::vector<std::string> kept;
        std::set<std::string> ids;
        for (const std::string& feature : hits[i]) {
            auto mapped = config.by_feature.find(feature);
            // Features without a mapping are ignored: they neither appear in feature_hits nor stop
            // the fallback to name or default.
            if (mapped == config.by_feature.end()) continue;
            kept.push_back(feature);
            ids.insert(mapped->second);
        }
        if (!kept.empty()) {
            // Ambiguity is judged by template, not by feature: a and b both mapped to T1 leave one
            // id and bind, while a to T1 and b to T2 fail.
            if (ids.size() > 1) {
                return FinalizeError{"ambiguous feature bindings on page " + page_number + ": features=" +
                                     text_list(kept, '[', ']') + " template_ids=" + text_list(ids, '{', '}')};
            }
            binding.feature_hits = std::move(kept);
            // Each kept feature also inserted an id, so the set holds exactly one here.
            binding.template_id = *ids.begin();
            binding.source = TemplateBindingSource::Feature;
        } else if (auto named = names[i] ? config.by_page_template.find(*names[i]) : config.by_page_template.end();
                   named != config.by_page_template.end()) {
            binding.template_id = named->second;
            binding.source = TemplateBindingSource::PageTemplate;
        } else if (config.default_template_id) {
            binding.template_id = *config.default_template_id;
            binding.source = TemplateBindingSource::Default;
        } else {
            // The error text tells a page with no name (None) from one whose name has no mapping
            // (Some("x")).
            std::string shown = "None";
            if (names[i]) {
                shown = "Some(";
                core::append_debug_str(shown, *names[i]);
                shown += ")";
            }
            return FinalizeError{"no template binding for page " + page_number + " (template_name=" + shown + ")"};
        }
        bindings.push_back(std::move(binding));
    }
    return bindings;
}

FinalizeResult<std::vector<PageTemplateBinding>> bind_page_templates(const core::Document& document,
                                                                     const TemplateBindingConfig& config) {
    // Both collectors give one entry per page of the same document, so the length check passes on
    // this path.
    return resolve_page_template_bindings(config, collect_page_template_names(document, kPageTemplateMarker),
                                          collect_page_feature_hits(document, config.feature_prefix));
}

}  // namespace quirewell::finalize
