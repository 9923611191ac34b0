#pragma once

// The three registries as stored (src/audit_contract/registries/*.json), compiled in by the build. Read them
// through registries.h, which normalises them once.

#include <string_view>

namespace quirewell::audit_contract {

extern const std::string_view kAuditRegistryStored;
extern const std::string_view kWcag20aaRegistryStored;
extern const std::string_view kSection508RegistryStored;

}  // namespace quirewell::audit_contract
