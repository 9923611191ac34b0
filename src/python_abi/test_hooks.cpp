/*
 * Gives tests a way to drive the boundary layer from Python through operation names that begin
 * with "__qw_test.". dispatch_test_hook matches the name and either returns a result or an empty
 * optional, which tells the router that the name is not handled here. One group of hooks works on
 * a small counter object in a capsule, to exercise locking, faults and calls back into Python
 * while the lock is held. Another feeds values through the argument converters, cursors and result
 * builders and returns what came out, so a test can compare it. The remaining hooks set state in
 * the engine that later renders use, or call a single helper.
 */
#include "python_abi/test_hooks.h"

#include <Python.h>

#include <chrono>
#include <limits>

#include "engine/reflow_batch_render.h"
#include "engine/render_many.h"

#include "python_abi/family_ops.h"
#include "python_abi/gil.h"
#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"
#include "python_abi/py_cursors.h"
#include "python_abi/py_results.h"
#include "python_abi/router.h"

namespace quirewell::python_abi {
namespace {

// The counter is the state that the capsule hooks share: touch adds 1 and fault adds 1000, both
// under the lock.
struct TestObject {
    std::int64_t counter = 0;
};

// Compile-time traits given to both new_native_capsule and lock_native_capsule. Using one struct
// for creating and locking keeps the capsule name, object type and lock rank the same on both
// sides.
struct TestObjectCapsule {
    using Object = TestObject;
    static constexpr const char* kName = "quirewell.TestObject";
    static constexpr LockRank kRank = LockRank::Test;
};

BoundaryResult new_object(PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    return new_native_capsule<TestObjectCapsule>(TestObject{});
}

// Locks before checking the argument count, so a bad handle is reported even when the count is
// wrong too. The guard lives to the end of the function, so the increment and the value returned
// belong to the same locked step: the first call on a new object gives 1, the second 2.
BoundaryResult touch(PyObject* handle, PyObject* args) {
    QW_TRY_ASSIGN(auto guard, lock_native_capsule<TestObjectCapsule>(handle));
    QW_TRY(check_arg_count(args, 0));
    guard->counter += 1;
    return to_boundary_result(BoundaryValue<PyRef>(PyRef(PyLong_FromLongLong(guard->counter))));
}

BoundaryResult fault(PyObject* handle, PyObject* args) {
    // Declared outside the branch so that the lock, once taken, is still held when the check below
    // fails. With None as the handle it stays empty and the fault happens with no object locked.
    std::optional<CellGuard<TestObject>> guard;
    if (!py_is_none(handle)) {
        QW_TRY_ASSIGN(auto locked, lock_native_capsule<TestObjectCapsule>(handle));
        guard.emplace(std::move(locked));
        guard->object().counter += 1000;  // a half-done change that the poison flag hides from later calls
    }
    // A string literal is a non-null pointer, so its negation is false and the check fails on
    // every call; the text becomes part of the failing expression.
    QW_CHECK(!"forced internal fault for the boundary tests");
    return py_none().release();
}

// As fault, but the check fails while the GIL is released: the guard takes the GIL back while the fault unwinds.
BoundaryResult fault_without_gil(PyObject* handle, PyObject* args) {
    // The guard is declared before the released GIL on purpose. Destruction runs in reverse, so
    // the GIL is taken back first and the object's guard is let go with the GIL held.
    QW_TRY_ASSIGN(auto guard, lock_native_capsule<TestObjectCapsule>(handle));
    ReleasedGil released;
    QW_CHECK(!"forced internal fault without the GIL");
    return py_none().release();
}

// Runs a Python callable with no arguments while the object's lock is held. A test can use the
// callable to call in again with the same handle and see what a busy object reports.
BoundaryResult call_locked(PyObject* handle, PyObject* args) {
    QW_TRY_ASSIGN(auto guard, lock_native_capsule<TestObjectCapsule>(handle));
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(PyRef callable, arg_item(args, 0));
    return to_boundary_result(py_call(callable.get(), {}));
}

BoundaryResult version_test(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::optional<std::string> text, arg_opt_str(args, 0));
    // None becomes a null pointer, which reaches the null branch of the version check and gives
    // False. The string stays alive in text for the whole call, so the c_str() pointer remains
    // valid.
    return py_bool(host_version_at_least_3_12(text ? text->c_str() : nullptr));
}

BoundaryResult urlopen_read(PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    QW_TRY_ASSIGN(std::string url, arg_str(args, 0));
    QW_TRY_ASSIGN(std::size_t max_bytes, arg_usize(args, 1));
    QW_TRY_ASSIGN(std::string body, py_urlopen_read(url, max_bytes));
    // The body is returned as bytes and not str, so it need not be valid UTF-8.
    return py_bytes_new(body).release();
}

// Python forms of converted values, for the converter tests.
BoundaryValue<PyRef> strings_to_list(const std::vector<std::string>& strings) {
    return py_list_from_string_slice(strings);
}

// The object makers check for null at once, because the exception Python has set must be fetched
// into the returned error before other Python calls run.
BoundaryValue<PyRef> float_object(double value) {
    PyObject* made = PyFloat_FromDouble(value);
    if (made == nullptr) return fetch_boundary_error();
    return PyRef(made);
}

BoundaryValue<PyRef> int_object(long long value) {
    PyObject* made = PyLong_FromLongLong(value);
    if (made == nullptr) return fetch_boundary_error();
    return PyRef(made);
}

// Kept apart from int_object because a signed conversion would turn large values negative:
// 18446744073709551615 would come back as -1.
BoundaryValue<PyRef> uint_object(unsigned long long value) {
    PyObject* made = PyLong_FromUnsignedLongLong(value);
    if (made == nullptr) return fetch_boundary_error();
    return PyRef(made);
}

// Tests presence, not the value: an absent optional gives None without calling to_python, while a
// present 0 or empty string goes through it and keeps its own form.
template <typename T, typename ToPython>
BoundaryValue<PyRef> optional_object(const std::optional<T>& value, ToPython to_python) {
    if (!value) return py_none();
    return to_python(*value);
}

// ("<converter>", value): converts `value` as item 0 of a one-item sequence with the named converter and returns
// the converted value in Python form (floats narrowed to 32 bits come back widened exactly; maps as dicts).
BoundaryValue<PyRef> convert(PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    QW_TRY_ASSIGN(std::string converter, arg_str(args, 0));
    QW_TRY_ASSIGN(PyRef value, arg_item(args, 1));
    // The converters read from a sequence by index, so the value is wrapped in a one-item tuple
    // and each branch below reads index 0.
    std::vector<PyRef> one;
    one.push_back(std::move(value));
    QW_TRY_ASSIGN(PyRef items, py_tuple_from_objects(std::move(one)));
    PyObject* a = items.get();
    if (converter == "str") {
        QW_TRY_ASSIGN(std::string text, arg_str(a, 0));
        return py_str_from_string(text);
    }
    if (converter == "opt_str") {
        QW_TRY_ASSIGN(auto text, arg_opt_str(a, 0));
        return optional_object(text, [](const std::string& t) { return py_str_from_string(t); });
    }
    if (converter == "bool") {
        QW_TRY_ASSIGN(bool flag, arg_bool(a, 0));
        // PyBool_FromLong returns a new reference to True or False and does not fail, so there is
        // no null check as in the number helpers.
        return PyRef(PyBool_FromLong(flag ? 1 : 0));
    }
    if (converter == "f32") {
        QW_TRY_ASSIGN(float number, arg_f32(a, 0));
        return float_object(number);
    }
    if (converter == "opt_f32") {
        QW_TRY_ASSIGN(auto number, arg_opt_f32(a, 0));
        return optional_object(number, [](float f) { return float_object(f); });
    }
    if (converter == "f64") {
        QW_TRY_ASSIGN(double number, arg_f64(a, 0));
        return float_object(number);
    }
    if (converter == "opt_u8") {
        QW_TRY_ASSIGN(auto number, arg_opt_u8(a, 0));
        return optional_object(number, [](std::uint8_t n) { return uint_object(n); });
    }
    if (converter == "opt_i64") {
        QW_TRY_ASSIGN(auto number, arg_opt_i64(a, 0));
        return optional_object(number, [](std::int64_t n) { return int_object(n); });
    }
    if (converter == "usize") {
        QW_TRY_ASSIGN(std::size_t number, arg_usize(a, 0));
        return uint_object(number);
    }
    if (converter == "str_list") {
        QW_TRY_ASSIGN(auto strings, arg_str_list(a, 0));
        return strings_to_list(strings);
    }
    if (converter == "opt_str_list") {
        QW_TRY_ASSIGN(auto strings, arg_opt_str_list(a, 0));
        return optional_object(strings, strings_to_list);
    }
    if (converter == "str_dict") {
        QW_TRY_ASSIGN(auto map, arg_opt_str_dict(a, 0));
        // An absent map returns None before a dict is made, so a test can tell it from an empty
        // map, which gives an empty dict.
        if (!map) return py_none();
        PyRef dict = py_dict_new();
        for (auto& [k, v] : *map) QW_TRY(py_dict_set_str_str(dict.get(), k, v));
        return dict;
    }
    if (converter == "str_list_dict") {
        QW_TRY_ASSIGN(auto map, arg_str_list_dict(a, 0));
        PyRef dict = py_dict_new();
        // The builder takes the vector by value, so each list is moved out of the map. The map
        // must not be read after this loop.
        for (auto& [k, v] : map) QW_TRY(py_dict_set_str_string_list(dict.get(), k, std::move(v)));
        return dict;
    }
    if (converter == "dict_fields") {
        // (kind: required str, label: optional str, size: required number, font_size: optional number)
        QW_TRY_ASSIGN(PyRef dict_item, arg_item(a, 0));
        // The dict is used through a raw pointer, so dict_item has to stay in scope until the last
        // field has been read.
        QW_TRY_ASSIGN(PyObject * dict, expect_dict(dict_item.get()));
        QW_TRY_ASSIGN(std::string kind, dict_str_field(dict, "kind"));
        QW_TRY_ASSIGN(auto label, dict_opt_str_field(dict, "label"));
        QW_TRY_ASSIGN(float size, dict_f32_field(dict, "size"));
        QW_TRY_ASSIGN(auto font_size, dict_opt_f32_field(dict));
        PyRef out = py_dict_new();
        QW_TRY(py_dict_set_str_string(out.get(), "kind", std::move(kind)));
        QW_TRY(py_dict_set_str_opt_string(out.get(), "label", std::move(label)));
        QW_TRY(py_dict_set_str_f32(out.get(), "size", size));
        QW_TRY(py_dict_set_str_opt_f32(out.get(), "font_size", font_size));
        return out;
    }
    if (converter == "list") {
        QW_TRY_ASSIGN(PyRef item, arg_item(a, 0));
        // Checks the type and then returns the item itself; no new list is built here.
        QW_TRY(expect_list(item.get()));
        return item;
    }
    return BoundaryError::value_error("no such converter: " + converter);
}

// ("iter" | "list" | "dict", object): the items one walk yields, as a list (dict entries as (key, value)
// tuples); an iterator's error is raised as it was raised.
BoundaryValue<PyRef> walk(PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    QW_TRY_ASSIGN(std::string kind, arg_str(args, 0));
    QW_TRY_ASSIGN(PyRef object, arg_item(args, 1));
    // Collects whatever the chosen walk yields. An error part way returns at once, and the PyRef
    // drops the partly filled list.
    PyRef out = py_list_new();
    if (kind == "iter") {
        QW_TRY_ASSIGN(PyRef iterator, py_get_iter(object.get()));
        while (true) {
            QW_TRY_ASSIGN(PyRef item, py_iter_next(iterator.get()));
            // An empty PyRef marks the end of the iteration. An error raised by the iterator does
            // not reach this test, since QW_TRY_ASSIGN has already returned it.
            if (!item) break;
            QW_TRY(py_list_append(out.get(), std::move(item)));
        }
    } else if (kind == "list") {
        // The type check must come before the cursor is made, as the cursor walks the object as a
        // list.
        QW_TRY(expect_list(object.get()));
        PyListCursor cursor = py_list_cursor(object.get());
        while (auto item = py_list_iter_next(cursor)) QW_TRY(py_list_append(out.get(), std::move(*item)));
    } else if (kind == "dict") {
        QW_TRY(expect_dict(object.get()));
        PyDictCursor cursor{object.get()};
        while (auto entry = py_dict_iter_next(cursor)) {
            // A new vector for each entry, because the previous one was moved into its tuple. The
            // key is pushed first, which gives (key, value).
            std::vector<PyRef> pair;
            pair.push_back(std::move(entry->first));
            pair.push_back(std::move(entry->second));
            QW_TRY_ASSIGN(PyRef tuple, py_tuple_from_objects(std::move(pair)));
            QW_TRY(py_list_append(out.get(), std::move(tuple)));
        }
    } else {
        return BoundaryError::value_error("no such walk: " + kind);
    }
    return out;
}

// A dict filled by one call of each result builder, in key order.
BoundaryValue<PyRef> builders() {
    PyRef d = py_dict_new();
    // A borrowed pointer to the dict that d owns; it stays valid because d is not moved or reset
    // before the return.
    PyObject* t = d.get();
    QW_TRY(py_dict_set_string_string(t, "string_string", "owned"));
    QW_TRY(py_dict_set_string_object(t, "string_object", py_none()));
    QW_TRY(py_dict_set_string_usize(t, "string_usize", 7));
    QW_TRY(py_dict_set_str_str(t, "str_str", "borrowed"));
    QW_TRY(py_dict_set_str_string(t, "str_string", "owned"));
    QW_TRY_ASSIGN(PyRef two, py_list_from_strs("a", "b"));
    QW_TRY(py_dict_set_str_object(t, "str_object", std::move(two)));
    // Py_True is passed without taking a reference, which suits this builder because it borrows
    // its value, unlike the one above.
    QW_TRY(py_dict_set_str_object_borrowed(t, "str_object_borrowed", Py_True));
    QW_TRY(py_dict_set_str_string_list(t, "str_string_list", {"x", "y", "z"}));
    QW_TRY(py_dict_set_str_bool(t, "str_bool", false));
    QW_TRY(py_dict_set_str_f64(t, "str_f64", 0.1));
    QW_TRY(py_dict_set_str_f32(t, "str_f32", 0.1f));
    // The extreme values show sign and width mistakes: the unsigned maxima must read back as
    // positive numbers and the 64-bit signed minimum as -9223372036854775808.
    QW_TRY(py_dict_set_str_usize(t, "str_usize", std::numeric_limits<std::size_t>::max()));
    QW_TRY(py_dict_set_str_u32(t, "str_u32", 4294967295u));
    QW_TRY(py_dict_set_str_i64(t, "str_i64", std::numeric_limits<std::int64_t>::min()));
    QW_TRY(py_dict_set_str_u64(t, "str_u64", std::numeric_limits<std::uint64_t>::max()));
    QW_TRY(py_dict_set_str_opt_string(t, "opt_string_absent", std::nullopt));
    QW_TRY(py_dict_set_str_opt_string(t, "opt_string", std::string("s")));
    QW_TRY(py_dict_set_str_opt_bool(t, "opt_bool_absent", std::nullopt));
    QW_TRY(py_dict_set_str_opt_bool(t, "opt_bool", true));
    QW_TRY(py_dict_set_str_opt_f32(t, "opt_f32_absent", std::nullopt));
    QW_TRY(py_dict_set_str_opt_f32(t, "opt_f32", 1.5f));
    QW_TRY(py_dict_set_str_opt_usize(t, "opt_usize_absent", std::nullopt));
    QW_TRY(py_dict_set_str_opt_usize(t, "opt_usize", 3));
    QW_TRY(py_dict_set_str_opt_u64(t, "opt_u64_absent", std::nullopt));
    QW_TRY(py_dict_set_str_opt_u64(t, "opt_u64", 4));
    QW_TRY(py_dict_set_reflow_program_error(t, std::nullopt));
    QW_TRY(py_dict_set_extractor(t, PyRef()));
    QW_TRY(py_dict_set_header_cells(t, std::vector<std::uint64_t>{}));
    // The entries are out of order on purpose. Bytewise order puts capitals before small letters,
    // so the stored dict reads B, a, b.
    QW_TRY(py_dict_set_table_header_issue_counts(t, {{"b", 2}, {"a", 1}, {"B", 3}}));
    // The header cells builder has a fixed key, so a second call on the main dict would overwrite
    // the empty list stored above. The absent case is built in its own dict and copied over under
    // another key.
    PyRef absent_cells = py_dict_new();
    QW_TRY(py_dict_set_header_cells(absent_cells.get(), std::nullopt));
    QW_TRY_ASSIGN(PyRef cells_none, py_dict_get_item_str(absent_cells.get(), "header_cells"));
    QW_TRY(py_dict_set_str_object(t, "header_cells_absent", std::move(cells_none)));
    QW_TRY_ASSIGN(PyRef missing, py_dict_get_item_string(t, "no such key"));
    // Records True when the lookup gave an empty PyRef, which means the key is missing. A key that
    // holds None would give a non-empty PyRef and record False.
    QW_TRY(py_dict_set_str_bool(t, "lookup_missing_is_absent", !missing));
    PyRef list = py_list_new();
    QW_TRY(py_list_append(list.get(), py_none()));
    QW_TRY(py_list_append_string(list.get(), "owned"));
    QW_TRY(py_list_append_string_copy(list.get(), "copy"));
    // The length is explicit because the text holds a NUL: 3 characters, the NUL and 6 more make
    // 10. Without it the view would stop after "nul".
    QW_TRY(py_list_append_str(list.get(), std::string_view("nul\0inside", 10)));
    QW_TRY(py_dict_set_str_object(t, "appended", std::move(list)));
    return d;
}

}  // namespace

