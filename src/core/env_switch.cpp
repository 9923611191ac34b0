/*
 * Turns an environment variable's text into a yes or no: env_switch does the lookup and passes the
 * value, or nothing when unset, to env_switch_value_on, which decides from its arguments alone.
 */
#include "core/env_switch.h"

#include <cstdlib>

#include "core/text.h"
#include "core/utf8.h"

namespace quirewell::core {

bool env_switch_value_on(std::optional<std::string_view> value, EnvSwitchRule rule) {
    if (!value) return false;
    switch (rule) {
        case EnvSwitchRule::Present: return true;
        case EnvSwitchRule::Affirmative: {
            if (!is_valid_utf8(*value)) return false;
            const std::string_view t = trim_unicode_white_space(*value);
            return t == "1" || ascii_iequals(t, "true") || ascii_iequals(t, "yes");
        }
        case EnvSwitchRule::NotOff:
            if (!is_valid_utf8(*value)) return false;
            // Without trimming, " 0" counts as on here, while under Affirmative " 1 " is still on.
            return !value->empty() && *value != "0" && !ascii_iequals(*value, "false");
    }
    return false;
}

bool env_switch(const char* name, EnvSwitchRule rule) {
    const char* value = std::getenv(name);
    return env_switch_value_on(value ? std::optional<std::string_view>(value) : std::nullopt, rule);
}

}  // namespace quirewell::core
