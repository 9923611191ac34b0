#pragma once

// The box style lengths of a container in the room of one pointer each (SharedValue): the thousands of boxes of
// one style in a long document share one record per group instead of holding the lengths themselves.
//
// SideLengths: the four lengths of one side group (margins, border widths or paddings; top, right, bottom,
// left), read like the std::array it stands for (operator[], iteration, conversion to the array) and assigned
// from one; writing a side through a SideLengths that is not const gives it a record of its own first. A
// container's three groups take 24 bytes instead of 192.
//
// SharedLength: one length (a width or height limit), read like a CssLength (is, get_if, the conversion) and
// assigned from one; auto by default.

#include <array>
#include <cstddef>

#include "core/css_length.h"
#include "flowable/shared_value.h"

namespace quirewell::flowable {

// Four absolute zeros; the auto length.
const std::array<core::CssLength, 4>& zero_side_lengths();
const core::CssLength& auto_length();

class SideLengths : public SharedValue<std::array<core::CssLength, 4>, &zero_side_lengths> {
public:
    using Array = std::array<core::CssLength, 4>;
    using SharedValue::SharedValue;
    using SharedValue::operator=;

    const core::CssLength& operator[](std::size_t i) const { return get()[i]; }
    // The side to write (the record is made this value's own first when it is shared).
    core::CssLength& operator[](std::size_t i) { return edit()[i]; }
    const Array& array() const { return get(); }
    const core::CssLength* begin() const { return get().data(); }
    const core::CssLength* end() const { return get().data() + 4; }
    static constexpr std::size_t size() { return 4; }
};

class SharedLength : public SharedValue<core::CssLength, &auto_length> {
public:
    using SharedValue::SharedValue;
    using SharedValue::operator=;

    template <typename V>
    bool is() const { return get().is<V>(); }
    template <typename V>
    const V* get_if() const { return get().get_if<V>(); }
};

}  // namespace quirewell::flowable
