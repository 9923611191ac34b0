/*
 * Turns Python objects into C++ values and back, with each host failure carried as an error value.
 * The argument readers fetch an item from the tuple as an owned reference, run a value converter
 * on it and release it; the optional forms test for None before they convert. Lists and records
 * are walked through the iterator protocol, and dicts through a cursor. PyRef carries ownership
 * all the way: references that the host hands over are wrapped directly, and lent ones go through
 * PyRef::borrow. Converters return at the first error, so a caller never sees a half-filled
 * container.
 */
#include "python_abi/py_args.h"

#include <Python.h>

#include <limits>

#include "core/utf8.h"
#include "python_abi/limits.h"
#include "python_abi/py_cursors.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {
namespace {

// An allocation the host could not make aborts the operation: the host's MemoryError is dropped so the panic
// RuntimeError of _dispatch is the one exception that reaches Python.
[[noreturn]] void allocation_fault(const char* what) {
    PyErr_Clear();
    throw core::InternalFault(what);
}

// Gives, for example, "expected a 2-item sequence, got 3 items".
BoundaryError count_error(std::size_t expected, std::size_t got) {
    return BoundaryError::value_error("expected a " + std::to_string(expected) + "-item sequence, got " +
                                      std::to_string(got) + " items");
}

// Shared by the unsigned converters; `bound` is inclusive. With a bound of 255, the value 255
// passes, 256 gives the ValueError below, and -1 already fails in the host call with the host's
// own exception.
BoundaryValue<std::uint64_t> extract_unsigned(PyObject* object, std::uint64_t bound) {
    unsigned long long value = PyLong_AsUnsignedLongLong(object);
    // The all-ones value is both the host's error mark and a legal number, 2^64 - 1, so the error
    // indicator decides which one it is.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch_boundary_error();
    if (value > bound) return BoundaryError::value_error("integer out of range");
    return static_cast<std::uint64_t>(value);
}

// Runs `convert` on item `index` of `args` (a borrowed object), releasing the item afterwards.
template <typename Convert>
auto convert_item(PyObject* args, std::size_t index, Convert convert) -> decltype(convert(nullptr)) {
    // The item may have no other owner than this reference, so what `convert` returns must own its
    // data. A converter that returns the borrowed pointer itself, as expect_dict does, would leave
    // it dangling.
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    return convert(item.get());
}

// None is tested before converting, so it gives the empty optional, while a value of the wrong
// type is still an error and is not taken as absent.
template <typename T, typename Convert>
BoundaryValue<std::optional<T>> convert_opt_item(PyObject* args, std::size_t index, Convert convert) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    if (py_is_none(item.get())) return std::optional<T>();
    QW_TRY_ASSIGN(T value, convert(item.get()));
    return std::optional<T>(std::move(value));
}

// Walks any iterable, calling `each(item)` (a borrowed item) until the end or the first error.
template <typename Each>
BoundaryStatus for_each_item(PyObject* iterable, Each each) {
    QW_TRY_ASSIGN(PyRef iterator, py_get_iter(iterable));
    for (;;) {
        QW_TRY_ASSIGN(PyRef item, py_iter_next(iterator.get()));
        // An empty reference means the iterator is exhausted; a Python exception during iteration
        // has already left through the line above.
        if (!item) return {};
        QW_TRY(each(item.get()));
    }
}

// A fixed-size record element: exactly `n` items, then each fetched in order.
template <typename Each>
BoundaryStatus for_each_record(PyObject* iterable, std::size_t n, Each each) {
    return for_each_item(iterable, [&](PyObject* element) -> BoundaryStatus {
        // The size is checked before `each` indexes into the element, so a record that is too long
        // is refused as well and not silently cut to its first fields.
        QW_TRY(check_arg_count(element, n));
        return each(element);
    });
}

// Two kinds of failure leave here: the TypeError with `message` for a wrong type, and the host's
// own error when the test itself could not be carried out.
BoundaryStatus expect_instance(PyObject* object, std::string_view type_name, const char* message) {
    QW_TRY_ASSIGN(bool is_instance, py_isinstance_builtin(object, type_name));
    if (!is_instance) return BoundaryError::type_error(message);
    return {};
}

