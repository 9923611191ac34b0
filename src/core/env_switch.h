#pragma once

// Diagnostic switches read from the environment. Each variable is read with the rule its owner documents:
//
//   EnvSwitchRule::Present      on when the variable is set at all, to any value (the empty text included)
//   EnvSwitchRule::Affirmative  on when the value is valid UTF-8 and, with leading and trailing Unicode white space
//                               trimmed, is "1", or "true" or "yes" in any ASCII letter case
//   EnvSwitchRule::NotOff       on when the value is valid UTF-8 and is none of the empty text, "0" and "false"
//                               (any ASCII letter case); no trimming
//
// An unset variable is off under every rule. Nothing here caches: a caller that reads once per process keeps the
// answer itself.

#include <optional>
#include <string_view>

namespace quirewell::core {

enum class EnvSwitchRule { Present, Affirmative, NotOff };

// The switch for a value (nothing: the variable is unset) under `rule`.
bool env_switch_value_on(std::optional<std::string_view> value, EnvSwitchRule rule);

// The switch of environment variable `name` under `rule`.
bool env_switch(const char* name, EnvSwitchRule rule);

}  // namespace quirewell::core
