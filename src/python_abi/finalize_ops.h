#pragma once

// The boundary side of finalize: "finalize_stamp_pdf", "finalize_compose_pdf" and "inspect_template_catalog".

#include <vector>

#include "finalize/template_bindings.h"
#include "finalize/template_catalog.h"
#include "engine/engine_state.h"
#include "python_abi/boundary.h"
#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// "finalize_stamp_pdf" (template path, overlay path, output path, page map or None, dx, dy):
// {"ok": True, "pages_written": n}.
BoundaryResult module_finalize_stamp_pdf(PyObject* args);

// "finalize_compose_pdf" (catalog pairs, plan of (template_id, template_page, overlay_page, dx, dy), overlay path,
// output path, annotation mode or None): {"ok": True, "pages_written": n, "annotation_mode": the mode used}.
BoundaryResult module_finalize_compose_pdf(PyObject* args);

// "inspect_template_catalog" (pairs of template id and PDF path): the catalog report.
BoundaryResult module_inspect_template_catalog(PyObject* args);

// The catalog report: "ok", one dict per template in catalog order, and the metrics.
BoundaryValue<PyRef> template_catalog_report_to_py(const std::vector<finalize::TemplateCatalogEntry>& entries);

// One dict per binding, in order: "page_index", "page", "page_template_name" (or None), "feature_hits",
// "template_id", "source".
BoundaryValue<PyRef> template_bindings_to_py(const std::vector<finalize::PageTemplateBinding>& bindings);

// "PdfEngine.plan_template_compose" (html, css, catalog pairs, dx, dy): the render's bindings planned onto the
// catalog's templates (template page = page index modulo the template's page count), with the catalog report.
BoundaryResult plan_template_compose(const engine::EngineState& state, const std::string& html,
                                     const std::string& css, const StrPairList& pairs, float dx, float dy);

}  // namespace quirewell::python_abi
