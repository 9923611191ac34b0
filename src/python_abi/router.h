#pragma once

// The operation router: matches an operation name and sends the call to its family, or performs it.

#include <string_view>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// Routes one `_dispatch` call. `handle` and `args` are borrowed; `name` is the whole operation name. Runs with the
// GIL held and returns with it held: a new reference, or the error to raise. Precedence: "PdfEngine.new",
// "AssetBundle.new", "AssetBundle." methods, "Asset." methods, "PdfEngine." methods, "CompiledDocument." methods,
// then the module functions; an object's lock is taken before its method name is matched.
BoundaryResult dispatch_operation(PyObject* handle, std::string_view name, PyObject* args);

// True when the host version text (Py_GetVersion) names 3.12 or later: the text up to the first full stop is the
// major number, the text between the first and second full stop (or to the end) the minor; each must be a whole
// unsigned 32-bit decimal with an optional leading "+". Null, invalid UTF-8 or any malformed part means earlier.
bool host_version_at_least_3_12(const char* version);

}  // namespace quirewell::python_abi
