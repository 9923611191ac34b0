// "PdfEngine.new" and the "PdfEngine." method router: the engine capsule and its try-lock, the 68 constructor
// items, the fifty method names with their item counts and conversions, and the bodies of the settings,
// metadata, bundle and artifact methods, and the single-document renders "render_pdf" and "render_pdf_to_file".
// The PMR verification bodies are in verify_ops.cpp, the render-time traces in trace_ops.cpp. The other render,
// image, compile and verification bodies report that they are not available in this build, after their items have
// been checked and converted.

#include <Python.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/stable_hash.h"
#include "core/diagnostics.h"
#include "engine/artifacts.h"
#include "engine/host_value.h"
#include "engine/logs.h"
#include "engine/options.h"
#include "engine/output_hash.h"
#include "engine/pdf_engine.h"
#include "engine/batch_render.h"
#include "engine/render_many.h"
#include "engine/render_methods.h"
#include "python_abi/asset_ops.h"
#include "python_abi/engine_ops_host.h"
#include "python_abi/engine_ops_internal.h"
#include "python_abi/finalize_ops.h"
#include "python_abi/engine_ops_results.h"
#include "python_abi/family_ops.h"
#include "python_abi/gil.h"
#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_ops.h"
#include "python_abi/verify_ops.h"

namespace quirewell::python_abi {

BoundaryError engine_error(const engine::EngineError& error) {
    return BoundaryError::value_error(engine::engine_error_display(error));
}

// What a render takes from the process environment, read before the GIL is released: Python changes os.environ
// only while it holds the GIL, and frees the old entries as it does, so a read on a released thread could follow
// a freed pointer.
core::DebugTraces read_environment_under_gil() {
    engine::settle_process_settings();
    return engine::debug_traces_from_environment();
}

// Puts a staged output in place with its hash file: the hash (`known_hex`, or the staged file read back) is
// written and closed beside its target first, so a hash file that cannot be written leaves the previous output
// untouched; then both are renamed. Returns the output's byte count.
BoundaryResult commit_with_hash_file(engine::StagedFile& file, const std::optional<std::string>& hash_path,
                                     const std::optional<std::string>& known_hex, std::uint64_t bytes) {
    std::optional<engine::StagedFile> hash_file;
    if (hash_path) {
        std::string hex;
        if (known_hex) {
            hex = *known_hex;
        } else {
            auto read_back = engine::sha256_hex_of_file(file.written_path());
            if (!read_back) return BoundaryError::from_error(std::move(read_back.error()));
            hex = std::move(read_back.value());
        }
        auto staged_hash = engine::stage_deterministic_hash_file(*hash_path, hex);
        if (!staged_hash) return BoundaryError::from_error(std::move(staged_hash.error()));
        hash_file.emplace(std::move(staged_hash.value()));
    }
    if (const int err = file.commit(); err != 0) return engine_error(engine::io_error_from_errno(err));
    if (hash_file) {
        auto committed = engine::commit_deterministic_hash_file(*hash_file);
        if (!committed) return BoundaryError::from_error(std::move(committed.error()));
    }
    return py_int_from_u64(bytes);
}

namespace {

using engine::PdfEngine;

struct EngineCapsule {
    using Object = PdfEngine;
    static constexpr const char* kName = "quirewell.PdfEngine";
    static constexpr LockRank kRank = LockRank::Engine;
};
using EngineGuard = CellGuard<PdfEngine>;

BoundaryResult done_or_error(core::Result<void, engine::EngineError> result) {
    if (!result) return engine_error(result.error());
    return py_none().release();
}

// ---- the constructor ----

// Reads item 44 (taken over, released on every path): absent for None, else the dict's nine watermark fields.
BoundaryValue<std::optional<engine::Watermark>> parse_watermark_spec(PyRef item) {
    if (!item) return std::optional<engine::Watermark>{};
    auto is_dict = py_isinstance_builtin(item.get(), "dict");
    if (!is_dict || !is_dict.value()) {
        return BoundaryError::value_error("watermark must be a WatermarkSpec instance or None");
    }
    PyObject* dict = item.get();
    engine::Watermark spec;
    QW_TRY_ASSIGN(spec.kind, dict_str_field(dict, "kind"));
    QW_TRY_ASSIGN(spec.value, dict_str_field(dict, "value"));
    QW_TRY_ASSIGN(spec.layer, dict_str_field(dict, "layer"));
    QW_TRY_ASSIGN(spec.semantics, dict_opt_str_field(dict, "semantics"));
    QW_TRY_ASSIGN(spec.opacity, dict_f32_field(dict, "opacity"));
    QW_TRY_ASSIGN(spec.rotation_deg, dict_f32_field(dict, "rotation_deg"));
    QW_TRY_ASSIGN(spec.font_name, dict_opt_str_field(dict, "font_name"));
    QW_TRY_ASSIGN(spec.font_size, dict_opt_f32_field(dict));
    QW_TRY_ASSIGN(spec.color, dict_opt_str_field(dict, "color"));
    return std::optional<engine::Watermark>{std::move(spec)};
}

// A raw-object item as a snapshot the option parsers can read; absent for None. `budget`: the values the call
// may still copy (see host_value_of).
BoundaryValue<std::optional<engine::HostValue>> arg_host_value(PyObject* args, std::size_t index,
                                                               std::size_t& budget) {
    QW_TRY_ASSIGN(PyRef item, arg_object_or_none(args, index));
    if (!item) return std::optional<engine::HostValue>{};
    return std::optional<engine::HostValue>{host_value_of(item.get(), budget)};
}

BoundaryValue<engine::EngineItems> convert_engine_items(PyObject* args) {
    engine::EngineItems it;
    // One value budget for all the raw items of the call.
    std::size_t budget = engine::kHostValueMaxNodes;
    // Raw objects first, in the fixed order; the structured watermark is read as soon as it is fetched.
    QW_TRY_ASSIGN(it.pdf_vt_job, arg_host_value(args, 67, budget));
    QW_TRY_ASSIGN(it.page_width, arg_host_value(args, 0, budget));
    QW_TRY_ASSIGN(it.page_height, arg_host_value(args, 1, budget));
    QW_TRY_ASSIGN(it.page_margins, arg_host_value(args, 2, budget));
    QW_TRY_ASSIGN(it.page_margins_by_page, arg_host_value(args, 3, budget));
    QW_TRY_ASSIGN(it.pdf_version, arg_host_value(args, 12, budget));
    QW_TRY_ASSIGN(it.pdf_profile, arg_host_value(args, 13, budget));
    QW_TRY_ASSIGN(it.header_x, arg_host_value(args, 24, budget));
    QW_TRY_ASSIGN(it.header_y, arg_host_value(args, 25, budget));
    QW_TRY_ASSIGN(it.header_html_x, arg_host_value(args, 32, budget));
    QW_TRY_ASSIGN(it.header_html_y, arg_host_value(args, 33, budget));
    QW_TRY_ASSIGN(it.header_html_width, arg_host_value(args, 34, budget));
    QW_TRY_ASSIGN(it.header_html_height, arg_host_value(args, 35, budget));
    QW_TRY_ASSIGN(it.footer_x, arg_host_value(args, 39, budget));
    QW_TRY_ASSIGN(it.footer_y, arg_host_value(args, 40, budget));
    QW_TRY_ASSIGN(PyRef watermark_item, arg_object_or_none(args, 44));
    QW_TRY_ASSIGN(it.watermark, parse_watermark_spec(std::move(watermark_item)));
    QW_TRY_ASSIGN(it.template_binding, arg_host_value(args, 56, budget));
    // Then the converted items.
    QW_TRY_ASSIGN(it.watermark_layer, arg_str(args, 48));
    QW_TRY_ASSIGN(it.watermark_semantics, arg_str(args, 49));
    QW_TRY_ASSIGN(it.font_dirs, arg_opt_path_list(args, 4));
    QW_TRY_ASSIGN(it.font_files, arg_opt_path_list(args, 5));
    QW_TRY_ASSIGN(it.dedupe_images, arg_bool(args, 6));
    QW_TRY_ASSIGN(it.story_switch_1, arg_bool(args, 7));
    QW_TRY_ASSIGN(it.story_switch_2, arg_bool(args, 8));
    QW_TRY_ASSIGN(it.embed_fonts, arg_bool(args, 9));
    QW_TRY_ASSIGN(it.raster_switch, arg_bool(args, 10));
    QW_TRY_ASSIGN(it.text_measure_switch, arg_bool(args, 11));
    QW_TRY_ASSIGN(it.output_intent_icc, arg_opt_path(args, 14));
    QW_TRY_ASSIGN(it.output_intent_identifier, arg_opt_str(args, 15));
    QW_TRY_ASSIGN(it.output_intent_info, arg_opt_str(args, 16));
    QW_TRY_ASSIGN(it.output_intent_components, arg_opt_u8(args, 17));
    QW_TRY_ASSIGN(it.color_space, arg_opt_str(args, 18));
    QW_TRY_ASSIGN(it.document_lang, arg_opt_str(args, 19));
    QW_TRY_ASSIGN(it.document_title, arg_opt_str(args, 20));
    QW_TRY_ASSIGN(it.header_first_text, arg_opt_str(args, 21));
    QW_TRY_ASSIGN(it.header_each_text, arg_opt_str(args, 22));
    QW_TRY_ASSIGN(it.header_last_text, arg_opt_str(args, 23));
    QW_TRY_ASSIGN(it.header_font_family, arg_opt_str(args, 26));
    QW_TRY_ASSIGN(it.header_font_size, arg_opt_f32(args, 27));
    QW_TRY_ASSIGN(it.header_color, arg_opt_str(args, 28));
    QW_TRY_ASSIGN(it.header_first_html, arg_opt_str(args, 29));
    QW_TRY_ASSIGN(it.header_each_html, arg_opt_str(args, 30));
    QW_TRY_ASSIGN(it.header_last_html, arg_opt_str(args, 31));
    QW_TRY_ASSIGN(it.footer_first_text, arg_opt_str(args, 36));
    QW_TRY_ASSIGN(it.footer_each_text, arg_opt_str(args, 37));
    QW_TRY_ASSIGN(it.footer_last_text, arg_opt_str(args, 38));
    QW_TRY_ASSIGN(it.footer_font_family, arg_opt_str(args, 41));
    QW_TRY_ASSIGN(it.footer_font_size, arg_opt_f32(args, 42));
    QW_TRY_ASSIGN(it.footer_color, arg_opt_str(args, 43));
    QW_TRY_ASSIGN(it.watermark_text, arg_opt_str(args, 45));
    QW_TRY_ASSIGN(it.watermark_html, arg_opt_str(args, 46));
    QW_TRY_ASSIGN(it.watermark_image, arg_opt_str(args, 47));
    QW_TRY_ASSIGN(it.watermark_opacity, arg_f32(args, 50));
    QW_TRY_ASSIGN(it.watermark_rotation_deg, arg_f32(args, 51));
    QW_TRY_ASSIGN(it.watermark_font_name, arg_opt_str(args, 52));
    QW_TRY_ASSIGN(it.watermark_font_size, arg_opt_f32(args, 53));
    QW_TRY_ASSIGN(it.watermark_color, arg_opt_str(args, 54));
    QW_TRY_ASSIGN(std::optional<StrMap> context, arg_opt_str_dict(args, 55));
    if (context) it.paginated_context.emplace(context->begin(), context->end());
    QW_TRY_ASSIGN(it.layout_strategy, arg_opt_str(args, 57));
    QW_TRY_ASSIGN(it.accept_lazy_layout_cost, arg_bool(args, 58));
    QW_TRY_ASSIGN(std::size_t passes, arg_usize(args, 59));
    // The pass limit is an unsigned 32-bit option; a larger size value is out of its range.
    if (passes > 0xFFFFFFFFull) return BoundaryError::value_error("integer out of range");
    it.lazy_max_passes = static_cast<std::uint32_t>(passes);
    QW_TRY_ASSIGN(it.lazy_budget_ms, arg_f64(args, 60));
    QW_TRY_ASSIGN(it.jit_mode, arg_opt_str(args, 61));
    QW_TRY_ASSIGN(it.debug_log, arg_bool(args, 62));
    QW_TRY_ASSIGN(it.debug_log_path, arg_opt_path(args, 63));
    QW_TRY_ASSIGN(it.perf_log, arg_bool(args, 64));
    QW_TRY_ASSIGN(it.perf_log_path, arg_opt_path(args, 65));
    QW_TRY_ASSIGN(it.document_timestamp, arg_opt_str(args, 66));
    return it;
}

// ---- the method router ----

// Item conversions of one method, one letter per item (by item index):
//   s text, t optional text, b flag, f real (32-bit), u size, i optional integer, L text list,
//   P pair list, o object or None, B asset bundle handle; p path and q optional path (text or optional text
//   that must not hold a NUL byte: a file name, a directory or a file stem the method opens or creates).
struct Method {
    std::string_view name;
    int count;  // -1: any sequence, not looked at
    std::string_view kinds;
    std::string_view order;  // item indices in conversion order, as digits; empty means ascending
};

constexpr Method kMethods[] = {
    {"PdfEngine.document_metadata", 0, "", ""},
    {"PdfEngine.get_document_lang", -1, "", ""},
    {"PdfEngine.get_document_title", -1, "", ""},
    {"PdfEngine.get_document_css_href", -1, "", ""},
    {"PdfEngine.get_document_css_media", -1, "", ""},
    {"PdfEngine.get_document_css_source_path", -1, "", ""},
    {"PdfEngine.get_document_timestamp", -1, "", ""},
    {"PdfEngine.get_document_css_required", -1, "", ""},
    {"PdfEngine.set_document_lang", 1, "t", ""},
    {"PdfEngine.set_document_title", 1, "t", ""},
    {"PdfEngine.set_document_css_href", 1, "t", ""},
    {"PdfEngine.set_document_css_media", 1, "t", ""},
    {"PdfEngine.set_document_css_source_path", 1, "t", ""},
    {"PdfEngine.set_document_css_required", 1, "b", ""},
    {"PdfEngine.register_bundle", 1, "B", ""},
    {"PdfEngine.emit_css", 2, "sp", ""},
    {"PdfEngine.emit_html", 3, "spb", ""},
    {"PdfEngine.emit_artifacts", 5, "ssppb", ""},
    {"PdfEngine.render_pdf", 3, "ssq", ""},
    {"PdfEngine.render_pdf_batch", 3, "Lsq", ""},
    {"PdfEngine.render_pdf_batch_parallel", 3, "Lsq", ""},
    {"PdfEngine.render_pdf_batch_with_css", 2, "Pq", ""},
    {"PdfEngine.render_pdf_with_page_data", 2, "ss", ""},
    {"PdfEngine.render_pdf_with_glyph_report", 2, "ss", ""},
    {"PdfEngine.render_pdf_with_page_data_and_glyph_report", 2, "ss", ""},
    {"PdfEngine.render_pdf_with_page_data_and_template_bindings", 2, "ss", ""},
    {"PdfEngine.render_pdf_with_page_data_and_template_bindings_and_glyph_report", 2, "ss", ""},
    {"PdfEngine.render_pdf_with_glyph_report_and_render_time_reading_order_trace", 2, "ss", ""},
    {"PdfEngine.render_pdf_to_file", 4, "sspq", ""},
    {"PdfEngine.render_pdf_batch_to_file", 4, "Lspq", ""},
    {"PdfEngine.render_pdf_batch_to_file_parallel", 4, "Lspq", ""},
    {"PdfEngine.render_pdf_batch_with_css_to_file", 3, "Ppq", "102"},
    {"PdfEngine.render_pdf_batch_to_file_parallel_with_page_data", 4, "Lspq", ""},
    {"PdfEngine.render_image_pages", 3, "ssu", ""},
    {"PdfEngine.render_image_pages_to_dir", 5, "sspuq", ""},
    {"PdfEngine.render_finalized_pdf_image_pages", 2, "pu", ""},
    {"PdfEngine.render_finalized_pdf_image_pages_to_dir", 4, "ppuq", ""},
    {"PdfEngine.compile_pdf", 2, "ss", ""},
    {"PdfEngine.plan_template_compose", 5, "ssPff", ""},
    {"PdfEngine.verify_accessibility_html", 9, "ssssqoooo", ""},
    {"PdfEngine.verify_accessibility_artifacts", 9, "ppssqoooo", ""},
    {"PdfEngine.verify_paged_media_rank_html", 11, "ssssiiiiioo", ""},
    {"PdfEngine.verify_paged_media_rank_artifacts", 11, "ppssiiiiioo", ""},
    {"PdfEngine.export_render_time_structure_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_pagination_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_reading_order_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_font_resolution_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_asset_resolution_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_typography_drift_trace", 2, "ss", ""},
    {"PdfEngine.export_render_time_region_text_alignment_trace", 2, "ss", ""},
};
static_assert(std::size(kMethods) == 50);

constexpr std::size_t kShortestName = 18;
constexpr std::size_t kLongestName = 74;

const Method* find_method(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const Method& m : kMethods) {
        if (m.name.size() == name.size() && m.name == name) return &m;
    }
    return nullptr;
}

BoundaryValue<Converted> convert_item(PyObject* args, char kind, std::size_t index) {
    Converted out;
    switch (kind) {
        case 's': { QW_TRY_ASSIGN(out.text, arg_str(args, index)); break; }
        case 't': { QW_TRY_ASSIGN(out.text, arg_opt_str(args, index)); break; }
        case 'p': { QW_TRY_ASSIGN(out.text, arg_path(args, index)); break; }
        case 'q': { QW_TRY_ASSIGN(out.text, arg_opt_path(args, index)); break; }
        case 'b': { QW_TRY_ASSIGN(out.flag, arg_bool(args, index)); break; }
        case 'f': { QW_TRY_ASSIGN(out.real, arg_f32(args, index)); break; }
        case 'u': { QW_TRY_ASSIGN(out.count, arg_usize(args, index)); break; }
        case 'i': { QW_TRY_ASSIGN(out.integer, arg_opt_i64(args, index)); break; }
        case 'L': { QW_TRY_ASSIGN(out.list, arg_str_list(args, index)); break; }
        case 'P': { QW_TRY_ASSIGN(out.pairs, arg_str_pair_list(args, index)); break; }
        case 'o': { QW_TRY_ASSIGN(out.object, arg_object_or_none(args, index)); break; }
        default: break;  // 'B' is taken by register_bundle itself
    }
    return out;
}

// Lock order: the engine (already held), then the bundle. Both are held for the whole call, as in every other
// operation, so an internal fault anywhere in it poisons the bundle as well as the engine; the bundle's guard
// is released first. `fault_in_body` (test build only) fails an internal check just before the engine's state
// is rebuilt.
BoundaryResult register_bundle(EngineGuard& guard, PyObject* args, bool fault_in_body = false) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, 0));
    QW_TRY_ASSIGN(CellGuard<assets::AssetBundle> bundle, lock_asset_bundle_capsule(item.get()));
    std::vector<engine::BundleAsset> copies;
    copies.reserve(bundle->assets().size());
    // Assets with the same bytes (one font added many times) share one copy, which the font registry then
    // recognises as one face. The key (the size and a hash of the first and last 4 KiB) only finds the candidate,
    // whose bytes are then compared: assets that share a key but not their bytes cost one comparison each and
    // keep copies of their own.
    std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<std::uint8_t>>> by_content;
    for (const assets::Asset& asset : bundle->assets()) {
        const std::string_view bytes(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
        constexpr std::size_t kEdge = 4096;
        const std::uint64_t key = bytes.size() <= 2 * kEdge
                                      ? core::siphash13_zero_key(bytes)
                                      : core::stable_text_hash(bytes.substr(0, kEdge), bytes.substr(bytes.size() - kEdge)) ^
                                            (std::uint64_t(bytes.size()) * 0x9E3779B97F4A7C15ull);
        auto& shared = by_content[key];
        if (!shared || *shared != asset.bytes) shared = std::make_shared<const std::vector<std::uint8_t>>(asset.bytes);
        copies.push_back(engine::BundleAsset{asset.name, asset.kind, shared});
    }
    QW_CHECK(!fault_in_body);
    return done_or_error(guard.object().register_bundle(std::move(copies)));
}

