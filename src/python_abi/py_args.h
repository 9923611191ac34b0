#pragma once

// Python argument extraction and the few direct host calls the engine needs, written against the CPython stable
// ABI. Every function runs with the GIL held and reports failure as a BoundaryError value (never an exception
// left pending): a failed host call yields the host's own exception unchanged (host error), or RuntimeError
// "CPython operation failed without setting an exception" when the host set none.
//
// Ownership: arguments (the argument sequence, an object to convert, a dict to read) are borrowed and never
// released; every reference a function takes for its own work is released on every path; a function that hands
// back a Python object hands back a PyRef that owns one reference; native values (strings, lists, maps) belong to
// the caller, and a failure midway leaves no partial value behind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// One owned Python reference (or none); released by the destructor, so references are released on every path,
// the unwinding path of an internal fault included. Move-only.
class PyRef {
public:
    PyRef() = default;
    // Takes over one reference that the caller owns (a new reference); null is allowed.
    explicit PyRef(PyObject* owned) : object_(owned) {}
    // Takes a new reference to a borrowed object (Py_IncRef); null is allowed.
    static PyRef borrow(PyObject* borrowed);
    PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept;
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    ~PyRef() { reset(); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller (for a BoundaryResult or a call that steals it); this PyRef becomes empty.
    PyObject* release() { return std::exchange(object_, nullptr); }
    void reset();

private:
    PyObject* object_ = nullptr;
};

// A BoundaryValue<PyRef> turned into the BoundaryResult an operation returns (the reference moves to the caller).
BoundaryResult to_boundary_result(BoundaryValue<PyRef> value);

// ---- Native value records ----

// Element of arg_text_record_list: (str, int, int, number, number).
struct TextRecord {
    std::string text;
    std::size_t first = 0;
    std::size_t second = 0;
    float third = 0.0f;
    float fourth = 0.0f;
};
using StrPairList = std::vector<std::pair<std::string, std::string>>;
using UsizePairList = std::vector<std::pair<std::size_t, std::size_t>>;
using StrMap = std::unordered_map<std::string, std::string>;
using StrListMap = std::unordered_map<std::string, std::vector<std::string>>;

// ---- Sequence access (the operation's argument sequence, borrowed) ----

// Exact length of `args`: PySequence_Size failure is a host error; another length fails with ValueError
// "expected a {N}-item sequence, got {size} items".
BoundaryStatus check_arg_count(PyObject* args, std::size_t expected);
// Item `index` of `args` as a new reference (host error on failure).
BoundaryValue<PyRef> arg_item(PyObject* args, std::size_t index);
// As arg_item, but an empty PyRef when the item is None.
BoundaryValue<PyRef> arg_object_or_none(PyObject* args, std::size_t index);

// ---- Item converters: fetch item `index`, convert it with the value converter, release it ----
// Optional forms give nullopt for None; the others do not test for None (the value converter refuses it).

BoundaryValue<std::string> arg_str(PyObject* args, std::size_t index);                          // py_str_as_utf8
BoundaryValue<std::optional<std::string>> arg_opt_str(PyObject* args, std::size_t index);
BoundaryValue<bool> arg_bool(PyObject* args, std::size_t index);                                // py_extract_bool
BoundaryValue<float> arg_f32(PyObject* args, std::size_t index);   // py_extract_f64 narrowed (1e300 -> inf)
BoundaryValue<std::optional<float>> arg_opt_f32(PyObject* args, std::size_t index);
BoundaryValue<double> arg_f64(PyObject* args, std::size_t index);
BoundaryValue<std::optional<std::uint8_t>> arg_opt_u8(PyObject* args, std::size_t index);
BoundaryValue<std::optional<std::int64_t>> arg_opt_i64(PyObject* args, std::size_t index);
BoundaryValue<std::size_t> arg_usize(PyObject* args, std::size_t index);                         // py_extract_usize
BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* args, std::size_t index);
BoundaryValue<std::vector<std::string>> arg_str_list(PyObject* args, std::size_t index);   // py_extract_str_list
// Paths: as arg_str, arg_opt_str and arg_opt_str_list, then ValueError "path contains a NUL byte" when a path
// holds U+0000. The operating system would end the path there and open another file than the caller named.
BoundaryValue<std::string> arg_path(PyObject* args, std::size_t index);
BoundaryValue<std::optional<std::string>> arg_opt_path(PyObject* args, std::size_t index);
BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_path_list(PyObject* args, std::size_t index);
// The error of a path holding a NUL byte, or nothing for a usable path.
BoundaryStatus check_path(std::string_view path);
// Iterable of 2-item sequences of str. An element of another length: ValueError "expected a 2-item sequence, got
// {} items"; an element that is no sequence: the host's error.
BoundaryValue<StrPairList> arg_str_pair_list(PyObject* args, std::size_t index);
// Iterable of 2-item sequences of unsigned sizes, or None.
BoundaryValue<std::optional<UsizePairList>> arg_opt_usize_pair_list(PyObject* args, std::size_t index);
// Iterable of 5-item sequences (str, int, int, number, number).
BoundaryValue<std::vector<TextRecord>> arg_text_record_list(PyObject* args, std::size_t index);
// dict of str -> iterable of str (TypeError "expected dict" otherwise).
BoundaryValue<StrListMap> arg_str_list_dict(PyObject* args, std::size_t index);
// dict of str -> str, or None (TypeError "expected dict" otherwise).
BoundaryValue<std::optional<StrMap>> arg_opt_str_dict(PyObject* args, std::size_t index);

