#pragma once

#include <cstddef>

namespace quirewell::html_dom {

// Open elements the HTML tree builder keeps on its stack. Start tags beyond this depth still create their
// element, attached to the deepest open element, but the element is not opened, so its content lands at the
// bound too. Later stages (style, layout, drawing) walk the tree and must never meet unbounded depth.
inline constexpr std::size_t kMaxOpenElements = 512;

// Identical entries (same name, namespace and attributes) the active formatting list keeps; an older
// duplicate is dropped when a fourth arrives, so n unclosed <b> tags cannot make every later block rebuild n
// elements.
inline constexpr std::size_t kMaxIdenticalFormattingEntries = 3;

}  // namespace quirewell::html_dom