BoundaryResult str_or_error(core::Result<std::string> text) {
    if (!text) return BoundaryError::from_error(std::move(text.error()));
    return py_str_result(std::move(text.value()));
}

BoundaryResult emit_artifacts(const PdfEngine& engine, std::vector<Converted>& items) {
    const std::string& html_path = *items[2].text;
    const std::string& css_path = *items[3].text;
    auto emitted = engine::emit_artifacts(engine, *items[0].text, *items[1].text, html_path, css_path, items[4].flag);
    if (!emitted) return BoundaryError::from_error(std::move(emitted.error()));
    engine::EmittedArtifacts& out = emitted.value();
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_str(dict.get(), "html_path", html_path));
    QW_TRY(py_dict_set_str_str(dict.get(), "css_path", css_path));
    QW_TRY(py_dict_set_str_string(dict.get(), "html", std::move(out.html)));
    QW_TRY(py_dict_set_str_string(dict.get(), "css", std::move(out.css)));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "css_link_href", std::move(out.css_link_href)));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "css_link_media", std::move(out.css_link_media)));
    QW_TRY(py_dict_set_str_bool(dict.get(), "css_link_injected", out.css_link_injected));
    QW_TRY(py_dict_set_str_bool(dict.get(), "css_link_preexisting", out.css_link_preexisting));
    return dict.release();
}