// ---- Value converters (borrowed object) ----

// A str as owned UTF-8 text. Not a str: the host's TypeError; a str with a lone surrogate: the host's
// UnicodeEncodeError.
BoundaryValue<std::string> py_str_as_utf8(PyObject* object);
// True or False only (0, 1 and other truthy objects: TypeError "expected bool").
BoundaryValue<bool> py_extract_bool(PyObject* object);
// Whatever PyFloat_AsDouble accepts; -1.0 is a valid value when no exception is pending.
BoundaryValue<double> py_extract_f64(PyObject* object);
// Whatever PyLong_AsLongLong accepts (overflow: the host's OverflowError).
BoundaryValue<std::int64_t> py_extract_i64(PyObject* object);
// 0..255 (negative: the host's OverflowError; 256 or more: ValueError "integer out of range").
BoundaryValue<std::uint8_t> py_extract_u8(PyObject* object);
// An int from 0 to 2^32 - 1 (the 64-bit extractor keeps the boundary's 32-bit bound); other values fail as
// py_extract_u8 does.
BoundaryValue<std::uint64_t> py_extract_u64(PyObject* object);
// py_extract_u64 of an owned object, nullopt when it fails (the Python error is discarded); the reference is
// released in every case.
std::optional<std::uint64_t> py_take_u64(PyRef object);
// 0..SIZE_MAX (as py_extract_u8 with the bound of std::size_t).
BoundaryValue<std::size_t> py_extract_usize(PyObject* object);
// Any iterable of str, in iteration order (a str yields one string per character).
BoundaryValue<std::vector<std::string>> py_extract_str_list(PyObject* object);
// The same borrowed object when it is an instance of dict / list / bytes; TypeError "expected dict" /
// "expected list" / "expected bytes" otherwise.
BoundaryValue<PyObject*> expect_dict(PyObject* object);
BoundaryValue<PyObject*> expect_list(PyObject* object);
BoundaryValue<PyObject*> expect_bytes(PyObject* object);

// ---- Option-dict fields (borrowed dict, key as text) ----

// Required str field: missing key: ValueError "missing required field {key}"; None: the host's TypeError.
BoundaryValue<std::string> dict_str_field(PyObject* dict, std::string_view key);
// Optional str field: a missing key and a None value are both nullopt.
BoundaryValue<std::optional<std::string>> dict_opt_str_field(PyObject* dict, std::string_view key);
// Required number field narrowed to float: missing key: ValueError "missing required field {key}".
BoundaryValue<float> dict_f32_field(PyObject* dict, std::string_view key);
// Optional number under the fixed key "font_size": missing or None is nullopt.
BoundaryValue<std::optional<float>> dict_opt_f32_field(PyObject* dict);

// ---- Host calls ----

// A new reference to None.
PyRef py_none();
// True when `object` is None.
bool py_is_none(PyObject* object);
// isinstance(object, builtins.<type_name>) for "dict", "list", "bytes", "bool", "int", "float" (host error on a
// failed lookup or test).
BoundaryValue<bool> py_isinstance_builtin(PyObject* object, std::string_view type_name);
// import <name> (a NUL in the name reaches the host as backslash and zero).
BoundaryValue<PyRef> py_import_module(std::string_view name);
// getattr(object, name).
BoundaryValue<PyRef> py_getattr(PyObject* object, std::string_view name);
// iter(object).
BoundaryValue<PyRef> py_get_iter(PyObject* object);
// next(iterator): the item, an empty PyRef at the end, or the host error.
BoundaryValue<PyRef> py_iter_next(PyObject* iterator);
// A tuple of `items` in order; consumes them on every path.
BoundaryValue<PyRef> py_tuple_from_objects(std::vector<PyRef> items);
// callable(*arguments), no keywords; consumes the arguments.
BoundaryValue<PyRef> py_call(PyObject* callable, std::vector<PyRef> arguments);
// object.name().
BoundaryValue<PyRef> py_call_method0(PyObject* object, std::string_view name);
// urllib_request.urlopen(url, timeout=timeout_seconds): the open response; the caller must close it on every
// path (prefer py_urlopen_read, which does).
BoundaryValue<PyRef> py_urlopen(PyObject* urllib_request, std::string_view url, double timeout_seconds);
// Fetches `url` through urllib.request with the time-out kUrlOpenTimeoutSeconds, reads at most `max_bytes`
// bytes and closes the response on every path. More than `max_bytes`: ValueError
// "remote resource exceeds {max_bytes} bytes: {url}". Errors Python raised (URLError, timeout) pass unchanged.
BoundaryValue<std::string> py_urlopen_read(std::string_view url, std::size_t max_bytes);
// A new str from UTF-8 text (host error, e.g. UnicodeDecodeError for bad UTF-8).
BoundaryValue<PyRef> py_str_from_string(std::string_view text);
// A new bytes object; allocation failure is the internal fault "PyBytes allocation failed".
PyRef py_bytes_new(std::span<const std::uint8_t> bytes);
PyRef py_bytes_new(std::string_view bytes);
// A new empty dict / list; allocation failure is the internal fault "PyDict allocation failed" /
// "PyList allocation failed".
PyRef py_dict_new();
PyRef py_list_new();
// A new int from an unsigned count (host error).
BoundaryResult py_int_from_u64(std::uint64_t value);

}  // namespace quirewell::python_abi