// Converts every entry of a str-keyed dict with `convert_value`; a later duplicate key replaces the earlier one.
template <typename Map, typename ConvertValue>
BoundaryValue<Map> convert_str_keyed_dict(PyObject* dict, ConvertValue convert_value) {
    Map map;
    PyDictCursor cursor{dict};
    // The pair is held for the conversion: converting may run Python code that changes the dict.
    while (auto entry = py_dict_iter_next(cursor)) {
        auto& [key_ref, value_ref] = *entry;
        // A key that is not a str fails the whole conversion here; keys are not turned into text.
        QW_TRY_ASSIGN(std::string k, py_str_as_utf8(key_ref.get()));
        QW_TRY_ASSIGN(auto v, convert_value(value_ref.get()));
        map.insert_or_assign(std::move(k), std::move(v));
    }
    return map;
}

BoundaryValue<StrListMap> convert_str_list_dict(PyObject* dict) {
    return convert_str_keyed_dict<StrListMap>(dict, py_extract_str_list);
}

BoundaryValue<StrMap> convert_str_dict(PyObject* dict) {
    return convert_str_keyed_dict<StrMap>(dict, py_str_as_utf8);
}

}  // namespace

// Adds a reference of its own, so the PyRef and the lender can let go independently. A null
// pointer gives an empty PyRef.
PyRef PyRef::borrow(PyObject* borrowed) {
    if (borrowed) Py_IncRef(borrowed);
    return PyRef(borrowed);
}

PyRef& PyRef::operator=(PyRef&& other) noexcept {
    // Without this test, assigning a PyRef to itself would release its object first and leave the
    // reference empty.
    if (this != &other) {
        reset();
        object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
}

void PyRef::reset() {
    // The member is emptied before the reference is dropped. Dropping the last one can run Python
    // finalizers, and code that reaches this PyRef during that time finds it empty and cannot
    // release the object twice.
    if (object_) Py_DecRef(std::exchange(object_, nullptr));
}

// On success the reference leaves PyRef's care, and whoever receives the raw pointer has to
// release it.
BoundaryResult to_boundary_result(BoundaryValue<PyRef> value) {
    if (!value.ok()) return std::move(value).error();
    return value.value().release();
}

// ---- Sequence access ----

BoundaryStatus check_arg_count(PyObject* args, std::size_t expected) {
    Py_ssize_t size = PySequence_Size(args);
    // An object without a length gives -1. It has to be caught before the cast below, which would
    // turn it into a huge count.
    if (size < 0) return fetch_boundary_error();
    if (static_cast<std::size_t>(size) != expected) return count_error(expected, static_cast<std::size_t>(size));
    return {};
}

BoundaryValue<PyRef> arg_item(PyObject* args, std::size_t index) {
    PyObject* item = PySequence_GetItem(args, static_cast<Py_ssize_t>(index));
    if (item == nullptr) return fetch_boundary_error();
    // PySequence_GetItem returns a new reference, so it is wrapped directly; PyRef::borrow would
    // add a second one that nobody releases.
    return PyRef(item);
}

BoundaryValue<PyRef> arg_object_or_none(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    // None becomes an empty PyRef, so callers test the reference and need not compare with None.
    if (py_is_none(item.get())) return PyRef();
    return item;
}

// ---- Item converters ----

BoundaryValue<std::string> arg_str(PyObject* args, std::size_t index) {
    return convert_item(args, index, py_str_as_utf8);
}
BoundaryValue<std::optional<std::string>> arg_opt_str(PyObject* args, std::size_t index) {
    return convert_opt_item<std::string>(args, index, py_str_as_utf8);
}
BoundaryValue<bool> arg_bool(PyObject* args, std::size_t index) { return convert_item(args, index, py_extract_bool); }
// Python floats are doubles, so the value is read as one and narrowed afterwards; a number such as
// 0.1 is rounded to the nearest float.
BoundaryValue<float> arg_f32(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(double value, convert_item(args, index, py_extract_f64));
    return static_cast<float>(value);
}
BoundaryValue<std::optional<float>> arg_opt_f32(PyObject* args, std::size_t index) {
    // Narrows inside the converter, so None still gives the empty optional and never reaches the
    // number conversion.
    return convert_opt_item<float>(args, index, [](PyObject* o) -> BoundaryValue<float> {
        QW_TRY_ASSIGN(double value, py_extract_f64(o));
        return static_cast<float>(value);
    });
}
BoundaryValue<double> arg_f64(PyObject* args, std::size_t index) { return convert_item(args, index, py_extract_f64); }
BoundaryValue<std::optional<std::uint8_t>> arg_opt_u8(PyObject* args, std::size_t index) {
    return convert_opt_item<std::uint8_t>(args, index, py_extract_u8);
}
BoundaryValue<std::optional<std::int64_t>> arg_opt_i64(PyObject* args, std::size_t index) {
    return convert_opt_item<std::int64_t>(args, index, py_extract_i64);
}
BoundaryValue<std::size_t> arg_usize(PyObject* args, std::size_t index) {
    return convert_item(args, index, py_extract_usize);
}
BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* args, std::size_t index) {
    return convert_opt_item<std::vector<std::string>>(args, index, py_extract_str_list);
}
BoundaryValue<std::vector<std::string>> arg_str_list(PyObject* args, std::size_t index) {
    return convert_item(args, index, py_extract_str_list);
}