BoundaryResult document_metadata(const PdfEngine& engine) {
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "document_lang", engine.get_document_lang()));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "document_title", engine.get_document_title()));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "document_css_href", engine.get_document_css_href()));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "document_css_source_path", engine.get_document_css_source_path()));
    QW_TRY(py_dict_set_str_opt_string(dict.get(), "document_css_media", engine.get_document_css_media()));
    QW_TRY(py_dict_set_str_bool(dict.get(), "document_css_required", engine.document_css_required()));
    return dict.release();
}

// Writes the deterministic hash file when the caller asked for one.
BoundaryStatus write_hash_file(const std::optional<std::string>& path, const std::string& digest) {
    if (!path) return {};
    auto written = engine::write_deterministic_hash_file(*path, digest);
    if (!written) return BoundaryError::from_error(std::move(written.error()));
    return {};
}

// "PdfEngine.render_pdf": the PDF in memory, rendered with the GIL released; then the hash file.
BoundaryResult render_pdf(const PdfEngine& engine, std::vector<Converted>& items) {
    const core::DebugTraces traces = read_environment_under_gil();
    auto rendered = render_or_out_of_memory(
        [&] { return engine::render_pdf(engine.state(), *items[0].text, *items[1].text, traces); });
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    const std::vector<std::uint8_t>& bytes = rendered->value();
    if (items[2].text) QW_TRY(write_hash_file(items[2].text, engine::sha256_hex(bytes)));
    return py_bytes_new(std::span<const std::uint8_t>(bytes)).release();
}

