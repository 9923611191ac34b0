/*
 * Keeps the one empty string that default-built and null-built texts share, created on first use.
 */
#include "core/shared_text.h"

namespace quirewell::core {

const std::shared_ptr<const std::string>& SharedText::empty() {
    static const std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
    return text;
}

}  // namespace quirewell::core
