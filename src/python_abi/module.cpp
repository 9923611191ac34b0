#include <Python.h>

#include <string_view>

#include "python_abi/boundary.h"
#include "python_abi/family_ops.h"

// Minimal entry point; the full router replaces the body of _dispatch.
namespace quirewell::python_abi {
namespace {

PyObject* dispatch(PyObject* self, PyObject* args) {
    if (PyTuple_Size(args) != 3) {
        PyErr_Format(PyExc_TypeError, "_dispatch expected 3 arguments, got %zd", PyTuple_Size(args));
        return nullptr;
    }
    Py_ssize_t size = 0;
    const char* name = PyUnicode_AsUTF8AndSize(PyTuple_GetItem(args, 1), &size);
    if (name == nullptr) return nullptr;
    raise_boundary_error(BoundaryError::value_error("unknown QuireWell native operation: " + std::string(name, size)));
    return nullptr;
}

PyMethodDef methods[] = {
    {"_dispatch", dispatch, METH_VARARGS, "Dispatch a QuireWell native operation."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject*) { return 0; }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quirewell", "Quirewell's dependency-free CPython stable-ABI boundary.", 0, methods, slots,
    nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quirewell::python_abi

PyMODINIT_FUNC PyInit__quirewell(void) { return PyModuleDef_Init(&quirewell::python_abi::module_def); }
