#pragma once

// Result builders: fill Python dicts and lists field by field, and pack operation results. A producer makes the
// container (py_dict_new / py_list_new, py_args.h), calls one builder per field in the order the keys are to
// appear (dicts keep insertion order), and on the first failing builder drops the container and returns the
// error, so no partly built result reaches Python. All run with the GIL held.
//
// Ownership: the target dict/list is borrowed. A value passed as std::string (owned text) or PyRef (owned
// reference) is consumed on every path, also when the builder fails before using it; a std::string_view or a raw
// PyObject* is borrowed. Every failure is the host error (the exception Python raised, or RuntimeError
// "CPython operation failed without setting an exception"). An absent optional value still writes its key, as None.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// ---- Dict setters: dict[key] = value ----

BoundaryStatus py_dict_set_string_string(PyObject* dict, std::string key, std::string value);
BoundaryStatus py_dict_set_string_object(PyObject* dict, std::string_view key, PyRef value);
BoundaryStatus py_dict_set_string_usize(PyObject* dict, std::string_view key, std::size_t value);
BoundaryStatus py_dict_set_str_str(PyObject* dict, std::string_view key, std::string_view value);
BoundaryStatus py_dict_set_str_string(PyObject* dict, std::string_view key, std::string value);
BoundaryStatus py_dict_set_str_object(PyObject* dict, std::string_view key, PyRef value);
BoundaryStatus py_dict_set_str_object_borrowed(PyObject* dict, std::string_view key, PyObject* value);
// A list of str in the given order.
BoundaryStatus py_dict_set_str_string_list(PyObject* dict, std::string_view key, std::vector<std::string> value);
BoundaryStatus py_dict_set_str_bool(PyObject* dict, std::string_view key, bool value);
BoundaryStatus py_dict_set_str_f64(PyObject* dict, std::string_view key, double value);
// Widened exactly: 0.1f reads back as 0.10000000149011612.
BoundaryStatus py_dict_set_str_f32(PyObject* dict, std::string_view key, float value);
BoundaryStatus py_dict_set_str_usize(PyObject* dict, std::string_view key, std::size_t value);
BoundaryStatus py_dict_set_str_u32(PyObject* dict, std::string_view key, std::uint32_t value);  // never negative
BoundaryStatus py_dict_set_str_i64(PyObject* dict, std::string_view key, std::int64_t value);
BoundaryStatus py_dict_set_str_u64(PyObject* dict, std::string_view key, std::uint64_t value);
BoundaryStatus py_dict_set_str_opt_string(PyObject* dict, std::string_view key, std::optional<std::string> value);
BoundaryStatus py_dict_set_str_opt_bool(PyObject* dict, std::string_view key, std::optional<bool> value);
BoundaryStatus py_dict_set_str_opt_f32(PyObject* dict, std::string_view key, std::optional<float> value);
BoundaryStatus py_dict_set_str_opt_usize(PyObject* dict, std::string_view key, std::optional<std::size_t> value);
BoundaryStatus py_dict_set_str_opt_u64(PyObject* dict, std::string_view key, std::optional<std::uint64_t> value);
// Fixed keys of single producers.
BoundaryStatus py_dict_set_reflow_program_error(PyObject* dict, std::optional<std::string_view> error);
BoundaryStatus py_dict_set_extractor(PyObject* dict, PyRef extractor);  // empty PyRef stores None
// A list of int in order; nullopt stores None, an empty list an empty list.
BoundaryStatus py_dict_set_header_cells(PyObject* dict, std::optional<std::vector<std::uint64_t>> cells);
// A dict of name -> count in ascending bytewise name order.
BoundaryStatus py_dict_set_table_header_issue_counts(PyObject* dict, std::map<std::string, std::size_t> counts);

// ---- List appenders: list.append(value); a failed append leaves the list as it was ----

BoundaryStatus py_list_append(PyObject* list, PyRef value);
BoundaryStatus py_list_append_string(PyObject* list, std::string value);
BoundaryStatus py_list_append_string_copy(PyObject* list, std::string_view value);
BoundaryStatus py_list_append_str(PyObject* list, std::string_view value);

// ---- Dict lookups: the value as a new reference, an empty PyRef when the key is absent, or the host error ----

BoundaryValue<PyRef> py_dict_get_item_string(PyObject* dict, std::string_view key);
BoundaryValue<PyRef> py_dict_get_item_str(PyObject* dict, std::string_view key);

// ---- List builders: a new list of str in the given order ----

BoundaryValue<PyRef> py_list_from_strs(std::string_view first, std::string_view second);
BoundaryValue<PyRef> py_list_from_strings(std::vector<std::string> strings);
BoundaryValue<PyRef> py_list_from_string_slice(std::span<const std::string> strings);

// ---- Operation results (a new reference for the caller, or the host error) ----

// A str from owned text.
BoundaryResult py_str_result(std::string text);
// A str, or None when absent.
BoundaryResult py_str_or_none(std::optional<std::string> text);
BoundaryResult py_bool(bool value);
BoundaryResult py_float(double value);
// Tuples of owned references, in the order given; every reference is consumed on every path.
BoundaryResult py_tuple2(PyRef a, PyRef b);
// (int n, b).
BoundaryResult py_tuple2_with_u64(std::uint64_t n, PyRef b);
BoundaryResult py_tuple3(PyRef a, PyRef b, PyRef c);
BoundaryResult py_tuple4(PyRef a, PyRef b, PyRef c, PyRef d);

}  // namespace quirewell::python_abi
