// "quirewell.font_resolution_trace.v1": the fonts a document's text asked for and was drawn with, and how each
// resolves in the PDF and in the raster preview, with which of those outcomes are the same on every machine.

#include <Python.h>

#include <string>

#include "core/utf8.h"
#include "engine/trace_fonts.h"
#include "engine/trace_walk.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

namespace {

// Gathers the fonts used on all pages of a rendered document and works out for each one what the
// PDF and the raster preview will draw with. export_font_resolution_trace first merges the usage
// of every page, then asks pdf_target and raster_target about each font. Both look in the engine's
// font registry first and share registered_target for a hit; they differ only in what they fall
// back to. Each answer comes back as a Target, whose dict goes into the trace while its outcome
// and flag feed the summary counts and warnings.
struct Target {
    PyRef dict;
    // Set only from string literals in this file, so the view stays valid after the dict has been
    // moved away.
    std::string_view outcome;
    // Repeats the dict's "deterministic" value so that the exporter needn't read it back from
    // Python; the two must be set alike.
    bool deterministic = false;
};

// Writes the six keys that every outcome has. Callers add the file, warning and debug keys
// afterwards, since those depend on the outcome.
BoundaryStatus set_target_head(PyObject* d, std::string_view target, std::string_view outcome, std::string_view source,
                               bool deterministic, std::string_view requested, std::string_view resolved) {
    QW_TRY(py_dict_set_str_str(d, "target", target));
    QW_TRY(py_dict_set_str_str(d, "outcome", outcome));
    QW_TRY(py_dict_set_str_str(d, "source", source));
    QW_TRY(py_dict_set_str_bool(d, "deterministic", deterministic));
    QW_TRY(py_dict_set_str_str(d, "requested_name", requested));
    return py_dict_set_str_str(d, "resolved_name", resolved);
}

// Writes both keys as None, so that a reader of an outcome without a font file finds them present
// and empty.
BoundaryStatus set_no_file(PyObject* d) {
    QW_TRY(py_dict_set_str_object(d, "resolved_file_name", py_none()));
    return py_dict_set_str_object(d, "program_kind", py_none());
}

// Serves both targets, which is why the target name is a parameter. "resolved_name" is the
// registered family from `info`, which may be spelled differently from the name that was looked
// up, and "source" tells how the font was registered.
BoundaryValue<Target> registered_target(std::string_view target, const engine::RegisteredFontInfo& info,
                                        std::string_view requested) {
    Target t{py_dict_new(), "registered", true};
    PyObject* d = t.dict.get();
    QW_TRY(set_target_head(d, target, "registered", info.registered_as, true, requested, info.family));
    QW_TRY(py_dict_set_str_opt_string(d, "resolved_file_name", info.file_name));
    QW_TRY(py_dict_set_str_str(d, "program_kind", info.cff ? "opentype_cff" : "truetype"));
    PyRef debug = py_dict_new();
    QW_TRY(py_dict_set_str_str(debug.get(), "source_identifier", info.source_identifier));
    QW_TRY(py_dict_set_str_object(d, "debug", std::move(debug)));
    return t;
}

// The order of the tests matters: a registered font wins even when its name is also that of a
// standard PDF font. Without a registration, a request for Helvetica that resolved to Helvetica is
// "base14", while a request for another family that ended at Helvetica is "base14_fallback". Both
// count as deterministic.
BoundaryValue<Target> pdf_target(const engine::EngineState& engine, std::string_view requested,
                                 std::string_view resolved) {
    if (const auto info = engine::registered_font_info(*engine.font_registry, resolved)) {
        return registered_target("pdf", *info, requested);
    }
    if (engine::is_standard_pdf_font(resolved)) {
        const std::string_view outcome = requested == resolved ? "base14" : "base14_fallback";
        Target t{py_dict_new(), outcome, true};
        QW_TRY(set_target_head(t.dict.get(), "pdf", outcome, "base14", true, requested, resolved));
        QW_TRY(set_no_file(t.dict.get()));
        return t;
    }
    // Neither registered nor standard: the outcome depends on the program that opens the PDF,
    // hence not deterministic.
    Target t{py_dict_new(), "viewer_fallback", false};
    QW_TRY(set_target_head(t.dict.get(), "pdf", "viewer_fallback", "pdf_viewer", false, requested, resolved));
    QW_TRY(set_no_file(t.dict.get()));
    QW_TRY(py_dict_set_str_str(t.dict.get(), "warning",
                               "Non-base14 font is not registered; PDF output will rely on viewer substitution."));
    return t;
}

// Unlike pdf_target, this has no branch for the standard fonts. An unregistered Helvetica is
// therefore deterministic in the PDF but "system_fallback" or "unresolved" here.
BoundaryValue<Target> raster_target(const engine::EngineState& engine, std::string_view requested,
                                    std::string_view resolved) {
    if (const auto info = engine::registered_font_info(*engine.font_registry, resolved)) {
        return registered_target("raster_preview", *info, requested);
    }
    if (const auto match = engine::resolve_raster_trace_font(resolved)) {
        Target t{py_dict_new(), "system_fallback", false};
        PyObject* d = t.dict.get();
        QW_TRY(set_target_head(d, "raster_preview", "system_fallback", "system", false, requested, resolved));
        // Taken from the match and not from the `requested` argument, which already stands under
        // "requested_name".
        QW_TRY(py_dict_set_str_str(d, "matched_family", match->requested));
        QW_TRY(py_dict_set_str_str(d, "resolved_file_name", match->file_name));
        QW_TRY_ASSIGN(PyRef candidates, py_list_from_string_slice(match->candidates));
        QW_TRY(py_dict_set_str_object(d, "candidate_file_names", std::move(candidates)));
        PyRef debug = py_dict_new();
        // A file path need not be valid UTF-8, which a Python str made from UTF-8 bytes requires,
        // so it goes through the lossy conversion first.
        QW_TRY(py_dict_set_str_string(debug.get(), "resolved_path", core::utf8_lossy(match->path.string())));
        QW_TRY(py_dict_set_str_object(d, "debug", std::move(debug)));
        QW_TRY(py_dict_set_str_str(d, "warning",
                                   "Raster preview is using a host system font fallback; output may drift across machines."));
        return t;
    }
    Target t{py_dict_new(), "unresolved", false};
    QW_TRY(set_target_head(t.dict.get(), "raster_preview", "unresolved", "unresolved", false, requested, resolved));
    QW_TRY(set_no_file(t.dict.get()));
    QW_TRY(py_dict_set_str_str(t.dict.get(), "warning",
                               "Raster preview could not resolve a font for this logical family."));
    return t;
}

}  // namespace

