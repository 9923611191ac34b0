// "PdfEngine.plan_template_compose": the document rendered with its template bindings and each page planned onto
// a page of the template its binding names, checked against a template catalog; nothing is composed.

#include <algorithm>
#include <map>
#include <set>

#include "core/text.h"
#include "engine/report_renders.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/engine_ops_results.h"
#include "python_abi/finalize_ops.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {

namespace {

// Issue codes as quoted text for the error message: two issues a and b give ["a", "b"], none gives
// [].
std::string issue_list(const finalize::TemplateCatalogEntry& entry) {
    std::string out = "[";
    for (std::size_t i = 0; i < entry.issues.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += pdf_inspect::pdf_inspect_code_text(entry.issues[i]);
        out += '"';
    }
    return out + "]";
}

}  // namespace

// Works in three stages: load and check the catalog, render, then plan page by page. A bad path or
// template therefore fails before the costly render, and the first failure ends the call without a
// partial plan.
BoundaryResult plan_template_compose(const engine::EngineState& state, const std::string& html,
                                     const std::string& css, const StrPairList& pairs, float dx, float dy) {
    for (const auto& entry : pairs) QW_TRY(check_path(entry.second));
    // The optional lets the result be built inside the scope that runs without the GIL and still
    // be read after that scope has ended.
    std::optional<core::Result<std::vector<finalize::TemplateCatalogEntry>, std::string>> loaded;
    {
        ReleasedGil released;
        loaded.emplace(finalize::load_template_catalog(pairs));
    }
    if (!loaded->ok()) return BoundaryError::value_error(loaded->error());
    const std::vector<finalize::TemplateCatalogEntry>& entries = loaded->value();
    // Template id (trimmed, as the catalog holds it) to page count, for the compatible templates.
    std::map<std::string, std::uint32_t, std::less<>> index;
    for (const finalize::TemplateCatalogEntry& entry : entries) {
        // One incompatible template refuses the whole call, even if no page is bound to it.
        if (!entry.issues.empty()) {
            return BoundaryError::value_error("template catalog item is not composition-compatible for template_id=" +
                                              entry.template_id + ": " + entry.path + " (issues=" +
                                              issue_list(entry) + ")");
        }
        index.emplace(entry.template_id, entry.facts.page_count);
    }

    read_environment_under_gil();
    auto rendered = render_or_out_of_memory(
        [&] { return engine::render_with_page_data_and_template_bindings(state, html, css); });
    // An empty optional means memory ran out; a filled one holds either the engine's error or the
    // render.
    if (!rendered) return BoundaryError::out_of_memory();
    if (!rendered->ok()) return engine_error(rendered->error());
    const engine::PdfWithPageData& out = rendered->value();
    // Absent bindings and an empty list are told apart, so that each gets its own message.
    if (!out.bindings) {
        return BoundaryError::value_error(
            "template compose planning requires template_binding on PdfEngine and non-empty bindings");
    }
    if (out.bindings->empty()) {
        return BoundaryError::value_error("template compose planning requires non-empty template bindings");
    }
    // Sorts a copy, because the render result is read through a const reference; the plan and the
    // returned bindings both follow this page order.
    std::vector<finalize::PageTemplateBinding> bindings = *out.bindings;
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const auto& a, const auto& b) { return a.page_index < b.page_index; });

    PyRef plan = py_list_new();
    std::set<std::uint32_t> seen;
    for (const finalize::PageTemplateBinding& binding : bindings) {
        // A page may be bound once: insert reports false for an index already seen. This message
        // shows the zero-based index.
        if (!seen.insert(binding.page_index).second) {
            return BoundaryError::value_error("duplicate template binding for overlay page " +
                                              std::to_string(binding.page_index));
        }
        const std::string id(core::trim_unicode_white_space(binding.template_id));
        auto found = index.find(id);
        if (found == index.end()) {
            // Pages are shown from one here. Widening to 64 bits before adding keeps index
            // 4294967295 from wrapping to page 0.
            return BoundaryError::value_error("binding references unknown template_id at page " +
                                              std::to_string(std::uint64_t(binding.page_index) + 1) + ": " + id);
        }
        // Must come before the remainder below, which would otherwise divide by zero.
        if (found->second == 0) return BoundaryError::value_error("template has zero pages for template_id: " + id);
        PyRef item = py_dict_new();
        PyObject* d = item.get();
        QW_TRY(py_dict_set_str_u32(d, "page_index", binding.page_index));
        QW_TRY(py_dict_set_str_u64(d, "page", std::uint64_t(binding.page_index) + 1));
        QW_TRY(py_dict_set_str_str(d, "template_id", id));
        // Template pages repeat by document page index, not by how often the template was used:
        // with three template pages, indices 0 to 4 take pages 0, 1, 2, 0, 1.
        QW_TRY(py_dict_set_str_u32(d, "template_page", binding.page_index % found->second));
        QW_TRY(py_dict_set_str_u32(d, "overlay_page", binding.page_index));
        QW_TRY(py_dict_set_str_f32(d, "dx", dx));
        QW_TRY(py_dict_set_str_f32(d, "dy", dy));
        QW_TRY(py_list_append(plan.get(), std::move(item)));
    }

    PyRef result = py_dict_new();
    PyObject* r = result.get();
    QW_TRY(py_dict_set_str_bool(r, "ok", true));
    QW_TRY(py_dict_set_str_f32(r, "dx", dx));
    QW_TRY(py_dict_set_str_f32(r, "dy", dy));
    if (out.page_data) {
        // The dict arrives as a raw new reference, so it goes straight into a PyRef on the next
        // line, which then owns it.
        QW_TRY_ASSIGN(PyObject * data, page_data_to_dict(*out.page_data));
        QW_TRY(py_dict_set_str_object(r, "page_data", PyRef(data)));
    } else {
        // The key is present even without page data, with None as its value.
        QW_TRY(py_dict_set_str_object(r, "page_data", py_none()));
    }
    QW_TRY_ASSIGN(PyRef bound, template_bindings_to_py(bindings));
    QW_TRY(py_dict_set_str_object(r, "bindings", std::move(bound)));
    QW_TRY(py_dict_set_str_object(r, "plan", std::move(plan)));
    // Reports the whole catalog, including templates that no page is bound to.
    QW_TRY_ASSIGN(PyRef catalog, template_catalog_report_to_py(entries));
    QW_TRY(py_dict_set_str_object(r, "template_catalog", std::move(catalog)));
    PyRef metrics = py_dict_new();
    // Counts bound pages, not document pages: ten pages with four bindings give 4. The templates
    // count below is of distinct ids in the catalog.
    QW_TRY(py_dict_set_str_u64(metrics.get(), "pages", bindings.size()));
    QW_TRY(py_dict_set_str_u64(metrics.get(), "templates", index.size()));
    QW_TRY(py_dict_set_str_f32(metrics.get(), "dx", dx));
    QW_TRY(py_dict_set_str_f32(metrics.get(), "dy", dy));
    QW_TRY(py_dict_set_str_object(r, "metrics", std::move(metrics)));
    // Ownership passes to the caller here; on an earlier return the PyRef objects still own what
    // was built and release it.
    return result.release();
}

}  // namespace quirewell::python_abi
