#pragma once

// A plain-text listing of the fields a SpecifiedStyle holds, for qw-probe and the tests: one "field=value" line per
// field that is not unset, in record order, then one "revert-layer=name" line per set flag. Lengths print as
// "12.75pt", "50%", "2em", "1.5rem", keywords as their numeric code, deferred texts as "deferred:<text>".

#include <string>
#include <string_view>

#include "core/css_length.h"

namespace quirewell::style {

struct SpecifiedStyle;
class DeclarationBlock;

std::string describe_length(const core::CssLength& length);
std::string describe_specified_style(const SpecifiedStyle& style);
// The listing of a packed block: the same text as for the record it was packed from.
std::string describe_specified_style(const DeclarationBlock& block);

}  // namespace quirewell::style
