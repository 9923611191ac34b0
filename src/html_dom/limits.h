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

// Entries the active formatting list keeps in all; the oldest is dropped when another arrives past this. Every
// scan of the list (an <a> start tag, a formatting end tag, a table end tag) is then bounded, however many
// distinct formatting elements a document leaves unclosed.
inline constexpr std::size_t kMaxActiveFormattingEntries = 64;

// Elements that re-opening active formatting elements may create in one parse: one per this many input bytes,
// plus the slack. Distinct unclosed formatting elements (different attributes, so not identical entries) would
// otherwise be re-created before every later block, turning a small input into millions of elements; once the
// budget is spent, formatting simply stops carrying over into new blocks. A re-created element shares its
// attributes with the start tag's element, so it costs one element whatever the tag carried.
inline constexpr std::size_t kInputBytesPerReconstructedElement = 16;
inline constexpr std::size_t kReconstructionBudgetSlack = 4096;

}  // namespace quirewell::html_dom
