/*
 * Builds Python objects from native values and either stores them in a caller's dict or list or
 * hands them back as an operation's result. The small makers wrap one host call each and turn a
 * null into an error value; the dict setters pass such a maker to set_item, which runs it once the
 * key exists. Containers are filled completely before they are stored or returned, so a failure
 * midway drops the partial container. The target dicts and lists are borrowed, and they take their
 * own references to what is put in them.
 */
#include "python_abi/py_results.h"

#include <Python.h>

namespace quirewell::python_abi {
namespace {

// A new Python object made by `make` (a host call returning a new reference or null), or the host error.
BoundaryValue<PyRef> host_object(PyObject* made) {
    // Null means the host call failed, so the exception it set is moved into the returned error
    // instead of staying pending.
    if (made == nullptr) return fetch_boundary_error();
    return PyRef(made);
}

BoundaryValue<PyRef> make_bool(bool value) { return host_object(PyBool_FromLong(value ? 1 : 0)); }
BoundaryValue<PyRef> make_f64(double value) { return host_object(PyFloat_FromDouble(value)); }
// Uses the unsigned host call so the upper half of the range stays positive: 2^64 - 1 arrives as
// 18446744073709551615, not -1.
BoundaryValue<PyRef> make_u64(std::uint64_t value) {
    return host_object(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
}
BoundaryValue<PyRef> make_i64(std::int64_t value) { return host_object(PyLong_FromLongLong(value)); }

// dict[key] = value, where the key str is made first and the value second (so a failing key never makes the
// value). `make_value` returns BoundaryValue<PyRef>.
template <typename MakeValue>
BoundaryStatus set_item(PyObject* dict, std::string_view key, MakeValue make_value) {
    QW_TRY_ASSIGN(PyRef key_str, py_str_from_string(key));
    QW_TRY_ASSIGN(PyRef value, make_value());
    // PyDict_SetItem does not steal references: the dict adds its own, and key_str and value
    // release theirs on return. A key already present has its value replaced.
    if (PyDict_SetItem(dict, key_str.get(), value.get()) != 0) return fetch_boundary_error();
    return {};
}

// Empties the setter's own PyRef, so it can run only once per value. If the key fails first, this
// never runs and the setter's parameter releases the object.
BoundaryValue<PyRef> consume(PyRef& value) { return std::move(value); }

// Gives None the same type as the other makers, so both branches of the conditionals in the
// optional setters agree.
BoundaryValue<PyRef> make_none() { return py_none(); }

// The list adds its own reference, so the caller still owns the one behind `item` and must release
// it.
BoundaryStatus append_item(PyObject* list, PyObject* item) {
    if (PyList_Append(list, item) != 0) return fetch_boundary_error();
    return {};
}

BoundaryValue<PyRef> new_list() { return host_object(PyList_New(0)); }

BoundaryResult tuple_result(std::vector<PyRef> items) {
    return to_boundary_result(py_tuple_from_objects(std::move(items)));
}

}  // namespace

// ---- Dict setters ----

BoundaryStatus py_dict_set_string_string(PyObject* dict, std::string key, std::string value) {
    return set_item(dict, key, [&] { return py_str_from_string(value); });
}
// `value` must hold an object; an empty PyRef is not turned into None here, unlike in
// py_dict_set_extractor.
BoundaryStatus py_dict_set_string_object(PyObject* dict, std::string_view key, PyRef value) {
    return set_item(dict, key, [&] { return consume(value); });
}
BoundaryStatus py_dict_set_string_usize(PyObject* dict, std::string_view key, std::size_t value) {
    return set_item(dict, key, [&] { return make_u64(value); });
}
BoundaryStatus py_dict_set_str_str(PyObject* dict, std::string_view key, std::string_view value) {
    return set_item(dict, key, [&] { return py_str_from_string(value); });
}
BoundaryStatus py_dict_set_str_string(PyObject* dict, std::string_view key, std::string value) {
    return set_item(dict, key, [&] { return py_str_from_string(value); });
}
BoundaryStatus py_dict_set_str_object(PyObject* dict, std::string_view key, PyRef value) {
    return set_item(dict, key, [&] { return consume(value); });
}
// The caller keeps its reference. The extra one taken here is released after the store, leaving
// the dict with its own.
BoundaryStatus py_dict_set_str_object_borrowed(PyObject* dict, std::string_view key, PyObject* value) {
    return set_item(dict, key, [&]() -> BoundaryValue<PyRef> { return PyRef::borrow(value); });
}
BoundaryStatus py_dict_set_str_string_list(PyObject* dict, std::string_view key, std::vector<std::string> value) {
    return set_item(dict, key, [&] { return py_list_from_strings(std::move(value)); });
}
BoundaryStatus py_dict_set_str_bool(PyObject* dict, std::string_view key, bool value) {
    return set_item(dict, key, [&] { return make_bool(value); });
}
BoundaryStatus py_dict_set_str_f64(PyObject* dict, std::string_view key, double value) {
    return set_item(dict, key, [&] { return make_f64(value); });
}
// Widening to double is exact but shows the float's rounding: 0.1f reads in Python as
// 0.10000000149011612.
BoundaryStatus py_dict_set_str_f32(PyObject* dict, std::string_view key, float value) {
    return set_item(dict, key, [&] { return make_f64(static_cast<double>(value)); });
}
BoundaryStatus py_dict_set_str_usize(PyObject* dict, std::string_view key, std::size_t value) {
    return set_item(dict, key, [&] { return make_u64(value); });
}
// Each 32-bit value fits in the signed 64-bit maker, so 4294967295 stays positive.
BoundaryStatus py_dict_set_str_u32(PyObject* dict, std::string_view key, std::uint32_t value) {
    return set_item(dict, key, [&] { return make_i64(static_cast<std::int64_t>(value)); });
}
BoundaryStatus py_dict_set_str_i64(PyObject* dict, std::string_view key, std::int64_t value) {
    return set_item(dict, key, [&] { return make_i64(value); });
}
BoundaryStatus py_dict_set_str_u64(PyObject* dict, std::string_view key, std::uint64_t value) {
    return set_item(dict, key, [&] { return make_u64(value); });
}
// On success the key is present either way: nullopt is stored as None, while an empty string stays
// an empty str.
BoundaryStatus py_dict_set_str_opt_string(PyObject* dict, std::string_view key, std::optional<std::string> value) {
    return set_item(dict, key, [&] { return value ? py_str_from_string(*value) : make_none(); });
}
// The condition tests presence, not the flag: an optional holding false gives False, and only
// nullopt gives None.
BoundaryStatus py_dict_set_str_opt_bool(PyObject* dict, std::string_view key, std::optional<bool> value) {
    return set_item(dict, key, [&] { return value ? make_bool(*value) : make_none(); });
}
BoundaryStatus py_dict_set_str_opt_f32(PyObject* dict, std::string_view key, std::optional<float> value) {
    return set_item(dict, key, [&] { return value ? make_f64(static_cast<double>(*value)) : make_none(); });
}
// A count of 0 is stored as the int 0 and stays distinct from None.
BoundaryStatus py_dict_set_str_opt_usize(PyObject* dict, std::string_view key, std::optional<std::size_t> value) {
    return set_item(dict, key, [&] { return value ? make_u64(*value) : make_none(); });
}
BoundaryStatus py_dict_set_str_opt_u64(PyObject* dict, std::string_view key, std::optional<std::uint64_t> value) {
    return set_item(dict, key, [&] { return value ? make_u64(*value) : make_none(); });
}
BoundaryStatus py_dict_set_reflow_program_error(PyObject* dict, std::optional<std::string_view> error) {
    return set_item(dict, "reflow_program_error", [&] { return error ? py_str_from_string(*error) : make_none(); });
}
// An empty PyRef means there is no extractor and is stored as None.
BoundaryStatus py_dict_set_extractor(PyObject* dict, PyRef extractor) {
    return set_item(dict, "extractor", [&] { return extractor ? consume(extractor) : make_none(); });
}

// No vector gives None, an empty vector gives an empty list, and {3, 7} gives [3, 7].
BoundaryStatus py_dict_set_header_cells(PyObject* dict, std::optional<std::vector<std::uint64_t>> cells) {
    return set_item(dict, "header_cells", [&]() -> BoundaryValue<PyRef> {
        if (!cells) return py_none();
        QW_TRY_ASSIGN(PyRef list, new_list());
        for (std::uint64_t cell : *cells) {
            QW_TRY_ASSIGN(PyRef number, make_u64(cell));
            // The list now holds its own reference, so `number` can drop its one at the end of
            // each pass.
            QW_TRY(append_item(list.get(), number.get()));
        }
        return list;
    });
}

BoundaryStatus py_dict_set_table_header_issue_counts(PyObject* dict, std::map<std::string, std::size_t> counts) {
    // std::map iterates in ascending bytewise order of the names, which is the key order of the inner dict.
    return set_item(dict, "table_header_issue_counts", [&]() -> BoundaryValue<PyRef> {
        // Allocation failure here is an internal fault that unwinds, not a returned error; the
        // PyRefs in scope still release their references.
        PyRef inner = py_dict_new();
        for (auto& [name, count] : counts) {
            // The inner dict is not yet attached, so a failing entry leaves the outer dict as it
            // was.
            QW_TRY(py_dict_set_str_usize(inner.get(), name, count));
        }
        return inner;
    });
}

// ---- List appenders ----

BoundaryStatus py_list_append(PyObject* list, PyRef value) { return append_item(list, value.get()); }

BoundaryStatus py_list_append_string(PyObject* list, std::string value) {
    QW_TRY_ASSIGN(PyRef str, py_str_from_string(value));
    return append_item(list, str.get());
}

BoundaryStatus py_list_append_string_copy(PyObject* list, std::string_view value) {
    return py_list_append_str(list, value);
}

BoundaryStatus py_list_append_str(PyObject* list, std::string_view value) {
    QW_TRY_ASSIGN(PyRef str, py_str_from_string(value));
    return append_item(list, str.get());
}

// ---- Dict lookups ----

BoundaryValue<PyRef> py_dict_get_item_string(PyObject* dict, std::string_view key) {
    return py_dict_get_item_str(dict, key);
}

BoundaryValue<PyRef> py_dict_get_item_str(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef key_str, py_str_from_string(key));
    // Null has two meanings here, a missing key or a failed lookup, and only the pending exception
    // tells them apart.
    PyObject* found = PyDict_GetItemWithError(dict, key_str.get());
    if (found == nullptr) {
        if (PyErr_Occurred()) return fetch_boundary_error();
        // A missing key is a success with an empty PyRef; a key stored with None gives a PyRef
        // holding None, so callers must test for both.
        return PyRef();
    }
    // The dict lends its reference; taking a new one keeps the object alive if the entry is later
    // replaced or removed.
    return PyRef::borrow(found);
}

// ---- List builders ----

BoundaryValue<PyRef> py_list_from_strs(std::string_view first, std::string_view second) {
    QW_TRY_ASSIGN(PyRef list, new_list());
    QW_TRY(py_list_append_str(list.get(), first));
    QW_TRY(py_list_append_str(list.get(), second));
    return list;
}

// Keeps order and duplicates; no strings give an empty list. If one string cannot be converted,
// the list built so far is released and the error returned.
BoundaryValue<PyRef> py_list_from_strings(std::vector<std::string> strings) {
    QW_TRY_ASSIGN(PyRef list, new_list());
    for (std::string& text : strings) {
        QW_TRY(py_list_append_string(list.get(), std::move(text)));
    }
    return list;
}

// Reads the caller's strings in place and leaves them unchanged, unlike py_list_from_strings,
// which takes its vector over.
BoundaryValue<PyRef> py_list_from_string_slice(std::span<const std::string> strings) {
    QW_TRY_ASSIGN(PyRef list, new_list());
    for (const std::string& text : strings) {
        QW_TRY(py_list_append_string_copy(list.get(), text));
    }
    return list;
}

// ---- Operation results ----

BoundaryResult py_str_result(std::string text) { return to_boundary_result(py_str_from_string(text)); }

BoundaryResult py_str_or_none(std::optional<std::string> text) {
    // release() passes the reference to None on to the result; without it the PyRef would give
    // that reference up on return.
    if (!text) return py_none().release();
    return py_str_result(std::move(*text));
}

BoundaryResult py_bool(bool value) { return to_boundary_result(make_bool(value)); }

BoundaryResult py_float(double value) { return to_boundary_result(make_f64(value)); }

BoundaryResult py_tuple2(PyRef a, PyRef b) {
    // PyRef is move-only and an initializer list would copy its elements, so the items are pushed
    // one by one, in tuple order.
    std::vector<PyRef> items;
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    return tuple_result(std::move(items));
}

BoundaryResult py_tuple2_with_u64(std::uint64_t n, PyRef b) {
    QW_TRY_ASSIGN(PyRef count, make_u64(n));  // on failure `b` is released by its destructor
    return py_tuple2(std::move(count), std::move(b));
}

BoundaryResult py_tuple3(PyRef a, PyRef b, PyRef c) {
    std::vector<PyRef> items;
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    items.push_back(std::move(c));
    return tuple_result(std::move(items));
}

// All four references are given up whether or not the tuple can be made, so the caller has nothing
// to release after a failure.
BoundaryResult py_tuple4(PyRef a, PyRef b, PyRef c, PyRef d) {
    std::vector<PyRef> items;
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    items.push_back(std::move(c));
    items.push_back(std::move(d));
    return tuple_result(std::move(items));
}

}  // namespace quirewell::python_abi