// A non-empty optional ends the routing, whether it holds a value or an error. A failed argument
// check in a hook therefore reaches Python as itself and not as an unknown operation.
std::optional<BoundaryResult> dispatch_test_hook(PyObject* handle, std::string_view name, PyObject* args) {
    // The prefix is exactly 10 characters, so the number has to change together with the text.
    if (name.substr(0, 10) != "__qw_test.") return std::nullopt;
    if (name == "__qw_test.new_object") return new_object(args);
    if (name == "__qw_test.compiled_document_stub") {
        QW_TRY(check_arg_count(args, 0));
        return new_compiled_document_capsule(CompiledDocumentCell{});
    }
    if (name == "__qw_test.touch") return touch(handle, args);
    if (name == "__qw_test.fault") return fault(handle, args);
    if (name == "__qw_test.fault_without_gil") return fault_without_gil(handle, args);
    if (name == "__qw_test.call_locked") return call_locked(handle, args);
    if (name == "__qw_test.version_at_least_3_12") return version_test(args);
    if (name == "__qw_test.urlopen_read") return urlopen_read(args);
    if (name == "__qw_test.convert") return to_boundary_result(convert(args));
    if (name == "__qw_test.walk") return to_boundary_result(walk(args));
    if (name == "__qw_test.render_many_settings") {
        // (slow index or None, milliseconds, failing index or None) for later render-many runs.
        QW_TRY(check_arg_count(args, 3));
        QW_TRY_ASSIGN(std::optional<std::int64_t> slow, arg_opt_i64(args, 0));
        QW_TRY_ASSIGN(std::size_t delay, arg_usize(args, 1));
        QW_TRY_ASSIGN(std::optional<std::int64_t> failing, arg_opt_i64(args, 2));
        auto index_of = [](std::optional<std::int64_t> v) -> std::optional<std::uint32_t> {
            // None, a negative index and one above 4294967295 all mean no index: -1 turns the
            // setting off, 5 selects 5. Without the upper bound, 4294967296 would be narrowed to 0
            // and select the first item.
            if (!v || *v < 0 || *v > 0xFFFF'FFFF) return std::nullopt;
            return std::uint32_t(*v);
        };
        engine::set_render_many_test_settings({index_of(slow), std::chrono::milliseconds(delay), index_of(failing)});
        return py_none().release();
    }
    if (name == "__qw_test.int_from_u64") {
        QW_TRY(check_arg_count(args, 1));
        QW_TRY_ASSIGN(std::size_t value, arg_usize(args, 0));
        return py_int_from_u64(value);
    }
    if (name == "__qw_test.take_u64") {
        QW_TRY(check_arg_count(args, 1));
        QW_TRY_ASSIGN(PyRef item, arg_item(args, 0));
        // The reference is moved into the helper, so item must not be used afterwards. An empty
        // result is reported as None, which keeps it apart from a converted 0.
        const std::optional<std::uint64_t> value = py_take_u64(std::move(item));
        if (!value) return py_none().release();
        return py_int_from_u64(*value);
    }
    if (name == "__qw_test.reflow_fault_at") {
        QW_TRY(check_arg_count(args, 1));
        QW_TRY_ASSIGN(std::size_t record, arg_usize(args, 0));
        // Too large a record is an error here, not ignored as in index_of above; the cast below
        // would otherwise turn 4294967296 into record 0.
        if (record > 0xFFFFFFFFull) return BoundaryError::value_error("integer out of range");
        engine::set_reflow_fault_record_for_tests(std::uint32_t(record));
        return py_none().release();
    }
    if (name == "__qw_test.reflow_fault_clear") {
        QW_TRY(check_arg_count(args, 0));
        engine::clear_reflow_fault_record_for_tests();
        return py_none().release();
    }
    if (name == "__qw_test.builders") {
        QW_TRY(check_arg_count(args, 0));
        return to_boundary_result(builders());
    }
    // A name with the right prefix but no matching hook also gives the empty optional, so the
    // router answers it with its unknown operation error.
    return std::nullopt;
}

}  // namespace quirewell::python_abi
