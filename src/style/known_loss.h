#pragma once

// The known-loss audit: for each declaration of a block, whether the engine drops or replaces its effect. Each
// finding is one "jit.known_loss" JSON line in the debug log plus one count on the counter of its code. The audit
// parses into a scratch record it then drops; it changes no style.

#include <string_view>
#include <vector>

#include "css_syntax/css_rules.h"
#include "core/diagnostics.h"

namespace quirewell::style {

// Audits `declarations` in order; `label` (trimmed here) is the rule's selector text, or "@inline".
void apply_declaration(const std::vector<css_syntax::CssDeclaration>& declarations, std::string_view label,
                       core::DiagnosticsSink& log);

// The effect properties whose rejection is reported as an effects fallback rather than as a parse without
// effect ("mask", "filter", "opacity", "clip-path", ...); takes a lower-cased name.
bool is_effects_property(std::string_view lower_name);

}  // namespace quirewell::style
