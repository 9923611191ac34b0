#include "python_abi/engine_ops_host.h"

#include <Python.h>

#include "engine/host_value.h"

namespace quirewell::python_abi::engine_host {
namespace {

BoundaryValue<std::string> str_as_utf8(PyObject* object) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) return fetch_boundary_error();
    return std::string(data, static_cast<std::size_t>(size));
}

BoundaryValue<double> extract_f64(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred() != nullptr) return fetch_boundary_error();
    return value;
}

BoundaryValue<std::uint64_t> extract_u64(PyObject* object, std::uint64_t max) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) return fetch_boundary_error();
    if (value > max) return BoundaryError::value_error("integer out of range");
    return static_cast<std::uint64_t>(value);
}

bool is_none(PyObject* object) { return object == Py_None; }

template <typename Convert>
auto with_item(PyObject* args, long index, Convert convert) -> decltype(convert(nullptr)) {
    PyObject* item = PySequence_GetItem(args, index);
    if (item == nullptr) return fetch_boundary_error();
    HostRef owned(item);
    return convert(item);
}

// Iterates `object`, converting each item; the first failure ends the walk.
template <typename T, typename Convert>
BoundaryValue<std::vector<T>> collect(PyObject* object, Convert convert) {
    PyObject* iter = PyObject_GetIter(object);
    if (iter == nullptr) return fetch_boundary_error();
    HostRef owned_iter(iter);
    std::vector<T> out;
    while (PyObject* item = PyIter_Next(iter)) {
        HostRef owned_item(item);
        auto converted = convert(item);
        if (!converted) return std::move(converted).error();
        out.push_back(std::move(converted.value()));
    }
    if (PyErr_Occurred() != nullptr) return fetch_boundary_error();
    return out;
}

BoundaryValue<std::pair<std::string, std::string>> str_pair(PyObject* element) {
    QW_TRY(check_arg_count(element, 2));
    QW_TRY_ASSIGN(std::string first, with_item(element, 0, str_as_utf8));
    QW_TRY_ASSIGN(std::string second, with_item(element, 1, str_as_utf8));
    return std::make_pair(std::move(first), std::move(second));
}

// Looks `key` up; a new reference or null when missing.
BoundaryValue<PyObject*> dict_lookup(PyObject* dict, const char* key) {
    PyObject* key_object = PyUnicode_FromString(key);
    if (key_object == nullptr) return fetch_boundary_error();
    HostRef owned_key(key_object);
    PyObject* value = PyDict_GetItemWithError(dict, key_object);
    if (value == nullptr) {
        if (PyErr_Occurred() != nullptr) return fetch_boundary_error();
        return static_cast<PyObject*>(nullptr);
    }
    Py_IncRef(value);
    return value;
}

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
        HostRef owned(items);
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

HostRef::~HostRef() {
    if (object_ != nullptr) Py_DecRef(object_);
}

BoundaryValue<bool> check_arg_count(PyObject* args, long expected) {
    const Py_ssize_t size = PySequence_Size(args);
    if (size < 0) return fetch_boundary_error();
    if (size != expected) {
        return BoundaryError::value_error("expected a " + std::to_string(expected) + "-item sequence, got " +
                                          std::to_string(size) + " items");
    }
    return true;
}

BoundaryValue<PyObject*> arg_item(PyObject* args, long index) {
    PyObject* item = PySequence_GetItem(args, index);
    if (item == nullptr) return fetch_boundary_error();
    return item;
}

BoundaryValue<PyObject*> arg_object_or_none(PyObject* args, long index) {
    QW_TRY_ASSIGN(PyObject* item, arg_item(args, index));
    if (is_none(item)) {
        Py_DecRef(item);
        return static_cast<PyObject*>(nullptr);
    }
    return item;
}

BoundaryValue<std::string> arg_str(PyObject* args, long index) { return with_item(args, index, str_as_utf8); }

BoundaryValue<std::optional<std::string>> arg_opt_str(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<std::string>> {
        if (is_none(item)) return std::optional<std::string>{};
        QW_TRY_ASSIGN(std::string text, str_as_utf8(item));
        return std::optional<std::string>{std::move(text)};
    });
}

BoundaryValue<bool> arg_bool(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<bool> {
        if (!PyBool_Check(item)) return BoundaryError::type_error("expected bool");
        return item == Py_True;
    });
}

BoundaryValue<float> arg_f32(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<float> {
        QW_TRY_ASSIGN(double value, extract_f64(item));
        return static_cast<float>(value);
    });
}

BoundaryValue<std::optional<float>> arg_opt_f32(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<float>> {
        if (is_none(item)) return std::optional<float>{};
        QW_TRY_ASSIGN(double value, extract_f64(item));
        return std::optional<float>{static_cast<float>(value)};
    });
}

BoundaryValue<double> arg_f64(PyObject* args, long index) { return with_item(args, index, extract_f64); }

BoundaryValue<std::optional<std::uint8_t>> arg_opt_u8(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<std::uint8_t>> {
        if (is_none(item)) return std::optional<std::uint8_t>{};
        QW_TRY_ASSIGN(std::uint64_t value, extract_u64(item, 255));
        return std::optional<std::uint8_t>{static_cast<std::uint8_t>(value)};
    });
}

