/*
 * Tests all flags with one memcmp against an all-false array, relying on one-byte bools.
 */
#include "core/iteration.h"

#include <cstring>

namespace quirewell::core {

bool RevertLayerFlags::none_set() const {
    static_assert(sizeof(bool) == 1);
    static constexpr std::array<bool, kCount> kNone{};
    return std::memcmp(flags.data(), kNone.data(), kCount) == 0;
}

}  // namespace quirewell::core
