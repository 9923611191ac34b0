/*
 * Steps through a borrowed list or dict, handing each entry out as references the caller owns. The
 * cursor carries the position between calls. A host failure ends the walk quietly, with no
 * exception left pending for unrelated later calls.
 */
#include "python_abi/py_cursors.h"

#include <Python.h>

namespace quirewell::python_abi {

PyListCursor py_list_cursor(PyObject* list) {
    Py_ssize_t size = PyList_Size(list);
    if (size < 0) {
        PyErr_Clear();
        size = 0;
    }
    return PyListCursor{list, 0, static_cast<std::ptrdiff_t>(size)};
}

std::optional<PyRef> py_list_iter_next(PyListCursor& cursor) {
    if (cursor.next >= cursor.end) return std::nullopt;
    PyObject* item = PyList_GetItem(cursor.list, static_cast<Py_ssize_t>(cursor.next));
    ++cursor.next;
    if (item == nullptr) {
        // The list shrank since the cursor was made: the host set IndexError, which nobody will raise.
        PyErr_Clear();
        // Closes the cursor for good, so a list that grows again is not resumed.
        cursor.next = cursor.end;
        return std::nullopt;
    }
    return PyRef::borrow(item);
}

std::optional<std::pair<PyRef, PyRef>> py_dict_iter_next(PyDictCursor& cursor) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = static_cast<Py_ssize_t>(cursor.position);
    const int more = PyDict_Next(cursor.dict, &position, &key, &value);
    // The position is the host's own marker, not an entry count, so it is stored back unchanged.
    cursor.position = static_cast<std::ptrdiff_t>(position);
    if (!more || key == nullptr || value == nullptr) return std::nullopt;
    return std::pair<PyRef, PyRef>(PyRef::borrow(key), PyRef::borrow(value));
}

}  // namespace quirewell::python_abi
