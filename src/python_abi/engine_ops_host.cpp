#include "python_abi/engine_ops_host.h"

#include <Python.h>

#include <string>

#include "python_abi/py_args.h"

namespace quirewell::python_abi {
namespace {

void discard_pending() {
    if (PyErr_Occurred() != nullptr) BoundaryError discarded = fetch_boundary_error();
}

engine::HostValue snapshot(PyObject* object, int depth, std::size_t& nodes) {
    using engine::HostValue;
    ++nodes;
    if (object == Py_None) return HostValue::none();
    if (PyBool_Check(object)) return HostValue::boolean(object == Py_True);
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(object, &size);
        if (data == nullptr) {
            discard_pending();
            return HostValue::other("str");  // no UTF-8 form: not usable as text
        }
        return HostValue::str(std::string(data, static_cast<std::size_t>(size)));
    }
    if (PyLong_Check(object)) {
        HostValue v;
        v.kind = HostValue::Kind::Int;
        v.type_name = "int";
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0 && !(value == -1 && PyErr_Occurred() != nullptr)) v.int_value = value;
        discard_pending();
        const double as_float = PyFloat_AsDouble(object);
        if (!(as_float == -1.0 && PyErr_Occurred() != nullptr)) v.float_value = as_float;
        discard_pending();
        return v;
    }
    if (PyFloat_Check(object)) return HostValue::real(PyFloat_AsDouble(object));
    const bool is_dict = PyDict_Check(object);
    const bool is_list = PyList_Check(object);
    if (is_dict || is_list) {
        HostValue v;
        v.kind = is_dict ? HostValue::Kind::Dict : HostValue::Kind::List;
        v.type_name = is_dict ? "dict" : "list";
        if (depth >= engine::kHostValueMaxDepth || nodes >= engine::kHostValueMaxNodes) {
            v.truncated = true;
            return v;
        }
        // A snapshot list of the items (or of the (key, value) pairs) keeps the walk safe even if converting
        // an item runs host code that changes the container.
        PyObject* items = is_dict ? PyDict_Items(object) : PySequence_List(object);
        if (items == nullptr) {
            discard_pending();
            v.truncated = true;
            return v;
        }
        PyRef owned(items);
        const Py_ssize_t count = PyList_Size(items);
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GetItem(items, i);
            if (is_dict) {
                v.entries.emplace_back(snapshot(PyTuple_GetItem(item, 0), depth + 1, nodes),
                                       snapshot(PyTuple_GetItem(item, 1), depth + 1, nodes));
            } else {
                v.items.push_back(snapshot(item, depth + 1, nodes));
            }
        }
        return v;
    }
    HostValue v = HostValue::other("object");
    const double as_float = PyFloat_AsDouble(object);
    if (!(as_float == -1.0 && PyErr_Occurred() != nullptr)) v.float_value = as_float;
    discard_pending();
    return v;
}

}  // namespace

engine::HostValue host_value_of(PyObject* object) {
    std::size_t nodes = 0;
    return snapshot(object, 0, nodes);
}

}  // namespace quirewell::python_abi
