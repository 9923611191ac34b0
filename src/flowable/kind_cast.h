#pragma once

// kind_cast<Kind>(flowable): the flowable as `Kind` when it is exactly that kind, else null. Every flowable kind
// is a final class, so "is a Kind" and "is exactly a Kind" are the same question; comparing the dynamic type's id
// answers it without dynamic_cast's walk of the class hierarchy, which the layout walks ask for every child of
// every box (wrappers unwrapped, floats and positioned boxes told apart) on every page. The ids are compared by
// address: every flowable kind is defined in this engine and linked into the one binary that holds it, where the
// linker keeps a single type_info per type (std::type_info's == would compare the mangled names with strcmp
// whenever the kinds differ, which is nearly every time).

#include <type_traits>
#include <typeinfo>

#include "flowable/flowable.h"

namespace quirewell::flowable {

template <typename Kind>
const Kind* kind_cast(const Flowable* flowable) {
    static_assert(std::is_final_v<Kind> && std::is_base_of_v<Flowable, Kind>, "kind_cast needs a flowable kind");
    return flowable != nullptr && &typeid(*flowable) == &typeid(Kind) ? static_cast<const Kind*>(flowable) : nullptr;
}

template <typename Kind>
Kind* kind_cast(Flowable* flowable) {
    static_assert(std::is_final_v<Kind> && std::is_base_of_v<Flowable, Kind>, "kind_cast needs a flowable kind");
    return flowable != nullptr && &typeid(*flowable) == &typeid(Kind) ? static_cast<Kind*>(flowable) : nullptr;
}

}  // namespace quirewell::flowable