BoundaryStatus check_path(std::string_view path) {
    // A Python str may contain NUL, but C file functions stop at the first one: "a.pdf", a NUL and
    // ".txt" would open "a.pdf". The check needs the full length, which py_str_as_utf8 preserves.
    if (path.find('\0') != std::string_view::npos) return BoundaryError::value_error("path contains a NUL byte");
    return {};
}
BoundaryValue<std::string> arg_path(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(std::string path, arg_str(args, index));
    QW_TRY(check_path(path));
    return path;
}
BoundaryValue<std::optional<std::string>> arg_opt_path(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(std::optional<std::string> path, arg_opt_str(args, index));
    // An absent path has nothing to check and passes through as the empty optional.
    if (path) QW_TRY(check_path(*path));
    return path;
}
BoundaryValue<std::optional<std::vector<std::string>>> arg_opt_path_list(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(std::optional<std::vector<std::string>> paths, arg_opt_str_list(args, index));
    if (paths) {
        // One bad path refuses the whole list, so a caller never works with a part of it.
        for (const std::string& path : *paths) QW_TRY(check_path(path));
    }
    return paths;
}

// Keeps the order of the iterable and any duplicate pairs, since the result is a list and not a
// map.
BoundaryValue<StrPairList> arg_str_pair_list(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    StrPairList pairs;
    QW_TRY(for_each_record(item.get(), 2, [&](PyObject* element) -> BoundaryStatus {
        QW_TRY_ASSIGN(std::string first, arg_str(element, 0));
        QW_TRY_ASSIGN(std::string second, arg_str(element, 1));
        // Reached only when both halves have converted, so a pair is never stored with one half
        // missing.
        pairs.emplace_back(std::move(first), std::move(second));
        return {};
    }));
    return pairs;
}

BoundaryValue<std::optional<UsizePairList>> arg_opt_usize_pair_list(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    // None and an empty list stay distinct: the first gives no value, the second an optional that
    // holds an empty list.
    if (py_is_none(item.get())) return std::optional<UsizePairList>();
    UsizePairList pairs;
    QW_TRY(for_each_record(item.get(), 2, [&](PyObject* element) -> BoundaryStatus {
        QW_TRY_ASSIGN(std::size_t first, arg_usize(element, 0));
        QW_TRY_ASSIGN(std::size_t second, arg_usize(element, 1));
        pairs.emplace_back(first, second);
        return {};
    }));
    return std::optional<UsizePairList>(std::move(pairs));
}

