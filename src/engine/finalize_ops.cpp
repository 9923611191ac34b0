/*
 * Adapts the engine's option and page types to the finalize functions and passes their results
 * back. Each operation converts its input where needed, makes the finalize call and returns at the
 * first failure, with the error turned into an engine error by from_finalize_error.
 */
#include "engine/finalize_ops.h"

#include "finalize/stamp.h"

namespace quirewell::engine {

EngineError from_finalize_error(finalize::FinalizeError error) {
    // Only the message is carried over, so callers cannot tell one kind of finalize failure from
    // another.
    return EngineError::invalid_configuration(std::move(error.message));
}

core::Result<std::uint32_t, EngineError> finalize_stamp_pdf(
    const std::string& template_path, const std::string& overlay_path, const std::string& output_path,
    const std::optional<std::vector<std::pair<std::size_t, std::size_t>>>& page_map, float dx, float dy) {
    // Stays absent without a page map. An empty map is different: it is passed on as a present
    // list with no pairs.
    std::optional<std::vector<finalize::PagePair>> pairs;
    if (page_map) {
        pairs.emplace();
        pairs->reserve(page_map->size());
        // Order and duplicates are kept as given; the pair (2, 0) becomes {2, 0} in 64-bit
        // numbers.
        for (const auto& [t, o] : *page_map) pairs->push_back({std::uint64_t(t), std::uint64_t(o)});
    }
    auto stamped = finalize::stamp_pdf_pages(template_path, overlay_path, output_path, pairs, dx, dy);
    if (!stamped.ok()) return from_finalize_error(std::move(stamped).error());
    return stamped.value();
}

core::Result<std::uint32_t, EngineError> finalize_compose_pdf(
    const std::vector<std::pair<std::string, std::string>>& catalog, const std::vector<finalize::ComposePlanItem>& plan,
    const std::string& overlay_path, const std::string& output_path, finalize::AnnotationMode mode) {
    auto indexed = finalize::index_template_catalog(catalog);
    // A catalog that fails to index returns here, before composing is given the output path.
    if (!indexed.ok()) return from_finalize_error(std::move(indexed).error());
    auto composed = finalize::compose_pdf_pages(indexed.value(), overlay_path, output_path, plan, mode);
    if (!composed.ok()) return from_finalize_error(std::move(composed).error());
    return composed.value();
}

core::Result<std::optional<std::vector<finalize::PageTemplateBinding>>, EngineError> bind_document_templates(
    const std::optional<TemplateBindingSpec>& spec, const core::Document& document) {
    using Bindings = std::optional<std::vector<finalize::PageTemplateBinding>>;
    // A success holding an absent list, not an error.
    if (!spec) return Bindings();
    finalize::TemplateBindingConfig config;
    config.feature_prefix = spec->feature_prefix;
    config.default_template_id = spec->default_template_id;
    // Copies the entries, so the spec is left unchanged for the next document.
    config.by_page_template.insert(spec->by_page_template.begin(), spec->by_page_template.end());
    config.by_feature.insert(spec->by_feature.begin(), spec->by_feature.end());
    auto bound = finalize::bind_page_templates(document, config);
    if (!bound.ok()) return from_finalize_error(std::move(bound).error());
    return Bindings(std::move(bound).value());
}

}  // namespace quirewell::engine
