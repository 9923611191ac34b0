#pragma once

// Test-only operations that let the Python tests drive the boundary's fault and lock machinery (forced internal
// faults, poisoned and busy objects, the host-version test, capped URL reads). They are not operations of the
// module: this file and the family hooks (engine_ops.cpp, asset_ops.cpp) are compiled only when the CMake option
// QW_TEST_HOOKS is on (tools/build.sh, the tests and CI turn it on; a plain `pip install .` leaves it off, so
// the shipped module has none of these names). The router consults them only for names that matched nothing
// else.
//
//   "__qw_test.new_object"        ()              a new "quirewell.TestObject" capsule holding a counter
//   "__qw_test.touch"             ()              locks the test object, adds 1 to its counter, returns it
//   "__qw_test.fault"             ()              locks the test object (unless the handle is None), then fails
//                                                 an internal check while holding it
//   "__qw_test.fault_without_gil" ()              locks the test object, releases the GIL, then fails an internal
//                                                 check
//   "__qw_test.call_locked"       (callable,)     locks the test object and calls callable() while holding it;
//                                                 returns its result
//   "__qw_test.compiled_document_stub" ()        a "quirewell.CompiledDocument" capsule of the real kind (the
//                                                 compiled-document cell) with no compiled program: it lets the
//                                                 tests reach the compiled-document router past its lock step.
//   "__qw_test.version_at_least_3_12" (str|None,) the module-init test of a host version text
//   "__qw_test.urlopen_read"      (url, max)      bytes of py_urlopen_read(url, max)
//   "__qw_test.convert"           (converter, value)   value converted as item 0 by arg_<converter>, in Python form
//   "__qw_test.builders"          ()              a dict filled by one call of each result builder
//   "__qw_test.walk"              (kind, object)  the items an "iter", "list" or "dict" walk yields, as a list
//   "__qw_test.int_from_u64"      (int,)          the int py_int_from_u64 makes of an unsigned size
//   "__qw_test.render_many_settings" (slow|None, ms, failing|None)  for later render-many runs: document `slow`
//                                                 waits ms before its render (to hold the writer back), document
//                                                 `failing` yields an error instead of its render; None clears
//   "__qw_test.reflow_fault_at"   (int,)          the reflow batch worker that takes this record faults
//   "__qw_test.reflow_fault_clear" ()             ends that

#include <optional>
#include <string_view>

#include "python_abi/boundary.h"

namespace quirewell::python_abi {

// The hook's outcome, or nullopt when `name` is no hook or hooks are off.
std::optional<BoundaryResult> dispatch_test_hook(PyObject* handle, std::string_view name, PyObject* args);

}  // namespace quirewell::python_abi