// "PdfEngine.render_pdf_to_file": the PDF written to the path, with the hash file of the file read back (or, for
// a FIFO or a device, which cannot be read back, of the bytes as they were written). Both files are written and
// closed beside their targets before either is renamed into place, so a hash file that cannot be written leaves
// the previous PDF untouched.
BoundaryResult render_pdf_to_file(const PdfEngine& engine, std::vector<Converted>& items) {
    const std::string& path = *items[2].text;
    const std::optional<std::string>& hash_path = items[3].text;
    const engine::StreamDigest digest = hash_path ? engine::StreamDigest::Yes : engine::StreamDigest::No;
    const core::DebugTraces traces = read_environment_under_gil();
    auto rendered = render_or_out_of_memory([&] {
        return engine::render_pdf_to_staged_file(engine.state(), *items[0].text, *items[1].text, path, digest,
                                                 engine::default_story_builder(), traces);
    });
    if (!rendered) return BoundaryError::out_of_memory();
    auto& written = *rendered;
    if (!written) return engine_error(written.error());
    engine::StagedRender& staged = written.value();
    return commit_with_hash_file(staged.file, hash_path, staged.written_sha256, staged.bytes);
}

// The in-memory batches: the PDF rendered with the GIL released, then the hash file of its bytes.
template <typename Render>
BoundaryResult batch_to_bytes(Render&& render, const std::optional<std::string>& hash_path) {
    auto rendered = render_or_out_of_memory(std::forward<Render>(render));
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    const std::vector<std::uint8_t>& bytes = rendered->value();
    if (hash_path) QW_TRY(write_hash_file(hash_path, engine::sha256_hex(bytes)));
    return py_bytes_new(std::span<const std::uint8_t>(bytes)).release();
}

