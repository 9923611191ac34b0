#pragma once
// The text layout generated-content leaders render through: leader paragraphs are one-line Paragraphs in the
// leader's text style, measured and drawn with the shared font registry.
#include <memory>

#include "flowable/leader_flowable.h"
#include "flowable/text_line.h"

namespace quirewell::flowable {

// A leader text layout over `fonts` (null: the paragraphs measure without a registry). Never null; safe to share
// between threads, as paragraphs are.
std::shared_ptr<const LeaderTextLayout> make_paragraph_leader_layout(SharedFontRegistry fonts);

}  // namespace quirewell::flowable
