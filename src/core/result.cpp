/*
 * Joins a failed check's condition, file and line into the message of an InternalFault.
 */
#include "core/result.h"

namespace quirewell::core {

void throw_internal_fault(const char* condition, const char* file, int line) {
    throw InternalFault(std::string("internal check failed: ") + condition + " at " + file + ":" + std::to_string(line));
}

}  // namespace quirewell::core