// The to-file batches: written into a staged file, then put in place with the hash of the file read back (a
// failed batch or hash leaves the caller's previous files untouched). Returns the PDF's byte count.
template <typename Render>
BoundaryResult batch_to_file(Render&& render, const std::optional<std::string>& hash_path) {
    auto rendered = render_or_out_of_memory(std::forward<Render>(render));
    if (!rendered) return BoundaryError::out_of_memory();
    if (!*rendered) return engine_error(rendered->error());
    engine::StagedBatch& staged = rendered->value();
    return commit_with_hash_file(staged.file, hash_path, std::nullopt, staged.bytes);
}

BoundaryResult run_batch(const PdfEngine& engine, std::string_view name, std::vector<Converted>& items) {
    const engine::EngineState& state = engine.state();
    read_environment_under_gil();
    if (name == "render_pdf_batch") {
        return batch_to_bytes([&] { return engine::render_many_to_buffer(state, items[0].list, *items[1].text); },
                              items[2].text);
    }
    if (name == "render_pdf_batch_parallel") {
        return batch_to_bytes(
            [&] { return engine::render_batch_on_worker_thread(state, items[0].list, *items[1].text); }, items[2].text);
    }
    if (name == "render_pdf_batch_with_css") {
        return batch_to_bytes([&] { return engine::render_batch_with_css(state, items[0].pairs); }, items[1].text);
    }
    if (name == "render_pdf_batch_to_file") {
        return batch_to_file(
            [&] { return engine::render_batch_to_staged_file(state, items[0].list, *items[1].text, *items[2].text); },
            items[3].text);
    }
    if (name == "render_pdf_batch_to_file_parallel") {
        // The pipeline's switches are read here, under the GIL, with the rest of the environment.
        const engine::RenderManySwitches switches = engine::render_many_switches_from_environment();
        return batch_to_file(
            [&] {
                return engine::render_batch_to_staged_file_parallel(state, items[0].list, *items[1].text,
                                                                    *items[2].text, switches);
            },
            items[3].text);
    }
    // render_pdf_batch_with_css_to_file
    return batch_to_file(
        [&] { return engine::render_batch_with_css_to_staged_file(state, items[0].pairs, *items[1].text); },
        items[2].text);
}