// Each element is a sequence of exactly five items: a string, two non-negative integers and two
// numbers, read in that order. When several are wrong, the error is that of the first.
BoundaryValue<std::vector<TextRecord>> arg_text_record_list(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    std::vector<TextRecord> records;
    QW_TRY(for_each_record(item.get(), 5, [&](PyObject* element) -> BoundaryStatus {
        TextRecord record;
        QW_TRY_ASSIGN(record.text, arg_str(element, 0));
        QW_TRY_ASSIGN(record.first, arg_usize(element, 1));
        QW_TRY_ASSIGN(record.second, arg_usize(element, 2));
        QW_TRY_ASSIGN(record.third, arg_f32(element, 3));
        QW_TRY_ASSIGN(record.fourth, arg_f32(element, 4));
        records.push_back(std::move(record));
        return {};
    }));
    return records;
}

BoundaryValue<StrListMap> arg_str_list_dict(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    // None is refused here with "expected dict", while arg_opt_str_dict below takes it as an
    // absent argument.
    QW_TRY(expect_instance(item.get(), "dict", "expected dict"));
    return convert_str_list_dict(item.get());
}

BoundaryValue<std::optional<StrMap>> arg_opt_str_dict(PyObject* args, std::size_t index) {
    QW_TRY_ASSIGN(PyRef item, arg_item(args, index));
    if (py_is_none(item.get())) return std::optional<StrMap>();
    QW_TRY(expect_instance(item.get(), "dict", "expected dict"));
    QW_TRY_ASSIGN(StrMap map, convert_str_dict(item.get()));
    return std::optional<StrMap>(std::move(map));
}

// ---- Value converters ----

BoundaryValue<std::string> py_str_as_utf8(PyObject* object) {
    Py_ssize_t size = 0;
    // The buffer belongs to the str object, so its content is copied into the result before the
    // caller can release that object. The size is counted in bytes, and using it keeps embedded
    // NUL characters.
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    // The host encodes strictly (a lone surrogate raises), so what it gives is valid UTF-8: no second pass over
    // text that can run to hundreds of megabytes.
    if (data == nullptr) return fetch_boundary_error();
    return std::string(data, static_cast<std::size_t>(size));
}

BoundaryValue<bool> py_extract_bool(PyObject* object) {
    // Truthiness alone would accept almost any object. With the type test first, 1, "yes" and None
    // are refused, and only True and False get through.
    QW_TRY_ASSIGN(bool is_bool, py_isinstance_builtin(object, "bool"));
    if (!is_bool) return BoundaryError::type_error("expected bool");
    int truth = PyObject_IsTrue(object);
    if (truth < 0) return fetch_boundary_error();
    return truth == 1;
}

BoundaryValue<double> py_extract_f64(PyObject* object) {
    double value = PyFloat_AsDouble(object);
    // -1.0 is also an ordinary value, so it counts as a failure only when an exception is set. The
    // same test guards the integer conversion below.
    if (value == -1.0 && PyErr_Occurred()) return fetch_boundary_error();
    return value;
}

BoundaryValue<std::int64_t> py_extract_i64(PyObject* object) {
    long long value = PyLong_AsLongLong(object);
    if (value == -1 && PyErr_Occurred()) return fetch_boundary_error();
    return static_cast<std::int64_t>(value);
}

BoundaryValue<std::uint8_t> py_extract_u8(PyObject* object) {
    QW_TRY_ASSIGN(std::uint64_t value, extract_unsigned(object, 255));
    // The cast loses nothing, because the bound of 255 was applied before it; 300 has already
    // failed with "integer out of range".
    return static_cast<std::uint8_t>(value);
}

BoundaryValue<std::uint64_t> py_extract_u64(PyObject* object) { return extract_unsigned(object, 0xFFFFFFFFull); }

// Takes over the reference and releases it on return. The reason for a failure is lost, so this
// suits callers to whom an unusable value means the same as none.
std::optional<std::uint64_t> py_take_u64(PyRef object) {
    auto value = py_extract_u64(object.get());
    if (!value) return std::nullopt;  // dropping the error value discards the Python error
    return value.value();
}

