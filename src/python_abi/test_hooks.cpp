#include "python_abi/test_hooks.h"

#include <Python.h>

#include <cstdlib>

#include "python_abi/native_cell.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"
#include "python_abi/router.h"

namespace quirewell::python_abi {
namespace {

struct TestObject {
    std::int64_t counter = 0;
};

struct TestObjectCapsule {
    using Object = TestObject;
    static constexpr const char* kName = "quirewell.TestObject";
    static constexpr LockRank kRank = LockRank::Test;
};

struct CompiledDocumentStubCapsule {
    using Object = TestObject;
    static constexpr const char* kName = "quirewell.CompiledDocument";
    static constexpr LockRank kRank = LockRank::CompiledDocument;
};

bool hooks_enabled() {
    const char* value = std::getenv("QUIREWELL_TEST_HOOKS");
    return value != nullptr && std::string_view(value) == "1";
}

BoundaryResult new_object(PyObject* args) {
    QW_TRY(check_arg_count(args, 0));
    return new_native_capsule<TestObjectCapsule>(TestObject{});
}

BoundaryResult touch(PyObject* handle, PyObject* args) {
    QW_TRY_ASSIGN(auto guard, lock_native_capsule<TestObjectCapsule>(handle));
    QW_TRY(check_arg_count(args, 0));
    guard->counter += 1;
    return to_boundary_result(BoundaryValue<PyRef>(PyRef(PyLong_FromLongLong(guard->counter))));
}

BoundaryResult fault(PyObject* handle, PyObject* args) {
    std::optional<CellGuard<TestObject>> guard;
    if (!py_is_none(handle)) {
        QW_TRY_ASSIGN(auto locked, lock_native_capsule<TestObjectCapsule>(handle));
        guard.emplace(std::move(locked));
        guard->object().counter += 1000;  // a half-done change that the poison flag hides from later calls
    }
    QW_CHECK(!"forced internal fault for the boundary tests");
    return py_none().release();
}

BoundaryResult call_locked(PyObject* handle, PyObject* args) {
    QW_TRY_ASSIGN(auto guard, lock_native_capsule<TestObjectCapsule>(handle));
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(PyRef callable, arg_item(args, 0));
    return to_boundary_result(py_call(callable.get(), {}));
}

BoundaryResult version_test(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::optional<std::string> text, arg_opt_str(args, 0));
    return py_bool(host_version_at_least_3_12(text ? text->c_str() : nullptr));
}

BoundaryResult urlopen_read(PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    QW_TRY_ASSIGN(std::string url, arg_str(args, 0));
    QW_TRY_ASSIGN(std::size_t max_bytes, arg_usize(args, 1));
    QW_TRY_ASSIGN(std::string body, py_urlopen_read(url, max_bytes));
    return py_bytes_new(body).release();
}

}  // namespace

std::optional<BoundaryResult> dispatch_test_hook(PyObject* handle, std::string_view name, PyObject* args) {
    if (name.substr(0, 10) != "__qw_test." || !hooks_enabled()) return std::nullopt;
    if (name == "__qw_test.new_object") return new_object(args);
    if (name == "__qw_test.compiled_document_stub") {
        QW_TRY(check_arg_count(args, 0));
        return new_native_capsule<CompiledDocumentStubCapsule>(TestObject{});
    }
    if (name == "__qw_test.touch") return touch(handle, args);
    if (name == "__qw_test.fault") return fault(handle, args);
    if (name == "__qw_test.call_locked") return call_locked(handle, args);
    if (name == "__qw_test.version_at_least_3_12") return version_test(args);
    if (name == "__qw_test.urlopen_read") return urlopen_read(args);
    return std::nullopt;
}

}  // namespace quirewell::python_abi
