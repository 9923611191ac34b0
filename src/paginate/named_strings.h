#pragma once

// Looking up a page's named strings: what a page margin box's string() reference reads.

#include <cstddef>
#include <string>
#include <string_view>

#include "paginate/page_template.h"

namespace quirewell::paginate {

// The value of named string `name` for position `kind` (0 start, 1 first, 2 last, 3 first-except; any other
// kind gives null) in the page's running content, or null when the name is absent or has no value of that kind.
// Borrowed from `content`.
const std::string* named_string_lookup(const PageRunningContent& content, std::string_view name, std::size_t kind);

}  // namespace quirewell::paginate