BoundaryValue<std::size_t> py_extract_usize(PyObject* object) {
    // Where size_t has 64 bits the bound refuses nothing that the host conversion let through;
    // where it is narrower, the bound keeps the cast below from cutting the value.
    QW_TRY_ASSIGN(std::uint64_t value, extract_unsigned(object, std::numeric_limits<std::size_t>::max()));
    return static_cast<std::size_t>(value);
}

// Accepts any iterable, not just a list; a generator is used up by the call, even when a later
// item fails.
BoundaryValue<std::vector<std::string>> py_extract_str_list(PyObject* object) {
    std::vector<std::string> strings;
    QW_TRY(for_each_item(object, [&](PyObject* item) -> BoundaryStatus {
        QW_TRY_ASSIGN(std::string text, py_str_as_utf8(item));
        strings.push_back(std::move(text));
        return {};
    }));
    return strings;
}

// Returns the pointer it was given without adding a reference, so the result is valid only as long
// as the caller holds the object.
BoundaryValue<PyObject*> expect_dict(PyObject* object) {
    QW_TRY(expect_instance(object, "dict", "expected dict"));
    return object;
}
BoundaryValue<PyObject*> expect_list(PyObject* object) {
    QW_TRY(expect_instance(object, "list", "expected list"));
    return object;
}
BoundaryValue<PyObject*> expect_bytes(PyObject* object) {
    QW_TRY(expect_instance(object, "bytes", "expected bytes"));
    return object;
}

// ---- Option-dict fields ----

BoundaryValue<std::string> dict_str_field(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, key));
    // Only an absent key gets this error. A key that is present with None goes on to the string
    // conversion and fails there as a wrong type.
    if (!value) return BoundaryError::value_error("missing required field " + std::string(key));
    return py_str_as_utf8(value.get());
}

BoundaryValue<std::optional<std::string>> dict_opt_str_field(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, key));
    // An absent key and an explicit None mean the same here, in contrast to dict_str_field.
    if (!value || py_is_none(value.get())) return std::optional<std::string>();
    QW_TRY_ASSIGN(std::string text, py_str_as_utf8(value.get()));
    return std::optional<std::string>(std::move(text));
}

BoundaryValue<float> dict_f32_field(PyObject* dict, std::string_view key) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, key));
    if (!value) return BoundaryError::value_error("missing required field " + std::string(key));
    QW_TRY_ASSIGN(double number, py_extract_f64(value.get()));
    return static_cast<float>(number);
}

// Takes no key: it reads "font_size" and nothing else from the dict.
BoundaryValue<std::optional<float>> dict_opt_f32_field(PyObject* dict) {
    QW_TRY_ASSIGN(PyRef value, py_dict_get_item_str(dict, "font_size"));
    if (!value || py_is_none(value.get())) return std::optional<float>();
    QW_TRY_ASSIGN(double number, py_extract_f64(value.get()));
    return std::optional<float>(static_cast<float>(number));
}

// ---- Host calls ----

// None is taken from the stable ABI's own singleton rather than looked up in builtins: the same object, and a
// lookup that cannot fail.
PyRef py_none() { return PyRef::borrow(Py_None); }

// None is a single object, so comparing pointers is enough; no Python-level equality is run and
// the test cannot raise.
bool py_is_none(PyObject* object) { return object == Py_None; }

BoundaryValue<bool> py_isinstance_builtin(PyObject* object, std::string_view type_name) {
    // The common types are answered by the stable ABI's own type objects (the same objects as builtins.<name>,
    // and instances of subclasses count, as with isinstance); others go through the builtins module.
    PyObject* type = nullptr;
    if (type_name == "dict") {
        type = reinterpret_cast<PyObject*>(&PyDict_Type);
    } else if (type_name == "list") {
        type = reinterpret_cast<PyObject*>(&PyList_Type);
    } else if (type_name == "bytes") {
        type = reinterpret_cast<PyObject*>(&PyBytes_Type);
    } else if (type_name == "bool") {
        type = reinterpret_cast<PyObject*>(&PyBool_Type);
    } else if (type_name == "int") {
        type = reinterpret_cast<PyObject*>(&PyLong_Type);
    } else if (type_name == "float") {
        type = reinterpret_cast<PyObject*>(&PyFloat_Type);
    }
    // Declared outside the branch because it owns the looked-up type, which has to stay alive
    // until PyObject_IsInstance below has run.
    PyRef looked_up;
    if (type == nullptr) {
        QW_TRY_ASSIGN(PyRef builtins, py_import_module("builtins"));
        QW_TRY_ASSIGN(looked_up, py_getattr(builtins.get(), type_name));
        type = looked_up.get();
    }
    int answer = PyObject_IsInstance(object, type);
    // The answer has three states: 1, 0 and -1 for an exception, which must not be read as a yes.
    if (answer < 0) return fetch_boundary_error();
    return answer == 1;
}

