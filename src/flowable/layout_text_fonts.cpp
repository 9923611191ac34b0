/*
 * Answers both font questions by resolving the style's fallback chain against the registry, which
 * both methods dereference, so neither may be called on a record without one.
 */
#include "flowable/layout_text_fonts.h"

#include "flowable/text_line.h"

namespace quirewell::flowable {

const font::RegisteredFont* LayoutTextFonts::primary_font(const core::TextStyle& style) const {
    const FontChain chain = resolve_font_chain(registry_, style);
    return registry_->lookup(*chain.primary);
}

std::vector<font::FontRun> LayoutTextFonts::font_runs(const core::TextStyle& style, std::string_view text) const {
    return split_chain_font_runs(*registry_, resolve_font_chain(registry_, style), text);
}

}  // namespace quirewell::flowable