BoundaryResult run_method(EngineGuard& guard, const Method& method, PyObject* args) {
    if (method.count >= 0) QW_TRY(check_arg_count(args, method.count));
    if (method.name == "PdfEngine.register_bundle") return register_bundle(guard, args);

    std::vector<Converted> items(method.kinds.size());
    for (std::size_t n = 0; n < method.kinds.size(); ++n) {
        const std::size_t index = method.order.empty() ? n : static_cast<std::size_t>(method.order[n] - '0');
        QW_TRY_ASSIGN(items[index], convert_item(args, method.kinds[index], index));
    }

    PdfEngine& engine = guard.object();
    const std::string_view name = method.name.substr(10);  // after "PdfEngine."
    if (name == "document_metadata") return document_metadata(engine);
    if (name == "get_document_lang") return py_str_or_none(engine.get_document_lang());
    if (name == "get_document_title") return py_str_or_none(engine.get_document_title());
    if (name == "get_document_css_href") return py_str_or_none(engine.get_document_css_href());
    if (name == "get_document_css_media") return py_str_or_none(engine.get_document_css_media());
    if (name == "get_document_css_source_path") return py_str_or_none(engine.get_document_css_source_path());
    if (name == "get_document_timestamp") return py_str_or_none(engine.get_document_timestamp());
    if (name == "get_document_css_required") return py_bool(engine.document_css_required());
    if (name == "set_document_lang") return done_or_error(engine.set_document_lang(std::move(items[0].text)));
    if (name == "set_document_title") return done_or_error(engine.set_document_title(std::move(items[0].text)));
    if (name == "set_document_css_href") {
        engine.set_document_css_href(items[0].text);
        return py_none().release();
    }
    if (name == "set_document_css_media") {
        engine.set_document_css_media(items[0].text);
        return py_none().release();
    }
    if (name == "set_document_css_source_path") {
        engine.set_document_css_source_path(items[0].text);
        return py_none().release();
    }
    if (name == "set_document_css_required") {
        engine.set_document_css_required(items[0].flag);
        return py_none().release();
    }
    if (name == "emit_css") return str_or_error(engine::emit_css(engine, *items[0].text, *items[1].text));
    if (name == "emit_html") {
        return str_or_error(engine::emit_html(engine, *items[0].text, *items[1].text, items[2].flag));
    }
    if (name == "emit_artifacts") return emit_artifacts(engine, items);
    if (name == "render_pdf") return render_pdf(engine, items);
    if (name == "render_pdf_to_file") return render_pdf_to_file(engine, items);
    if (name == "render_pdf_batch" || name == "render_pdf_batch_parallel" || name == "render_pdf_batch_with_css" ||
        name == "render_pdf_batch_to_file" || name == "render_pdf_batch_to_file_parallel" ||
        name == "render_pdf_batch_with_css_to_file") {
        return run_batch(engine, name, items);
    }
    if (auto reported = run_report_method(engine, name, items)) return std::move(*reported);
    if (auto images = run_image_page_method(engine, name, items)) return std::move(*images);
    if (auto traced = run_trace_method(engine, name, items)) return std::move(*traced);
    if (name == "compile_pdf") return compile_pdf(engine, *items[0].text, *items[1].text);
    if (name == "verify_accessibility_html") return verify_accessibility_html(engine, items);
    if (name == "verify_accessibility_artifacts") return verify_accessibility_artifacts(engine, items);
    if (name == "verify_paged_media_rank_html") return verify_paged_media_rank_html(engine, items);
    if (name == "verify_paged_media_rank_artifacts") return verify_paged_media_rank_artifacts(engine, items);
    if (name == "plan_template_compose") {
        return plan_template_compose(engine.state(), *items[0].text, *items[1].text, items[2].pairs, items[3].real,
                                     items[4].real);
    }
    // A method the router knows but no body here serves reports that it is not available in this build.
    return not_available(method.name);
}