BoundaryValue<PyRef> py_import_module(std::string_view name) {
    // The host wants a NUL-terminated name. The temporary string lives until the end of the full
    // expression, so its pointer is valid for the whole call.
    PyObject* module = PyImport_ImportModule(to_c_string(name).c_str());
    if (module == nullptr) return fetch_boundary_error();
    return PyRef(module);
}

BoundaryValue<PyRef> py_getattr(PyObject* object, std::string_view name) {
    PyObject* attribute = PyObject_GetAttrString(object, to_c_string(name).c_str());
    if (attribute == nullptr) return fetch_boundary_error();
    return PyRef(attribute);
}

BoundaryValue<PyRef> py_get_iter(PyObject* object) {
    PyObject* iterator = PyObject_GetIter(object);
    if (iterator == nullptr) return fetch_boundary_error();
    return PyRef(iterator);
}

BoundaryValue<PyRef> py_iter_next(PyObject* iterator) {
    PyObject* item = PyIter_Next(iterator);
    if (item == nullptr) {
        // PyIter_Next returns null both at the end and on failure, and only the error indicator
        // tells them apart. The end is passed on as an empty PyRef.
        if (PyErr_Occurred()) return fetch_boundary_error();
        return PyRef();
    }
    return PyRef(item);
}

// An empty vector gives an empty tuple, which is what py_call_method0 relies on to call without
// arguments.
BoundaryValue<PyRef> py_tuple_from_objects(std::vector<PyRef> items) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    if (tuple == nullptr) return fetch_boundary_error();  // `items` releases every reference
    // Owned before the loop starts, so a failure halfway frees the tuple along with the items
    // already placed in it; the vector releases the rest.
    PyRef owned(tuple);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // PyTuple_SetItem steals the item even when it fails.
        if (PyTuple_SetItem(tuple, static_cast<Py_ssize_t>(i), items[i].release()) != 0) {
            return fetch_boundary_error();
        }
    }
    return owned;
}

BoundaryValue<PyRef> py_call(PyObject* callable, std::vector<PyRef> arguments) {
    QW_TRY_ASSIGN(PyRef tuple, py_tuple_from_objects(std::move(arguments)));
    PyObject* result = PyObject_Call(callable, tuple.get(), nullptr);
    if (result == nullptr) return fetch_boundary_error();
    return PyRef(result);
}

BoundaryValue<PyRef> py_call_method0(PyObject* object, std::string_view name) {
    QW_TRY_ASSIGN(PyRef method, py_getattr(object, name));
    return py_call(method.get(), {});
}

// Takes the urllib.request module as an object, so the import is up to the caller. The response is
// returned open, and the caller has to close it, as py_urlopen_read does.
BoundaryValue<PyRef> py_urlopen(PyObject* urllib_request, std::string_view url, double timeout_seconds) {
    QW_TRY_ASSIGN(PyRef urlopen, py_getattr(urllib_request, "urlopen"));
    QW_TRY_ASSIGN(PyRef url_str, py_str_from_string(url));
    std::vector<PyRef> arguments;
    arguments.push_back(std::move(url_str));
    QW_TRY_ASSIGN(PyRef tuple, py_tuple_from_objects(std::move(arguments)));
    // urlopen's second positional parameter is `data`, so the time-out goes in as a keyword.
    PyRef kwargs = py_dict_new();
    PyRef timeout(PyFloat_FromDouble(timeout_seconds));
    if (!timeout) return fetch_boundary_error();
    // PyDict_SetItemString adds its own reference and does not take this one, so `timeout` still
    // releases its own at the end.
    if (PyDict_SetItemString(kwargs.get(), "timeout", timeout.get()) != 0) return fetch_boundary_error();
    PyObject* response = PyObject_Call(urlopen.get(), tuple.get(), kwargs.get());
    if (response == nullptr) return fetch_boundary_error();
    return PyRef(response);
}

