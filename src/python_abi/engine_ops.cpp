#include "python_abi/family_ops.h"

namespace quirewell::python_abi {

// TODO: the engine object is not built yet; its boundary code replaces these two functions.
BoundaryResult pdf_engine_new(PyObject* args) { return not_available("PdfEngine.new"); }

BoundaryResult dispatch_pdf_engine_method(PyObject* handle, std::string_view name, PyObject* args) {
    return not_available(name);
}

}  // namespace quirewell::python_abi
