// The boundary side of the asset operations: "AssetBundle.*", "Asset.info" and the module functions
// "concat_css", "fetch_asset" and "vendored_asset". The native work is in src/assets; this file converts
// items, takes the locks, fetches remote bytes through the host and builds the result objects.

#include "python_abi/asset_ops.h"

#include <optional>

#include "assets/asset_loader.h"
#include "assets/limits.h"
#include "core/utf8.h"
#include "font/registry.h"
#include "python_abi/family_ops.h"
#include "python_abi/pdf_inspect_ops.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {

namespace {

BoundaryError value_error(core::Error error) { return BoundaryError::from_error(std::move(error)); }

// The asset layer's checks with the font and PDF readers: a font asset must register (its primary name is what
// "Asset.info" reports), a PDF asset must parse with the PDF reader, which also gives its pages and encryption.
// With `pdf_facts`, the full facts of the last PDF inspected are kept there (for "Asset.info").
assets::AssetContentChecks asset_content_checks(std::optional<pdf_inspect::PdfFacts>* pdf_facts = nullptr) {
    assets::AssetContentChecks checks = assets::default_asset_content_checks();
    checks.font_info = [](std::span<const std::uint8_t> bytes, std::string_view name) {
        return font::font_asset_info(bytes, name);
    };
    checks.inspect_pdf = [pdf_facts](std::span<const std::uint8_t> bytes) -> core::Result<assets::PdfAssetFacts> {
        auto inspected = pdf_inspect::inspect_pdf_bytes(bytes);
        if (!inspected.ok()) return core::Error::value(std::move(inspected).error().message);
        pdf_inspect::PdfFacts& facts = inspected.value();
        assets::PdfAssetFacts out{facts.pdf_version, facts.page_count, facts.encrypted};
        if (pdf_facts != nullptr) *pdf_facts = std::move(facts);
        return out;
    };
    return checks;
}

// Remote assets are read with the host's urllib.request, bounded like local files so one response cannot
// exhaust memory.
constexpr std::size_t kMaxRemoteAssetBytes = static_cast<std::size_t>(assets::kMaxAssetFileBytes);

// Loads one asset from the five items shared by "AssetBundle.add_file" and "vendored_asset".
BoundaryValue<assets::Asset> load_asset_from_items(PyObject* args) {
    QW_TRY(check_arg_count(args, 5));
    QW_TRY_ASSIGN(std::string path, arg_path(args, 0));
    QW_TRY_ASSIGN(std::string kind_text, arg_str(args, 1));
    QW_TRY_ASSIGN(std::optional<std::string> name, arg_opt_str(args, 2));
    QW_TRY_ASSIGN(bool trusted, arg_bool(args, 3));
    QW_TRY_ASSIGN(bool remote, arg_bool(args, 4));
    const std::optional<assets::AssetKind> kind = assets::parse_asset_kind(kind_text);
    if (!kind) return value_error(assets::unknown_asset_kind_error(kind_text));
    const assets::AssetContentChecks checks = asset_content_checks();
    if (assets::is_remote_asset_path(path) && remote) {
        QW_TRY_ASSIGN(std::string body, py_urlopen_read(path, kMaxRemoteAssetBytes));
        auto asset = assets::finish_remote_asset(path, *kind, name, trusted,
                                                 std::vector<std::uint8_t>(body.begin(), body.end()), checks);
        if (!asset.ok()) return value_error(std::move(asset).error());
        return std::move(asset).value();
    }
    auto asset = assets::load_asset(path, *kind, name, trusted, remote, checks);
    if (!asset.ok()) return value_error(std::move(asset).error());
    return std::move(asset).value();
}

// The "Asset.info" dict: name, kind, bytes, trusted, source (when present); the font name for fonts that parse;
// for PDFs the version, page count, encryption, the profile facts and whether the file can serve for
// composition.
BoundaryValue<PyRef> asset_info_dict(const assets::Asset& asset) {
    std::optional<pdf_inspect::PdfFacts> pdf_facts;
    auto info = assets::asset_info(asset, asset_content_checks(&pdf_facts));
    if (!info.ok()) return value_error(std::move(info).error());
    const assets::AssetInfo& facts = info.value();
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_str(dict.get(), "name", facts.name));
    QW_TRY(py_dict_set_str_str(dict.get(), "kind", facts.kind));
    QW_TRY(py_dict_set_str_u64(dict.get(), "bytes", facts.bytes));
    QW_TRY(py_dict_set_str_bool(dict.get(), "trusted", facts.trusted));
    if (facts.source) QW_TRY(py_dict_set_str_str(dict.get(), "source", *facts.source));
    if (facts.font) QW_TRY(py_dict_set_str_str(dict.get(), "font", *facts.font));
    if (facts.pdf && pdf_facts) {
        QW_TRY(py_dict_set_str_string(dict.get(), "pdf_version", core::utf8_lossy_maximal_subparts(facts.pdf->pdf_version)));
        QW_TRY(py_dict_set_str_u64(dict.get(), "page_count", facts.pdf->page_count));
        QW_TRY(py_dict_set_str_bool(dict.get(), "encrypted", facts.pdf->encrypted));
        QW_TRY_ASSIGN(PyRef profile, asset_pdf_profile_to_py(*pdf_facts));
        QW_TRY(py_dict_set_str_object(dict.get(), "profile", std::move(profile)));
        QW_TRY(py_dict_set_str_bool(dict.get(), "composition_supported", pdf_inspect::composition_issues(*pdf_facts).empty()));
        QW_TRY_ASSIGN(PyRef issues, composition_issues_to_py(*pdf_facts));
        QW_TRY(py_dict_set_str_object(dict.get(), "composition_issues", std::move(issues)));
    }
    return dict;
}