#if QW_TEST_HOOKS
BoundaryResult sample_report_shapes() {
    using page_data::CountValue;
    using page_data::EveryValue;
    using page_data::SumValue;
    page_data::PageData data;
    data.page_count = 3;  // three pages laid out, two of them scanned: the two counts are independent
    data.pages.push_back({{"names", EveryValue{{"a", "b"}}}, {"rows", CountValue{2}}, {"total", SumValue{2, -1234}}});
    data.pages.push_back({{"names", EveryValue{}}, {"rows", CountValue{0}}, {"total", SumValue{2, 0}}});
    data.totals = {{"names", EveryValue{{"a", "b"}}}, {"rows", CountValue{2}}, {"total", SumValue{0, 42}}};
    engine::GlyphReport report;
    report.entries[U'\U0001F600'] = engine::GlyphReportEntry{0x1F600, {"Helvetica", "Symbol"}, 3};
    report.entries[U'A'] = engine::GlyphReportEntry{0x41, {}, 1};
    QW_TRY_ASSIGN(PyObject * data_dict, page_data_to_dict(data));
    PyRef data_ref(data_dict);
    QW_TRY_ASSIGN(PyObject * report_list, glyph_report_to_list(report));
    return py_tuple2(std::move(data_ref), PyRef(report_list));
}