// Usage is merged over the whole document before any dict is made, so a font used on five pages
// gives one entry with summed counts.
BoundaryResult export_font_resolution_trace(const core::Document& document, const engine::EngineState& engine) {
    engine::FontUsageMap usage;
    core::CommandList scratch;
    // `scratch` is lent to every page in turn, so a page's commands must be used up before the
    // next page is read, as this single call does.
    for (const core::Page& page : document.pages) engine::collect_font_usage(core::read_page_commands(page, scratch), usage);

    PyRef result = py_dict_new();
    QW_TRY(set_render_time_trace_head(result.get(), "quirewell.font_resolution_trace.v1"));
    PyRef fonts = py_list_new();
    std::uint64_t deterministic = 0, nondeterministic = 0, viewer = 0, system = 0, unresolved = 0;
    for (const auto& [key, use] : usage) {
        PyRef font = py_dict_new();
        PyObject* f = font.get();
        QW_TRY(py_dict_set_str_str(f, "requested_name", key.requested_name));
        QW_TRY(py_dict_set_str_str(f, "resolved_name", key.resolved_name));
        QW_TRY(py_dict_set_str_opt_string(f, "fallback_reason", key.fallback_reason));
        QW_TRY(py_dict_set_str_u64(f, "text_draw_count", use.text_draw_count));
        QW_TRY(py_dict_set_str_u64(f, "transformed_text_draw_count", use.transformed_text_draw_count));
        QW_TRY(py_dict_set_str_u64(f, "glyph_run_count", use.glyph_run_count));
        QW_TRY(py_dict_set_str_opt_string(f, "sample_text", use.sample_text));
        // The lookups and the names inside both targets use the cleaned forms, while the font's
        // own two name keys above keep the names as recorded.
        const std::string_view requested = engine::clean_font_name(key.requested_name);
        const std::string_view resolved = engine::clean_font_name(key.resolved_name);
        QW_TRY_ASSIGN(Target pdf, pdf_target(engine, requested, resolved));
        QW_TRY_ASSIGN(Target raster, raster_target(engine, requested, resolved));
        // One unstable target is enough to make the font nondeterministic: "base14" in the PDF
        // with "system_fallback" in the preview gives false.
        const bool both = pdf.deterministic && raster.deterministic;
        const std::string_view pdf_outcome = pdf.outcome, raster_outcome = raster.outcome;
        QW_TRY(py_dict_set_str_object(f, "pdf_target", std::move(pdf.dict)));
        QW_TRY(py_dict_set_str_object(f, "raster_target", std::move(raster.dict)));
        QW_TRY(py_dict_set_str_bool(f, "deterministic", both));
        // The conditional yields one of the two counters itself, not a copy, so the addition
        // changes it. Each font adds to exactly one of them.
        engine::saturating_add(both ? deterministic : nondeterministic);
        // These three count fonts, not text draws, and one font can add to both `viewer` and
        // `system`.
        if (pdf_outcome == "viewer_fallback") engine::saturating_add(viewer);
        if (raster_outcome == "system_fallback") engine::saturating_add(system);
        if (raster_outcome == "unresolved") engine::saturating_add(unresolved);
        QW_TRY(py_list_append(fonts.get(), std::move(font)));
    }
    PyRef warnings = py_list_new();
    // The first element spells out the pair type for the other two. With `viewer` at 2, the text
    // is "pdf viewer fallback detected for 2 font request(s)".
    for (const auto& [count, what] : {std::pair<std::uint64_t, std::string_view>{viewer, "pdf viewer fallback"},
                                      {system, "host system raster fallback"},
                                      {unresolved, "unresolved raster font target"}}) {
        // Outcomes that didn't occur give no warning, so the list is empty when all three counts
        // are zero.
        if (count == 0) continue;
        QW_TRY(py_list_append_string(warnings.get(), std::string(what) + " detected for " + std::to_string(count) +
                                                         " font request(s)"));
    }
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "font_count", usage.size()));
    QW_TRY(py_dict_set_str_u64(summary.get(), "deterministic_font_count", deterministic));
    QW_TRY(py_dict_set_str_u64(summary.get(), "nondeterministic_font_count", nondeterministic));
    QW_TRY(py_dict_set_str_u64(summary.get(), "pdf_viewer_fallback_count", viewer));
    QW_TRY(py_dict_set_str_u64(summary.get(), "raster_system_fallback_count", system));
    QW_TRY(py_dict_set_str_u64(summary.get(), "unresolved_target_count", unresolved));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "fonts", std::move(fonts)));
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", std::move(warnings)));
    return result.release();
}

}  // namespace quirewell::python_abi