// Reads at most max_bytes + 1 bytes in a single call and refuses the body when that extra byte is
// there. With a cap of 100 it asks for 101: a body of 100 bytes is returned, and one of 101 or
// more gives the ValueError.
BoundaryValue<std::string> py_urlopen_read(std::string_view url, std::size_t max_bytes) {
    QW_TRY_ASSIGN(PyRef module, py_import_module("urllib.request"));
    QW_TRY_ASSIGN(PyRef response, py_urlopen(module.get(), url, kUrlOpenTimeoutSeconds));
    // Read one byte past the cap, so an over-long body is told apart from one of exactly max_bytes.
    auto read_capped = [&]() -> BoundaryValue<std::string> {
        QW_TRY_ASSIGN(PyRef read, py_getattr(response.get(), "read"));
        PyObject* amount = PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(max_bytes) + 1);
        if (amount == nullptr) return fetch_boundary_error();
        std::vector<PyRef> arguments;
        arguments.push_back(PyRef(amount));
        QW_TRY_ASSIGN(PyRef data, py_call(read.get(), std::move(arguments)));
        // The object behind the response decides what read returns, so the type is checked before
        // the bytes call below.
        QW_TRY(expect_bytes(data.get()));
        char* buffer = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(data.get(), &buffer, &size) != 0) return fetch_boundary_error();
        if (static_cast<std::size_t>(size) > max_bytes) {
            return BoundaryError::value_error("remote resource exceeds " + std::to_string(max_bytes) +
                                              " bytes: " + std::string(url));
        }
        // Copies the bytes out, since `buffer` points into `data`, which is released when the
        // lambda returns.
        return std::string(buffer, static_cast<std::size_t>(size));
    };
    BoundaryValue<std::string> body = read_capped();
    // Closed on every path; a failing close reports its error only when the read itself succeeded.
    BoundaryValue<PyRef> closed = py_call_method0(response.get(), "close");
    // The read error goes first: it tells why there is no body, and a failing close after it would
    // only hide that.
    if (!body.ok()) return body;
    if (!closed.ok()) return std::move(closed).error();
    return body;
}

// The host decodes the text as strict UTF-8, so invalid bytes give an error. That is why this
// returns a BoundaryValue, while the creators of bytes, dicts and lists below return a plain
// PyRef.
BoundaryValue<PyRef> py_str_from_string(std::string_view text) {
    PyObject* str = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (str == nullptr) return fetch_boundary_error();
    return PyRef(str);
}

// The bytes are copied into the new object, so the span may end right after the call. A failed
// allocation throws instead of returning an error, so callers can use the result unchecked.
PyRef py_bytes_new(std::span<const std::uint8_t> bytes) {
    PyObject* object =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
    if (object == nullptr) allocation_fault("PyBytes allocation failed");
    return PyRef(object);
}

PyRef py_bytes_new(std::string_view bytes) {
    PyObject* object = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (object == nullptr) allocation_fault("PyBytes allocation failed");
    return PyRef(object);
}

PyRef py_dict_new() {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) allocation_fault("PyDict allocation failed");
    return PyRef(dict);
}

PyRef py_list_new() {
    // Starts at length 0 and grows by appending; a list created with a length would hold null
    // slots until each one is set.
    PyObject* list = PyList_New(0);
    if (list == nullptr) allocation_fault("PyList allocation failed");
    return PyRef(list);
}

// Returns a raw new reference that the caller has to release or pass on.
BoundaryResult py_int_from_u64(std::uint64_t value) {
    PyObject* number = PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
    if (number == nullptr) return fetch_boundary_error();
    return number;
}

}  // namespace quirewell::python_abi
