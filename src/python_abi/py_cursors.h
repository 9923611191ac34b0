#pragma once

// Stepping through a Python list or dict one entry at a time, for the handlers that walk the host's containers
// (PDF/UA seed verification, PDF/VT jobs, template bindings). Both need the GIL. The cursors borrow their
// container, belong to one caller, and never report an error: an entry the host cannot give ends the walk.
// Iterators are stepped with py_iter_next and counts made into ints with py_int_from_u64 (py_args.h).

#include <cstddef>
#include <optional>
#include <utility>

#include "python_abi/py_args.h"

namespace quirewell::python_abi {

// A walk over a list's items from index 0 up to the length the list had when the cursor was made (a failed
// length query counts as 0); later changes of the length do not move the end.
struct PyListCursor {
    PyObject* list = nullptr;  // borrowed
    std::ptrdiff_t next = 0;
    std::ptrdiff_t end = 0;
};
PyListCursor py_list_cursor(PyObject* list);

// The next item as a new reference, or nothing at the end. An index the list no longer holds ends the walk (and
// clears the IndexError the host set for it).
std::optional<PyRef> py_list_iter_next(PyListCursor& cursor);

// A walk over a dict's entries in the dict's own order.
struct PyDictCursor {
    PyObject* dict = nullptr;  // borrowed
    std::ptrdiff_t position = 0;
};

// The next (key, value) pair as two new references, or nothing at the end.
std::optional<std::pair<PyRef, PyRef>> py_dict_iter_next(PyDictCursor& cursor);

}  // namespace quirewell::python_abi
