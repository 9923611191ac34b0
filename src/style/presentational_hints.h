#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "style/selector_match.h"

namespace quirewell::style {

// The declarations that an element's presentational HTML attributes stand for (bgcolor, width, height, align,
// valign, nowrap, background; color, face and size on font), as one declaration-block text for the cascade to
// read after the user-agent rules and before every author rule. Each value is checked and written anew (colours
// as hexadecimal or a name, lengths as numbers, families and URLs as CSS strings), so an attribute cannot add a
// declaration of its own. Empty when the element has none.
std::string presentational_hint_text(const ElementMatchInfo& element);

// A dimension attribute ("300", "50%", "12.5") as the CSS length its hint declares ("300px", "50%", "12.5px"), or
// nothing when the hint does not read it; `non_zero` refuses a value of zero.
std::optional<std::string> presentational_dimension(std::string_view value, bool non_zero);

}  // namespace quirewell::style
