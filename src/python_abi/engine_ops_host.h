#pragma once

// Host access for the engine operations: the item converters, the option-dict readers, the snapshot of raw
// option objects and the few result builders the engine methods need. All of them run with the GIL held and
// follow the host failure rule: a failed host call becomes the pending exception, unchanged.
// TODO: fold into the shared boundary converters once they are on main; the behaviour is the same.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/host_value.h"
#include "python_abi/boundary.h"


namespace quirewell::python_abi::engine_host {

// Owns one reference; releases it when destroyed unless released to the caller.
class HostRef {
public:
    explicit HostRef(PyObject* object) : object_(object) {}
    HostRef(const HostRef&) = delete;
    HostRef& operator=(const HostRef&) = delete;
    ~HostRef();
    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }

private:
    PyObject* object_;
};

BoundaryValue<bool> check_arg_count(PyObject* args, long expected);
// New reference to item `index`.
BoundaryValue<PyObject*> arg_item(PyObject* args, long index);
// New reference, or null for None.
BoundaryValue<PyObject*> arg_object_or_none(PyObject* args, long index);
BoundaryValue<std::string> arg_str(PyObject* args, long index);
BoundaryValue<std::optional<std::string>> arg_opt_str(PyObject* args, long index);
BoundaryValue<bool> arg_bool(PyObject* args, long index);
BoundaryValue<float> arg_f32(PyObject* args, long index);
BoundaryValue<std::optional<float>> arg_opt_f32(PyObject* args, long index);
BoundaryValue<double> arg_f64(PyObject* args, long index);
BoundaryValue<std::optional<std::uint8_t>> arg_opt_u8(PyObject* args, long index);
BoundaryValue<std::uint64_t> arg_usize(PyObject* args, long index);
BoundaryValue<std::optional<std::int64_t>> arg_opt_i64(PyObject* args, long index);
BoundaryValue<std::vector<std::string>> arg_str_list(PyObject* args, long index);
BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* args, long index);
BoundaryValue<std::vector<std::pair<std::string, std::string>>> arg_str_pair_list(PyObject* args, long index);
BoundaryValue<std::optional<std::vector<std::pair<std::string, std::string>>>> arg_opt_str_dict(PyObject* args,
                                                                                               long index);

// Option-dict fields (borrowed dict): a missing required key is ValueError "missing required field <key>".
BoundaryValue<std::string> dict_str_field(PyObject* dict, const char* key);
BoundaryValue<std::optional<std::string>> dict_opt_str_field(PyObject* dict, const char* key);
BoundaryValue<float> dict_f32_field(PyObject* dict, const char* key);
BoundaryValue<std::optional<float>> dict_opt_f32_field(PyObject* dict, const char* key);

// A snapshot of `object` (borrowed) for the option parsers; never fails, nothing is left pending.
engine::HostValue host_value_of(PyObject* object);

BoundaryResult py_none_ref();
BoundaryResult py_bool_ref(bool value);
BoundaryResult py_str_or_none(const std::optional<std::string>& text);
BoundaryValue<bool> dict_set_opt_str(PyObject* dict, const char* key, const std::optional<std::string>& text);
BoundaryValue<bool> dict_set_bool(PyObject* dict, const char* key, bool value);

}  // namespace quirewell::python_abi::engine_host
