#pragma once

// FunctionRef: a non-owning reference to a callable, for painters that call back into their caller (to draw the
// text a shadow copies, say) without a std::function's allocation. It holds a pointer to the callable, which must
// outlive every call: pass a lambda at the call site, never keep the reference.

#include <memory>
#include <type_traits>
#include <utility>

namespace quirewell::paint {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT: implicit, as a lambda argument
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace quirewell::paint
