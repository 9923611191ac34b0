#pragma once

// The engine's face of finalize: stamping rendered pages over a template PDF and composing pages onto catalog
// templates, with finalize failures as invalid-configuration engine errors.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engine/engine_error.h"
#include "finalize/compose.h"
#include "finalize/finalize_input.h"
#include "finalize/template_bindings.h"
#include "engine/options.h"

namespace quirewell::engine {

// A finalize failure as the engine's invalid-configuration error.
EngineError from_finalize_error(finalize::FinalizeError error);

// Stamps the overlay's pages over the template's (paired by index without a page map) and writes the output
// file; the number of pages stamped.
core::Result<std::uint32_t, EngineError> finalize_stamp_pdf(
    const std::string& template_path, const std::string& overlay_path, const std::string& output_path,
    const std::optional<std::vector<std::pair<std::size_t, std::size_t>>>& page_map, float dx, float dy);

// Indexes the catalog pairs and composes the plan's pages onto their templates with the overlay's pages over them;
// the number of pages written.
core::Result<std::uint32_t, EngineError> finalize_compose_pdf(
    const std::vector<std::pair<std::string, std::string>>& catalog, const std::vector<finalize::ComposePlanItem>& plan,
    const std::string& overlay_path, const std::string& output_path, finalize::AnnotationMode mode);

// The pages' template bindings under the engine's binding option: absent without one, else one binding per page
// in page order, or the error naming the first page that cannot be bound.
core::Result<std::optional<std::vector<finalize::PageTemplateBinding>>, EngineError> bind_document_templates(
    const std::optional<TemplateBindingSpec>& spec, const core::Document& document);

}  // namespace quirewell::engine
