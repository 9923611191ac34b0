#pragma once

// How failures cross the Python boundary: every boundary function returns a BoundaryResult; the error stays a
// value until _dispatch raises it, so no exception is ever pending while native code runs or cleans up.

#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

typedef struct _object PyObject;

namespace quirewell::python_abi {

// An exception Python already raised, with the three references fetched from the host (type always present).
struct NativeError {
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
    PyObject* traceback = nullptr;
};
struct ValueErrorMessage { std::string message; };
struct TypeErrorMessage { std::string message; };
struct RuntimeErrorMessage { std::string message; };
// The host's MemoryError: an allocation failed and the operation was abandoned.
struct OutOfMemory {};

// Owns what it holds: dropping an error that was never raised releases the host references once.
class BoundaryError {
public:
    using Kind = std::variant<NativeError, ValueErrorMessage, TypeErrorMessage, RuntimeErrorMessage, OutOfMemory>;

    BoundaryError() : kind_(RuntimeErrorMessage{}) {}
    explicit BoundaryError(Kind kind) : kind_(std::move(kind)) {}
    BoundaryError(BoundaryError&& other) noexcept;
    BoundaryError& operator=(BoundaryError&& other) noexcept;
    BoundaryError(const BoundaryError&) = delete;
    BoundaryError& operator=(const BoundaryError&) = delete;
    ~BoundaryError();

    static BoundaryError value_error(std::string message) { return BoundaryError(ValueErrorMessage{std::move(message)}); }
    static BoundaryError type_error(std::string message) { return BoundaryError(TypeErrorMessage{std::move(message)}); }
    static BoundaryError runtime_error(std::string message) {
        return BoundaryError(RuntimeErrorMessage{std::move(message)});
    }
    static BoundaryError out_of_memory() { return BoundaryError(OutOfMemory{}); }
    // A core::Error becomes the Python exception of its kind with its message.
    static BoundaryError from_error(core::Error error);

    const Kind& kind() const { return kind_; }
    // Hands the held references and text to the caller; this record is left an empty RuntimeError.
    Kind take();

private:
    void release();
    Kind kind_;
};

// A converted native value (for converters) or a new Python reference (for operations), or the error.
template <typename T>
using BoundaryValue = core::Result<T, BoundaryError>;
// The outcome of an operation: a new Python reference that the caller owns, or the error. A BoundaryResult that
// holds a reference must be passed on or released (Py_DecRef); nothing releases it by itself.
using BoundaryResult = BoundaryValue<PyObject*>;
// Success without a value, or the error (setters, checks).
using BoundaryStatus = core::Result<void, BoundaryError>;

// The pending host exception, fetched and cleared; RuntimeError
// "CPython operation failed without setting an exception" when none was pending. Needs the GIL.
BoundaryError fetch_boundary_error();

// Makes `error` the host's one pending exception; consumes it. Needs the GIL.
void raise_boundary_error(BoundaryError error);

// Sets the host's pending exception to `exception_type` (PyExc_ValueError, PyExc_TypeError, PyExc_RuntimeError) with
// `message`; every NUL of the message arrives as backslash and zero, so the text is never cut short. Needs the GIL.
void set_python_error_message(PyObject* exception_type, std::string_view message);

// A copy of `text` safe to hand to the host as a C string: every NUL becomes backslash and zero. Use .c_str().
std::string to_c_string(std::string_view text);

// "<operation name> is not available in this build": the error of an operation whose subsystem is not built yet.
BoundaryError not_available(std::string_view operation_name);

}  // namespace quirewell::python_abi