// Test-only methods, compiled only into the test build (CMake option QW_TEST_HOOKS; see test_hooks.h):
//   "PdfEngine.__qw_test_fault"        fails an internal check while holding the engine's lock;
//   "PdfEngine.__qw_test_call_locked"  (callable,) calls callable() while holding the engine's lock;
//   "PdfEngine.__qw_test_report_shapes" returns (page data dict, glyph report list) of fixed sample records, so
//                                       the report shapes can be checked before the renders that produce them exist;
//   "PdfEngine.__qw_test_register_bundle_fault" (bundle,) runs register_bundle with an internal fault in its body.
std::optional<BoundaryResult> engine_test_hook(EngineGuard& guard, std::string_view name, PyObject* args) {
    if (name == "PdfEngine.__qw_test_fault") {
        QW_CHECK(name.empty());  // always false: the fault unwinds through the held lock
    }
    if (name == "PdfEngine.__qw_test_call_locked") {
        auto callable = arg_item(args, 0);
        if (!callable) return BoundaryResult(std::move(callable).error());
        return to_boundary_result(py_call(callable.value().get(), {}));
    }
    if (name == "PdfEngine.__qw_test_report_shapes") return BoundaryResult(sample_report_shapes());
    if (name == "PdfEngine.__qw_test_register_bundle_fault") {
        if (auto counted = check_arg_count(args, 1); !counted) return BoundaryResult(std::move(counted).error());
        return register_bundle(guard, args, true);
    }
    return std::nullopt;
}
#endif

}  // namespace

BoundaryResult pdf_engine_new(PyObject* args) {
    QW_TRY(check_arg_count(args, 68));
    QW_TRY_ASSIGN(engine::EngineItems items, convert_engine_items(args));
    auto options = engine::parse_engine_options(std::move(items));
    if (!options) return BoundaryError::from_error(std::move(options.error()));
    auto created = PdfEngine::create(std::move(options.value()));
    if (!created) return engine_error(created.error());
    return new_native_capsule<EngineCapsule>(std::move(created.value()));
}

BoundaryResult dispatch_pdf_engine_method(PyObject* handle, std::string_view name, PyObject* args) {
    // The lock comes before the name: a busy or poisoned engine refuses even an unknown name.
    QW_TRY_ASSIGN(EngineGuard guard, lock_native_capsule<EngineCapsule>(handle));
#if QW_TEST_HOOKS
    if (std::optional<BoundaryResult> hooked = engine_test_hook(guard, name, args)) return std::move(*hooked);
#endif
    const Method* method = find_method(name);
    if (method == nullptr) return BoundaryError::value_error("unknown PdfEngine operation: " + std::string(name));
    return run_method(guard, *method, args);
}

}  // namespace quirewell::python_abi