BoundaryValue<std::uint64_t> arg_usize(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) { return extract_u64(item, SIZE_MAX); });
}

BoundaryValue<std::optional<std::int64_t>> arg_opt_i64(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<std::int64_t>> {
        if (is_none(item)) return std::optional<std::int64_t>{};
        const long long value = PyLong_AsLongLong(item);
        if (value == -1 && PyErr_Occurred() != nullptr) return fetch_boundary_error();
        return std::optional<std::int64_t>{value};
    });
}

BoundaryValue<std::vector<std::string>> arg_str_list(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) { return collect<std::string>(item, str_as_utf8); });
}

BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* args, long index) {
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<std::vector<std::string>>> {
        if (is_none(item)) return std::optional<std::vector<std::string>>{};
        QW_TRY_ASSIGN(auto list, collect<std::string>(item, str_as_utf8));
        return std::optional<std::vector<std::string>>{std::move(list)};
    });
}

BoundaryValue<std::vector<std::pair<std::string, std::string>>> arg_str_pair_list(PyObject* args, long index) {
    return with_item(args, index,
                     [](PyObject* item) { return collect<std::pair<std::string, std::string>>(item, str_pair); });
}

BoundaryValue<std::optional<std::vector<std::pair<std::string, std::string>>>> arg_opt_str_dict(PyObject* args,
                                                                                               long index) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    return with_item(args, index, [](PyObject* item) -> BoundaryValue<std::optional<Pairs>> {
        if (is_none(item)) return std::optional<Pairs>{};
        if (!PyDict_Check(item)) return BoundaryError::type_error("expected dict");
        PyObject* items = PyDict_Items(item);
        if (items == nullptr) return fetch_boundary_error();
        HostRef owned(items);
        Pairs out;
        const Py_ssize_t count = PyList_Size(items);
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* pair = PyList_GetItem(items, i);
            QW_TRY_ASSIGN(std::string key, str_as_utf8(PyTuple_GetItem(pair, 0)));
            QW_TRY_ASSIGN(std::string value, str_as_utf8(PyTuple_GetItem(pair, 1)));
            out.emplace_back(std::move(key), std::move(value));
        }
        return std::optional<Pairs>{std::move(out)};
    });
}

BoundaryValue<std::string> dict_str_field(PyObject* dict, const char* key) {
    QW_TRY_ASSIGN(PyObject* value, dict_lookup(dict, key));
    if (value == nullptr) return BoundaryError::value_error(std::string("missing required field ") + key);
    HostRef owned(value);
    return str_as_utf8(value);
}

BoundaryValue<std::optional<std::string>> dict_opt_str_field(PyObject* dict, const char* key) {
    QW_TRY_ASSIGN(PyObject* value, dict_lookup(dict, key));
    if (value == nullptr) return std::optional<std::string>{};
    HostRef owned(value);
    if (is_none(value)) return std::optional<std::string>{};
    QW_TRY_ASSIGN(std::string text, str_as_utf8(value));
    return std::optional<std::string>{std::move(text)};
}

BoundaryValue<float> dict_f32_field(PyObject* dict, const char* key) {
    QW_TRY_ASSIGN(PyObject* value, dict_lookup(dict, key));
    if (value == nullptr) return BoundaryError::value_error(std::string("missing required field ") + key);
    HostRef owned(value);
    QW_TRY_ASSIGN(double number, extract_f64(value));
    return static_cast<float>(number);
}

BoundaryValue<std::optional<float>> dict_opt_f32_field(PyObject* dict, const char* key) {
    QW_TRY_ASSIGN(PyObject* value, dict_lookup(dict, key));
    if (value == nullptr) return std::optional<float>{};
    HostRef owned(value);
    if (is_none(value)) return std::optional<float>{};
    QW_TRY_ASSIGN(double number, extract_f64(value));
    return std::optional<float>{static_cast<float>(number)};
}

engine::HostValue host_value_of(PyObject* object) {
    std::size_t nodes = 0;
    return snapshot(object, 0, nodes);
}

BoundaryResult py_none_ref() {
    Py_IncRef(Py_None);
    return Py_None;
}

BoundaryResult py_bool_ref(bool value) {
    PyObject* result = PyBool_FromLong(value ? 1 : 0);
    if (result == nullptr) return fetch_boundary_error();
    return result;
}

BoundaryResult py_str_or_none(const std::optional<std::string>& text) {
    if (!text) return py_none_ref();
    PyObject* result = PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
    if (result == nullptr) return fetch_boundary_error();
    return result;
}

BoundaryValue<bool> dict_set_opt_str(PyObject* dict, const char* key, const std::optional<std::string>& text) {
    QW_TRY_ASSIGN(PyObject* value, py_str_or_none(text));
    HostRef owned(value);
    if (PyDict_SetItemString(dict, key, value) != 0) return fetch_boundary_error();
    return true;
}

BoundaryValue<bool> dict_set_bool(PyObject* dict, const char* key, bool value) {
    QW_TRY_ASSIGN(PyObject* object, py_bool_ref(value));
    HostRef owned(object);
    if (PyDict_SetItemString(dict, key, object) != 0) return fetch_boundary_error();
    return true;
}

}  // namespace quirewell::python_abi::engine_host
