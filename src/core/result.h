#pragma once

// Errors as values: every expected failure (bad input, a limit reached, a missing asset, I/O) travels up as a
// Result until the Python boundary turns it into exactly one exception. Broken internal invariants are not
// errors: QW_CHECK throws InternalFault, which only the boundary catches.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quirewell::core {

// The Python exception an error becomes at the boundary.
enum class BoundaryKind { Value, Type, Runtime };

// A plain error: a kind and a message (ValueError by default).
struct Error {
    BoundaryKind kind = BoundaryKind::Value;
    std::string message;

    static Error value(std::string message) { return Error{BoundaryKind::Value, std::move(message)}; }
    static Error type(std::string message) { return Error{BoundaryKind::Type, std::move(message)}; }
    static Error runtime(std::string message) { return Error{BoundaryKind::Runtime, std::move(message)}; }
};

// A success value of type T or an error of type E.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                                      !std::is_same_v<std::decay_t<U>, E> &&
                                                      !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

// A broken internal invariant. Thrown only by QW_CHECK; never for anything input can cause.
class InternalFault : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void throw_internal_fault(const char* condition, const char* file, int line);

}  // namespace quirewell::core

#define QW_CHECK(cond)                                                           \
    do {                                                                         \
        if (!(cond)) ::quirewell::core::throw_internal_fault(#cond, __FILE__, __LINE__); \
    } while (0)

#define QW_RESULT_CONCAT_INNER(a, b) a##b
#define QW_RESULT_CONCAT(a, b) QW_RESULT_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) to our caller unchanged.
#define QW_TRY(expr)                                                             \
    do {                                                                         \
        auto&& qw_try_result_ = (expr);                                          \
        if (!qw_try_result_.ok()) return std::move(qw_try_result_).error();     \
    } while (0)

// Declares `lhs` from the value of `expr`, or returns its error to our caller unchanged.
#define QW_TRY_ASSIGN(lhs, expr) QW_TRY_ASSIGN_IMPL(QW_RESULT_CONCAT(qw_try_tmp_, __LINE__), lhs, expr)
#define QW_TRY_ASSIGN_IMPL(tmp, lhs, expr)                                       \
    auto tmp = (expr);                                                           \
    if (!tmp.ok()) return std::move(tmp).error();                                \
    lhs = std::move(tmp).value()
