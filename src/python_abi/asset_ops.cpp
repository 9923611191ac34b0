#include "python_abi/family_ops.h"

namespace quirewell::python_abi {

// TODO: asset bundles are not built yet; their boundary code replaces these functions.
BoundaryResult asset_bundle_new(PyObject* args) { return not_available("AssetBundle.new"); }
BoundaryResult dispatch_asset_bundle_method(PyObject* handle, std::string_view name, PyObject* args) {
    return not_available(name);
}
BoundaryResult dispatch_asset_method(PyObject* handle, std::string_view name, PyObject* args) {
    return not_available(name);
}
BoundaryResult module_concat_css(PyObject* args) { return not_available("concat_css"); }
BoundaryResult module_fetch_asset(PyObject* args) { return not_available("fetch_asset"); }
BoundaryResult module_vendored_asset(PyObject* args) { return not_available("vendored_asset"); }

}  // namespace quirewell::python_abi
