/*
 * Carries a failure as a value between native code and the Python host. A pending exception is
 * fetched, or a message wrapped, into a BoundaryError; moves hand it outward until
 * raise_boundary_error empties it into the host. Host references keep one owner along that path,
 * so dropping a fetched exception releases them and needs the GIL.
 */
#include "python_abi/boundary.h"

#include <Python.h>

namespace quirewell::python_abi {

BoundaryError::BoundaryError(BoundaryError&& other) noexcept : kind_(other.take()) {}

BoundaryError& BoundaryError::operator=(BoundaryError&& other) noexcept {
    // Without this test, self-assignment would release the held references and lose the error.
    if (this != &other) {
        release();
        kind_ = other.take();
    }
    return *this;
}

BoundaryError::~BoundaryError() { release(); }

BoundaryError BoundaryError::from_error(core::Error error) {
    switch (error.kind) {
        case core::BoundaryKind::Type: return type_error(std::move(error.message));
        case core::BoundaryKind::Runtime: return runtime_error(std::move(error.message));
        case core::BoundaryKind::Value: break;
    }
    return value_error(std::move(error.message));
}

BoundaryError::Kind BoundaryError::take() {
    Kind taken = std::move(kind_);
    // Moving a NativeError copies its raw pointers and leaves them in the source, so without this
    // reset both records would release the same references.
    kind_ = RuntimeErrorMessage{};
    return taken;
}

void BoundaryError::release() {
    if (auto* native = std::get_if<NativeError>(&kind_)) {
        if (native->error_type) Py_DecRef(native->error_type);
        if (native->error_value) Py_DecRef(native->error_value);
        if (native->traceback) Py_DecRef(native->traceback);
        *native = NativeError{};
    }
}

BoundaryError fetch_boundary_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // With no type nothing was pending, and a NativeError must have one, so a RuntimeError stands
    // in.
    if (type == nullptr) {
        if (value) Py_DecRef(value);
        if (traceback) Py_DecRef(traceback);
        return BoundaryError::runtime_error("CPython operation failed without setting an exception");
    }
    return BoundaryError(NativeError{type, value, traceback});
}

std::string to_c_string(std::string_view text) {
    // A NUL would cut the text short in the host: it reaches Python as a backslash and a zero.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The three bytes a, NUL, b come out as four characters: a, backslash, 0, b.
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

void set_python_error_message(PyObject* exception_type, std::string_view message) {
    PyErr_SetString(exception_type, to_c_string(message).c_str());
}

void raise_boundary_error(BoundaryError error) {
    BoundaryError::Kind kind = error.take();
    if (auto* native = std::get_if<NativeError>(&kind)) {
        // PyErr_Restore takes over the three references; take has already emptied the error, so
        // its destructor does not release them again.
        PyErr_Restore(native->error_type, native->error_value, native->traceback);
    } else if (auto* v = std::get_if<ValueErrorMessage>(&kind)) {
        set_python_error_message(PyExc_ValueError, v->message);
    } else if (auto* t = std::get_if<TypeErrorMessage>(&kind)) {
        set_python_error_message(PyExc_TypeError, t->message);
    } else if (auto* r = std::get_if<RuntimeErrorMessage>(&kind)) {
        set_python_error_message(PyExc_RuntimeError, r->message);
    } else if (std::holds_alternative<OutOfMemory>(kind)) {
        PyErr_NoMemory();
    }
}

BoundaryError not_available(std::string_view operation_name) {
    return BoundaryError::runtime_error(std::string(operation_name) + " is not available in this build");
}

}  // namespace quirewell::python_abi
