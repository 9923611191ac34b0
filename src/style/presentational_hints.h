#pragma once

#include <string>

#include "style/selector_match.h"

namespace quirewell::style {

// The declarations that an element's presentational HTML attributes stand for (bgcolor, width, height, align,
// valign, nowrap, background; color, face and size on font), as one declaration-block text for the cascade to
// read after the user-agent rules and before every author rule. Each value is checked and written anew (colours
// as hexadecimal or a name, lengths as numbers, families and URLs as CSS strings), so an attribute cannot add a
// declaration of its own. Empty when the element has none.
std::string presentational_hint_text(const ElementMatchInfo& element);

}  // namespace quirewell::style
