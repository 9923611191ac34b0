#include "python_abi/engine_ops_host.h"

#include <Python.h>

#include <string>

#include "python_abi/py_args.h"

namespace quirewell::python_abi {
namespace {

void discard_pending() {
    if (PyErr_Occurred() != nullptr) BoundaryError discarded = fetch_boundary_error();
}

// The number of values a container's items take (a dict entry is two: key and value), before they are listed;
// -1 when the size is unknown.
Py_ssize_t item_values(PyObject* object, bool is_dict) {
    const Py_ssize_t size = is_dict ? PyDict_Size(object) : PyList_Size(object);
    if (size < 0) {
        discard_pending();
        return -1;
    }
    return is_dict ? 2 * size : size;
}

// `budget` is what is left of the call's value budget; the caller has already counted `object` itself.
engine::HostValue snapshot(PyObject* object, int depth, std::size_t& budget) {
    using engine::HostValue;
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
        // Every item counts against the budget, leaves included, and a container whose items do not all fit is
        // not listed at all: its size alone decides, so a huge container costs nothing to refuse.
        const Py_ssize_t wanted = item_values(object, is_dict);
        if (depth >= engine::kHostValueMaxDepth || wanted < 0 || static_cast<std::size_t>(wanted) > budget) {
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
        const std::size_t cost = static_cast<std::size_t>(count) * (is_dict ? 2 : 1);
        if (cost > budget) {  // the container grew between the size check and the listing
            v.truncated = true;
            return v;
        }
        budget -= cost;
        if (is_dict) {
            v.entries.reserve(static_cast<std::size_t>(count));
        } else {
            v.items.reserve(static_cast<std::size_t>(count));
        }
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GetItem(items, i);
            if (is_dict) {
                v.entries.emplace_back(snapshot(PyTuple_GetItem(item, 0), depth + 1, budget),
                                       snapshot(PyTuple_GetItem(item, 1), depth + 1, budget));
            } else {
                v.items.push_back(snapshot(item, depth + 1, budget));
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

engine::HostValue host_value_of(PyObject* object, std::size_t& budget) {
    if (budget > 0) --budget;  // the value itself; a top-level scalar is always copied
    return snapshot(object, 0, budget);
}

}  // namespace quirewell::python_abi
