#include <Python.h>

#include <exception>
#include <new>
#include <string>

#include "python_abi/boundary.h"
#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"
#include "python_abi/router.h"

// The module's two entry points. Nothing is set up at import: the engine computes its process-wide values on
// first use, and native objects live in capsules.
namespace quirewell::python_abi {
namespace {

// Stable-ABI slot numbers, spelled out because the 3.10 limited-API headers do not define the newer ones.
constexpr int kSlotMultipleInterpreters = 3;                     // Py_mod_multiple_interpreters (3.12)
constexpr std::intptr_t kPerInterpreterGilSupported = 2;         // Py_MOD_PER_INTERPRETER_GIL_SUPPORTED

int module_exec(PyObject*) { return 0; }

// Items 0 to 2 of the argument tuple, taken as references of our own (the tuple's items are only borrowed).
BoundaryValue<PyRef> tuple_item(PyObject* args, Py_ssize_t index) {
    PyObject* item = PyTuple_GetItem(args, index);
    if (item == nullptr) {
        PyErr_Clear();
        return BoundaryError::runtime_error("unexpected null borrowed Python object");
    }
    return PyRef::borrow(item);
}

BoundaryResult dispatch_checked(PyObject* args, Py_ssize_t size) {
    if (size != 3) {
        return BoundaryError::type_error("_dispatch expected 3 arguments, got " + std::to_string(size));
    }
    QW_TRY_ASSIGN(PyRef handle, tuple_item(args, 0));
    std::string name;
    {
        QW_TRY_ASSIGN(PyRef name_object, tuple_item(args, 1));
        QW_TRY_ASSIGN(name, py_str_as_utf8(name_object.get()));
    }
    QW_TRY_ASSIGN(PyRef operation_args, tuple_item(args, 2));
    // Each call (a re-entered one included) orders its own nested locks.
    LockOrderScope lock_scope;
    return dispatch_operation(handle.get(), name, operation_args.get());
}

PyObject* dispatch(PyObject*, PyObject* args) {
    Py_ssize_t size = PyTuple_Size(args);
    if (size < 0) {
        raise_boundary_error(fetch_boundary_error());
        return nullptr;
    }
    // The fault guard: a broken invariant (core::InternalFault) or any other C++ exception aborts the operation.
    // While it unwinds, the references and the name held above are released and every cell lock the operation
    // held is released and poisoned (CellLock). Its text never reaches Python.
    try {
        BoundaryResult result = dispatch_checked(args, size);
        if (result.ok()) return result.value();
        raise_boundary_error(std::move(result).error());
        return nullptr;
    } catch (const std::bad_alloc&) {
        // An allocation failed outside the operations that catch it themselves: the operation is abandoned as
        // by any fault (locks it held are poisoned, since it may have changed their object half-way), but the
        // caller learns what happened.
        PyErr_Clear();
        PyErr_NoMemory();
        return nullptr;
    } catch (...) {
        PyErr_Clear();  // a fault may interrupt a host call that had set an exception
        set_python_error_message(PyExc_RuntimeError, "panic in QuireWell's native Python boundary");
        return nullptr;
    }
}

PyObject* init_module() {
    // Allocated per init call and never freed: the host keeps pointers into these tables for the process's life.
    auto* methods = new PyMethodDef[2]{
        {"_dispatch", dispatch, METH_VARARGS, "Internal stable-ABI dispatcher for the QuireWell Python facade."},
        {nullptr, nullptr, 0, nullptr},
    };
    auto* slots = new PyModuleDef_Slot[3]{};
    int count = 0;
    slots[count++] = {Py_mod_exec, reinterpret_cast<void*>(module_exec)};
    if (host_version_at_least_3_12(Py_GetVersion())) {
        slots[count++] = {kSlotMultipleInterpreters, reinterpret_cast<void*>(kPerInterpreterGilSupported)};
    }
    slots[count] = {0, nullptr};
    auto* definition = new PyModuleDef{
        PyModuleDef_HEAD_INIT,
        "_quirewell",
        "Quirewell's dependency-free CPython stable-ABI boundary.",
        0,
        methods,
        slots,
        nullptr,
        nullptr,
        nullptr,
    };
    PyObject* module = PyModuleDef_Init(definition);
    if (module == nullptr) raise_boundary_error(fetch_boundary_error());
    return module;
}

}  // namespace
}  // namespace quirewell::python_abi

PyMODINIT_FUNC PyInit__quirewell(void) {
    try {
        return quirewell::python_abi::init_module();
    } catch (...) {
        PyErr_Clear();
        quirewell::python_abi::set_python_error_message(
            PyExc_RuntimeError, "panic while initializing QuireWell's native Python module");
        return nullptr;
    }
}
