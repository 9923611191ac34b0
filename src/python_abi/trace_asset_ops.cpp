// "quirewell.asset_resolution_trace.v1": how each distinct img source of a document resolves (bundle, data: URI,
// file: URI or local path), whether it worked and how the renderer places it.

#include <Python.h>

#include <string>

#include "engine/trace_assets.h"
#include "engine/trace_walk.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"
#include "python_abi/trace_ops.h"

namespace quirewell::python_abi {

// Builds a Python dict from the image sources that engine::collect_asset_resolutions finds in the
// HTML, without looking at any rendered page. One pass over the entries does three jobs: it writes
// a dict per source, adds to the counters, and collects warnings for sources that failed or can't
// be drawn. The counters become the summary only after the loop, and the finished lists are then
// moved into the result. A failed Python call returns early through QW_TRY, so a caller gets
// either the whole trace or an error.
BoundaryResult export_asset_resolution_trace(std::string_view html, const engine::EngineState& engine) {
    const std::vector<engine::AssetTraceEntry> entries = engine::collect_asset_resolutions(engine, html);
    PyRef result = py_dict_new();
    QW_TRY(set_trace_head(result.get(), "quirewell.asset_resolution_trace.v1"));
    QW_TRY(py_dict_set_str_str(result.get(), "extractor", "html_image_sources"));
    QW_TRY(py_dict_set_str_str(result.get(), "source", kRenderTimeSource));
    PyRef assets_list = py_list_new();
    PyRef warnings = py_list_new();
    std::uint64_t references = 0, resolved = 0, unresolved = 0, unsupported = 0, raster = 0, vector = 0,
                  rasterized = 0, bundle = 0, file_uri = 0, local_path = 0, data_uri = 0;
    for (const engine::AssetTraceEntry& e : entries) {
        const assets::AssetResolution& r = e.resolution;
        PyRef asset = py_dict_new();
        // Borrowed from `asset`, so it may be used only until the append below moves that
        // reference into the list.
        PyObject* a = asset.get();
        QW_TRY(py_dict_set_str_str(a, "source_uri", r.source_uri));
        // A missing normalized URI is written as an empty str, while a missing mime, asset name or
        // message goes through the optional setter.
        QW_TRY(py_dict_set_str_str(a, "normalized_uri", r.normalized_uri.value_or("")));
        QW_TRY(py_dict_set_str_str(a, "resolver", r.resolver));
        QW_TRY(py_dict_set_str_bool(a, "success", r.success));
        QW_TRY(py_dict_set_str_opt_string(a, "mime", r.mime));
        QW_TRY(py_dict_set_str_str(a, "content_kind", r.content_kind));
        QW_TRY(py_dict_set_str_str(a, "render_outcome", e.render_outcome));
        QW_TRY(py_dict_set_str_opt_string(a, "asset_name", r.asset_name));
        QW_TRY(py_dict_set_str_opt_string(a, "message", r.message));
        QW_TRY(py_dict_set_str_u64(a, "reference_count", e.reference_count));
        QW_TRY(py_list_append(assets_list.get(), std::move(asset)));
        // Counts uses, not sources: one logo used three times and one photo used once give 4
        // references but 2 unique sources.
        engine::saturating_add(references, e.reference_count);
        if (r.success) {
            engine::saturating_add(resolved);
            // Only successes reach the resolver counts, so a failed local path adds to
            // `unresolved` and not to `local_path`.
            if (r.resolver == "bundle") engine::saturating_add(bundle);
            if (r.resolver == "file_uri") engine::saturating_add(file_uri);
            if (r.resolver == "data_uri") engine::saturating_add(data_uri);
            if (r.resolver == "local_path") engine::saturating_add(local_path);
            if (e.render_outcome == "rasterized_svg") {
                engine::saturating_add(rasterized);
            } else if (e.render_outcome == "raster_image") {
                engine::saturating_add(raster);
            } else if (e.render_outcome == "vector_svg") {
                engine::saturating_add(vector);
            } else {
                // Every other outcome of a resolved source lands here, so raster, vector,
                // rasterized and unsupported together add up to `resolved`.
                engine::saturating_add(unsupported);
            }
        } else {
            engine::saturating_add(unresolved);
            QW_TRY(py_list_append_string(warnings.get(), "unresolved image source: " + r.source_uri));
        }
        // Tested apart from success: an entry that failed and also has this outcome gets both
        // warnings, though it is counted only as unresolved.
        if (e.render_outcome == "unsupported") {
            QW_TRY(py_list_append_string(warnings.get(), "unsupported image payload for source: " + r.source_uri));
        }
    }
    PyRef summary = py_dict_new();
    PyObject* s = summary.get();
    QW_TRY(py_dict_set_str_u64(s, "image_reference_count", references));
    QW_TRY(py_dict_set_str_u64(s, "unique_image_source_count", entries.size()));
    QW_TRY(py_dict_set_str_u64(s, "resolved_count", resolved));
    QW_TRY(py_dict_set_str_u64(s, "unresolved_count", unresolved));
    QW_TRY(py_dict_set_str_u64(s, "unsupported_count", unsupported));
    QW_TRY(py_dict_set_str_u64(s, "raster_image_count", raster));
    QW_TRY(py_dict_set_str_u64(s, "vector_svg_count", vector));
    QW_TRY(py_dict_set_str_u64(s, "rasterized_svg_count", rasterized));
    QW_TRY(py_dict_set_str_u64(s, "bundle_resolved_count", bundle));
    QW_TRY(py_dict_set_str_u64(s, "file_uri_resolved_count", file_uri));
    QW_TRY(py_dict_set_str_u64(s, "local_path_resolved_count", local_path));
    QW_TRY(py_dict_set_str_u64(s, "data_uri_resolved_count", data_uri));
    QW_TRY(py_dict_set_str_object(result.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(result.get(), "assets", std::move(assets_list)));
    QW_TRY(py_dict_set_str_object(result.get(), "warnings", std::move(warnings)));
    // Gives up the reference held by `result`, which passes to the caller.
    return result.release();
}

}  // namespace quirewell::python_abi