BoundaryResult bundle_add(assets::AssetBundle& bundle, PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(PyRef item, arg_item(args, 0));
    // Bundle lock first, the asset's inside it; both are released on every path by their guards.
    QW_TRY_ASSIGN(auto asset, lock_asset_capsule(item.get()));
    bundle.add(asset.object());
    release_native_object_cell(asset);
    return py_none().release();
}

BoundaryResult bundle_add_file(assets::AssetBundle& bundle, PyObject* args) {
    QW_TRY_ASSIGN(assets::Asset asset, load_asset_from_items(args));
    bundle.add(asset);  // the bundle keeps its own copy; the caller gets the loaded asset
    return new_asset_capsule(std::move(asset));
}

BoundaryResult bundle_assets_info(const assets::AssetBundle& bundle, PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    PyRef list = py_list_new();
    for (const assets::Asset& asset : bundle.assets()) {
        QW_TRY_ASSIGN(PyRef dict, asset_info_dict(asset));
        QW_TRY(py_list_append(list.get(), std::move(dict)));
    }
    return list.release();
}

BoundaryResult bundle_css(const assets::AssetBundle& bundle, PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    return py_str_result(bundle.css());
}

#if QW_TEST_HOOKS
// Test-only methods, compiled only into the test build (CMake option QW_TEST_HOOKS; see test_hooks.h):
//   "AssetBundle.__qw_test_fault" / "Asset.__qw_test_fault"   fail an internal check while holding the lock;
//   "AssetBundle.__qw_test_call_locked" / "Asset.__qw_test_call_locked"   (callable,) call callable() while
//   holding the lock.
std::optional<BoundaryResult> asset_test_hook(std::string_view name, PyObject* args) {
    const std::string_view method = name.substr(name.find('.') + 1);
    if (method == "__qw_test_fault") {
        QW_CHECK(method.empty());  // always false: the fault unwinds through the held lock
    }
    if (method == "__qw_test_call_locked") {
        auto callable = arg_item(args, 0);
        if (!callable) return BoundaryResult(std::move(callable).error());
        return to_boundary_result(py_call(callable.value().get(), {}));
    }
    return std::nullopt;
}
#endif

}  // namespace

BoundaryResult new_asset_capsule(assets::Asset asset) { return new_native_capsule<AssetCapsule>(std::move(asset)); }

BoundaryValue<CellGuard<assets::AssetBundle>> lock_asset_bundle_capsule(PyObject* handle) {
    return lock_native_capsule<AssetBundleCapsule>(handle);
}

BoundaryValue<CellGuard<assets::Asset>> lock_asset_capsule(PyObject* handle) {
    return lock_native_capsule<AssetCapsule>(handle);
}

BoundaryResult asset_bundle_new(PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    return new_native_capsule<AssetBundleCapsule>(assets::AssetBundle{});
}

BoundaryResult dispatch_asset_bundle_method(PyObject* handle, std::string_view name, PyObject* args) {
    // The lock comes before the name is matched: a busy or poisoned bundle reports that even for unknown names.
    QW_TRY_ASSIGN(auto bundle, lock_asset_bundle_capsule(handle));
    if (name == "AssetBundle.add") return bundle_add(bundle.object(), args);
    if (name == "AssetBundle.add_file") return bundle_add_file(bundle.object(), args);
    if (name == "AssetBundle.assets_info") return bundle_assets_info(bundle.object(), args);
    if (name == "AssetBundle.css") return bundle_css(bundle.object(), args);
#if QW_TEST_HOOKS
    if (auto hooked = asset_test_hook(name, args)) return std::move(*hooked);
#endif
    return BoundaryError::value_error("unknown AssetBundle operation: " + std::string(name));
}

BoundaryResult dispatch_asset_method(PyObject* handle, std::string_view name, PyObject* args) {
    QW_TRY_ASSIGN(auto asset, lock_asset_capsule(handle));
    if (name == "Asset.info") {
        QW_TRY(check_arg_count(args, 0));
        return to_boundary_result(asset_info_dict(asset.object()));
    }
#if QW_TEST_HOOKS
    if (auto hooked = asset_test_hook(name, args)) return std::move(*hooked);
#endif
    return BoundaryError::value_error("unknown Asset operation: " + std::string(name));
}

BoundaryResult module_concat_css(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::vector<std::string> texts, arg_str_list(args, 0));
    return py_str_result(assets::concat_css(texts));
}

BoundaryResult module_fetch_asset(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string url, arg_str(args, 0));
    QW_TRY_ASSIGN(std::string body, py_urlopen_read(url, kMaxRemoteAssetBytes));
    return py_bytes_new(body).release();
}

BoundaryResult module_vendored_asset(PyObject* args) {
    QW_TRY_ASSIGN(assets::Asset asset, load_asset_from_items(args));
    return new_asset_capsule(std::move(asset));
}

}  // namespace quirewell::python_abi
